#pragma once

// Shared set-up for tests of floating selections: a temporary home with the history's frame store
// and a scripted dialog service, the floating selection's hooks registered (so projects get their
// floating pixel definition), projects of N layers x M frames with pixels that differ per layer,
// frame and position, pixel and selection helpers, and a recorder of the notifications and
// project events dispatched meanwhile; on demand the tile-map engine's hooks with a list of open
// projects. Everything is undone in TearDown.
//
// FrameTransformTestBase (below) serves the tests that work on one project at a time.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QStringList>

#include "HistoryTestSupport.h"
#include "ListedOpenProjects.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/Notifications.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionHooks.h"
#include "tilemap/TileMapHookWiring.h"

// Counts what was dispatched: notifications by kind and the project events announcing a change
// of the floating selection.
class TFloatingEventRecorder : public TAppEventHandler {
public:
    bool canProcess(TAppEvent &event) override
    {
        return dynamic_cast<TNotificationDisplayEvent *>(&event) || dynamic_cast<TProjectEvent *>(&event);
    }
    void process(TAppEvent &event) override
    {
        if (auto *notification = dynamic_cast<TNotificationDisplayEvent *>(&event)) {
            notificationKinds.push_back(notification->kind());
            notificationTexts.push_back(notification->text());
        } else if (auto *projectEvent = dynamic_cast<TProjectEvent *>(&event)) {
            if (projectEvent->elements().contains(peFloatingSelectionStateChanged))
                ++floatingStateEvents;
        }
    }
    int count(TNotificationKind kind) const
    {
        int n = 0;
        for (TNotificationKind k : notificationKinds)
            n += k == kind ? 1 : 0;
        return n;
    }
    std::vector<TNotificationKind> notificationKinds;
    QStringList notificationTexts;
    int floatingStateEvents = 0;
};

