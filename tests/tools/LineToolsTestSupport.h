#pragma once

// Shared set-up of the line, curve and polygon tool tests: a 16 x 12 project of one layer filled
// with kBackground (stereo and pattern processors available), a one-pixel brush of kInk with its
// handle at the top-left, the test drawing framework with a drawing area, the input tracker fed
// by key events, the cancel (Escape) and finish (Enter) shortcuts, and the global settings the
// tools read, each put back at the end.

#include "core/KeyboardShortcutLookup.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/ShortCut.h"
#include "core/ToolSettings.h"
#include "core/WidgetTestApplication.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingProcessorHooks.h"
#include "painting/PaintModeSettings.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tools/CanvasTool.h"
#include "HistoryTestSupport.h"
#include "tools/TestDrawingFramework.h"
#include "tools/ToolTestInput.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <map>
#include <memory>
#include <vector>

namespace linetools {

using TPoints = std::vector<TPoint>;

constexpr uint8_t kBackground = 50;
constexpr uint8_t kInk = 9;
constexpr uint16_t vkEscape = 0x1B;
constexpr uint16_t vkReturn = 0x0D;
constexpr uint16_t vkShift = 16;
constexpr uint16_t vkControl = 17;

inline TFloatPoint at(int32_t x, int32_t y)
{
    return TFloatPoint{double(x), double(y)};
}

// The pixels x0..x1 of row y.
inline TPoints row(int32_t y, int32_t x0, int32_t x1)
{
    TPoints result;
    for (int32_t x = x0; x <= x1; ++x)
        result.emplace_back(x, y);
    return result;
}

using tooltest::TShortcutTable;
using tooltest::TKeySink;

class LineToolsTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        ASSERT_NE(widgetTestApplication(), nullptr);
        initializeInputUtils();
        registerDrawingProcessorHooks();
        FSavedUiValues = std::move(sharedGlobalUIValues);
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
        FSavedPaintModeSettings = std::move(paintModeSettings);
        paintModeSettings = std::make_unique<TPaintModeSettings>();
        FSavedLineSettings = lineSettings;
        FSavedMisc = globalMiscToolSettings;
        FSavedContinuous = continuousPaintingSettings;
        FSavedPresets = appPresets;
        lineSettings = TLineSettings{};
        lineSettings.dottingSettings.n = 8;
        lineSettings.dottingSettings.mode = DContinous;
        lineSettings.snapType = stIsometric;
        globalMiscToolSettings.animPainting = false;
        continuousPaintingSettings.pixelPerfectDrawingEnabled = false;
        appPresets.rewindAnimbrush = false;
        brush = std::make_unique<TBitmapBrush>();
        ASSERT_TRUE(brush->resize(1, 1, 1, TPlaneTypeSet{fctIndexedColor}));
        brush->setColors(kInk, 0);
        brush->getFrame(fctIndexedColor, 1)->fill(kInk);
        brush->handle.handleType = bhtTopLeft;
        makeProject(1);
        framework = std::make_unique<TTestDrawingFramework>(project.get(), brush.get());
        framework->drawingArea = &area;
        FShortcuts.table["shortCutCancelOperation"] = shortCutOfKey(vkEscape, {});
        FShortcuts.table["shortCutFinishOperation"] = shortCutOfKey(vkReturn, {});
        setKeyboardShortcutLookup(&FShortcuts);
    }
    void TearDown() override
    {
        setKeyboardShortcutLookup(nullptr);
        framework.reset();
        project.reset();
        brush.reset();
        lineSettings = FSavedLineSettings;
        globalMiscToolSettings = FSavedMisc;
        continuousPaintingSettings = FSavedContinuous;
        appPresets = FSavedPresets;
        paintModeSettings = std::move(FSavedPaintModeSettings);
        sharedGlobalUIValues = std::move(FSavedUiValues);
        unregisterDrawingProcessorHooks();
        finalizeInputUtils();
    }

    void makeProject(int32_t frames)
    {
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(16, 12, frames));
        for (int32_t f = 1; f <= frames; ++f) {
            project->setActiveFrameIndex(f);
            color()->fill(kBackground);
        }
        project->setActiveFrameIndex(1);
        project->backupActiveFrameData();
        project->operationHistory()->clear();
        if (framework)
            framework->project = project.get();
    }

    TFrame *color() const { return project->getSelectedFramePlane(fctIndexedColor); }
    // The pixels of the frame (the active one for 0) that no longer have the background colour;
    // read without switching frames, which tools would see.
    TPoints inked(int32_t frame = 0) const
    {
        const TFrame *plane =
            frame ? project->getLayerStack().getActiveLayer()->framePlanes()->getFrame(fctIndexedColor, frame)
                  : color();
        TPoints result;
        for (int32_t y = 0; y < plane->height(); ++y)
            for (int32_t x = 0; x < plane->width(); ++x)
                if (plane->getPixel(x, y) != kBackground)
                    result.emplace_back(x, y);
        return result;
    }
    // Undo steps (entry 0 of the history is its start).
    int32_t historyCount() const { return project->operationHistory()->getCount() - 1; }

    void key(Qt::Key qtKey, bool down)
    {
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, Qt::NoModifier);
        QCoreApplication::sendEvent(&FKeys, &event);
    }

    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TSharedGlobalUIValues> FSavedUiValues;
    std::unique_ptr<TPaintModeSettings> FSavedPaintModeSettings;
    TLineSettings FSavedLineSettings;
    TGlobalMiscToolSettings FSavedMisc;
    TContinuousPaintingSettings FSavedContinuous;
    TAppPresets FSavedPresets;
    TShortcutTable FShortcuts;
    TKeySink FKeys;
    TTestDrawingArea area;
    std::unique_ptr<TProject> project;
    std::unique_ptr<TBitmapBrush> brush;
    std::unique_ptr<TTestDrawingFramework> framework;
};

} // namespace linetools
