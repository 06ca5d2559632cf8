#pragma once

#include "core/ui/BaseForm.h"

class QFrame;
class QLabel;
class QPushButton;
class QSpinBox;

// Asks in how many rows the frames of a sprite sheet are laid out; the layout label shows
// columns x rows, red while the frames do not fill whole rows (OK refuses then).
class TDlgAnimStripLayout : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgAnimStripLayout(QWidget *parent = nullptr);

    QSpinBox *SpinEditRows;
    QLabel *LabelAnimStripLayout;
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label4;
    QFrame *Bevel1;
    QPushButton *OkBtn;
    QPushButton *Button2;

    // The rows given in and the result; the number of frames.
    int32_t frameRows = 1;
    int32_t frameCount = 1;

protected:
    void showEvent(QShowEvent *event) override;

public slots:
    void FormShow();
    void SpinEditRowsChange();
    void OkBtnClick();
};

// Asks for the grid of a sheet without a layout file: columns and rows, or the frame size, each
// following the other; the definition must divide the sheet exactly.
class TDlgAnimStripSize : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgAnimStripSize(QWidget *parent = nullptr);

    QSpinBox *SpinEditColumns;
    QSpinBox *SpinEditRows;
    QSpinBox *SpinEditFrameWidth;
    QSpinBox *SpinEditFrameHeight;
    QLabel *LabelAnimStripSize;
    QLabel *lblNumFrames;
    QLabel *labelError;
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QLabel *Label4;
    QLabel *Label5;
    QLabel *Label7;
    QLabel *Label8;
    QFrame *Bevel1;
    QPushButton *OkBtn;
    QPushButton *Button2;

    // The sheet's size, given in; the frame size, the result.
    int32_t animStripWidth = 1;
    int32_t animStripHeight = 1;
    int32_t frameWidth = 1;
    int32_t frameHeight = 1;

protected:
    void showEvent(QShowEvent *event) override;

public slots:
    void FormShow();
    void SpinEditColumnsChange();
    void SpinEditFrameWidthChange();
    void OkBtnClick();

private:
    void check();
    // The check's answer; labelError shows it (visibility alone is false while hidden).
    bool FInvalid = false;
};

// Makes both dialogs the sprite-sheet formats' and the layout dialog the "create sprite sheet"
// command's; registered at UI start-up, removed before the windows go.
void registerAnimStripDialogs();
void unregisterAnimStripDialogs();
