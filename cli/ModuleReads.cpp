// Read-outs: one read command each, decoded with the window's reply layouts
// and named by the items of the settings selectors.
#include "ModuleReads.h"

#include "CliArguments.h"
#include "GravityValue.h"
#include "ModuleLink.h"
#include "ModuleStatus.h"
#include "ReadoutLines.h"
#include "ReplyArea.h"
#include "SettingItems.h"
#include "SettingSends.h"
#include "VeyraLibrary.h"
#include "uDefineCmd.h"

#include <cstdint>

namespace {

using IntegerReply = ReplyArea<CMD_REPLY_SIZE_INTEGER>;
using VersionReply = ReplyArea<CMD_REPLY_SIZE_VERSION>;
using SerialNumberReply = ReplyArea<CMD_REPLY_SIZE_SN>;

// A busy line may hold an answer past the library's time-out now and then.
constexpr int kReadTries = 3;

template <std::size_t Size>
bool sendRead(CliRun& run, const QString& name, std::uint32_t code, ReplyArea<Size>& area)
{
    const int result = readPatiently(
        [&] { return veyraSdk().Tamo_ModuleSend(code, 0, nullptr, 0, area.data()); }, kReadTries);
    return run.succeeded(QStringLiteral("read ") + name, result);
}

template <std::size_t Size>
bool readText(CliRun& run, const QString& name, const QString& key, std::uint32_t code)
{
    ReplyArea<Size> area;
    if (!sendRead(run, name, code, area))
        return false;
    run.record.add(key, Readout::replyText(area.reply()));
    return true;
}

bool readInteger(CliRun& run, const QString& name, const QString& key, std::uint32_t code)
{
    IntegerReply area;
    if (!sendRead(run, name, code, area))
        return false;
    run.record.add(key, area.as<std::int32_t>());
    return true;
}

// A position among a selector's items: number and item text.
bool readItem(CliRun& run, const QString& name, const QString& key, std::uint32_t code,
              const QStringList& items)
{
    IntegerReply area;
    if (!sendRead(run, name, code, area))
        return false;
    const std::int32_t position = area.as<std::int32_t>();
    run.record.addItem(key, position, Readout::itemAt(items, position));
    return true;
}

bool readStatus(CliRun& run)
{
    ReplyArea<CMD_REPLY_SIZE_STATUS> area;
    if (!sendRead(run, QStringLiteral("status"), CMD_READ_STATUS, area))
        return false;
    const auto status = area.as<TModuleStatus>();
    CliRecord group;
    group.add(QStringLiteral("seal"), status.Seal);
    group.add(QStringLiteral("softProtect"), status.SoftProtect);
    group.add(QStringLiteral("fullValue"), status.FullValue);
    // FullType counts from 1; wide arithmetic keeps INT32_MIN out of the list.
    group.addItem(QStringLiteral("fullType"), status.FullType,
                  Readout::itemAt(SettingItems::FullType, std::int64_t(status.FullType) - 1));
    group.addItem(QStringLiteral("precision"), status.Solution,
                  Readout::itemAt(SettingItems::Solution, status.Solution));
    group.add(QStringLiteral("tempComp"), status.TempComp);
    run.record.addGroup(QStringLiteral("status"), group);
    return true;
}

bool readCalPoints(CliRun& run)
{
    ReplyArea<CMD_REPLY_SIZE_CAL_POINTS> area;
    if (!sendRead(run, QStringLiteral("cal-points"), CMD_READ_CAL_POINTS, area))
        return false;
    const auto points = area.as<TCalPoints>();
    CliRecord group;
    // Unsigned 32-bit: a JSON number holds them exactly.
    for (const auto& [key, value] :
         {std::pair{QStringLiteral("zero"), points.Zero}, std::pair{QStringLiteral("half"), points.Half},
          std::pair{QStringLiteral("full"), points.Full}}) {
        const std::uint32_t number = calPointValue(value);
        group.add(key, QJsonValue(qint64(number)), QString::number(number));
    }
    run.record.addGroup(QStringLiteral("calPoints"), group);
    return true;
}

bool readGravity(CliRun& run)
{
    ReplyArea<CMD_REPLY_SIZE_GRAVITY> area;
    if (!sendRead(run, QStringLiteral("gravity"), CMD_READ_GRAVITY, area))
        return false;
    const auto reply = area.reply();
    // Shown unscaled, as the module stores them (g x 1,000,000).
    const StoredGravity gravity = decodeGravityReply(std::span<const std::uint8_t, CMD_REPLY_SIZE_GRAVITY>(
        reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()));
    CliRecord group;
    group.add(QStringLiteral("calibration"), gravity.calibration);
    group.add(QStringLiteral("use"), gravity.use);
    run.record.addGroup(QStringLiteral("gravity"), group);
    return true;
}

bool readVersion(CliRun& run)
{
    return readText<CMD_REPLY_SIZE_VERSION>(run, QStringLiteral("version"), QStringLiteral("version"),
                                            CMD_READ_VERSION);
}
bool readCertVersion(CliRun& run)
{
    return readText<CMD_REPLY_SIZE_VERSION>(run, QStringLiteral("cert-version"),
                                            QStringLiteral("certVersion"), CMD_READ_CERT_VERSION);
}
bool readRegion(CliRun& run)
{
    return readItem(run, QStringLiteral("region"), QStringLiteral("region"), CMD_READ_COUNTRY,
                    SettingItems::Country);
}
bool readWindLevel(CliRun& run)
{
    return readItem(run, QStringLiteral("wind-level"), QStringLiteral("windLevel"), CMD_READ_WIND_LEVEL,
                    SettingItems::WindLevel);
}
bool readSeal(CliRun& run)
{
    return readInteger(run, QStringLiteral("seal"), QStringLiteral("seal"), CMD_READ_SEAL);
}
bool readWorkMode(CliRun& run)
{
    return readItem(run, QStringLiteral("work-mode"), QStringLiteral("workMode"), CMD_READ_WORK_MODE,
                    SettingItems::WorkMode);
}
bool readFallRepair(CliRun& run)
{
    return readInteger(run, QStringLiteral("fall-repair"), QStringLiteral("fallRepair"),
                       CMD_READ_FALL_REPAIR);
}
bool readSendMode(CliRun& run)
{
    return readText<CMD_REPLY_SIZE_SEND_MODE>(run, QStringLiteral("send-mode"), QStringLiteral("sendMode"),
                                              CMD_READ_SEND_MODE);
}
bool readAdSn(CliRun& run)
{
    return readText<CMD_REPLY_SIZE_SN>(run, QStringLiteral("ad-sn"), QStringLiteral("adSn"), CMD_READ_AD_SN);
}
bool readModuleSn(CliRun& run)
{
    return readText<CMD_REPLY_SIZE_SN>(run, QStringLiteral("module-sn"), QStringLiteral("moduleSn"),
                                       CMD_READ_MODULE_SN);
}

CliPlanned planRead(const ModuleRead& read, const QStringList& args)
{
    if (const QString problem = argumentCountProblem(args, 0, 0); !problem.isEmpty())
        return CliPlanned::refuse(read.name + QStringLiteral(": ") + problem);
    return CliPlanned::accept(read.read);
}

} // namespace

