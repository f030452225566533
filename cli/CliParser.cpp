#include "CliParser.h"

#include "PortOption.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace {

// QCommandLineParser would take "-5" for a short option; such numbers are hidden behind
// this mark while parsing and restored afterwards (pretare -5).
const QString kNegativeMark = QStringLiteral("\u0001");

QStringList hideNegativeNumbers(const QStringList& arguments)
{
    static const QRegularExpression number(QStringLiteral("^-[0-9]+(\\.[0-9]*)?$"));
    QStringList hidden;
    for (const QString& argument : arguments)
        hidden << (number.match(argument).hasMatch() ? kNegativeMark + argument : argument);
    return hidden;
}

QString restored(QString text)
{
    return text.startsWith(kNegativeMark) ? text.mid(kNegativeMark.size()) : text;
}

struct Options {
    QCommandLineOption port{
        {QStringLiteral("p"), QStringLiteral("port")},
        QStringLiteral("Port: COMn or a device path, optionally :RATE (default COM2:115200)."),
        QStringLiteral("port"),
        kDefaultPort};
    QCommandLineOption json{QStringLiteral("json"),
                            QStringLiteral("Print one JSON object (watch: JSON lines).")};
    QCommandLineOption noUnprotect{QStringLiteral("no-unprotect"),
                                   QStringLiteral("Do not enter and leave the unprotected state around "
                                                  "protected settings (the module is already unprotected).")};
    QCommandLineOption dryRun{QStringLiteral("dry-run"),
                              QStringLiteral("restore: show the changes, send none.")};
    QCommandLineOption lcd{QStringLiteral("lcd"), QStringLiteral("download: the display programme.")};
    QCommandLineOption duration{QStringLiteral("duration"), QStringLiteral("watch: stop after S seconds."),
                                QStringLiteral("S")};
    QCommandLineOption out{QStringLiteral("out"), QStringLiteral("watch: write the lines to FILE."),
                           QStringLiteral("FILE")};
    QCommandLineOption library{QStringLiteral("library"), QString(), QStringLiteral("PATH")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("Show the version.")};

    Options()
    {
        // For tests against a scripted library; not offered to users (see README).
        library.setFlags(QCommandLineOption::HiddenFromHelp);
    }
    void addTo(QCommandLineParser& parser)
    {
        parser.addOptions({port, json, noUnprotect, dryRun, lcd, duration, out, library, help, version});
    }
};

void readDuration(const QString& text, CliInvocation& invocation)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !(seconds > 0) || seconds > 1e9)
        invocation.usageError =
            QStringLiteral("--duration: expected a number of seconds above 0, got \"%1\"").arg(text);
    else
        invocation.options.durationSeconds = seconds;
}

void readOptions(QCommandLineParser& parser, Options& o, CliInvocation& invocation)
{
    CliOptions& options = invocation.options;
    const QString port = restored(parser.value(o.port));
    if (const auto openText = openTextOf(port))
        options.openText = *openText;
    else if (const QString problem = comNumberProblem(port); !problem.isEmpty())
        invocation.usageError = problem;
    else
        invocation.usageError =
            QStringLiteral("--port: expected COMn or a device path, optionally :RATE, got \"%1\"").arg(port);
    options.json = parser.isSet(o.json);
    options.noUnprotect = parser.isSet(o.noUnprotect);
    options.dryRun = parser.isSet(o.dryRun);
    options.lcd = parser.isSet(o.lcd);
    options.outFile = restored(parser.value(o.out));
    if (parser.isSet(o.duration) && invocation.usageError.isEmpty())
        readDuration(restored(parser.value(o.duration)), invocation);
    invocation.library = restored(parser.value(o.library));
    for (const QString& name : parser.optionNames())
        invocation.optionsGiven << (name == u"p" ? QStringLiteral("port") : name);
}

// The words of a help text; a number stays with the word after it ("5 10kg").
QStringList helpWords(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
    QStringList words;
    bool joinNext = false;
    for (const QString& word : text.split(QLatin1Char(' '))) {
        if (joinNext)
            words.last() += QLatin1Char(' ') + word;
        else
            words << word;
        joinNext = !joinNext && number.match(word).hasMatch();
    }
    return words;
}

// "  name ARGS   summary", the summary wrapped under itself.
QString commandHelp(const CliCommand& command)
{
    constexpr int kIndent = 30;
    constexpr int kWidth = 100;
    const QString head =
        QStringLiteral("  ") + (command.name + QLatin1Char(' ') + command.synopsis).trimmed();
    QString text = head.leftJustified(kIndent - 1) + QLatin1Char(' ');
    int column = int(text.size());
    for (const QString& word : helpWords(command.summary)) {
        if (column > kIndent && column + word.size() >= kWidth) {
            text += QLatin1Char('\n') + QString(kIndent, QLatin1Char(' '));
            column = kIndent;
        } else if (column > kIndent) {
            text += QLatin1Char(' ');
            ++column;
        }
        text += word;
        column += int(word.size());
    }
    return text + QLatin1Char('\n');
}

} // namespace

CliInvocation parseCommandLine(const QStringList& arguments)
{
    CliInvocation invocation;
    QCommandLineParser parser;
    Options o;
    o.addTo(parser);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do (see below)."));
    // The program name comes first for QCommandLineParser.
    if (!parser.parse(QStringList{QStringLiteral("veyractl")} + hideNegativeNumbers(arguments))) {
        invocation.usageError = parser.errorText();
        return invocation;
    }
    invocation.help = parser.isSet(o.help);
    invocation.version = parser.isSet(o.version);
    readOptions(parser, o, invocation);
    QStringList positional;
    for (const QString& argument : parser.positionalArguments())
        positional << restored(argument);
    if (!positional.isEmpty())
        invocation.command = positional.takeFirst();
    invocation.arguments = positional;
    return invocation;
}

QString usageReminder()
{
    return QStringLiteral("Usage: veyractl [--port COM2[:115200]] [--json] <command> [arguments]\n"
                          "Run \"veyractl --help\" for the commands.");
}

QString helpText(const std::vector<CliCommand>& commands)
{
    QCommandLineParser parser;
    Options o;
    o.addTo(parser);
    QString text =
        QStringLiteral("Usage: veyractl [options] <command> [arguments]\n\n"
                       "Operates the Kiv box weighing module through the device library VeyraSDK.\n"
                       "Exit status: 0 success, 1 the module or library refused, 2 bad usage.\n\n");
    // The options part of Qt's own help, without its usage line.
    const QString qtHelp = parser.helpText();
    const qsizetype options = qtHelp.indexOf(QStringLiteral("Options:"));
    const qsizetype arguments = qtHelp.indexOf(QStringLiteral("Arguments:"));
    text += qtHelp.mid(options, arguments < 0 ? -1 : arguments - options);
    text += QStringLiteral("\nCommands:\n");
    for (const CliCommand& command : commands)
        text += commandHelp(command);
    text += QStringLiteral("\nA negative number may be given as it is (pretare -200).\n");
    return text;
}
