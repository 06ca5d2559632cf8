#pragma once

#include "core/ui/BaseForm.h"

class QCloseEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QSpinBox;
class TProject;

// Creates a new, empty tile-map project that can join a base project's connection: same tile
// size, mirroring, transparency and palette, with a map size (in tiles) and a number of maps.
class TDlgCreateNewConnectedTileMapProject : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgCreateNewConnectedTileMapProject(QWidget *parent = nullptr);
    ~TDlgCreateNewConnectedTileMapProject() override;

    QLabel *labelProjectWidth;
    QSpinBox *spinEditMapWidth;
    QLabel *labelProjectHeight;
    QSpinBox *spinEditMapHeight;
    QLabel *labelFrames;
    QSpinBox *spinEditFrameCount;
    QLineEdit *editProjectName;
    QFrame *bvl1;
    QPushButton *btnOk;
    QPushButton *btnCancel;

    // Set by the caller before showing.
    TProject *baseProject = nullptr;
    // The created project after OK (listed with the open projects); null otherwise.
    TProject *newProject = nullptr;

    bool isInputValid() const;
    void btnOkClick();

protected:
    void showEvent(QShowEvent *event) override;
    void FormClose() override;

private:
    void FormShow();
    void updateOkButton();
};

// Runs the dialog for the base project; the new open project after OK, else null.
TProject *createNewConnectedTileMapProject(TProject &project, QWidget *parent);
