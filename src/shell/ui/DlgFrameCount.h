#pragma once

#include "core/ui/BaseForm.h"

#include <cstdint>

class QKeyEvent;
class QPushButton;
class QSpinBox;

// Asks for the number of frames of the current animation. Any number can be typed; OK is enabled
// only for 1 to 9,999 frames.
class TDlgFrameCount : public TBaseForm {
    Q_OBJECT

public:
    static constexpr int32_t minFrameCount = 1;
    static constexpr int32_t maxFrameCount = 9999;

    explicit TDlgFrameCount(QWidget *parent = nullptr);
    ~TDlgFrameCount() override;

    // The current project's frame count into the spin edit.
    void FormShow();
    void FrameSpinChange();
    void OKBtnClick();

    QSpinBox *FrameSpin = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *BitBtn2 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// Shows the dialog modally; true with the chosen count after OK.
bool askFrameCount(QWidget *parent, int32_t &frameCount);
