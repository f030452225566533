/*
 * Leads a person through a calibration: the form is read into a CalibrationPlan, a CalibrationRun
 * carries it out, and the run calls back here with prompts, redo offers, points to learn and its
 * end. Clicks go the other way, as answer() or stop() on the run. setPhase() moves m_phase and
 * decides which buttons show, and m_row ties the run's progress to a line in the list of steps.
 * Live reports arrive separately through showReading(), while a timer blanks a reading that is no
 * longer current. A close asked for during a run is remembered and carried out by finished().
 */
#include "CalibrationDialog.h"

#include "Announcer.h"
#include "CalibrationTexts.h"
#include "ErrorCode.h"
#include "ModuleRanges.h"
#include "VeyraLib.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

namespace T = CalibrationTexts;

constexpr int kDefaultTimeoutSeconds = 10; // a person at the scale: longer than veyractl's 5
constexpr int kLongestTimeoutSeconds = 120;
constexpr double kHeaviestKg = 100000; // as veyractl takes masses
// How often the dialog asks the host whether the shown weight is still current.
constexpr int kStaleCheckMs = 500;

// A mass typed by the person: a number above 0 (point or comma), at most 100 t.
std::optional<double> kilogramsIn(const QString& typed)
{
    QString text = typed.trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double kg = text.toDouble(&ok);
    if (!ok || !std::isfinite(kg) || !(kg > 0) || kg > kHeaviestKg)
        return std::nullopt;
    return kg;
}

// "3.000 kg": the reading as the module wrote it.
QString readingText(const WeightSample& sample)
{
    // The outer trim drops the joining space when the sample has no unit.
    return (sample.gross.trimmed() + QLatin1Char(' ') + sample.unit).trimmed();
}

// The zero, half and full values in one string, such as "0、50、100", or `none` if the points are
// not known.
QString pointsOf(const std::optional<CalPoints>& points, const QString& none)
{
    if (!points)
        return none;
    return QStringLiteral("%1、%2、%3").arg(points->zero).arg(points->half).arg(points->full);
}

// Adds a button without a caption to the row; buildButtons() sets the captions, and the object
// name identifies the button.
QPushButton* addButton(QHBoxLayout* row, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(true); // Enter presses the button that has the focus
    row->addWidget(button);
    return button;
}

} // namespace

