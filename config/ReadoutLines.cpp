/*
 * Turns the raw reply bytes of a module read into named fields, and those fields into log lines.
 * decodeReply chooses the decoder by the read's reply kind and asks the front end's item lists for
 * the text of a position. logLines chooses the layout by the same reply kind, so it has to be
 * given the read that the fields were decoded for. No state is kept between calls.
 */
#include "ReadoutLines.h"

#include "GravityValue.h"
#include "LibraryText.h"

#include <algorithm>
#include <cstring>

namespace Readout {

namespace {

Field numberField(const QString& key, const QString& label, qint64 number)
{
    return {key, label, number, std::nullopt, QString::number(number)};
}

// A position: recorded as it came, named by the item at `position` (which may differ).
Field itemField(const QString& key, const QString& label, qint64 number, const QString& item)
{
    // The item is set even when its text is empty, so a position outside the list stays distinct
    // from a plain number, whose item is absent.
    return {key, label, number, item, item};
}

QStringList listOf(const ItemLists& items, ItemList list)
{
    // An empty std::function would throw when called; without lists, positions simply get no item
    // text.
    return items ? items(list) : QStringList();
}

template <typename Record> Record recordOf(std::span<const std::uint8_t> reply)
{
    Record record{};
    // Copying avoids reading the record through a pointer that may not be aligned for it. The
    // smaller size bounds the copy: a 2-byte reply for a 4-byte record fills two bytes and leaves
    // the others zero.
    std::memcpy(&record, reply.data(), std::min(reply.size(), sizeof record));
    return record;
}

// FullType counts from 1 and Solution from 0: FullType 4 names the item at position 3, Solution 4
// the one at position 4. The recorded number stays as the module sent it. The order of the fields
// is also the order of the log lines.
std::vector<Field> statusFields(const TModuleStatus& status, const ItemLists& items)
{
    // Wide arithmetic: a FullType of INT32_MIN must not wrap into the list.
    const std::int64_t fullTypePosition = std::int64_t(status.FullType) - 1;
    return {
        numberField(keyText(ReadoutField::Seal), QStringLiteral("    铅封:    "), status.Seal),
        numberField(keyText(ReadoutField::SoftProtect), QStringLiteral("    软保护:  "), status.SoftProtect),
        numberField(keyText(ReadoutField::FullValue), QStringLiteral("    满重值:  "), status.FullValue),
        itemField(keyText(ReadoutField::FullType), QStringLiteral("    满重级别:"), status.FullType,
                  itemAt(listOf(items, ItemList::FullType), fullTypePosition)),
        itemField(keyText(ReadoutField::Precision), QStringLiteral("    精度:    "), status.Solution,
                  itemAt(listOf(items, ItemList::Solution), status.Solution)),
        numberField(keyText(ReadoutField::TempComp), QStringLiteral("    温度补偿:"), status.TempComp),
    };
}

std::vector<Field> calPointFields(const TCalPoints& points)
{
    return {
        numberField(keyText(ReadoutField::CalZero), QStringLiteral(" 零重值： "), calPointValue(points.Zero)),
        numberField(keyText(ReadoutField::CalHalf), QStringLiteral(" 半重值： "), calPointValue(points.Half)),
        numberField(keyText(ReadoutField::CalFull), QStringLiteral(" 满重值： "), calPointValue(points.Full)),
    };
}

// Shown unscaled, as the module stores them (g x 1,000,000).
std::vector<Field> gravityFields(std::span<const std::uint8_t> reply)
{
    // first<N>() requires at least N bytes in the reply; unlike recordOf, it does not make up for
    // a short one.
    const StoredGravity stored = decodeGravityReply(reply.first<CMD_REPLY_SIZE_GRAVITY>());
    return {
        numberField(keyText(ReadoutField::GravityCalibration), QStringLiteral("   校准地: "),
                    stored.calibration),
        numberField(keyText(ReadoutField::GravityUse), QStringLiteral("     使用地: "), stored.use),
    };
}

// The label stays empty because logLines puts the caption before a single value. With a list, an
// Item reply shows the item's text, which is empty for a position outside the list while the
// number is still recorded.
Field integerField(const ModuleReadout& read, std::span<const std::uint8_t> reply, const ItemLists& items)
{
    const QString key = keyText(read.key);
    const auto value = recordOf<std::int32_t>(reply);
    if (read.items == ItemList::None)
        return numberField(key, QString(), value);
    Field field = itemField(key, QString(), value, itemAt(listOf(items, read.items), value));
    if (read.reply() == ReplyKind::Integer)
        field.text = QString::number(value); // a number that also names an item is shown as the number
    return field;
}

QStringView separatorText(CaptionSeparator separator)
{
    // Without a default label the compiler can warn about an enumerator that has no case; Plain
    // leaves the switch for the common return.
    switch (separator) {
    case CaptionSeparator::Seal:
        return kSealSeparator;
    case CaptionSeparator::Wide:
        return kWideSeparator;
    case CaptionSeparator::Plain:
        break;
    }
    return kSeparator;
}

} // namespace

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
    // The range is tested on the 64-bit position, before it is narrowed to an index. FullType 0
    // arrives here as -1 and gives an empty text.
    return position >= 0 && position < items.size() ? items[qsizetype(position)] : QString();
}

