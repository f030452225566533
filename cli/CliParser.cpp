/*
 * Turns the command line into a CliInvocation and words the help from the same list of commands.
 * parseCommandLine() hides negative numbers, lets QCommandLineParser split the words, then takes
 * the mark off option values and positional arguments again. Nothing is printed here: the first
 * problem found goes into usageError as text. helpText() uses a second parser that knows the
 * common options only, because it lists the commands' own options itself.
 */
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
    // Matches "-5", "-5." and "-2.75"; "-.5" and "-1e3" do not match and reach the parser
    // unmarked.
    static const QRegularExpression number(QStringLiteral("^-[0-9]+(\\.[0-9]*)?$"));
    QStringList hidden;
    for (const QString& argument : arguments)
        hidden << (number.match(argument).hasMatch() ? kNegativeMark + argument : argument);
    return hidden;
}

QString restored(QString text)
{
    // Text without the mark passes unchanged, so callers apply this to a value without knowing
    // whether it was hidden.
    return text.startsWith(kNegativeMark) ? text.mid(kNegativeMark.size()) : text;
}

// The options of every command; a command's own come from its declaration.
struct Options {
    // With kDefaultPort as the option's default, value() yields it when --port is absent, and the
    // default takes the same path through readOptions() as a port from the line.
    QCommandLineOption port{
        {QStringLiteral("p"), QStringLiteral("port")},
        QStringLiteral("Port: COMn or a device path, optionally :RATE (default COM2:115200)."),
        QStringLiteral("port"),
        kDefaultPort};
    QCommandLineOption json{QStringLiteral("json"),
                            QStringLiteral("Print one JSON object (watch: JSON lines).")};
    QCommandLineOption waitPort{
        QStringLiteral("wait-port"),
        QStringLiteral("When another program holds the port, wait up to that many seconds for it."),
        QStringLiteral("seconds")};
    QCommandLineOption library{QStringLiteral("library"), QString(), QStringLiteral("PATH")};
    // Help and version are plain options read back with isSet(), so parsing neither prints
    // anything nor ends the program.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("Show the version.")};

    Options()
    {
        // For tests against a scripted library; not offered to users (see README).
        library.setFlags(QCommandLineOption::HiddenFromHelp);
    }
    void addTo(QCommandLineParser& parser)
    {
        parser.addOptions({port, json, waitPort, library, help, version});
    }
};

// Every command's own options, each name once; the help lists them under their commands.
QStringList addCommandOptions(QCommandLineParser& parser, const std::vector<CliCommand>& commands)
{
    QStringList names;
    for (const CliCommand& command : commands) {
        for (const CliOption& option : command.options) {
            // QCommandLineParser refuses a second option of the same name, yet commands may share
            // one, such as --force. The first declaration is the one registered, so commands
            // sharing a name must agree on whether it takes a value.
            if (names.contains(option.name))
                continue;
            names << option.name;
            QCommandLineOption own(option.name, option.description, option.valueName);
            own.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(own);
        }
    }
    return names;
}

void readOptions(QCommandLineParser& parser, Options& o, const QStringList& ownNames,
                 CliInvocation& invocation)
{
    // A bad value sets usageError but does not stop the reading: json, library and optionsGiven
    // are filled in either way.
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
    if (parser.isSet(o.waitPort)) {
        bool ok = false;
        const QString text = restored(parser.value(o.waitPort));
        const double seconds = text.toDouble(&ok);
        if (ok && seconds > 0 && seconds <= 86400)
            options.waitPort = std::chrono::milliseconds(qint64(seconds * 1000));
        else if (invocation.usageError.isEmpty())
            invocation.usageError =
                QStringLiteral("--wait-port: expected seconds above 0, at most a day, got \"%1\"").arg(text);
    }
    // Only options on the line are stored, because CliOptionValues::isSet() tests for presence; a
    // switch is stored with an empty value.
    for (const QString& name : ownNames)
        if (parser.isSet(name))
            options.own.set(name, restored(parser.value(name)));
    invocation.library = restored(parser.value(o.library));
    // optionNames() gives the names as typed, so -p is turned into "port" to let a check by name
    // find it.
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
        // A join takes one word only, even when that word is a number: "5 10 kg" gives "5 10" and
        // "kg". It is set only after a word was added, so last() above has one to extend.
        joinNext = !joinNext && number.match(word).hasMatch();
    }
    return words;
}

