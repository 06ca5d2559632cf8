/*
 * Copies what was drawn in one cell of a repeating pattern into the other cells of a frame or
 * selection. updateSettings should run first, since until then a cell is 1 x 1 pixel.
 * applyPatternRepeat cuts the modified area along the cell borders, copies the pixels of each
 * piece and stamps them at the same place within each cell. Cutting and stamping compute the cell
 * shift with the same formula; the two must change together, or stamps miss their cells. A
 * selection takes the same path as a byte frame and is converted back at the end.
 */
#include "painting/PatternDrawProcessor.h"

#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "project/Project.h"

#include <algorithm>
#include <new>

namespace {

// A frame of size w x h holding the pixels of source at (x, y); the caller keeps the area
// inside the source.
std::unique_ptr<TFrame> copyOfFrameArea(const TFrame &source, const TRectangle &area)
{
    auto copy = std::make_unique<TFrame>();
    if (!copy->resize(area.width, area.height))
        throw std::bad_alloc();
    std::vector<uint8_t> pixels(static_cast<size_t>(area.width));
    for (int32_t row = 0; row < area.height; ++row) {
        source.getPixels(area.left, area.top + row, pixels.data(), area.width);
        copy->setPixels(0, row, pixels.data(), area.width);
    }
    return copy;
}

// The area must lie inside the source here too, which is why splitToPatternPieces clips it to the
// map first and skips an empty one.
std::unique_ptr<TBooleanMap> copyOfMapArea(const TBooleanMap &source, const TRectangle &area)
{
    auto copy = std::make_unique<TBooleanMap>();
    if (!copy->resize(area.width, area.height, false))
        throw std::bad_alloc();
    std::vector<uint8_t> bytes(static_cast<size_t>(area.width));
    for (int32_t row = 0; row < area.height; ++row) {
        source.getAsBytes(area.left, area.top + row, area.width, bytes.data());
        copy->setAsBytes(0, row, area.width, bytes.data());
    }
    return copy;
}

} // namespace

// Defined here, where TFrame and TBooleanMap are complete types; the header only forward-declares
// them, and the unique_ptr members need the full types to destroy them.
TPatternAttributes::TPatternAttributes() = default;
TPatternAttributes::~TPatternAttributes() = default;

// Without a project the cell size in settings is kept. The computed size is stored, so call this
// again when the project's size or its pattern switch changes.
void TPatternDrawProcessor::updateSettings(const TPatternRepeatSettings &settings, const TProject *project)
{
    FSettings = settings;
    // A repeat count of 0 would make a 0-pixel cell and divide by zero below.
    FSettings.patternRepeatX = std::max(1, FSettings.patternRepeatX);
    FSettings.patternRepeatY = std::max(1, FSettings.patternRepeatY);
    if (!project)
        return;
    const int32_t width = project->getWidth(false);
    const int32_t height = project->getHeight(false);
    if (project->isPatternDrawingEnabled()) {
        // The division may leave a rest: 642 pixels with 5 repeats give cells of 128 and 2 pixels
        // over, which applyPatternRepeat fills with the start of a sixth cell.
        FSettings.patternWidth = std::max(1, width / FSettings.patternRepeatX);
        FSettings.patternHeight = std::max(1, height / FSettings.patternRepeatY);
    } else {
        FSettings.patternWidth = std::max(1, width);
        FSettings.patternHeight = std::max(1, height);
    }
}

// Finds the column or row first, because the shift depends on it, then the cell along the other
// axis relative to that shift. Coordinates should be 0 or more, as truncation would put small
// negative ones into cell 0.
TPoint TPatternDrawProcessor::getPatternAreaStart(int32_t x, int32_t y) const
{
    const int32_t w = cellWidth();
    const int32_t h = cellHeight();
    switch (FSettings.shiftMode) {
    case prsmVertical: {
        const int32_t column = x / w;
        // Multiplying before dividing keeps the shifts from drifting: h = 10 with divider 3 gives
        // 3, 6 and 0 for columns 1 to 3.
        const int32_t shift = FSettings.shiftDivider < 2 ? (column * FSettings.shiftValue) % h
                                                         : (column * h / FSettings.shiftDivider) % h;
        // Above the shift lies the lower part of a cell that starts outside the image: with h = 10
        // and shift = 5, y = 3 gives top -5, while y = 17 gives 5 + 10 * (12 / 10) = 15.
        const int32_t top = y < shift ? shift - h : shift + h * ((y - shift) / h);
        return TPoint(w * column, top);
    }
    case prsmHorizontal: {
        const int32_t row = y / h;
        const int32_t shift = FSettings.shiftDivider < 2 ? (row * FSettings.shiftValue) % w
                                                         : (row * w / FSettings.shiftDivider) % w;
        const int32_t left = x < shift ? shift - w : shift + w * ((x - shift) / w);
        return TPoint(left, h * row);
    }
    case prsmNone:
    default:
        return TPoint(w * (x / w), h * (y / h));
    }
}

