#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/GlobalDefinitions.h"

class TBooleanMap;
class TColorBlend;
class TColorTable;
class TFrame;
class TPaintModeSettings;
class TProject;

// Whether the project's tile-map engine is placing whole tiles (its update mode tmumPlaceTiles);
// strokes then replace or fully erase. The tile-map engine installs the answer; until it does,
// no project places tiles.
using TTilePlacementQuery = std::function<bool(const TProject &project)>;
void setTilePlacementQuery(TTilePlacementQuery query);
bool isPlacingTiles(const TProject &project);

// What brush stamping and area fills share: the project and its edited frames, the palette as a
// colour table, the drawing colours, the opacity, the paint-mode settings, the effective paint
// mode, and the row operations that change one run of pixels by a paint mode.
//
// A row operation receives one horizontal run of the edited frame: the colour row (palette
// indices, or alpha indices while only the alpha plane is edited), sometimes the alpha row, a
// mask row (a byte per pixel, non-zero: the pixel takes part) and the length; x and y are the
// project coordinates of the run's first pixel. The rows are changed in place and never
// allocated here: these run once per brush stamp row.
class TPaintModeHandler {
public:
    TPaintModeHandler();
    virtual ~TPaintModeHandler();
    TPaintModeHandler(const TPaintModeHandler &) = delete;
    TPaintModeHandler &operator=(const TPaintModeHandler &) = delete;

    // --- properties
    int32_t opacity255() const { return FOpacity255; }
    void setOpacity255(int32_t value) { FOpacity255 = value; }
    uint8_t foregroundColor() const { return FForegroundColor; }
    void setForegroundColor(uint8_t value) { FForegroundColor = value; }
    uint8_t backgroundColor() const { return FBackgroundColor; }
    void setBackgroundColor(uint8_t value) { FBackgroundColor = value; }
    bool inverseOperation() const { return FInverseOperation; }
    // Borrowed; null: the operations that need settings leave the rows alone.
    TPaintModeSettings *paintModeSettings() const { return FPaintModeSettings; }
    void setPaintModeSettings(TPaintModeSettings *value) { FPaintModeSettings = value; }
    // The effective mode after prepare.
    TPaintMode paintMode() const { return FPaintMode; }
    TPaintMode initialPaintMode() const { return FInitialPaintMode; }
    TColorTable &colorTable() const { return *FColorTable; }
    const TByteArray8 &alphaPalette() const { return FAlphaPalette; }
    TFrame *projectColorFrame() const { return FProjectColorFrame; }
    TFrame *projectAlphaFrame() const { return FProjectAlphaFrame; }
    TFrame *projectColorBackupFrame() const { return FProjectColorBackupFrame; }
    TFrame *projectAlphaBackupFrame() const { return FProjectAlphaBackupFrame; }
    TBooleanMap *modificationMap() const { return FModificationMap; }
    void setModificationMap(TBooleanMap *value) { FModificationMap = value; }
    TProject *project() const { return FProject; }
    const TConvolutionMatrix &filter() const { return FFilter; }
    int32_t projectTransparentColor() const { return FProjectTransparentColor; }
    TBooleanMap *projectMask() const { return FProjectMask; }
    TColorBlend *colorBlend() const { return FColorBlend; }

    // Loads everything that depends on the project for one operation: palette (when rgbTable is
    // given), alpha palette, effective mode, transparent colour, blend mode, frames, filter and
    // the formula. The caller's opacity, colours and settings are kept.
    void prepare(TProject *project, const TRGBTable8 *rgbTable, TPaintMode mode, bool inverseOperation);

    // --- overridable (brush stamping refines them)
    virtual int32_t getEffectiveOpacity255();
    virtual double getShadeSteps();
    // The strength the settings give the mode (0 without settings and for other modes).
    virtual int32_t getPaintModeValue(TPaintMode paintMode);
    // Each masked pixel becomes the background colour where the pattern's weight at the level
    // equals (ditherInverse or inverse), else the foreground colour. Nothing without settings.
    virtual void applyHalftone(uint8_t *toModifyColor, const uint8_t *mask, int32_t count, int32_t x, int32_t y,
                               float level);

