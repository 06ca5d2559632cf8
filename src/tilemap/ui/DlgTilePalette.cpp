/*
 * Draws the tiles of a project's library as a grid of cells and turns mouse, wheel and menu input
 * on that grid into brush picks, tile moves and library edits. setProject binds a project;
 * renderTiles then works out FTileColumns and paints changed cells into FTilesBitmap, and
 * updateTileIndicators builds the marks laid over them. FTileColumns is shared with getTileCell
 * and tileIndexAt, so both give results only after a render. FRenderState remembers what was last
 * painted, so that later renders can skip unchanged cells. Edits run with recorders that become a
 * history step, then afterTileLibraryChange sends events that lead back to updateAllTiles through
 * the event handler.
 */
#include "tilemap/ui/DlgTilePalette.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "core/ui/BaseForm.h"
#include "core/ui/UiUtils.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/IndexedBitmapAdapter.h"
#include "painting/BitmapBrush.h"
#include "project/GridSettings.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/ProjectLifetime.h"
#include "project/ProjectSettings.h"
#include "shell/WindowLayout.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapEngineEvents.h"
#include "tilemap/TileMappingUtils.h"
#include "tilemap/TileModificationRecorders.h"
#include "tilemap/TileUndoOperations.h"
#include "tilemap/ui/BitmapDisplayFrame.h"
#include "tilemap/ui/DlgTileSetWindowSettings.h"
#include "tilemap/ui/DlgTileSettings.h"
#include "tilemap/ui/TileZoomWindow.h"

namespace {

// A brush carries its tile number in 16 bits, and this value means that it holds no library tile.
// useTileAsBrush writes it and selectTileFromBrush tests for it.
constexpr uint16_t noTileNumber = 0xFFFF;
// Beyond this many bitmap pixels of movement a left press becomes a drag.
constexpr double dragThreshold = 4.0;

// A QPointer turns null by itself when the window is destroyed, so tilePaletteWindow() cannot
// return a dangling pointer after the main window has deleted its child.
QPointer<TDlgTilePalette> thePalette;
// The window made without a main window to own it (tools and tests that run no main window).
std::unique_ptr<TDlgTilePalette> parentlessPalette;
// Either hook may be empty: FormActivate and FormDeactivate test each one before the call.
TTilePaletteHostHooks hostHooks;

void showError(const char *key)
{
    messageDlg(getTextValue(QString::fromLatin1(key)), mtError, TMsgDlgButtons{mbOK});
}

// The pixels of a tile at one bitmap pixel per tile pixel, through the project's colours.
class TTileView {
public:
    // Chooses between two ways of transparency. With alpha enabled and an alpha frame in the tile,
    // that frame gives the opacity; otherwise the project's transparent colour index does. The
    // colours come from the project's selected colour plane, and from the tile's own table only
    // when there is no such plane.
    TTileView(TProject &project, const TTile &tile)
    {
        const TFrame *colorPlane = project.getSelectedFramePlane(fctIndexedColor);
        const TRGBTable8 *colors = colorPlane != nullptr ? colorPlane->getRgbTablePtr()
                                                         : tile.colorFrame().getRgbTablePtr();
        const TFrame *alpha = tile.alphaFrame();
        if (project.isAlphaEnabled() && alpha != nullptr) {
            TByteArray8 alphaTable{};
            if (const TFrame *alphaPlane = project.getSelectedFramePlane(fctAlpha)) {
                // Only the red channel is read, as the alpha plane's table is taken to hold greys,
                // where all three channels are equal.
                const TRGBTable8 &grey = *alphaPlane->getRgbTablePtr();
                for (size_t i = 0; i < 256; ++i)
                    alphaTable[i] = grey[i].red;
            } else {
                // Without an alpha plane in the project each index stands for itself, so index 200
                // gives the value 200.
                for (size_t i = 0; i < 256; ++i)
                    alphaTable[i] = uint8_t(i);
            }
            auto source = std::make_unique<TIndexedBitmapAlphaTransparency>();
            source->setDataSource(tile.colorFrame().Picture.Address(), alpha->Picture.Address(), tile.getWidth(),
                                  tile.getHeight(), colors, &alphaTable);
            FSource = std::move(source);
        } else {
            auto source = std::make_unique<TIndexedBitmapSimpleTransparency>();
            source->setDataSource(tile.colorFrame().Picture.Address(), tile.getWidth(), tile.getHeight(), colors,
                                  project.transparentColorIndex());
            FSource = std::move(source);
        }
    }
    const TBaseBitmap &bitmap() const { return *FSource; }

private:
    std::unique_ptr<TBaseBitmap> FSource;
};

} // namespace

// ---- render state --------------------------------------------------------------------------------------

TRenderState::TRenderState()
    : FSelections(entryCount, 0), FDuplications(entryCount, 0), FHashes(entryCount, 0)
{
}

// Dropping the library reference is enough: the next needsUpdate for the whole library then
// returns true, every cell is painted again and the per-tile records are rewritten on the way.
void TRenderState::reset()
{
    FTileLibrary.reset();
}

// Decides whether the whole picture is out of date. The library is held weakly, so this record
// does not keep it alive, and a destroyed library counts as a change even if a new one stands at
// the same address.
bool TRenderState::needsUpdate(const std::shared_ptr<ITileLibrary> &tileLibrary, const TRGBTable8 &newRgbTable) const
{
    const std::shared_ptr<ITileLibrary> stored = FTileLibrary.lock();
    if (stored == nullptr || stored != tileLibrary)
        return true;
    // One changed colour is enough for a full redraw, since it is not known here which tiles use
    // it.
    for (size_t i = 0; i < FRGBTable.size(); ++i)
        if (!(FRGBTable[i] == newRgbTable[i]))
            return true;
    return false;
}

// Inline: asked once per tile of the library on every render, and only from this file.
inline bool TRenderState::needsUpdate(int32_t tileIndex, TTile *tile, bool selected) const
{
    // Tiles outside the recorded range count as changed, so they are painted on every render
    // instead of going stale.
    if (tileIndex < 0 || tileIndex >= entryCount)
        return true;
    if (selected != (FSelections[size_t(tileIndex)] != 0))
        return true;
    if (tile == nullptr)
        return false;
    // The hash stands for the tile's content. The duplicate state is compared as well because an
    // edit to another tile can change it while this tile's hash stays the same.
    return tile->hasDuplicate() != (FDuplications[size_t(tileIndex)] != 0) ||
           tile->getHash() != FHashes[size_t(tileIndex)];
}

// Called at the end of a render. Storing the new library or colours earlier would make the
// comparison for that same render come out as unchanged.
void TRenderState::storeInstance(const std::shared_ptr<ITileLibrary> &tileLibrary, const TRGBTable8 &newRgbTable)
{
    FTileLibrary = tileLibrary;
    FRGBTable = newRgbTable;
}

// Belongs directly after the painting of the tile, so that the record describes the pixels in the
// bitmap. A null tile is stored as no duplicate with hash 0.
void TRenderState::storeState(int32_t tileIndex, TTile *tile)
{
    if (tileIndex < 0 || tileIndex >= entryCount)
        return;
    FDuplications[size_t(tileIndex)] = tile != nullptr && tile->hasDuplicate() ? 1 : 0;
    FHashes[size_t(tileIndex)] = tile != nullptr ? tile->getHash() : 0;
}

// The selection is stored for the whole library at once, after the loop in renderTiles, because
// that loop compares against the selection of the render before.
void TRenderState::storeSelections(const TItemSelection &selection)
{
    const TBoolArray selections = selection.getSelections();
    // The smaller size wins, so a selection with more than entryCount tiles does not write past
    // the end of FSelections.
    const int32_t count = std::min(int32_t(selections.size()), entryCount);
    for (int32_t i = 0; i < count; ++i)
        FSelections[size_t(i)] = selections[size_t(i)] ? 1 : 0;
}

// ---- event handler ----------------------------------------------------------------------------------------

bool TDlgTilePaletteAppEventHandler::canProcess(TAppEvent &event)
{
    // Only the kind of event is judged here; whether the palette can react at all is tested in
    // process.
    if (auto *update = dynamic_cast<TUiUpdateEvent *>(&event)) {
        const TUiUpdateElementsSet elements = update->elements();
        return elements.contains(ueColorPalettes) || elements.contains(ueProjectAttributes) ||
               elements.contains(ueTileLibrary);
    }
    if (auto *engineEvent = dynamic_cast<TTileMapEngineEvent *>(&event))
        return engineEvent->elements().contains(tmBrushTileChanged);
    return false;
}

