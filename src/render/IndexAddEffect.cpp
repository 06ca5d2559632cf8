/*
 * Recolours the composed picture where the effect's layer and the layer found under it are both
 * opaque, by combining their two palette indices and looking the result up in one palette.
 * applyEffect finds the lower layer, fetches both frames, copies the palette to use, then reads,
 * changes and writes back the destination row by row. calculateIndex is plain arithmetic without
 * state. The palette file reader is shared by all effects and has to be set before the first load,
 * because a failed load is remembered until one is forced.
 */
#include "render/IndexAddEffect.h"

#include <algorithm>
#include <vector>

#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

namespace {

// A function-local static is built on the first call, so registration works whatever the order in
// which other static objects are set up. It holds an empty function until a loader is set.
TIndexAddPaletteFileLoader &paletteFileLoader()
{
    static TIndexAddPaletteFileLoader loader;
    return loader;
}

// These texts are appended to the caller's base key for writing and for reading, so changing one
// cuts the link to options already stored under it.
const QString keyGrouping = QStringLiteral("grouping");
const QString keyGroupSize = QStringLiteral("groupSize");
const QString keyGroupStart = QStringLiteral("groupStart");
const QString keyReplacePalette = QStringLiteral("replacePalette");
const QString keyAddIndices = QStringLiteral("addIndices");
const QString keyPaletteFileName = QStringLiteral("paletteFileName");
const QString keyUsePaletteFile = QStringLiteral("usePaletteFile");

QString flagText(bool value)
{
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

// Rows are worked through one buffer; an area is never wider than a frame.
constexpr int32_t rowBufferSize = TFrame::maxFrameSize + 1;

} // namespace

// Takes no lock, so it has to run before any band can be loading a palette.
void setIndexAddPaletteFileLoader(TIndexAddPaletteFileLoader loader)
{
    paletteFileLoader() = std::move(loader);
}

TIndexAddEffectRenderer::TIndexAddEffectRenderer(TProjectLayer *layer, TProject *project)
    : TLayerEffectRenderer(layer, project)
{
    // Puts the effect into the flattener's second pass, which runs after the step that draws the
    // layer itself.
    FTopLevel = true;
    // Makes the flattener leave out this layer's own pixels, so the destination still shows what
    // lies below when the effect runs.
    FSkipLayerRendering = true;
    // Keeps the effect active in flattening even when renderEffectsOfAllLayers is off.
    FRenderOnFlatten = true;
}

QString TIndexAddEffectRenderer::getTypeIdentifier() const
{
    return TLayerEffectTypeIds::indexAdd;
}

QString TIndexAddEffectRenderer::getCaption() const
{
    return getTextValue(QStringLiteral("STRING_CONST.layers.effectRenderer.caption.indexAddEffectRenderer"));
}

void TIndexAddEffectRenderer::writeSerializedOptions(TEffectOptionMap &optionList, const QString &baseKey) const
{
    TLayerEffectRenderer::writeSerializedOptions(optionList, baseKey);
    optionList.putValue(baseKey + keyGrouping, flagText(FGrouping));
    optionList.putValue(baseKey + keyGroupSize, QString::number(FGroupSize));
    optionList.putValue(baseKey + keyGroupStart, QString::number(FGroupStart));
    optionList.putValue(baseKey + keyReplacePalette, flagText(FReplacePalette));
    optionList.putValue(baseKey + keyAddIndices, flagText(FAddIndices));
    optionList.putValue(baseKey + keyPaletteFileName, FPaletteFileName);
    optionList.putValue(baseKey + keyUsePaletteFile, flagText(FUsePaletteFile));
}

void TIndexAddEffectRenderer::readSerializedOptions(const TEffectOptionMap &optionList, const QString &baseKey)
{
    TLayerEffectRenderer::readSerializedOptions(optionList, baseKey);
    FGrouping = readBoolean(optionList, baseKey + keyGrouping, FGrouping);
    FGroupSize = readInteger(optionList, baseKey + keyGroupSize, FGroupSize);
    FGroupStart = readInteger(optionList, baseKey + keyGroupStart, FGroupStart);
    FReplacePalette = readBoolean(optionList, baseKey + keyReplacePalette, FReplacePalette);
    FAddIndices = readBoolean(optionList, baseKey + keyAddIndices, FAddIndices);
    FPaletteFileName = optionList.getValue(baseKey + keyPaletteFileName);
    FUsePaletteFile = readBoolean(optionList, baseKey + keyUsePaletteFile, FUsePaletteFile);
}

void TIndexAddEffectRenderer::assignSettings(const TLayerEffectRenderer &other)
{
    TLayerEffectRenderer::assignSettings(other);
    const auto *source = dynamic_cast<const TIndexAddEffectRenderer *>(&other);
    // An effect of another type shares just the base class settings, so copying ends here.
    if (source == nullptr)
        return;
    FAddIndices = source->FAddIndices;
    FGrouping = source->FGrouping;
    FGroupSize = source->FGroupSize;
    FGroupStart = source->FGroupStart;
    FReplacePalette = source->FReplacePalette;
    FPaletteFileName = source->FPaletteFileName;
    FUsePaletteFile = source->FUsePaletteFile;
}

// The public way in takes the lock. applyEffect already holds it and so calls the locked variant
// directly; std::mutex is not recursive and must not be locked twice by one thread.
void TIndexAddEffectRenderer::loadPaletteFile(bool force)
{
    std::lock_guard<std::mutex> guard(FPaletteLock);
    loadPaletteFileLocked(force);
}

void TIndexAddEffectRenderer::loadPaletteFileLocked(bool force)
{
    if (!FUsePaletteFile || (FPaletteLoaded && !force))
        return;
    // Set before the attempt, so a missing or unreadable file is tried once and not again by each
    // band and frame.
    FPaletteLoaded = true;
    FError.clear();
    if (FPaletteFileName.isEmpty())
        return;
    const TIndexAddPaletteFileLoader &loader = paletteFileLoader();
    if (!loader) {
        FError = QStringLiteral("No palette file reader is available for \"%1\".").arg(FPaletteFileName);
        return;
    }
    // Read into a local table, so a failed read leaves FPalette as it was.
    TRGBTable8 table{};
    QString error;
    if (loader(FPaletteFileName, table, error))
        FPalette = table;
    else
        FError = error.isEmpty() ? QStringLiteral("The palette file \"%1\" cannot be read.").arg(FPaletteFileName)
                                 : error;
}

int32_t TIndexAddEffectRenderer::calculateIndex(int32_t a, int32_t b, bool addIndices, bool grouping,
                                                int32_t groupSize, int32_t groupStart)
{
    if (!addIndices)
        return b;
    if (grouping) {
        // Group size and start come from the stored options unchecked. In 64 bits no step can
        // overflow, and in particular -2147483648 div -1 (which traps in 32 bits) cannot occur;
        // for the values the option panel offers the result is the same as in 32 bits.
        const int64_t g = groupSize == 0 ? 256 : groupSize;
        const int64_t s = groupStart;
        // An index of the lower layer before the group start counts as the first place in the
        // group.
        const int64_t c = std::max<int64_t>(0, b - s);
        // C++ division truncates toward zero, as the grouping rule wants; the result is then
        // taken into 0..255 the same way.
        int64_t n = (s + c % g + g * ((a - s) / g)) % 256;
        // A negative remainder would index outside the palette.
        if (n < 0)
            n += 256;
        // The value is within 0..255 here. For example a = 0, b = 3, size 4 and start -5 give c =
        // 8 and n = -5 + 0 + 4 = -1, which became 255.
        return int32_t(n);
    }
    // Both operands are pixel indices, so the sum is not negative and wraps round: 200 + 100 gives
    // 44.
    return (a + b) % 256;
}

TProjectLayer *TIndexAddEffectRenderer::findLayerBelow() const
{
    if (FLayer == nullptr || FLayer->layerStack() == nullptr)
        return nullptr;
    const TProjectLayerStack::TLayerList list = FLayer->layerStack()->getLayers(
        flsVisible, {TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame},
        {TProjectLayerStack::foIncludeLayersOfSelectedGroups});
    // The list runs from top to bottom, so the entry after this layer is the one below it. If this
    // layer is not listed, the first entry is used; if it is the last, the result is null and
    // nothing is drawn.
    if (list.empty())
        return nullptr;
    const auto it = std::find(list.begin(), list.end(), FLayer);
    if (it == list.end())
        return list.front();
    const auto next = it + 1;
    return next == list.end() ? nullptr : *next;
}

void TIndexAddEffectRenderer::applyEffect(TBaseBitmap &destBitmap, int32_t destX, int32_t destY,
                                          const TRectangle &areaInProject, int32_t frameIndex, bool)
{
    // Only the right and lower edges are tested here. Negative positions are dealt with by
    // firstColumn and by the test on rowY.
    if (destX >= destBitmap.getWidth() || destY >= destBitmap.getHeight())
        return;
    TProjectLayer *lower = findLayerBelow();
    // findLayerBelow returns null for a null FLayer, so testing lower first is what allows FLayer
    // to be dereferenced in this condition.
    if (lower == nullptr || lower == FLayer || !FLayer->hasFrames() || !lower->hasFrames())
        return;
    TFramePlanes &ownPlanes = *FLayer->framePlanes();
    TFramePlanes &lowerPlanes = *lower->framePlanes();
    const TFrame *frameA = ownPlanes.getFrame(fctIndexedColor, frameIndex);
    const TFrame *frameB = lowerPlanes.getFrame(fctIndexedColor, frameIndex);
    if (frameA == nullptr || frameB == nullptr)
        return;

    // The palette is copied so that the bands never read FPalette while another loads it.
    TRGBTable8 palette;
    if (FReplacePalette) {
        // This layer's own palette also serves as the fallback when the palette file could not be
        // loaded.
        palette = *frameA->getRgbTablePtr();
        if (FUsePaletteFile && !FPaletteFileName.isEmpty()) {
            std::lock_guard<std::mutex> guard(FPaletteLock);
            loadPaletteFileLocked(false);
            if (FError.isEmpty())
                palette = FPalette;
        }
    } else {
        palette = *frameB->getRgbTablePtr();
    }

    const TFrame *alphaA = nullptr;
    const TFrame *alphaB = nullptr;
    if (ownPlanes.contains(fctAlpha)) {
        alphaA = ownPlanes.getFrame(fctAlpha, frameIndex);
        // A lower layer without an alpha plane is tested on its transparent colour instead.
        if (lowerPlanes.contains(fctAlpha))
            alphaB = lowerPlanes.getFrame(fctAlpha, frameIndex);
    }
    // A negative transparent colour equals no pixel index, so without alpha planes such a layer
    // counts as opaque throughout.
    const int32_t transparentA = FLayer->transparentColor();
    const int32_t transparentB = lower->transparentColor();

    // Only the part of the area inside both frames and the destination is worked on.
    const int32_t frameWidth = std::min(frameA->width(), frameB->width());
    const int32_t frameHeight = std::min(frameA->height(), frameB->height());
    // Columns left of the destination are left out too: a run starting there would reach into the
    // end of the row above.
    const int32_t firstColumn = std::max(0, -destX);
    // With destX = -3 and an area 10 wide, firstColumn is 3 and at most 7 columns remain, written
    // from destination column 0.
    const int32_t width =
        std::min(std::min(areaInProject.width, destBitmap.getWidth() - destX) - firstColumn, rowBufferSize);
    if (width <= 0)
        return;
    std::vector<uint32_t> row(size_t(width), 0);
    for (int32_t r = 0; r < areaInProject.height; ++r) {
        const int32_t y = areaInProject.top + r;
        const int32_t rowY = destY + r;
        if (rowY < 0 || rowY >= destBitmap.getHeight() || y < 0 || y >= frameHeight)
            continue;
        // The existing pixels are read first because the whole row is written back; those skipped
        // below keep their value.
        destBitmap.getPixels(destX + firstColumn, rowY, width, row.data());
        for (int32_t k = 0; k < width; ++k) {
            const int32_t x = areaInProject.left + firstColumn + k;
            if (x < 0 || x >= frameWidth)
                continue;
            const int32_t a = frameA->getPixel(x, y);
            const int32_t b = frameB->getPixel(x, y);
            // alphaB is set only together with alphaA, so a layer without an alpha plane makes
            // both tests use the transparent colours.
            const bool transparentAHere = alphaA != nullptr ? alphaA->getPixel(x, y) == 0 : a == transparentA;
            const bool transparentBHere = alphaB != nullptr ? alphaB->getPixel(x, y) == 0 : b == transparentB;
            if (transparentAHere || transparentBHere)
                continue;
            const int32_t n = calculateIndex(a, b, FAddIndices, FGrouping, FGroupSize, FGroupStart);
            // calculateIndex stays within 0..255 on all its paths for pixel indices, so this
            // access needs no further check.
            const TRGBTableEntry &entry = palette[size_t(n)];
            uint32_t alpha = 255;
            if (alphaA != nullptr)
                alpha = alphaB != nullptr ? alphaA->getRgbTableEntry(alphaB->getPixel(x, y)).red : 255u;
            row[size_t(k)] = (alpha << 24) | (uint32_t(entry.red) << 16) | (uint32_t(entry.green) << 8) | entry.blue;
        }
        destBitmap.setPixels(destX + firstColumn, rowY, width, row.data());
    }
}

void registerIndexAddEffect()
{
    // Uses the same id that getTypeIdentifier returns. The factory passes ownership of the new
    // effect to its caller.
    registerLayerEffectType(TLayerEffectTypeIds::indexAdd, [](TProjectLayer *layer, TProject *project) {
        return std::make_unique<TIndexAddEffectRenderer>(layer, project);
    });
}
