/*
 * Merges a list of layers into one picture, either as true-colour pixels or as palette indices in
 * a destination layer. The list is walked from its end to its start, so its first entry ends up on
 * top. flattenToBitmap is the true-colour path, on which countColors and flattenToNewPalette
 * build; flattenToLayerPalette instead copies indices without blending or effects, the case that
 * canFlattenWithCurrentLayerPalettes tests for. For a new palette the colours are counted first, a
 * table is made from them, and the frames are then converted. The option fields are read anew on
 * each call, so they should not change between counting and converting.
 */
#include "render/LayerFlattener.h"

#include <algorithm>

#include "core/Log.h"
#include "image/BaseBitmap.h"
#include "image/ColorBlend.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "painting/RgbaProcessing.h"
#include "image/IndexedBitmapAdapter.h"
#include "project/LayerEffects.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

namespace {


// The top byte stays 0, which means fully transparent; a caller that wants an opaque colour adds
// the alpha itself.
uint32_t colorWordOf(const TRGBTableEntry &entry)
{
    return (uint32_t(entry.red) << 16) | (uint32_t(entry.green) << 8) | entry.blue;
}

// Alpha planes hold indices into a grey palette, not levels. Red, green and blue are equal in a
// grey, so red alone gives the level.
TByteArray8 greyLevelsOf(const TFrame &frame)
{
    TByteArray8 levels{};
    const TRGBTable8 &table = *frame.getRgbTablePtr();
    for (size_t i = 0; i < 256; ++i)
        levels[i] = table[i].red;
    return levels;
}

} // namespace

TLayerFlattener::TLayerFlattener(TProject &project, const TLayerList &layers)
    : areaLimit(project.getSizeAsRectangle()), FProject(&project), FLayers(layers)
{
    // Called for its side effect: the first call creates the shared progress id, so it exists
    // before any flattening reports progress.
    flattenerProgressId();
}

TLayerFlattener::~TLayerFlattener() = default;

bool TLayerFlattener::isInList(const TProjectLayer *layer) const
{
    return std::find(FLayers.begin(), FLayers.end(), layer) != FLayers.end();
}

// Multiplies the layer's opacity by that of its parent groups and cuts off the fraction. A layer
// at 50 in a group at 50 with maxValue 255 gives 0.25 * 255 = 63.75, so 63. The walk ends at the
// first group that is not in the list; neither that group nor its parents count.
int32_t TLayerFlattener::calculateEffectiveLayerOpacity(const TProjectLayer &layer, int32_t maxValue) const
{
    double x = layer.opacity / 100.0;
    // Bounded so that a parent chain that loops cannot hang the walk.
    const size_t maxSteps = FLayers.size();
    const TProjectLayer *group = layer.getParent();
    for (size_t step = 0; group != nullptr && step < maxSteps && isInList(group); ++step) {
        x *= group->opacity / 100.0;
        group = group->getParent();
    }
    return int32_t(x * maxValue);
}

// Returns the topmost layer with frames, whose palette and transparent colour stand in for the
// whole list; null when no layer has frames.
TProjectLayer *TLayerFlattener::getFirstLayerWithFrames() const
{
    for (TProjectLayer *layer : FLayers)
        if (layer->hasFrames())
            return layer;
    return nullptr;
}

// Indices can be copied as they are only when an index means the same colour in all layers and no
// pixel has to be mixed. Each test below rules out one cause of new colours: alpha, differing
// palettes, partial opacity, blend modes and effects.
bool TLayerFlattener::canFlattenWithCurrentLayerPalettes() const
{
    if (FProject->isAlphaEnabled() || !FProject->getLayerStack().isLayerColorPalettesEqual())
        return false;
    if (!ignoreOpacity && !TProjectLayerStack::haveAllLayersFullOpacity(FLayers))
        return false;
    if (TProjectLayerStack::haveBlendModesToFlatten(FLayers))
        return false;
    // This looks at the bottom layer too, whose effects flattenToBitmap may leave out, so the
    // answer can be false although no effect would be drawn.
    if (flattenEffects)
        for (const TProjectLayer *layer : FLayers)
            if (layer->supportsEffects() && layer->effectStack()->effectsEnabledForFlattening())
                return false;
    return true;
}

