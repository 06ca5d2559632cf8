#include "canvas/SelectionOverlays.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include "canvas/CanvasCoordinates.h"
#include "core/BooleanMap.h"
#include "core/Memory.h"
#include "core/Preferences.h"
#include "core/RectangleList.h"
#include "image/BaseBitmap.h"
#include "image/Stencil.h"
#include "painting/DrawingFramework.h"
#include "project/Project.h"
#include "tilemap/FloatingPixelDefinition.h"

namespace {

std::unique_ptr<QTimer> patternTimer;
int32_t patternPhase = 0;

// Writes the pattern's pixels into the canvas bitmap inside a clip rectangle, straight into the
// bitmap's block when it has one.
class TPatternWriter {
public:
    TPatternWriter(TBaseBitmap &bitmap, const TSelectionPattern &pattern, const TRectangle &clip)
        : FBitmap(bitmap), FPattern(pattern), FClip(clip), FWidth(bitmap.getWidth())
    {
        TMemory *memory = bitmap.getMemory();
        const int64_t needed = int64_t(FWidth) * bitmap.getHeight() * 4;
        if (memory && memory->Address() && bitmap.getScanlineByteSize() == FWidth * 4 && memory->size() >= needed)
            FPixels = reinterpret_cast<uint32_t *>(memory->Address());
    }

    bool rowInClip(int32_t y) const { return y >= FClip.top && y < FClip.top + FClip.height; }
    bool columnInClip(int32_t x) const { return x >= FClip.left && x < FClip.left + FClip.width; }
    const TRectangle &clip() const { return FClip; }

    // The caller has checked the position against the clip.
    void put(int32_t x, int32_t y)
    {
        const uint32_t color = TSelectionPatternGenerator::patternPixel(FPattern, x, y).data;
        if (FPixels)
            FPixels[int64_t(y) * FWidth + x] = color;
        else
            FBitmap.setPixel(x, y, color);
    }

private:
    TBaseBitmap &FBitmap;
    const TSelectionPattern &FPattern;
    TRectangle FClip;
    int32_t FWidth;
    uint32_t *FPixels = nullptr;
};

// One map row over the columns first - 1 .. first + count (one byte per pixel, non-zero =
// selected); whatever lies outside the map reads as unselected, so that outlines close along the
// map's borders.
void readMapRow(const TBooleanMap &map, int32_t row, int32_t first, int32_t count, std::vector<uint8_t> &bytes)
{
    std::fill(bytes.begin(), bytes.end(), uint8_t(0));
    if (row < 0 || row >= map.height())
        return;
    const int32_t from = std::max(first - 1, 0);
    const int32_t to = std::min(first + count + 1, map.width());
    if (to > from)
        map.getAsBytes(from, row, to - from, bytes.data() + (from - (first - 1)));
}

uint64_t eightAt(const std::vector<uint8_t> &bytes, int32_t index)
{
    uint64_t value = 0;
    std::memcpy(&value, bytes.data() + index, sizeof(value));
    return value;
}

bool hasZeroByte(uint64_t value)
{
    return ((value - 0x0101010101010101ULL) & ~value & 0x8080808080808080ULL) != 0;
}

// The map index (0 .. span - 1) that each canvas pixel of a run of `length` shows.
std::vector<int32_t> canvasToMapIndices(int32_t length, double scale, int32_t span)
{
    std::vector<int32_t> indices(size_t(std::max(length, 0)));
    for (int32_t k = 0; k < length; ++k) {
        const double index = scale > 0 ? std::trunc(double(k) / scale) : 0.0;
        indices[size_t(k)] = int32_t(std::clamp(index, 0.0, double(span - 1)));
    }
    return indices;
}

std::unique_ptr<TCanvasElement> makeSelectionOverlay(TProject &project, const QString &id, int32_t zOrderPosition)
{
    return std::make_unique<TPixelSelectionCanvasOverlay>(id, zOrderPosition, &project);
}

} // namespace

// --- TSelectionPatternGenerator -------------------------------------------------------------------