TRectangle TPatternDrawProcessor::getPatternArea(int32_t x, int32_t y) const
{
    return TRectangle::fromValues(getPatternAreaStart(x, y), cellWidth(), cellHeight());
}

TPatternAttributesList TPatternDrawProcessor::calculateCoveringPatternPositions(const TRectangle &rectangle,
                                                                                const TRectangle &clipTo) const
{
    TPatternAttributesList pieces;
    if (rectangle.isEmpty())
        return pieces;
    const int32_t w = cellWidth();
    const int32_t h = cellHeight();
    // 64-bit steps: a rectangle near the integer range must not wrap into an endless loop.
    for (int64_t dy = 0; dy < int64_t(rectangle.height) + h - 1; dy += h) {
        // The extra w - 1 reaches a last, partly covered cell: left 7, width 5 and w = 10 sample x
        // = 7 and x = 17, hence the cells at 0 and 10. A sample beyond the rectangle yields an
        // empty piece, which is dropped below.
        for (int64_t dx = 0; dx < int64_t(rectangle.width) + w - 1; dx += w) {
            const TRectangle cell = getPatternArea(rectangle.left + int32_t(dx), rectangle.top + int32_t(dy));
            TRectangle piece = cell;
            piece.clip(rectangle);
            piece.clip(clipTo);
            if (piece.isEmpty())
                continue;
            auto attributes = std::make_unique<TPatternAttributes>();
            attributes->patternAreaWithinImage = cell;
            // Relative to the cell, so that adding another cell's origin places the piece there. A
            // piece covering 7 to 9 in the cell at 0 has offset 7 and width 3.
            attributes->modifiedPixelStartOffset = TPoint(piece.left - cell.left, piece.top - cell.top);
            attributes->dataSize = TPoint(piece.width, piece.height);
            pieces.push_back(std::move(attributes));
        }
    }
    return pieces;
}

// The pieces own copies because applyPatternRepeat writes to the same frames the pixels come from.
// An alpha frame whose size differs from the colour frame's is ignored, and alphaData stays null.
TPatternAttributesList TPatternDrawProcessor::splitToPatternPieces(const TFrame &colorFrame, const TFrame *alphaFrame,
                                                                   const TBooleanMap *modificationMap,
                                                                   const TRectangle &modifiedArea) const
{
    TRectangle area = modifiedArea;
    const TRectangle frameArea = colorFrame.getRectangle();
    area.clip(frameArea);
    TPatternAttributesList pieces = calculateCoveringPatternPositions(area, frameArea);
    for (auto &piece : pieces) {
        const TRectangle source = TRectangle::fromValues(
            piece->patternAreaWithinImage.left + piece->modifiedPixelStartOffset.x,
            piece->patternAreaWithinImage.top + piece->modifiedPixelStartOffset.y, piece->dataSize.x, piece->dataSize.y);
        piece->colorData = copyOfFrameArea(colorFrame, source);
        if (alphaFrame && alphaFrame->width() == colorFrame.width() && alphaFrame->height() == colorFrame.height())
            piece->alphaData = copyOfFrameArea(*alphaFrame, source);
        if (modificationMap) {
            TRectangle mapArea = source;
            mapArea.clip(modificationMap->getSize());
            // A map smaller than the frame: the part it does not cover counts as unchanged.
            piece->modificationMap = std::make_unique<TBooleanMap>();
            if (!piece->modificationMap->resize(source.width, source.height, false))
                throw std::bad_alloc();
            if (!mapArea.isEmpty()) {
                auto part = copyOfMapArea(*modificationMap, mapArea);
                std::vector<uint8_t> bytes(static_cast<size_t>(mapArea.width));
                for (int32_t row = 0; row < mapArea.height; ++row) {
                    part->getAsBytes(0, row, mapArea.width, bytes.data());
                    // Moves the covered part from map coordinates to piece coordinates; the other
                    // pixels keep the false given by resize.
                    piece->modificationMap->setAsBytes(mapArea.left - source.left, mapArea.top - source.top + row,
                                                       mapArea.width, bytes.data());
                }
            }
        }
    }
    return pieces;
}

