// What the read-outs of the page "其它" log: reply decoding and the wording of
// their lines, without the window, so that other front ends can share it. Every
// read of the module readouts is decoded here into its values once; the window
// turns them into log lines, veyractl into its record.
#pragma once

#include "ModuleReadouts.h"
#include "ModuleStatus.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace Readout {

// Between a read-out's caption and its value.
inline constexpr QStringView kSeparator = u": ";
inline constexpr QStringView kSealSeparator = u":(0-解锁、1-保护) ";
inline constexpr QStringView kWideSeparator = u":  ";

// A key of the readouts as text.
[[nodiscard]] inline QString keyText(std::string_view key)
{
    return QString::fromLatin1(key.data(), qsizetype(key.size()));
}

// caption, separator and value as one line.
[[nodiscard]] QString line(const QString& caption, QStringView separator, const QString& value);

// A text reply: up to its first zero byte, or all of it when there is none.
[[nodiscard]] QString replyText(std::span<const char> reply);

// Item `position` of a selector's list as it stands; empty outside the list.
[[nodiscard]] QString itemAt(const QStringList& items, std::int64_t position);

// One value of a read's reply.
struct Field {
    QString key;                  // veyractl's name of it, e.g. "fullType"; the read's key when alone
    QString label;                // what the window's log puts before it in a read of several lines
    std::optional<qint64> number; // numbers and positions; none for a text
    std::optional<QString> item;  // a position's item text; empty outside the list
    QString text;                 // as shown on its own: the item text, the number in decimal, the text

    [[nodiscard]] bool isText() const { return !number.has_value(); }
};

// The items of a selector's list as the front end holds them now.
using ItemLists = std::function<QStringList(ItemList)>;

// The values of a read's reply; `reply` holds the command's reply size.
[[nodiscard]] std::vector<Field> decodeReply(const ModuleReadout& read, std::span<const std::uint8_t> reply,
                                             const ItemLists& items);

// The value named `key`; null when the read has none.
[[nodiscard]] const Field* fieldNamed(const std::vector<Field>& fields, QStringView key);
[[nodiscard]] const Field* fieldNamed(const std::vector<Field>& fields, std::string_view key);

// The window's log lines of a read that returned 1, its caption read as the line is written.
[[nodiscard]] QStringList logLines(const ModuleReadout& read, const QString& caption,
                                   const std::vector<Field>& fields);

} // namespace Readout
