// Live weight reports: the three callbacks the library calls and their
// decoding into the weight area and the status line.
#include "DesignLayout.h"
#include "FactoryReport.h"
#include "MyComLanguageManage.h"
#include "ReportRelay.h"
#include "UnitNames.h"
#include "VeyraLibrary.h"
#include "uLangDefine.h"
#include "uMain.h"
#include "ui_uMain.h"

namespace {

constexpr int kWorkModeFactory = 102;
constexpr int kWorkModeCheck = 136;
const QString kComm = QStringLiteral("TComm");

// The pointers live only for the call: everything is copied before the hand-over.
QString reportText(const char* text)
{
    return text ? QString::fromLocal8Bit(text) : QString();
}

void VEYRA_CALL FactoryResultCallBack(int WorkMode, int Flags, int UnitIndex, int /*unused*/,
                                      const char* NetWeight, const char* TareWeight, const char* GrossWeight,
                                      int TempR_Ad, int NetWei10X, int ZeroAd, int AdFilter, int RawAD)
{
    FactoryReport report{WorkMode,
                         Flags,
                         UnitIndex,
                         reportText(NetWeight),
                         reportText(TareWeight),
                         reportText(GrossWeight),
                         TempR_Ad,
                         NetWei10X,
                         ZeroAd,
                         AdFilter,
                         RawAD};
    ReportRelay::post([report = std::move(report)](TfrmMain& w) { w.showFactoryReport(report); });
}

void VEYRA_CALL ModuleResultCallBack(const char* text, int length)
{
    if (length <= 0)
        return;
    ReportRelay::post([report = reportText(text)](TfrmMain& w) { w.showModuleReport(report); });
}

void VEYRA_CALL OrvoResultCallBack(const char* text, int length)
{
    if (length <= 0)
        return;
    ReportRelay::post([report = reportText(text)](TfrmMain& w) { w.showOrvoReport(report); });
}

// Field `index` of a comma-separated report; fields that did not come are empty.
QString field(const QStringList& fields, qsizetype index)
{
    return index < fields.size() ? fields[index] : QString();
}

QStringList fieldsOf(const QString& report)
{
    return report.isEmpty() ? QStringList() : report.split(QLatin1Char(','));
}

} // namespace

void TfrmMain::registerReportCallBacks()
{
    (void)veyraSdk().Tamo_SetModuleCallBack(&ModuleResultCallBack);
    (void)veyraSdk().Tamo_SetOrvoCallBack(&OrvoResultCallBack);
    (void)veyraSdk().Tamo_SetCallBack("FACTORY", &FactoryResultCallBack);
}

QString TfrmMain::commText(const QString& ident, const QString& defaultText) const
{
    return Tamo_MyLanguage ? Tamo_MyLanguage->GetValue(kComm, ident, defaultText) : defaultText;
}

void TfrmMain::showFactoryReport(const FactoryReport& r)
{
    ui->plFactory->raise();
    // An index outside the table appends no unit.
    const bool knownUnit = r.UnitIndex >= 0 && r.UnitIndex < int(UnitNames.size());
    const QString unit = knownUnit ? UnitNames[std::size_t(r.UnitIndex)] : QString();
    ui->lblFactoryNetWeight->setText(r.NetWeight + unit);
    ui->lblFactoryTareWeight->setText(r.TareWeight + unit);
    ui->lblFactoryGrossWeight->setText(r.GrossWeight + unit);

    ui->lblFactoryOriginalAD->setText(QString::number(r.RawAD));
    ui->lblFactoryAdFilter->setText(QString::number(r.AdFilter));
    ui->lblFactoryZeroAd->setText(QString::number(r.ZeroAd));
    ui->lblFactoryNetWei10X->setText(QString::number(r.NetWei10X));
    ui->lblFactoryTempR_Ad->setText(QString::number(r.TempR_Ad));

    if (r.WorkMode == kWorkModeFactory)
        ui->lblState->setText(commText(uLangDefine::FactoryMode, QStringLiteral("工厂模式")));
    else if (r.WorkMode == kWorkModeCheck)
        ui->lblState->setText(commText(uLangDefine::CheckMode, QStringLiteral("检定模式")));

    setFactoryFlagTexts(r.Flags);
}

