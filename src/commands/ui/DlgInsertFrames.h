#pragma once

#include <cstdint>

#include "core/ui/BaseForm.h"

class QCheckBox;
class QKeyEvent;
class QPushButton;
class QSpinBox;
class TProject;

// Asks how many frames to insert and whether they copy the frame before them. OK is enabled only
// while the project can take that many more frames (a project holds at most 9,999).
class TDlgInsertFrames : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgInsertFrames(QWidget *parent = nullptr);
    ~TDlgInsertFrames() override;

    QSpinBox *FrameSpin;
    QCheckBox *CheckBoxCopy;
    QPushButton *OKBtn;
    QPushButton *BitBtn2;

    // The project whose frame count limits the number (borrowed); null: the current project.
    TProject *project = nullptr;
    // The result: the new frames copy the previous one.
    bool copyPrevious = false;

    void FrameSpinChange();
    void OKBtnClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// Shows the dialog modally for the project. True after OK with the number of frames to insert
// and whether they copy the previous frame.
bool askInsertFrames(QWidget *parent, TProject *project, int32_t &frameCount, bool &copyPrevious);