// m_host is filled in the initialiser list because text() goes through it, and the body needs
// captions from its first lines on. The widgets come first, then the announcer, then the run, and
// setPhase() last, since it touches the form and all six buttons.
TCalibrationDialog::TCalibrationDialog(Host host, int firstPoint, int secondPoint, const QString& caption,
                                       const QFont& font, QWidget* parent)
    : QDialog(parent), m_host(std::move(host)), m_caption(caption)
{
    setFont(font);
    setObjectName(QStringLiteral("dlgCalibration"));
    setWindowTitle(text(T::Title));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(text(T::Intro), this);
    intro->setObjectName(QStringLiteral("lblCalIntro"));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    buildPlan(firstPoint, secondPoint);
    layout->addWidget(m_planForm);
    buildSteps();
    layout->addWidget(m_steps);

    m_prompt = new QLabel(this);
    m_prompt->setObjectName(QStringLiteral("lblCalPrompt"));
    m_prompt->setWordWrap(true);
    QFont big = font;
    // QFontInfo gives the pixel size really used, where QFont::pixelSize() is -1 for a font set in
    // points. A 12 px font gives 18 here and 36 for the reading below; a 10 px font would give 15
    // and is raised to 16.
    big.setPixelSize(std::max(16, QFontInfo(font).pixelSize() * 3 / 2));
    m_prompt->setFont(big);
    layout->addWidget(m_prompt);

    auto* readingRow = new QHBoxLayout;
    m_readingCaption = new QLabel(text(T::Reading), this);
    m_reading = new QLabel(this);
    m_reading->setObjectName(QStringLiteral("lblCalReading"));
    QFont huge = big;
    huge.setPixelSize(big.pixelSize() * 2);
    huge.setBold(true);
    m_reading->setFont(huge);
    m_stable = new QLabel(this);
    m_stable->setObjectName(QStringLiteral("lblCalStable"));
    m_stable->setFont(big);
    readingRow->addWidget(m_readingCaption);
    readingRow->addWidget(m_reading);
    readingRow->addSpacing(16);
    readingRow->addWidget(m_stable);
    readingRow->addStretch(1);
    layout->addLayout(readingRow);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblCalStatus"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(m_status);
    m_points = new QLabel(this);
    m_points->setObjectName(QStringLiteral("lblCalPoints"));
    m_points->setWordWrap(true);
    m_points->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(m_points);
    buildButtons();

    m_announcer = new TAnnouncer(this);
    m_announcer->setObjectName(QStringLiteral("calibrationAnnouncer"));

    // The callbacks capture `this` and write to the labels, the list and the announcer, so the run
    // is made only after these exist.
    CalibrationRun::View view;
    view.prompt = [this](const CalibrationPrompt& prompt) { prompted(prompt); };
    view.redoOffered = [this](const CalibrationOutcome& failed) { redoOffered(failed); };
    view.learn = [this](const LearnPoint& point) { return learn(point); };
    view.finished = [this](const CalibrationOutcome& outcome) { finished(outcome); };
    m_run = std::make_unique<CalibrationRun>(std::move(view));

    auto* stale = new QTimer(this);
    connect(stale, &QTimer::timeout, this, &TCalibrationDialog::showStaleReading);
    stale->start(kStaleCheckMs);
    // Called once by hand so that the reading has its "no reading" look before the timer first
    // fires, unless the host already has a current weight.
    showStaleReading();
    setPhase(Phase::Plan);
    setMinimumWidth(600);
}

// The run's thread ends before the dialog's parts go.
TCalibrationDialog::~TCalibrationDialog() = default;

// Creates the form and its fields; the constructor puts the form into the layout afterwards. The
// points passed in are only starting values.
void TCalibrationDialog::buildPlan(int firstPoint, int secondPoint)
{
    m_planForm = new QWidget(this);
    m_planForm->setObjectName(QStringLiteral("wgtCalPlan"));
    auto* form = new QFormLayout(m_planForm);
    const auto spin = [this](const char* name, int low, int high, int value) {
        auto* box = new QSpinBox(m_planForm);
        box->setObjectName(QLatin1String(name));
        // The range is set before the value, so a starting value outside it is clamped.
        box->setRange(low, high);
        box->setValue(value);
        return box;
    };
    // The first point stops one below the highest value and the second starts one above the
    // lowest. This leaves room for the handlers below to push the other point by one.
    m_firstPoint = spin("seCalPoint1", kStudyPointLowest, kStudyPointHighest - 1, firstPoint);
    m_secondPoint = spin("seCalPoint2", kStudyPointLowest + 1, kStudyPointHighest, secondPoint);
    m_checkLoad = new QLineEdit(m_planForm);
    m_checkLoad->setObjectName(QStringLiteral("edCalCheckLoad"));
    m_maxError = new QLineEdit(m_planForm);
    m_maxError->setObjectName(QStringLiteral("edCalMaxError"));
    m_timeout = spin("seCalTimeout", 1, kLongestTimeoutSeconds, kDefaultTimeoutSeconds);
    m_forced = new QCheckBox(text(T::Forced), m_planForm);
    m_forced->setObjectName(QStringLiteral("chkCalForced"));
    // Each field is named by its caption (the label is its buddy).
    form->addRow(text(T::FirstPoint), m_firstPoint);
    form->addRow(text(T::SecondPoint), m_secondPoint);
    form->addRow(text(T::CheckLoad), m_checkLoad);
    form->addRow(text(T::MaxError), m_maxError);
    form->addRow(text(T::StepTimeout), m_timeout);
    form->addRow(m_forced);
    // The two points keep their order, as the page's learning points do.
    connect(m_firstPoint, &QSpinBox::valueChanged, this, [this](int value) {
        // With the second point at 60, raising the first to 60 moves the second to 61. That fires
        // the other handler, which finds 61 above 60 and does nothing, so the two don't chase each
        // other.
        if (value >= m_secondPoint->value())
            m_secondPoint->setValue(value + 1);
    });
    connect(m_secondPoint, &QSpinBox::valueChanged, this, [this](int value) {
        // The mirror case: with the first point at 60, lowering the second to 60 moves the first
        // to 59.
        if (value <= m_firstPoint->value())
            m_firstPoint->setValue(value - 1);
    });
}

