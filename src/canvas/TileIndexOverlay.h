#pragma once

#include <cstdint>
#include <unordered_set>

#include <QString>

#include "canvas/CanvasElements.h"
#include "core/GlobalDefinitions.h"
#include "core/Rectangle.h"

class TAppEventHandler;
class TBaseBitmap;
class TProject;

// Draws the text of tile labels. The program's small bitmap font provides it; until one is
// registered no label is drawn.
class ITileIndexTextRenderer {
public:
    virtual ~ITileIndexTextRenderer() = default;
    virtual int32_t fontHeight() const = 0;
    // The text's width in pixels, characters spaced as labels space them.
    virtual int32_t textWidth(const QString &text) const = 0;
    // Draws the text's opaque pixels in the colour with the text's top-left at (x, y); leaves the
    // other pixels as they are.
    virtual void renderText(TBaseBitmap &bitmap, int32_t x, int32_t y, const QString &text, TPixel color) = 0;
};

// The renderer is borrowed: its owner unregisters it (null) before it goes.
void registerTileIndexTextRenderer(ITileIndexTextRenderer *renderer);
ITileIndexTextRenderer *tileIndexTextRenderer();

// Labels the placed tiles of a tile-map project with their tile numbers, at each tile's top-left
// corner with a black outline, coloured by what is special about the tile.
class TTileIndexRenderer {
public:
    explicit TTileIndexRenderer(TProject *project);

    // Forgets the tiles of the current brush, so the next render finds them again.
    void resetBrushTiles();
    // The labels of the tiles that meet the project area.
    void render(const TRectangle &area, TBaseBitmap &canvasBitmap, ICanvasViewInformation &canvasViewInformation);

    // The tile numbers the current brush uses (its tiles found in the library, and its own).
    const std::unordered_set<int32_t> &brushTileIndices() const { return FBrushTileIndices; }

    static constexpr uint32_t brushTileColor = 0xFFFF00FF;     // magenta
    static constexpr uint32_t duplicateTileColor = 0xFFFF0000; // red
    static constexpr uint32_t mirroredTileColor = 0xFFFFC80F;  // orange
    static constexpr uint32_t plainTileColor = 0xFF969696;     // gray

private:
    void refreshBrushTiles();

    TProject *FProject; // borrowed
    std::unordered_set<int32_t> FBrushTileIndices;
    // The library fingerprint the brush tiles were found for; 0 forces a search.
    int32_t FBrushIndicesLibraryHash = 0;
};

// The labels of the tile numbers over the views of a tile-map project; a brush change relabels
// the whole project at the next render. Visible from creation.
class TTileIndexCanvasOverlay : public TCanvasElement {
public:
    TTileIndexCanvasOverlay(const QString &id, int32_t zOrderPosition, TProject *project);
    ~TTileIndexCanvasOverlay() override;

    void registerBrushTilesRedraw() { FBrushTilesRedrawRequired = true; }
    bool brushTilesRedrawRequired() const { return FBrushTilesRedrawRequired; }
    // The preview window shows labels only when the preferences ask for them.
    bool supportsCanvas(const QString &canvasId) const override;
    void render(const TRectangleList &projectAreas, TBaseBitmap &canvasBitmap,
                ICanvasViewInformation &canvasViewInformation) override;
    using TCanvasElement::render;

    TTileIndexRenderer &tileIndexRenderer() { return FTileIndexRenderer; }

private:
    bool labelsShown() const;

    TProject *FProject; // the owner, borrowed
    TTileIndexRenderer FTileIndexRenderer;
    bool FBrushTilesRedrawRequired = false;
    TAppEventHandler *FAppEventHandler = nullptr; // owned by the application event queue
};

inline const QString tileIndicesElementId = QStringLiteral("CANVAS_ELEMENT_TILE_INDICES");

// Every project made while registered gets its tile labels.
void registerTileIndexOverlay();
void unregisterTileIndexOverlay();
