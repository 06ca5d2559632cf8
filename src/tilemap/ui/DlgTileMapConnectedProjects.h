#pragma once

#include <memory>

#include <QStringList>

#include "core/Point.h"
#include "core/ui/BaseForm.h"

class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QListWidget;
class QPoint;
class QPushButton;
class QShowEvent;
class QWidget;
class TConnectedMapProjects;
class TProject;

// The projects connected to a tile-map project (they share its tile library): add open compatible
// projects or a new one, remove entries, reorder them by dragging. The dialog edits a copy; OK
// makes it the engine's list.
class TDlgTileMapConnectedProjects : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgTileMapConnectedProjects(QWidget *parent = nullptr);
    ~TDlgTileMapConnectedProjects() override;

    QWidget *panelConnectedProjects;
    QLabel *label1;
    QListWidget *ListBoxConnectedProjects;
    QPushButton *btnDeleteProject;
    QComboBox *ComboBoxProjectsToAdd;
    QPushButton *BtnAddProject;
    QPushButton *btnAddNewProject;
    QWidget *panelBottom;
    QFrame *Bevel1;
    QPushButton *OkBtn;
    QPushButton *Button2;

    // Set by the caller before showing.
    TProject *project = nullptr;

    const TConnectedMapProjects &connectedMapProjectSettings() const { return *FConnectedMapProjectSettings; }

    void ListBoxConnectedProjectsClick();
    // A drag of the list's own lines from the line at from to the line at to (-1: below the last).
    void moveConnectedProject(int32_t from, int32_t to);
    // A drop of the list's own drag at a point of its viewport; the drag began where the latest
    // mouse press in the list happened.
    void ListBoxConnectedProjectsDragDrop(const QPoint &dropPoint);
    void BtnAddProjectClick();
    void btnAddNewProjectClick();
    void btnDeleteProjectClick();
    void OkBtnClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void fillConnectedProjectList();
    void fillProjectsToAdd();

    std::unique_ptr<TConnectedMapProjects> FConnectedMapProjectSettings;
    std::unique_ptr<TConnectedMapProjects> FInitialConnectedMapProjectSettings;
    // The ids of the projects made with "New project..." while the dialog is open.
    QStringList FMadeProjectIds;
    TPoint FDragStartPoint;
};

// Runs the dialog for the tile-map project; true when OK changed the connection.
bool editConnectedTileMapProjects(TProject &project, QWidget *parent);
