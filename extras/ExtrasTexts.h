// The texts of the trend window, the recording and their menu: keys of the
// language file's section [Extras] with their built-in defaults. %1, %2 stand
// for the numbers and names filled in where the text is used.
#pragma once

#include <QString>

// One text as two pointers to string literals. Literals live as long as the program, so entries
// can be constexpr and copied freely, and a QString is made only when key() or fallback() is
// called. fromUtf16 gets no length there and reads up to the terminating zero.
struct ExtrasText {
    const char16_t* ident;
    const char16_t* defaultText;
    [[nodiscard]] QString key() const { return QString::fromUtf16(ident); }
    [[nodiscard]] QString fallback() const { return QString::fromUtf16(defaultText); }
};

namespace ExtrasTexts {

// Const rather than constexpr like the texts, because a QString is an object built at run time;
// inline makes it one object for every file that includes this header.
inline const QString kSection = QStringLiteral("Extras");

inline constexpr ExtrasText TrendMenu{u"TrendMenu", u"重量趋势…"};
inline constexpr ExtrasText TrendTitle{u"TrendTitle", u"重量趋势"};
inline constexpr ExtrasText StartRecord{u"StartRecord", u"开始记录…"};
inline constexpr ExtrasText StopRecord{u"StopRecord", u"停止记录"};
inline constexpr ExtrasText Pause{u"Pause", u"暂停"};
inline constexpr ExtrasText Resume{u"Resume", u"继续"};
inline constexpr ExtrasText ResetView{u"ResetView", u"复位"};
inline constexpr ExtrasText TimeRange{u"TimeRange", u"时间范围："};
inline constexpr ExtrasText Minutes{u"Minutes", u"%1 分钟"};
inline constexpr ExtrasText NetSeries{u"NetSeries", u"净重"};
inline constexpr ExtrasText GrossSeries{u"GrossSeries", u"毛重"};
inline constexpr ExtrasText TimeAxis{u"TimeAxis", u"时间"};
inline constexpr ExtrasText WeightAxis{u"WeightAxis", u"重量"};
// Used in place of WeightAxis when there is a unit to name: with "kg" it reads 重量（kg）, while
// WeightAxis has no marker and leaves no empty brackets.
inline constexpr ExtrasText WeightAxisUnit{u"WeightAxisUnit", u"重量（%1）"};
// Quotes the label of ResetView, so the two have to change together, in a translation as well.
inline constexpr ExtrasText ZoomHint{u"ZoomHint", u"拖动鼠标框选放大；“复位”回到实时显示"};
inline constexpr ExtrasText RecordDialog{u"RecordDialog", u"记录到 CSV 文件"};
// Qt's file dialog takes the pattern from the brackets, so a translation may change the words but
// must keep (*.csv).
inline constexpr ExtrasText RecordFilter{u"RecordFilter", u"CSV 文件 (*.csv)"};
inline constexpr ExtrasText Recording{u"Recording", u"正在记录：%1 行"};
inline constexpr ExtrasText RecordStarted{u"RecordStarted", u"开始记录：%1"};
inline constexpr ExtrasText RecordStopped{u"RecordStopped", u"停止记录：%1，%2 行"};
// Chained arg() calls would take a "%2" inside the first value for the second marker; arg(a, b)
// fills both in one pass.
inline constexpr ExtrasText RecordFailed{u"RecordFailed", u"记录失败：%1：%2"};

// The statistics of a stretch of the trend.
inline constexpr ExtrasText StatsTitle{u"StatsTitle", u"区段统计"};
inline constexpr ExtrasText StatsHint{u"StatsHint",
                                      u"按住 Shift 拖动鼠标选择区段。键盘：方向键移动光标，Shift+方向键选择，"
                                      u"Ctrl+A 选择整个显示范围，Delete 取消选择"};
inline constexpr ExtrasText NoStretch{u"NoStretch", u"未选择区段"};
// Four markers in order: start, end, length in seconds and number of readings. A translation may
// move them, since arg() goes by number and not by position.
inline constexpr ExtrasText Stretch{u"Stretch", u"区段：%1 – %2（%3 秒，%4 个读数）"};
inline constexpr ExtrasText Lowest{u"Lowest", u"最小值"};
inline constexpr ExtrasText Highest{u"Highest", u"最大值"};
inline constexpr ExtrasText Mean{u"Mean", u"平均值"};
inline constexpr ExtrasText Deviation{u"Deviation", u"标准差"};
inline constexpr ExtrasText Drift{u"Drift", u"漂移（每分钟）"};
// A label ending in its own colon; the next three texts are the possible answers to it.
inline constexpr ExtrasText Settling{u"Settling", u"最后一次载荷变化后的稳定时间："};
inline constexpr ExtrasText SettledIn{u"SettledIn", u"%1 秒"};
inline constexpr ExtrasText NotSettled{u"NotSettled", u"区段结束时尚未稳定"};
inline constexpr ExtrasText NoChange{u"NoChange", u"区段内没有载荷变化"};
// Seconds and number of parts, first stable and then unstable: 12, 2, 3 and 1 read as stable for
// 12 s in 2 parts, unstable for 3 s in 1.
inline constexpr ExtrasText StableParts{u"StableParts", u"稳定 %1 秒（%2 段），不稳定 %3 秒（%4 段）"};
inline constexpr ExtrasText StabilityLegend{u"StabilityLegend",
                                            u"图底色条：绿色为模块报告稳定，橙色为不稳定"};

// Holds copies of the entries above in the order of their declaration. Nothing fills it
// automatically: a text added above is missing here until it is listed too.
inline constexpr ExtrasText kAll[] = {
    TrendMenu,     TrendTitle,     StartRecord,  StopRecord,   Pause,        Resume,
    ResetView,     TimeRange,      Minutes,      NetSeries,    GrossSeries,  TimeAxis,
    WeightAxis,    WeightAxisUnit, ZoomHint,     RecordDialog, RecordFilter, Recording,
    RecordStarted, RecordStopped,  RecordFailed, StatsTitle,   StatsHint,    NoStretch,
    Stretch,       Lowest,         Highest,      Mean,         Deviation,    Drift,
    Settling,      SettledIn,      NotSettled,   NoChange,     StableParts,  StabilityLegend};

} // namespace ExtrasTexts
