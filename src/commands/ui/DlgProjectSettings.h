#pragma once

#include "core/GlobalDefinitions.h"
#include "core/ui/BaseForm.h"

#include <memory>

class QFrame;
class QKeyEvent;
class QPushButton;
class QShowEvent;
class TFrameProjectSettings;
class TProject;
class TProjectSettings;

// The modal dialog around the project-settings panel. The caller fills projectSettings (and the
// palette, the alpha flag and the mode), shows the dialog modally and, after OK, reads
// projectSettings; Cancel leaves it as the caller filled it.
class TDlgProjectSettings : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgProjectSettings(QWidget *parent = nullptr);
    ~TDlgProjectSettings() override;

    // The caller's input and, after OK, the result (belongs to no project).
    TProjectSettings &projectSettings() { return *FProjectSettings; }
    const TRGBTable8 *projectRGBTable = nullptr;
    bool projectUsesAlphaTransparency = false;
    bool defaultSettingsMode = false;

    TFrameProjectSettings *frameProjectSettings;
    QFrame *PanelLowerButtons;
    QPushButton *OkBtn;
    QPushButton *Button2;

    // What showing does: the panel takes a copy of projectSettings and the inputs, and shows them.
    void FormShow();

public slots:
    void OkBtnClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::unique_ptr<TProjectSettings> FProjectSettings;
};

// The main window's project-settings command: edits the project's settings in the dialog; on OK
// they are copied into the project, which (with every project connected to it by a tile map) is
// marked unsaved. Answers true on OK; the caller then switches to the project again.
bool editProjectSettings(QWidget *owner, TProject &project);