// Counts how often each colour occurs in the frames firstFrame to lastFrame, both included. Null
// means that the bitmap could not be set up, while an empty frame range gives an empty map.
std::unique_ptr<TLayerFlattener::TColorCountMap> TLayerFlattener::countColors(int32_t firstFrame, int32_t lastFrame)
{
    TBaseBitmap bitmap;
    if (!bitmap.resize(FProject->getWidth(), FProject->getHeight(), false))
        return nullptr;
    auto colors = std::make_unique<TColorCountMap>();
    const int32_t progressId = flattenerProgressId();
    const TProgressScope progressScope(progressId);
    std::vector<uint32_t> row(size_t(std::max(0, bitmap.getWidth())));
    for (int32_t f = firstFrame; f <= lastFrame; ++f) {
        // Fills the bitmap with the background before drawing, so one bitmap serves all frames
        // without remains of the one before.
        flattenToBitmap(f, bitmap);
        for (int32_t y = 0; y < bitmap.getHeight(); ++y) {
            bitmap.getPixels(0, y, bitmap.getWidth(), row.data());
            for (const uint32_t pixel : row) {
                // The alpha byte is dropped, so uncovered transparent pixels are counted under
                // their background colour as well.
                const int32_t key = int32_t(pixel & 0x00FFFFFF);
                // Relies on a missing key reading as 0.
                colors->putValue(key, colors->getValue(key) + 1);
            }
        }
        // Calculated in 64 bits so that extreme frame numbers cannot overflow. For frames 3 to 6,
        // frame 5 reports 3 of 4.
        postProgress(progressId, runningProgressValue(int64_t(f) - firstFrame + 1, int64_t(lastFrame) - firstFrame + 1));
    }
    return colors;
}

// Takes the colours in the map's own order and ignores their counts. Those beyond the table's size
// are dropped, and entries left over stay black.
TRGBTable8 TLayerFlattener::buildRGBTable(const TColorCountMap &colors)
{
    TRGBTable8 table{};
    size_t index = 0;
    for (const auto &entry : colors) {
        if (index >= table.size())
            break;
        const uint32_t color = uint32_t(entry.first);
        table[index].red = uint8_t(color >> 16);
        table[index].green = uint8_t(color >> 8);
        table[index].blue = uint8_t(color);
        ++index;
    }
    return table;
}

void TLayerFlattener::flattenToBitmap(int32_t frameIndex, TBaseBitmap &destBitmap)
{
    const TProjectLayerStack &stack = FProject->getLayerStack();
    // White with alpha 0, used when no other background can be determined.
    uint32_t background = 0x00FFFFFF;
    if (flattenToBackgroundColor && stack.backGroundMode == lbmColor) {
        background = 0xFF000000u | (stack.backgroundColor & 0x00FFFFFFu);
    } else if (flattenToBackgroundColor && stack.backGroundMode == lbmPaletteIndex) {
        // A palette index has no colour of its own, so it is looked up in the root palette of the
        // first animation layer. The mask with 0xFF keeps the access inside the table.
        const TProjectLayer *animationLayer = stack.getFirstAnimationLayer();
        const TRGBTable8 *table = animationLayer != nullptr && animationLayer->framePlanes() != nullptr
                                      ? animationLayer->framePlanes()->getRootRGBTablePtr()
                                      : nullptr;
        // Without a palette to look in, the background stays transparent white.
        if (table != nullptr)
            background = 0xFF000000u | colorWordOf((*table)[size_t(stack.backgroundColorIndex & 0xFF)]);
    } else if (const TProjectLayer *first = getFirstLayerWithFrames();
               first != nullptr && first->transparentColor() >= 0) {
        // Alpha stays 0 here: uncovered pixels remain transparent but carry the transparent
        // colour, which matters to code that looks at the colour alone, such as countColors.
        if (const TFrame *frame = first->getShownFrame(fctIndexedColor, frameIndex))
            background = colorWordOf(frame->getRgbTableEntry(first->transparentColor()));
    }
    destBitmap.fill(TPixel::fromDword(background));

    const size_t count = FLayers.size();
    // Counting down this way ends cleanly at 0 although size_t has no negative values.
    for (size_t i = count; i-- > 0;) {
        TProjectLayer *layer = FLayers[i];
        if (!layer->hasFrames())
            continue;
        // The last entry is the bottom layer. Its effects are left out unless it is the sole layer
        // or all effects are wanted; with three layers that is index 2. A last entry without
        // frames still counts as the bottom one.
        const bool withEffects = flattenEffects && (i != count - 1 || count == 1 || renderEffectsOfAllLayers);
        flattenLayer(*layer, frameIndex, destBitmap, withEffects);
    }
}

