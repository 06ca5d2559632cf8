// What a user feels, each against a yardstick measured in the same run:
//
// - Drawing: a freehand stroke of 200 cursor moves with a 16-pixel round brush on a project of 8
//   layers with alpha (4096 x 4096, and 1024 x 1024 to show that the cost follows the area an
//   event changes, not the project's size), shown at zoom 4 in a 1920 x 1080 view. Each move is
//   timed from the tool's input call until the view's screen bitmap holds the new pixels (the
//   tool paints, the drawing framework collects the changed areas, the view composes them and
//   enlarges them into its screen bitmap). The yardstick is a memcpy of the screen bytes those
//   moves changed, row by row as they lie in the view.
// - Opening a 100-frame 1920 x 1080 GIF and FLC as the Open command does: the format registry
//   picks the accessor by the file's content, reads its information, and loads every frame into a
//   new project. Yardsticks: giflib decoding the same GIF into frame buffers, and a memcpy of the
//   decoded bytes.
// - Undo and redo of a change of the whole canvas (colour and alpha of the active layer of the
//   4096 x 4096 project). Yardsticks: writing the changed bytes to a file in the undo folder and
//   reading them back, and a memcpy of them.

#include <benchmark/benchmark.h>

#include <gif_lib.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "canvas/CanvasDrawingFramework.h"
#include "canvas/DrawingAreaGeometry.h"
#include "canvas/DrawingAreaRenderer.h"
#include "core/AppEventQueue.h"
#include "core/Folders.h"
#include "core/Preferences.h"
#include "core/RectangleList.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "fileio/AnimationFileAccessor.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/FlcFramePlanesStore.h"
#include "fileio/Flic.h"
#include "fileio/Gif.h"
#include "history/BitmapOperation.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FrameContainer.h"
#include "image/FramePlanes.h"
#include "image/ScreenBitmap.h"
#include "painting/BitmapBrush.h"
#include "painting/PaintModeSettings.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tools/FreehandTools.h"

#include "BenchGeometryView.h"
#include "BenchGiflibMemory.h"
#include "BenchHome.h"
#include "BenchOpenAnimation.h"

namespace {

using TClock = std::chrono::steady_clock;

double secondsSince(TClock::time_point start)
{
    return std::chrono::duration<double>(TClock::now() - start).count();
}

void prepareEnvironment()
{
    prepareBenchDrawing();
    if (!bitmapBrush())
        initializeBitmapBrush();
}

// --- the project ---------------------------------------------------------------------------------

constexpr int32_t kLayers = 8;

// 8 layers with alpha at opacity 80 %, each a quarter transparent and the rest graded, so every
// layer shows through; the stroke paints on the active (top) layer.
std::unique_ptr<TProject> makeLayeredProject(int32_t side)
{
    auto project = std::make_unique<TProject>();
    TProjectLayerStack &stack = project->getLayerStack();
    while (stack.count() < kLayers)
        if (!stack.appendLayer(TProjectLayer::ltMultiFrame))
            return nullptr;
    if (!project->setSize(side, side, 1) || !project->enableAlpha(true, 8))
        return nullptr;
    stack.setVisiblePlanes(TPlaneTypeSet{fctIndexedColor, fctAlpha});
    stack.backGroundMode = lbmTransparencyPattern;
    TRGBTable8 palette{};
    for (int i = 0; i < 256; ++i)
        palette[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t((i * 7) & 0xFF), 0};
    std::vector<uint8_t> colors(static_cast<size_t>(side)), alphas(static_cast<size_t>(side));
    int32_t n = 0;
    for (const auto &layer : stack.layers()) {
        layer->setVisible(true);
        layer->opacity = 80;
        TFrame *color = layer->framePlanes()->getFrame(fctIndexedColor, 1);
        TFrame *alpha = layer->framePlanes()->getFrame(fctAlpha, 1);
        if (!color || !alpha)
            return nullptr;
        color->setPalette(&palette, fpsOverrideBackup);
        for (int32_t y = 0; y < side; ++y) {
            for (int32_t x = 0; x < side; ++x) {
                colors[size_t(x)] = uint8_t(x + y + n * 31);
                const int32_t level = (x * 3 + y + n * 17) & 0xFF;
                alphas[size_t(x)] = uint8_t(level < 64 ? 0 : level);
            }
            color->setPixels(0, y, colors.data(), side);
            alpha->setPixels(0, y, alphas.data(), side);
        }
        ++n;
    }
    project->backupActiveFrameData();
    return project;
}

// --- drawing ---------------------------------------------------------------------------------------

constexpr int32_t kViewWidth = 1920;
constexpr int32_t kViewHeight = 1080;
constexpr int32_t kZoom = 4;
constexpr int32_t kBrushSize = 16;
constexpr uint8_t kBrushColor = 200;
constexpr int32_t kEvents = 200;
constexpr int32_t kStep = 3;

// The view as the drawing framework reaches it: the geometry and the renderer a canvas window
// holds, without the window. It keeps the canvas rectangles its renders changed.
class TBenchDrawingArea : public IDrawingArea {
public:
    explicit TBenchDrawingArea(int32_t projectSide)
        : FGeometry(QStringLiteral("workWindow")), FView(FGeometry), FRenderer(FGeometry, FView)
    {
        FGeometry.onRememberVisibleProjectArea = [this] { FRenderer.rememberVisibleProjectArea(); };
        FGeometry.onRenderCanvasOnViewPortChanges = [this] { FRenderer.renderCanvasOnViewPortChanges(); };
        FGeometry.setScrollBarSizes(0, 0);
        FGeometry.setProject(TPoint(projectSide, projectSide), TPoint(1, 1));
        FGeometry.setPanelSize(kViewWidth, kViewHeight);
        FGeometry.setZoomValueAndCenter(TDrawingAreaGeometry::zoomHalf + kZoom - 1,
                                        TFloatPoint::from(projectSide / 2.0, projectSide / 2.0));
        FRenderer.renderCanvas(-1);
    }

