#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/AppEventQueue.h"
#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Rectangle.h"
#include "core/ShiftState.h"
#include "core/ShortCut.h"
#include "core/ui/ToolingForm.h"

class ITileLibrary;
class QAction;
class QLabel;
class QMenu;
class QScrollBar;
class TBaseBitmap;
class TBitmapDisplayFrame;
class TGridSettings;
class TItemSelection;
class TMainForm;
class TMultiOverlayRenderer;
class TProject;
class TProjectFreedSubscription;
class TTile;
class TTileZoomWindow;

// What the tile palette drew last, so that a render redraws only the cells that changed.
class TRenderState {
public:
    // One entry per possible tile index (the library holds at most 16384 tiles).
    static constexpr int32_t entryCount = 16385;

    TRenderState();

    // The next comparison with any library counts as a change.
    void reset();
    bool needsUpdate(const std::shared_ptr<ITileLibrary> &tileLibrary, const TRGBTable8 &newRgbTable) const;
    bool needsUpdate(int32_t tileIndex, TTile *tile, bool selected) const;
    void storeInstance(const std::shared_ptr<ITileLibrary> &tileLibrary, const TRGBTable8 &newRgbTable);
    // The duplicate flag and hash of the tile (false and 0 for none).
    void storeState(int32_t tileIndex, TTile *tile);
    void storeSelections(const TItemSelection &selection);

private:
    // Bytes, not bits: every render reads all of them.
    std::vector<uint8_t> FSelections;
    std::vector<uint8_t> FDuplications;
    std::vector<int32_t> FHashes;
    TRGBTable8 FRGBTable{};
    // Watched, not kept alive: a library freed since counts as a change.
    std::weak_ptr<ITileLibrary> FTileLibrary;
};

class TDlgTilePalette;

// Re-renders the palette when palettes, project attributes or the library change, and follows
// the brush's tile.
class TDlgTilePaletteAppEventHandler : public TAppEventHandler {
public:
    explicit TDlgTilePaletteAppEventHandler(TDlgTilePalette *palette) : FPalette(palette) {}
    bool canProcess(TAppEvent &event) override;
    void process(TAppEvent &event) override;

private:
    TDlgTilePalette *FPalette;
};

// How the palette reaches the main window without depending on it: the shortcuts of its menu
// items and its list of shortcuts that the active tool window handles itself.
struct TTilePaletteHostHooks {
    // The key of the main window's item of that name; scNone when there is none.
    std::function<TShortCut(const char *itemName)> shortCutOfItem;
    std::function<void(const std::vector<TShortCut> &shortcuts)> setWindowSpecificShortcuts;
};
void setTilePaletteHostHooks(TTilePaletteHostHooks hooks);

// The tile library of the current tile-map project as a grid of tiles: pick a tile as the
// brush, select, drag to reorder, and insert, join, remove or empty tiles. One instance for the
// whole program.
class TDlgTilePalette : public TToolingForm {
    Q_OBJECT

public:
    explicit TDlgTilePalette(QWidget *parent = nullptr);
    ~TDlgTilePalette() override;

    // --- controls
    QWidget *panelBottom;
    QWidget *panelTileCount;
    QLabel *labelTileCountCaption;
    QLabel *labelTileCount;
    QWidget *panel3;
    QLabel *labelSelectedTileCaption;
    QLabel *labelSelectedTileIndex;
    QWidget *panel2;
    QScrollBar *scrollBarScale;
    QLabel *labelScaleValue;
    QMenu *popupMenuExtras;
    QAction *miAutoActivateTilePlaceMode;
    QAction *miDisplaySettings;
    QMenu *popupMenuTiles;
    QAction *actionInsertEmptyTile;
    QAction *actionInsertDuplicateTile;
    QAction *actionJoinDuplicateTiles;
    QAction *actionRemoveSelectedTiles;
    QAction *actionEmptySelectedTiles;
    QAction *actionRemoveUnusedTiles;
    QAction *actionEmptyUnusedTiles;

    // --- called by the main window
    void setProject(TProject *project);
    TProject *project() const { return FProject; }
    void updateAllTiles();
    // Closes the window without clearing the user's preference to show it.
    void applyAutomaticClose();
    void setDefaultPosition(QWidget *canvasWindow);
    bool hasInitialPosition() const;

    TPoint getDefaultPosition() override;
    TPoint getDefaultSize() override;
    int32_t getPreferredHeight(int32_t precalculated) override;

    // --- rendering and selection
    void renderTiles(bool force);
    void selectTileFromBrush();
    void ensureActiveTileInView();
    void processMouseWheel(int32_t wheeldelta);
    // The cell of a tile in the tiles bitmap; empty for -1.
    TRectangle getTileCell(int32_t tileIndex) const;
    // -1 outside the tiles bitmap; callers also reject indexes at or above the tile count.
    int32_t tileIndexAt(TFloatPoint bitmapPos) const;