class FloatingTestProject : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        FHandlerCountBefore = appEventQueue().handlerCount();
        registerFloatingSelectionHooks();
        auto recorder = std::make_unique<TFloatingEventRecorder>();
        FRecorder = recorder.get();
        FRecorderHandle = appEventQueue().addHandler(std::move(recorder));
    }
    void TearDown() override
    {
        appEventQueue().processQueuedEvents();
        // Projects go before the hooks they were made with.
        FProjects.clear();
        FOpenProjects.open.clear();
        if (FTileMapsInUse) {
            unregisterTileMapEngineHooks();
            registerOpenProjects(nullptr);
            FTileMapsInUse = false;
        }
        appEventQueue().removeHandler(FRecorderHandle);
        FRecorder = nullptr;
        unregisterFloatingSelectionHooks();
        EXPECT_EQ(appEventQueue().handlerCount(), FHandlerCountBefore);
    }

    // The pixel every layer holds at first: never 0, so that 0 can serve as transparent colour.
    static uint8_t original(int32_t layerPosition, int32_t frame, int32_t x, int32_t y)
    {
        return uint8_t(1 + layerPosition * 64 + frame * 16 + (x + y * 3) % 16);
    }

    // layers x frames of width x height, every layer filled with original(); layer 0 active and
    // every layer selected; frame 1 active. Alpha planes (all opaque) when alpha is set.
    TProject &makeProject(int32_t layers = 2, int32_t frames = 3, int32_t width = 16, int32_t height = 8,
                          bool alpha = false)
    {
        auto project = std::make_unique<TProject>();
        TProjectLayerStack &stack = project->getLayerStack();
        for (int32_t i = 1; i < layers; ++i)
            EXPECT_NE(stack.appendLayer(TProjectLayer::ltMultiFrame), nullptr);
        EXPECT_TRUE(project->setSize(width, height, frames));
        if (alpha) {
            EXPECT_TRUE(project->enableAlpha(true, 8));
        }
        for (int32_t position = 0; position < stack.count(); ++position) {
            TProjectLayer *layer = stack.layerAt(position);
            layer->setTransparentColor(-1);
            TFramePlanes *planes = layer->framePlanes();
            for (int32_t f = 1; f <= planes->frameCount(); ++f) {
                TFrame *color = planes->getFrame(fctIndexedColor, f);
                for (int32_t y = 0; y < height; ++y)
                    for (int32_t x = 0; x < width; ++x)
                        color->setPixel(x, y, original(position, f, x, y));
                if (TFrame *alphaFrame = planes->getFrame(fctAlpha, f))
                    alphaFrame->fill(255);
            }
            stack.selection().select(position, true);
        }
        stack.storeSelectionStatesToLayers();
        stack.setActiveLayer(stack.layerAt(0), false);
        project->setActiveFrameIndex(1);
        project->timeLine()->selection().selectSingle(1);
        project->ensureBackupFrames();
        project->backupActiveFrameData();
        FOpenProjects.open.push_back(project.get());
        FProjects.push_back(std::move(project));
        return *FProjects.back();
    }
    // The tile-map engine's hooks and the open projects (every project made here) for the rest
    // of the case.
    void useTileMaps()
    {
        if (FTileMapsInUse)
            return;
        registerOpenProjects(&FOpenProjects);
        registerTileMapEngineHooks();
        FTileMapsInUse = true;
    }
    // Frees the projects made so far.
    void dropProjects()
    {
        FOpenProjects.open.clear();
        FProjects.clear();
    }

    static TProjectLayer &layer(TProject &project, int32_t position)
    {
        return *project.getLayerStack().layerAt(position);
    }
    static TFrame &frame(TProject &project, int32_t position, int32_t frameNumber,
                         TFrameContainerType plane = fctIndexedColor)
    {
        return *layer(project, position).framePlanes()->getFrame(plane, frameNumber);
    }
    static uint8_t pixel(TProject &project, int32_t position, int32_t frameNumber, int32_t x, int32_t y)
    {
        return frame(project, position, frameNumber).getPixel(x, y);
    }
    // Frames given are selected in the timeline (the first one focused); the rest not.
    static void selectFrames(TProject &project, const std::vector<int32_t> &frames)
    {
        TItemSelection &selection = project.timeLine()->selection();
        selection.selectSingle(frames.front());
        for (int32_t f : frames)
            selection.select(f, true);
    }
    // Only the layers at these positions are selected.
    static void selectLayers(TProject &project, const std::vector<int32_t> &positions)
    {
        TProjectLayerStack &stack = project.getLayerStack();
        for (int32_t position = 0; position < stack.count(); ++position)
            stack.selection().select(position, false);
        for (int32_t position : positions)
            stack.selection().select(position, true);
        stack.storeSelectionStatesToLayers();
    }
    // The pixel selection on, holding exactly the pixels listed as (x, y) pairs.
    static void selectPixels(TProject &project, const std::vector<TPoint> &pixels)
    {
        project.enablePixelSelection(true);
        TBooleanMap &map = *project.pixelSelection()->map();
        map.clear();
        for (TPoint p : pixels)
            map.setValue(p.x, p.y);
    }
    static void selectRectangle(TProject &project, const TRectangle &area)
    {
        project.enablePixelSelection(true);
        TBooleanMap &map = *project.pixelSelection()->map();
        map.clear();
        map.fill(area, true);
    }
    // The set bits of the pixel selection; empty while it is off.
    static std::vector<TPoint> selectedPoints(TProject &project)
    {
        std::vector<TPoint> result;
        const TPixelSelection &selection = *project.pixelSelection();
        if (!selection.active())
            return result;
        for (int32_t y = 0; y < project.getHeight(); ++y)
            for (int32_t x = 0; x < project.getWidth(); ++x)
                if (selection.map()->getValue(x, y))
                    result.push_back(TPoint(x, y));
        return result;
    }
    // Every colour pixel of every layer and frame takes value(layer position, frame, x, y).
    template <typename Value>
    static void fillPixels(TProject &project, Value value)
    {
        TProjectLayerStack &stack = project.getLayerStack();
        for (int32_t position = 0; position < stack.count(); ++position)
            for (int32_t f = 1; f <= project.getFrameCount(); ++f) {
                TFrame &target = frame(project, position, f);
                for (int32_t y = 0; y < target.height(); ++y)
                    for (int32_t x = 0; x < target.width(); ++x)
                        target.setPixel(x, y, value(position, f, x, y));
            }
        project.backupActiveFrameData();
    }
    // Every colour pixel of the frame, row by row.
    static std::vector<uint8_t> pixels(TProject &project, int32_t position, int32_t frameNumber)
    {
        const TFrame &f = frame(project, position, frameNumber);
        std::vector<uint8_t> result;
        for (int32_t y = 0; y < f.height(); ++y)
            for (int32_t x = 0; x < f.width(); ++x)
                result.push_back(f.getPixel(x, y));
        return result;
    }
    // Every colour frame of every layer, for comparing whole projects before and after.
    static std::vector<std::vector<uint8_t>> snapshot(TProject &project)
    {
        std::vector<std::vector<uint8_t>> result;
        for (int32_t position = 0; position < project.getLayerStack().count(); ++position)
            for (int32_t f = 1; f <= project.getFrameCount(); ++f)
                result.push_back(pixels(project, position, f));
        return result;
    }
    static TFloatingPixelDefinition &definition(TProject &project) { return *project.floatingPixelDefinition(); }
    TScriptedDialogService &dialogs() { return FEnvironment.dialogs(); }

    THistoryTestEnvironment FEnvironment;
    TFloatingEventRecorder *FRecorder = nullptr;
    std::vector<std::unique_ptr<TProject>> FProjects;
    TListedOpenProjects FOpenProjects;

