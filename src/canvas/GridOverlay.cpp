/*
 * Draws the grids of a view as opaque one-pixel lines, either for a project or for grid settings
 * of their own. The canvas element cuts each redraw area to the visible part of the project,
 * converts it to canvas coordinates and hands both rectangles to one renderer. The renderer fills
 * a state with the geometry of that call, which the drawing methods then share. Later lines cover
 * earlier ones, so the order is drawing grids, pattern-repeat grid, snap grid, stereo ruler. A
 * drawing method must set the colour before it draws, since all lines are copied from one shared
 * buffer.
 */
#include "canvas/GridOverlay.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "canvas/CanvasCoordinates.h"
#include "core/Preferences.h"
#include "core/RectangleList.h"
#include "image/BaseBitmap.h"
#include "image/ColorProcessing.h"
#include "painting/DrawingFramework.h"
#include "painting/PatternDrawProcessor.h"
#include "painting/StereoDrawProcessor.h"
#include "project/GridSettings.h"
#include "project/Project.h"

namespace {

constexpr uint32_t snapGridDefaultColor = 10526880; // $A0A0A0
constexpr int64_t minInt = std::numeric_limits<int32_t>::min();
constexpr int64_t maxInt = std::numeric_limits<int32_t>::max();

// A remainder in 0 .. m - 1 also for negative values, so that a pattern index never leaves the
// pattern.
int64_t positiveMod(int64_t value, int64_t m)
{
    // The remainder in C++ takes the sign of the value: -1 % 4 is -1, which becomes 3 here. The
    // result is right only for a positive m, which the callers check first.
    const int64_t r = value % m;
    return r < 0 ? r + m : r;
}

std::unique_ptr<TCanvasElement> makeGridOverlay(TProject &project, const QString &id, int32_t zOrderPosition)
{
    return std::make_unique<TGridCanvasOverlay>(id, zOrderPosition, &project);
}

} // namespace

// The geometry of one render call and the line primitives over the clipped area A.
struct TGridRenderer::TRenderState {
    // Both references are borrowed for one render call. The buffer belongs to the renderer, so its
    // memory is kept for the next call.
    TBaseBitmap &bitmap;
    std::vector<uint32_t> &buffer;
    TRectangle A;              // the clipped canvas area
    TRectangle R;              // the project area it shows
    TRectangle VC;             // view port on the canvas
    TRectangle VP;             // view port in the project
    double S = 0;              // scale
    int32_t Px = 0, Py = 0;    // pixel size
    // Canvas pixels per project pixel in each direction. Render returns early unless both are
    // above zero.
    double sx = 0, sy = 0;     // S * P
    int64_t bitmapWidth = 0, bitmapHeight = 0;
    uint32_t pixel = 0;        // the current line pixel

    int64_t aRight() const { return int64_t(A.left) + A.width; }
    int64_t aBottom() const { return int64_t(A.top) + A.height; }

    void setColor(uint32_t color)
    {
        // The alpha byte is forced to full, so lines stay opaque whatever the colour word holds in
        // its top byte. The whole buffer is refilled because it may have grown beyond the area's
        // size.
        pixel = TColorProcessing::BGRToRGB(color) | 0xFF000000u;
        std::fill(buffer.begin(), buffer.end(), pixel);
    }
    void ensureLength(int64_t length)
    {
        // New entries take the current line colour, so a segment longer than earlier ones is
        // uniform. The buffer never shrinks here.
        if (int64_t(buffer.size()) < length)
            buffer.resize(size_t(length), pixel);
    }
    void horizontalLine(int64_t y)
    {
        // Only whole lines inside A are drawn. The buffer needs no length check, as render makes
        // it at least as long as the longer side of A.
        if (y < A.top || y >= aBottom())
            return;
        bitmap.setPixels(A.left, int32_t(y), A.width, buffer.data());
    }
    void verticalLine(int64_t x)
    {
        if (x < A.left || x >= aRight())
            return;
        bitmap.setPixelsVertical(int32_t(x), A.top, A.height, buffer.data());
    }
    // Segments are cut to the bitmap; A only decides where they start.
    void horizontalSegment(int64_t x, int64_t y, int64_t length)
    {
        // A start beyond the right edge gives a length of zero or less and is dropped below. A
        // negative start is dropped too, not shortened, so callers must move it into the picture
        // themselves. The casts to 32 bits come after these checks.
        length = std::min(length, bitmapWidth - x);
        if (length <= 0 || x < 0 || y < 0 || y >= bitmapHeight)
            return;
        ensureLength(length);
        bitmap.setPixels(int32_t(x), int32_t(y), int32_t(length), buffer.data());
    }
    void verticalSegment(int64_t x, int64_t y, int64_t length)
    {
        length = std::min(length, bitmapHeight - y);
        if (length <= 0 || x < 0 || x >= bitmapWidth || y < 0)
            return;
        ensureLength(length);
        bitmap.setPixelsVertical(int32_t(x), int32_t(y), int32_t(length), buffer.data());
    }
    // Project to canvas, rounded (box grids) or truncated (pattern-repeat grid).
    int64_t canvasColumn(int64_t x, bool round) const
    {
        // With VP.left 10, VC.left 5 and sx 1.5, column 13 gives 3 * 1.5 = 4.5, so it lands on 5 +
        // 5 = 10 when rounded and on 4 + 5 = 9 when truncated.
        const double value = double(x - VP.left) * sx;
        return int64_t(round ? std::round(value) : std::trunc(value)) + VC.left;
    }
    int64_t canvasRow(int64_t y, bool round) const
    {
        const double value = double(y - VP.top) * sy;
        return int64_t(round ? std::round(value) : std::trunc(value)) + VC.top;
    }
};

