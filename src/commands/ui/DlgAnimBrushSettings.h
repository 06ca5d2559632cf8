#pragma once

#include <array>
#include <cstdint>

#include "core/ui/BaseForm.h"

class QButtonGroup;
class QCheckBox;
class QKeyEvent;
class QPushButton;
class QShowEvent;
class QSpinBox;
class QToolButton;
class TBitmapBrush;

// The playback settings of the animated brush (mode, step, current frame, rewinding after each
// use) and how many frames picking up an animated brush grabs. Works on the current brush.
class TDlgAnimBrushSettings : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgAnimBrushSettings(QWidget *parent = nullptr);
    ~TDlgAnimBrushSettings() override;

    QSpinBox *FrameSpin;
    QSpinBox *AnimStepSpin;
    QSpinBox *CurrentFrameSpin;
    QToolButton *BackwardBtn;
    QToolButton *StopBtn;
    QToolButton *ForwardBtn;
    QToolButton *PingPongBtn;
    QToolButton *btnRandomPlayback;
    QCheckBox *CheckBoxRewind;
    QPushButton *OKBtn;
    QPushButton *Button2;

    // The brush edited (borrowed); null: the drawing framework's current brush.
    TBitmapBrush *brush = nullptr;

    void FrameSpinChange();
    // Sets the frames to grab to the current project's frame count.
    void FrameSpinDblClick();
    void OKBtnClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    TBitmapBrush *targetBrush() const;

    QButtonGroup *FPlaybackGroup = nullptr;
};

// Shows the dialog modally on the current brush. True after OK.
bool editAnimBrushSettings(QWidget *parent);
