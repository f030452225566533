#include "GravityValue.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

std::optional<double> readDecimalText(const QString& text, const QLocale& regional)
{
    // The tool's own proposals are written with a point, so a point must do in every region.
    for (QLocale reading : {regional, QLocale::c()}) {
        reading.setNumberOptions(reading.numberOptions() | QLocale::RejectGroupSeparator);
        bool ok = false;
        const double value = reading.toDouble(text, &ok);
        if (ok && std::isfinite(value))
            return value;
    }
    return std::nullopt;
}

GravityReading readGravityText(const QString& text, const QLocale& regional)
{
    const std::optional<double> g = readDecimalText(text, regional);
    if (!g)
        return {GravityReading::Status::NotANumber, 0};
    // Compared as a double: no value, however far out, is converted before it is known to fit.
    const double millionths = std::trunc(*g * 1e6);
    if (millionths < kGravityLowest || millionths > kGravityHighest)
        return {GravityReading::Status::OutOfRange, 0};
    return {GravityReading::Status::Accepted, static_cast<std::uint32_t>(millionths)};
}

QString gravityTextOf(std::int64_t millionths)
{
    // Whole numbers only: a double's rounding must not decide the digits.
    const std::uint64_t magnitude =
        millionths < 0 ? 0 - std::uint64_t(millionths) : std::uint64_t(millionths);
    QString decimals = QStringLiteral("%1").arg(magnitude % 1'000'000, 6, 10, QLatin1Char('0'));
    while (decimals.size() > 4 && decimals.endsWith(QLatin1Char('0')))
        decimals.chop(1);
    const QString sign = millionths < 0 ? QStringLiteral("-") : QString();
    return sign + QString::number(magnitude / 1'000'000) + QLatin1Char('.') + decimals;
}

std::array<std::uint8_t, CMD_GRAVITY_BLOCK_SIZE> gravityBlock(std::uint32_t calibration, std::uint32_t use)
{
    std::array<std::uint8_t, CMD_GRAVITY_BLOCK_SIZE> block{};
    qToBigEndian(calibration, block.data());
    qToBigEndian(use, block.data() + 4);
    return block;
}

StoredGravity decodeGravityReply(std::span<const std::uint8_t, CMD_REPLY_SIZE_GRAVITY> reply)
{
    StoredGravity stored;
    std::memcpy(&stored.calibration, reply.data(), sizeof stored.calibration);
    std::memcpy(&stored.use, reply.data() + sizeof stored.calibration, sizeof stored.use);
    return stored;
}
