// Where a stream of live reports goes: the window's recording, the file or standard
// output of `veyractl watch`, a message broker. One interface, so a new destination is
// one new class; the lines themselves come from one column table (ReportColumns.h).
#pragma once

#include "ReportClock.h"
#include "WeightSample.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>

class ReportSink {
  public:
    virtual ~ReportSink() = default;
    // Writes one report stamped `timeMs` (milliseconds since 1970 UTC); false when it
    // could not, and error() says why.
    [[nodiscard]] virtual bool write(qint64 timeMs, const WeightSample& sample) = 0;
    [[nodiscard]] virtual QString error() const = 0;
};

enum class LineFormat { Csv, JsonLines };

// The lines of a format: a header (CSV only; empty otherwise) and one line per report,
// each ending in its own line end.
class LineMaker {
  public:
    explicit LineMaker(LineFormat format) : m_format(format) {}
    [[nodiscard]] QByteArray header() const;
    [[nodiscard]] QByteArray line(qint64 timeMs, const WeightSample& sample);

  private:
    LineFormat m_format;
    IsoTimeText m_times;
};

// Lines to a file, one rule for every writer: opened for appending, in binary mode (the
// lines carry their own line ends), unbuffered so that each line reaches the system in one
// write as soon as it is made; a new or empty file first gets the header. A line cut short
// (a full disk) is taken back, so a file always ends with a whole line.
class LineFileSink final : public ReportSink {
  public:
    // Null, with `error` set, when the file cannot be written.
    [[nodiscard]] static std::unique_ptr<LineFileSink> open(const QString& path, LineFormat format,
                                                            QString& error);

    [[nodiscard]] bool write(qint64 timeMs, const WeightSample& sample) override;
    [[nodiscard]] QString error() const override { return m_error; }

  private:
    explicit LineFileSink(LineFormat format) : m_lines(format) {}
    [[nodiscard]] bool writeAll(const QByteArray& bytes);

    QFile m_file;
    LineMaker m_lines;
    QString m_error;
    qint64 m_size = 0; // bytes in the file after the last whole line
};

// Lines to a stream the caller writes (standard output), the header first.
class LineStreamSink final : public ReportSink {
  public:
    // Writes bytes whole; false when they could not be written.
    using Output = std::function<bool(const QByteArray& bytes)>;
    LineStreamSink(Output output, LineFormat format);

    [[nodiscard]] bool write(qint64 timeMs, const WeightSample& sample) override;
    [[nodiscard]] QString error() const override { return m_error; }

  private:
    Output m_output;
    LineMaker m_lines;
    QString m_error;
};
