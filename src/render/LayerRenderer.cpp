/*
 * Draws the project's layers for one frame into a caller's bitmap, together with light-table
 * neighbours, effects, overlays and the brush preview. render() first turns the layer stack into a
 * TRenderPlan on the calling thread; renderArea() then walks that plan, either once for the whole
 * area or from several workers that share it read-only and bring a TBandContext of their own.
 * Inside renderArea() plain frames queue up as steps, and the queue is flushed before an effect,
 * overlay or pixel replacement touches the destination, so the stacking order holds. Effects and
 * overlays may be reached from several bands, so the plan carries a mutex for them. Steps and
 * draws hold bare pointers into the plan and the project, so neither may change until the render
 * is over.
 */
#include "render/LayerRenderer.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

#include <QThread>

#include "core/Preferences.h"
#include "core/RectangleList.h"
#include "core/SharedGlobalUIValues.h"
#include "image/BaseBitmap.h"
#include "image/ColorBlend.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/ProjectOverlays.h"
#include "image/IndexedBitmapAdapter.h"
#include "project/LayerEffects.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "render/BandWorkers.h"

namespace {

// Keeps the brush preview out of the general overlay list in buildPlan(), where it is looked up by
// itself, so that it is drawn with the active layer rather than with the whole stack.
const QString brushPreviewId = QStringLiteral("brushPreview");

// Zero means not known yet: getNumCpuCores() then asks the system. Threads that meet the zero
// together merely ask twice.
std::atomic<int32_t> cachedCpuCount{0};

// The destination seen by one band: only the band's rows can be read or written (runs are cut
// to them, as the working bitmap cuts runs to its block), and the blend mode is the band's own,
// so that bands composing different layers at once do not disturb one another.
class TBandBitmap final : public TBaseBitmap {
public:
    // Turns the rows into a half-open range of linear pixel indexes. With a destination 100 wide
    // and 50 high, firstRow 10 and rowCount 5 give FFirst 1000 and FLast 1500. A start above the
    // bitmap loses its hidden rows: -5 with 10 rows leaves rows 0 to 4.
    TBandBitmap(TBaseBitmap &destination, int32_t firstRow, int32_t rowCount)
        : FDestination(destination), FDestWidth(destination.getWidth()), FDestHeight(destination.getHeight())
    {
        const int32_t top = std::clamp(firstRow, 0, FDestHeight);
        const int32_t bottom = std::clamp(int32_t(int64_t(firstRow) + rowCount), top, FDestHeight);
        FFirst = int64_t(top) * FDestWidth;
        FLast = int64_t(bottom) * FDestWidth;
        FFirstRow = top;
        FEndRow = bottom;
    }

    int32_t getWidth() const override { return FDestWidth; }
    int32_t getHeight() const override { return FDestHeight; }
    // Null because memory handed out here would let a caller write past the band's rows; access
    // has to go through the methods below, which cut it.
    TMemory *getMemory() override { return nullptr; }
    const TMemory *getMemory() const override { return nullptr; }

    // A position outside the band leaves *pixel as it was, so the caller must not count on a
    // value. With an empty destination FFirst equals FLast, so the division by the width is not
    // reached.
    void getPixel(int32_t x, int32_t y, uint32_t *pixel) const override
    {
        const int64_t index = int64_t(y) * FDestWidth + x;
        if (index >= FFirst && index < FLast)
            FDestination.getPixel(int32_t(index % FDestWidth), int32_t(index / FDestWidth), pixel);
    }
    void setPixel(int32_t x, int32_t y, uint32_t pixel) override
    {
        const int64_t index = int64_t(y) * FDestWidth + x;
        if (index >= FFirst && index < FLast)
            FDestination.setPixel(int32_t(index % FDestWidth), int32_t(index / FDestWidth), pixel);
    }
    void getPixels(int32_t x, int32_t y, int32_t pixelCount, uint32_t *pixels) const override
    {
        int64_t first = 0;
        int64_t last = 0;
        // The buffer is shifted by what was cut from the front, so entries keep their columns.
        // With width 100 and a band starting at row 10, a run of 20 from (90, 9) covers 990 to
        // 1010; what remains is 1000 to 1010, stored from pixels + 10. The first ten entries stay
        // untouched.
        if (cut(x, y, pixelCount, first, last))
            FDestination.getPixels(int32_t(first % FDestWidth), int32_t(first / FDestWidth), int32_t(last - first),
                                   pixels + (first - (int64_t(y) * FDestWidth + x)));
    }
    void setPixels(int32_t x, int32_t y, int32_t pixelCount, const uint32_t *pixels) override
    {
        int64_t first = 0;
        int64_t last = 0;
        if (cut(x, y, pixelCount, first, last))
            FDestination.setPixels(int32_t(first % FDestWidth), int32_t(first / FDestWidth), int32_t(last - first),
                                   pixels + (first - (int64_t(y) * FDestWidth + x)));
    }
    using TBaseBitmap::setPixels;
    // The buffer begins at the first row that lies on the bitmap, not at y: for y = -2 the loop
    // starts at i = 2 and row 0 goes to pixels[0]. This differs from the horizontal runs. Rows on
    // the bitmap but outside the band still take up their entry, which is left unwritten.
    void getPixelsVertical(int32_t x, int32_t y, int32_t pixelCount, uint32_t *pixels) const override
    {
        if (x < 0 || x >= FDestWidth)
            return;
        for (int32_t i = std::max(0, -y); i < pixelCount && y + i < FDestHeight; ++i)
            getPixel(x, y + i, pixels + i - std::max(0, -y));
    }
    // Reads its buffer with the same shift with which getPixelsVertical() fills it, so a column
    // that was read can be written back from the same y.
    void setPixelsVertical(int32_t x, int32_t y, int32_t pixelCount, const uint32_t *pixels) override
    {
        if (x < 0 || x >= FDestWidth)
            return;
        for (int32_t i = std::max(0, -y); i < pixelCount && y + i < FDestHeight; ++i)
            setPixel(x, y + i, pixels[i - std::max(0, -y)]);
    }
    void fillHorizontal(int32_t x, int32_t y, int32_t pixelCount, TPixel color) override
    {
        // A negative count would turn into a huge size_t in the vector below.
        if (pixelCount <= 0)
            return;
        const std::vector<uint32_t> row(size_t(pixelCount), color.data);
        setPixels(x, y, pixelCount, row.data());
    }
    // Covers the band's rows alone, although getHeight() reports the whole destination; a fill
    // from one band must not wipe what its neighbours have composed.
    void fill(TPixel color) override
    {
        for (int32_t row = FFirstRow; row < FEndRow; ++row)
            fillHorizontal(0, row, FDestWidth, color);
    }
    using TBaseBitmap::fill;

private:
    // The run's linear range cut to the band's rows; false when nothing remains.
    bool cut(int32_t x, int32_t y, int32_t pixelCount, int64_t &first, int64_t &last) const
    {
        // Computed in 64 bits, as y times the width can pass the 32-bit range. x is not checked
        // against the row: a run longer than the rest of its row goes on into the next one, so
        // callers that want it to stop at the edge clip it first.
        const int64_t start = int64_t(y) * FDestWidth + x;
        first = std::max(start, FFirst);
        last = std::min(start + pixelCount, FLast);
        // The callers divide by the width right after a true answer, hence the test of it here.
        return FDestWidth > 0 && first < last;
    }

