/*
 * Builds and takes down the surroundings in which tile dialogs run, and gives tests helpers to
 * make projects, fill libraries and collect messages. SetUp goes from the environment through the
 * project manager and the engine hooks to the file formats, and TearDown must release them in an
 * order that lets remaining events still find their hooks. Projects come from the global project
 * manager, so the pointers handed out are good only until TearDown finalizes it.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <QString>

#include "HistoryTestSupport.h"
#include "core/AppEventQueue.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "core/WidgetTestApplication.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/ProjectManager.h"
#include "image/Frame.h"
#include "project/Project.h"
#include "project/ProjectConfigurations.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "tilemap/ProjectManagerOpenProjects.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapFileAccessors.h"
#include "tilemap/TileMapHookWiring.h"

// The tile dialogs' world for one test: a temporary home with a scripted dialog service, the
// program's list of open projects with the tile-map engine hooks, and the file formats.
class TileDialogTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        FEnvironment = std::make_unique<THistoryTestEnvironment>();
        // A failure leaves SetUp at once, and gtest then skips the test body.
        ASSERT_TRUE(FEnvironment->isValid());
        initializeProjectManager();
        registerProjectManagerOpenProjects();
        registerTileMapEngineHooks();
        // Set before the manager is initialized on the next line, so that the tile map formats are
        // known by then.
        setTileMapFileAccessorFactory(registerTileMapFileAccessors);
        initializeFileAccessorManager();
    }

    void TearDown() override
    {
        finalizeFileAccessorManager();
        setTileMapFileAccessorFactory({});
        finalizeProjectManager();
        // Runs what closing the projects may have queued while the hooks below are still
        // registered.
        appEventQueue().processQueuedEvents();
        unregisterProjectManagerOpenProjects();
        unregisterTileMapEngineHooks();
        // The override is static and would otherwise carry over from a test that set it into the
        // next one.
        TProjectManager::setAvailableMemoryOverride(-1);
        FEnvironment.reset();
        finalizeAppEventQueue();
        finalizeTextTable();
        WidgetTestFixture::TearDown();
    }

    QString homePath(const QString &name) const { return FEnvironment->home().filePath(name); }
    TScriptedDialogService &dialogs() { return FEnvironment->dialogs(); }

    // A listed plain project of one layer and frame.
    TProject *plainProject(int32_t width, int32_t height, bool alpha = false)
    {
        TProject *project = projectManager()->createNewProject(width, height, 1, alpha, false);
        EXPECT_NE(project, nullptr);
        // Starts without the mark, so one seen later comes from the code under test.
        project->setUnsavedChanges(false);
        return project;
    }

    // A listed tile-map project of mapWidth x mapHeight cells.
    TProject *tileMapProject(const QString &name, int32_t mapWidth, int32_t mapHeight, int32_t tileSize = 16,
                             bool alpha = false, int32_t frames = 1)
    {
        TProjectPreset preset;
        preset.projectType = ptTileMap;
        preset.canvasWidth = mapWidth;
        preset.canvasHeight = mapHeight;
        preset.frameCount = frames;
        preset.tileWidth = tileSize;
        preset.tileHeight = tileSize;
        // Without alpha, palette index 0 is the transparent colour.
        preset.transparencyPresetMode = alpha ? tpmAlpha : tpmGivenIndex;
        preset.transparencyColorIndex = 0;
        preset.channelBitDepthSettings.alphaBits = 8;
        TProject *project = projectManager()->createNewProject();
        TProjectSettings settings;
        EXPECT_TRUE(projectManager()->configure(project, preset, settings));
        project->setFileName(homePath(name + QStringLiteral(".klp")));
        project->setUnsavedChanges(false);
        return project;
    }

    // This and library() dereference the engine unchecked, so they are meant for projects made by
    // tileMapProject.
    static TTileMapEngine &engine(TProject &project) { return *project.tileMapEngine(); }
    static ITileLibrary &library(TProject &project) { return *project.tileMapEngine()->getTileLibrary(); }

    // Appends count tiles of distinct solid colours (1, 2, ...).
    static void addSolidTiles(TProject &project, int32_t count)
    {
        const int32_t size = engine(project).tileWidth();
        for (int32_t i = 0; i < count; ++i) {
            auto tile = std::make_unique<TTile>(size, size, project.isAlphaEnabled());
            // Colours run from 1 to 250 and start over, so index 0 is never used as a fill. Pixel
            // (0, 0) counts the rounds to keep tiles distinct: tile 0 of the loop is colour 1 with
            // corner 0, tile 250 is colour 1 with corner 1. Tests that want the colour must read
            // another pixel.
            tile->colorFrame().fill(uint8_t(1 + i % 250));
            tile->colorFrame().setPixel(0, 0, uint8_t(i / 250));
            EXPECT_TRUE(library(project).addTile(std::move(tile)));
        }
    }

    // The message boxes shown since the last call, their texts in order.
    QStringList takeMessages()
    {
        QStringList texts;
        for (const TScriptedDialogService::TCall &call : dialogs().calls())
            if (call.kind == TScriptedDialogService::ckMessageDlg || call.kind == TScriptedDialogService::ckShowMessage)
                texts << call.message.text;
        // Drops the file dialog calls as well, so a test that needs those has to read calls()
        // first.
        dialogs().clearCalls();
        return texts;
    }
    static QString text(const char *key) { return getTextValue(QLatin1String(key)); }

    std::unique_ptr<THistoryTestEnvironment> FEnvironment;
};
