#pragma once

#include "core/ui/BaseForm.h"

class QFrame;
class QPushButton;
class QShowEvent;
class QWidget;
class TFrameExportTileLibrarySettings;
class TProject;

// Writes the tile library of a tile-map project to an image file the user names.
class TDlgExportTileLibrary : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgExportTileLibrary(QWidget *parent = nullptr);
    ~TDlgExportTileLibrary() override;

    QWidget *panelBottom;
    QFrame *bevel2;
    QPushButton *btnExport;
    QPushButton *btnCancel;
    TFrameExportTileLibrarySettings *frameExportTileLibrarySettings;

    // Set by the caller before showing.
    TProject *project = nullptr;

    // Asks for the file (through the dialog service), writes it, and closes with OK on success.
    void btnExportClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
};

// Runs the export dialog for the tile-map project; true when a library image was written.
bool exportTileLibraryWithDialog(TProject &project, QWidget *parent);