    // Borrowed: the destination has to outlive the view.
    TBaseBitmap &FDestination;
    int32_t FDestWidth;
    int32_t FDestHeight;
    // Linear pixel indexes, FLast excluded; equal values mean an empty band.
    int64_t FFirst = 0;
    int64_t FLast = 0;
    int32_t FFirstRow = 0;
    int32_t FEndRow = 0;
};

// One indexed frame ready to be combined: the adapter over its indices and the opacity.
struct TFrameDraw {
    TFrameDraw() = default;
    TFrameDraw(std::unique_ptr<TIndexedBitmapAdapter> frameSource, int32_t opacity)
        : source(std::move(frameSource)), opacity255(opacity)
    {
    }

    // Owned on the heap, so its address stays the same when the draw moves into a growing vector
    // or into the plan.
    std::unique_ptr<TIndexedBitmapAdapter> source;
    // Ranges from 0 to 255. placeFrame() drops a draw at 0, and prepareDraw() works the value into
    // the tables, so a later change needs another prepareDraw().
    int32_t opacity255 = 0;
    // The source's index planes and composition tables, worked out once per render (prepareDraw).
    const uint8_t *colors = nullptr;
    // Both plane pointers are borrowed and read with sourceWidth as the row length.
    const uint8_t *alphas = nullptr;
    int32_t sourceWidth = 0;
    std::unique_ptr<TIndexedCombineTables> tables;
};

// Does the costly part once, before the bands start, so that they merely read the result. The
// opacity must be final by now. A draw without a source is left as it is, and the composing code
// skips it.
void prepareDraw(TFrameDraw &draw)
{
    if (!draw.source)
        return;
    TIndexedBitmapAdapter::TIndexedPlanes planes;
    draw.source->getIndexedPlanes(planes);
    draw.colors = planes.colors;
    draw.alphas = planes.alphas;
    draw.sourceWidth = draw.source->getWidth();
    draw.tables = std::make_unique<TIndexedCombineTables>();
    draw.tables->prepare(planes.colorWords.data(), planes.alphaValues.data(), draw.opacity255);
}

// One frame composed with a blend mode, waiting to be composed strip by strip with the others.
struct TComposeStep {
    const TFrameDraw *draw = nullptr;
    // Null for light-table frames, which are drawn without their layer's blend mode.
    TColorBlend *blendMode = nullptr;
};

// One entry stands for one effect of one layer during a single render; the renderer is borrowed
// from the layer's effect stack.
struct TLockedEffect {
    TLayerEffectRenderer *renderer = nullptr;
    // Held by pointer because a mutex cannot be moved while the entries are moved into vectors. It
    // also lets a band lock it through the const plan.
    std::unique_ptr<std::mutex> lock = std::make_unique<std::mutex>();
    // Prepared for this render so that bands may draw it at once.
    bool concurrent = false;
};

// The plan has a single entry per overlay and draws it with many layers, so this one lock covers
// the overlay for the whole render, whatever layer a band has reached.
struct TLockedOverlay {
    TProjectOverlay *overlay = nullptr;
    std::unique_ptr<std::mutex> lock = std::make_unique<std::mutex>();
};

// Filled by buildPlan() and only read by the bands. Drawing order within a layer is light-table
// frames, effects below, own pixels, effects above, overlays, brush preview.
struct TLayerPlan {
    TProjectLayer *layer = nullptr;
    std::vector<TFrameDraw> lightTableFrames;
    // The light table took the layer and its own frame is not shown: nothing more of it.
    bool finished = false;
    // Set when the layer's effects are switched on and the planes shown are exactly the enabled
    // ones.
    bool runEffects = false;
    // In visiting order (the stack's last entry first).
    std::vector<TLockedEffect> effectsBelow;
    // Effects with FTopLevel set. They draw after the layer's own pixels with its blend mode,
    // while those below draw before them with none.
    std::vector<TLockedEffect> effectsAbove;
    // One effect asking for it is enough; the layer's effects and overlays are still drawn.
    bool skipOwnPixels = false;
    TColorBlend *blendMode = nullptr;
    // Has no source when the own pixels are skipped or the frame is missing.
    TFrameDraw ownFrame;
    // Project areas where an overlay draws instead of the layer's own pixels.
    std::vector<TRectangle> replacedAreas;
    // May be true with replacedAreas empty, when the overlay reports no area; the frame is then
    // composed and nothing is put back.
    bool pixelsReplaced = false;
    bool drawBrushPreview = false;
};

// Gives 0x00RRGGBB: red 0x12, green 0x34 and blue 0x56 become 0x00123456. The top byte stays 0, so
// a caller wanting an opaque word adds 0xFF000000.
uint32_t colorWordOf(const TRGBTableEntry &entry)
{
    return (uint32_t(entry.red) << 16) | (uint32_t(entry.green) << 8) | entry.blue;
}

} // namespace

// Made anew by each render() and handed to the bands as const. It must not grow once bands run,
// since their steps point at the draws inside it.
struct TLayerRenderer::TRenderPlan {
    TRectangle projectBounds;
    // A negative index makes renderArea() return before it paints even the background.
    int32_t frameIndex = -1;
    // Stays false for an additive render, whose layers go over what the destination already holds.
    bool paintBackground = false;
    uint32_t background = 0;
    // Bottom layer first.
    std::vector<TLayerPlan> layers;
    // Visible overlays without the brush preview; they are drawn again for each layer that is not
    // finished.
    std::vector<TLockedOverlay> overlays;
    // Its overlay is null when the preview was not asked for or does not exist.
    TLockedOverlay brushPreview;
    int32_t brushPreviewOpacity = 255;
    // Only the background and frames to compose: no effect, overlay, brush preview or replaced
    // pixels, so any split of the rows gives the same result.
    bool compositionOnly = true;
};

