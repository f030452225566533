// ports and scan: the serial ports the window lists after COM9, and where on them a
// module answers.
//
// A scan tries each port at each rate with one status read. A module hears a request at
// another rate as garbage and answers nothing, so most tries end without an answer; each
// waits only as long as a module at that rate needs to answer, not the library's full
// time-out, so that a dozen rates on a port without a module take a few seconds.
#include "CliArguments.h"
#include "CliCommand.h"
#include "FoundPorts.h"
#include "ModuleReads.h"
#include "ModuleSession.h"
#include "PortOption.h"
#include "VeyraLibrary.h"
#include "uDefineCmd.h"

#include <QJsonArray>

#include <algorithm>
#include <chrono>
#include <limits>

namespace {

const QString kRates = QStringLiteral("rates");

// What a module needs to answer a status read: its own time, and the request, the answer
// and one report that may be on the line ahead of it at the rate tried.
constexpr std::chrono::milliseconds kModuleAllowance{150};
constexpr qint64 kAnswerLineBytes = 128;

std::chrono::milliseconds answerWait(int rate)
{
    const qint64 lineMs = (kAnswerLineBytes * 10 * 1000 + rate - 1) / rate; // 8N1: 10 bits a byte
    return kModuleAllowance + std::chrono::milliseconds(lineMs);
}

// The module's rates, most common first: the default (the module's and the window's),
// then the others in the window's order.
QList<int> defaultScanRates()
{
    QList<int> rates{kDefaultBaudRate};
    for (const int rate : kModuleBaudRates)
        if (rate != kDefaultBaudRate)
            rates << rate;
    return rates;
}

// "9600,38400": each rate once, in the order given.
std::optional<QList<int>> ratesFrom(const QString& text)
{
    QList<int> rates;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const std::optional<int> rate = integerIn(part.trimmed(), 1, std::numeric_limits<int>::max());
        if (!rate)
            return std::nullopt;
        if (!rates.contains(*rate))
            rates << *rate;
    }
    return rates;
}

QJsonArray ratesJson(const QList<int>& rates)
{
    QJsonArray json;
    for (const int rate : rates)
        json.append(rate);
    return json;
}

QString ratesText(const QList<int>& rates)
{
    QStringList texts;
    for (const int rate : rates)
        texts << QString::number(rate);
    return texts.join(QStringLiteral(", "));
}

// What a scan found on one port.
struct PortScan {
    FoundPort port;
    std::optional<int> rate; // where the module answered
    CliRecord identity;      // version and serial numbers, as far as they were read
    QList<int> refusedRates; // rates the port could not be set to
    std::optional<CliFailure> failure;
};

// The version and serial numbers, as their reads put them.
void readIdentity(CliRun& run, PortScan& scan)
{
    CliRun reads(run.options, run.console);
    for (const std::uint32_t code : {CMD_READ_VERSION, CMD_READ_MODULE_SN, CMD_READ_AD_SN})
        if (!readModuleInto(reads, code, reads.record))
            break;
    scan.identity = reads.record;
    scan.failure = reads.failure;
}

// A result that only a module gives: an answer, or its refusal. Without a module the
// read times out, or garbage fails to make a frame. A library that declares no codes tells
// a refusal from silence by nothing: only its success counts then.
bool moduleAnswered(int result)
{
    switch (VeyraLibrary::declaredResult(result)) {
    case VEYRA_ERR_TIMEOUT:
    case VEYRA_ERR_FRAMING:
    case VEYRA_ERR_NOT_OPEN:
    case VEYRA_ERR_LINK_LOST:
    case VEYRA_ERR_UNDECLARED:
        return false;
    default:
        return true;
    }
}

// One port at each rate until a module answers. False when the library is missing: no
// port can be tried then.
bool scanPort(CliRun& run, const QList<int>& rates, PortScan& scan)
{
    ModuleSession& session = ModuleSession::instance();
    for (const int rate : rates) {
        const QString openText = scan.port.path + QLatin1Char(':') + QString::number(rate);
        const ModuleSession::Opened opened = session.open(openText);
        const int declared = VeyraLibrary::declaredResult(opened.result);
        if (declared == VEYRA_ERR_NO_LIBRARY)
            return run.succeeded(QStringLiteral("open ") + openText, opened.result);
        if (declared == VEYRA_ERR_OPEN_FAILED) {
            scan.refusedRates << rate; // this port's driver may not take this rate
            continue;
        }
        if (opened.result != VEYRA_OK) {
            scan.failure = CliFailure{QStringLiteral("open ") + openText, opened.result, QString(),
                                      CliExit::Refused, QString()};
            if (!opened.heldBy.isEmpty())
                scan.failure->detail = opened.heldBy + QStringLiteral(" holds it");
            return true;
        }
        const bool answered = moduleAnswered(session.answerWithin(answerWait(rate)));
        if (answered) {
            scan.rate = rate;
            readIdentity(run, scan);
        }
        session.closeIfOpen();
        if (answered)
            return true;
    }
    return true;
}

QJsonObject scanJson(const PortScan& scan)
{
    QJsonObject json{{QStringLiteral("path"), scan.port.path},
                     {QStringLiteral("label"), scan.port.label},
                     {QStringLiteral("answered"), scan.rate.has_value()}};
    if (scan.rate)
        json.insert(QStringLiteral("rate"), *scan.rate);
    const QJsonObject identity = scan.identity.json();
    for (auto it = identity.begin(); it != identity.end(); ++it)
        json.insert(it.key(), it.value());
    if (!scan.refusedRates.isEmpty())
        json.insert(QStringLiteral("refusedRates"), ratesJson(scan.refusedRates));
    if (scan.failure)
        json.insert(QStringLiteral("error"), failureObject(*scan.failure));
    return json;
}

