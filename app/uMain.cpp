#include "uMain.h"

#include "DesignLayout.h"
#include "DownloadWorkers.h"
#include "ModuleRanges.h"
#include "ModuleSession.h"
#include "MyComLanguageManage.h"
#include "SettingItems.h"
#include "TOpenDialog.h"
#include "UiHandOver.h"
#include "UnitNames.h"
#include "VeyraLibrary.h"
#include "ui_uMain.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QShowEvent>
#include <QWheelEvent>

namespace {
constexpr int kSettingsHeightAsDesigned = 520;
constexpr int kSettingsHeightByChord = 1320;
constexpr int kScrollLineStep = 8;
constexpr int kWheelDeadZone = 500;
constexpr int kStatusBarHeight = 19;
constexpr int kStatusPanelWidth = 1000;
} // namespace

TfrmMain::TfrmMain(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TfrmMain>()), m_log(nullptr),
      m_downloadWorkers(std::make_unique<DownloadWorkers>())
{
    ui->setupUi(this);
    applySharedTables();
    m_log = ResultLog(ui->mmoLog);
    DesignLayout::apply(this);
    bringToFront(ui->plKivBox); // the design's order: the module panel lies in front

    ui->StatusBar->setFixedHeight(kStatusBarHeight);
    m_statusPanel = new QLabel(ui->StatusBar);
    m_statusPanel->setObjectName(QStringLiteral("StatusBarPanel0"));
    m_statusPanel->resize(kStatusPanelWidth, kStatusBarHeight);
    m_statusPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    ui->StatusBar->addWidget(m_statusPanel, 1);

    dlgOpen1 = new TOpenDialog(this);
    dlgOpen1->setObjectName(QStringLiteral("dlgOpen1"));
    dlgOpen1->setFilter(QStringLiteral("programme file(*.hex;*.bin)|*.hex;*.bin"));

    ui->ScrollBox1->verticalScrollBar()->setSingleStep(kScrollLineStep);
    ui->ScrollBox1->viewport()->installEventFilter(this);
    qApp->installEventFilter(this); // the window sees every key before its controls

    followButtonResults(true);
    connectShellHandlers();
    connectModuleSession();
    connectReportStream();
    connectSerialHandlers();
    connectWeighingHandlers();
    connectGravityHandlers();
    connectSettingsHandlers();
    connectReadoutHandlers();
    connectExtrasHandlers();
    connectDownloadHandlers();
    connectLivenessHandlers();
    connectTableReads(); // the reads without a designed handler, after all that have one
    followButtonResults(false);
    UiHandOver::attach(this);
    FormCreate();
    setUpValueFit();             // after the language file, which may move captions
    connectWeightStopHandlers(); // its texts come from the language file
    setUpAccessibility();
}

TfrmMain::~TfrmMain()
{
    m_reportSubscription.cancel(); // no report is handed over any more
    ModuleSession::instance().detach();
    UiHandOver::detach(this);
    endDownloadsForExit();
}

void TfrmMain::connectShellHandlers()
{
    connect(ui->btnClear, &QPushButton::clicked, this, &TfrmMain::btnClearClick);
}

// Selector items whose positions the module commands carry, and the bounds of the
// fields whose values they carry: the command line and kivsim take them from the same tables.
void TfrmMain::applySharedTables()
{
    ui->seSendFre->setMinValue(kReportRateLowest);
    ui->seSendFre->setMaxValue(kReportRateHighest);
    ui->seFullValue->setMinValue(kFullValueLowest);
    ui->seFullValue->setMaxValue(kFullValueHighest);
    for (TSpinEdit* point : {ui->seStudy1, ui->seStudy2, ui->seStudyTemp1, ui->seStudyTemp2}) {
        point->setMinValue(kStudyPointLowest);
        point->setMaxValue(kStudyPointHighest);
    }
    for (QComboBox* rates : {ui->cbbComRate, ui->cbbChangeBate})
        for (const int rate : kModuleBaudRates)
            rates->addItem(QString::number(rate));
    ui->cbbComRate->setCurrentIndex(-1); // its typed text, as designed
    // The fastest, the module's own rate at delivery.
    ui->cbbChangeBate->setCurrentIndex(int(kModuleBaudRates.size()) - 1);
    ui->cbbWorkMode->addItems(SettingItems::WorkMode);
    ui->cbbWindLevel->addItems(SettingItems::WindLevel);
    ui->cbbCountry->addItems(SettingItems::Country);
    ui->cbbFullType->addItems(SettingItems::FullType);
    ui->cbbFullType->setCurrentIndex(SettingItems::kFullTypeAtStart);
    ui->cbbSetSolution->addItems(SettingItems::Solution);
    ui->cbbSetSolution->setCurrentIndex(SettingItems::kSolutionAtStart);
}

