#pragma once

#include "core/ui/BaseForm.h"

class QCheckBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QSpinBox;
class TProject;

// Edits the project's audio track: the sound file, the frame at which it starts and whether it
// is muted.
class TDlgEditAudioFile : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgEditAudioFile(QWidget *parent = nullptr);
    ~TDlgEditAudioFile() override;

    QLineEdit *editFileName;
    QPushButton *btnSelectFile;
    QSpinBox *spinEditFrameNumber;
    QPushButton *btnCurrentFrame;
    QCheckBox *checkBoxMute;
    QPushButton *OKBtn;
    QPushButton *BtnCancel;

    // Set by the caller (borrowed).
    TProject *project = nullptr;

    void btnSelectFileClick();
    void btnCurrentFrameClick();
    void OKBtnClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
};

// The audio-track dialog for the project, modally. True after OK.
bool editAudioTrack(QWidget *owner, TProject &project);