// "PATH at RATE: version ..., moduleSn ..., adSn ...", "PATH: no answer at ...", or the failure.
QString scanLine(const PortScan& scan, const QList<int>& rates)
{
    QString line = scan.port.path;
    if (scan.rate) {
        QStringList values;
        for (QString value : scan.identity.textLines()) // "version: ..." -> "version ..."
            values << value.replace(value.indexOf(QStringLiteral(": ")), 2, QLatin1Char(' '));
        line += QStringLiteral(" at %1: ").arg(*scan.rate) + values.join(QStringLiteral(", "));
        if (scan.failure)
            line += (values.isEmpty() ? QString() : QStringLiteral(", ")) + failureText(*scan.failure);
        return line;
    }
    if (scan.failure)
        return line + QStringLiteral(": ") + failureText(*scan.failure);
    QList<int> tried = rates;
    tried.removeIf([&](int rate) { return scan.refusedRates.contains(rate); });
    line += QStringLiteral(": no answer at ") + ratesText(tried);
    if (!scan.refusedRates.isEmpty())
        line += QStringLiteral(" (the port refused ") + ratesText(scan.refusedRates) + QLatin1Char(')');
    return line;
}

bool scanPorts(CliRun& run, const QList<FoundPort>& ports, const QList<int>& rates)
{
    QJsonArray json;
    QStringList lines;
    int answered = 0;
    for (const FoundPort& port : ports) {
        PortScan found{port, std::nullopt, {}, {}, std::nullopt};
        if (!scanPort(run, rates, found))
            return false;
        answered += found.rate ? 1 : 0;
        json.append(scanJson(found));
        lines << scanLine(found, rates);
    }
    run.record.addList(QStringLiteral("rates"), ratesJson(rates), {});
    run.record.addList(QStringLiteral("ports"), json, lines);
    if (answered > 0)
        return true;
    return run.fail(json.isEmpty() ? QStringLiteral("scan: no ports found")
                                   : QStringLiteral("scan: no module answered"),
                    CliExit::Refused);
}

// The ports named on the line; a rate with one would pass unnoticed (the rates are --rates).
std::optional<QList<FoundPort>> portsNamed(const QStringList& args, QString& problem)
{
    QList<FoundPort> ports;
    for (const QString& port : args) {
        if (openTextOf(port) != port + QLatin1Char(':') + QString::number(kDefaultBaudRate)) {
            problem = badArgument(QStringLiteral("scan"),
                                  QStringLiteral("COMn or a device path, without a rate"), port);
            return std::nullopt;
        }
        ports.append({port, port});
    }
    return ports;
}

CliPlanned planScan(const QStringList& args, const CliOptions& options)
{
    QString problem;
    const std::optional<QList<FoundPort>> named = portsNamed(args, problem);
    if (!named)
        return CliPlanned::refuse(problem);
    QList<int> rates = defaultScanRates();
    if (options.own.isSet(kRates)) {
        const QString text = options.own.value(kRates);
        const std::optional<QList<int>> given = ratesFrom(text);
        if (!given)
            return CliPlanned::refuse(badArgument(QStringLiteral("--rates"),
                                                  QStringLiteral("rates above 0 separated by commas"), text));
        rates = *given;
    }
    // The ports found are looked for when the scan starts, not when the line is read.
    return CliPlanned::accept([rates, named = *named](CliRun& run) {
        return scanPorts(run, named.isEmpty() ? foundPorts() : named, rates);
    });
}

bool listPorts(CliRun& run)
{
    QJsonArray json;
    QStringList labels;
    for (const FoundPort& port : foundPorts()) {
        json.append(QJsonObject{{QStringLiteral("path"), port.path}, {QStringLiteral("label"), port.label}});
        labels << port.label;
    }
    run.record.addList(QStringLiteral("ports"), json, labels);
    return true;
}

CliPlanned planPorts(const QStringList& args, const CliOptions&)
{
    if (const QString problem = argumentCountProblem(args, 0, 0); !problem.isEmpty())
        return CliPlanned::refuse(QStringLiteral("ports: ") + problem);
    return CliPlanned::accept(&listPorts);
}

} // namespace

void addPortCommands(std::vector<CliCommand>& commands)
{
    commands.push_back(
        {QStringLiteral("ports"),
         QString(),
         QStringLiteral("the serial ports the window lists after COM9, one a line: the machine's "
                        "ports and the COM links of the port directory (JSON: path and label)"),
         &planPorts,
         {},
         CliNeeds::Nothing});
    commands.push_back(
        {QStringLiteral("scan"),
         QStringLiteral("[PORT...]"),
         QStringLiteral("tries each of those ports (or the PORTs given: COMn or a device path) at each "
                        "rate (default %1) and shows where a module answers, with its version and "
                        "serial numbers; exit status 1 when none does")
             .arg(ratesText(defaultScanRates())),
         &planScan,
         {{kRates, QStringLiteral("LIST"),
           QStringLiteral("the rates scan tries, in this order: 9600,38400")}},
         CliNeeds::Library});
}
