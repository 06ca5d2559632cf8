#pragma once

#include "core/BooleanMapOperations.h"
#include "core/ui/BaseForm.h"

class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TProject;

// Asks for the size and the shape of a grow, shrink or border operation and runs it on the
// project's pixel selection with undo. The caller sets modificationMode and project before
// showing it.
class TDlgSelectionBorderModification : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgSelectionBorderModification(QWidget *parent = nullptr);

    QLabel *labelSize;
    QSpinBox *spinEditSize;
    QRadioButton *radioButtonRoundShape;
    QRadioButton *radioButtonSquareShape;
    QFrame *panelButtons;
    QFrame *Bevel1;
    QPushButton *OKBtn;
    QPushButton *BitBtn2;

    TSelectionBorderModifcationMode modificationMode = sbmmGrow;
    TProject *project = nullptr; // borrowed

    // The size the operation gets: the field's value (an unfinished entry read as typed) brought
    // into the operations' range, 1 for an empty or unreadable entry.
    int32_t selectedSize() const;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void OKBtnClick();
};

// What the main window's grow, shrink and border commands do: shows the dialog for the mode when
// the project is open with its pixel selection on. Answers the modal result (mrCancel when it was
// not shown).
int32_t executeSelectionBorderModification(TProject *project, TSelectionBorderModifcationMode mode);