void TDlgTilePaletteAppEventHandler::process(TAppEvent &event)
{
    // Events are dropped while the palette is hidden. Nothing is lost by that, because FormShow
    // paints all tiles when it appears again.
    if (FPalette == nullptr || !FPalette->isVisible() || FPalette->project() == nullptr ||
        !FPalette->project()->isTileMappingEnabled())
        return;
    if (dynamic_cast<TUiUpdateEvent *>(&event) != nullptr) {
        // Colours, project attributes and the library can each affect any cell, so everything is
        // painted again.
        FPalette->updateAllTiles();
    } else if (dynamic_cast<TTileMapEngineEvent *>(&event) != nullptr) {
        // The order matters: the selection must be known before renderTiles marks it, and
        // scrolling to the tile needs the column count that renderTiles works out.
        FPalette->selectTileFromBrush();
        FPalette->renderTiles(false);
        FPalette->ensureActiveTileInView();
    }
}

void setTilePaletteHostHooks(TTilePaletteHostHooks hooks)
{
    // An already active palette uses the new hooks for its shortcuts only from its next activation
    // on, since FormActivate is where they are read.
    hostHooks = std::move(hooks);
}

// ---- creation -------------------------------------------------------------------------------------------

QAction *TDlgTilePalette::makeAction(const char *name, const QString &caption, void (TDlgTilePalette::*handler)())
{
    auto *action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    // The key works while this window is active; the main window leaves these keys to it then.
    action->setShortcutContext(Qt::WindowShortcut);
    // Adding the action to the window itself keeps its shortcut working while the popup menu that
    // shows it is closed.
    addAction(action);
    // Passing this as the context object ends the connection together with the palette, so the
    // captured pointers are not used after it.
    connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return action;
}

TDlgTilePalette::TDlgTilePalette(QWidget *parent)
    : TToolingForm(parent), FTilesBitmap(std::make_unique<TBaseBitmap>()),
      gridSettings(std::make_unique<TGridSettings>()), FLatestMouseDown(TFloatPoint::asEmpty()),
      FSelection(std::make_unique<TItemSelection>()), FRenderState(std::make_unique<TRenderState>())
{
    setObjectName(QStringLiteral("DlgTilePalette"));
    setCaption(tr("Tile palette"));
    setMinimumSize(50, 50);
    resize(420, 260 + getHeaderHeight());
    // The wheel over the window scrolls the tiles.
    setOwnWheelHandling(this, true);

    auto *clientLayout = new QVBoxLayout(clientArea());
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    FTilesDisplayFrame = new TBitmapDisplayFrame(clientArea());
    FTilesDisplayFrame->setObjectName(QStringLiteral("FTilesDisplayFrame"));
    // The frame gets a plain pointer to a bitmap owned here, which is why the destructor takes it
    // away again.
    FTilesDisplayFrame->setBitmapToDisplay(FTilesBitmap.get());
    clientLayout->addWidget(FTilesDisplayFrame, 1);

    panelBottom = new QWidget(clientArea());
    panelBottom->setObjectName(QStringLiteral("panelBottom"));
    auto *bottom = new QHBoxLayout(panelBottom);
    bottom->setContentsMargins(4, 2, 4, 2);
    bottom->setSpacing(8);
    panelTileCount = new QWidget(panelBottom);
    panelTileCount->setObjectName(QStringLiteral("panelTileCount"));
    auto *countLayout = new QHBoxLayout(panelTileCount);
    countLayout->setContentsMargins(0, 0, 0, 0);
    labelTileCountCaption = new QLabel(tr("Tiles:"), panelTileCount);
    labelTileCountCaption->setObjectName(QStringLiteral("labelTileCountCaption"));
    labelTileCount = new QLabel(QStringLiteral("0"), panelTileCount);
    labelTileCount->setObjectName(QStringLiteral("labelTileCount"));
    countLayout->addWidget(labelTileCountCaption);
    countLayout->addWidget(labelTileCount);
    panel3 = new QWidget(panelBottom);
    panel3->setObjectName(QStringLiteral("panel3"));
    auto *selectedLayout = new QHBoxLayout(panel3);
    selectedLayout->setContentsMargins(0, 0, 0, 0);
    labelSelectedTileCaption = new QLabel(tr("Selected:"), panel3);
    labelSelectedTileCaption->setObjectName(QStringLiteral("labelSelectedTileCaption"));
    labelSelectedTileIndex = new QLabel(QStringLiteral("-"), panel3);
    labelSelectedTileIndex->setObjectName(QStringLiteral("labelSelectedTileIndex"));
    selectedLayout->addWidget(labelSelectedTileCaption);
    selectedLayout->addWidget(labelSelectedTileIndex);
    panel2 = new QWidget(panelBottom);
    panel2->setObjectName(QStringLiteral("panel2"));
    auto *scaleLayout = new QHBoxLayout(panel2);
    scaleLayout->setContentsMargins(0, 0, 0, 0);
    scrollBarScale = new QScrollBar(Qt::Horizontal, panel2);
    scrollBarScale->setObjectName(QStringLiteral("scrollBarScale"));
    // Nineteen positions: -9 to -1 stand for the zooms 0.1 to 0.9, 0 for x1 and 1 to 9 for x2 to
    // x10. scrollBarScaleChange and setScaleBarFromZoom hold the two directions of this mapping
    // and must change together with the range.
    scrollBarScale->setRange(-9, 9);
    // With a page step of 0, a page movement leaves the zoom as it is; only single steps and
    // dragging change it.
    scrollBarScale->setPageStep(0);
    scrollBarScale->setSingleStep(1);
    scrollBarScale->setValue(0);
    scrollBarScale->setMinimumWidth(90);
    labelScaleValue = new QLabel(QStringLiteral("x1"), panel2);
    labelScaleValue->setObjectName(QStringLiteral("labelScaleValue"));
    labelScaleValue->setMinimumWidth(32);
    scaleLayout->addWidget(scrollBarScale);
    scaleLayout->addWidget(labelScaleValue);
    bottom->addWidget(panelTileCount);
    bottom->addWidget(panel3);
    bottom->addStretch(1);
    bottom->addWidget(panel2);
    clientLayout->addWidget(panelBottom);
    // Every change of the value goes through this connection, also one made by
    // setScaleBarFromZoom. Setting the value that the bar already has emits nothing and so causes
    // no redraw.
    connect(scrollBarScale, &QScrollBar::valueChanged, this, [this] { scrollBarScaleChange(); });

    popupMenuExtras = new QMenu(this);
    popupMenuExtras->setObjectName(QStringLiteral("popupMenuExtras"));
    miAutoActivateTilePlaceMode = popupMenuExtras->addAction(tr("Activate tile place mode on tile selection"));
    miAutoActivateTilePlaceMode->setObjectName(QStringLiteral("miAutoActivateTilePlaceMode"));
    miAutoActivateTilePlaceMode->setCheckable(true);
    connect(miAutoActivateTilePlaceMode, &QAction::triggered, this, [this] { miAutoActivateTilePlaceModeClick(); });
    miDisplaySettings = popupMenuExtras->addAction(tr("Display settings..."));
    miDisplaySettings->setObjectName(QStringLiteral("miDisplaySettings"));
    connect(miDisplaySettings, &QAction::triggered, this, [this] { miDisplaySettingsClick(); });

    // The actions are made before the popup menu because the menu shows these same objects.
    // Disabling one, as tilesMouseDown does with the join command, therefore affects the menu
    // entry and the shortcut alike.
    actionInsertEmptyTile = makeAction("actionInsertEmptyTile", tr("Insert empty tile"),
                                       &TDlgTilePalette::actionInsertEmptyTileExecute);
    actionInsertDuplicateTile = makeAction("actionInsertDuplicateTile", tr("Insert duplicate"),
                                           &TDlgTilePalette::actionInsertDuplicateTileExecute);
    actionJoinDuplicateTiles = makeAction("actionJoinDuplicateTiles", tr("Join duplicates"),
                                          &TDlgTilePalette::actionJoinDuplicateTilesExecute);
    actionRemoveSelectedTiles = makeAction("actionRemoveSelectedTiles", tr("Remove selected tiles"),
                                           &TDlgTilePalette::actionRemoveSelectedTilesExecute);
    actionEmptySelectedTiles = makeAction("actionEmptySelectedTiles", tr("Empty selected tiles"),
                                          &TDlgTilePalette::actionEmptySelectedTilesExecute);
    actionRemoveUnusedTiles = makeAction("actionRemoveUnusedTiles", tr("Remove unused tiles"),
                                         &TDlgTilePalette::actionRemoveUnusedTilesExecute);
    actionEmptyUnusedTiles = makeAction("actionEmptyUnusedTiles", tr("Empty unused tiles"),
                                        &TDlgTilePalette::actionEmptyUnusedTilesExecute);
    popupMenuTiles = new QMenu(this);
    popupMenuTiles->setObjectName(QStringLiteral("popupMenuTiles"));
    popupMenuTiles->addAction(actionInsertEmptyTile);
    popupMenuTiles->addSeparator();
    popupMenuTiles->addAction(actionInsertDuplicateTile);
    popupMenuTiles->addAction(actionJoinDuplicateTiles);
    popupMenuTiles->addSeparator();
    popupMenuTiles->addAction(actionRemoveSelectedTiles);
    popupMenuTiles->addAction(actionEmptySelectedTiles);
    popupMenuTiles->addSeparator();
    popupMenuTiles->addAction(actionRemoveUnusedTiles);
    popupMenuTiles->addAction(actionEmptyUnusedTiles);

    // Both editors can be replaced, for example to run without a real dialog, and both may be
    // empty: the places that use them test first. A true result means that the settings were
    // changed and the palette has to react.
    tileSettingsEditor = [](TTile &tile, QWidget *owner) { return editTileSettings(tile, owner); };
    displaySettingsEditor = [](TProject &project, QWidget *owner) {
        return editTileSetWindowSettings(project, owner);
    };

    // FormCreate: the frame's events, the tile grid with the marks drawn over it.
    FTilesDisplayFrame->onMouseDown = [this](TExtendedMouseButton button, TShiftState shift, TFloatPoint pos) {
        tilesMouseDown(button, shift, pos);
    };
    FTilesDisplayFrame->onMouseUp = [this](TExtendedMouseButton button, TShiftState shift, TFloatPoint pos) {
        tilesMouseUp(button, shift, pos);
    };
    FTilesDisplayFrame->onMouseMove = [this](TShiftState shift, TFloatPoint pos) { tilesMouseMove(shift, pos); };
    FTilesDisplayFrame->onDoubleClick = [this](TFloatPoint pos) { tilesDoubleClick(pos); };
    FTilesDisplayFrame->onMouseLeave = [this] { tilesMouseLeave(); };
    FTilesDisplayFrame->onDisplayResize = [this] { tilesDisplayResize(); };
    // The grid has one box entry. Its box size is missing here because it depends on the tile
    // size, which setProject fills in.
    gridSettings->enabled = true;
    auto entry = std::make_unique<TGridEntry>();
    entry->mode = grBox;
    entry->color = 0x808080;
    entry->horizontalRule = true;
    entry->verticalRule = true;
    entry->enabled = true;
    gridSettings->grids.push_back(std::move(entry));
    // The grid renderer gets a plain pointer to gridSettings, which this object owns, so the
    // renderers must be gone before the settings are.
    FTilesDisplayFrame->overlayRenderers().push_back(std::make_unique<TOverlayGridRenderer>(gridSettings.get()));
    auto indicators = std::make_unique<TMultiOverlayRenderer>();
    // The frame's list owns the renderer; this plain pointer lets updateTileIndicators exchange
    // the marks and stays valid until the destructor clears the list.
    FTileIndicatorRenderer = indicators.get();
    FTilesDisplayFrame->overlayRenderers().push_back(std::move(indicators));
    // Created without a parent, so it is a window of its own that does not hide or close together
    // with the palette. FormClose hides it explicitly.
    FTileZoomWindow = std::make_unique<TTileZoomWindow>();
    // The window sees the keys and the wheel before its controls: a press on a tile hands the focus
    // to the zoom bar, whose own arrow keys and wheel would otherwise change the zoom instead of
    // scrolling the tiles.
    for (QWidget *child : clientArea()->findChildren<QWidget *>())
        child->installEventFilter(this);

    setBorderStyle(bsSizeToolWin);
    setExtraFunctions(popupMenuExtras);
    allowPin(true);
    setAllowOnTopPin(true);
    setPinnedWindow(true);
    // Comes after setPinnedWindow(true), which would otherwise overwrite the loaded state.
    loadPinnedState();
    loadPosition();
    // A window never placed before stands at its default place until something places it (a window
    // layout, the user, the canvas window); one placed in an earlier session has no initial place.
    if (!hasStoredPosition())
        FInitialPosition = getPosition();
    updatePinButton();
    // The queue owns the handler and FEventHandler only remembers it for the removal in the
    // destructor. Without a queue the palette still works, but does not follow changes made
    // elsewhere.
    if (isAppEventQueueInitialized())
        FEventHandler = appEventQueue().addHandler(std::make_unique<TDlgTilePaletteAppEventHandler>(this));
    // Drops the pointer as soon as the shown project is freed, so that later mouse or paint work
    // does not reach a dead project. Other projects are ignored.
    FProjectFreed = std::make_unique<TProjectFreedSubscription>([this](TProject &project) {
        if (FProject == &project)
            setProject(nullptr);
    });
    // The first palette becomes the one returned by tilePaletteWindow(); a further one made while
    // it lives does not replace it.
    if (thePalette == nullptr)
        thePalette = this;
}