TGridRenderer::TBoxLines TGridRenderer::TBoxLines::fromEntry(const TGridEntry &entry)
{
    TBoxLines lines;
    lines.color = entry.color;
    // Only this flag depends on the mode. The two box rules are copied as they are, so an entry
    // can ask for the single rule and box lines together.
    lines.singleVerticalRule = entry.mode == grSingleVerticalRule;
    lines.horizontalRule = entry.horizontalRule;
    lines.verticalRule = entry.verticalRule;
    lines.singleVerticalRulePos = entry.singleVerticalRulePos;
    lines.boxWidth = entry.boxWidth;
    lines.boxHeight = entry.boxHeight;
    lines.offsetX = entry.offsetX;
    lines.offsetY = entry.offsetY;
    return lines;
}

// --- TGridRenderer ------------------------------------------------------------------------------

TGridRenderer::TGridRenderer(TProject *project) : FProject(project) {}

TGridRenderer::TGridRenderer(TGridSettings *gridSettings) : FGridSettings(gridSettings) {}

void TGridRenderer::render(TBaseBitmap &destBitmap, const TRectangle &areaInScreen, const TRectangle &areaInProject,
                           const ICanvasViewInformation &canvasViewInformation, bool checkDisplayLimit)
{
    TRenderState state{destBitmap, FLineBuffer, areaInScreen, areaInProject, {}, {}};
    // From here on A lies inside the bitmap, which lets the full-line methods write without
    // checking the bitmap's edges again.
    state.A.clip(destBitmap.getSizeAsRectangle());
    if (state.A.isEmpty() || areaInProject.isEmpty())
        return;
    state.VC = canvasViewInformation.getViewPortCanvas();
    state.VP = canvasViewInformation.getViewPortProject();
    state.S = canvasViewInformation.getScale();
    const TPoint pixelSize = canvasViewInformation.getPixelSize();
    state.Px = pixelSize.x;
    state.Py = pixelSize.y;
    state.sx = state.S * state.Px;
    state.sy = state.S * state.Py;
    // Without a scale or a pixel size (no project shown) no line has a place.
    if (!(state.sx > 0) || !(state.sy > 0))
        return;
    state.bitmapWidth = destBitmap.getWidth();
    state.bitmapHeight = destBitmap.getHeight();
    // Sized for the longer side of A, so one run serves full rows and full columns. The zeros are
    // placeholders that setColor replaces before anything is drawn.
    state.buffer.assign(size_t(std::max(state.A.width, state.A.height)), 0);

    TGridSettings *settings = FProject ? FProject->gridSettings() : FGridSettings;

    if (settings && settings->enabled) {
        // Zoom limits compare with the whole part of the scale, and a limit of 0 means none. At
        // scale 4.7 z is 4, so an end limit of 4 still shows the grid while a start limit of 5
        // hides it.
        const double z = std::trunc(state.S);
        // The last entry first, so that the first ends on top.
        for (auto it = settings->grids.rbegin(); it != settings->grids.rend(); ++it) {
            const TGridEntry &entry = **it;
            if (!entry.enabled)
                continue;
            if (checkDisplayLimit && ((entry.zoomStartLimit != 0 && z < entry.zoomStartLimit) ||
                                      (entry.zoomEndLimit != 0 && z > entry.zoomEndLimit)))
                continue;
            if (entry.mode == grPattern)
                drawPatternGrid(state, entry);
            else
                drawBoxGrid(state, TBoxLines::fromEntry(entry));
        }
    }

    // This stands outside the check of the master switch: the pattern-repeat grid has its own flag
    // and shows even when the drawing grids are off.
    if (settings)
        drawPatternRepeatGrid(state, *settings);

    if (!FProject)
        return;

    // The snap grid shows whatever the master switch says, in the colour of a drawing grid of the
    // same size when there is one.
    const TSnapGrid &snapGrid = FProject->lockGrid();
    if (snapGrid.Enabled && snapGrid.showGrid) {
        TBoxLines lines;
        // The match lends its colour and its choice of rules, even if that entry is disabled or
        // outside its zoom limits, as neither is tested here.
        const TGridEntry *match = settings ? settings->findBoxGrid(snapGrid.width(), snapGrid.height()) : nullptr;
        if (match) {
            lines = TBoxLines::fromEntry(*match);
        } else {
            lines.color = snapGridDefaultColor;
            lines.horizontalRule = lines.verticalRule = true;
            lines.boxWidth = snapGrid.width();
            lines.boxHeight = snapGrid.height();
        }
        // The snap grid's own alignment replaces the offsets of a matching entry, so the lines
        // show where snapping really happens.
        lines.offsetX = snapGrid.alignLeft();
        lines.offsetY = snapGrid.alignTop();
        drawBoxGrid(state, lines);
    }

    const TStereoDrawProcessor *stereo = FProject->stereoDrawProcessor();
    if (stereo && stereo->settings().showRulers && FProject->isStereoDrawingEnabled()) {
        TBoxLines lines;
        // The box width stays 0 here, which makes drawBoxGrid place the rule exactly at the base
        // offset instead of repeating it with the position of the area.
        lines.singleVerticalRule = true;
        lines.singleVerticalRulePos = stereo->settings().baseOffset;
        lines.color = stereo->settings().rulerColor;
        drawBoxGrid(state, lines);
    }
}

