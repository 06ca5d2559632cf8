#pragma once

#include <cstdint>

#include "core/ui/BaseForm.h"

class QKeyEvent;
class QPoint;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QSpinBox;
class TFrameRangeAndLayerSelection;
class TProject;

// Sets the delay of a run of frames, typed in milliseconds or in frames per second. OK writes the
// delay to every frame of the range as one undo step and remembers the unit in the project.
class TDlgAnimationSpeed : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgAnimationSpeed(QWidget *parent = nullptr);
    ~TDlgAnimationSpeed() override;

    QRadioButton *radioFps;
    QSpinBox *spinEditFps;
    QRadioButton *radioMs;
    QSpinBox *SpinEditMs;
    TFrameRangeAndLayerSelection *frameRangeAndLayerSelection;
    QPushButton *btnOk;
    QPushButton *btnCancel;

    // Set by the caller (borrowed).
    TProject *project = nullptr;

    // The conversions between the two units: 1000 div ms (1000 for ms <= 0), and trunc(1000 / fps)
    // (0 for fps <= 0, which the dialog never sets).
    static int32_t fpsFromMs(int32_t ms);
    static int32_t msFromFps(int32_t fps);

    void spinEditFpsChange();
    void SpinEditMsChange();
    void btnOkClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
};

// Shows the speed dialog modally for the project with its bottom-right corner at bottomRight
// (screen coordinates; a null point leaves the default position). True after OK: the delays of
// the chosen range are changed and recorded for undo.
bool editAnimationSpeed(QWidget *parent, TProject *project, const QPoint &bottomRight);
