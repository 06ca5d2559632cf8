/*
 * Draws tile numbers over the canvas of a tile-map project. The overlay checks that labels are
 * wanted and cuts the requested areas to the project; the renderer then walks the tiles of an
 * area, picks those the display mode asks for and blends a small outlined text bitmap over their
 * corners. The tile numbers of the current brush are cached together with a fingerprint of the
 * tile library. A changed library shows up as a different fingerprint, while a brush change comes
 * as an application event that sets a flag, and the next render that shows labels then drops the
 * cache.
 */
#include "canvas/TileIndexOverlay.h"

#include <cmath>
#include <memory>
#include <vector>

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/PlaneTypes.h"
#include "core/Preferences.h"
#include "core/RectangleList.h"
#include "image/BaseBitmap.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"

namespace {

ITileIndexTextRenderer *registeredTextRenderer = nullptr;

// The widest label a renderer sizes its bitmap for.
const QString widestLabelText = QStringLiteral("00000");

// Moves the text of the label by one pixel right and down and gives it a one-pixel black outline
// in all eight directions. Only label columns 1 .. textWidth + 1 of rows 1 and below are
// written; the rest keeps its cleared state.
void outlineLabel(TBaseBitmap &label, int32_t textWidth)
{
    const int32_t width = label.getWidth();
    const int32_t height = label.getHeight();
    // The outline is computed from this copy. Testing neighbours in the label itself would take
    // freshly written black pixels for text and let the outline grow.
    std::vector<uint32_t> before(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        label.getPixels(0, y, width, before.data() + size_t(y) * size_t(width));
    const auto alphaAt = [&](int32_t x, int32_t y) -> uint32_t {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        return before[size_t(y) * size_t(width) + size_t(x)] >> 24;
    };
    std::vector<uint32_t> row(static_cast<size_t>(width));
    // Source pixel (x, y) goes to (x + 1, y + 1), so text drawn at (1, 1) ends up at (2, 2) and
    // its outline begins in column 1 of row 1.
    for (int32_t y = 0; y + 1 < height; ++y) {
        label.getPixels(0, y + 1, width, row.data());
        for (int32_t x = 0; x <= textWidth && x + 1 < width; ++x) {
            uint32_t pixel = before[size_t(y) * size_t(width) + size_t(x)];
            if ((pixel >> 24) == 0) {
                bool nextToText = false;
                for (int32_t dy = -1; dy <= 1 && !nextToText; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx)
                        if ((dx || dy) && alphaAt(x + dx, y + dy) != 0) {
                            nextToText = true;
                            break;
                        }
                if (nextToText)
                    pixel = 0xFF000000;
            }
            // Stored even when the pixel stays transparent, which wipes the unshifted text that
            // was in this place.
            row[size_t(x) + 1] = pixel;
        }
        label.setPixels(0, y + 1, width, row.data());
    }
}

// The library's fingerprint: each tile's hash weighted by its position, summed with 32-bit
// wrap-around. An empty library gives 0.
int32_t libraryFingerprint(const ITileLibrary &library)
{
    uint32_t sum = 0;
    for (int32_t k = 0; k < library.getTileCount(); ++k)
        if (TTile *tile = library.getTile(k))
            sum += uint32_t(k + 1) * uint32_t(tile->getHash());
    return int32_t(sum);
}

// Turns brush events into a flag on the overlay and draws nothing itself. It holds a plain
// pointer, so the overlay has to remove it from the queue before it goes away.
class TTileIndexAppEventHandler : public TAppEventHandler {
public:
    explicit TTileIndexAppEventHandler(TTileIndexCanvasOverlay *overlay) : FOverlay(overlay) {}
    bool canProcess(TAppEvent &event) override
    {
        return dynamic_cast<TBrushRedefinitionEvent *>(&event) || dynamic_cast<TBrushModificationEvent *>(&event) ||
               dynamic_cast<TBrushActiveFrameChangedEvent *>(&event);
    }
    void process(TAppEvent &) override { FOverlay->registerBrushTilesRedraw(); }

private:
    TTileIndexCanvasOverlay *FOverlay;
};

std::unique_ptr<TCanvasElement> makeTileIndexOverlay(TProject &project, const QString &id, int32_t zOrderPosition)
{
    return std::make_unique<TTileIndexCanvasOverlay>(id, zOrderPosition, &project);
}

} // namespace

void registerTileIndexTextRenderer(ITileIndexTextRenderer *renderer)
{
    registeredTextRenderer = renderer;
}

ITileIndexTextRenderer *tileIndexTextRenderer()
{
    return registeredTextRenderer;
}

// --- TTileIndexRenderer ---------------------------------------------------------------------------

TTileIndexRenderer::TTileIndexRenderer(TProject *project) : FProject(project)
{
    resetBrushTiles();
}

void TTileIndexRenderer::resetBrushTiles()
{
    FBrushTileIndices.clear();
    FBrushIndicesLibraryHash = 0;
}

// Searches the library again when its fingerprint differs from the stored one. A brush change
// doesn't alter the fingerprint, so resetBrushTiles has to come first in that case. Expects a
// project with a tile-map engine, which render checks before the call.
void TTileIndexRenderer::refreshBrushTiles()
{
    const ITileLibrary *library = FProject->tileMapEngine()->tileLibrary().get();
    const int32_t fingerprint = library ? libraryFingerprint(*library) : 0;
    // Without a library the fingerprint is 0, the same as after a reset, so this return also keeps
    // the search below from using a null library then.
    if (fingerprint == FBrushIndicesLibraryHash)
        return;
    FBrushTileIndices.clear();
    if (TBitmapBrush *brush = bitmapBrush()) {
        if (const TFrame *colorFrame = brush->getCurrentFrame(fctIndexedColor))
            for (const int32_t index : FProject->tileMapEngine()->tileLibrary()->findFirstMatchingTileIndices(
                     *colorFrame, brush->getCurrentFrame(fctAlpha)))
                FBrushTileIndices.insert(index);
        // Number 0 means the brush has no tile of its own; render likewise skips cells with index
        // 0.
        if (brush->tileNumber() != 0)
            FBrushTileIndices.insert(brush->tileNumber());
    }
    FBrushIndicesLibraryHash = fingerprint;
}

void TTileIndexRenderer::render(const TRectangle &area, TBaseBitmap &canvasBitmap,
                                ICanvasViewInformation &canvasViewInformation)
{
    if (!FProject || FProject->projectType != ptTileMap)
        return;
    TTileMapEngine *engine = FProject->tileMapEngine();
    if (!engine || engine->showTileIndexesOnCanvas() == tidmNone)
        return;
    const TProjectLayer *activeLayer = FProject->getLayerStack().getActiveLayer();
    if (!activeLayer)
        return;
    const int32_t activeFrameIndex = FProject->getActiveFrameIndex();
    const TTileMap *tileMap = engine->getTileMap(activeLayer->id(), activeFrameIndex);
    if (!tileMap)
        return;
    refreshBrushTiles();

    TRectangle projectArea = area;
    projectArea.clip(canvasViewInformation.getViewPortProject());
    if (projectArea.isEmpty())
        return;
    ITileIndexTextRenderer *textRenderer = tileIndexTextRenderer();
    const int32_t tileWidth = engine->tileWidth();
    const int32_t tileHeight = engine->tileHeight();
    if (!textRenderer || tileWidth <= 0 || tileHeight <= 0)
        return;
    // Canvas pixels per project pixel, kept per axis because project pixels need not be square.
    const double scaleX = double(canvasViewInformation.getPixelSize().x) * canvasViewInformation.getScale();
    const double scaleY = double(canvasViewInformation.getPixelSize().y) * canvasViewInformation.getScale();
    const int32_t fontHeight = textRenderer->fontHeight();
    // Tiles too small on screen get no labels at all.
    if (double(fontHeight) + 4 > scaleY * tileHeight)
        return;
    const int32_t widestLabel = int32_t(std::trunc(scaleX * tileWidth));
    TBaseBitmap label;
    // One bitmap serves all labels of this call, so its width is taken from the widest text
    // instead of being set per tile.
    if (!label.resize(textRenderer->textWidth(widestLabelText) + 4, fontHeight + 4, true))
        return;

    // A floating block of tiles shows its own cells over the map's.
    const TTileMap *floatingMap = nullptr;
    TPoint floatingOffset(0, 0);
    if (FProject->isFloatingSelectionActive()) {
        const TFloatingPixelDefinition *floating = FProject->floatingPixelDefinition();
        const TFloatingPixelData *data = floating->pixelData();
        if (data && data->containsTileMapData()) {
            if (const TFloatingPixelLayer *layer = data->getLayer(activeLayer->id())) {
                const int32_t floatingFrameIndex = data->getFrameIndex(activeFrameIndex);
                // The floating data has its own frame numbering, so the translated index is
                // checked at both ends before use. If it fails, floatingMap stays null and the
                // map's own cells are labelled.
                if (floatingFrameIndex >= 0 && size_t(floatingFrameIndex) < layer->tileMaps().size())
                    floatingMap = layer->tileMaps()[size_t(floatingFrameIndex)].get();
                floatingOffset = engine->getTilePos(floating->offset());
            }
        }
    }

    const ITileLibrary *library = engine->tileLibrary().get();
    const TTileIndexDisplayMode mode = engine->showTileIndexesOnCanvas();
    const TRectangle viewPortCanvas = canvasViewInformation.getViewPortCanvas();
    const TRectangle viewPortProject = canvasViewInformation.getViewPortProject();
    const TRectangle tileArea = engine->getTileArea(projectArea);
    for (int32_t row = tileArea.top; row < tileArea.top + tileArea.height; ++row) {
        for (int32_t column = tileArea.left; column < tileArea.left + tileArea.width; ++column) {
            const TTileReference *reference = nullptr;
            // The floating map counts cells from its own corner: with an offset of (3, 2), project
            // cell (5, 4) reads floating cell (2, 2). A floating cell that exists but has index 0
            // still hides the map's cell, which then gets no label.
            if (floatingMap)
                reference = floatingMap->getTile(column - floatingOffset.x, row - floatingOffset.y);
            if (!reference)
                reference = tileMap->getTile(column, row);
            if (!reference || reference->tileIndex == 0)
                continue;
            const int32_t tileIndex = reference->tileIndex;
            const TTile *libraryTile = library ? library->getTile(tileIndex) : nullptr;
            const bool hasDuplicate = libraryTile && libraryTile->hasDuplicate();
            const bool brushTile = FBrushTileIndices.count(tileIndex) != 0;
            const bool mirrored = reference->orientation.isUsed();
            // In duplicates mode a tile missing from the library keeps its label, since nothing
            // shows that it is unique.
            if ((mode == tidmDuplicates && libraryTile && !hasDuplicate) || (mode == tidmBrush && !brushTile) ||
                (mode == tidmMirrored && !mirrored))
                continue;
            const QString text = QString::number(tileIndex);
            const int32_t textWidth = textRenderer->textWidth(text);
            // Decided per label, unlike the height test: at the same zoom a short number may fit
            // its tile while a longer one is left out.
            if (widestLabel < textWidth + 4)
                continue;
            // Tile corner to canvas: column 3 of 16-pixel tiles, a view starting at project x 10
            // and scale 2 give (48 - 10) * 2 = 76, plus the view's left edge and 1 pixel of inset.
            const int32_t x = viewPortCanvas.left +
                              int32_t(std::trunc((double(column) * tileWidth - viewPortProject.left) * scaleX)) + 1;
            const int32_t y = viewPortCanvas.top +
                              int32_t(std::trunc((double(row) * tileHeight - viewPortProject.top) * scaleY)) + 1;
            // The first match wins, so a brush tile that is also a duplicate or mirrored gets the
            // brush colour.
            const uint32_t color = brushTile      ? brushTileColor
                                   : hasDuplicate ? duplicateTileColor
                                   : mirrored     ? mirroredTileColor
                                                  : plainTileColor;
            // renderText leaves the pixels around the text alone, so the previous label would show
            // through without this.
            label.clear();
            // Starting at (1, 1) leaves a free column and row before the text, from which
            // outlineLabel makes the left and top outline.
            textRenderer->renderText(label, 1, 1, text, TPixel::fromDword(color));
            outlineLabel(label, textWidth);
            // Columns 0 to textWidth + 1 are copied, ending at the last column outlineLabel
            // writes.
            canvasBitmap.combinePixels(x, y, textWidth + 2, label.getHeight(), label, 0, 0, 255);
        }
    }
}

// --- TTileIndexCanvasOverlay ----------------------------------------------------------------------

TTileIndexCanvasOverlay::TTileIndexCanvasOverlay(const QString &id, int32_t zOrderPosition, TProject *project)
    : TCanvasElement(id, zOrderPosition), FProject(project), FTileIndexRenderer(project)
{
    setVisible(true);
    // Without an event queue the overlay still draws, but brush changes reach it only through
    // registerBrushTilesRedraw.
    if (isAppEventQueueInitialized())
        FAppEventHandler = appEventQueue().addHandler(std::make_unique<TTileIndexAppEventHandler>(this));
}

TTileIndexCanvasOverlay::~TTileIndexCanvasOverlay()
{
    // The queue owns the handler, so if the queue is already gone the stored pointer must not be
    // used.
    if (FAppEventHandler && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FAppEventHandler);
}

bool TTileIndexCanvasOverlay::supportsCanvas(const QString &canvasId) const
{
    if (canvasId == canvasIdPreviewWindow)
        return appPresets.showTileIndicesInPreviewWindow;
    return true;
}

// Tests the layer's effective visibility and the engine's sync mode, which the renderer doesn't
// look at when called directly.
bool TTileIndexCanvasOverlay::labelsShown() const
{
    if (!FProject || !FProject->isTileMappingEnabled())
        return false;
    const TTileMapEngine *engine = FProject->tileMapEngine();
    if (!engine || engine->showTileIndexesOnCanvas() == tidmNone || !engine->syncModeEnabled())
        return false;
    const TProjectLayer *activeLayer = FProject->getLayerStack().getActiveLayer();
    return activeLayer && activeLayer->isEffectivelyVisible();
}

void TTileIndexCanvasOverlay::render(const TRectangleList &projectAreas, TBaseBitmap &canvasBitmap,
                                     ICanvasViewInformation &canvasViewInformation)
{
    // Returning before the flag is read keeps a pending brush redraw alive until labels are shown
    // again.
    if (!labelsShown())
        return;
    const TRectangle projectRectangle = TRectangle::fromValues(FProject->getWidth(), FProject->getHeight());
    // The given areas are ignored here because the whole project covers them. The reset has to
    // precede the render, or the renderer would find an unchanged fingerprint and colour by the
    // old brush.
    if (FBrushTilesRedrawRequired) {
        // The brush's tiles may sit anywhere: every label gets its colour again.
        FTileIndexRenderer.resetBrushTiles();
        FTileIndexRenderer.render(projectRectangle, canvasBitmap, canvasViewInformation);
        FBrushTilesRedrawRequired = false;
        return;
    }
    for (int32_t i = 0; i < projectAreas.count(); ++i) {
        TRectangle area = projectAreas.get(i);
        area.clip(projectRectangle);
        if (!area.isEmpty())
            FTileIndexRenderer.render(area, canvasBitmap, canvasViewInformation);
    }
}

void registerTileIndexOverlay()
{
    registerProjectCanvasElementMaker(tileIndicesElementId, makeTileIndexOverlay);
}

void unregisterTileIndexOverlay()
{
    registerProjectCanvasElementMaker(tileIndicesElementId, nullptr);
}