void TGridRenderer::drawBoxGrid(TRenderState &s, const TBoxLines &lines)
{
    s.setColor(lines.color);

    // Lines closer than three canvas pixels would cover the picture.
    if (lines.horizontalRule && lines.boxHeight > 0 && std::trunc(lines.boxHeight * s.sy) > 2) {
        const int64_t h = lines.boxHeight;
        // Starts at a line near the top of the area, counted from the offset. With top 25, offset
        // 3 and height 10, 22 / 10 gives 2 and y0 is 23; that row lies above the area and is
        // skipped, and 33 is the next. When the offset is larger than the top, the division rounds
        // toward zero and no line inside the area is missed.
        const int64_t y0 = ((int64_t(s.R.top) - lines.offsetY) / h) * h + lines.offsetY;
        for (int64_t y = y0;; y += h) {
            const int64_t row = s.canvasRow(y, true);
            if (row >= s.bitmapHeight || row >= s.aBottom())
                break;
            if (row >= s.A.top)
                s.horizontalLine(row);
        }
    }
    if (lines.verticalRule && lines.boxWidth > 0 && std::trunc(lines.boxWidth * s.sx) > 2) {
        const int64_t w = lines.boxWidth;
        const int64_t x0 = ((int64_t(s.R.left) - lines.offsetX) / w) * w + lines.offsetX;
        for (int64_t x = x0;; x += w) {
            // Each column is computed anew from its project position instead of adding a canvas
            // step, so rounding errors do not build up at fractional scales.
            const int64_t column = s.canvasColumn(x, true);
            if (column >= s.bitmapWidth || column >= s.aRight())
                break;
            if (column >= s.A.left)
                s.verticalLine(column);
        }
    }
    // The test for a position above zero also protects the division below.
    if (lines.singleVerticalRule && lines.singleVerticalRulePos > 0 &&
        std::trunc(lines.singleVerticalRulePos * s.sx) > 2) {
        const int64_t x = lines.singleVerticalRulePos + (int64_t(s.R.left) / lines.singleVerticalRulePos) *
                                                            int64_t(lines.boxWidth);
        s.verticalLine(s.canvasColumn(x, true));
    }
}

