// The lines of `watch`: to standard output (CSV, or JSON lines with --json), or to
// --out FILE in the format its name says (.csv; .jsonl or .ndjson) or --format gives.
// A file is continued by the recording's rule, and only when it holds lines of the same
// format: one file never mixes two.
#include "ReportColumns.h"
#include "ReportSink.h"
#include "WatchDestination.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace {

const QString kOut = QStringLiteral("out");
const QString kFormat = QStringLiteral("format");

std::optional<LineFormat> formatNamed(const QString& name)
{
    if (name == u"csv")
        return LineFormat::Csv;
    if (name == u"jsonl")
        return LineFormat::JsonLines;
    return std::nullopt;
}

std::optional<LineFormat> formatOfName(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"csv")
        return LineFormat::Csv;
    if (suffix == u"jsonl" || suffix == u"ndjson")
        return LineFormat::JsonLines;
    return std::nullopt;
}

// Why lines of `format` cannot be added to the file at `path`; empty when it is new, empty
// or of that format.
QString mixingProblem(const QString& path, LineFormat format)
{
    QFile file(path);
    if (!file.exists() || file.size() == 0 || !file.open(QIODevice::ReadOnly))
        return {}; // nothing to mix with (a file that cannot be read says so when it is opened)
    const QByteArray first = file.readLine(1 << 16);
    if (format == LineFormat::Csv) {
        if (first == csvHeaderLine())
            return {};
        return QStringLiteral("%1 holds other lines than CSV of these columns; give another file").arg(path);
    }
    if (QJsonDocument::fromJson(first).isObject())
        return {};
    return QStringLiteral("%1 holds other lines than JSON lines; give another file").arg(path);
}

class LineDestination final : public WatchDestination {
  public:
    LineDestination(QString file, LineFormat format) : m_file(std::move(file)), m_format(format) {}

    [[nodiscard]] QString name() const override
    {
        return m_file.isEmpty() ? QStringLiteral("standard output") : m_file;
    }

    [[nodiscard]] bool prepare(CliRun& run) override
    {
        if (m_file.isEmpty()) {
            CliConsole& console = run.console;
            m_sink = std::make_unique<LineStreamSink>(
                [&console](const QByteArray& bytes) {
                    console.outBytes(bytes);
                    return true;
                },
                m_format);
            return true;
        }
        if (const QString problem = mixingProblem(m_file, m_format); !problem.isEmpty())
            return run.fail(problem, CliExit::Refused);
        QString error;
        m_sink = LineFileSink::open(m_file, m_format, error);
        if (!m_sink)
            return run.fail(QStringLiteral("cannot write %1: %2").arg(m_file, error), CliExit::Refused);
        return true;
    }

    [[nodiscard]] ReportSink* sink() override { return m_sink.get(); }

  private:
    QString m_file; // empty: standard output
    LineFormat m_format;
    std::unique_ptr<ReportSink> m_sink;
};

std::unique_ptr<WatchDestination> planLines(const CliOptions& options, QString& problem, CliExit& exit)
{
    exit = CliExit::Usage;
    const QString file = options.own.value(kOut);
    std::optional<LineFormat> format;
    if (options.own.isSet(kFormat)) {
        format = formatNamed(options.own.value(kFormat));
        if (!format) {
            problem = QStringLiteral("--%1: expected csv or jsonl, got \"%2\"")
                          .arg(kFormat, options.own.value(kFormat));
            return nullptr;
        }
        if (file.isEmpty()) {
            problem = QStringLiteral("--%1 needs --%2 FILE").arg(kFormat, kOut);
            return nullptr;
        }
    }
    if (file.isEmpty())
        return std::make_unique<LineDestination>(QString(),
                                                 options.json ? LineFormat::JsonLines : LineFormat::Csv);
    if (!format)
        format = formatOfName(file);
    if (!format) {
        problem =
            QStringLiteral("--%1: cannot tell the format of %2 by its name (.csv, .jsonl or .ndjson); give "
                           "--%3 csv or --%3 jsonl")
                .arg(kOut, file, kFormat);
        return nullptr;
    }
    return std::make_unique<LineDestination>(file, *format);
}

} // namespace

WatchDestinationKind lineDestination()
{
    return {
        {{kOut, QStringLiteral("FILE"),
          QStringLiteral("add the lines to FILE instead: CSV for .csv, JSON lines for .jsonl or .ndjson")},
         {kFormat, QStringLiteral("csv|jsonl"),
          QStringLiteral("the format of --out FILE, whatever its name")}},
        QStringLiteral("--out FILE adds them to FILE (CSV or JSON lines by its name or --format), each line "
                       "flushed"),
        &planLines};
}