    TPoint projectToCanvas(const TFloatPoint &position) const override
    {
        return FGeometry.projectToCanvas(position);
    }
    TPoint desktopScreenPosToCanvasPos(const TPoint &point) const override { return point; }
    TPoint getMouseCanvasPos() const override { return TPoint(0, 0); }
    TPoint getDesktopMousePos() const override { return TPoint(0, 0); }
    int32_t getScreenWidth() const override { return kViewWidth; }
    TFloatPoint getMouseProjectPos() const override { return TFloatPoint{0, 0}; }
    void setMouseCursorTo(double, double) override {}
    TFloatPoint getZoomCenter() const override { return TFloatPoint{0, 0}; }
    TFloatPoint getCanvasToProjectMultiplier() const override { return TFloatPoint{1.0 / kZoom, 1.0 / kZoom}; }
    int32_t getZoomValue() const override { return TDrawingAreaGeometry::zoomHalf + kZoom - 1; }
    void setZoomValueAndCenter(int32_t, const TFloatPoint &) override {}
    void setZoomValueAligned(int32_t, const TPoint &, const TFloatPoint &, bool) override {}
    void zoomTo(const TRectangle &) override {}
    void centerDrawingArea(const TFloatPoint &) override {}
    void captureCursor() override {}
    void releaseCursorCapture() override {}
    TRectangle viewPortProject() const override { return FGeometry.getViewPortProject(); }
    TRectangle visibleProjectArea() const override { return FGeometry.getVisibleProjectArea(); }
    ICanvasViewInformation *canvasViewInformation() override { return &FView; }
    void renderCanvas(const TRectangleList *pixelAreas, const TRectangleList &overlayAreas, int32_t frameIndex) override
    {
        const TRectangle changed = FRenderer.renderCanvas(pixelAreas, overlayAreas, frameIndex);
        if (!changed.isEmpty())
            changedAreas.push_back(changed);
    }
    void renderCanvas(int32_t frameIndex) override { FRenderer.renderCanvas(frameIndex); }
    void mouseRefresh() override {}
    void setZoomCenter(const TFloatPoint &) override {}
    void focusArea(const TRectangle &) override {}
    void rearrangeDrawingArea() override {}

