#pragma once

#include <cstdint>

#include "core/ui/BaseForm.h"

class QCheckBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QSpinBox;
class TColorSwatch;
class TProject;
class TTimeLineKeyFrame;

// Edits the title, colour, position and main flag of the timeline's key frame at frameIndex.
// Opening it on a frame without a key frame creates one; closing it without OK removes that one
// again, so that a cancelled dialog leaves the timeline as it was.
class TDlgEditKeyFrame : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgEditKeyFrame(QWidget *parent = nullptr);
    ~TDlgEditKeyFrame() override;

    QLineEdit *editCaption;
    TColorSwatch *shapeColor;
    QSpinBox *spinEditFrameNumber;
    QCheckBox *checkBoxMainKeyFrame;
    QPushButton *OKBtn;
    QPushButton *BtnCancel;

    // Set by the caller: the project (borrowed) and the frame whose key frame is edited.
    TProject *project = nullptr;
    int32_t frameIndex = 0;
    // Set when shown: the key frame (owned by the timeline) and whether the dialog created it.
    TTimeLineKeyFrame *keyFrame = nullptr;
    bool keyFrameIsNew = false;

    // The colour shown in the swatch (red in the low byte, as key frames keep it).
    uint32_t color() const { return FColor; }
    void setColor(uint32_t color);

    void shapeColorMouseUp();
    void OKBtnClick();

public slots:
    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();

    uint32_t FColor = 0;
};

// The timeline's key-frame dialog for the project's active frame, modally. True after OK.
bool editKeyFrameOfActiveFrame(QWidget *owner, TProject &project);

// Fills the timeline's key-frame and audio-track hooks with these dialogs (empty hooks remove them).
void registerTimeLineDialogs();
void unregisterTimeLineDialogs();