const std::vector<ModuleRead>& moduleReads()
{
    static const std::vector<ModuleRead> reads = {
        {QStringLiteral("status"), QStringLiteral("status"),
         QStringLiteral(
             "status record: seal, soft protection, full scale, precision, temperature compensation"),
         &readStatus},
        {QStringLiteral("version"), QStringLiteral("version"), QStringLiteral("firmware version"),
         &readVersion},
        {QStringLiteral("cert-version"), QStringLiteral("certVersion"),
         QStringLiteral("certification version"), &readCertVersion},
        {QStringLiteral("region"), QStringLiteral("region"), QStringLiteral("region"), &readRegion},
        {QStringLiteral("wind-level"), QStringLiteral("windLevel"), QStringLiteral("wind-resistance level"),
         &readWindLevel},
        {QStringLiteral("seal"), QStringLiteral("seal"), QStringLiteral("seal (0 unlocked, 1 protected)"),
         &readSeal},
        {QStringLiteral("work-mode"), QStringLiteral("workMode"), QStringLiteral("work mode"), &readWorkMode},
        {QStringLiteral("fall-repair"), QStringLiteral("fallRepair"), QStringLiteral("drop-repair value"),
         &readFallRepair},
        {QStringLiteral("send-mode"), QStringLiteral("sendMode"), QStringLiteral("send mode"), &readSendMode},
        {QStringLiteral("ad-sn"), QStringLiteral("adSn"), QStringLiteral("AD serial number"), &readAdSn},
        {QStringLiteral("module-sn"), QStringLiteral("moduleSn"), QStringLiteral("module serial number"),
         &readModuleSn},
        {QStringLiteral("cal-points"), QStringLiteral("calPoints"),
         QStringLiteral("calibration values at zero, half and full load"), &readCalPoints},
        {QStringLiteral("gravity"), QStringLiteral("gravity"),
         QStringLiteral("stored g x 1,000,000 of the calibration and the use place"), &readGravity},
    };
    return reads;
}

bool readEverything(CliRun& run)
{
    for (const ModuleRead& read : moduleReads())
        if (!read.read(run))
            return false;
    return true;
}

void addReadCommands(std::vector<CliCommand>& commands)
{
    for (const ModuleRead& read : moduleReads())
        commands.push_back(
            {read.name, QString(), read.summary,
             [&read](const QStringList& args, const CliOptions&) { return planRead(read, args); }});
    commands.push_back({QStringLiteral("info"), QString(), QStringLiteral("all of the reads above at once"),
                        [](const QStringList& args, const CliOptions&) {
                            if (const QString problem = argumentCountProblem(args, 0, 0); !problem.isEmpty())
                                return CliPlanned::refuse(QStringLiteral("info: ") + problem);
                            return CliPlanned::accept(&readEverything);
                        }});
}

void addSettingTo(std::vector<CliCommand>& commands, const QString& name, const QString& synopsis,
                  const QString& summary, const std::function<CliPlanned(const QStringList&)>& set)
{
    for (CliCommand& command : commands) {
        if (command.name != name)
            continue;
        const auto read = command.plan;
        command.synopsis = QLatin1Char('[') + synopsis + QLatin1Char(']');
        command.summary = QStringLiteral("read the %1; with %2: %3").arg(command.summary, synopsis, summary);
        command.options.push_back(noUnprotectOption());
        command.plan = [read, set](const QStringList& args, const CliOptions& options) {
            return args.isEmpty() ? read(args, options) : set(args);
        };
        return;
    }
    commands.push_back({name,
                        synopsis,
                        summary,
                        [set](const QStringList& args, const CliOptions&) { return set(args); },
                        {noUnprotectOption()}});
}
