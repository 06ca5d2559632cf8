/*
 * Checks how a preset becomes a project through the global manager's configure. The fixture builds
 * a valid 40 x 30 preset of three frames with a few known palette entries; a test changes some of
 * its fields, has a project made and configured from it, and reads the project back. Refusals are
 * tested as well as results. The manager and the memory override are process-wide, so they are set
 * up before a test and put back after it.
 */
#include "fileio/ProjectManager.h"

#include "core/Preferences.h"
#include "image/ColorConstraintProcessor.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "project/GridSettings.h"
#include "project/Project.h"
#include "project/ProjectConfigurations.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "project/TimeLine.h"

#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>

namespace {

class ProjectManagerConfigureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        initializeProjectManager();
        // An override of -1 means that none is in force. A value left over from another test could
        // make configure refuse for lack of memory.
        TProjectManager::setAvailableMemoryOverride(-1);
        // A palette whose entry 0 is red, 1 black, 2 white and 3 a dark grey.
        for (int32_t i = 0; i < 256; ++i)
            FPreset.paletteData[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i / 2), 100, 0};
        FPreset.paletteData[0] = TRGBTableEntry{255, 0, 0, 0};
        FPreset.paletteData[1] = TRGBTableEntry{0, 0, 0, 0};
        FPreset.paletteData[2] = TRGBTableEntry{255, 255, 255, 0};
        // This grey is one step per channel away from the colour 0x202224 used below. The entries
        // made by the loop have a blue of 100 and are much further off, so index 3 is the nearest
        // match.
        FPreset.paletteData[3] = TRGBTableEntry{0x21, 0x22, 0x23, 0};
        FPreset.title = "Sprite";
        FPreset.canvasWidth = 40;
        FPreset.canvasHeight = 30;
        FPreset.frameCount = 3;
    }
    void TearDown() override
    {
        finalizeProjectManager();
        TProjectManager::setAvailableMemoryOverride(-1);
    }

    // A new listed project configured from FPreset; null when configure refused.
    TProject *configured()
    {
        // The project is in the manager's list before configure runs, so a refused one has to be
        // deleted here or it would stay listed.
        TProject *project = projectManager()->createNewProject();
        TProjectSettings settings;
        if (!projectManager()->configure(project, FPreset, settings)) {
            projectManager()->deleteProject(project);
            return nullptr;
        }
        return project;
    }

    QTemporaryDir FHome;
    TProjectPreset FPreset;
};

TEST_F(ProjectManagerConfigureTest, SizesNamesAndClearsTheProject)
{
    FPreset.channelBitDepthSettings = TChannelBitDepthSettings{8, 8, 8, 4};
    FPreset.imageFileType = "png";
    FPreset.animationFileType = "gif";
    FPreset.pixelSize = TPoint(2, 3);
    FPreset.lockGridSize = TPoint(8, 4);
    FPreset.enableLockGrid = true;
    FPreset.drawingGridSize = TPoint(12, 6);
    FPreset.showDrawingGrid = true;
    FPreset.colorConstraints->limitOnTiles = true;
    FPreset.gradients->addGradient();
    TProject *project = configured();
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->getWidth(), 40);
    EXPECT_EQ(project->getHeight(), 30);
    EXPECT_EQ(project->getFrameCount(), 3);
    // Four alpha bits in the channel settings do not switch alpha on; that depends on the
    // transparency mode.
    EXPECT_FALSE(project->isAlphaEnabled());
    EXPECT_EQ(project->delays[1], 80);
    // The delay is set far beyond the three frames in use, so frames added later have one too.
    EXPECT_EQ(project->delays[9998], 80);
    EXPECT_EQ(project->timeLine()->playbackEndFrame(), 3);
    EXPECT_EQ(project->fileName(), "Sprite");
    EXPECT_EQ(project->animationFileType, "gif");
    EXPECT_EQ(project->projectSettings()->channels().alphaBits, 4);
    EXPECT_EQ(project->projectSettings()->pixelSize(), TPoint(2, 3));
    EXPECT_EQ(project->lockGrid().width(), 8);
    EXPECT_EQ(project->lockGrid().height(), 4);
    EXPECT_TRUE(project->lockGrid().Enabled);
    const TGridSettings &grids = *project->gridSettings();
    // front() on an empty list is undefined, so the test stops here if configure made no grid.
    ASSERT_FALSE(grids.grids.empty());
    EXPECT_EQ(grids.grids.front()->boxWidth, 12);
    // The preset gives no grid colour, so this grey is the default.
    EXPECT_EQ(grids.grids.front()->color, 0x808080u);
    EXPECT_TRUE(grids.grids.front()->enabled);
    EXPECT_TRUE(grids.enabled);
    EXPECT_EQ(project->getGradients(fctIndexedColor)->getCount(), 1);
    EXPECT_TRUE(project->colorConstraintSettings()->limitOnTiles);
    // A project that was just configured counts as saved, although configure has changed nearly
    // everything in it.
    EXPECT_FALSE(project->unsavedChanges());
    // The palette of the preset; frames filled with the transparent index 0.
    const TFrame &frame = *project->getFramePlane(2, fctIndexedColor);
    EXPECT_EQ((*frame.getRgbTablePtr())[3], FPreset.paletteData[3]);
    EXPECT_EQ(frame.getPixel(39, 29), 0);
}

