// What the read-outs of the page "其它" log: reply decoding and the wording of
// their lines, without the window, so that other front ends can share it.
#pragma once

#include "ModuleStatus.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <span>

namespace Readout {

// Between a read-out's caption and its value.
inline constexpr QStringView kSeparator = u": ";
inline constexpr QStringView kSealSeparator = u":(0-解锁、1-保护) ";
inline constexpr QStringView kWideSeparator = u":  ";

// caption, separator and value as one line.
[[nodiscard]] QString line(const QString& caption, QStringView separator, const QString& value);

// A text reply: up to its first zero byte, or all of it when there is none.
[[nodiscard]] QString replyText(std::span<const char> reply);

// Item `position` of a selector's list as it stands; empty outside the list.
[[nodiscard]] QString itemAt(const QStringList& items, std::int64_t position);

// The seven lines of a status read. FullType counts from 1, Solution from 0.
[[nodiscard]] QStringList statusLines(const QString& caption, const TModuleStatus& status,
                                      const QStringList& fullTypeItems, const QStringList& solutionItems);

// The three lines of a calibration read, each value in unsigned decimal.
[[nodiscard]] QStringList calPointLines(const TCalPoints& points);

} // namespace Readout