// Called twice for a layer, with level false before its pixels are drawn and true after. The
// result does not depend on level, so the first call already tells whether an effect of either
// pass replaces the layer's own pixels.
bool TLayerFlattener::applyFlatteningEffects(TProjectLayer &layer, int32_t frameIndex, TBaseBitmap &destBitmap,
                                             bool level)
{
    TLayerEffectStack *effects = layer.effectStack();
    if (effects == nullptr || !effects->enableEffects())
        return false;
    bool skipLayer = false;
    const TLayerEffectStack::TRendererList enabled = effects->getEnabledEffectRenderers();
    // Runs through the enabled effects from last to first, the same direction in which the layers
    // are drawn.
    for (auto it = enabled.rbegin(); it != enabled.rend(); ++it) {
        TLayerEffectRenderer *renderer = *it;
        // An effect left out here has no say in skipping the layer either; otherwise the layer
        // would vanish with nothing drawn in its place.
        if (!renderEffectsOfAllLayers && !renderer->FRenderOnFlatten)
            continue;
        if (renderer->FTopLevel == level)
            renderer->applyEffect(destBitmap, 0, 0, areaLimit, frameIndex, !ignoreOpacity);
        if (renderer->FSkipLayerRendering)
            skipLayer = true;
    }
    return skipLayer;
}

void TLayerFlattener::flattenLayer(TProjectLayer &layer, int32_t frameIndex, TBaseBitmap &destBitmap,
                                   bool withEffects)
{
    bool skipped = false;
    if (withEffects)
        skipped = applyFlatteningEffects(layer, frameIndex, destBitmap, false);
    const TFrame *colorFrame = layer.getShownFrame(fctIndexedColor, frameIndex);
    // A layer whose pixels are skipped, or that has no colour frame, still gets its second effect
    // pass below.
    if (!skipped && colorFrame != nullptr) {
        std::unique_ptr<TIndexedBitmapAdapter> source;
        const TFrame *alphaFrame = layer.getShownFrame(fctAlpha, frameIndex);
        // One width and height is passed for both pictures, so an alpha frame of another size
        // cannot be used; the layer then falls back to its transparent colour.
        if (alphaFrame != nullptr && alphaFrame->width() == colorFrame->width() &&
            alphaFrame->height() == colorFrame->height()) {
            const TByteArray8 alphaTable = greyLevelsOf(*alphaFrame);
            auto adapter = std::make_unique<TIndexedBitmapAlphaTransparency>();
            adapter->setDataSource(colorFrame->Picture.Address(), alphaFrame->Picture.Address(), colorFrame->width(),
                                   colorFrame->height(), colorFrame->getRgbTablePtr(), &alphaTable);
            source = std::move(adapter);
        } else {
            source = std::make_unique<TIndexedBitmapSimpleTransparency>(*colorFrame, layer.transparentColor());
        }
        // The mode is a setting of the destination bitmap, so it has to be set again for each
        // layer or the previous layer's mode would carry over.
        destBitmap.setBlendMode(colorBlendManager() != nullptr
                                    ? colorBlendManager()->getTrueColorBlendMode(layer.blendModeId())
                                    : nullptr);
        const int32_t opacity = ignoreOpacity ? 255 : calculateEffectiveLayerOpacity(layer, 255);
        // Clipped to the limit, the destination and the layer's own frame, so a smaller layer
        // leaves the rest of the picture untouched.
        TRectangle area = areaLimit;
        area.clip(destBitmap.getSizeAsRectangle());
        area.clip(source->getSizeAsRectangle());
        if (!area.isEmpty()) {
            std::vector<uint32_t> row(size_t(area.width));
            for (int32_t y = area.top; y < area.top + area.height; ++y) {
                source->getPixels(area.left, y, area.width, row.data());
                destBitmap.combinePixels(area.left, y, area.width, row.data(), opacity);
            }
        }
    }
    if (withEffects)
        applyFlatteningEffects(layer, frameIndex, destBitmap, true);
}

