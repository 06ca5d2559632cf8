#pragma once

#include "core/ui/BaseForm.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;

// The first-run dialog: asks once which modifier key picks colours, how the program handles high
// screen resolutions, dark or light appearance, and whether animated painting and stamping an
// animated brush win over the temporary tools of Alt and Ctrl.
class TDlgInitialAppBehaviorDefinition : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgInitialAppBehaviorDefinition(QWidget *parent = nullptr);
    ~TDlgInitialAppBehaviorDefinition() override;

    // While the choices are not made yet: shows the dialog modally and, after OK, saves the
    // preferences. True when the dialog was confirmed.
    static bool process(QWidget *parent = nullptr);

    // Puts the stored choices into the controls.
    void FormShow();
    // Stores the choices and closes with OK.
    void OKBtnClick();

    QRadioButton *radioButtonCtrlAsColorPicker = nullptr;
    QRadioButton *radioButtonAltAsColorPicker = nullptr;
    QComboBox *comboBoxDpiSetting = nullptr;
    QComboBox *comboBoxSkinning = nullptr;
    QCheckBox *checkBoxPreferAnimPaining = nullptr;
    QCheckBox *checkBoxPreferAnimBrushStamping = nullptr;
    QPushButton *OKBtn = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};