// The working state of one worker: blend mode, scratch bitmap, row buffer and queued steps all
// change while it draws, so two threads must not use one context at the same time.
struct TLayerRenderer::TBandContext {
    TBandContext(TBaseBitmap &destination, int32_t firstRow, int32_t rowCount, TBaseBitmap *scratchBitmap)
        : view(destination, firstRow, rowCount), scratch(scratchBitmap)
    {
        TMemory *memory = destination.getMemory();
        // These pointers lead straight into the destination and bypass the view's cut to its band.
        // On this path the bands stay apart because renderArea() is given the band's own
        // rectangle; a caller passing a larger one would write into its neighbours' rows.
        if (memory != nullptr && destination.getWidth() > 0 && destination.getHeight() > 0)
            rawPixels = reinterpret_cast<uint32_t *>(memory->Address());
        rawWidth = destination.getWidth();
    }

    // Holds the blend mode in force and guards the band's rows.
    TBandBitmap view;
    // Direct rows of the destination when it has pixel memory of its own.
    uint32_t *rawPixels = nullptr;
    int32_t rawWidth = 0;
    // Borrowed from the renderer, or pointing at ownScratch once that had to be made.
    TBaseBitmap *scratch;
    std::unique_ptr<TBaseBitmap> ownScratch;
    // One row of resolved pixels, for destinations without direct memory.
    std::vector<uint32_t> row;
    // Kept here so that the capacity is used again when a worker composes strip after strip.
    std::vector<TComposeStep> steps;
};