void TLayerFlattener::flattenToLayerPalette(int32_t sourceFrameIndex, int32_t destFrameIdx,
                                            TProjectLayer &destinationLayer, bool useDestinationLayerPalette,
                                            bool clearFrame)
{
    TFrame *dest = destinationLayer.getShownFrame(fctIndexedColor, destFrameIdx);
    if (dest == nullptr)
        return;
    const TProjectLayerStack &stack = FProject->getLayerStack();
    if (!useDestinationLayerPalette)
        if (const TProjectLayer *first = getFirstLayerWithFrames())
            if (const TFrame *frame = first->getShownFrame(fctIndexedColor, sourceFrameIndex))
                dest->setPalette(frame->getRgbTablePtr(), fpsOverrideBackup);

    // Without clearing, the old pixels of the destination frame stay wherever no layer covers
    // them.
    if (clearFrame) {
        // Index 0 is the fallback when there is neither a background to fill with nor a
        // transparent colour in the project.
        uint8_t index = 0;
        if (flattenToBackgroundColor) {
            if (stack.backGroundMode == lbmColor) {
                // The nearest colour is searched in the destination's current palette, so a
                // palette change has to come before this step.
                TColorTable table;
                table.setPalette(dest->getRgbTablePtr());
                index = table.getNearestColor(int32_t(stack.backgroundColor & 0x00FFFFFFu), -1);
            } else {
                index = uint8_t(stack.backgroundColorIndex);
            }
        } else if (FProject->transparentColorIndex() != -1) {
            index = uint8_t(FProject->transparentColorIndex());
        }
        dest->fill(index);
    }

    const bool alphaEnabled = FProject->isAlphaEnabled();
    std::vector<uint8_t> indices;
    std::vector<uint8_t> mask;
    for (size_t i = FLayers.size(); i-- > 0;) {
        TProjectLayer *layer = FLayers[i];
        // The destination may itself be in the list; it is being written, so it is not used as a
        // source.
        if (layer == &destinationLayer || !layer->hasFrames())
            continue;
        const TFrame *source = layer->getShownFrame(fctIndexedColor, sourceFrameIndex);
        if (source == nullptr)
            continue;
        dest->setPalette(source->getRgbTablePtr(), fpsOverrideBackup);
        const TFrame *alpha = alphaEnabled ? layer->getShownFrame(fctAlpha, sourceFrameIndex) : nullptr;
        const int32_t width = std::min(source->width(), dest->width());
        const int32_t height = std::min(source->height(), dest->height());
        // An alpha frame that does not cover the shared area is ignored as a whole, and the
        // transparent colour decides instead.
        if (alpha != nullptr && (alpha->width() < width || alpha->height() < height))
            alpha = nullptr;
        indices.resize(size_t(std::max(0, width)));
        mask.resize(size_t(std::max(0, width)));
        const int32_t transparent = layer->transparentColor();
        for (int32_t y = 0; y < height; ++y) {
            source->getPixels(0, y, indices.data(), width);
            if (alpha != nullptr) {
                alpha->getPixels(0, y, mask.data(), width);
                dest->setPixels(0, y, indices.data(), width, mask.data());
            } else if (transparent >= 0) {
                // The mask is 1 where the layer's pixel is taken and 0 where the pixel from the
                // layers below stays. With transparent index 5, the indices 5 7 5 give 0 1 0.
                for (int32_t x = 0; x < width; ++x)
                    mask[size_t(x)] = indices[size_t(x)] != uint8_t(transparent) ? 1 : 0;
                dest->setPixels(0, y, indices.data(), width, mask.data());
            } else {
                dest->setPixels(0, y, indices.data(), width, static_cast<const uint8_t *>(nullptr));
            }
        }
    }
    if (alphaEnabled)
        unionAlphaIntoLayer(sourceFrameIndex, destFrameIdx, destinationLayer);
}