void TCalibrationDialog::buildSteps()
{
    m_steps = new QTreeWidget(this);
    m_steps->setObjectName(QStringLiteral("lvCalSteps"));
    m_steps->setRootIsDecorated(false);
    m_steps->setSelectionMode(QAbstractItemView::NoSelection);
    m_steps->setHeaderHidden(true);
    m_steps->setColumnCount(2);
    m_steps->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_steps->setAccessibleName(text(T::Title));
    // As high as the steps of a plan of two points: the zero, the points, the check.
    const int row = m_steps->fontMetrics().height() + 6;
    m_steps->setFixedHeight(row * 4 + 4 + 2 * m_steps->frameWidth());
}

// Creates all six buttons at once; setPhase() shows the ones that fit the moment. The stretch
// keeps the buttons that move the run forward on the left, and cancel and close on the right.
void TCalibrationDialog::buildButtons()
{
    auto* row = new QHBoxLayout;
    m_start = addButton(row, "btnCalStart", this);
    m_next = addButton(row, "btnCalNext", this);
    m_redo = addButton(row, "btnCalRedo", this);
    m_again = addButton(row, "btnCalAgain", this);
    row->addStretch(1);
    m_cancel = addButton(row, "btnCalCancel", this);
    m_close = addButton(row, "btnCalClose", this);
    m_start->setText(text(T::Start));
    m_next->setText(text(T::Next));
    m_redo->setText(text(T::Redo));
    m_again->setText(text(T::Again));
    m_cancel->setText(text(T::Cancel));
    m_close->setText(text(T::Close));
    connect(m_start, &QPushButton::clicked, this, &TCalibrationDialog::startClicked);
    connect(m_next, &QPushButton::clicked, this, &TCalibrationDialog::nextClicked);
    connect(m_redo, &QPushButton::clicked, this, &TCalibrationDialog::redoClicked);
    connect(m_again, &QPushButton::clicked, this, &TCalibrationDialog::againClicked);
    connect(m_cancel, &QPushButton::clicked, this, &TCalibrationDialog::cancelClicked);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    // The cast relies on the constructor having installed a QVBoxLayout on the dialog.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

// ---- The buttons

std::optional<CalibrationPlan> TCalibrationDialog::planFromForm()
{
    // The check load is required: without a valid mass there is no plan, and the focus goes to the
    // field to correct.
    const std::optional<double> check = kilogramsIn(m_checkLoad->text());
    if (!check) {
        setStatus(text(T::CheckLoadMissing));
        m_checkLoad->setFocus();
        return std::nullopt;
    }
    // The limit is optional. An empty field leaves maxErrorKg unset in the plan, while text that
    // is no valid mass stops the start instead of being taken as empty.
    std::optional<double> maxError;
    if (!m_maxError->text().trimmed().isEmpty()) {
        maxError = kilogramsIn(m_maxError->text());
        if (!maxError) {
            setStatus(text(T::MaxErrorWrong));
            m_maxError->setFocus();
            return std::nullopt;
        }
    }
    CalibrationPlan plan;
    plan.points = {m_firstPoint->value(), m_secondPoint->value()};
    plan.stepTimeout = std::chrono::seconds(m_timeout->value());
    plan.forced = m_forced->isChecked();
    plan.checkKg = check;
    plan.maxErrorKg = maxError;
    return plan;
}

// Clears what the last run left before starting the next: the outcome, the points and the marks in
// the list. m_plan stays set during and after the run, because endText() takes the timeout and the
// masses from it.
void TCalibrationDialog::startClicked()
{
    m_plan = planFromForm();
    if (!m_plan)
        return;
    m_outcome.reset();
    m_points->clear();
    setStatus(QString());
    fillSteps(*m_plan);
    // No step is going on yet. If the run ends before its first prompt, finished() sees -1 and
    // marks no row as failed.
    m_row = -1;
    m_redoing = false;
    if (m_run->start(*m_plan))
        setPhase(Phase::Waiting); // the module's status and points are read before the first prompt
}

void TCalibrationDialog::nextClicked()
{
    // Waiting is set before the answer goes out, so that a phase set by the run's next callback
    // isn't overwritten by this one.
    setPhase(Phase::Waiting);
    setStatus(text(T::Waiting));
    m_run->answer(true);
}

void TCalibrationDialog::redoClicked()
{
    // Must be set before the answer: the prompt that follows is for the same step, and prompted()
    // would otherwise move m_row on by one.
    m_redoing = true;
    setStatus(QString());
    setPhase(Phase::Waiting);
    m_run->answer(true);
}

void TCalibrationDialog::cancelClicked()
{
    // While a redo is offered the run is waiting for an answer, so "no" ends it. In the other
    // phases it is told to stop.
    if (m_phase == Phase::RedoOffered) {
        m_run->answer(false); // the run ends with the failure as it is
        setPhase(Phase::Stopping);
        return;
    }
    m_run->stop();
    setPhase(Phase::Stopping);
    setStatus(text(T::Stopping));
}

// Back to the form, which keeps its values. The points and the marked steps of the last run stay
// on view until the next start clears them.
void TCalibrationDialog::againClicked()
{
    m_prompt->clear();
    setStatus(QString());
    setPhase(Phase::Plan);
}

// Closes at once only when no run is going on. Otherwise the run is cancelled, or is already
// stopping, and the dialog stays open; QDialog ignores a close event if the dialog is still
// visible after reject().
void TCalibrationDialog::reject()
{
    switch (m_phase) {
    case Phase::Plan:
    case Phase::Finished:
        QDialog::reject();
        return;
    case Phase::Stopping:
        break;
    default:
        cancelClicked();
        break;
    }
    // Read at the end of finished(), which then closes the dialog.
    m_closeWhenEnded = true;
}

// What can be pressed now; the button to press next is the default and has the focus.
void TCalibrationDialog::setPhase(Phase phase)
{
    m_phase = phase;
    const bool running = phase != Phase::Plan && phase != Phase::Finished;
    m_planForm->setEnabled(phase == Phase::Plan);
    m_start->setVisible(phase == Phase::Plan);
    // The button stays visible but disabled while waiting, and cancel takes the focus meanwhile.
    m_next->setVisible(phase == Phase::Asking || phase == Phase::Waiting);
    m_next->setEnabled(phase == Phase::Asking);
    m_redo->setVisible(phase == Phase::RedoOffered);
    m_again->setVisible(phase == Phase::Finished);
    m_cancel->setVisible(running);
    m_cancel->setEnabled(phase != Phase::Stopping);
    m_close->setVisible(!running);
    // Stopping has no next button: cancel is disabled then, and only the run's end leads on.
    QPushButton* next = phase == Phase::Plan          ? m_start
                        : phase == Phase::Asking      ? m_next
                        : phase == Phase::RedoOffered ? m_redo
                        : phase == Phase::Finished    ? m_close
                        : phase == Phase::Waiting     ? m_cancel
                                                      : nullptr;
    for (QPushButton* button : {m_start, m_next, m_redo, m_again, m_cancel, m_close})
        button->setDefault(button == next);
    // In the plan phase the focus is left alone, so that planFromForm() and the person decide
    // which field has it.
    if (next && phase != Phase::Plan)
        next->setFocus();
}

// Empty messages are skipped, so clearing the status with setStatus(QString()) is silent.
void TCalibrationDialog::say(const QString& message)
{
    if (!message.isEmpty())
        m_announcer->say(message);
}

void TCalibrationDialog::setStatus(const QString& status)
{
    m_status->setText(status);
    say(status);
}

// ---- What the run shows

void TCalibrationDialog::prompted(const CalibrationPrompt& prompt)
{
    // The last row is the check, and the learning points lie between it and row 0. With two points
    // last is 3: the zero sets row 0, the point prompts move to 1 and 2, and the check goes to 3.
    // The std::min keeps a point prompt from ever landing on the check's row.
    const int last = m_steps->topLevelItemCount() - 1;
    if (!m_redoing)
        m_row = prompt.step == CalibrationPrompt::Step::Zero    ? 0
                : prompt.step == CalibrationPrompt::Step::Check ? last
                                                                : std::min(m_row + 1, last - 1);
    // The flag holds for one prompt; the next one moves on as usual.
    m_redoing = false;
    markStep(m_row, T::StateNow);
    const QString load = massText(prompt.loadKg);
    const QString words = prompt.step == CalibrationPrompt::Step::Zero    ? text(T::PromptZero)
                          : prompt.step == CalibrationPrompt::Step::Check ? text(T::PromptCheck).arg(load)
                                                                          : text(T::PromptPoint).arg(load);
    m_prompt->setText(words);
    m_status->clear();
    setPhase(Phase::Asking);
    say(words);
}

// The failed row stays in m_row, so a redo marks the same row as current again.
void TCalibrationDialog::redoOffered(const CalibrationOutcome& failed)
{
    markStep(m_row, T::StateFailed);
    setStatus(text(T::RedoOffer).arg(endText(failed)));
    setPhase(Phase::RedoOffered);
}

// Sends the point through the host and hands the result back to the run. The row is marked only on
// VEYRA_OK, and the point's index is its row, since fillSteps() puts the zero at 0 and point n at
// n.
int TCalibrationDialog::learn(const LearnPoint& point)
{
    const int result = m_host.learn(point);
    if (result == VEYRA_OK) {
        markStep(point.index, T::StateLearned);
        setStatus(text(T::Learned).arg(pointName(point)));
    }
    return result;
}

void TCalibrationDialog::finished(const CalibrationOutcome& outcome)
{
    m_outcome = outcome;
    const bool done = outcome.end == CalibrationEnd::Done;
    // If a check was made, its verdict goes to the last row, whatever m_row says. Without one, a
    // failure is put on the step that was going on; a stop by the person marks nothing as failed.
    if (outcome.check)
        markStep(m_steps->topLevelItemCount() - 1, outcome.check->passed ? T::StatePassed : T::StateFailed);
    else if (!done && m_row >= 0 && outcome.end != CalibrationEnd::Stopped)
        markStep(m_row, T::StateFailed);
    QString said = endText(outcome);
    if (!done)
        said += QStringLiteral("。") + keptText(outcome);
    m_prompt->clear();
    // Set before the log lines below, because the second one takes its text from this label.
    m_points->setText(pointsText(outcome));
    setPhase(Phase::Finished);
    setStatus(said);
    // A success is logged as a bare OK; a failure carries the same words as the status, including
    // what the module keeps.
    m_host.log(m_caption + (done ? QStringLiteral(": OK!") : QStringLiteral(": Fail! ") + said));
    m_host.log(m_caption + QStringLiteral(": ") + m_points->text());
    // Comes last, once the outcome is stored, shown and logged.
    if (m_closeWhenEnded)
        QDialog::reject();
}

// ---- The steps' list

void TCalibrationDialog::fillSteps(const CalibrationPlan& plan)
{
    m_steps->clear();
    QStringList names{pointName({0, 0})};
    for (std::size_t i = 0; i < plan.points.size(); ++i)
        names << pointName({int(i) + 1, plan.points[i]});
    names << text(T::CheckName).arg(massText(plan.checkKg.value_or(0)));
    for (const QString& name : names)
        m_steps->addTopLevelItem(new QTreeWidgetItem({name, text(T::StateToDo)}));
}

void TCalibrationDialog::markStep(int row, const ExtrasText& state)
{
    // topLevelItem() returns null for a row that doesn't exist, such as -1, and the call then does
    // nothing.
    if (QTreeWidgetItem* item = m_steps->topLevelItem(row))
        item->setText(1, text(state));
}

QString TCalibrationDialog::pointName(const LearnPoint& point) const
{
    return point.index == 0 ? text(T::PointZero) : text(T::PointN).arg(point.index).arg(point.value);
}

// ---- The outcome in the window's words

QString TCalibrationDialog::endText(const CalibrationOutcome& outcome) const
{
    switch (outcome.end) {
    case CalibrationEnd::Done:
        return text(T::Done) + (outcome.check ? QStringLiteral("：") + checkText(*outcome.check) : QString());
    case CalibrationEnd::Stopped:
        return text(T::Stopped);
    case CalibrationEnd::NotStable:
        // stepTimeout counts milliseconds: a wait of 10 s is held as 10000 and shown as 10.
        return text(T::NotStable).arg(m_plan ? m_plan->stepTimeout.count() / 1000 : 0);
    case CalibrationEnd::NoValidWeight:
        return text(T::NoValidWeight);
    case CalibrationEnd::WrongLoad:
        return refusalText(outcome);
    case CalibrationEnd::CheckFailed:
        // A failed check without a check result is worded as an overload, with the load that was
        // asked for.
        return outcome.check ? checkText(*outcome.check)
                             : text(T::CheckOverload).arg(massText(outcome.askedKg.value_or(0)));
    case CalibrationEnd::BadPlan: {
        // Works out the masses for the message: the last point times the full scale's magnitude,
        // and a tenth of that. A last point of 50 and a magnitude of 0.1 give 5 kg and 0.5 kg.
        const double check = m_plan && m_plan->checkKg ? *m_plan->checkKg : 0;
        const double magnitude = outcome.fullScale ? outcome.fullScale->magnitudeKg().value_or(0) : 0;
        const double last = m_plan && !m_plan->points.empty() ? m_plan->points.back() * magnitude : 0;
        if (!(check > 0))
            return text(T::CheckNotAbove0);
        return text(T::CheckTooNear).arg(massText(check), massText(last), massText(last * 0.1));
    }
    case CalibrationEnd::ModuleFailed:
        break;
    }
    return moduleFailureText(outcome);
}

// Says why a load was refused, with the reading and the limit it was held against. NotArrived
// leaves the switch for the last line.
QString TCalibrationDialog::refusalText(const CalibrationOutcome& outcome) const
{
    const QString reading = outcome.reading ? readingText(*outcome.reading) : QStringLiteral("—");
    if (!outcome.refusal)
        return text(T::NotStable).arg(m_plan ? m_plan->stepTimeout.count() / 1000 : 0);
    const QString limit = massText(outcome.refusal->limitKg);
    switch (outcome.refusal->kind) {
    case LoadRefusal::Kind::BeyondZeroRange:
        return text(T::BeyondZeroRange).arg(reading, limit);
    case LoadRefusal::Kind::NotTheLoadAsked:
        return text(T::NotTheLoadAsked).arg(reading, massText(outcome.askedKg.value_or(0)), limit);
    case LoadRefusal::Kind::NotArrived:
        break;
    }
    return text(T::NotArrived).arg(reading, limit);
}

QString TCalibrationDialog::moduleFailureText(const CalibrationOutcome& outcome) const
{
    // The run names its steps in English. The two reads have a text of their own, other steps take
    // the caption of the current row, and the run's own name is used only if there is no such row.
    const QString step = outcome.step == u"read status"               ? text(T::ReadStatus)
                         : outcome.step == u"read cal-points"         ? text(T::ReadCalPoints)
                         : m_row >= 0 && m_steps->topLevelItem(m_row) ? m_steps->topLevelItem(m_row)->text(0)
                                                                      : outcome.step;
    // An error code is shown if there is one. With VEYRA_OK the fault lies in the answer: a status
    // whose full scale is not known, or no reading at all.
    if (outcome.result != VEYRA_OK)
        return text(T::ModuleFailed).arg(step, formatErrorCode(outcome.result));
    if (outcome.step == u"read status")
        return text(T::UnknownFullScale).arg(outcome.fullScale ? outcome.fullScale->type : 0);
    return step + QStringLiteral(": ") + text(T::NoModuleReading);
}

QString TCalibrationDialog::checkText(const CalibrationCheck& check) const
{
    // Rounds the error to the step of the reading, or to 0.001 kg if that step can't be told: an
    // error of 0.0123 with a step of 0.005 is shown as 0.010. This is for display only; the
    // verdict comes from check.passed.
    const double step = readingStepKg(check.reading).value_or(0.001);
    const double error = std::round(check.errorKg / step) * step;
    // One arg() call with all four texts replaces the place markers in a single pass, so a %
    // inside the reading is left as it is.
    return text(T::CheckResult)
               .arg(massText(check.loadKg), readingText(check.reading), massText(error),
                    massText(check.maxErrorKg)) +
           QStringLiteral("：") + text(check.passed ? T::StatePassed : T::StateFailed);
}

QString TCalibrationDialog::pointsText(const CalibrationOutcome& outcome) const
{
    const QString none = text(T::PointsNone);
    // If nothing was learned, the points before are shown as the points after too.
    const std::optional<CalPoints> after = outcome.learned.empty() ? outcome.before : outcome.after;
    return text(T::Points).arg(pointsOf(outcome.before, none), pointsOf(after, none));
}

// After a failure: what this run learned stays on the module, which has no command that
// writes the points before back.
QString TCalibrationDialog::keptText(const CalibrationOutcome& outcome) const
{
    if (outcome.learned.empty())
        return text(T::NothingLearned);
    QStringList names;
    for (const LearnPoint& point : outcome.learned)
        names << pointName(point);
    return text(T::Kept).arg(names.join(QStringLiteral("、")));
}

// ---- The live reading

void TCalibrationDialog::showReading(const WeightSample& report)
{
    // Shows the gross value, not the net one.
    m_reading->setText(readingText(report));
    m_reading->setEnabled(true);
    const bool invalid = report.state == u"F";
    const bool stable = report.state == u"S";
    // F is tested first, then S; any other state counts as unstable.
    const QString stability = invalid ? text(T::Invalid) : stable ? text(T::Stable) : text(T::Unstable);
    m_stable->setText(stability);
    m_stable->setStyleSheet(invalid  ? QStringLiteral("color: #b00000;")
                            : stable ? QStringLiteral("color: #006400;")
                                     : QStringLiteral("color: #a05a00;"));
    // Joins caption, value and stability, so a screen reader gets from one label what the others
    // show beside it.
    m_reading->setAccessibleName(m_readingCaption->text() + m_reading->text() + QLatin1Char(' ') + stability);
    // A person waiting for the scale hears it settle (or not), once per change.
    const bool waitingForScale = m_phase == Phase::Asking || m_phase == Phase::Waiting;
    if (stability != m_stability && waitingForScale)
        say(stability);
    // Recorded in every phase, so a change that came while nobody was waiting for the scale isn't
    // spoken later.
    m_stability = stability;
}

void TCalibrationDialog::showStaleReading()
{
    // A host without this function counts as having no current weight.
    if (m_host.weightCurrent && m_host.weightCurrent())
        return;
    m_reading->setText(QStringLiteral("—"));
    m_reading->setEnabled(false);
    m_stable->setText(text(T::NoReading));
    m_stable->setStyleSheet(QString());
    m_reading->setAccessibleName(m_readingCaption->text() + text(T::NoReading));
    // With this cleared, the next report counts as a change and is spoken again during a step,
    // even if its stability is the same as before the gap.
    m_stability.clear();
}