namespace {

using TBandContext = TLayerRenderer::TBandContext;

// Grows the scratch bitmap to at least width x height; false when it cannot be had.
bool ensureTemporaryBitmapSize(TBandContext &context, int32_t width, int32_t height)
{
    // Parallel workers start with no scratch bitmap, so one is made on first need and a render
    // without replaced pixels pays nothing for it.
    if (context.scratch == nullptr) {
        context.ownScratch = std::make_unique<TBaseBitmap>();
        context.scratch = context.ownScratch.get();
    }
    TBaseBitmap &scratch = *context.scratch;
    // Either side only grows: a 100 x 50 scratch asked for 80 x 60 becomes 100 x 60. Mixed sizes
    // thus soon stop causing new allocations.
    if (scratch.getWidth() >= width && scratch.getHeight() >= height)
        return true;
    return scratch.resize(std::max(scratch.getWidth(), width), std::max(scratch.getHeight(), height), true);
}

// The frame's part of area placed at (destX, destY), cut to the destination and to the frame;
// false when nothing of it is drawn.
bool placeFrame(const TBandContext &context, const TFrameDraw &draw, const TRectangle &area, int32_t destX,
                int32_t destY, TRectangle &source, TRectangle &target)
{
    // The two rectangles are cut in step so that they go on naming the same pixels. A 100 wide
    // area starting at 0 and placed at destX -10 leaves a target 90 wide at 0 and a source
    // starting at 10. The second cut does the same from the frame's side. draw.source must not be
    // null here; the callers test it.
    target = TRectangle::fromValues(destX, destY, area.width, area.height);
    source = area;
    target.clipAndDelta(source, context.view.getSizeAsRectangle());
    source.clipAndDelta(target, draw.source->getSizeAsRectangle());
    return !target.isEmpty() && !source.isEmpty() && draw.opacity255 > 0;
}

// Composes rows [firstRow, endRow) of the destination of a placed frame, straight from its index
// bytes into the destination rows.
void combineFrameRows(TBandContext &context, const TFrameDraw &draw, const TRectangle &source,
                      const TRectangle &target, int32_t firstRow, int32_t endRow)
{
    // The caller passes a strip that may reach beyond the frame; rows outside the target are cut
    // off here.
    firstRow = std::max(firstRow, target.top);
    endRow = std::min(endRow, target.top + target.height);
    for (int32_t y = firstRow; y < endRow; ++y) {
        // Walks source and target together: with target.top 20 and source.top 5, destination row
        // 23 reads frame row 8. The same offset serves both planes, as they share one row length.
        const int64_t offset = int64_t(source.top + (y - target.top)) * draw.sourceWidth + source.left;
        uint32_t *base = context.rawPixels + int64_t(y) * context.rawWidth + target.left;
        // The opacity is already part of the tables, and the blend mode is the one last set on the
        // view, so setBlendMode() has to come first.
        context.view.combineIndexedPixels(source.width, base, draw.colors + offset, draw.alphas + offset,
                                          *draw.tables);
    }
}

// Combines the source rectangle of the frame (area, in project = frame coordinates) at
// (destX, destY) with the band's blend mode, straight on the destination rows when it has them.
void combineFrame(TBandContext &context, const TFrameDraw &draw, const TRectangle &area, int32_t destX,
                  int32_t destY)
{
    TRectangle target;
    TRectangle source;
    if (!placeFrame(context, draw, area, destX, destY, source, target))
        return;
    if (context.rawPixels != nullptr) {
        combineFrameRows(context, draw, source, target, target.top, target.top + target.height);
        return;
    }
    // Without direct memory each row is first resolved to 32-bit pixels and then combined through
    // the view, which cuts it to the band. The tables are not used on this path, so the opacity is
    // passed along.
    context.row.resize(size_t(source.width));
    uint32_t *row = context.row.data();
    for (int32_t r = 0; r < source.height; ++r) {
        draw.source->getPixels(source.left, source.top + r, source.width, row);
        context.view.combinePixels(target.left, target.top + r, source.width, row, draw.opacity255);
    }
}

// Where an overlay replaces the layer, the pixels beneath the layer must survive for the overlay
// to draw on. They are saved, the frame is composed over the whole area, and the replaced parts
// are copied back. The blend mode must be set by the caller, and what lies below must already be
// composed.
void renderLayerFrame(TBandContext &context, const TLayerPlan *layerPlan, const TFrameDraw &draw,
                      const TRectangle &area, int32_t destX, int32_t destY)
{
    if (!draw.source || area.isEmpty())
        return;
    const bool replaced = layerPlan != nullptr && layerPlan->pixelsReplaced;
    if (replaced) {
        // A layer frame that cannot be protected is left out rather than drawn over the overlay.
        if (!ensureTemporaryBitmapSize(context, area.width, area.height))
            return;
        // Has to precede combineFrame(), or the copy would already contain the layer. The area's
        // corner lands at (0, 0) of the scratch bitmap.
        context.scratch->setPixels(0, 0, area.width, area.height, context.view, destX, destY);
    }
    combineFrame(context, draw, area, destX, destY);
    if (replaced) {
        for (const TRectangle &renderArea : layerPlan->replacedAreas) {
            // The overlap is in project coordinates, while the scratch bitmap counts from the
            // area's corner. With the area at (10, 10), a part at (30, 15) is read from (20, 5)
            // and restored at (destX + 20, destY + 5).
            const TRectangle part = area.getOverlay(renderArea);
            if (part.isEmpty())
                continue;
            // Cut to the destination as the frame itself was: a run reaching past its edge would
            // otherwise continue on the neighbouring row.
            TRectangle source = TRectangle::fromValues(part.left - area.left, part.top - area.top, part.width, part.height);
            TRectangle target = TRectangle::fromValues(destX + source.left, destY + source.top, part.width, part.height);
            target.clipAndDelta(source, context.view.getSizeAsRectangle());
            if (target.isEmpty() || source.isEmpty())
                continue;
            context.view.setPixels(target.left, target.top, target.width, target.height, *context.scratch, source.left,
                                   source.top);
        }
    }
}

// Draws in list order on what the band has composed so far, with the blend mode the caller has
// set.
void applyEffects(TBandContext &context, const std::vector<TLockedEffect> &effects, const TRectangle &area,
                  int32_t destX, int32_t destY, int32_t frameIndex)
{
    for (const TLockedEffect &effect : effects) {
        if (effect.concurrent) {
            effect.renderer->applyEffect(context.view, destX, destY, area, frameIndex, true);
            continue;
        }
        // Effects may keep working state: one band at a time per effect.
        std::lock_guard<std::mutex> guard(*effect.lock);
        effect.renderer->applyEffect(context.view, destX, destY, area, frameIndex, true);
    }
}

// Prepares every effect of the plan for one render on the calling thread, and tells them the
// render is over when it leaves (also when a band threw).
class TEffectRenderScope {
public:
    // To be created before the bands start and to live until they have finished. It keeps a
    // reference to the plan, so the plan must be declared before it.
    TEffectRenderScope(TLayerRenderer::TRenderPlan &plan, const TRectangle &area, int32_t frameIndex) : FPlan(plan)
    {
        for (TLayerPlan &layerPlan : FPlan.layers)
            for (auto *effects : {&layerPlan.effectsBelow, &layerPlan.effectsAbove})
                for (TLockedEffect &effect : *effects) {
                    // Gets the whole clipped area of the render, not a band's share.
                    effect.renderer->prepareForRendering(area, frameIndex);
                    // Asked after the preparation, because the answer holds for this render and
                    // may depend on what was prepared.
                    effect.concurrent = effect.renderer->canApplyConcurrently();
                }
    }
    ~TEffectRenderScope()
    {
        for (TLayerPlan &layerPlan : FPlan.layers)
            for (auto *effects : {&layerPlan.effectsBelow, &layerPlan.effectsAbove})
                for (TLockedEffect &effect : *effects)
                    effect.renderer->finishRendering();
    }
    // A copy would tell the effects twice that the render is over.
    TEffectRenderScope(const TEffectRenderScope &) = delete;
    TEffectRenderScope &operator=(const TEffectRenderScope &) = delete;

private:
    TLayerRenderer::TRenderPlan &FPlan;
};

void fillBackground(TBandContext &context, const TRectangle &rectangle, uint32_t color)
{
    TRectangle target = rectangle;
    target.clip(context.view.getSizeAsRectangle());
    if (target.isEmpty())
        return;
    // The view cuts this fill to its band; the direct rows below rely on the rectangle alone.
    if (context.rawPixels == nullptr) {
        context.view.fill(target, TPixel::fromDword(color));
        return;
    }
    for (int32_t r = 0; r < target.height; ++r) {
        uint32_t *row = context.rawPixels + int64_t(target.top + r) * context.rawWidth + target.left;
        std::fill_n(row, target.width, color);
    }
}

// Rows per strip: a strip of the destination stays in the processor's cache while every layer is
// composed over it (about 128 KB of destination pixels).
int32_t stripRowsFor(int32_t width)
{
    // 32768 pixels of 4 bytes make the 128 KB. A width of 1920 gives 17 rows, a width of 100 is
    // held to 256, and one beyond 32768 still gets a single row.
    return std::clamp(32768 / std::max(1, width), 1, 256);
}

// The background (when fillArea is given) and then the steps in order, over the destination's
// rows a strip at a time rather than a whole pass per frame: every pixel goes through the same
// operations in the same order, as composing never looks at a neighbouring pixel.
void composeStrips(TBandContext &context, const std::vector<TComposeStep> &steps, const TRectangle *fillArea,
                   uint32_t background, const TRectangle &area, int32_t destX, int32_t destY)
{
    // A step with its clipped rectangles, worked out once for the whole area; the strips later
    // pick their rows from it.
    struct TPlaced {
        const TComposeStep *step;
        TRectangle source;
        TRectangle target;
    };
    TRectangle fill;
    if (fillArea != nullptr) {
        fill = *fillArea;
        fill.clip(context.view.getSizeAsRectangle());
    }
    // The extreme values make the union with the frames' rows below come out right, and leave the
    // loop without a pass when there is neither background nor frame.
    int32_t top = fill.isEmpty() ? INT32_MAX : fill.top;
    int32_t bottom = fill.isEmpty() ? INT32_MIN : fill.top + fill.height;
    // Few enough to keep on the stack for the usual layer counts.
    std::vector<TPlaced> placed;
    placed.reserve(steps.size());
    for (const TComposeStep &step : steps) {
        TPlaced entry{&step, {}, {}};
        // A frame that lies outside or has no opacity drops out here once instead of being tested
        // in each strip.
        if (!placeFrame(context, *step.draw, area, destX, destY, entry.source, entry.target))
            continue;
        top = std::min(top, entry.target.top);
        bottom = std::max(bottom, entry.target.top + entry.target.height);
        placed.push_back(entry);
    }
    // Sized by the area's width, since that is the part of a destination row that gets touched.
    const int32_t stripRows = stripRowsFor(area.width);
    for (int32_t y = top; y < bottom; y += stripRows) {
        const int32_t end = std::min(bottom, y + stripRows);
        // Background before frames within the strip, as the frames blend over it.
        if (!fill.isEmpty())
            for (int32_t r = std::max(y, fill.top); r < std::min(end, fill.top + fill.height); ++r)
                std::fill_n(context.rawPixels + int64_t(r) * context.rawWidth + fill.left, fill.width, background);
        for (const TPlaced &entry : placed) {
            // Set again in each strip, because the previous strip ended with the mode of the last
            // step.
            context.view.setBlendMode(entry.step->blendMode);
            combineFrameRows(context, *entry.step->draw, entry.source, entry.target, y, end);
        }
    }
}

} // namespace