// The subscription goes first so that a project freed from now on no longer calls into this
// object, and the position is saved while the window still has its geometry.
TDlgTilePalette::~TDlgTilePalette()
{
    FProjectFreed.reset();
    savePosition();
    // The queue can be gone before the window when the program ends, hence the second test.
    if (FEventHandler != nullptr && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FEventHandler);
    FEventHandler = nullptr;
    // The frame outlives this object's members (Qt deletes children later): nothing of it may
    // reach them any more.
    FTilesDisplayFrame->setBitmapToDisplay(nullptr);
    FTilesDisplayFrame->onMouseDown = nullptr;
    FTilesDisplayFrame->onMouseUp = nullptr;
    FTilesDisplayFrame->onMouseMove = nullptr;
    FTilesDisplayFrame->onDoubleClick = nullptr;
    FTilesDisplayFrame->onMouseLeave = nullptr;
    FTilesDisplayFrame->onDisplayResize = nullptr;
    FTilesDisplayFrame->overlayRenderers().clear();
}

// ---- main-window interface -----------------------------------------------------------------------------

void TDlgTilePalette::setProject(TProject *project)
{
    // FProject is stored before the checks because the calls below read it. It stays set only for
    // a project with tile mapping enabled, an engine and a library; in all other cases it ends as
    // null, which the other methods take as nothing to show.
    FProject = project;
    TTileMapEngine *engine = project != nullptr ? project->tileMapEngine() : nullptr;
    if (project != nullptr && project->isTileMappingEnabled() && engine != nullptr &&
        engine->getTileLibrary() != nullptr) {
        createUnusedTilePattern();
        // If the stored zoom differs from the present one, this moves the bar and so already
        // paints all tiles through scrollBarScaleChange. With an equal zoom nothing is painted
        // here, so a caller still has to call updateAllTiles.
        setScaleBarFromZoom(project->projectSettings()->tileWindowZoomFactor());
        const TPoint px = project->projectSettings()->pixelSize();
        ITileLibrary &library = *engine->getTileLibrary();
        if (!gridSettings->grids.empty()) {
            // The grid follows the cells in the bitmap, not the bare tiles: tiles 16 pixels wide
            // with a pixel width of 2 give boxes 32 wide.
            gridSettings->grids[0]->boxWidth = library.getTileWidth() * px.x;
            gridSettings->grids[0]->boxHeight = library.getTileHeight() * px.y;
        }
    } else {
        FProject = nullptr;
        // Forgets the last library, so the next project starts with a complete render.
        FRenderState->reset();
    }
}

void TDlgTilePalette::updateAllTiles()
{
    if (FProject == nullptr || !FProject->isTileMappingEnabled())
        return;
    // Rendering comes first because it can change the size of FTilesBitmap, and the frame has to
    // arrange its drawing area for the new size.
    renderTiles(true);
    FTilesDisplayFrame->arrangeDrawingArea(true);
    TTileMapEngine *engine = FProject->tileMapEngine();
    if (engine != nullptr && engine->getTileLibrary() != nullptr)
        labelTileCount->setText(QString::number(engine->getTileLibrary()->getTileCount()));
}

void TDlgTilePalette::applyAutomaticClose()
{
    // close() runs FormClose before it returns, and FormClose reads this flag. While it is set,
    // the preset that the tile library window is wanted stays untouched, so a close made by the
    // program does not count as the user's choice.
    FDontUpdateDisplayPreset = true;
    close();
    FDontUpdateDisplayPreset = false;
}

void TDlgTilePalette::setDefaultPosition(QWidget *canvasWindow)
{
    if (canvasWindow == nullptr)
        return;
    const QRect canvas = canvasWindow->geometry();
    // Leaves 32 pixels free at the left and right: a canvas at 100 with a width of 800 gives a
    // palette at 132 with a width of 736. The top lies one title bar height and 2 pixels below the
    // canvas top.
    setPosition(TRectangle::fromValues(canvas.left() + 32, canvas.top() + panelTitleBar->height() + 2,
                                       canvas.width() - 64, getPreferredHeight(100)));
}

bool TDlgTilePalette::hasInitialPosition() const
{
    // Any move away from the first place makes this false, whether by the user or by
    // setDefaultPosition.
    return getPosition() == FInitialPosition;
}

TPoint TDlgTilePalette::getDefaultPosition()
{
    // With layouts: just inside the default layout's canvas window, below its title bar.
    const TWindowLayoutManager *layouts = windowLayoutManager();
    // Without layouts there is no canvas window to align to, so the base class decides.
    if (layouts == nullptr || layouts->isEmpty())
        return TToolingForm::getDefaultPosition();
    const TWindowPositionSettings magnify = layouts->getDefaultLayout().windowPositions.magnify;
    return TPoint(magnify.left + 32, magnify.top + panelTitleBar->height() + 2);
}