// Column at which the summaries and option descriptions start.
constexpr int kIndent = 30;
constexpr int kWidth = 100;

QString optionUsage(const CliOption& option)
{
    return QStringLiteral("--") + option.name +
           (option.valueName.isEmpty() ? QString() : QLatin1Char(' ') + option.valueName);
}

// "  name ARGS [--option]   summary", the summary wrapped under itself.
QString commandHelp(const CliCommand& command)
{
    QString usage = command.name + QLatin1Char(' ') + command.synopsis;
    for (const CliOption& option : command.options)
        usage += QStringLiteral(" [") + optionUsage(option) + QLatin1Char(']');
    // simplified() removes the double space that an empty synopsis leaves before the first option.
    const QString head = QStringLiteral("  ") + usage.simplified();
    // A short head is padded to 29 characters and the space makes 30. A longer one is not cut:
    // after 40 characters the column starts at 41, and the first word is set off by one more
    // space.
    QString text = head.leftJustified(kIndent - 1) + QLatin1Char(' ');
    int column = int(text.size());
    for (const QString& word : helpWords(command.summary)) {
        // The space before the word is not counted yet, hence >=. At column 95 a word of 4 still
        // fits and ends the line at 100, while one of 5 wraps. A word at the indent itself is
        // never wrapped, however long.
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

// "  0  success", the meaning wrapped under itself.
QString exitStatusHelp()
{
    QString text;
    for (const CliExitStatus& status : exitStatusTable()) {
        QString line = QStringLiteral("  %1  ").arg(int(status.exit));
        // Measured from the prefix, 5 for a status of one digit, so that wrapped lines start right
        // under the meaning.
        const int indent = int(line.size());
        int column = indent;
        for (const QString& word : status.meaning.split(QLatin1Char(' '))) {
            if (column > indent && column + word.size() >= kWidth) {
                line += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
                column = indent;
            } else if (column > indent) {
                line += QLatin1Char(' ');
                ++column;
            }
            line += word;
            column += int(word.size());
        }
        text += line + QLatin1Char('\n');
    }
    return text;
}

} // namespace

CliInvocation parseCommandLine(const QStringList& arguments, const std::vector<CliCommand>& commands)
{
    CliInvocation invocation;
    QCommandLineParser parser;
    Options o;
    o.addTo(parser);
    const QStringList ownNames = addCommandOptions(parser, commands);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do (see below)."));
    // The program name comes first for QCommandLineParser.
    if (!parser.parse(QStringList{QStringLiteral("veyractl")} + hideNegativeNumbers(arguments))) {
        // The remaining fields keep their defaults on this path, so help is false even if --help
        // was on the line.
        invocation.usageError = parser.errorText();
        return invocation;
    }
    invocation.help = parser.isSet(o.help);
    invocation.version = parser.isSet(o.version);
    readOptions(parser, o, ownNames, invocation);
    QStringList positional;
    for (const QString& argument : parser.positionalArguments())
        positional << restored(argument);
    // The first positional word is taken as the command without looking it up in the list; with
    // none, the name stays empty.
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
                       "Operates the Kiv box weighing module through the device library VeyraSDK.\n\n");
    // The options part of Qt's own help, without its usage line.
    const QString qtHelp = parser.helpText();
    const qsizetype options = qtHelp.indexOf(QStringLiteral("Options:"));
    const qsizetype arguments = qtHelp.indexOf(QStringLiteral("Arguments:"));
    // Without an "Arguments:" part the length is -1, which makes mid() take everything to the end.
    text += qtHelp.mid(options, arguments < 0 ? -1 : arguments - options);
    text += QStringLiteral("\nCommands:\n");
    // A shared option is described once, in the words of the first command that declares it, the
    // same one addCommandOptions() registers.
    QStringList described;
    QString ownOptions;
    for (const CliCommand& command : commands) {
        text += commandHelp(command);
        for (const CliOption& option : command.options) {
            if (described.contains(option.name))
                continue;
            described << option.name;
            ownOptions += (QStringLiteral("  ") + optionUsage(option)).leftJustified(kIndent - 1) +
                          QLatin1Char(' ') + option.description + QLatin1Char('\n');
        }
    }
    text += QStringLiteral("\nOptions of the commands that list them:\n") + ownOptions;
    text += QStringLiteral("\nExit status:\n") + exitStatusHelp();
    text += QStringLiteral("\nA number with a minus sign is read as a number, not an option.\n");
    return text;
}
