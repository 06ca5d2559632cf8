/*
 * Grows, shrinks or outlines a pixel selection by stamping a shape on the pixels along its edge.
 * The pass at the end of the code sorts pixels by their 3 x 3 neighbourhood and hands each class
 * to an operation, which stamps if the class is one of its own. Classes are read from the
 * untouched input while stamps go to a separate result, so one stamp cannot alter how later pixels
 * are classed. An operation needs prepare, then process, then finalize, and the input map is
 * replaced only after finalize.
 */
#include "core/BooleanMapOperations.h"

#include <algorithm>
#include <vector>

#include "core/ShapeCalculator.h"

namespace {

// The satellites matter for square corners: at size 2 a lone pixel (0, 0) has a satellite at (1,
// 1), whose 3 x 3 stamp adds (2, 2), while stamps on the direct neighbours end at (2, 1) and (1,
// 2).
TDotTypes borderTypes(int32_t size, TDotType border, TDotType satellite)
{
    // A one-pixel stamp follows the four direct neighbours only; larger stamps also go on the
    // diagonal satellites so that corners are reached.
    return size <= 1 ? TDotTypes{border} : TDotTypes{border, satellite};
}

// The class of pixel i of the middle row; rows hold one entry per column plus a clear one on
// each side.
TDotType classify(const uint8_t *above, const uint8_t *row, const uint8_t *below, int32_t i)
{
    // i runs from 1 to the column count, so i - 1 and i + 1 stay within the padded rows.
    const bool direct = row[i - 1] && row[i + 1] && above[i] && below[i];
    const bool anyDirect = row[i - 1] || row[i + 1] || above[i] || below[i];
    const bool diagonal = above[i - 1] && above[i + 1] && below[i - 1] && below[i + 1];
    const bool anyDiagonal = above[i - 1] || above[i + 1] || below[i - 1] || below[i + 1];
    if (row[i]) {
        // Direct neighbours are tested before diagonal ones, so a pixel lacking both kinds counts
        // as border, not satellite. A set pixel on the map's edge also lands here, its outer
        // neighbour being clear.
        if (!direct)
            return dtInsideBorder;
        return diagonal ? dtInside : dtInsideSatellite;
    }
    if (anyDirect)
        return dtOutsideBorder;
    return anyDiagonal ? dtOutsideSatellite : dtOutside;
}

} // namespace

// --- TShapeBasedOperation --------------------------------------------------------------------------

TShapeBasedOperation::TShapeBasedOperation(int32_t size, TShapeType shapeType)
    : FSize(2 * std::clamp(size, minimumSize, maximumSize) - 1), FShapeType(shapeType),
      FShape(std::make_unique<TBooleanMap>())
{
    FShape->resize(0, 0, false);
}

bool TShapeBasedOperation::prepare(const TBooleanMap &, TBooleanMap &)
{
    // Resizing to the size it already has keeps the old pixels, so a repeated prepare relies on
    // the fill or clear below.
    if (!FShape->resize(FSize, FSize, false))
        return false;
    if (FShapeType == stSquare) {
        FShape->fill();
        return true;
    }
    FShape->clear();
    TOvalCalculator oval;
    oval.setSize(FSize, FSize);
    oval.calculateScanlines();
    const TScanlineAreaArray &rows = oval.scanlineAreas();
    // The bound covers a scanline list shorter than the stamp; rows without width stay clear.
    for (int32_t i = 0; i < std::min<int32_t>(FSize, int32_t(rows.size())); ++i)
        if (rows[i].width > 0)
            FShape->fill(rows[i].offset, i, rows[i].width, true);
    return true;
}

void TShapeBasedOperation::process(const TBooleanMap &, TBooleanMap &outMap, int32_t x, int32_t y, TDotType dotType)
{
    if (FShapeDotTypes.contains(dotType))
        stamp(outMap, x, y);
}

void TShapeBasedOperation::stamp(TBooleanMap &outMap, int32_t x, int32_t y) const
{
    // FSize is odd, so the shape has a true centre pixel: side 5 at x = 10 covers 8 to 12.
    outMap.logicOr(x - FSize / 2, y - FSize / 2, *FShape);
}

// --- the four operations ---------------------------------------------------------------------------

TOperationGrow::TOperationGrow(int32_t size, TShapeType shapeType) : TShapeBasedOperation(size, shapeType)
{
    // The stamp reaches size - 1 pixels past a centre already one pixel outside the selection, so
    // growth is size pixels. With size 3 and a last set pixel at 7, the centre is 8 and the stamp
    // reaches 10.
    FShapeDotTypes = borderTypes(FSize, dtOutsideBorder, dtOutsideSatellite);
}

bool TOperationGrow::prepare(const TBooleanMap &inMap, TBooleanMap &outMap)
{
    if (!TShapeBasedOperation::prepare(inMap, outMap) || !outMap.assign(inMap))
        return false;
    return true;
}

void TOperationGrow::finalize(const TBooleanMap &, TBooleanMap &) {}

TOperationShrink::TOperationShrink(int32_t size, TShapeType shapeType) : TShapeBasedOperation(size, shapeType)
{
    FShapeDotTypes = borderTypes(FSize, dtInsideBorder, dtInsideSatellite);
}