TPoint TDlgTilePalette::getDefaultSize()
{
    const TWindowLayoutManager *layouts = windowLayoutManager();
    if (layouts == nullptr || layouts->isEmpty())
        return TToolingForm::getDefaultSize();
    const TWindowPositionSettings magnify = layouts->getDefaultLayout().windowPositions.magnify;
    // The 64 pixels are the 32-pixel inset of getDefaultPosition, taken on both sides.
    return TPoint(magnify.width - 64, getPreferredHeight(100));
}

int32_t TDlgTilePalette::getPreferredHeight(int32_t precalculated)
{
    // Keeps the height between 100 and 300: 40 becomes 100 and 500 becomes 300.
    return std::clamp(precalculated, 100, 300);
}

// ---- geometry and rendering ------------------------------------------------------------------------------

TRectangle TDlgTilePalette::getTileCell(int32_t index) const
{
    // Gives the cell in pixels of FTilesBitmap, before the frame's zoom. There is no upper check
    // of the index, so callers compare it with the tile count themselves. An empty rectangle means
    // that nothing has been laid out yet.
    if (index < 0 || FProject == nullptr || FTileColumns < 1)
        return TRectangle::emptyRectangle();
    TTileMapEngine *engine = FProject->tileMapEngine();
    if (engine == nullptr || engine->getTileLibrary() == nullptr)
        return TRectangle::emptyRectangle();
    const TPoint px = FProject->projectSettings()->pixelSize();
    const int32_t cellWidth = engine->getTileLibrary()->getTileWidth() * px.x;
    const int32_t cellHeight = engine->getTileLibrary()->getTileHeight() * px.y;
    // Cells are numbered row by row. With 3 columns and cells of 16 by 16, index 7 is in column 7
    // % 3 = 1 and row 7 / 3 = 2, so its corner is at 16, 32.
    return TRectangle::fromValues(index % FTileColumns * cellWidth, index / FTileColumns * cellHeight, cellWidth,
                                  cellHeight);
}

int32_t TDlgTilePalette::tileIndexAt(TFloatPoint bitmapPos) const
{
    // Returns -1 outside the bitmap or without a layout. The result can still be at or beyond the
    // tile count, as the last row may have cells without a tile, so every caller must check that.
    if (bitmapPos.isEmpty() || FProject == nullptr || FTileColumns < 1)
        return -1;
    TTileMapEngine *engine = FProject->tileMapEngine();
    if (engine == nullptr || engine->getTileLibrary() == nullptr)
        return -1;
    // Rounded down before the range check: -0.5 becomes -1 and is rejected, where a plain cast to
    // integer would give 0 and hit the first cell.
    const double x = std::floor(bitmapPos.Fx);
    const double y = std::floor(bitmapPos.Fy);
    if (x < 0 || y < 0 || x >= FTilesBitmap->getWidth() || y >= FTilesBitmap->getHeight())
        return -1;
    const TPoint px = FProject->projectSettings()->pixelSize();
    const int32_t cellWidth = engine->getTileLibrary()->getTileWidth() * px.x;
    const int32_t cellHeight = engine->getTileLibrary()->getTileHeight() * px.y;
    if (cellWidth < 1 || cellHeight < 1)
        return -1;
    // With 3 columns and cells of 16 by 16, the point 20, 40 is in row 40 / 16 = 2 and column 20 /
    // 16 = 1, which gives index 7.
    return int32_t(y) / cellHeight * FTileColumns + int32_t(x) / cellWidth;
}

// Builds the filling for cells that have no tile. It is made in the size of a whole cell, so it
// depends on the pixel size as well as the tile size, and renderTiles builds it anew when either
// changes.
void TDlgTilePalette::createUnusedTilePattern()
{
    TTileMapEngine *engine = FProject != nullptr ? FProject->tileMapEngine() : nullptr;
    if (engine == nullptr || engine->getTileLibrary() == nullptr)
        return;
    const TPoint px = FProject->projectSettings()->pixelSize();
    const int32_t width = engine->getTileLibrary()->getTileWidth() * px.x;
    const int32_t height = engine->getTileLibrary()->getTileHeight() * px.y;
    try {
        unusedTile = std::make_unique<TTile>(width, height, false);
    } catch (const std::bad_alloc &) {
        // Only a marking of unused tiles: without the memory they are shown unmarked.
        unusedTile.reset();
        return;
    }
    // The pattern uses only two entries: index 0 for the lines and index 1 for the ground. In row
    // 0 the line pixels are at x 0, 4 and 8, in row 1 at 3 and 7.
    TRGBTable8 greys{};
    greys[0] = TRGBTableEntry{80, 80, 80, 0};
    greys[1] = TRGBTableEntry{200, 200, 200, 0};
    unusedTile->colorFrame().setPalette(&greys, fpsOverrideBackup);
    // Dark diagonal lines every 4 pixels.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            unusedTile->colorFrame().setPixel(x, y, (x + y) % 4 != 0 ? 1 : 0);
}