void TSelectionPatternGenerator::startAnimation()
{
    patternPhase = 0;
    patternTimer = std::make_unique<QTimer>();
    patternTimer->setInterval(animationInterval);
    QObject::connect(patternTimer.get(), &QTimer::timeout, [] { advancePhase(); });
    // Without an application object there is no event loop to drive it.
    if (QCoreApplication::instance())
        patternTimer->start();
}

void TSelectionPatternGenerator::stopAnimation()
{
    patternTimer.reset();
}

bool TSelectionPatternGenerator::isAnimationRunning()
{
    return patternTimer != nullptr;
}

const QTimer *TSelectionPatternGenerator::animationTimer()
{
    return patternTimer.get();
}

void TSelectionPatternGenerator::advancePhase()
{
    patternPhase = (patternPhase - 1) & 7;
}

int32_t TSelectionPatternGenerator::phase()
{
    return patternPhase;
}

TSelectionPattern TSelectionPatternGenerator::getPattern(TRenderMode renderMode)
{
    static constexpr uint32_t colors[4][2] = {
        {0xFF000000, 0xFFFFFFFF}, // rmNormal: black, white
        {0xFF40FFFF, 0xFF000080}, // rmEmphasizeBlue: light cyan, navy
        {0xFF40FF40, 0xFF008000}, // rmEmphasizeGreen: light green, green
        {0xFFFFFF00, 0xFFFF0000}, // rmWarning: yellow, red
    };
    const uint32_t *scheme = colors[renderMode <= rmWarning ? renderMode : rmNormal];
    TSelectionPattern pattern;
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t c = 0; c < 8; ++c)
            pattern[size_t(r)][size_t(c)] = TPixel::fromDword(((r + c + patternPhase) & 7) < 4 ? scheme[0] : scheme[1]);
    return pattern;
}

void initializeSelectionPatternGenerator()
{
    TSelectionPatternGenerator::startAnimation();
}

void finalizeSelectionPatternGenerator()
{
    TSelectionPatternGenerator::stopAnimation();
}

// --- TPixelSelectionCanvasOverlay -----------------------------------------------------------------

TPixelSelectionCanvasOverlay::TPixelSelectionCanvasOverlay(const QString &id, int32_t zOrderPosition,
                                                           TProject *project)
    : TCanvasElement(id, zOrderPosition), FProject(project)
{
    setVisible(true);
    setCanvasViewBound(true);
}

bool TPixelSelectionCanvasOverlay::isOutlineShown() const
{
    if (!appPresets.showMaskSelection || !FProject)
        return false;
    if (FProject->isFloatingSelectionActive())
        return FProject->floatingPixelDefinition()->enabled();
    return FProject->isPixelSelectionEnabled();
}

TSelectionPatternGenerator::TRenderMode TPixelSelectionCanvasOverlay::getRenderMode() const
{
    if (!FProject)
        return TSelectionPatternGenerator::rmNormal;
    if (FProject->isFloatingSelectionActive()) {
        const TFloatingPixelData *data = FProject->floatingPixelDefinition()->pixelData();
        return data && data->isValidProjectFrameIndex(FProject->getActiveFrameIndex())
                   ? TSelectionPatternGenerator::rmEmphasizeBlue
                   : TSelectionPatternGenerator::rmWarning;
    }
    TStencil *stencil = FProject->stencil();
    return stencil && stencil->isEnabled(true) ? TSelectionPatternGenerator::rmEmphasizeGreen
                                               : TSelectionPatternGenerator::rmNormal;
}

void TPixelSelectionCanvasOverlay::render(const TRectangleList &projectAreas, TBaseBitmap &canvasBitmap,
                                          ICanvasViewInformation &canvasViewInformation)
{
    if (!isOutlineShown())
        return;
    const TSelectionPatternGenerator::TRenderMode renderMode = getRenderMode();
    for (int32_t i = 0; i < projectAreas.count(); ++i) {
        if (!isOutlineShown())
            return;
        // The timer runs on this thread: the phase cannot change within one pass.
        const TSelectionPattern pattern = TSelectionPatternGenerator::getPattern(renderMode);
        renderArea(projectAreas.get(i), pattern, canvasBitmap, canvasViewInformation);
    }
}