// One preset combination and the result expected. expectedIndex is the background entry kept by
// the layer stack and expectedTransparent the project's transparent entry; the two may differ.
struct TBackgroundCase {
    const char *name;
    TBackgroundPresetMode backgroundMode;
    TTransparencyPresetMode transparencyMode;
    TLayerBackgroundMode expectedMode;
    // Red is in the high byte: entry 3 with 0x21, 0x22, 0x23 gives 0x212223.
    uint32_t expectedColor;
    int32_t expectedIndex;
    int32_t expectedTransparent;
    // True in the rows that expect lbmPaletteIndex, false for a pattern or a free colour.
    bool flatten;
};

// Black and white are looked up in the palette and give 1 and 2. Automatic transparency takes
// index 0, except with a given background index, which it follows: 3 gives 3. With bpmColor the
// colour itself is kept as 0x202224 while the index is that of the nearest entry, 3.
TEST_F(ProjectManagerConfigureTest, BackgroundAndTransparencyFollowTheModes)
{
    const TBackgroundCase cases[] = {
        {"no background", bpmNoBackground, tpmAutomatic, lbmTransparencyPattern, 0, 1, 0, false},
        {"black", bpmBlack, tpmAutomatic, lbmPaletteIndex, 0, 1, 0, true},
        {"white", bpmWhite, tpmAutomatic, lbmPaletteIndex, 0xFFFFFF, 2, 0, true},
        {"given index, automatic transparency", bpmGivenIndex, tpmAutomatic, lbmPaletteIndex, 0x212223, 3, 3, true},
        {"colour, its nearest entry", bpmColor, tpmGivenIndex, lbmColor, 0x202224, 3, 7, false},
        {"alpha without background takes index 0", bpmNoBackground, tpmAlpha, lbmTransparencyPattern, 0, 1, 0,
         false},
        {"alpha with a background index", bpmGivenIndex, tpmAlpha, lbmPaletteIndex, 0x212223, 3, 3, true},
    };
    for (const TBackgroundCase &c : cases) {
        SCOPED_TRACE(c.name);
        FPreset.backgroundPresetMode = c.backgroundMode;
        FPreset.transparencyPresetMode = c.transparencyMode;
        // These three values are set in every case, so a mode that does not use them must ignore
        // them: black still has to give index 1, not 3.
        FPreset.backgroundColorIndex = 3;
        FPreset.backgroundColor = 0x202224;
        FPreset.transparencyColorIndex = 7;
        TProject *project = configured();
        ASSERT_NE(project, nullptr);
        const TProjectLayerStack &stack = project->getLayerStack();
        EXPECT_EQ(stack.backGroundMode, c.expectedMode);
        EXPECT_EQ(stack.backgroundColor, c.expectedColor);
        EXPECT_EQ(stack.backgroundColorIndex, c.expectedIndex);
        EXPECT_EQ(project->transparentColorIndex(), c.expectedTransparent);
        EXPECT_EQ(project->frameExportSettings.flattenToBackgroundColor, c.flatten);
        EXPECT_EQ(project->isAlphaEnabled(), c.transparencyMode == tpmAlpha);
        if (c.transparencyMode == tpmAlpha) { // entry 0 becomes white for alpha transparency
            EXPECT_EQ((*project->getFramePlane(1, fctIndexedColor)->getRgbTablePtr())[0],
                      (TRGBTableEntry{255, 255, 255, 0}));
        }
        projectManager()->deleteProject(project);
        // Every case begins with a red entry 0. Were it left white by an alpha case, a white
        // background could be found at index 0 instead of 2.
        FPreset.paletteData[0] = TRGBTableEntry{255, 0, 0, 0};
    }
}

