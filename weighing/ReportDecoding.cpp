/*
 * Turns module, Orvo and factory reports into the texts and stable flags a window shows, without
 * touching a widget. A module or Orvo text is first parsed into a WeightSample and then handed to
 * the view function, which also takes samples decoded earlier; a factory report is read directly.
 * Module and factory status texts go through the lookup passed in, while the Orvo ones are fixed.
 */
#include "ReportDecoding.h"

#include "FactoryFlags.h"
#include "LibraryText.h"
#include "UnitNames.h"
#include "uLangDefine.h"

namespace {

// The work modes that have a status text; decodeFactoryReport leaves the state unset for others.
constexpr int kWorkModeFactory = 102;
constexpr int kWorkModeCheck = 136;

// Gives an empty text for an unknown mode. The defaults end in blanks because moduleReportView
// appends the weight state directly.
QString modeText(const QString& mode, const CommLookup& comm)
{
    if (mode == u"N")
        return comm(uLangDefine::NetMode, QStringLiteral("净重称量  "));
    if (mode == u"T")
        return comm(uLangDefine::TareMode, QStringLiteral("去皮称量  "));
    if (mode == u"P")
        return comm(uLangDefine::PreTare, QStringLiteral("预制去皮称量  "));
    return {};
}

QString weightStateText(const QString& state, const CommLookup& comm)
{
    if (state == u"F")
        return comm(uLangDefine::ZeroError, QStringLiteral("重量溢出或没有开机归零  "));
    if (state == u"U")
        return comm(uLangDefine::unStable, QStringLiteral("重量不稳定  "));
    if (state == u"S")
        return comm(uLangDefine::Stable, QStringLiteral("重量稳定  "));
    return {};
}

// One status flag with a text for either value. The identifiers are references, so the strings
// they name must outlive the static table in flagBits.
struct FlagBit {
    int mask;
    const QString& setIdent;
    const char16_t* setDefault;
    const QString& clearIdent;
    const char16_t* clearDefault;
};

// In the order of FactoryReportView::flagTexts.
const std::array<FlagBit, 7>& flagBits()
{
    using namespace uLangDefine;
    namespace F = FactoryFlags;
    static const std::array<FlagBit, 7> bits = {{
        {F::Stable, Stable, u"重量稳定", unStable, u"重量不稳定"},
        {F::Overflow, OverFlow, u"重量溢出", unOverFlow, u"重量没有溢出"},
        {F::BelowMinimum, LessRange, u"重量小于最小称量范围", MoreRange, u"重量大于最小称量范围"},
        {F::HardwareUnlocked, Hardunlock, u"当前Kiv盒硬件解锁", Hardlock, u"当前Kiv盒硬件没解锁"},
        {F::SoftUnlocked, Softunlock, u"当前Kiv盒被软解锁", Softlock, u"当前Kiv盒没有软解锁"},
        {F::NoPowerOnZero, PowerUnZero, u"没有开机归零", PowerZero, u"开机归零"},
        {F::AtZero, Zero, u"当前AD是真实零点AD", unZero, u"当前AD不是真实零点AD"},
    }};
    return bits;
}

} // namespace

CommLookup defaultCommTexts()
{
    return [](const QString&, const QString& defaultText) { return defaultText; };
}

ModuleReportView decodeModuleReport(const QString& report, const CommLookup& comm)
{
    return moduleReportView(sampleFromModuleReport(report), comm);
}

ModuleReportView moduleReportView(const WeightSample& fields, const CommLookup& comm)
{
    const QString unit = QLatin1Char(' ') + fields.unit;
    ModuleReportView view;
    view.net = fields.net + unit;
    view.tare = fields.tare + unit;
    view.gross = fields.gross + unit;
    // A zero field with any text in it counts as at zero; its content is not compared.
    const QString zero = !fields.zero.isEmpty() ? comm(uLangDefine::Zero, QStringLiteral("零点 "))
                                                : comm(uLangDefine::unZero, QStringLiteral("非零点 "));
    view.weightState = weightStateText(fields.state, comm);
    // With the default texts, five blanks separate weight state and zero marker: two end the
    // state's text and three are added here.
    view.state = modeText(fields.mode, comm) + view.weightState + QStringLiteral("   ") + zero;
    view.stable = fields.state == u"S";
    return view;
}

OrvoReportView decodeOrvoReport(const QString& report)
{
    return orvoReportView(sampleFromOrvoReport(report));
}

OrvoReportView orvoReportView(const WeightSample& report)
{
    // The protocol's name stays as the state unless field 0 is exactly F, S or U.
    OrvoReportView view{report.text, QStringLiteral("Orvo协议")};
    const QString& state = report.state;
    if (state == u"F")
        view.state = QStringLiteral("重量溢出或没有开机归零");
    else if (state == u"S")
        view.state = QStringLiteral("重量稳定");
    else if (state == u"U")
        view.state = QStringLiteral("重量不稳定");
    view.stable = state == u"S";
    return view;
}

FactoryReportView decodeFactoryReport(const FactoryReport& r, const CommLookup& comm)
{
    FactoryReportView view;
    const QString unit = unitNameAt(r.UnitIndex); // none outside the table
    view.net = r.NetWeight + unit;
    view.tare = r.TareWeight + unit;
    view.gross = r.GrossWeight + unit;
    view.rawAd = QString::number(r.RawAD);
    view.adFilter = QString::number(r.AdFilter);
    view.zeroAd = QString::number(r.ZeroAd);
    view.netWei10X = QString::number(r.NetWei10X);
    view.tempRAd = QString::number(r.TempR_Ad);
    // Another mode leaves the optional unset, which differs from an empty text: the status line is
    // then not overwritten.
    if (r.WorkMode == kWorkModeFactory)
        view.state = comm(uLangDefine::FactoryMode, QStringLiteral("工厂模式"));
    else if (r.WorkMode == kWorkModeCheck)
        view.state = comm(uLangDefine::CheckMode, QStringLiteral("检定模式"));
    view.stable = r.Flags & FactoryFlags::Stable;
    // A bit yields a text whether set or clear, so no entry stays empty. The index ties flagBits
    // to the view's labels: reordering one without the other would put texts on the wrong labels.
    for (std::size_t i = 0; i < flagBits().size(); ++i) {
        const FlagBit& bit = flagBits()[i];
        view.flagTexts[i] = (r.Flags & bit.mask) ? comm(bit.setIdent, QString::fromUtf16(bit.setDefault))
                                                 : comm(bit.clearIdent, QString::fromUtf16(bit.clearDefault));
    }
    return view;
}