void TfrmMain::logLibraryProblem()
{
    if (const QString problem = VeyraLibrary::loadProblem(); !problem.isEmpty())
        m_log.line(problem);
}

void TfrmMain::FormCreate()
{
    logLibraryProblem();
    fShow = false;
    ui->pcMain->setCurrentIndex(0);
    registerReportCallBacks();

    ui->cbbSetUnit->clear();
    for (const QString& unit : UnitNames)
        ui->cbbSetUnit->addItem(unit);
    ui->cbbSetUnit->setCurrentIndex(0);

    fillGravityRows();

    setUpLanguage();

    // A language file may have replaced the items: select the first ones again.
    ui->cbbSetUnit->setCurrentIndex(0);
    ui->cbbWorkMode->setCurrentIndex(0);
}

void TfrmMain::setUpLanguage()
{
    Tamo_MyLanguage = std::make_unique<TMyLanguageManage>(nullptr);
    Tamo_MyLanguage->setLanguageFilesDir(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    Tamo_MyLanguage->setLanguageName(QStringLiteral("default"));
    Tamo_MyLanguage->BindLanguage(this, QStringLiteral("frmMain"));
}

QString TfrmMain::commText(const QString& ident, const QString& defaultText) const
{
    return Tamo_MyLanguage ? Tamo_MyLanguage->GetValue(QStringLiteral("TComm"), ident, defaultText)
                           : defaultText;
}

CommLookup TfrmMain::commLookup() const
{
    return [this](const QString& ident, const QString& defaultText) { return commText(ident, defaultText); };
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous() && !m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void TfrmMain::FormShow()
{
    ui->GroupBox3->resize(ui->GroupBox3->width(), kSettingsHeightAsDesigned);
}

// The two reveals, by the chord and by the link, differ only in the page's
// height and in whether the unprotect buttons are offered.
void TfrmMain::revealFactoryControls(int settingsHeight, bool unprotectButtonsShown)
{
    const auto children = ui->GroupBox3->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        child->setVisible(true);
    ui->GroupBox3->resize(ui->GroupBox3->width(), settingsHeight);
    fShow = true;
    ui->btnEnterUnprotect->setVisible(unprotectButtonsShown);
    ui->btnExitUnprotect->setVisible(unprotectButtonsShown);
    ui->Label9->setVisible(true);
}

void TfrmMain::FormKeyDown(int key, Qt::KeyboardModifiers shift)
{
    const Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
    if ((shift & chord) == chord && key == kChordKey)
        revealFactoryControls(kSettingsHeightByChord, true);
    ui->grbSetCountry->setVisible(false);
}

void TfrmMain::ScrollBox1MouseWheel(int wheelDelta, QPoint mousePos)
{
    if (mousePos.x() < frameGeometry().left() + kWheelDeadZone)
        return;
    QScrollBar* bar = ui->ScrollBox1->verticalScrollBar();
    const auto step =
        wheelDelta < 0 ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub;
    bar->triggerAction(step);
    bar->triggerAction(step);
}

void TfrmMain::btnClearClick()
{
    m_log.clear();
}

// A key press that nobody accepts travels up the parents with the same event;
// the window acts on its first delivery only.
bool TfrmMain::isFirstKeyDelivery(QObject* receiver, QEvent* event)
{
    const bool propagated =
        event == m_keyInFlight && m_keyReceiver && receiver->isWidgetType() &&
        static_cast<QWidget*>(receiver) == static_cast<QWidget*>(m_keyReceiver)->parentWidget();
    m_keyInFlight = event;
    m_keyReceiver = receiver;
    return !propagated;
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyRelease:
        m_keyInFlight = nullptr;
        break;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this &&
            isFirstKeyDelivery(watched, event)) {
            FormKeyDown(key->key(), key->modifiers());
            if (windowKeyPress(static_cast<QWidget*>(watched), key))
                return true;
        }
        if (watched == ui->mmoLog && logKeyPress(key))
            return true;
        break;
    }
    case QEvent::Wheel:
        if (watched == ui->ScrollBox1->viewport()) {
            const auto* wheel = static_cast<QWheelEvent*>(event);
            ScrollBox1MouseWheel(wheel->angleDelta().y(), wheel->globalPosition().toPoint());
            return true; // the page moves only as the handler says
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::setStatusPanel(const QString& text)
{
    sayLinkState(text);
    m_statusPanel->setText(text);
}
