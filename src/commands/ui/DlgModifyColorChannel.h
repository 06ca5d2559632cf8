#pragma once

#include "core/GlobalDefinitions.h"
#include "core/ui/BaseForm.h"

#include <cstdint>
#include <memory>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class QSpinBox;
class TCombinedOperation;
class TFrame;
class TProject;

// Sets the bits per red, green, blue and alpha channel of a project: every palette is reduced to
// the chosen depths and the change is one undo step. While open it can preview the result on the
// active frame of every layer; each preview starts again from the state at opening, and Cancel (or
// closing the window) puts that state back.
//
// The caller ends any running tool action first, shows the dialog modally and frees it.
class TDlgModifyColorChannel : public TBaseForm {
    Q_OBJECT

public:
    // Takes the private backup of the palettes the preview may change (the project is borrowed
    // and must outlive the dialog).
    TDlgModifyColorChannel(QWidget *owner, TProject *project);
    ~TDlgModifyColorChannel() override;

    // The frame's palette with every channel value reduced to the depth (1..8 bits) and spread
    // again over 0..255, stored as current and backup table. Nothing without a frame.
    static void reducePalette(TFrame *frame, int32_t redBits, int32_t greenBits, int32_t blueBits);

    QSpinBox *RedBitSpin;
    QSpinBox *GreenBitSpin;
    QSpinBox *BlueBitSpin;
    QSpinBox *AlphaBitSpin;
    QLabel *lblAlphaChannel;
    QCheckBox *CheckBoxAutoUpdate;
    QPushButton *BtnOk;
    QPushButton *BtnCancel;

    void BtnOkClick();
    // The palettes and depths as they were when the dialog was created.
    void restoreChannelState();
    // Runs the preview when the switch is on (and the controls are not being filled).
    void updatePreview();

    const TChannelBitDepthSettings &channelBackup() const { return FChannelBackup; }
    TCombinedOperation *paletteBackup() const { return FPaletteBackup.get(); }

public slots:
    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
    // The four spin values, each limited to 1..8.
    TChannelBitDepthSettings chosenDepths() const;

    TProject *FProject;
    std::unique_ptr<TCombinedOperation> FPaletteBackup;
    TChannelBitDepthSettings FChannelBackup;
    bool FInitPhase = false;
};