void TPixelSelectionCanvasOverlay::renderArea(TRectangle area, const TSelectionPattern &pattern,
                                              TBaseBitmap &canvasBitmap,
                                              const ICanvasViewInformation &canvasViewInformation) const
{
    area.clip(canvasViewInformation.getVisibleProjectArea());
    if (area.isEmpty())
        return;

    // The mask and where it lies in the project.
    const TBooleanMap *map = nullptr;
    TRectangle placement;
    if (FProject->isFloatingSelectionActive()) {
        const TFloatingPixelDefinition *floating = FProject->floatingPixelDefinition();
        map = floating->selectionMap();
        placement = floating->projectArea();
    } else {
        const TPixelSelection *selection = FProject->pixelSelection();
        map = selection ? selection->map() : nullptr;
        placement = TRectangle::fromValues(FProject->getWidth(), FProject->getHeight());
    }
    if (!map)
        return;
    // A map smaller than its placement (mid-resize) shows only what it holds.
    placement.width = std::min(placement.width, map->width());
    placement.height = std::min(placement.height, map->height());
    area.clip(placement);
    if (area.isEmpty())
        return;
    const int32_t mapLeft = area.left - placement.left;
    const int32_t mapTop = area.top - placement.top;

    const TCanvasCoordinateCalculator calculator = TCanvasCoordinateCalculator::build(canvasViewInformation);
    const TRectangle canvasArea = calculator.projectToCanvas(area);
    TRectangle clip = canvasArea;
    clip.clip(canvasBitmap.getSizeAsRectangle());
    if (clip.isEmpty())
        return;
    const double scaleX = double(canvasViewInformation.getScale()) * canvasViewInformation.getPixelSize().x;
    const double scaleY = double(canvasViewInformation.getScale()) * canvasViewInformation.getPixelSize().y;
    if (scaleX <= 0 || scaleY <= 0)
        return;

    // Where each project column and row of the area starts on the canvas (one entry past the end).
    std::vector<int32_t> canvasX(size_t(area.width) + 1);
    for (int32_t j = 0; j <= area.width; ++j)
        canvasX[size_t(j)] = calculator.projectToCanvas(TPoint(area.left + j, area.top)).x;
    std::vector<int32_t> canvasY(size_t(area.height) + 1);
    for (int32_t i = 0; i <= area.height; ++i)
        canvasY[size_t(i)] = calculator.projectToCanvas(TPoint(area.left, area.top + i)).y;
    // Which project column / row each canvas pixel of the area shows (several share one below 1:1).
    const std::vector<int32_t> columnOf = canvasToMapIndices(canvasArea.width, scaleX, area.width);
    const std::vector<int32_t> rowOf = canvasToMapIndices(canvasArea.height, scaleY, area.height);

    TPatternWriter writer(canvasBitmap, pattern, clip);
    // The canvas pixels of the area's run that lie in the clip.
    const int32_t firstK = clip.left - canvasArea.left;
    const int32_t lastK = firstK + clip.width; // exclusive
    // At a whole enlargement each project column covers exactly the canvas pixels from its start
    // to the next column's, so edges can be drawn column by column instead of pixel by pixel.
    const bool wholeColumns = scaleX >= 1 && std::floor(scaleX) == scaleX;

    // Three rolling map rows, each with one column of margin on both sides (index c + 1 is the
    // area's column c), sized from the area rather than from the largest possible map.
    const size_t rowSize = size_t(area.width) + 2;
    std::vector<uint8_t> above(rowSize), current(rowSize), below(rowSize);
    std::vector<uint8_t> topEdge(size_t(area.width)), bottomEdge(size_t(area.width));
    std::vector<int32_t> topColumns, bottomColumns, verticalEdgeX;
    readMapRow(*map, mapTop - 1, mapLeft, area.width, above);
    readMapRow(*map, mapTop, mapLeft, area.width, current);
    size_t canvasRow = 0; // walks rowOf, which never decreases

    const auto drawHorizontal = [&](int32_t y, const std::vector<uint8_t> &edge, const std::vector<int32_t> &columns) {
        if (!writer.rowInClip(y))
            return;
        if (wholeColumns) {
            for (const int32_t c : columns) {
                const int32_t from = std::max(canvasX[size_t(c)], clip.left);
                const int32_t to = std::min(canvasX[size_t(c) + 1], clip.left + clip.width);
                for (int32_t x = from; x < to; ++x)
                    writer.put(x, y);
            }
            return;
        }
        for (int32_t k = firstK; k < lastK; ++k)
            if (edge[size_t(columnOf[size_t(k)])])
                writer.put(canvasArea.left + k, y);
    };

    for (int32_t i = 0; i < area.height; ++i) {
        if (i > 0) {
            std::swap(above, current);
            std::swap(current, below);
        }
        readMapRow(*map, mapTop + i + 1, mapLeft, area.width, below);

        // Horizontal edges: a selected pixel with an unselected one above / below.
        // The flags serve the drawing below 1:1 only; the columns' lists serve every zoom.
        for (const int32_t c : topColumns)
            topEdge[size_t(c)] = 0;
        for (const int32_t c : bottomColumns)
            bottomEdge[size_t(c)] = 0;
        topColumns.clear();
        bottomColumns.clear();
        verticalEdgeX.clear();
        for (int32_t c = 0; c < area.width; ++c) {
            // Unselected pixels and the inside of a selection have no edges: such runs are
            // skipped eight at a time.
            if ((c & 7) == 0 && c + 8 <= area.width) {
                const uint64_t eight = eightAt(current, c + 1);
                if (eight == 0 || (!hasZeroByte(eight) && !hasZeroByte(eightAt(above, c + 1)) &&
                                   !hasZeroByte(eightAt(below, c + 1)) && current[size_t(c)] != 0 &&
                                   current[size_t(c) + 9] != 0)) {
                    c += 7;
                    continue;
                }
            }
            const bool selected = current[size_t(c) + 1] != 0;
            const bool top = selected && above[size_t(c) + 1] == 0;
            const bool bottom = selected && below[size_t(c) + 1] == 0;
            if (!selected)
                continue;
            if (top) {
                topColumns.push_back(c);
                topEdge[size_t(c)] = 1;
            }
            if (bottom) {
                bottomColumns.push_back(c);
                bottomEdge[size_t(c)] = 1;
            }
            // Vertical edges: an unselected pixel to the left / right.
            if (current[size_t(c)] == 0)
                verticalEdgeX.push_back(canvasX[size_t(c)]);
            if (current[size_t(c) + 2] == 0)
                verticalEdgeX.push_back(canvasX[size_t(c) + 1] - 1);
        }
        if (!topColumns.empty())
            drawHorizontal(canvasY[size_t(i)], topEdge, topColumns);
        if (!bottomColumns.empty())
            drawHorizontal(canvasY[size_t(i) + 1] - 1, bottomEdge, bottomColumns);

        // The canvas rows that show this project row carry its vertical edges.
        while (canvasRow < rowOf.size() && rowOf[canvasRow] < i)
            ++canvasRow;
        if (verticalEdgeX.empty())
            continue;
        for (size_t k = canvasRow; k < rowOf.size() && rowOf[k] == i; ++k) {
            const int32_t y = canvasArea.top + int32_t(k);
            if (!writer.rowInClip(y))
                continue;
            for (const int32_t x : verticalEdgeX)
                if (writer.columnInClip(x))
                    writer.put(x, y);
        }
    }
}

void registerSelectionOverlays()
{
    registerProjectCanvasElementMaker(selectionShapeElementId, makeSelectionOverlay);
}

void unregisterSelectionOverlays()
{
    registerProjectCanvasElementMaker(selectionShapeElementId, nullptr);
}