bool TOperationShrink::prepare(const TBooleanMap &inMap, TBooleanMap &outMap)
{
    if (!TShapeBasedOperation::prepare(inMap, outMap) || !outMap.assign(inMap))
        return false;
    // Stamps can only set pixels, so shrinking works on the complement: stamping grows the
    // unselected part, and finalize inverts back. With size 2, a wide block spanning columns 10 to
    // 19 loses 10, 11, 18 and 19.
    outMap.invert();
    return true;
}

void TOperationShrink::finalize(const TBooleanMap &, TBooleanMap &outMap)
{
    outMap.invert();
}

TOperationInsideBorder::TOperationInsideBorder(int32_t size, TShapeType shapeType)
    : TShapeBasedOperation(size, shapeType)
{
    FShapeDotTypes = borderTypes(FSize, dtInsideBorder, dtInsideSatellite);
}

bool TOperationInsideBorder::prepare(const TBooleanMap &inMap, TBooleanMap &outMap)
{
    if (!TShapeBasedOperation::prepare(inMap, outMap) || !outMap.assign(inMap))
        return false;
    outMap.invert();
    return true;
}

void TOperationInsideBorder::finalize(const TBooleanMap &inMap, TBooleanMap &outMap)
{
    // Removes the inverted surroundings and the outer halves of the stamps, leaving just the
    // stamped pixels that were selected.
    outMap.logicAnd(inMap.getSize(), inMap);
}

TOperationOutsideBorder::TOperationOutsideBorder(int32_t size, TShapeType shapeType)
    : TShapeBasedOperation(size, shapeType)
{
    FShapeDotTypes = borderTypes(FSize, dtOutsideBorder, dtOutsideSatellite);
}

bool TOperationOutsideBorder::prepare(const TBooleanMap &inMap, TBooleanMap &outMap)
{
    if (!TShapeBasedOperation::prepare(inMap, outMap) || !outMap.assign(inMap))
        return false;
    return true;
}

void TOperationOutsideBorder::finalize(const TBooleanMap &inMap, TBooleanMap &outMap)
{
    // The copied selection and the inner parts of the stamps go, leaving the band outside.
    outMap.subtract(0, 0, inMap);
}

std::unique_ptr<TShapeBasedOperation> createSelectionBorderOperation(TSelectionBorderModifcationMode mode,
                                                                     int32_t size, TShapeType shapeType)
{
    switch (mode) {
    case sbmmGrow:
        return std::make_unique<TOperationGrow>(size, shapeType);
    case sbmmShrink:
        return std::make_unique<TOperationShrink>(size, shapeType);
    case sbmmInsideBorder:
        return std::make_unique<TOperationInsideBorder>(size, shapeType);
    case sbmmOutsideBorder:
        return std::make_unique<TOperationOutsideBorder>(size, shapeType);
    }
    // Reached for a mode outside the enumeration; TBooleanMapOperations::process treats the null
    // operation as nothing to do.
    return nullptr;
}

// --- TBooleanMapOperations -------------------------------------------------------------------------

bool TBooleanMapOperations::process(TBooleanMap &map, TOperation *operation) const
{
    TRectangle area = map.getMinArea();
    if (area.isEmpty() || !operation)
        return true;
    // The extra pixel brings in the clear pixels touching the selection, which the outside classes
    // need. Everything beyond would be dtOutside.
    area.increase(1);
    area.clip(map.getSize());

    TBooleanMap result;
    if (!result.resize(map.width(), map.height(), false))
        return false;
    // The rows below and the final assign count on both maps having the same size, so a prepare
    // that changed it ends the pass with map untouched.
    if (!operation->prepare(map, result) || result.width() != map.width() || result.height() != map.height())
        return false;

    // Three reused rows (above, current, below), each with a clear entry before the first and
    // after the last column; rows outside the map stay clear.
    const int32_t w = area.width;
    // The clear padding is correct even inside the map, since columns beyond the grown bounding
    // box hold no set pixels.
    std::vector<uint8_t> buffers[3];
    for (auto &b : buffers)
        b.assign(size_t(w) + 2, 0);
    auto readRow = [&](std::vector<uint8_t> &buffer, int32_t y) {
        std::fill(buffer.begin(), buffer.end(), uint8_t(0));
        if (y >= 0 && y < map.height())
            map.getAsBytes(area.left, y, w, buffer.data() + 1);
    };
    int32_t above = 0, row = 1, below = 2;
    // The row above the area needs no reading: it is either outside the map or clear, as its
    // zeroed buffer says.
    readRow(buffers[row], area.top);
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        readRow(buffers[below], y + 1);
        for (int32_t i = 1; i <= w; ++i)
            operation->process(map, result, area.left + i - 1, y,
                               classify(buffers[above].data(), buffers[row].data(), buffers[below].data(), i));
        // Rotates the indices instead of copying rows; the oldest buffer becomes the next one to
        // be refilled.
        const int32_t oldAbove = above;
        above = row;
        row = below;
        below = oldAbove;
    }
    operation->finalize(map, result);
    return map.assign(result);
}