void TGridRenderer::drawPatternGrid(TRenderState &s, const TGridEntry &entry)
{
    const int64_t pw = entry.patternWidth;
    const int64_t ph = entry.patternHeight;
    // Only patterns that fit the entry have lines; below 3 canvas pixels per project pixel the
    // outlines would fill the picture.
    if (!(s.S > 2.0) || pw < 1 || ph < 1 || pw * ph > TGridEntry::maxPatternCells)
        return;
    s.setColor(entry.color);
    // Cells are stepped in whole canvas pixels, using the scale without its fraction. At scale 8
    // with pixel size 1 by 1 each cell is 8 by 8.
    const int64_t a = int64_t(std::trunc(s.S));
    const int64_t cellWidth = a * s.Px;
    const int64_t cellHeight = a * s.Py;
    // The pattern is anchored at the project's origin, not at the redraw area, so separately
    // redrawn areas agree. With a pattern height of 4, an area from row 6 starts in pattern row 2.
    int64_t i = positiveMod(s.R.top, ph);
    for (int64_t y = s.A.top; y < s.bitmapHeight && y < s.aBottom(); y += cellHeight) {
        int64_t j = positiveMod(s.R.left, pw);
        for (int64_t x = s.A.left; x < s.bitmapWidth && x < s.aRight(); x += cellWidth) {
            // Each cell has two flags: the even one draws its left edge, the odd one its top edge.
            // For a pattern 4 wide, cell j 1, i 2 has index 9 and uses flags 18 and 19.
            const size_t k = size_t(j + i * pw);
            if (entry.patternGridLines[2 * k + 1])
                s.horizontalSegment(x, y, cellWidth);
            // One pixel longer, so that it meets the line of the cell below.
            if (entry.patternGridLines[2 * k])
                s.verticalSegment(x, y, cellHeight + 1);
            j = (j + 1) % pw;
        }
        i = (i + 1) % ph;
    }
}

