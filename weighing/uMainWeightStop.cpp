// The weight area as one keyboard stop: Tab or F8 reaches it, a screen reader hears
// the weight there as a person reads it, and the weight menu opens from it by key.
// The words are put together only when the reader asks; a report costs a comparison.
#include "Announcer.h"
#include "WeightArea.h"
#include "uLangDefine.h"
#include "uMain.h"
#include "ui_uMain.h"

void TfrmMain::connectWeightStopHandlers()
{
    ui->gbWeightInfo->setSpokenText([this] { return spokenWeight(); });
    ui->gbWeightInfo->setToolTip(
        commText(uLangDefine::WeightAreaKeys, QStringLiteral("重量：F8；重量菜单：菜单键或 Shift+F10")));
    // Orca does not speak a name change with Qt 6.4 (the event carries no text): the
    // weight is said through the notification, only to one who listens on the area.
    connect(ui->gbWeightInfo, &TWeightArea::announced, this, [this] {
        if (ui->gbWeightInfo->hasFocus())
            m_announcer->say(spokenWeight());
    });
}

void TfrmMain::weightAreaKey()
{
    if (ui->gbWeightInfo->hasFocus())
        m_announcer->say(spokenWeight());
    else
        ui->gbWeightInfo->setFocus(Qt::ShortcutFocusReason);
}

QString TfrmMain::notCurrentWords() const
{
    return m_weightShownLive ? QString() : linkStateWords();
}

QString TfrmMain::spokenWeight() const
{
    QList<WeightRow> rows;
    if (m_frontPanel == ui->plOrvo)
        rows = {{QString(), ui->lblOrvoInfo->text()}};
    else if (m_frontPanel == ui->plFactory)
        rows = {{ui->Label6->text(), ui->lblFactoryNetWeight->text()},
                {ui->Label7->text(), ui->lblFactoryTareWeight->text()},
                {ui->Label8->text(), ui->lblFactoryGrossWeight->text()}};
    else
        rows = {{ui->Label3->text(), ui->lblNetWeight->text()},
                {ui->Label4->text(), ui->lblTareWeight->text()},
                {ui->Label5->text(), ui->lblGrossWeight->text()}};
    return weightInWords(rows, m_weightState, notCurrentWords());
}

void TfrmMain::weightShownFor(const QString& state, bool stable, const QString& net, const QString& tare,
                              const QString& gross)
{
    m_weightState = state;
    if (m_settledWeight.changedAndSettled(stable, net, tare, gross) && m_weightShownLive)
        ui->gbWeightInfo->announce();
}
