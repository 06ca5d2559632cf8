/*
 * Builds a small seeded project and reads its pixels and selection back as plain vectors, so that
 * a test can compare them before and after an operation. A test calls makeProject first, since the
 * other helpers dereference FProject, which is still empty after SetUp. Layers count from 0 and
 * frames from 1, and the accessors check neither. SetUp and TearDown put the hooks, the dialog
 * service and the event handler count around the project's whole life.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QTemporaryDir>

#include "ProjectTestHome.h"
#include "core/AppEventQueue.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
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

// Projects whose layers have transparent colour 0 and every other pixel a value of its own
// (layer, frame and position), with the floating selection's hooks, a scripted dialog service and
// the event queue installed for the test alone.
class FrameTransformTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // Counted before a project exists, so that TearDown can tell whether a handler was left
        // behind.
        FHandlerCountBefore = appEventQueue().handlerCount();
        FDialogs = std::make_unique<TDialogServiceInstaller>(&FDialogService);
        registerFloatingSelectionHooks();
    }
    // Queued events run while the project still exists, then the project goes before the hooks and
    // the dialog service. The handler count is compared last, once everything the test set up is
    // gone.
    void TearDown() override
    {
        appEventQueue().processQueuedEvents();
        FProject.reset();
        unregisterFloatingSelectionHooks();
        FDialogs.reset();
        EXPECT_EQ(appEventQueue().handlerCount(), FHandlerCountBefore);
    }

    static uint8_t seed(int32_t layer, int32_t frame, int32_t x, int32_t y)
    {
        // The remainder is 0 to 254, so the value is 1 to 255 and never the transparent colour 0.
        // Pixel (3, 2) of layer 0, frame 1 gives 1 + (3 + 14 + 50) % 255 = 68.
        return uint8_t(1 + (x + 7 * y + 50 * frame + 100 * layer) % 255);
    }

    // Every layer and frame selected; no pixel selection.
    TProject &makeProject(int32_t width, int32_t height, int32_t frames, int32_t layers = 2)
    {
        // A repeated call destroys the old project before building the next, so references into
        // the old one are dead from here on.
        FProject.reset();
        FProject = std::make_unique<TProject>();
        EXPECT_TRUE(FProject->setSize(width, height, frames));
        TProjectLayerStack &stack = FProject->getLayerStack();
        while (int32_t(stack.layers().size()) < layers)
            stack.appendLayer(TProjectLayer::ltMultiFrame);
        for (int32_t l = 0; l < layers; ++l) {
            TProjectLayer &layer = *stack.layers()[size_t(l)];
            layer.setTransparentColor(0);
            for (int32_t f = 1; f <= frames; ++f) {
                TFrame &target = frame(l, f);
                for (int32_t y = 0; y < height; ++y)
                    for (int32_t x = 0; x < width; ++x)
                        target.setPixel(x, y, seed(l, f, x, y));
            }
        }
        stack.selectAll();
        FProject->timeLine()->selection().select(1, frames, true);
        // Comes after the seeding, so that the backup is taken from the seeded pixels.
        FProject->backupActiveFrameData();
        return *FProject;
    }

    TProjectLayer &layer(int32_t l) const { return *FProject->getLayerStack().layers()[size_t(l)]; }
    TFrame &frame(int32_t l, int32_t f) const { return *layer(l).framePlanes()->getFrame(fctIndexedColor, f); }

    // Row by row.
    std::vector<uint8_t> pixels(int32_t l, int32_t f) const
    {
        const TFrame &source = frame(l, f);
        std::vector<uint8_t> result;
        for (int32_t y = 0; y < source.height(); ++y)
            for (int32_t x = 0; x < source.width(); ++x)
                result.push_back(source.getPixel(x, y));
        return result;
    }
    std::vector<std::vector<uint8_t>> allPixels() const
    {
        // Layer l, frame f lands at l * frame count + f - 1: with two frames, layer 1, frame 2 is
        // entry 3.
        std::vector<std::vector<uint8_t>> result;
        for (size_t l = 0; l < FProject->getLayerStack().layers().size(); ++l)
            for (int32_t f = 1; f <= FProject->getFrameCount(); ++f)
                result.push_back(pixels(int32_t(l), f));
        return result;
    }

    void selectRectangle(const TRectangle &area)
    {
        TPixelSelection &selection = *FProject->pixelSelection();
        ASSERT_TRUE(FProject->enablePixelSelection(true));
        // Clearing first makes a second call replace the selection instead of adding to it.
        selection.map()->clear();
        selection.map()->fill(area, true);
        selection.backup();
    }
    // The set bits of the pixel selection; empty while it is off.
    std::vector<TPoint> selectedPoints() const
    {
        std::vector<TPoint> result;
        const TPixelSelection &selection = *FProject->pixelSelection();
        if (!selection.active())
            return result;
        // Scanned row by row, so an expected list must be ordered by y, then by x.
        for (int32_t y = 0; y < FProject->getHeight(); ++y)
            for (int32_t x = 0; x < FProject->getWidth(); ++x)
                if (selection.map()->getValue(x, y))
                    result.push_back(TPoint(x, y));
        return result;
    }

    TFloatingPixelDefinition &definition() const { return *FProject->floatingPixelDefinition(); }
    TOperationHistory &history() const { return *FProject->operationHistory(); }

    QTemporaryDir FHome;
    TScriptedDialogService FDialogService;
    std::unique_ptr<TDialogServiceInstaller> FDialogs;
    std::unique_ptr<TProject> FProject;
    int32_t FHandlerCountBefore = 0;
};
