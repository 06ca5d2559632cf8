#pragma once

#include "core/ui/BaseForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TFormula;

// Edits one formula of the formula paint mode. The caller sets formula before showing it. OK
// stores into the formula only when every required expression is given and both the left- and
// the right-button expressions pass a test run; otherwise the dialog stays open and the formula
// keeps its values.
class TDlgFormulaSettings : public TBaseForm {
    Q_OBJECT
public:
    explicit TDlgFormulaSettings(QWidget *parent = nullptr);

    TFormula *formula = nullptr;
    bool editMode = false; // no effect

    // FormShow: the controls from the formula (run by showEvent).
    void loadFromFormula();
    void pageControlFormulaTypesChange();
    // The OK button: answers true when the dialog was closed.
    bool btnOkClick();
    // Runs the formula's left- then right-button expressions once; the first error text, or empty.
    static QString testFormula(const TFormula &formula);

    QLineEdit *editTitle;
    QTabWidget *pageControlFormulaTypes;
    QTabWidget *pageControlIndexed;
    QTabWidget *pageControlRGB;
    QTabWidget *pageControlHSB;
    QPlainTextEdit *editFormulaIndexed;
    QPlainTextEdit *editRightClickFormulaIndexed;
    QPlainTextEdit *editFormulaRed;
    QPlainTextEdit *editFormulaGreen;
    QPlainTextEdit *editFormulaBlue;
    QPlainTextEdit *editRightClickFormulaRed;
    QPlainTextEdit *editRightClickFormulaGreen;
    QPlainTextEdit *editRightClickFormulaBlue;
    QPlainTextEdit *editFormulaHue;
    QPlainTextEdit *editFormulaSaturation;
    QPlainTextEdit *editFormulaBrightness;
    QPlainTextEdit *editRightClickFormulaHue;
    QPlainTextEdit *editRightClickFormulaSaturation;
    QPlainTextEdit *editRightClickFormulaBrightness;
    QCheckBox *checkBoxLimitToGradient;
    QLabel *lableDitherMode;
    QComboBox *ComboBoxDitherMode;
    QPushButton *btnOk;
    QPushButton *btnCancel;

protected:
    void showEvent(QShowEvent *event) override;
};
