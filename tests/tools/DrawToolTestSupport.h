#pragma once

// Shared set-up of the draw-tool tests: a temporary home, the pattern and stereo processors
// registered, a project of 2 layers x 4 frames (16 x 12, distinct pixels) with its backups taken,
// a small solid brush and the test drawing framework, and a recorder of the events tools send.

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingProcessorHooks.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "HistoryTestSupport.h"
#include "tools/TestDrawingFramework.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Counts what the tools dispatched or posted, by kind.
class TToolEventRecorder : public TAppEventHandler {
public:
    bool canProcess(TAppEvent &) override { return true; }
    void process(TAppEvent &event) override
    {
        if (auto *modification = dynamic_cast<TFrameModificationEvent *>(&event)) {
            ++frameModifications;
            (void)modification;
        } else if (auto *ui = dynamic_cast<TUiUpdateEvent *>(&event)) {
            uiUpdates.push_back(ui->elements());
        } else if (dynamic_cast<TDrawingColorChangedEvent *>(&event)) {
            ++drawingColorChanges;
        } else if (dynamic_cast<TBrushActiveFrameChangedEvent *>(&event)) {
            ++brushFrameChanges;
        } else if (dynamic_cast<TObjectSizeInfoEvent *>(&event)) {
            ++sizeInfos;
        }
    }
    // Some UI update (dispatched or drained) asked for the element.
    bool askedFor(TUiUpdateElements element) const
    {
        for (const TUiUpdateElementsSet &elements : uiUpdates)
            if (elements.contains(element))
                return true;
        return false;
    }

    int frameModifications = 0;
    std::vector<TUiUpdateElementsSet> uiUpdates;
    int drawingColorChanges = 0;
    int brushFrameChanges = 0;
    int sizeInfos = 0;
};

class DrawToolTestBase : public ::testing::Test {
protected:
    static constexpr int32_t width = 16;
    static constexpr int32_t height = 12;
    static constexpr int32_t frameCount = 4;
    static constexpr uint8_t brushColor = 200;

    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        registerDrawingProcessorHooks();
        FPreviousSharedValues = std::move(sharedGlobalUIValues);
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
        FSavedPresets = appPresets;
        FProject = createHistoryTestProject(2, frameCount, width, height, false);
        ASSERT_TRUE(FProject);
        FProject->setActiveFrameIndex(1);
        FProject->ensureBackupFrames();
        FProject->backupActiveFrameData();
        FBrush = std::make_unique<TBitmapBrush>();
        makeSolidBrush(3, 3, 1);
        FFramework = std::make_unique<TTestDrawingFramework>(FProject.get(), FBrush.get());
        FRecorder = static_cast<TToolEventRecorder *>(
            appEventQueue().addHandler(std::make_unique<TToolEventRecorder>()));
    }

    void TearDown() override
    {
        if (isAppEventQueueInitialized()) {
            appEventQueue().processQueuedEvents();
            appEventQueue().removeHandler(FRecorder);
        }
        FFramework.reset();
        FBrush.reset();
        FProject.reset();
        appPresets = FSavedPresets;
        sharedGlobalUIValues = std::move(FPreviousSharedValues);
        unregisterDrawingProcessorHooks();
    }

    // A picture brush of frames x (w x h) whose every pixel has the brush colour plus the frame
    // number - 1, so each frame paints its own colour.
    void makeSolidBrush(int32_t w, int32_t h, int32_t frames)
    {
        ASSERT_TRUE(FBrush->resize(w, h, frames, TPlaneTypeSet{fctIndexedColor}));
        for (int32_t f = 1; f <= frames; ++f) {
            TFrame *frame = FBrush->getFrame(fctIndexedColor, f);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    frame->setPixel(x, y, uint8_t(brushColor + f - 1));
        }
        FBrush->setCurrentFrameIndex(1);
    }

    TProjectLayer &activeLayer() { return *FProject->getLayerStack().getActiveLayer(); }
    uint8_t pixel(int32_t frame, int32_t x, int32_t y)
    {
        return activeLayer().framePlanes()->getFrame(fctIndexedColor, frame)->getPixel(x, y);
    }
    TOperationHistory &history() { return *FProject->operationHistory(); }
    void drainEvents() { appEventQueue().processQueuedEvents(); }

    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TBitmapBrush> FBrush;
    std::unique_ptr<TTestDrawingFramework> FFramework;
    TToolEventRecorder *FRecorder = nullptr; // owned by the event queue

private:
    std::unique_ptr<TSharedGlobalUIValues> FPreviousSharedValues;
    TAppPresets FSavedPresets;
};