void TLayerFlattener::unionAlphaIntoLayer(int32_t sourceFrameIndex, int32_t destFrameIdx,
                                          TProjectLayer &destinationLayer)
{
    TFrame *destAlpha = destinationLayer.getShownFrame(fctAlpha, destFrameIdx);
    if (destAlpha == nullptr)
        return;
    // Taken once before the loop, since only the indices of this frame change, not its palette.
    const TByteArray8 destLevels = greyLevelsOf(*destAlpha);
    std::vector<uint8_t> baseRow;
    std::vector<uint8_t> unionRow;
    for (size_t i = FLayers.size(); i-- > 0;) {
        TProjectLayer *layer = FLayers[i];
        if (layer == &destinationLayer || !layer->hasFrames())
            continue;
        const TFrame *alpha = layer->getShownFrame(fctAlpha, sourceFrameIndex);
        if (alpha == nullptr)
            continue;
        const TByteArray8 levels = greyLevelsOf(*alpha);
        const int32_t opacity = ignoreOpacity ? 255 : calculateEffectiveLayerOpacity(*layer, 255);
        const int32_t width = std::min(alpha->width(), destAlpha->width());
        const int32_t height = std::min(alpha->height(), destAlpha->height());
        baseRow.resize(size_t(std::max(0, width)));
        unionRow.resize(size_t(std::max(0, width)));
        for (int32_t y = 0; y < height; ++y) {
            // The row is read back for each layer, so the union grows with every step, starting
            // from the alpha already in the destination frame.
            destAlpha->getPixels(0, y, baseRow.data(), width);
            alpha->getPixels(0, y, unionRow.data(), width);
            // The result is an alpha value, written as the index of the destination's grey palette.
            TRgbaProcessing::applyAlphaUnion(baseRow.data(), unionRow.data(), width, uint8_t(opacity), destLevels,
                                             levels);
            destAlpha->setPixels(0, y, baseRow.data(), width, static_cast<const uint8_t *>(nullptr));
        }
    }
}

// Stores the alpha byte of each pixel directly as an index, which relies on a grey palette where
// index and level are the same. Pixels outside the area common to both pictures are not changed.
void TLayerFlattener::writeAlphaToLayer(const TBaseBitmap &bitmap, int32_t destFrameIdx,
                                        TProjectLayer &destinationLayer)
{
    TFrame *destAlpha = destinationLayer.getShownFrame(fctAlpha, destFrameIdx);
    if (destAlpha == nullptr)
        return;
    const int32_t width = std::min(bitmap.getWidth(), destAlpha->width());
    const int32_t height = std::min(bitmap.getHeight(), destAlpha->height());
    std::vector<uint32_t> pixels(size_t(std::max(0, width)));
    std::vector<uint8_t> alphas(size_t(std::max(0, width)));
    for (int32_t y = 0; y < height; ++y) {
        bitmap.getPixels(0, y, width, pixels.data());
        for (int32_t x = 0; x < width; ++x)
            alphas[size_t(x)] = uint8_t(pixels[size_t(x)] >> 24);
        destAlpha->setPixels(0, y, alphas.data(), width, static_cast<const uint8_t *>(nullptr));
    }
}

