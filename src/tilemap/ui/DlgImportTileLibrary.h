#pragma once

#include <functional>

#include <QString>

#include "core/GlobalDefinitions.h"
#include "core/ui/BaseForm.h"

class QGroupBox;
class QKeyEvent;
class QPushButton;
class QRadioButton;
class QWidget;
class TBitmapStatistics;
class TProject;

// Cuts an image file into tiles and puts them into the project's tile library (overwrite, append
// all, or append only new tiles), with its colours overwriting the palette, mapped onto the
// current colours, or imported through the colour import dialog. Tiles and palette are one undo
// step.
class TDlgImportTileLibrary : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgImportTileLibrary(QWidget *parent = nullptr);
    ~TDlgImportTileLibrary() override;

    QGroupBox *grp1;
    QRadioButton *radioButtonOverwriteTiles;
    QRadioButton *radioButtonPlainAppendTiles;
    QRadioButton *radioButtonAppendNewTiles;
    QGroupBox *grp2;
    QRadioButton *radioButtonOverwriteColors;
    QRadioButton *radioButtonKeepCurrentColors;
    QRadioButton *radioButtonImportColors;
    QPushButton *btnOk;
    QPushButton *btnCancel;

    // Set by the caller before showing.
    TProject *project = nullptr;
    QString fileName;

    // Stores the choices, imports, and closes with OK on success, Cancel otherwise.
    void btnOkClick();
    // The import itself; false after an error (shown) or a cancelled colour import (silent).
    bool importTileLibrary();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// Runs the import dialog for the tile-map project and the image file the user picked; true when
// tiles were imported (the caller then refreshes the active frame and the tile displays).
bool importTileLibraryWithDialog(TProject &project, const QString &fileName, QWidget *parent);

// The colour import dialog belongs to a higher layer of windows and registers itself here.
// It shows the dialog for the project with the tiles' colours and their use (its remap option
// hidden); on OK it answers true with the final palette and, per imported index, the project
// index. Empty removes it; without one, importing colours behaves as a cancelled dialog.
using TTileColorImportRunner =
    std::function<bool(TProject &project, QWidget *owner, const TRGBTable8 &colorsToImport,
                       const TBitmapStatistics &statistics, TRGBTable8 &finalRgbTable,
                       TIntArray8 &importToProjectColorMap)>;
void registerTileColorImportRunner(TTileColorImportRunner runner);
