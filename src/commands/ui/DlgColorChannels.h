#pragma once

#include "core/GlobalDefinitions.h"
#include "core/ui/BaseForm.h"

class QKeyEvent;
class QPushButton;
class QShowEvent;
class QSpinBox;

// Asks for the bits per red, green, blue and alpha channel (1 to 8 each). The caller fills
// channelBitDepthSettings, shows the dialog modally and reads the field back after OK.
class TDlgColorChannels : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgColorChannels(QWidget *parent = nullptr);

    // In and out.
    TChannelBitDepthSettings channelBitDepthSettings;

    QSpinBox *RedBitSpin;
    QSpinBox *GreenBitSpin;
    QSpinBox *BlueBitSpin;
    QSpinBox *AlphaBitSpin;
    QPushButton *BtnOk;
    QPushButton *BtnCancel;

    void BtnOkClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
};

// The dialog over settings; true, with settings taken from the dialog, on OK. Matches the
// channel editor hooks of the preset dialogs.
bool editChannelBitDepths(QWidget *owner, TChannelBitDepthSettings &settings);