// One bit of red leaves two levels, so 100 must become 0 or 255; the test accepts either. Green
// keeps its eight bits and its value of 10.
TEST_F(ProjectManagerConfigureTest, ChannelBitsReduceThePalette)
{
    FPreset.channelBitDepthSettings = TChannelBitDepthSettings{1, 8, 8, 8};
    FPreset.paletteData[5] = TRGBTableEntry{100, 10, 20, 0};
    TProject *project = configured();
    ASSERT_NE(project, nullptr);
    const TRGBTableEntry reduced = (*project->getFramePlane(1, fctIndexedColor)->getRgbTablePtr())[5];
    // The cast makes a failure print a number; an 8-bit value would be streamed as a character.
    EXPECT_TRUE(reduced.red == 0 || reduced.red == 255) << int(reduced.red);
    EXPECT_EQ(reduced.green, 10);
}

TEST_F(ProjectManagerConfigureTest, RefusesWhatCannotBeAProject)
{
    // Each function spoils one thing in an otherwise valid preset. The last leaves the preset
    // alone and lowers the memory limit to 1000 bytes, less than the 1200 pixels of a single 40 x
    // 30 frame.
    const std::vector<std::pair<const char *, std::function<void(TProjectPreset &)>>> cases = {
        {"no frames", [](TProjectPreset &p) { p.frameCount = 0; }},
        {"no canvas", [](TProjectPreset &p) { p.canvasWidth = 0; }},
        // 2049 tiles of 16 pixels are 32,784 pixels: more than a canvas side may have.
        {"tile map too wide",
         [](TProjectPreset &p) {
             p.projectType = ptTileMap;
             p.canvasWidth = 2049;
             p.canvasHeight = 2;
             p.tileWidth = p.tileHeight = 16;
         }},
        {"too little memory", [](TProjectPreset &) { TProjectManager::setAvailableMemoryOverride(1000); }},
    };
    for (const auto &[name, setup] : cases) {
        SCOPED_TRACE(name);
        TProjectPreset preset;
        // A fresh copy for each case keeps one spoiled field from causing the refusal in the next.
        preset.assign(FPreset);
        setup(preset);
        TProject *project = projectManager()->createNewProject();
        TProjectSettings settings;
        EXPECT_FALSE(projectManager()->configure(project, preset, settings));
        projectManager()->deleteProject(project);
        // Without this reset the memory limit would outlast its case.
        TProjectManager::setAvailableMemoryOverride(-1);
    }
}

// The pixel at the top left is opaque and uses index 0, which alpha transparency has turned white;
// its neighbour stays fully transparent.
TEST_F(ProjectManagerConfigureTest, BitmapFontGetsAWhitePixel)
{
    FPreset.projectType = ptBitmapFont;
    FPreset.transparencyPresetMode = tpmAlpha;
    FPreset.paletteData[0] = TRGBTableEntry{1, 1, 1, 0}; // becomes white: alpha transparency
    TProject *project = configured();
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->projectType, ptBitmapFont);
    EXPECT_EQ(project->getFramePlane(1, fctIndexedColor)->getPixel(0, 0), 0);
    EXPECT_EQ(project->getFramePlane(1, fctAlpha)->getPixel(0, 0), 255);
    EXPECT_EQ(project->getFramePlane(1, fctAlpha)->getPixel(1, 0), 0);
}

TEST_F(ProjectManagerConfigureTest, TileMapWithoutTheTileMapCodeIsRefused)
{
    // An empty setup stands for a program without tile map support, so configure has nothing to
    // build the tile map with.
    registerTileMapProjectSetup({});
    FPreset.projectType = ptTileMap;
    FPreset.canvasWidth = 4;
    FPreset.canvasHeight = 2;
    FPreset.tileWidth = FPreset.tileHeight = 8;
    TProject *project = projectManager()->createNewProject();
    TProjectSettings settings;
    // The refusal comes after the size was applied, so a refused project is not an untouched one.
    // It still belongs to the manager, which is why it can be read below.
    EXPECT_FALSE(projectManager()->configure(project, FPreset, settings));
    EXPECT_EQ(project->getWidth(), 32); // sized in tiles times the tile size before the refusal
    EXPECT_EQ(project->getHeight(), 16);
}

} // namespace
