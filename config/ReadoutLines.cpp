#include "ReadoutLines.h"

#include "LibraryText.h"

namespace Readout {

QString line(const QString& caption, QStringView separator, const QString& value)
{
    QString text = caption;
    text.append(separator).append(value);
    return text;
}

QString replyText(std::span<const char> reply)
{
    return libraryText(reply.data(), reply.size());
}

QString itemAt(const QStringList& items, std::int64_t position)
{
    return position >= 0 && position < items.size() ? items[qsizetype(position)] : QString();
}

QStringList statusLines(const QString& caption, const TModuleStatus& status, const QStringList& fullTypeItems,
                        const QStringList& solutionItems)
{
    // Wide arithmetic: a FullType of INT32_MIN must not wrap into the list.
    const std::int64_t fullTypePosition = std::int64_t(status.FullType) - 1;
    return {
        caption + QStringLiteral(": OK!  >>"),
        QStringLiteral("    铅封:    ") + QString::number(status.Seal),
        QStringLiteral("    软保护:  ") + QString::number(status.SoftProtect),
        QStringLiteral("    满重值:  ") + QString::number(status.FullValue),
        QStringLiteral("    满重级别:") + itemAt(fullTypeItems, fullTypePosition),
        QStringLiteral("    精度:    ") + itemAt(solutionItems, status.Solution),
        QStringLiteral("    温度补偿:") + QString::number(status.TempComp),
    };
}

QStringList calPointLines(const TCalPoints& points)
{
    return {
        QStringLiteral(" 零重值： ") + QString::number(calPointValue(points.Zero)),
        QStringLiteral(" 半重值： ") + QString::number(calPointValue(points.Half)),
        QStringLiteral(" 满重值： ") + QString::number(calPointValue(points.Full)),
    };
}

} // namespace Readout