// --- TMultiThreadingUtils ------------------------------------------------------------------------

int32_t TMultiThreadingUtils::getNumCpuCores()
{
    // The limit of 16 is applied on return and not to the cached number, so it also holds for a
    // count given to setNumCpuCores(): 64 is answered as 16.
    int32_t count = cachedCpuCount.load();
    if (count == 0) {
        count = std::max(1, QThread::idealThreadCount());
        cachedCpuCount.store(count);
    }
    return std::min(count, 16);
}

void TMultiThreadingUtils::setNumCpuCores(int32_t count)
{
    // Zero or a negative count clears the cache, and the next getNumCpuCores() asks the system
    // again.
    cachedCpuCount.store(std::max(0, count));
}

// --- TLayerRenderer ------------------------------------------------------------------------------

TLayerRenderer::TLayerRenderer(TProject &project) : FProject(&project) {}

// Defaulted here, where TBaseBitmap is a complete type, which deleting the kept scratch bitmap
// requires.
TLayerRenderer::~TLayerRenderer() = default;

// Splits the area into bands from top to bottom without gaps. The division truncates, so there can
// be more bands than processors: 100 rows for 8 processors give 12 rows a band, thus eight bands
// and a ninth of 4 rows.
std::vector<TRectangle> TLayerRenderer::calculateBands(const TRectangle &area, int32_t processorCount)
{
    std::vector<TRectangle> bands;
    if (area.isEmpty())
        return bands;
    // At least two rows a band: 5 rows for 8 processors become bands of 2, 2 and 1.
    const int32_t bandHeight = std::max(2, area.height / std::max(1, processorCount));
    for (int32_t offset = 0; offset < area.height; offset += bandHeight) {
        // The band that reaches the task limit takes all rows still left, so that the limit never
        // loses rows.
        const bool last = int32_t(bands.size()) == maxTasks - 1;
        const int32_t height = last ? area.height - offset : std::min(bandHeight, area.height - offset);
        bands.push_back(TRectangle::fromValues(area.left, area.top + offset, area.width, height));
        if (last)
            break;
    }
    return bands;
}

bool TLayerRenderer::isParallelArea(const TRectangle &area, int32_t processorCount, bool multiThreadingEnabled)
{
    // The product is formed in 64 bits. The row test keeps wide but low areas serial, as there is
    // too little to split by rows.
    return multiThreadingEnabled && processorCount > 1 && int64_t(area.width) * area.height > maxSerialPixels &&
           area.height >= minParallelRows;
}

// Settings given to this renderer take the place of the project's own. A reference is returned, so
// they must stay alive while the plan is built.
const TLightTableSettings &TLayerRenderer::lightTableSettings() const
{
    if (FLightTableSettings != nullptr)
        return *FLightTableSettings;
    return FProject->lightTableSettings;
}

// Returns layers in the order of the stack; buildPlan() walks the list backwards to draw from the
// bottom up.
std::vector<TProjectLayer *> TLayerRenderer::collectLayers() const
{
    std::vector<TProjectLayer *> list;
    // The predefined selection without a layer does not end here: neither filter in the loop below
    // applies to it, so the whole stack is taken.
    if (FPreselectedLayer != nullptr && FLayerSelection == flsPredefined) {
        list.push_back(FPreselectedLayer);
        return list;
    }
    const TProjectLayerStack &stack = FProject->getLayerStack();
    const TPlaneTypeSet visiblePlanes = stack.visiblePlanes();
    // True when exactly one of the two planes is shown; both or neither give false.
    const bool onePlaneShown = visiblePlanes.contains(fctIndexedColor) != visiblePlanes.contains(fctAlpha);
    // With alpha in use and a single plane on view, the active layer is shown alone, whatever the
    // selection says. Without an active layer the list is empty and just the background is drawn.
    if (FProject->isAlphaEnabled() && onePlaneShown) {
        if (stack.getActiveLayer() != nullptr)
            list.push_back(stack.getActiveLayer());
        return list;
    }
    for (const auto &layer : stack.layers()) {
        if (FLayerSelection == flsCurrent && !layer->isActive())
            continue;
        if (FLayerSelection == flsVisible && !layer->isEffectivelyVisible())
            continue;
        list.push_back(layer.get());
    }
    return list;
}