// Lays out the grid, paints the cells that differ from the last render, or all with force,
// rebuilds the marks and asks the frame to repaint the touched area. FRenderState is read during
// the loop and brought up to date at the end.
void TDlgTilePalette::renderTiles(bool force)
{
    // Set to zero before the checks, so a render that ends early reports no painted cells.
    FLatestRenderedCellCount = 0;
    if (FProject == nullptr)
        return;
    TTileMapEngine *engine = FProject->tileMapEngine();
    if (engine == nullptr || engine->getTileLibrary() == nullptr)
        return;
    // The shared pointer keeps the library alive for the whole render and is what storeInstance
    // records at the end.
    const std::shared_ptr<ITileLibrary> libraryPtr = engine->tileLibrary();
    ITileLibrary &library = *libraryPtr;
    const int32_t count = library.getTileCount();
    const TPoint px = FProject->projectSettings()->pixelSize();
    const int32_t tileWidth = library.getTileWidth();
    const int32_t tileHeight = library.getTileHeight();
    const int32_t cellWidth = tileWidth * px.x;
    const int32_t cellHeight = tileHeight * px.y;
    if (cellWidth < 1 || cellHeight < 1)
        return;

    // The selection follows the tile count on each render, so it does not keep entries for tiles
    // that no longer exist.
    FSelection->resize(count);
    // The column count is either a fixed one from the export settings or as many whole cells as
    // fit: a usable width of 420 with cells of 32 gives 13.
    if (engine->tileSetDisplaySettings().useFixedTileColumns)
        FTileColumns = engine->exportSettings().limitTilesPerLineInLibrary;
    else
        FTileColumns = FTilesDisplayFrame->getMinDisplayableBitmapWidth() / cellWidth;
    // A frame narrower than one cell, or a setting of 0, would give no columns, and the next line
    // divides by this number.
    FTileColumns = std::max(1, FTileColumns);
    // Rounds up so that a partly filled last row counts: 10 tiles in 4 columns give 13 / 4 = 3
    // lines. An empty library gives 0 lines.
    FTileLines = (count + FTileColumns - 1) / FTileColumns;
    const int32_t bitmapWidth = cellWidth * FTileColumns;
    const int32_t bitmapHeight = cellHeight * FTileLines;
    if (FTilesBitmap->getWidth() != bitmapWidth || FTilesBitmap->getHeight() != bitmapHeight) {
        FTilesBitmap->resize(bitmapWidth, bitmapHeight, true);
        // With another size the cells stand at other places, so what FRenderState knows about them
        // no longer describes the bitmap.
        force = true;
    }

    const TFrame *colorPlane = FProject->getSelectedFramePlane(fctIndexedColor);
    TRGBTable8 colors{};
    if (colorPlane != nullptr)
        colors = *colorPlane->getRgbTablePtr();
    // Asked once for all cells, because another library or another colour table affects every one
    // of them.
    const bool all = force || FRenderState->needsUpdate(libraryPtr, colors);

    // Has to run before the loop, which reads hasDuplicate() both to decide on repainting and to
    // record the marks.
    library.markAmbiguousTiles();
    // The pixel size may have changed since setProject made the pattern, and a failed allocation
    // may have left none at all.
    if (!unusedTile || unusedTile->getWidth() != cellWidth || unusedTile->getHeight() != cellHeight)
        createUnusedTilePattern();
    TIndexedBitmapSimpleTransparency unusedSource;
    // No palette index equals -1, so the pattern is drawn without transparent pixels.
    if (unusedTile)
        unusedSource.setDataSource(unusedTile->colorFrame(), -1);

    // Tiles without their own alpha go straight from their indices through one table of the
    // project's colours.
    const bool alphaTiles = FProject->isAlphaEnabled();
    TIndexedBitmapSimpleTransparency sharedView;
    // Gets no pixel data, as only its table of finished colours is wanted. Building that once per
    // render saves the work for every tile that takes the quick way below.
    if (colorPlane != nullptr)
        sharedView.setDataSource(nullptr, tileWidth, tileHeight, &colors, FProject->transparentColorIndex());
    // May be used only when colorPlane is not null, since the view is not set up otherwise; the
    // condition for the quick way makes sure of that.
    const uint32_t *finished = sharedView.finishedPixels().data();

    TRectangle refreshed = TRectangle::emptyRectangle();
    int32_t drawn = 0;
    const TBoolArray selections = FSelection->getSelections();
    const int32_t selectionCount = int32_t(selections.size());
    // Tiles and duplicate states are kept by index for updateTileIndicators, which then need not
    // fetch them from the library again. Indices without a tile stay null.
    FRenderedTiles.assign(size_t(count), nullptr);
    FRenderedDuplicates.assign(size_t(count), 0);
    FAnyTileMarked = false;
    for (int32_t row = 0; row < FTileLines; ++row) {
        for (int32_t column = 0; column < FTileColumns; ++column) {
            // The loops run over all cells of the grid, so in the last row the index can pass the
            // tile count; such a cell gets a null tile and the pattern.
            const int32_t i = row * FTileColumns + column;
            TTile *tile = i < count ? library.getTile(i) : nullptr;
            if (tile != nullptr) {
                FRenderedTiles[size_t(i)] = tile;
                const bool duplicate = tile->hasDuplicate();
                FRenderedDuplicates[size_t(i)] = duplicate ? 1 : 0;
                FAnyTileMarked = FAnyTileMarked || duplicate;
            }
            const bool selected = i < selectionCount && selections[size_t(i)];
            FAnyTileMarked = FAnyTileMarked || (i < count && selected);
            // Cells without a tile are painted only in a full render. A change of the tile count
            // therefore needs a forced one, as a freed cell in an unchanged grid would keep its
            // old picture.
            if (!all && (tile == nullptr || !FRenderState->needsUpdate(i, tile, selected)))
                continue;
            const TRectangle cell = TRectangle::fromValues(column * cellWidth, row * cellHeight, cellWidth, cellHeight);
            // The quick way needs the project's colours, no alpha to apply and a tile of exactly
            // the library's size. Anything else goes through TTileView, which handles alpha and
            // missing project colours but sets up its own view for each tile.
            if (tile != nullptr && colorPlane != nullptr && (!alphaTiles || tile->alphaFrame() == nullptr) &&
                tile->getWidth() == tileWidth && tile->getHeight() == tileHeight) {
                FTilesBitmap->setIndexedPixels(cell.left, cell.top, px.x, px.y, tile->colorFrame().Picture.Address(),
                                               tile->colorFrame().width(), tileWidth, tileHeight, finished);
                FRenderState->storeState(i, tile);
            } else if (tile != nullptr) {
                const TTileView view(*FProject, *tile);
                FTilesBitmap->setPixels(cell.left, cell.top, px.x, px.y, view.bitmap(), 0, 0, tileWidth, tileHeight);
                // Recorded on this way too; otherwise the tile would count as changed and be
                // painted again on every render.
                FRenderState->storeState(i, tile);
            } else if (unusedTile) {
                FTilesBitmap->setPixels(cell.left, cell.top, cellWidth, cellHeight, unusedSource, 0, 0);
            }
            // The first cell is taken as it is rather than joined with the empty rectangle, so the
            // area covers painted cells only.
            if (refreshed.isEmpty())
                refreshed = cell;
            else
                refreshed.include(cell);
            ++drawn;
        }
    }
    FLatestRenderedCellCount = drawn;
    // Placed between the loop and the repaint: it reads the tiles collected by the loop, and the
    // frame should already find the new marks when it draws. It also runs when no cell was
    // painted, because the display settings for marks may differ.
    updateTileIndicators();
    // Only this render's indicators may use the tiles it fetched: the library may change after.
    FRenderedTiles.clear();
    FRenderedDuplicates.clear();
    // A newly selected tile and the one that lost the selection both count as changed, so their
    // cells are in this area and the old mark disappears along with the new one appearing.
    if (!refreshed.isEmpty())
        FTilesDisplayFrame->render(refreshed);
    // Stored only now, since the loop had to compare with the selection of the previous render.
    FRenderState->storeSelections(*FSelection);
    FRenderState->storeInstance(libraryPtr, colors);
}

// Replaces all marks with a new set. Called by renderTiles while FRenderedTiles is still filled.
void TDlgTilePalette::updateTileIndicators()
{
    // Cleared before any check, so that marks of an earlier project do not remain when there is
    // nothing to show.
    FTileIndicatorRenderer->renderers().clear();
    if (FProject == nullptr)
        return;
    TTileMapEngine *engine = FProject->tileMapEngine();
    if (engine == nullptr || engine->getTileLibrary() == nullptr)
        return;
    ITileLibrary &library = *engine->getTileLibrary();
    const TTileSetDisplaySettings &display = engine->tileSetDisplaySettings();
    const uint8_t background = library.getBackgroundColor();
    auto &marks = FTileIndicatorRenderer->renderers();
    // renderTiles fetched the tiles just before.
    const int32_t tileCount = library.getTileCount();
    // Equal sizes show that the lists belong to the present library content. If they do not match,
    // the tiles are fetched from the library one by one.
    const bool fetched =
        int32_t(FRenderedTiles.size()) == tileCount && int32_t(FRenderedDuplicates.size()) == tileCount;
    // Neither selected nor duplicate tiles: only the empty-tile marks could remain.
    if (fetched && !FAnyTileMarked && !display.markEmptyTiles)
        return;
    // One read of the selection for the whole library, and cells worked out only for the few
    // tiles that get a mark.
    const TBoolArray selections = FSelection->getSelections();
    const int32_t selectionCount = int32_t(selections.size());
    const bool tileMarks = display.markDuplicateTiles || display.markEmptyTiles;
    for (int32_t i = 0; i < tileCount; ++i) {
        const bool selected = i < selectionCount && selections[size_t(i)];
        if (!selected && !tileMarks)
            continue;
        TTile *tile = fetched ? FRenderedTiles[size_t(i)] : library.getTile(i);
        // A function rather than a value, so the rectangle is calculated only when a mark is
        // really added.
        const auto cell = [this, i] { return getTileCell(i); };
        // One tile can get several boxes. They are added in the order selected, duplicate, empty,
        // and each test stands alone.
        if (selected)
            marks.push_back(std::make_unique<TPixelAlignedBoxRenderer>(cell(), TPixel::fromDword(0xFFFF00FFu), 2,
                                                                       TPixel::fromDword(0x50FF00FFu)));
        const bool duplicate = tile != nullptr && (fetched ? FRenderedDuplicates[size_t(i)] != 0 : tile->hasDuplicate());
        if (display.markDuplicateTiles && duplicate)
            marks.push_back(std::make_unique<TPixelAlignedBoxRenderer>(cell(), TPixel::fromDword(0xB0FF0000u), 2,
                                                                       TPixel::fromDword(0x50FFFF00u)));
        // Tile 0 gets no mark for being empty. The other commands treat it as special too: it is
        // neither moved nor used as a place for inserting.
        if (i > 0 && display.markEmptyTiles && tile != nullptr && tile->isEmpty(background))
            marks.push_back(std::make_unique<TPixelAlignedBoxRenderer>(cell(), TPixel::fromDword(0xB0008000u), 2,
                                                                       TPixel::fromDword(0x80008000u)));
    }
}

// The counterpart of useTileAsBrush: takes the tile number from the current brush and makes it the
// only selected and focused tile, or leaves nothing selected if the brush is not a library tile.
void TDlgTilePalette::selectTileFromBrush()
{
    FSelection->clear();
    TBitmapBrush *brush = bitmapBrush();
    if (brush != nullptr && brush->tileNumber() != noTileNumber) {
        const int32_t number = brush->tileNumber();
        // The selection has the size of the last render, and the library may have grown since.
        // Number 12 with a size of 10 enlarges it to 13; the next render sets it to the real tile
        // count.
        if (number >= FSelection->getSize())
            FSelection->resize(number + 1);
        FSelection->select(number, true);
        FSelection->setFocused(number);
    }
    updateSelectedTileLabel();
}

void TDlgTilePalette::ensureActiveTileInView()
{
    if (FProject == nullptr || !FSelection->hasFocused())
        return;
    TTileMapEngine *engine = FProject->tileMapEngine();
    if (engine == nullptr || engine->getTileLibrary() == nullptr)
        return;
    // The focus can come from a brush number beyond the present library, and getTileCell does not
    // check the upper end.
    if (FSelection->focused() < engine->getTileLibrary()->getTileCount())
        FTilesDisplayFrame->ensureVisible(getTileCell(FSelection->focused()));
}

void TDlgTilePalette::processMouseWheel(int32_t wheeldelta)
{
    // Only the sign counts, one step per call; 0 is taken as down.
    if (wheeldelta <= 0)
        FTilesDisplayFrame->executeWheelDown();
    else
        FTilesDisplayFrame->executeWheelUp();
}