// Optional step before converting many frames: flattenToNewPalette then reuses this bitmap instead
// of setting up its own on each call. The bitmap keeps the project size of the moment, so a later
// change of size calls for a new reservation.
bool TLayerFlattener::reserveWorkingBitmap()
{
    auto bitmap = std::make_unique<TBaseBitmap>();
    if (!bitmap->resize(FProject->getWidth(), FProject->getHeight(), false))
        return false;
    // Stored only after the resize has worked, so a failure keeps an earlier bitmap and a bitmap
    // held here has its pixels.
    FWorkingBitmap = std::move(bitmap);
    return true;
}

// False means only that no bitmap could be set up, and then nothing was changed. A missing
// destination frame still gives true, and the alpha plane is written even then.
bool TLayerFlattener::flattenToNewPalette(int32_t sourceFrameIndex, int32_t destFrameIdx,
                                          TProjectLayer &destinationLayer, const TRGBTable8 &palette,
                                          int32_t transparentColorIndex)
{
    TBaseBitmap local;
    if (!FWorkingBitmap && !local.resize(FProject->getWidth(), FProject->getHeight(), false))
        return false;
    TBaseBitmap &bitmap = FWorkingBitmap ? *FWorkingBitmap : local;
    TColorTable colorTable;
    colorTable.setPalette(&palette);
    flattenToBitmap(sourceFrameIndex, bitmap);

    // Keeps the transparent index out of the colour search, since an opaque pixel mapped to it
    // would disappear. When flattening onto a background colour, all entries may be used.
    const int32_t skipIndex = flattenToBackgroundColor ? -1 : transparentColorIndex;
    TFrame *dest = destinationLayer.getShownFrame(fctIndexedColor, destFrameIdx);
    if (dest != nullptr) {
        const int32_t width = std::min(bitmap.getWidth(), dest->width());
        const int32_t height = std::min(bitmap.getHeight(), dest->height());
        std::vector<uint32_t> pixels(size_t(std::max(0, width)));
        std::vector<uint8_t> indices(size_t(std::max(0, width)));
        for (int32_t y = 0; y < height; ++y) {
            bitmap.getPixels(0, y, width, pixels.data());
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t pixel = pixels[size_t(x)];
                // Alpha only separates fully transparent from the rest. With transparent index 5,
                // a pixel 0x00FFFFFF becomes 5, while alpha 1 is already matched by colour; with
                // -1 every pixel is matched by colour.
                if (transparentColorIndex == -1 || (pixel >> 24) != 0)
                    indices[size_t(x)] = colorTable.getNearestColor(uint8_t(pixel >> 16), uint8_t(pixel >> 8),
                                                                    uint8_t(pixel), skipIndex);
                else
                    indices[size_t(x)] = uint8_t(transparentColorIndex);
            }
            dest->setPixels(0, y, indices.data(), width, static_cast<const uint8_t *>(nullptr));
        }
    }
    if (FProject->isAlphaEnabled())
        writeAlphaToLayer(bitmap, destFrameIdx, destinationLayer);
    // Comes after flattenToBitmap, because the destination layer may be among the sources and a
    // changed palette would alter the colours read from it.
    if (dest != nullptr)
        dest->setPalette(&palette, fpsOverrideBackup);
    return true;
}

// One id shared by all flatteners. Initialising a local static is thread-safe in C++, so
// concurrent first calls get the same id.
int32_t flattenerProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}