// Gathers on the calling thread what the bands need, so that frames, palettes, opacities and blend
// modes are looked up once per render rather than once per band.
std::unique_ptr<TLayerRenderer::TRenderPlan> TLayerRenderer::buildPlan()
{
    auto plan = std::make_unique<TRenderPlan>();
    TProject &project = *FProject;
    TProjectLayerStack &stack = project.getLayerStack();
    plan->projectBounds = project.getSizeAsRectangle();
    plan->frameIndex = FFrameIndex;

    if (!FAdditive) {
        plan->paintBackground = true;
        switch (stack.backGroundMode) {
        case lbmTransparencyPattern:
            // The top byte is 0 here and 0xFF for a real colour, which tells the pattern apart
            // from a white background.
            plan->background = 0x00FFFFFF;
            break;
        case lbmColor:
            plan->background = stack.backgroundColor | 0xFF000000u;
            break;
        // The mask keeps the index within the table's 256 entries: 300 becomes 44.
        case lbmPaletteIndex: {
            TProjectLayer *layer = stack.getActiveLayerWithFrames();
            const TRGBTable8 *table =
                layer != nullptr && layer->framePlanes() != nullptr ? layer->framePlanes()->getRootRGBTablePtr() : nullptr;
            // Without a palette to look in, the background stays the transparency pattern.
            plan->background = table != nullptr
                                   ? 0xFF000000u | colorWordOf((*table)[size_t(stack.backgroundColorIndex & 0xFF)])
                                   : 0x00FFFFFFu;
            break;
        }
        }
    }

    const bool alphaEnabled = project.isAlphaEnabled();
    const TPlaneTypeSet visiblePlanes = stack.visiblePlanes();

    // The adapter for one frame pair, as the planes shown and the alpha switch ask.
    auto makeSource = [&](const TFrame *colorFrame, const TFrame *alphaFrame, bool colorize, uint32_t color,
                          bool tint, int32_t transparentColor) -> std::unique_ptr<TIndexedBitmapAdapter> {
        // Without a colour frame nothing is drawn, even when the alpha plane alone is shown.
        if (colorFrame == nullptr)
            return nullptr;
        // A copy, since the light-table colours are written into it and the frame's own palette
        // must not change.
        TRGBTable8 table = *colorFrame->getRgbTablePtr();
        if (colorize) {
            // This colour has red in its lowest byte, the reverse of colorWordOf(): 0x000000FF is
            // pure red.
            const uint32_t R = color & 0xFF, G = (color >> 8) & 0xFF, B = (color >> 16) & 0xFF;
            for (TRGBTableEntry &entry : table) {
                // Tinting keeps the picture's shading: a grey of 200 with R = 128 gives 200 * 128
                // >> 8 = 100. Without it all entries get the same colour, which leaves a flat
                // silhouette.
                if (tint) {
                    const uint32_t grey = (uint32_t(entry.red) + entry.green + entry.blue) / 3;
                    entry.red = uint8_t((grey * R) >> 8);
                    entry.green = uint8_t((grey * G) >> 8);
                    entry.blue = uint8_t((grey * B) >> 8);
                } else {
                    entry.red = uint8_t(R);
                    entry.green = uint8_t(G);
                    entry.blue = uint8_t(B);
                }
            }
        }
        const bool colorShown = visiblePlanes.contains(fctIndexedColor);
        const bool alphaShown = visiblePlanes.contains(fctAlpha);
        if (alphaEnabled && colorShown && alphaShown && alphaFrame != nullptr) {
            TByteArray8 alphaTable{};
            const TRGBTable8 &greys = *alphaFrame->getRgbTablePtr();
            // The alpha plane stores palette indexes too. Its palette turns them into opacities,
            // for which the red part is taken.
            for (size_t i = 0; i < 256; ++i)
                alphaTable[i] = greys[i].red;
            auto adapter = std::make_unique<TIndexedBitmapAlphaTransparency>();
            adapter->setDataSource(colorFrame->Picture.Address(), alphaFrame->Picture.Address(), colorFrame->width(),
                                   colorFrame->height(), &table, &alphaTable);
            return adapter;
        }
        auto adapter = std::make_unique<TIndexedBitmapSimpleTransparency>();
        if (!alphaEnabled || (alphaShown && colorShown)) {
            // A layer missing its alpha frame falls back to its transparent colour.
            adapter->setDataSource(colorFrame->Picture.Address(), colorFrame->width(), colorFrame->height(), &table,
                                   transparentColor);
        } else if (colorShown) {
            // No 8-bit index equals -1, so no palette entry is singled out as transparent when the
            // colour plane is viewed alone.
            adapter->setDataSource(colorFrame->Picture.Address(), colorFrame->width(), colorFrame->height(), &table, -1);
        } else {
            // The colour plane is hidden, so the alpha frame itself becomes the picture, through
            // its own palette. The recoloured table is not used, so light-table colours have no
            // effect here.
            if (alphaFrame == nullptr)
                return nullptr;
            adapter->setDataSource(alphaFrame->Picture.Address(), alphaFrame->width(), alphaFrame->height(),
                                   alphaFrame->getRgbTablePtr(), -1);
        }
        return adapter;
    };

    TProjectOverlays *overlays = stack.overlays();
    const bool floatingPixels = FRenderElements.contains(lreFloatingPixels) && overlays != nullptr;
    if (floatingPixels) {
        for (const auto &overlay : overlays->overlays())
            if (overlay->visible() && overlay->id() != brushPreviewId) {
                TLockedOverlay entry;
                entry.overlay = overlay.get();
                plan->overlays.push_back(std::move(entry));
            }
    }
    if (FRenderElements.contains(lreBrushPreview) && overlays != nullptr) {
        plan->brushPreview.overlay = overlays->find(brushPreviewId);
        // Without alpha the preview keeps the full opacity of 255.
        if (alphaEnabled && sharedGlobalUIValues)
            plan->brushPreviewOpacity = sharedGlobalUIValues->getOpacity255(true);
    }

    const TLightTableSettings &lightTable = lightTableSettings();
    TTimeLine *timeLine = project.timeLine();
    // While an enabled plane is hidden the effects are left out, since what is shown is not the
    // complete picture.
    const bool effectsShown = visiblePlanes == stack.enabledPlanes();

    const std::vector<TProjectLayer *> layers = collectLayers();
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        TProjectLayer *layer = *it;
        TLayerPlan layerPlan;
        layerPlan.layer = layer;
        const int32_t transparentColor = layer->transparentColor();
        // A percentage until it is stored in a draw, where it is scaled and truncated: 50 becomes
        // 50 * 255 / 100 = 127.
        int32_t opacity = layer->calculateEffectiveOpacity();
        // A frame the layer lacks is not drawn.
        auto frameOf = [layer](TFrameContainerType type, int32_t index) -> const TFrame * {
            return layer->getShownFrame(type, index);
        };

        // Light table: the neighbouring frames first, farthest first, without blend mode.
        if (layer->hasFrames() && layer->enableOnionSkin && FRenderElements.contains(lreLightTable)) {
            // k = 9 stands for ten frames away and k = 0 for the direct neighbour. Later entries
            // are drawn over earlier ones, so the nearest frames end on top, and at equal distance
            // the forward frame covers the backward one.
            for (int32_t k = 9; k >= 0; --k) {
                const TLightTableLayerSettingsEntry &backward = lightTable.backwardFrames[size_t(k)];
                if (backward.show) {
                    const int32_t f = project.calculateDeltaFrameIndex(FFrameIndex, -(k + 1));
                    bool draw = true;
                    // Without a time line there are no key frames, so this setting then hides all
                    // neighbours.
                    if (lightTable.keyFramesOnly && (timeLine == nullptr || timeLine->getKeyFrame(f, false) == nullptr))
                        draw = false;
                    // Compares the plain difference, not f. At frame 5 with a range starting at 3,
                    // frames 4 and 3 are drawn and frame 2 is not.
                    if (lightTable.limit && timeLine != nullptr && FFrameIndex - k - 1 < timeLine->getSelectedRangeStart())
                        draw = false;
                    if (draw)
                        layerPlan.lightTableFrames.push_back(
                            {makeSource(frameOf(fctIndexedColor, f), frameOf(fctAlpha, f),
                                        lightTable.backwardLayerColorEnabled, lightTable.backwardLayerColor,
                                        lightTable.tint, transparentColor),
                             backward.opacity * 255 / 100});
                }
                // The same rules with the direction turned: own colour and opacity, and the end of
                // the selected range as the limit.
                const TLightTableLayerSettingsEntry &forward = lightTable.forwardFrames[size_t(k)];
                if (forward.show) {
                    const int32_t f = project.calculateDeltaFrameIndex(FFrameIndex, k + 1);
                    bool draw = true;
                    if (lightTable.keyFramesOnly && (timeLine == nullptr || timeLine->getKeyFrame(f, false) == nullptr))
                        draw = false;
                    if (lightTable.limit && timeLine != nullptr && FFrameIndex + k + 1 > timeLine->getSelectedRangeEnd())
                        draw = false;
                    if (draw)
                        layerPlan.lightTableFrames.push_back(
                            {makeSource(frameOf(fctIndexedColor, f), frameOf(fctAlpha, f),
                                        lightTable.forwardLayerColorEnabled, lightTable.forwardLayerColor,
                                        lightTable.tint, transparentColor),
                             forward.opacity * 255 / 100});
                }
            }
            // The layer's percentage is scaled by the light table's: 80 with 50 gives 40. When the
            // active frame is hidden the layer ends with its neighbours, and its effects, overlays
            // and brush preview go with it.
            if (lightTable.activeFrame.show)
                opacity = opacity * lightTable.activeFrame.opacity / 100;
            else
                layerPlan.finished = true;
        }

        if (!layerPlan.finished) {
            TLayerEffectStack *effects = layer->effectStack();
            // effectsBelow and effectsAbove stay empty unless all three conditions hold, and
            // skipOwnPixels cannot be set either.
            if (effects != nullptr && effects->enableEffects() && effectsShown) {
                layerPlan.runEffects = true;
                const TLayerEffectStack::TRendererList enabled = effects->getEnabledEffectRenderers();
                for (auto e = enabled.rbegin(); e != enabled.rend(); ++e) {
                    TLockedEffect entry;
                    entry.renderer = *e;
                    ((*e)->FTopLevel ? layerPlan.effectsAbove : layerPlan.effectsBelow).push_back(std::move(entry));
                    // No early exit: the remaining effects still have to be sorted into their
                    // lists.
                    if ((*e)->FSkipLayerRendering)
                        layerPlan.skipOwnPixels = true;
                }
            }
            layerPlan.blendMode =
                colorBlendManager() != nullptr ? colorBlendManager()->getTrueColorBlendMode(layer->blendModeId()) : nullptr;
            if (!layerPlan.skipOwnPixels && layer->hasFrames())
                layerPlan.ownFrame = {makeSource(frameOf(fctIndexedColor, FFrameIndex), frameOf(fctAlpha, FFrameIndex),
                                                 false, 0, false, transparentColor),
                                      opacity * 255 / 100};
            // Without own pixels there is nothing to replace, and the costlier way through the
            // scratch bitmap is avoided.
            if (floatingPixels && layerPlan.ownFrame.source) {
                for (const auto &overlay : overlays->overlays()) {
                    if (!overlay->visible() || !overlay->replacesLayerPixels(*layer))
                        continue;
                    layerPlan.pixelsReplaced = true;
                    // Without a list the flag above stays set, but no area is restored.
                    if (std::unique_ptr<TRectangleList> areas = overlay->getRenderAreas())
                        for (int32_t i = 0; i < areas->count(); ++i)
                            layerPlan.replacedAreas.push_back(areas->get(i));
                }
            }
            // Decided by the active layer, so the preview appears at that layer's height in the
            // stack and layers above still cover it.
            layerPlan.drawBrushPreview = plan->brushPreview.overlay != nullptr &&
                                         layer == stack.getActiveLayer() && layer->hasFrames();
        }
        // Done last, when source and opacity of the draws are settled. The layer plan is moved
        // afterwards, which leaves the heap objects behind the draws where they are.
        for (TFrameDraw &draw : layerPlan.lightTableFrames)
            prepareDraw(draw);
        prepareDraw(layerPlan.ownFrame);
        // One such layer rules out free strips for the whole render. Light-table frames do not
        // count against it, as they are composed like other frames.
        if (!layerPlan.effectsBelow.empty() || !layerPlan.effectsAbove.empty() || layerPlan.pixelsReplaced ||
            layerPlan.drawBrushPreview)
            plan->compositionOnly = false;
        plan->layers.push_back(std::move(layerPlan));
    }
    // Overlays belong to the plan, not to a layer, so they are tested once after the loop.
    if (!plan->overlays.empty())
        plan->compositionOnly = false;
    return plan;
}

