#pragma once

#include "core/ui/BaseForm.h"
#include "mainwindow/FileCommands.h"

class QKeyEvent;
class QLabel;
class QPushButton;
class QRadioButton;

// Asks how saving all modified projects treats open projects that have no project file yet.
// The choice made last is remembered and preselected at the next opening.
class TDlgSaveAllOptions : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgSaveAllOptions(QWidget *parent = nullptr);
    ~TDlgSaveAllOptions() override;

    // The answer after OK; spCreateProject until then.
    TSaveProjectOption saveProjectOption = spCreateProject;

    QLabel *Label1;
    QRadioButton *rbCreateProject;
    QRadioButton *rbCreateProjectIfNeeded;
    QRadioButton *rbNoProjects;
    QPushButton *btnOk;
    QPushButton *btnCancel;

    void btnOkClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The main window's answer to the file commands' question of how to save untitled projects:
// shows the dialog modally; false when it was cancelled.
bool askSaveAllOptionWithDialog(QWidget *parent, TSaveProjectOption &option);
