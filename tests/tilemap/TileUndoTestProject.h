/*
 * Gives tile-map undo tests a fixture that builds small projects, draws into them and reads back
 * what changed. Setup installs process-wide services before a test makes its first project, and
 * teardown takes them away after the projects are gone. Projects are owned by the fixture and
 * handed out as plain pointers, so they stay valid until teardown. The static helpers all reach
 * the active layer or the tile library through the project, so a test can compare map cells with
 * canvas pixels.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <QTemporaryDir>

#include "ProjectTestHome.h"
#include "core/AppEventQueue.h"
#include "core/DialogService.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/OpenProjects.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapHookWiring.h"
#include "ListedOpenProjects.h"


// Tile-map projects of 16 x 8 pixels cut into 4 x 4 tiles (maps of 4 x 2 cells), with the engine
// hooks, a scripted dialog service and the open-project list installed for the test alone.
class TileUndoTestBase : public ::testing::Test {
protected:
    // Both sides of a tile, in pixels. The helpers use it as their step, so it must divide the 16
    // x 8 canvas evenly.
    static constexpr int32_t tile = 4;

    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // Taken before anything is installed, so that teardown can tell whether a handler was left
        // behind.
        FHandlerCountBefore = appEventQueue().handlerCount();
        FDialogs = std::make_unique<TDialogServiceInstaller>(&FDialogService);
        registerOpenProjects(&FOpen);
        registerTileMapEngineHooks();
    }
    void TearDown() override
    {
        // Queued events run while the projects, hooks and dialog service they may need still
        // exist. The projects then go before the hooks are unregistered, and the handler count is
        // compared last, when everything has had its chance to let go.
        appEventQueue().processQueuedEvents();
        FProjects.clear();
        unregisterTileMapEngineHooks();
        registerOpenProjects(nullptr);
        FDialogs.reset();
        EXPECT_EQ(appEventQueue().handlerCount(), FHandlerCountBefore);
    }

    // With open set to false the project is owned by the fixture but does not appear in the
    // open-project list. Checks here are EXPECT, because ASSERT cannot be used in a function that
    // returns a value.
    TProject *makeProject(const QString &name, int32_t frames = 1, bool open = true)
    {
        auto project = std::make_unique<TProject>();
        EXPECT_TRUE(project->setSize(16, 8, frames));
        project->setUid("uid-" + name);
        project->setFileName(FHome.filePath(name + ".klp"));
        EXPECT_TRUE(project->initTileMappingEnine(tile, tile));
        project->projectType = ptTileMap;
        TProject *result = project.get();
        if (open)
            FOpen.open.push_back(result);
        FProjects.push_back(std::move(project));
        return result;
    }

    static QString layerId(TProject &project) { return project.getLayerStack().getActiveLayer()->id(); }
    static TFrame &frame(TProject &project, int32_t frameNumber = 1)
    {
        return *project.getLayerStack().getActiveLayer()->framePlanes()->getFrame(fctIndexedColor, frameNumber);
    }
    static TTileMap &map(TProject &project, int32_t frameNumber = 1)
    {
        return *project.tileMapEngine()->getTileMap(layerId(project), frameNumber);
    }
    static ITileLibrary &library(TProject &project) { return *project.tileMapEngine()->getTileLibrary(); }

    // Appends a tile of one colour and answers its index.
    static int32_t addSolidTile(TProject &project, uint8_t color)
    {
        auto solid = std::make_unique<TTile>(tile, tile, false);
        solid->colorFrame().fill(color);
        EXPECT_TRUE(library(project).addTile(std::move(solid)));
        // The new tile is taken to be the last one, so the count less one is its index.
        return library(project).getTileCount() - 1;
    }
    // Each cell as tile index plus mirror bits, row by row.
    static std::vector<uint32_t> cells(const TTileMap &tileMap)
    {
        std::vector<uint32_t> result;
        for (int32_t y = 0; y < tileMap.height(); ++y)
            for (int32_t x = 0; x < tileMap.width(); ++x)
                result.push_back(tileMap.getTile(x, y)->asLongWord());
        return result;
    }
    // The colour at the top-left pixel of each cell, row by row.
    static std::vector<int> cellColors(const TFrame &canvas)
    {
        std::vector<int> result;
        for (int32_t y = 0; y < canvas.height(); y += tile)
            for (int32_t x = 0; x < canvas.width(); x += tile)
                result.push_back(canvas.getPixel(x, y));
        return result;
    }
    // Fills the cell's pixels with one colour.
    static void paintCell(TFrame &canvas, int32_t x, int32_t y, uint8_t color)
    {
        for (int32_t py = 0; py < tile; ++py)
            for (int32_t px = 0; px < tile; ++px)
                canvas.setPixel(x * tile + px, y * tile + py, color);
    }
    size_t errorBoxes() const { return FDialogService.callCount(TScriptedDialogService::ckMessageDlg); }

    QTemporaryDir FHome;
    int32_t FHandlerCountBefore = 0;
    TScriptedDialogService FDialogService;
    std::unique_ptr<TDialogServiceInstaller> FDialogs;
    TListedOpenProjects FOpen;
    std::vector<std::unique_ptr<TProject>> FProjects;
};