// Draws one rectangle of the plan and may run on several threads at once, provided the contexts
// and destination rows differ. inArea is in project coordinates, and its corner goes to (destX,
// destY).
void TLayerRenderer::renderArea(const TRenderPlan &plan, TBandContext &context, const TRectangle &inArea,
                                int32_t destX, int32_t destY) const
{
    if (plan.frameIndex < 0)
        return;
    TRectangle area = inArea;
    area.clip(plan.projectBounds);
    if (area.isEmpty())
        return;
    // Clipping moves the area's corner; the destination follows it.
    destX += area.left - inArea.left;
    destY += area.top - inArea.top;

    // The background and the plain frame compositions gather here and are composed together a
    // strip of rows at a time; anything else (effects, overlays, replaced pixels) first has them
    // finished over the whole area, as it may look at any pixel of it.
    std::vector<TComposeStep> &pending = context.steps;
    // The context may have served an earlier strip; clearing keeps the capacity.
    pending.clear();
    bool backgroundPending = plan.paintBackground;
    const TRectangle backgroundArea = TRectangle::fromValues(destX, destY, area.width, area.height);
    // Brings the destination up to date: first the background, if still owed, then the queued
    // frames in order. Both branches do the same work, by strips on direct memory or frame by
    // frame through the view.
    const auto flush = [&] {
        if (context.rawPixels != nullptr) {
            if (backgroundPending || !pending.empty())
                composeStrips(context, pending, backgroundPending ? &backgroundArea : nullptr, plan.background, area,
                              destX, destY);
        } else {
            if (backgroundPending)
                fillBackground(context, backgroundArea, plan.background);
            for (const TComposeStep &step : pending) {
                context.view.setBlendMode(step.blendMode);
                combineFrame(context, *step.draw, area, destX, destY);
            }
        }
        pending.clear();
        // Cleared so that a later flush does not paint the background over finished layers.
        backgroundPending = false;
    };
    const auto compose = [&](const TFrameDraw &draw, TColorBlend *blendMode) {
        // Stores the address of the draw, which lies in the const plan and so stays valid until
        // the flush.
        if (draw.source)
            pending.push_back({&draw, blendMode});
    };

    for (const TLayerPlan &layerPlan : plan.layers) {
        for (const TFrameDraw &draw : layerPlan.lightTableFrames)
            compose(draw, nullptr);
        if (layerPlan.finished)
            continue;
        if (layerPlan.runEffects && !layerPlan.effectsBelow.empty()) {
            // The effects may read what lies below, so it has to be finished first. The flush
            // leaves its last step's blend mode on the view, hence the reset after it.
            flush();
            context.view.setBlendMode(nullptr);
            applyEffects(context, layerPlan.effectsBelow, area, destX, destY, plan.frameIndex);
        }
        if (layerPlan.pixelsReplaced) {
            // The destination is about to be saved and partly restored, which is right only when
            // everything below is already in it.
            flush();
            context.view.setBlendMode(layerPlan.blendMode);
            renderLayerFrame(context, &layerPlan, layerPlan.ownFrame, area, destX, destY);
        } else {
            compose(layerPlan.ownFrame, layerPlan.blendMode);
        }
        // Effects above the layer, overlays and the brush preview draw with the layer's blend mode.
        if (layerPlan.runEffects && !layerPlan.effectsAbove.empty()) {
            flush();
            context.view.setBlendMode(layerPlan.blendMode);
            applyEffects(context, layerPlan.effectsAbove, area, destX, destY, plan.frameIndex);
        }
        // Drawn once for each unfinished layer, with that layer passed along, so an overlay can
        // tell which one it is being drawn for. The lock is held for a single call, letting other
        // bands in between overlays.
        if (!plan.overlays.empty()) {
            flush();
            context.view.setBlendMode(layerPlan.blendMode);
            for (const TLockedOverlay &overlay : plan.overlays) {
                std::lock_guard<std::mutex> guard(*overlay.lock);
                overlay.overlay->render(context.view, destX, destY, 255, area, *layerPlan.layer, plan.frameIndex);
            }
        }
        if (layerPlan.drawBrushPreview) {
            flush();
            context.view.setBlendMode(layerPlan.blendMode);
            std::lock_guard<std::mutex> guard(*plan.brushPreview.lock);
            plan.brushPreview.overlay->render(context.view, destX, destY, plan.brushPreviewOpacity, area,
                                              *layerPlan.layer, plan.frameIndex);
        }
    }
    // Composes what is still queued. With no layers at all this is also where the background gets
    // painted.
    flush();
    // The next strip drawn with this context must not start with the last layer's blend mode.
    context.view.setBlendMode(nullptr);
}