// All pieces are copied before the first write, so no stamp reads pixels that an earlier one
// changed. When the area spans several cells, two pieces may hold the same place of a cell; the
// later piece then wins wherever its mask lets pixels through.
void TPatternDrawProcessor::applyPatternRepeat(TFrame &colorFrame, TFrame *alphaFrame,
                                               const TBooleanMap *modificationMap,
                                               const TRectangle &modifiedArea) const
{
    const TPatternAttributesList pieces = splitToPatternPieces(colorFrame, alphaFrame, modificationMap, modifiedArea);
    if (pieces.empty())
        return;
    const int32_t w = cellWidth();
    const int32_t h = cellHeight();
    const TRectangle frameArea = colorFrame.getRectangle();
    const bool withAlpha =
        alphaFrame && alphaFrame->width() == colorFrame.width() && alphaFrame->height() == colorFrame.height();
    std::vector<uint8_t> mask;
    std::vector<uint8_t> pixels;
    for (const auto &piece : pieces) {
        mask.resize(static_cast<size_t>(piece->dataSize.x));
        pixels.resize(static_cast<size_t>(piece->dataSize.x));
        // Both loops start at -1 because a shifted cell can begin before the frame: with h = 10
        // and a shift of 5, rows 0 to 4 belong to the cell with j = -1. The inclusive upper bounds
        // reach partial cells at the far edges.
        for (int32_t i = -1; i <= frameArea.width / w; ++i) {
            for (int32_t j = -1; j <= frameArea.height / h; ++j) {
                TPoint origin;
                switch (FSettings.shiftMode) {
                case prsmVertical: {
                    const int32_t shift = FSettings.shiftDivider < 2 ? (i * FSettings.shiftValue) % h
                                                                     : (h * i / FSettings.shiftDivider) % h;
                    origin = TPoint(w * i, h * j + shift);
                    break;
                }
                case prsmHorizontal: {
                    const int32_t shift =
                        FSettings.shiftDivider < 2 ? j * FSettings.shiftValue : w * j / FSettings.shiftDivider;
                    // The shift is reduced below one cell width here; otherwise lower rows would
                    // be pushed past the right edge, as i counts just the cells that fit the
                    // frame's width.
                    origin = TPoint(w * i + shift % w, h * j);
                    break;
                }
                case prsmNone:
                default:
                    origin = TPoint(w * i, h * j);
                    break;
                }
                TRectangle target = TRectangle::fromValues(origin.x + piece->modifiedPixelStartOffset.x,
                                                           origin.y + piece->modifiedPixelStartOffset.y,
                                                           piece->dataSize.x, piece->dataSize.y);
                TRectangle source = TRectangle::fromValues(piece->dataSize.x, piece->dataSize.y);
                // Rows are read at source and written at target with the same width and count, so
                // both rectangles must be cut together: a target starting 3 pixels left of the
                // frame needs source.left = 3.
                target.clipAndDelta(source, frameArea);
                if (target.isEmpty() || source.isEmpty())
                    continue;
                for (int32_t row = 0; row < target.height; ++row) {
                    const uint8_t *maskBytes = nullptr;
                    if (piece->modificationMap) {
                        piece->modificationMap->getAsBytes(source.left, source.top + row, target.width, mask.data());
                        maskBytes = mask.data();
                    }
                    piece->colorData->getPixels(source.left, source.top + row, pixels.data(), target.width);
                    colorFrame.setPixels(target.left, target.top + row, pixels.data(), target.width, maskBytes);
                    if (withAlpha && piece->alphaData) {
                        piece->alphaData->getPixels(source.left, source.top + row, pixels.data(), target.width);
                        alphaFrame->setPixels(target.left, target.top + row, pixels.data(), target.width, maskBytes);
                    }
                }
            }
        }
    }
}

// The frame is a working copy, so selection changes only in the final conversion.
void TPatternDrawProcessor::applyPatternRepeat(TBooleanMap &selection, const TBooleanMap *modificationMap,
                                               const TRectangle &modifiedArea) const
{
    TFrame frame;
    TFrameConverter::fromBooleanMap(frame, selection);
    applyPatternRepeat(frame, nullptr, modificationMap, modifiedArea);
    TFrameConverter::toBooleanMap(frame, selection);
}

void TFrameConverter::toBooleanMap(const TFrame &frame, TBooleanMap &booleanMap)
{
    if (!booleanMap.resize(frame.width(), frame.height(), false))
        throw std::bad_alloc();
    // logicOr only adds set pixels, so the map has to start clear.
    booleanMap.clear();
    std::vector<uint8_t> pixels(static_cast<size_t>(frame.width()));
    for (int32_t y = 0; y < frame.height(); ++y) {
        frame.getPixels(0, y, pixels.data(), frame.width());
        booleanMap.logicOr(0, y, frame.width(), pixels.data());
    }
}

void TFrameConverter::fromBooleanMap(TFrame &frame, const TBooleanMap &booleanMap)
{
    // The size is compared after resize as well, because the loop writes rows of the map's width
    // and must not run past a smaller frame.
    if (!frame.resize(booleanMap.width(), booleanMap.height()) || frame.width() != booleanMap.width() ||
        frame.height() != booleanMap.height())
        throw std::bad_alloc();
    std::vector<uint8_t> bytes(static_cast<size_t>(booleanMap.width()));
    for (int32_t y = 0; y < booleanMap.height(); ++y) {
        booleanMap.getAsBytes(0, y, booleanMap.width(), bytes.data());
        frame.setPixels(0, y, bytes.data(), booleanMap.width());
    }
}
