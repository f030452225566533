// The items of the settings selectors, in the order whose positions the module
// commands carry, one for each position the module takes (ModuleRanges.h): the window
// lists them, the command line names values by them.
#pragma once

#include "ModuleRanges.h"
#include "ModuleReadouts.h"

#include <QStringList>

namespace SettingItems {

// CMD_SET_WORK_MODE, CMD_READ_WORK_MODE.
inline const QStringList WorkMode = {QStringLiteral("正常"), QStringLiteral("工厂"), QStringLiteral("检定")};

// The same in ASCII, as a script types them; compared without regard to letter case.
inline const QStringList WorkModeAscii = {QStringLiteral("normal"), QStringLiteral("factory"),
                                          QStringLiteral("verification")};

// CMD_SET_WIND_LEVEL, CMD_READ_WIND_LEVEL.
inline const QStringList WindLevel = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                                      QStringLiteral("3")};

// CMD_SET_COUNTRY, CMD_READ_COUNTRY.
inline const QStringList Country = {QStringLiteral("中国"),     QStringLiteral("台湾"),
                                    QStringLiteral("巴西"),     QStringLiteral("约旦"),
                                    QStringLiteral("斯里兰卡"), QStringLiteral("泰国")};

inline const QStringList CountryAscii = {QStringLiteral("China"),     QStringLiteral("Taiwan"),
                                         QStringLiteral("Brazil"),    QStringLiteral("Jordan"),
                                         QStringLiteral("Sri Lanka"), QStringLiteral("Thailand")};

// CMD_SET_FULL_SCALE_TYPE sends position + 1 ("g" is 1); the status record's FullType likewise.
inline const QStringList FullType = {
    QStringLiteral("g"),    QStringLiteral("10g"),   QStringLiteral("100g"), QStringLiteral("1kg(默认)"),
    QStringLiteral("10kg"), QStringLiteral("100kg"), QStringLiteral("1t"),   QStringLiteral("10t")};

// CMD_SET_PRECISION, the status record's Solution.
inline const QStringList Solution = {QStringLiteral("4量程超高精度"), QStringLiteral("3量程超高精度"),
                                     QStringLiteral("3量程高精度"),   QStringLiteral("2量程超高精度"),
                                     QStringLiteral("2量程高精度"),   QStringLiteral("2量程中精度"),
                                     QStringLiteral("1量程超高精度"), QStringLiteral("1量程中精度"),
                                     QStringLiteral("1量程高精度"),   QStringLiteral("1量程低精度")};

// The list a reply's position names, as the form defines it.
inline QStringList of(ItemList list)
{
    switch (list) {
    case ItemList::Country:
        return Country;
    case ItemList::WindLevel:
        return WindLevel;
    case ItemList::WorkMode:
        return WorkMode;
    case ItemList::FullType:
        return FullType;
    case ItemList::Solution:
        return Solution;
    case ItemList::None:
        break;
    }
    return {};
}

// A learning point's value (N x the full-scale magnitude) and the full-scale count, as the
// module takes them (ModuleRanges.h).
using ::kFullValueHighest;
using ::kFullValueLowest;
using ::kStudyPointHighest;
using ::kStudyPointLowest;

// What the window selects at start.
inline constexpr int kFullTypeAtStart = 3; // "1kg(默认)"
inline constexpr int kSolutionAtStart = 5; // "2量程中精度"

} // namespace SettingItems