// Runs on the calling thread until the picture is complete. An area outside the project or a
// negative frame index leaves the destination untouched, background included.
void TLayerRenderer::render(TBaseBitmap &destinationBitmap, const TRectangle &inProjectArea, int32_t destX,
                            int32_t destY)
{
    TRectangle area = inProjectArea;
    area.clip(FProject->getSizeAsRectangle());
    if (area.isEmpty() || FFrameIndex < 0)
        return;
    destX += area.left - inProjectArea.left;
    destY += area.top - inProjectArea.top;

    const std::unique_ptr<TRenderPlan> plan = buildPlan();
    // Declared after the plan and so destroyed before it, while the plan's effect entries still
    // exist. It also outlives the workers' run below.
    TEffectRenderScope effectScope(*plan, area, FFrameIndex);
    const int32_t processors = TMultiThreadingUtils::getNumCpuCores();
    if (!isParallelArea(area, processors, preferences.enableMultiThreading)) {
        // The serial way lends the renderer's kept scratch bitmap to the context.
        TBandContext context(destinationBitmap, destY, area.height, FTemporaryDestinationBitmap.get());
        renderArea(*plan, context, area, destX, destY);
        // A bitmap made during this render is kept for the next one, which then need not allocate
        // it.
        if (context.ownScratch)
            FTemporaryDestinationBitmap = std::move(context.ownScratch);
        return;
    }

    std::vector<std::unique_ptr<TBandContext>> contexts;
    std::function<void(int32_t)> part;
    std::atomic<int32_t> nextStrip{0};
    // A plan with effects or overlays gets fixed bands instead, as their result may depend on how
    // the rows are split.
    if (plan->compositionOnly) {
        // Plain composition gives the same pixels for any split of the rows, so the workers take
        // strips in turn: one slowed by other work holds up no fixed share of the rows. A strip
        // is whole rows, written by one worker only.
        const int32_t stripRows =
            std::min(stripRowsFor(area.width), std::max(1, area.height / (4 * std::max(1, processors))));
        // Rounded up so that the remainder gets a strip. For 1920 x 1080 and 8 processors a strip
        // has min(17, 1080 / 32 = 33) = 17 rows, which makes 64 strips, the last one with 9 rows.
        const int32_t stripCount = (area.height + stripRows - 1) / stripRows;
        // No more workers than strips, since a surplus one would find nothing to do.
        const int32_t workers = std::min({processors, stripCount, int32_t(maxTasks)});
        // These views cover the whole area, as a worker cannot know beforehand which strips it
        // will get. They start without a scratch bitmap, since the kept one cannot be shared.
        for (int32_t w = 0; w < workers; ++w)
            contexts.push_back(std::make_unique<TBandContext>(destinationBitmap, destY, area.height, nullptr));
        part = [this, &plan, &contexts, &nextStrip, area, stripRows, stripCount, destX, destY](int32_t worker) {
            TBandContext &context = *contexts[size_t(worker)];
            // fetch_add hands a strip number to one worker only, which is what keeps their rows
            // apart. A worker stops at the first number past the end.
            for (int32_t strip = nextStrip.fetch_add(1); strip < stripCount; strip = nextStrip.fetch_add(1)) {
                const int32_t offset = strip * stripRows;
                const TRectangle rows = TRectangle::fromValues(area.left, area.top + offset, area.width,
                                                               std::min(stripRows, area.height - offset));
                renderArea(*plan, context, rows, destX, destY + offset);
            }
        };
    } else {
        std::vector<TRectangle> bands = calculateBands(area, processors);
        // Here the view is limited to the band's own destination rows, which holds back effects
        // and overlays that would draw beyond them.
        for (const TRectangle &band : bands)
            contexts.push_back(std::make_unique<TBandContext>(destinationBitmap, destY + (band.top - area.top),
                                                              band.height, nullptr));
        // The bands move into the function, while plan and contexts are held by reference and must
        // last until the run is over. Worker number, band and context share one index.
        part = [this, &plan, &contexts, bands = std::move(bands), area, destX, destY](int32_t worker) {
            const TRectangle &band = bands[size_t(worker)];
            renderArea(*plan, *contexts[size_t(worker)], band, destX, destY + (band.top - area.top));
        };
    }
    // Every band finishes before this returns: none writes into the destination later.
    TBandWorkers::shared().run(int32_t(contexts.size()), part);
}