// ---- zoom ----------------------------------------------------------------------------------------------

void TDlgTilePalette::scrollBarScaleChange()
{
    const int32_t p = scrollBarScale->value();
    // Below zero each step is a tenth, above it a whole factor: -3 gives 0.7, 0 gives 1 and 3
    // gives 4.
    const float zoom = p < 0 ? float(p) * 0.1f + 1.0f : float(p + 1);
    FTilesDisplayFrame->setScaleFactor(zoom);
    // The factor is read back from the frame, so the project stores the one that the display uses.
    if (FProject != nullptr)
        FProject->projectSettings()->setTileWindowZoomFactor(FTilesDisplayFrame->scaleFactor());
    if (zoom >= 1.0f)
        labelScaleValue->setText(QStringLiteral("x") + QString::number(int32_t(std::trunc(zoom))));
    else
        labelScaleValue->setText(QString::number(std::lround(zoom * 100.0f)) + QStringLiteral("%"));
    // Another scale can change how many cells fit into the width, so the grid is laid out anew and
    // not just drawn larger.
    updateAllTiles();
}

void TDlgTilePalette::setScaleBarFromZoom(float zoom)
{
    // A stored zoom of zero or one that is not a finite number cannot be mapped to a step, so it
    // is treated as x1.
    if (zoom == 0.0f || !std::isfinite(zoom))
        zoom = 1.0f;
    // The bar's own zooms (1 - 0.3 and the like) come back a hair below the step they stand for;
    // a small tolerance keeps them on their step.
    constexpr double tolerance = 1e-4;
    // A zoom of 0.7 gives 7 - 10 = -3 and a zoom of 4 gives 4 - 1 = 3, the inverse of
    // scrollBarScaleChange. Values between two steps go down to the lower one: 2.5 becomes
    // position 1, which is x2.
    const int32_t position = zoom < 1.0f ? int32_t(std::trunc(double(zoom) * 10.0 + tolerance)) - 10
                                         : int32_t(std::trunc(double(zoom) + tolerance)) - 1;
    // The bar limits the value to its range, so a zoom of 20 ends at position 9.
    scrollBarScale->setValue(position);
}

// ---- mouse ---------------------------------------------------------------------------------------------

void TDlgTilePalette::updateSelectedTileLabel()
{
    labelSelectedTileIndex->setText(FSelection->hasFocused() ? QString::number(FSelection->focused())
                                                             : QStringLiteral("-"));
}

// A press selects the tile under the pointer. The left button also makes it the brush and
// remembers the place as a possible start of a drag, which tilesMouseUp completes; the right
// button opens the command menu for it.
void TDlgTilePalette::tilesMouseDown(TExtendedMouseButton button, TShiftState shift, TFloatPoint pos)
{
    scrollBarScale->setFocus();
    // Cleared before the checks, so a press that ends early leaves no start from an earlier one
    // for tilesMouseUp.
    FLatestMouseDown = TFloatPoint::asEmpty();
    // The second press of a double-click must neither start a drag nor pick the brush again;
    // tilesDoubleClick deals with it.
    if (shift.contains(ssDouble))
        return;
    if (FProject == nullptr || FProject->tileMapEngine() == nullptr ||
        FProject->tileMapEngine()->getTileLibrary() == nullptr)
        return;
    ITileLibrary &library = *FProject->tileMapEngine()->getTileLibrary();
    const int32_t n = library.getTileCount();
    tileIndex = tileIndexAt(pos);
    // The grid can have cells after the last tile, and a press on one of those changes nothing.
    if (tileIndex < 0 || tileIndex >= n)
        return;
    if (FSelection->getSize() != n)
        FSelection->resize(n);
    // The modifier keys are not handed on, so Ctrl and Shift do not extend the selection here.
    FSelection->processSelectAction(TShiftState(), tileIndex);
    renderTiles(false);
    if (!FSelection->hasFocused())
        return;
    TTile *focused = library.getTile(FSelection->focused());
    if (button == embLeft) {
        FLatestMouseDown = pos;
        useTileAsBrush(focused);
    } else if (button == embRight) {
        // Read after renderTiles, which has just refreshed the duplicate states. The popup call
        // returns at once, so the label below is updated while the menu is open.
        actionJoinDuplicateTiles->setEnabled(focused != nullptr && focused->hasDuplicate());
        popupMenuTiles->popup(QCursor::pos());
    }
    updateSelectedTileLabel();
}

void TDlgTilePalette::tilesMouseMove(TShiftState /*shift*/, TFloatPoint pos)
{
    const int32_t n = FProject != nullptr && FProject->tileMapEngine() != nullptr &&
                              FProject->tileMapEngine()->getTileLibrary() != nullptr
                          ? FProject->tileMapEngine()->getTileLibrary()->getTileCount()
                          : 0;
    const int32_t index = tileIndexAt(pos);
    // Cells after the last tile and places outside the grid show no zoom window; without a project
    // the count is 0 and nothing passes.
    if (index >= 0 && index < n)
        showTileZoom(index);
    else
        hideTileZoom();
    // More than 4 bitmap pixels in either direction are needed, so 5 to the right is enough and
    // exactly 4 is not. This only sets the pointer shape: tilesMouseUp decides by the cells of
    // press and release, not by this distance.
    if (!FLatestMouseDown.isEmpty() && (std::abs(pos.Fx - FLatestMouseDown.Fx) > dragThreshold ||
                                        std::abs(pos.Fy - FLatestMouseDown.Fy) > dragThreshold))
        FTilesDisplayFrame->Paintbox->setCursor(Qt::DragMoveCursor);
}

// The common gate for moving, inserting and joining tiles. It returns the engine only if all
// connected projects are loaded and sync mode is on; otherwise it has already told the user why,
// and the caller just stops.
TTileMapEngine *TDlgTilePalette::engineForTileChange()
{
    TTileMapEngine *engine = FProject != nullptr ? FProject->tileMapEngine() : nullptr;
    if (engine == nullptr || engine->getTileLibrary() == nullptr)
        return nullptr;
    if (!engine->isAllConnectedProjectsLoaded(false)) {
        showError("STRING_CONST.tileMapping.error.connectedProjectsNotLoaded");
        return nullptr;
    }
    if (!engine->syncModeEnabled()) {
        showError("STRING_CONST.tileMapping.error.syncModeRequired");
        return nullptr;
    }
    return engine;
}

void TDlgTilePalette::tilesMouseUp(TExtendedMouseButton button, TShiftState /*shift*/, TFloatPoint pos)
{
    if (button == embLeft && FProject != nullptr && FProject->tileMapEngine() != nullptr &&
        FProject->tileMapEngine()->getTileLibrary() != nullptr) {
        ITileLibrary &library = *FProject->tileMapEngine()->getTileLibrary();
        const int32_t n = library.getTileCount();
        // Without a left press before it the position is empty, which gives -1 and fails the check
        // for at least 1 below. A release on a cell after the last tile fails by its upper end.
        const int32_t start = std::min(tileIndexAt(FLatestMouseDown), n - 1);
        const int32_t destination = tileIndexAt(pos);
        // Tile 0 is never moved, and nothing moves onto it.
        if (start != destination && start >= 1 && start <= n - 1 && destination >= 1 && destination <= n - 1) {
            // Asked only once a real move is certain, so a simple click on a tile does not bring
            // up an error message.
            if (TTileMapEngine *engine = engineForTileChange()) {
                auto libraryRecorder = std::make_unique<TTileLibraryModificationRecorder>();
                auto mapRecorder = std::make_unique<TTileMapModificationRecorder>();
                // The recorders collect what the move changes in maps and library. A false result
                // means that the move did not go through, so no step is added here, but the view
                // is refreshed because the library may still have been touched.
                if (!TTileMappingUtils::runRecordedTileChange(*FProject, mapRecorder, libraryRecorder, [&] {
                        engine->moveTile(start, destination, *mapRecorder, *libraryRecorder);
                    })) {
                    FLatestMouseDown = TFloatPoint::asEmpty();
                    FTilesDisplayFrame->Paintbox->unsetCursor();
                    afterTileLibraryChange();
                    return;
                }
                // The recorders pass to the history step, which owns them from here on, so they
                // must not be used after this.
                if (TOperationHistory *history = FProject->operationHistory())
                    history->append(std::make_unique<TTileEngineOperation>(history, QString(), std::move(mapRecorder),
                                                                           std::move(libraryRecorder)));
                FSelection->resize(n);
                FSelection->clear();
                FSelection->select(destination, true);
                FSelection->setFocused(destination);
                // The brush still carries the tile's old number. Picking the tile again at its new
                // place gives the brush the right one, which selectTileFromBrush relies on later.
                useTileAsBrush(library.getTile(destination));
                afterTileLibraryChange();
                updateSelectedTileLabel();
            }
        }
    }
    // Runs for each button and also when nothing was moved, so that every release ends the drag.
    FLatestMouseDown = TFloatPoint::asEmpty();
    FTilesDisplayFrame->Paintbox->unsetCursor();
}

