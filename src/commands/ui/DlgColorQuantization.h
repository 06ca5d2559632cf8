#pragma once

#include "core/ui/BaseForm.h"

class QCheckBox;
class QKeyEvent;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QSpinBox;
struct TColorQuantizationPresets;

// Asks how a true-colour image, animation or brush is turned into indexed colours while it is
// loaded: the number of colours, an optimised or the current palette, nearest colour or error
// diffusion, and whether alpha data is imported. Edits the given presets (the program-wide ones
// by default) on OK only.
class TDlgColorQuantization : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgColorQuantization(QWidget *parent = nullptr);
    ~TDlgColorQuantization() override;

    QSpinBox *ReduceColSpin;
    QRadioButton *OptimizedPalette;
    QRadioButton *CustomPalette;
    QRadioButton *NearestColor;
    QRadioButton *ErrorDiffusion;
    QCheckBox *checkBoxImportAlphaData;
    QPushButton *btnOk;
    QPushButton *btnCancel;

    bool showAlphaImportSetting = true;
    // The presets shown and changed; null means the program-wide ones.
    TColorQuantizationPresets *presets = nullptr;

public slots:
    void btnOkClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
    TColorQuantizationPresets &targetPresets() const;
};

// Shows the dialog modally over owner with the program-wide presets; true when confirmed (the
// presets then hold the choices), false when cancelled (they stay as they were).
bool executeColorQuantizationDialog(QWidget *owner, bool showAlphaImportSetting);
