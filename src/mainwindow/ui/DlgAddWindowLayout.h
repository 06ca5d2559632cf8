#pragma once

#include "core/ui/BaseForm.h"
#include "shell/WindowLayout.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QShowEvent;
class TProject;

// Stores the current window positions under a new or an existing layout name, and ties the
// layout to the current project, to tile-map projects or to bitmap-font projects.
class TDlgAddWindowLayout : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgAddWindowLayout(QWidget *parent = nullptr);

    // Creates, shows modally and frees the dialog; true after OK.
    static bool process(const TAppWindowPositions &newWindowPositions, const QString &currentLayout,
                        TProject *currentProject);

    QComboBox *comboBoxLayouts;
    QCheckBox *checkBoxAssignToCurrentProject;
    QCheckBox *checkBoxAssignToTileMapProjects;
    QCheckBox *checkBoxAssignToFontProjects;
    QPushButton *btnOK;
    QPushButton *btnCancel;

    TAppWindowPositions FNewPositions;
    QString FCurrentLayout;
    TProject *FCurrentProject = nullptr; // borrowed

    void FormShow();
    void comboBoxLayoutsChange();
    void btnOKClick();

protected:
    void showEvent(QShowEvent *event) override;
};