private:
    int32_t FHandlerCountBefore = 0;
    TAppEventHandler *FRecorderHandle = nullptr;
    bool FTileMapsInUse = false;
};

// One project at a time (FProject; a new one replaces the last), whose layers have transparent
// colour 0 and every other pixel a value of its own (layer, frame and position), every layer and
// frame selected, no pixel selection.
class FrameTransformTestBase : public FloatingTestProject {
protected:
    using FloatingTestProject::definition;
    using FloatingTestProject::frame;
    using FloatingTestProject::layer;
    using FloatingTestProject::pixels;
    using FloatingTestProject::selectedPoints;
    using FloatingTestProject::selectRectangle;

    static uint8_t seed(int32_t layer, int32_t frame, int32_t x, int32_t y)
    {
        return uint8_t(1 + (x + 7 * y + 50 * frame + 100 * layer) % 255);
    }

    TProject &makeProject(int32_t width, int32_t height, int32_t frames, int32_t layers = 2)
    {
        dropProjects();
        FProject = &FloatingTestProject::makeProject(layers, frames, width, height);
        for (int32_t l = 0; l < layers; ++l)
            layer(l).setTransparentColor(0);
        fillPixels(*FProject, seed);
        FProject->timeLine()->selection().select(1, frames, true);
        return *FProject;
    }

    TProjectLayer &layer(int32_t l) const { return layer(*FProject, l); }
    TFrame &frame(int32_t l, int32_t f) const { return frame(*FProject, l, f); }
    std::vector<uint8_t> pixels(int32_t l, int32_t f) const { return pixels(*FProject, l, f); }
    std::vector<std::vector<uint8_t>> allPixels() const { return snapshot(*FProject); }
    void selectRectangle(const TRectangle &area)
    {
        selectRectangle(*FProject, area);
        FProject->pixelSelection()->backup();
    }
    std::vector<TPoint> selectedPoints() const { return selectedPoints(*FProject); }
    TFloatingPixelDefinition &definition() const { return definition(*FProject); }
    TOperationHistory &history() const { return *FProject->operationHistory(); }

    TProject *FProject = nullptr;
};