    const TDrawingAreaGeometry &geometry() const { return FGeometry; }
    TDrawingAreaRenderer &renderer() { return FRenderer; }

    std::vector<TRectangle> changedAreas;

private:
    TDrawingAreaGeometry FGeometry;
    TBenchGeometryView FView;
    TDrawingAreaRenderer FRenderer;
};

// Cursor positions kStep project pixels apart along rows, right then left, inside the middle of
// the visible project area so that every change is on screen.
std::vector<TFloatPoint> strokePath(const TRectangle &visible)
{
    const int32_t minX = visible.left + 20, maxX = visible.left + visible.width - 20 - kBrushSize;
    const int32_t minY = visible.top + 20, maxY = visible.top + visible.height - 20 - kBrushSize;
    std::vector<TFloatPoint> path;
    int32_t x = minX, y = minY, direction = 1;
    for (int32_t i = 0; i <= kEvents; ++i) {
        path.push_back(TFloatPoint{x + 0.5, y + 0.5});
        x += direction * kStep;
        if (x > maxX || x < minX) {
            x -= direction * kStep;
            direction = -direction;
            y = y + 24 > maxY ? minY : y + 24;
        }
    }
    return path;
}

// The yardstick: the screen rows of the changed canvas rectangles copied once between two
// view-sized buffers, best of a few passes.
double copyChangedScreenSeconds(const std::vector<TRectangle> &areas)
{
    std::vector<uint32_t> source(size_t(kViewWidth) * kViewHeight, 0x80402010u);
    std::vector<uint32_t> target(source.size());
    const TRectangle screen = TRectangle::fromValues(kViewWidth, kViewHeight);
    double best = 1e30;
    for (int pass = 0; pass < 10; ++pass) {
        const TClock::time_point start = TClock::now();
        for (TRectangle area : areas) {
            area.clip(screen);
            for (int32_t y = area.top; y < area.top + area.height; ++y) {
                const size_t offset = size_t(y) * kViewWidth + size_t(area.left);
                std::memcpy(target.data() + offset, source.data() + offset, size_t(area.width) * 4);
            }
        }
        benchmark::ClobberMemory();
        best = std::min(best, secondsSince(start));
    }
    benchmark::DoNotOptimize(target.data());
    return best;
}

int64_t screenPixelsOf(const std::vector<TRectangle> &areas)
{
    int64_t pixels = 0;
    const TRectangle screen = TRectangle::fromValues(kViewWidth, kViewHeight);
    for (TRectangle area : areas) {
        area.clip(screen);
        pixels += int64_t(area.width) * area.height;
    }
    return pixels;
}

void BM_StrokeToScreen(benchmark::State &state)
{
    prepareEnvironment();
    const auto side = int32_t(state.range(0));
    std::unique_ptr<TProject> project = makeLayeredProject(side);
    // The tool paints the foreground colour, which a new brush takes.
    sharedGlobalUIValues->setForegroundDrawingColor(kBrushColor);
    TBitmapBrush *brush = bitmapBrush();
    if (!project || !brush || !brush->createCircle(kBrushSize, kBrushSize)) {
        state.SkipWithError("could not build the project or the brush");
        return;
    }
    brush->setProject(project.get());
    setCurrentProject(project.get());
    const bool multiThreading = preferences.enableMultiThreading;
    // One core: the aim is per event on one core.
    preferences.enableMultiThreading = false;
    {
        TBenchDrawingArea view(side);
        TDrawingFramework framework;
        setDrawingFramework(&framework);
        framework.setPaintMode(PMSingleColor);
        framework.magnifyFrame = &view;
        framework.setActiveDrawingArea(&view);
        framework.processPendingViewUpdates();
        TPaintContinuousTool tool(&framework, false);
        tool.prepare();
        const std::vector<TFloatPoint> path = strokePath(view.geometry().getVisibleProjectArea());

        // Once outside the timing: the stroke paints, and what it changed is on screen.
        // The brush is held at its centre: the first cursor position is painted.
        const TPoint probe = path.front().intPoint(false);
        view.changedAreas.clear();
        tool.cursorStartDraw(cdaForeground, path.front());
        framework.processPendingViewUpdates();
        std::vector<TRectangle> strokeAreas;
        for (size_t i = 1; i < path.size(); ++i) {
            view.changedAreas.clear();
            tool.cursorMove(path[i]);
            framework.processPendingViewUpdates();
            strokeAreas.insert(strokeAreas.end(), view.changedAreas.begin(), view.changedAreas.end());
        }
        tool.cursorEndDraw(path.back());
        framework.processPendingViewUpdates();
        const TFrame *painted = project->getSelectedFramePlane(fctIndexedColor);
        if (!painted || painted->getPixel(probe.x, probe.y) != kBrushColor || strokeAreas.empty()) {
            state.SkipWithError("the stroke did not paint or did not reach the screen");
        } else {
            double totalSeconds = 0;
            // The tool's part: painting the frame up to the areas left for the views.
            double paintSeconds = 0;
            int64_t events = 0;
            for (auto _ : state) {
                project->operationHistory()->clear();
                tool.cursorStartDraw(cdaForeground, path.front());
                framework.processPendingViewUpdates();
                double seconds = 0;
                for (size_t i = 1; i < path.size(); ++i) {
                    const TClock::time_point start = TClock::now();
                    tool.cursorMove(path[i]);
                    const TClock::time_point painted = TClock::now();
                    framework.processPendingViewUpdates();
                    const TClock::time_point shown = TClock::now();
                    seconds += std::chrono::duration<double>(shown - start).count();
                    paintSeconds += std::chrono::duration<double>(painted - start).count();
                }
                events += int64_t(path.size()) - 1;
                totalSeconds += seconds;
                tool.cursorEndDraw(path.back());
                framework.processPendingViewUpdates();
                state.SetIterationTime(seconds);
                benchmark::DoNotOptimize(view.renderer().screenBitmap().getMemory()->Address());
            }
            const double perEvent = totalSeconds / double(std::max<int64_t>(1, events));
            const double copyPerEvent = copyChangedScreenSeconds(strokeAreas) / double(path.size() - 1);
            state.counters["us/event"] = perEvent * 1e6;
            state.counters["paint_us/event"] = paintSeconds * 1e6 / double(std::max<int64_t>(1, events));
            state.counters["frame60_share"] = perEvent * 60.0;
            state.counters["screen_px/event"] = double(screenPixelsOf(strokeAreas)) / double(path.size() - 1);
            state.counters["memcpy_us/event"] = copyPerEvent * 1e6;
            state.counters["ratio_vs_memcpy"] = perEvent / copyPerEvent;
        }
        setDrawingFramework(nullptr);
        framework.magnifyFrame = nullptr;
        framework.setActiveDrawingArea(nullptr);
    }
    preferences.enableMultiThreading = multiThreading;
    brush->setProject(nullptr);
    setCurrentProject(nullptr);
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_StrokeToScreen)->Arg(1024)->Arg(4096)->ArgName("side")->UseManualTime()->Unit(benchmark::kMillisecond);

// --- opening animations ----------------------------------------------------------------------------

constexpr int32_t kAnimWidth = 1920;
constexpr int32_t kAnimHeight = 1080;
constexpr int32_t kAnimFrames = 100;
constexpr int64_t kDecodedBytes = int64_t(kAnimWidth) * kAnimHeight * kAnimFrames;

// Flat areas broken by short dithered stretches, a gradient band, and a block that moves from
// frame to frame: what painted animation frames usually hold.
void paintAnimationFrames(TFrameContainer &frames)
{
    TRGBTable8 table{};
    for (int e = 0; e < 256; ++e)
        table[size_t(e)] = TRGBTableEntry{uint8_t(e), uint8_t(e * 3), uint8_t(255 - e), 0};
    std::vector<uint8_t> row(static_cast<size_t>(kAnimWidth));
    for (int32_t i = 1; i <= frames.getFrameCount(); ++i) {
        TFrame &frame = *frames.getFrame(i);
        frame.setPalette(&table, fpsOverrideBackup);
        uint32_t state = 12345;
        for (int32_t y = 0; y < kAnimHeight; ++y) {
            int32_t x = 0;
            while (x < kAnimWidth) {
                state = state * 1103515245u + 12345u;
                const int32_t flat = 20 + int32_t((state >> 16) % 200);
                const auto colour = static_cast<uint8_t>(y < kAnimHeight / 3 ? (state >> 8) : (x + y) / 6);
                for (int32_t j = 0; j < flat && x < kAnimWidth; ++j)
                    row[size_t(x++)] = colour;
                for (int32_t j = 0; j < 12 && x < kAnimWidth; ++j)
                    row[size_t(x++)] = static_cast<uint8_t>(colour + (j & 1));
            }
            frame.setPixels(0, y, row.data(), kAnimWidth);
        }
        frame.fill(TRectangle::fromValues((i * 17) % (kAnimWidth - 200), (i * 9) % (kAnimHeight - 150), 200, 150),
                   uint8_t(i * 13));
    }
}

struct TAnimationFiles {
    QTemporaryDir dir;
    QString gif;
    QString flc;
    QByteArray gifBytes;
    bool valid = false;