    // --- handlers
    void scrollBarScaleChange();
    void setScaleBarFromZoom(float zoom);
    void tilesMouseDown(TExtendedMouseButton button, TShiftState shift, TFloatPoint pos);
    void tilesMouseUp(TExtendedMouseButton button, TShiftState shift, TFloatPoint pos);
    void tilesMouseMove(TShiftState shift, TFloatPoint pos);
    void tilesMouseLeave();
    void tilesDoubleClick(TFloatPoint pos);
    void tilesDisplayResize();
    void miAutoActivateTilePlaceModeClick();
    void miDisplaySettingsClick();
    void actionInsertEmptyTileExecute();
    void actionInsertDuplicateTileExecute();
    void actionJoinDuplicateTilesExecute();
    void actionRemoveSelectedTilesExecute();
    void actionEmptySelectedTilesExecute();
    void actionRemoveUnusedTilesExecute();
    void actionEmptyUnusedTilesExecute();
    void showTileZoom(int32_t index);
    void hideTileZoom();

    // --- read by tests and the main window
    TBitmapDisplayFrame *tilesDisplayFrame() const { return FTilesDisplayFrame; }
    TBaseBitmap &tilesBitmap() const { return *FTilesBitmap; }
    TItemSelection &selection() const { return *FSelection; }
    TTileZoomWindow *tileZoomWindow() const { return FTileZoomWindow.get(); }
    TMultiOverlayRenderer *tileIndicatorRenderer() const { return FTileIndicatorRenderer; }
    int32_t tileColumns() const { return FTileColumns; }
    int32_t tileLines() const { return FTileLines; }
    TFloatPoint latestMouseDown() const { return FLatestMouseDown; }
    // The cells the latest renderTiles drew.
    int32_t latestRenderedCellCount() const { return FLatestRenderedCellCount; }
    // The tile settings dialog a double click opens (tests replace it); true after OK.
    std::function<bool(TTile &tile, QWidget *owner)> tileSettingsEditor;
    // The display settings dialog of the options menu (tests replace it); true after OK.
    std::function<bool(TProject &project, QWidget *owner)> displaySettingsEditor;

protected:
    void FormClose() override;
    void FormActivate() override;
    void FormDeactivate() override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void FormShow();
    void createUnusedTilePattern();
    void updateTileIndicators();
    void useTileAsBrush(TTile *tile);
    void afterTileLibraryChange();
    void updateSelectedTileLabel();
    // Up and down scroll the tiles, left and right do nothing; true when the key was one of them.
    bool processArrowKey(QKeyEvent *event);
    void fitBottomPanel();
    // The engine when tile changes may run (connected projects loaded, sync mode on); shows the
    // refusal otherwise.
    class TTileMapEngine *engineForTileChange();
    void insertTile(bool duplicate);
    QAction *makeAction(const char *name, const QString &caption, void (TDlgTilePalette::*handler)());

    TProject *FProject = nullptr;
    std::unique_ptr<TBaseBitmap> FTilesBitmap;
    TBitmapDisplayFrame *FTilesDisplayFrame = nullptr;
    TMultiOverlayRenderer *FTileIndicatorRenderer = nullptr;
    std::unique_ptr<TGridSettings> gridSettings;
    int32_t FTileColumns = 1;
    int32_t FTileLines = 0;
    std::unique_ptr<TTileZoomWindow> FTileZoomWindow;
    int32_t tileIndex = -1;
    TFloatPoint FLatestMouseDown;
    std::unique_ptr<TTile> unusedTile;
    std::unique_ptr<TItemSelection> FSelection;
    std::unique_ptr<TRenderState> FRenderState;
    bool FDontUpdateDisplayPreset = false;
    TRectangle FInitialPosition;
    TAppEventHandler *FEventHandler = nullptr;
    // The tiles shown are FProject's: the window lets go of it when that project goes.
    std::unique_ptr<TProjectFreedSubscription> FProjectFreed;
    int32_t FLatestRenderedCellCount = 0;
    // The library's tiles as the running render fetched them, one per index, for its indicators.
    std::vector<TTile *> FRenderedTiles;
    // Their duplicate marks, read in the same pass (each tile's first touch is the costly one).
    std::vector<uint8_t> FRenderedDuplicates;
    // Some tile of the latest render is selected or has a duplicate.
    bool FAnyTileMarked = false;
};

// The window while it exists (null before installTilePaletteWindow and after it is gone).
TDlgTilePalette *tilePaletteWindow();
// Creates the window when needed (owned by the main window), shows it and gives it the project.
void showTilePaletteWindow(TProject *project);
// Creates the window at start-up and registers its commands with the main window
// (miShowTilePaletteWindow) and the host hooks (window-specific shortcuts).
void installTilePaletteWindow(TMainForm &form);