    // --- row operations; only pixels with a non-zero mask byte change
    void applyColor(uint8_t *toModifyColor, const uint8_t *mask, uint8_t color, int32_t count);
    // A pixel of the layer's transparent colour takes color unmixed.
    void applyMix(uint8_t *toModifyColor, const uint8_t *mask, uint8_t color, int32_t percentage, int32_t count);
    void applyBlendMode(uint8_t *toModifyColor, const uint8_t *mask, uint8_t color, int32_t count);
    // alphaMask: the alpha row (null without one); pixels of alpha 0 or of the layer's
    // transparent colour are never shaded.
    void applyShade(uint8_t *toModifyColor, const uint8_t *alphaMask, const uint8_t *mask, int32_t count);
    void applyMultiShade(uint8_t *toModifyColor, const uint8_t *alphaMask, const uint8_t *mask, int32_t count);
    void applyBackgroundColor(uint8_t *toModifyColor, uint8_t *toModifyAlpha, const uint8_t *mask, int32_t count,
                              int32_t x, int32_t y);
    void applyFullErase(uint8_t *toModifyColor, uint8_t *toModifyAlpha, const uint8_t *mask, int32_t count);
    void applyBrighten(uint8_t *toModifyColor, const uint8_t *mask, int32_t count);
    void applyHueShift(uint8_t *toModifyColor, const uint8_t *mask, int32_t count);
    void applySaturationShift(uint8_t *toModifyColor, const uint8_t *mask, int32_t count);
    void applyInvert(uint8_t *toModifyColor, const uint8_t *mask, int32_t count);
    void applyGray(uint8_t *toModifyColor, const uint8_t *mask, int32_t count);
    void applyRubThrough(uint8_t *toModifyColor, uint8_t *toModifyAlpha, const uint8_t *mask, int32_t count,
                         int32_t x, int32_t y);
    // The 3 x 3 filter of the mode over the frame before the operation (additive: the frame as
    // painted so far).
    void applyFilter(uint8_t *toModifyColor, const uint8_t *mask, int32_t count, int32_t x, int32_t y,
                     bool additive);
    // Changes the pixel selection, not the pixels.
    void applySelection(const uint8_t *mask, int32_t count, int32_t x, int32_t y);
    void applyColorMixin(uint8_t *toModifyColor, const uint8_t *mask, int32_t count, int32_t x, int32_t y);

protected:
    // --- helpers of brush stamping and area fills
    void loadProjectFrames();
    // The filter of the filter modes; any other mode keeps the current one.
    void prepareFilter(TPaintMode paintMode);
    TPaintMode resolvePaintMode(TPaintMode mode, bool inverse) const;
    // The mode works only on pixels that are not transparent (callers then mask them out).
    bool protectsTransparentPixels(TPaintMode mode) const;
    // The transparency lock lets only transparent pixels be painted.
    bool paintsOnlyTransparentPixels() const;
    // The active layer's transparent colour; without one 0 when the project has alpha, else -1.
    int32_t getTargetTransparentColor() const;
    // The index nearest-colour searches must not answer for the edited plane.
    int32_t getColorToSkip() const;
    // Masked pixels of alpha index 0 take the fixed background's pixels (alpha included), or
    // without one the project's transparent colour index.
    void applyTransparentColorForZeroAlpha(uint8_t *colorRow, uint8_t *alphaRow, const uint8_t *mask,
                                           int32_t count, int32_t x, int32_t y);
    // Sets mask[i] to value where the pattern's weight at (x + i, y) equals (inverse xor
    // ditherInverse). Nothing without settings.
    void ditherMask(bool inverse, double level, int32_t x, int32_t y, uint8_t value, uint8_t *mask, int32_t count);

    // The active layer's transparent colour as a byte, 255 when it has none.
    uint8_t getLayerTransparentColorByte() const;
    // Converts every masked pixel by the colour-table conversion with the mode's strength.
    template <typename TConvert>
    void applyShift(uint8_t *toModifyColor, const uint8_t *mask, int32_t count, TPaintMode mode, TConvert convert);

    int32_t FOpacity255 = 0;
    uint8_t FForegroundColor = 0;
    uint8_t FBackgroundColor = 0;
    bool FInverseOperation = false;
    TPaintModeSettings *FPaintModeSettings = nullptr; // borrowed
    TPaintMode FPaintMode = PMNone;
    TPaintMode FInitialPaintMode = PMNone;
    std::unique_ptr<TColorTable> FColorTable;
    TByteArray8 FAlphaPalette{};
    TFrame *FProjectColorFrame = nullptr;       // borrowed from the project
    TFrame *FProjectAlphaFrame = nullptr;       // borrowed; null without an alpha plane
    TFrame *FProjectColorBackupFrame = nullptr; // borrowed
    TFrame *FProjectAlphaBackupFrame = nullptr; // borrowed
    TBooleanMap *FModificationMap = nullptr;    // borrowed; set by brush stamping
    TProject *FProject = nullptr;               // borrowed
    TConvolutionMatrix FFilter{};
    int32_t FProjectTransparentColor = -1;
    TBooleanMap *FProjectMask = nullptr; // borrowed: the pixel selection map, or null
    TColorBlend *FColorBlend = nullptr;  // borrowed from the blend-mode registry
};