void TGridRenderer::drawPatternRepeatGrid(TRenderState &s, const TGridSettings &settings)
{
    if (!settings.showPatternRepeatGrid)
        return;
    // A processor set on the renderer wins, even if the project has pattern drawing switched off.
    // Without either processor nothing is drawn.
    const TPatternDrawProcessor *processor = patternDrawProcessor;
    if (!processor && FProject && FProject->isPatternDrawingEnabled())
        processor = FProject->patternDrawProcessor();
    if (!processor)
        return;
    const TPatternRepeatSettings repeat = processor->getSettings();
    const int64_t pw = repeat.patternWidth;
    const int64_t ph = repeat.patternHeight;
    // Besides having no cells to show, a size below 1 would keep the loops below from advancing.
    if (pw < 1 || ph < 1)
        return;
    s.setColor(settings.patternRepeatGridColor);
    const TRectangle &R = s.R;
    const int64_t rRight = int64_t(R.left) + R.width;
    const int64_t rBottom = int64_t(R.top) + R.height;
    // Gives the start of the pattern cell for a project position. The sums are made in 64 bits and
    // clamped, so a position near the limits cannot wrap when it is narrowed.
    auto G = [processor](int64_t x, int64_t y) {
        return processor->getPatternAreaStart(int32_t(std::clamp<int64_t>(x, minInt, maxInt)),
                                              int32_t(std::clamp<int64_t>(y, minInt, maxInt)));
    };

    // Asking at ph - 1 past the position finds the first cell start at or after it. With cells
    // starting at multiples of 8 and a top of 5, row 12 is asked for and 8 comes back; a top of 8
    // asks for 15 and also gets 8.
    if (repeat.shiftMode == prsmNone || repeat.shiftMode == prsmHorizontal)
        for (int64_t d = 0; d < R.height; d += ph)
            s.horizontalLine(s.canvasRow(G(R.left, R.top + d + ph - 1).y, false));
    // Columns of cells do not move sideways in these modes, so the row asked for is immaterial.
    if (repeat.shiftMode == prsmNone || repeat.shiftMode == prsmVertical)
        for (int64_t d = 0; d < R.width; d += pw)
            s.verticalLine(s.canvasColumn(G(R.left + d + pw - 1, R.top).x, false));

    const int64_t viewPortRight = int64_t(s.VC.left) + s.VC.width;
    const int64_t viewPortBottom = int64_t(s.VC.top) + s.VC.height;
    if (repeat.shiftMode == prsmHorizontal) {
        // Each band of cells is shifted sideways: a piece of column line per cell.
        const int64_t length0 = std::llround(double(ph) * s.S * s.Py);
        // The band is looked up without adding ph - 1, so the first one may start above the area
        // and its visible rest is still drawn. The inner loop walks the cells of a band to the
        // right edge; the flag carries the end of the last band out of both loops.
        for (int64_t dy = 0;; dy += ph) {
            bool ended = false;
            for (int64_t dx = 0;; dx += pw) {
                const TPoint g = G(R.left + dx + pw - 1, R.top + dy);
                if (g.y >= rBottom) {
                    ended = true;
                    break;
                }
                if (g.x >= rRight)
                    break;
                const int64_t column = s.canvasColumn(g.x, false);
                int64_t row = s.canvasRow(g.y, false);
                int64_t length = length0;
                // A piece that starts above the area loses its hidden part. A length of 32
                // starting at row -12 with A.top 0 becomes 20 from row 0; if nothing is left, the
                // length check below drops it.
                if (row < s.A.top) {
                    length -= s.A.top - row;
                    row = s.A.top;
                }
                if (column >= s.A.left && column < s.aRight() && length > 0 && row < s.aBottom())
                    s.verticalSegment(column, row, std::min(length, viewPortBottom - row));
            }
            if (ended)
                break;
        }
    } else if (repeat.shiftMode == prsmVertical) {
        // Each band of cells is shifted up or down: a piece of row line per cell.
        const int64_t length0 = std::llround(double(pw) * s.S * s.Px);
        // The same walk with the axes exchanged: the outer loop moves over bands from left to
        // right, the inner one down the cells of a band.
        for (int64_t dx = 0;; dx += pw) {
            bool ended = false;
            for (int64_t dy = 0;; dy += ph) {
                const TPoint g = G(R.left + dx, R.top + dy + ph - 1);
                if (g.x >= rRight) {
                    ended = true;
                    break;
                }
                if (g.y >= rBottom)
                    break;
                int64_t column = s.canvasColumn(g.x, false);
                const int64_t row = s.canvasRow(g.y, false);
                int64_t length = length0;
                // The left band may begin outside the area, and horizontalSegment would drop a
                // negative start altogether, so the piece is shortened and moved here.
                if (column < s.A.left) {
                    length -= s.A.left - column;
                    column = s.A.left;
                }
                if (row >= s.A.top && row < s.aBottom() && length > 0 && column < s.aRight())
                    s.horizontalSegment(column, row, std::min(length, viewPortRight - column));
            }
            if (ended)
                break;
        }
    }
}

// --- TGridCanvasOverlay -------------------------------------------------------------------------

TGridCanvasOverlay::TGridCanvasOverlay(const QString &id, int32_t zOrderPosition, TProject *project)
    : TCanvasElement(id, zOrderPosition), FProject(project)
{
    setVisible(true);
}

bool TGridCanvasOverlay::supportsCanvas(const QString &canvasId) const
{
    // The preferences are read at each call, so a change counts from the next query. Canvases
    // other than these two get no grid.
    if (canvasId == canvasIdPreviewWindow)
        return appPresets.showGridInPreviewWindow;
    if (canvasId == canvasIdWorkWindow)
        return appPresets.showGridInMagnifyWindow;
    return false;
}

void TGridCanvasOverlay::render(const TRectangleList &areas, TBaseBitmap &canvasBitmap,
                                ICanvasViewInformation &canvasViewInformation)
{
    if (!FProject)
        return;
    const TCanvasCoordinateCalculator calculator = TCanvasCoordinateCalculator::build(canvasViewInformation);
    const TRectangle visible = canvasViewInformation.getVisibleProjectArea();
    TGridRenderer renderer(FProject);
    for (int32_t i = 0; i < areas.count(); ++i) {
        TRectangle area = areas.get(i);
        // Cut before the conversion, so the canvas and project rectangles passed on describe the
        // same part of the picture.
        area.clip(visible);
        if (!area.isEmpty())
            renderer.render(canvasBitmap, calculator.projectToCanvas(area), area, canvasViewInformation, true);
    }
}

// --- registration -------------------------------------------------------------------------------

void registerGridOverlay()
{
    registerProjectCanvasElementMaker(gridDisplayElementId, makeGridOverlay);
}

void unregisterGridOverlay()
{
    // A null maker under the same id takes back the registration.
    registerProjectCanvasElementMaker(gridDisplayElementId, nullptr);
}