void TfrmMain::setFactoryFlagTexts(int flags)
{
    const bool stable = flags & 0x01;
    QPalette palette = ui->lblFactoryNetWeight->palette();
    palette.setColor(QPalette::WindowText, stable ? Qt::black : Qt::red);
    ui->lblFactoryNetWeight->setPalette(palette);

    struct Bit {
        int mask;
        QLabel* label;
        const QString& setIdent;
        const char16_t* setDefault;
        const QString& clearIdent;
        const char16_t* clearDefault;
    };
    const Bit bits[] = {
        {0x01, ui->lbl01, uLangDefine::Stable, u"重量稳定", uLangDefine::unStable, u"重量不稳定"},
        {0x02, ui->lbl02, uLangDefine::OverFlow, u"重量溢出", uLangDefine::unOverFlow, u"重量没有溢出"},
        {0x04, ui->lbl04, uLangDefine::LessRange, u"重量小于最小称量范围", uLangDefine::MoreRange,
         u"重量大于最小称量范围"},
        {0x10, ui->lbl05, uLangDefine::Hardunlock, u"当前Kiv盒硬件解锁", uLangDefine::Hardlock,
         u"当前Kiv盒硬件没解锁"},
        {0x20, ui->lbl06, uLangDefine::Softunlock, u"当前Kiv盒被软解锁", uLangDefine::Softlock,
         u"当前Kiv盒没有软解锁"},
        {0x40, ui->lbl03, uLangDefine::PowerUnZero, u"没有开机归零", uLangDefine::PowerZero, u"开机归零"},
        {0x80, ui->lbl08, uLangDefine::Zero, u"当前AD是真实零点AD", uLangDefine::unZero,
         u"当前AD不是真实零点AD"},
    };
    for (const Bit& bit : bits) {
        const bool set = flags & bit.mask;
        bit.label->setText(set ? commText(bit.setIdent, QString::fromUtf16(bit.setDefault))
                               : commText(bit.clearIdent, QString::fromUtf16(bit.clearDefault)));
        DesignLayout::fitAutoSize(bit.label);
    }
}

void TfrmMain::showModuleReport(const QString& report)
{
    const QStringList fields = fieldsOf(report);
    ui->plKivBox->raise();
    const QString unit = field(fields, 3);
    ui->lblNetWeight->setText(field(fields, 4) + QLatin1Char(' ') + unit);
    ui->lblTareWeight->setText(field(fields, 5) + QLatin1Char(' ') + unit);
    ui->lblGrossWeight->setText(field(fields, 6) + QLatin1Char(' ') + unit);

    QString status;
    const QString mode = field(fields, 0);
    if (mode == QLatin1String("N"))
        status = commText(uLangDefine::NetMode, QStringLiteral("净重称量  "));
    else if (mode == QLatin1String("T"))
        status = commText(uLangDefine::TareMode, QStringLiteral("去皮称量  "));
    else if (mode == QLatin1String("P"))
        status = commText(uLangDefine::PreTare, QStringLiteral("预制去皮称量  "));

    const QString state = field(fields, 1);
    if (state == QLatin1String("F"))
        status += commText(uLangDefine::ZeroError, QStringLiteral("重量溢出或没有开机归零  "));
    else if (state == QLatin1String("U"))
        status += commText(uLangDefine::unStable, QStringLiteral("重量不稳定  "));
    else if (state == QLatin1String("S"))
        status += commText(uLangDefine::Stable, QStringLiteral("重量稳定  "));

    const QString zero = field(fields, 2).isEmpty() ? commText(uLangDefine::unZero, QStringLiteral("非零点 "))
                                                    : commText(uLangDefine::Zero, QStringLiteral("零点 "));
    ui->lblState->setText(status + QStringLiteral("   ") + zero);
}

void TfrmMain::showOrvoReport(const QString& report)
{
    ui->lblState->setText(QStringLiteral("Orvo协议"));
    ui->plOrvo->raise();
    ui->lblOrvoInfo->setText(report);
    const QString state = field(fieldsOf(report), 0);
    if (state == QLatin1String("F"))
        ui->lblState->setText(QStringLiteral("重量溢出或没有开机归零"));
    else if (state == QLatin1String("S"))
        ui->lblState->setText(QStringLiteral("重量稳定"));
    else if (state == QLatin1String("U"))
        ui->lblState->setText(QStringLiteral("重量不稳定"));
}
