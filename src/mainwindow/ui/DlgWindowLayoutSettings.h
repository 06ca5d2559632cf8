#pragma once

#include "core/ui/BaseForm.h"

#include <QPoint>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QShowEvent;
class TProject;
class TWindowLayoutManager;

// Renames, deletes and reorders the window layouts and picks the layouts of the current project,
// of tile-map projects and of bitmap-font projects. It works on a copy of the layouts that OK
// puts back; Cancel leaves everything as it was.
class TDlgWindowLayoutSettings : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgWindowLayoutSettings(TProject *project, QWidget *parent = nullptr);
    ~TDlgWindowLayoutSettings() override;

    // Creates, shows modally and frees the dialog; true after OK.
    static bool start(TProject *project);

    QListWidget *listBoxLayouts;
    QLineEdit *editName;
    QPushButton *btnRename;
    QPushButton *btnDelete;
    QLabel *labelCurrentProject;
    QComboBox *comboBoxLayoutOfCurrentProject;
    QComboBox *comboBoxLayoutForTileMapProjects;
    QComboBox *comboBoxLayoutForFontProjects;
    QPushButton *btnOK;
    QPushButton *btnCancel;

    TProject *FProject;                  // borrowed
    QString FProjectWindowLayout;
    std::unique_ptr<TWindowLayoutManager> FWindowLayoutManager; // the working copy
    QPoint FDragStartPoint;

    void fillControls();
    void listBoxLayoutsClick();
    void editNameChange();
    void btnRenameClick();
    void btnDeleteClick();
    // A drag that began at startPoint in the list, dropped at dropPoint (both in the list's
    // viewport coordinates).
    void listBoxLayoutsDragDrop(const QPoint &startPoint, const QPoint &dropPoint);
    void btnOKClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillComboBox(QComboBox *comboBox, const QString &name);
    QString selectedName() const;
};