// The start of a drag is kept, so the pointer may leave the tiles and come back before the button
// is released.
void TDlgTilePalette::tilesMouseLeave()
{
    hideTileZoom();
    FTilesDisplayFrame->Paintbox->unsetCursor();
}

void TDlgTilePalette::tilesDoubleClick(TFloatPoint /*pos*/)
{
    if (FProject == nullptr || !FSelection->hasFocused() || FProject->tileMapEngine() == nullptr ||
        FProject->tileMapEngine()->getTileLibrary() == nullptr)
        return;
    // The tile is the focused one, selected by the first press of the double-click.
    TTile *tile = FProject->tileMapEngine()->getTileLibrary()->getTile(FSelection->focused());
    if (tile == nullptr || !tileSettingsEditor)
        return;
    // The tiles are shared by the connected projects, so a confirmed change marks all of them as
    // unsaved.
    if (tileSettingsEditor(*tile, this))
        FProject->tileMapEngine()->setUnsavedChangesToAllProjects();
}

void TDlgTilePalette::tilesDisplayResize()
{
    // The column count follows the width of the frame, so a new size can move every cell.
    updateAllTiles();
}

// ---- zoom window -----------------------------------------------------------------------------------------

void TDlgTilePalette::showTileZoom(int32_t index)
{
    if (FProject == nullptr || FProject->tileMapEngine() == nullptr ||
        FProject->tileMapEngine()->getTileLibrary() == nullptr)
        return;
    ITileLibrary &library = *FProject->tileMapEngine()->getTileLibrary();
    TTile *tile = library.getTile(index);
    // An index without a tile shows the library's empty tile instead.
    if (tile == nullptr)
        tile = library.getEmptyTile();
    if (tile == nullptr)
        return;
    const TTileView view(*FProject, *tile);
    // Four times the palette's own scale, where scales below 1 count as 1, so the zoom starts at 4
    // or more.
    int32_t zoom = int32_t(std::trunc(std::max(FTilesDisplayFrame->scaleFactor(), 1.0f) * 4.0f));
    const int32_t m = std::max(1, std::min(view.bitmap().getWidth(), view.bitmap().getHeight()));
    // Makes the shorter side at least 64 pixels: an 8 by 8 tile at zoom 4 has only 32, so the zoom
    // becomes 64 / 8 + 1 = 9, which gives 72. The minimum of 1 for m prevents a division by zero.
    if (zoom * m < 64)
        zoom = 64 / m + 1;
    FTileZoomWindow->showTile(*tile, index, view.bitmap(), zoom, FProject->projectSettings()->pixelSize());

    // Beside the pointer, on the side where the window fits on the pointer's screen.
    const QPoint cursor = QCursor::pos();
    const QScreen *screen = QGuiApplication::screenAt(cursor);
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    // If no screen is known at all, a very large area stands in, so the window goes right of and
    // below the pointer in ordinary positions.
    const QRect desktop = screen != nullptr ? screen->geometry() : QRect(0, 0, 1 << 20, 1 << 20);
    const int width = FTileZoomWindow->width();
    const int height = FTileZoomWindow->height();
    // QRect::right() is the last column inside, hence the + 1. On a screen 1920 wide, with a
    // window of 100 and the pointer at 1850, 1974 does not fit, so the window goes left to 1850 -
    // 100 - 8 = 1742. The height works the same way.
    const int x = cursor.x() + width + 24 < desktop.right() + 1 ? cursor.x() + 24 : cursor.x() - width - 8;
    const int y = cursor.y() + height + 24 < desktop.bottom() + 1 ? cursor.y() + 24 : cursor.y() - height - 8;
    FTileZoomWindow->move(x, y);
    FTileZoomWindow->show();
    FTileZoomWindow->raise();
}

void TDlgTilePalette::hideTileZoom()
{
    FTileZoomWindow->hide();
}

// ---- brush and library changes ----------------------------------------------------------------------------

void TDlgTilePalette::useTileAsBrush(TTile *tile)
{
    // Copies the tile's pixels into the brush, gives it the tile's number and the project's
    // colours, and announces the new brush. When the picking fails, number and palettes stay as
    // they were and no event is sent.
    TBitmapBrush *brush = bitmapBrush();
    if (tile == nullptr || brush == nullptr || FProject == nullptr)
        return;
    TTileMapEngine *engine = FProject->tileMapEngine();
    if (engine == nullptr || engine->getTileLibrary() == nullptr)
        return;
    if (!brush->pickFromFrames(&tile->colorFrame(), tile->alphaFrame(),
                               TRectangle::fromValues(0, 0, engine->tileWidth(), engine->tileHeight()),
                               FProject->transparentColorIndex()))
        return;
    int32_t number = noTileNumber;
    const std::vector<TTile *> tiles = engine->getTileLibrary()->getTiles();
    // The tile is looked for by its address and not by its content, so of two equal tiles the one
    // that was clicked gives the number. A tile outside the library leaves noTileNumber.
    const auto found = std::find(tiles.begin(), tiles.end(), tile);
    if (found != tiles.end())
        number = int32_t(found - tiles.begin());
    brush->setTileNumber(uint16_t(number));
    // The brush takes the project's present colours, since the tile's own table may differ from
    // them.
    if (TFrame *brushColor = brush->getCurrentFrame(fctIndexedColor))
        if (const TFrame *projectColor = FProject->getSelectedFramePlane(fctIndexedColor))
            brushColor->setPalette(projectColor->getRgbTablePtr(), fpsOverrideBackup);
    if (FProject->isAlphaEnabled())
        if (TFrame *brushAlpha = brush->getCurrentFrame(fctAlpha))
            if (const TFrame *projectAlpha = FProject->getSelectedFramePlane(fctAlpha))
                brushAlpha->setPalette(projectAlpha->getRgbTablePtr(), fpsOverrideBackup);
    appEventQueue().process(std::make_unique<TBrushRedefinitionEvent>(brush));
    appEventQueue().process(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueCanvasOverlaysChanged}));
    // Switches to placing tiles only if the user asked for it, and sends the event only when the
    // mode really changes.
    if (appPresets.autoActivateTilePlaceMode && engine->updateMode() != tmumPlaceTiles) {
        engine->setUpdateMode(tmumPlaceTiles);
        appEventQueue().process(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueTileMappingEditOptions}));
    }
}

// The shared ending of the library edits in this window. The maps are rendered before the events
// go out, so whoever reacts finds finished pictures.
void TDlgTilePalette::afterTileLibraryChange()
{
    if (FProject == nullptr || FProject->tileMapEngine() == nullptr)
        return;
    TTileMapEngine *engine = FProject->tileMapEngine();
    engine->setUnsavedChangesToAllProjects();
    if (engine->getTileLibrary() != nullptr)
        engine->getTileLibrary()->markAmbiguousTiles();
    engine->renderMaps(true);
    appEventQueue().process(TFrameModificationEvent::createForActiveFrame(FProject));
    // ueTileLibrary also comes back to this palette's own event handler, which calls
    // updateAllTiles; that is why nothing is painted here directly.
    appEventQueue().process(
        std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueTileLibrary}));
}

// ---- tile commands ---------------------------------------------------------------------------------------

void TDlgTilePalette::insertTile(bool duplicate)
{
    // Needs a focused tile other than 0, because nothing may be inserted before the first tile.
    if (FProject == nullptr || !FSelection->hasFocused() || FSelection->focused() <= 0)
        return;
    TTileMapEngine *engine = engineForTileChange();
    if (engine == nullptr)
        return;
    ITileLibrary &library = *engine->getTileLibrary();
    // A focus beyond the library is limited to its end.
    const int32_t position = std::min(FSelection->focused(), library.getTileCount());
    const TTile *source = duplicate ? library.getTile(position) : library.getEmptyTile();
    if (source == nullptr)
        return;
    auto libraryRecorder = std::make_unique<TTileLibraryModificationRecorder>();
    auto mapRecorder = std::make_unique<TTileMapModificationRecorder>();
    bool inserted = false;
    if (!TTileMappingUtils::runRecordedTileChange(*FProject, mapRecorder, libraryRecorder, [&] {
            // Works on a copy, so resetting the hashes does not touch the source, which may itself
            // be a tile of this library.
            TTile tile(*source);
            tile.resetHashes();
            inserted = engine->insertTile(position, tile, *mapRecorder, *libraryRecorder);
        })) {
        // A change whose take-back failed stays as a step: the palette shows the library as it is.
        afterTileLibraryChange();
        return;
    }
    // The run can succeed although the engine refused the tile. Nothing has changed then, so no
    // empty step goes into the history.
    if (!inserted)
        return;
    if (TOperationHistory *history = FProject->operationHistory())
        history->append(std::make_unique<TTileEngineOperation>(history, QString(), std::move(mapRecorder),
                                                               std::move(libraryRecorder)));
    afterTileLibraryChange();
}

void TDlgTilePalette::actionInsertEmptyTileExecute()
{
    insertTile(false);
}