    TAnimationFiles()
    {
        TFrameContainer frames(false);
        frames.setDimensions(kAnimWidth, kAnimHeight, kAnimFrames);
        paintAnimationFrames(frames);
        gif = dir.filePath(QStringLiteral("bench.gif"));
        flc = dir.filePath(QStringLiteral("bench.flc"));
        TFrameArray array{nullptr};
        for (int32_t i = 1; i <= kAnimFrames; ++i)
            array.push_back(frames.getFrame(i));
        const std::vector<int32_t> delays(size_t(kAnimFrames) + 1, 4);
        TGIFAnimExport writer;
        QString error = writer.save(gif, array, delays, 1, kAnimFrames, false, -1, 0, false, false, true);
        TDelays flcDelays{};
        if (error.isEmpty())
            TFLIC().SaveFrames(flc, frames, flcDelays, 1, kAnimFrames, 0, 0, kAnimWidth - 1, kAnimHeight - 1, error);
        QFile file(gif);
        if (error.isEmpty() && file.open(QIODevice::ReadOnly))
            gifBytes = file.readAll();
        valid = error.isEmpty() && !gifBytes.isEmpty();
    }
};

TAnimationFiles &animationFiles()
{
    static TAnimationFiles files;
    return files;
}

// What the Open command does with an animation file, up to the project holding its frames.
QString openAnimation(TFileAccessorManager &manager, const QString &name, std::unique_ptr<TProject> &project)
{
    QString error;
    TAnimationFileAccessor *accessor = accessorReadyToLoad(manager, name, error);
    if (!accessor)
        return error;
    project = std::make_unique<TProject>();
    if (!project->setSize(accessor->getWidth(), accessor->getHeight(), accessor->numberOfFrames()))
        return QStringLiteral("no project");
    accessor->setProject(project.get());
    TFramePlanes *planes = project->getCurrentLayerPlanes();
    error = planes ? accessor->loadAnimation(*planes) : QStringLiteral("no planes");
    accessor->forgetProject(project.get());
    if (error.isEmpty())
        project->backupActiveFrameData();
    return error;
}

void BM_OpenAnimation(benchmark::State &state, bool gif)
{
    prepareEnvironment();
    TAnimationFiles &files = animationFiles();
    if (!files.valid) {
        state.SkipWithError("could not write the animation");
        return;
    }
    TFileAccessorManager manager;
    const QString &name = gif ? files.gif : files.flc;
    for (auto _ : state) {
        std::unique_ptr<TProject> project;
        const QString error = openAnimation(manager, name, project);
        if (!error.isEmpty() || project->getFrameCount() != kAnimFrames) {
            state.SkipWithError("the animation did not open");
            break;
        }
        benchmark::DoNotOptimize(project->getSelectedFramePlane(fctIndexedColor)->Picture.Address());
        // The project's frames are freed outside the timing, as closing is not opening.
        state.PauseTiming();
        project.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kDecodedBytes);
    state.counters["file_bytes"] = double(QFile(name).size());
}
BENCHMARK_CAPTURE(BM_OpenAnimation, gif, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenAnimation, flc, false)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer doing the same work: giflib decodes the same GIF's bytes (already in memory, so the
// file read is left to our side) and each frame is built in a new frame buffer as any loader
// builds it: the previous frame, then the frame's own rectangle over it (its transparent index
// keeps what was there).
void BM_OpenAnimationGiflib(benchmark::State &state)
{
    TAnimationFiles &files = animationFiles();
    if (!files.valid) {
        state.SkipWithError("could not write the animation");
        return;
    }
    const size_t frameBytes = size_t(kAnimWidth) * kAnimHeight;
    int32_t disposals = 0;
    for (auto _ : state) {
        TGiflibMemoryIn in{reinterpret_cast<const uint8_t *>(files.gifBytes.constData()), size_t(files.gifBytes.size())};
        int error = 0;
        GifFileType *gif = DGifOpen(&in, readGiflibFromMemory, &error);
        if (!gif || DGifSlurp(gif) != GIF_OK || gif->ImageCount != kAnimFrames) {
            state.SkipWithError("giflib could not read the animation");
            if (gif)
                DGifCloseFile(gif, &error);
            break;
        }
        std::vector<std::unique_ptr<uint8_t[]>> frames;
        for (int i = 0; i < kAnimFrames; ++i) {
            frames.push_back(std::make_unique<uint8_t[]>(frameBytes));
            uint8_t *frame = frames.back().get();
            if (i == 0)
                std::memset(frame, gif->SBackGroundColor, frameBytes);
            else
                std::memcpy(frame, frames[size_t(i) - 1].get(), frameBytes);
            GraphicsControlBlock control{};
            control.TransparentColor = NO_TRANSPARENT_COLOR;
            DGifSavedExtensionToGCB(gif, i, &control);
            disposals |= 1 << (control.DisposalMode & 7);
            const SavedImage &image = gif->SavedImages[i];
            const GifImageDesc &d = image.ImageDesc;
            for (int y = 0; y < d.Height; ++y) {
                uint8_t *target = frame + size_t(d.Top + y) * kAnimWidth + size_t(d.Left);
                const uint8_t *source = image.RasterBits + size_t(y) * size_t(d.Width);
                if (control.TransparentColor == NO_TRANSPARENT_COLOR) {
                    std::memcpy(target, source, size_t(d.Width));
                    continue;
                }
                for (int x = 0; x < d.Width; ++x)
                    if (source[x] != control.TransparentColor)
                        target[x] = source[x];
            }
        }
        DGifCloseFile(gif, &error);
        benchmark::DoNotOptimize(frames.back().get());
        // Freed outside the timing, as with the project above.
        state.PauseTiming();
        frames.clear();
        state.ResumeTiming();
    }
    // Only "leave in place" and "unspecified" are built as above.
    if ((disposals & ~0b11) != 0)
        state.SkipWithError("the animation asks for disposal methods this yardstick does not build");
    state.SetBytesProcessed(state.iterations() * kDecodedBytes);
}
BENCHMARK(BM_OpenAnimationGiflib)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick of FLC: the decoded bytes copied once, frame by frame.
void BM_OpenAnimationMemcpy(benchmark::State &state)
{
    const size_t frameBytes = size_t(kAnimWidth) * kAnimHeight;
    std::vector<uint8_t> source(frameBytes * kAnimFrames, 7);
    std::vector<uint8_t> target(frameBytes * kAnimFrames);
    for (auto _ : state) {
        for (int32_t i = 0; i < kAnimFrames; ++i)
            std::memcpy(target.data() + size_t(i) * frameBytes, source.data() + size_t(i) * frameBytes, frameBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kDecodedBytes);
}
BENCHMARK(BM_OpenAnimationMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- undo and redo ---------------------------------------------------------------------------------

constexpr int32_t kUndoSide = 4096;
// Colour and alpha of the whole frame.
constexpr int64_t kChangedBytes = int64_t(kUndoSide) * kUndoSide * 2;

enum TUndoStep { usUndo, usRedo };

uint8_t changedColor(int32_t x, int32_t y, uint8_t round)
{
    return uint8_t(x * 5 + y * 3 + round * 11);
}

void changeWholeFrame(TProjectLayer &layer, uint8_t round)
{
    TFrame *color = layer.framePlanes()->getFrame(fctIndexedColor, 1);
    TFrame *alpha = layer.framePlanes()->getFrame(fctAlpha, 1);
    std::vector<uint8_t> colors(static_cast<size_t>(kUndoSide)), alphas(static_cast<size_t>(kUndoSide));
    for (int32_t y = 0; y < kUndoSide; ++y) {
        for (int32_t x = 0; x < kUndoSide; ++x) {
            colors[size_t(x)] = changedColor(x, y, round);
            alphas[size_t(x)] = uint8_t(x ^ (y + round));
        }
        color->setPixels(0, y, colors.data(), kUndoSide);
        alpha->setPixels(0, y, alphas.data(), kUndoSide);
    }
}

void BM_UndoRedoFullCanvas(benchmark::State &state)
{
    prepareEnvironment();
    const auto step = TUndoStep(state.range(0));
    std::unique_ptr<TProject> project = makeLayeredProject(kUndoSide);
    if (!project) {
        state.SkipWithError("could not build the project");
        return;
    }
    TProjectLayer *layer = project->getLayerStack().getActiveLayer();
    TOperationHistory *history = project->operationHistory();
    const TRectangle area = TRectangle::fromValues(kUndoSide, kUndoSide);
    uint8_t value = 0;
    double seconds = 0;
    for (auto _ : state) {
        history->clear();
        auto operation = std::make_unique<TBitmapOperation>(history, QString(), 1, layer->id());
        TBitmapOperation *raw = operation.get();
        if (!raw->store(area, TPlaneTypeSet{fctIndexedColor, fctAlpha}, false)) {
            state.SkipWithError("store failed");
            break;
        }
        history->append(std::move(operation));
        ++value;
        // A change like a filter's: every pixel new, no runs of one value to pack away.
        changeWholeFrame(*layer, value);
        TClock::time_point start = TClock::now();
        const bool undone = raw->undo();
        if (step == usUndo)
            seconds = secondsSince(start);
        start = TClock::now();
        const bool redone = undone && raw->redo();
        if (step == usRedo)
            seconds = secondsSince(start);
        if (!undone || !redone ||
            layer->framePlanes()->getFrame(fctIndexedColor, 1)->getPixel(5, 5) != changedColor(5, 5, value)) {
            state.SkipWithError("undo or redo failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    history->clear();
    state.SetBytesProcessed(state.iterations() * kChangedBytes);
}
BENCHMARK(BM_UndoRedoFullCanvas)
    ->Arg(usUndo)
    ->Arg(usRedo)
    ->ArgNames({"step(0 undo,1 redo)"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The yardstick: the changed bytes written once to a file in the undo folder and read back once
// (1 MB pieces), and the same bytes copied in memory.
void BM_UndoYardstickFile(benchmark::State &state)
{
    prepareEnvironment();
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i / 7 + i / 4099);
    const QString fileName = getTempFolder() + QStringLiteral("kl_bench_undo_yardstick.$$$");
    QByteArray in(block.size(), '\0');
    for (auto _ : state) {
        QFile out(fileName);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            state.SkipWithError("cannot write");
            break;
        }
        for (int64_t done = 0; done < kChangedBytes; done += block.size())
            out.write(block);
        out.close();
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot read");
            break;
        }
        int64_t read = 0;
        while (qint64 n = file.read(in.data(), in.size())) {
            if (n < 0)
                break;
            read += n;
        }
        benchmark::DoNotOptimize(read);
    }
    QFile::remove(fileName);
    state.SetBytesProcessed(state.iterations() * kChangedBytes);
}
BENCHMARK(BM_UndoYardstickFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UndoYardstickMemcpy(benchmark::State &state)
{
    std::vector<uint8_t> source(static_cast<size_t>(kChangedBytes), 3), target(static_cast<size_t>(kChangedBytes));
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kChangedBytes);
}
BENCHMARK(BM_UndoYardstickMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
