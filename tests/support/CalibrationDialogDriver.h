// The window's calibration dialog driven as a technician at the scale drives it, for the
// window tests (scripted library) and the end-to-end tests (kivsim): "校准…" clicked, the plan
// typed, each prompt answered by placing its load and pressing Enter on the focused button.
#pragma once

#include "CalibrationDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <functional>

namespace calibrationdriver {

using Phase = TCalibrationDialog::Phase;
// Puts `kg` on the platform.
using Placer = std::function<void(double kg)>;

inline constexpr int kWaitMs = 20000;

template <typename T> T* part(QWidget* dialog, const char* name)
{
    T* found = dialog->findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no control named %s", name);
    return found;
}

// Clicks "校准…" and runs `interact` with the dialog while it is open (the window waits in it
// as a modal dialog does); a dialog that `interact` left open is cancelled and closed.
inline void withDialog(QWidget* window, const std::function<void(TCalibrationDialog*)>& interact)
{
    QTimer::singleShot(0, window, [&] {
        auto* dialog = qobject_cast<TCalibrationDialog*>(QApplication::activeModalWidget());
        QVERIFY2(dialog, "the calibration dialog did not open");
        const QPointer<TCalibrationDialog> guard(dialog);
        interact(dialog);
        while (guard && guard->isVisible()) {
            guard->reject();
            QTest::qWait(50);
        }
    });
    part<QPushButton>(window, "btnCalibrate")->click();
}

// Enter on whatever has the focus in the dialog, as the technician presses it.
inline void pressEnter(TCalibrationDialog* dialog)
{
    QWidget* focused = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    QTest::keyClick(focused, Qt::Key_Return);
}

inline bool waitPhase(TCalibrationDialog* dialog, Phase phase)
{
    return QTest::qWaitFor([&] { return dialog->phase() == phase; }, kWaitMs);
}

inline QString shown(TCalibrationDialog* dialog, const char* label)
{
    return part<QLabel>(dialog, label)->text();
}

// The plan typed into the form and started with Enter from the check load's field.
inline void startPlan(TCalibrationDialog* dialog, const QString& checkKg, int timeoutSeconds,
                      bool forced = false)
{
    part<QSpinBox>(dialog, "seCalTimeout")->setValue(timeoutSeconds);
    if (forced) {
        auto* box = part<QAbstractButton>(dialog, "chkCalForced");
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(box->isChecked());
    }
    auto* check = part<QLineEdit>(dialog, "edCalCheckLoad");
    check->setFocus();
    QTest::keyClicks(check, checkKg);
    QTest::keyClick(check, Qt::Key_Return);
}

// At the prompt that says `prompt`: the load placed, then Enter on "下一步", which has the focus.
inline bool placeAtPrompt(TCalibrationDialog* dialog, const Placer& place, double kg, const QString& prompt)
{
    if (!waitPhase(dialog, Phase::Asking)) {
        qWarning("no prompt; status: %s", qPrintable(shown(dialog, "lblCalStatus")));
        return false;
    }
    if (!shown(dialog, "lblCalPrompt").contains(prompt)) {
        qWarning("prompt: %s", qPrintable(shown(dialog, "lblCalPrompt")));
        return false;
    }
    place(kg);
    if (dialog->focusWidget() != part<QPushButton>(dialog, "btnCalNext"))
        return false;
    pressEnter(dialog);
    return true;
}

inline bool closed(TCalibrationDialog* dialog)
{
    const QPointer<TCalibrationDialog> guard(dialog);
    return QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, kWaitMs);
}

} // namespace calibrationdriver
