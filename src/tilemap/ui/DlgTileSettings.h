#pragma once

#include "core/ui/BaseForm.h"

class QKeyEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class QSpinBox;
class TTile;

// The 16-bit code of one tile (written to the tile settings file of an export).
class TDlgTileSettings : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgTileSettings(QWidget *parent = nullptr);
    ~TDlgTileSettings() override;

    QLabel *Label1;
    QSpinBox *spinEditCode;
    QLabel *lblHexCode;
    QPushButton *btnOk;
    QPushButton *Button2;

    // Set by the caller before showing.
    TTile *tile = nullptr;

    void spinEditCodeChange();
    void btnOkClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
};

// Runs the dialog for the tile; true when OK stored a code. The caller marks the connected
// projects unsaved.
bool editTileSettings(TTile &tile, QWidget *parent);