void TDlgTilePalette::actionInsertDuplicateTileExecute()
{
    insertTile(true);
}

void TDlgTilePalette::actionJoinDuplicateTilesExecute()
{
    if (FProject == nullptr)
        return;
    TTileMapEngine *engine = engineForTileChange();
    if (engine == nullptr)
        return;
    // Ends a tool that may still be at work before the tiles and maps beneath it change.
    TOperationUtil::cancelAnyTooling(*FProject, false, false, false);
    auto libraryRecorder = std::make_unique<TTileLibraryModificationRecorder>();
    auto mapRecorder = std::make_unique<TTileMapModificationRecorder>();
    if (!TTileMappingUtils::runRecordedTileChange(*FProject, mapRecorder, libraryRecorder, [&] {
            // The focused tile is passed to the join as its first argument, or -1 if there is
            // none.
            engine->joinDuplicateTiles(FSelection->hasFocused() ? FSelection->focused() : -1, *mapRecorder,
                                       *libraryRecorder);
        })) {
        afterTileLibraryChange();
        return;
    }
    // A join that found nothing to join leaves no empty step in the history.
    if (!mapRecorder->isEmpty() || !libraryRecorder->isEmpty())
        if (TOperationHistory *history = FProject->operationHistory())
            history->append(std::make_unique<TTileEngineOperation>(history, QString(), std::move(mapRecorder),
                                                                   std::move(libraryRecorder)));
    afterTileLibraryChange();
}

void TDlgTilePalette::actionRemoveSelectedTilesExecute()
{
    if (FProject == nullptr)
        return;
    TTileMappingUtils::removeSelectedTiles(*FProject, *FSelection);
    afterTileLibraryChange();
}

void TDlgTilePalette::actionEmptySelectedTilesExecute()
{
    if (FProject == nullptr)
        return;
    TTileMappingUtils::emptySelectedTiles(*FProject, *FSelection);
    afterTileLibraryChange();
}

void TDlgTilePalette::actionRemoveUnusedTilesExecute()
{
    if (FProject == nullptr || FProject->tileMapEngine() == nullptr)
        return;
    // The list of unused tiles is complete before the first one is removed, so the removal does
    // not disturb the search.
    TTileMappingUtils::removeTiles(*FProject, FProject->tileMapEngine()->findUnusedTiles());
    afterTileLibraryChange();
}

void TDlgTilePalette::actionEmptyUnusedTilesExecute()
{
    if (FProject == nullptr || FProject->tileMapEngine() == nullptr)
        return;
    TTileMappingUtils::emptyTiles(*FProject, FProject->tileMapEngine()->findUnusedTiles());
    afterTileLibraryChange();
}

// ---- window events ---------------------------------------------------------------------------------------

void TDlgTilePalette::miAutoActivateTilePlaceModeClick()
{
    appPresets.autoActivateTilePlaceMode = miAutoActivateTilePlaceMode->isChecked();
}

void TDlgTilePalette::miDisplaySettingsClick()
{
    if (FProject == nullptr || !displaySettingsEditor)
        return;
    // The settings decide the column count and which marks are drawn, so an accepted dialog needs
    // a full render.
    if (displaySettingsEditor(*FProject, this))
        updateAllTiles();
}

void TDlgTilePalette::fitBottomPanel()
{
    // The bar keeps the height its controls ask for, and the tile display with its stretch factor
    // takes all the rest.
    panelBottom->setFixedHeight(panelBottom->sizeHint().height());
}

void TDlgTilePalette::FormShow()
{
    if (FProject == nullptr)
        return;
    // The preset may have changed while the window was hidden. setChecked does not emit triggered,
    // so this does not write the preset back.
    miAutoActivateTilePlaceMode->setChecked(appPresets.autoActivateTilePlaceMode);
    updateAllTiles();
    fitBottomPanel();
}

void TDlgTilePalette::showEvent(QShowEvent *event)
{
    TToolingForm::showEvent(event);
    FormShow();
}

void TDlgTilePalette::resizeEvent(QResizeEvent *event)
{
    TToolingForm::resizeEvent(event);
    fitBottomPanel();
    // No forced render: if the new width changes the columns, the bitmap changes its size and
    // renderTiles turns to a full one by itself. Otherwise only changed cells are painted.
    renderTiles(false);
}

void TDlgTilePalette::FormClose()
{
    savePosition();
    // A close by the user switches the preset off, so the window is no longer wanted;
    // applyAutomaticClose sets the flag to avoid this.
    if (!FDontUpdateDisplayPreset)
        appPresets.showTileLibraryWindow = false;
    hideTileZoom();
    TToolingForm::FormClose();
}

void TDlgTilePalette::FormActivate()
{
    TToolingForm::FormActivate();
    // The zoom bar holds the focus for the whole window, and eventFilter takes the arrow keys
    // before they reach it.
    scrollBarScale->setFocus();
    struct TBinding {
        QAction *action;
        const char *item;
    };
    // Links each action to the name under which the host knows its shortcut. The two commands for
    // unused tiles have no entry and so get no key here.
    const TBinding bindings[] = {
        {actionInsertEmptyTile, "shortCutTileLibraryInsertEmptyTile"},
        {actionInsertDuplicateTile, "shortCutTileLibraryInsertDuplicateTile"},
        {actionRemoveSelectedTiles, "shortCutTileLibraryRemoveSelected"},
        {actionJoinDuplicateTiles, "shortCutTileLibraryJoinDuplicates"},
        {actionEmptySelectedTiles, "shortCutTileLibraryEmptySelectedTiles"},
    };
    std::vector<TShortCut> shortcuts;
    for (const TBinding &binding : bindings) {
        // The keys are read anew on each activation, so changed shortcuts apply without making the
        // window again. Without the hook the actions have none.
        const TShortCut key = hostHooks.shortCutOfItem ? hostHooks.shortCutOfItem(binding.item) : scNone;
        binding.action->setShortcut(shortCutToKeySequence(key));
        shortcuts.push_back(key);
    }
    if (hostHooks.setWindowSpecificShortcuts)
        hostHooks.setWindowSpecificShortcuts(shortcuts);
}

void TDlgTilePalette::FormDeactivate()
{
    TToolingForm::FormDeactivate();
    if (hostHooks.setWindowSpecificShortcuts)
        hostHooks.setWindowSpecificShortcuts({});
}

// Returns true when the key was used up. Both keyPressEvent and eventFilter call it, so arrows act
// the same with the focus on the window or on one of its controls.
bool TDlgTilePalette::processArrowKey(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Down: FTilesDisplayFrame->executeWheelDown(); break;
    case Qt::Key_Up: FTilesDisplayFrame->executeWheelUp(); break;
    case Qt::Key_Left:
    // Left and right do nothing but still count as used, because the focused zoom bar would
    // otherwise change the zoom with them.
    case Qt::Key_Right: break;
    default: return false;
    }
    event->accept();
    return true;
}

void TDlgTilePalette::keyPressEvent(QKeyEvent *event)
{
    if (!processArrowKey(event))
        TToolingForm::keyPressEvent(event);
}

bool TDlgTilePalette::eventFilter(QObject *watched, QEvent *event)
{
    // Only controls inside this window are handled; the cast is allowed because the object has
    // just been confirmed as a widget.
    if (watched != this && watched->isWidgetType() && isAncestorOf(static_cast<QWidget *>(watched))) {
        if (event->type() == QEvent::KeyPress && processArrowKey(static_cast<QKeyEvent *>(event)))
            return true;
        // The wheel anywhere in the window scrolls the tiles, also over the zoom bar, which would
        // otherwise take it to change the zoom.
        if (event->type() == QEvent::Wheel) {
            wheelEvent(static_cast<QWheelEvent *>(event));
            return true;
        }
    }
    return TToolingForm::eventFilter(watched, event);
}

void TDlgTilePalette::wheelEvent(QWheelEvent *event)
{
    // Only the direction is passed on, so each wheel event scrolls by one step however large its
    // delta is.
    processMouseWheel(event->angleDelta().y() < 0 ? -1 : 1);
    event->accept();
}

// ---- program-wide access -----------------------------------------------------------------------------------

TDlgTilePalette *tilePaletteWindow()
{
    // Null before the first palette is made and again after it has been destroyed.
    return thePalette.data();
}

void showTilePaletteWindow(TProject *project)
{
    // The constructor enters the new window in thePalette, so after either branch the pointer is
    // set and can be used below.
    if (thePalette == nullptr) {
        QWidget *mainForm = applicationMainForm();
        if (mainForm != nullptr)
            new TDlgTilePalette(mainForm); // owned by the main window, its parent
        else
            parentlessPalette = std::make_unique<TDlgTilePalette>();
    }
    // The project is set before the window is shown because FormShow does nothing without one.
    thePalette->setProject(project);
    thePalette->show();
    // A window that is already visible gets no further show event, so the tiles of a newly set
    // project have to be painted explicitly.
    thePalette->updateAllTiles();
}
