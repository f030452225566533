// The texts of the trend window, the recording and their menu: keys of the
// language file's section [Extras] with their built-in defaults. %1, %2 stand
// for the numbers and names filled in where the text is used.
#pragma once

#include <QString>

struct ExtrasText {
    const char16_t* ident;
    const char16_t* defaultText;
    [[nodiscard]] QString key() const { return QString::fromUtf16(ident); }
    [[nodiscard]] QString fallback() const { return QString::fromUtf16(defaultText); }
};

namespace ExtrasTexts {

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
inline constexpr ExtrasText WeightAxisUnit{u"WeightAxisUnit", u"重量（%1）"};
inline constexpr ExtrasText ZoomHint{u"ZoomHint", u"拖动鼠标框选放大；“复位”回到实时显示"};
inline constexpr ExtrasText RecordDialog{u"RecordDialog", u"记录到 CSV 文件"};
inline constexpr ExtrasText RecordFilter{u"RecordFilter", u"CSV 文件 (*.csv)"};
inline constexpr ExtrasText Recording{u"Recording", u"正在记录：%1 行"};
inline constexpr ExtrasText RecordStarted{u"RecordStarted", u"开始记录：%1"};
inline constexpr ExtrasText RecordStopped{u"RecordStopped", u"停止记录：%1，%2 行"};
inline constexpr ExtrasText RecordFailed{u"RecordFailed", u"记录失败：%1：%2"};

inline constexpr ExtrasText kAll[] = {
    TrendMenu, TrendTitle,   StartRecord,  StopRecord,  Pause,         Resume,        ResetView,
    TimeRange, Minutes,      NetSeries,    GrossSeries, TimeAxis,      WeightAxis,    WeightAxisUnit,
    ZoomHint,  RecordDialog, RecordFilter, Recording,   RecordStarted, RecordStopped, RecordFailed};

} // namespace ExtrasTexts