std::vector<Field> decodeReply(const ModuleReadout& read, std::span<const std::uint8_t> reply,
                               const ItemLists& items)
{
    switch (read.reply()) {
    case ReplyKind::None:
        return {};
    case ReplyKind::Integer:
    case ReplyKind::Item:
        return {integerField(read, reply, items)};
    case ReplyKind::Text: {
        const QString text = replyText(std::span(reinterpret_cast<const char*>(reply.data()), reply.size()));
        return {Field{keyText(read.key), QString(), std::nullopt, std::nullopt, text}};
    }
    case ReplyKind::Status:
        return statusFields(recordOf<TModuleStatus>(reply), items);
    case ReplyKind::Gravity:
        return gravityFields(reply);
    case ReplyKind::CalPoints:
        return calPointFields(recordOf<TCalPoints>(reply));
    }
    // Each enumerator returns above, so only a value outside the enumeration gets here.
    return {};
}

const Field* fieldNamed(const std::vector<Field>& fields, QStringView key)
{
    const auto found =
        std::find_if(fields.begin(), fields.end(), [key](const Field& f) { return f.key == key; });
    // The pointer leads into the caller's vector and holds only while that vector lives and is not
    // changed. With equal keys the first one is found.
    return found == fields.end() ? nullptr : &*found;
}

const Field* fieldNamed(const std::vector<Field>& fields, std::string_view key)
{
    return fieldNamed(fields, keyText(key));
}

QStringList logLines(const ModuleReadout& read, const QString& caption, const std::vector<Field>& fields)
{
    QStringList lines;
    switch (read.reply()) {
    case ReplyKind::None:
        break;
    case ReplyKind::Status:
        // The header comes first, then the fall through adds one line for each field: the six
        // status fields make seven lines.
        lines << caption + QStringLiteral(": OK!  >>");
        [[fallthrough]];
    case ReplyKind::CalPoints: // three lines without a header
        for (const Field& field : fields)
            lines << field.label + field.text;
        break;
    case ReplyKind::Gravity: { // one entry, two lines of the log
        // The line break sits inside the entry, so the list gets one element; both places follow
        // each other on its second line.
        QString text = caption + QStringLiteral(":  \r\n");
        for (const Field& field : fields)
            text += field.label + field.text;
        lines << text;
        break;
    }
    case ReplyKind::Integer:
    case ReplyKind::Item:
    case ReplyKind::Text:
        // Without fields the line still appears, ending after the separator.
        lines << line(caption, separatorText(read.separator), fields.empty() ? QString() : fields[0].text);
        break;
    }
    return lines;
}

} // namespace Readout
