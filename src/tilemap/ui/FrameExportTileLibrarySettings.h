#pragma once

#include <QWidget>

#include "tilemap/TileMapEngine.h"

class QComboBox;
class QLabel;
class QSpinBox;
class TProject;

// How the tile library image of an export is written: one image of all tiles with a number of
// tile columns, one image file per tile, or the tile library of one of the connected projects.
// Shared by the tile library export and the tile-map data export.
class TFrameExportTileLibrarySettings : public QWidget {
    Q_OBJECT

public:
    explicit TFrameExportTileLibrarySettings(QWidget *parent = nullptr);
    ~TFrameExportTileLibrarySettings() override;

    QLabel *labelTileSetType;
    QComboBox *ComboBoxTileLibraryImageType;
    QLabel *labelTilesPerLineCaption;
    QSpinBox *spinEditMaxTilesPerLine;

    // Fills the controls from the project's tile-map engine.
    void initialize(TProject *project);
    // The engine's export settings as initialize found them, with the panel's choices.
    TExportSettings getSettings() const;
    void ComboBoxTileLibraryImageTypeChange();

private:
    TExportSettings FInitialExportSettings;
    TProject *FProject = nullptr;
};
