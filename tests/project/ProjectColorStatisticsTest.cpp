#include "image/BitmapStatistics.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace {

using L = TProjectLayer;

// Hands out one fixed library for any project and lays it out as a sheet of one colour.
class FakeTileSheetProvider : public ITileSheetProvider {
public:
    std::unique_ptr<TFrame> createTileColorSheet(ITileLibrary &tileLibrary) override
    {
        libraryAsked = &tileLibrary;
        auto sheet = std::make_unique<TFrame>();
        if (!sheet->resize(4, 2))
            return nullptr;
        sheet->fill(sheetColor);
        return sheet;
    }
    ITileLibrary *getProjectTileLibrary(const TProject &) override { return library; }

    ITileLibrary *library = nullptr;
    ITileLibrary *libraryAsked = nullptr;
    uint8_t sheetColor = 77;
};

// A 2 x 2 project of three frames: an animation layer (top), a single-image layer, a group and a
// second animation layer. Every layer and frame has its own index, so that any frame counted too
// often, too rarely or from the wrong layer shows in the counts.
class ProjectColorStatisticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        project = std::make_unique<TProject>();
        TProjectLayerStack &stack = project->getLayerStack();
        top = stack.getActiveLayer();
        single = stack.appendLayer(L::ltSingleFrame);
        group = stack.appendLayer(L::ltGroup);
        bottom = stack.appendLayer(L::ltMultiFrame);
        ASSERT_TRUE(top && single && group && bottom);
        ASSERT_TRUE(project->setSize(2, 2, 3));
        single->turnIntoSingleImage(1);
        for (int f = 1; f <= 3; ++f) {
            frameOf(top, f)->fill(mark(1, f));
            frameOf(bottom, f)->fill(mark(3, f));
        }
        frameOf(single, 1)->fill(mark(2, 1));
        project->setActiveFrameIndex(2);
    }
    void TearDown() override
    {
        setTileSheetProvider(nullptr);
        project.reset();
    }
    static uint8_t mark(int layer, int frame) { return uint8_t(layer * 16 + frame); }
    static TFrame *frameOf(L *layer, int frame) { return layer->framePlanes()->getFrame(fctIndexedColor, frame); }
    TBitmapStatistics counted()
    {
        TBitmapStatistics statistics;
        statistics.update(project.get());
        return statistics;
    }

    QTemporaryDir FHome;
    std::unique_ptr<TProject> project;
    L *top = nullptr, *single = nullptr, *group = nullptr, *bottom = nullptr;
};

TEST_F(ProjectColorStatisticsTest, SharedPaletteCountsEveryLayerWithFrames)
{
    ASSERT_TRUE(project->getLayerStack().isLayerColorPalettesEqual());
    bottom->setVisible(false); // hidden pixels still take palette room
    const TBitmapStatistics statistics = counted();
    for (int f = 1; f <= 3; ++f) {
        EXPECT_EQ(statistics.colorCounts()[mark(1, f)], 4) << f;
        EXPECT_EQ(statistics.colorCounts()[mark(3, f)], 4) << f;
    }
    // The single image stands for all three frames and counts for each.
    EXPECT_EQ(statistics.colorCounts()[mark(2, 1)], 12);
    EXPECT_EQ(statistics.usedColorCount(), 7);
    int64_t total = 0;
    for (int32_t count : statistics.colorCounts())
        total += count;
    EXPECT_EQ(total, 3 * 3 * 4);
}

TEST_F(ProjectColorStatisticsTest, OwnPalettesCountOnlyTheActiveLayer)
{
    project->getLayerStack().setLayerColorPalettesEqual(false);
    // Whole plane when the frames share a table.
    project->getLayerStack().setActiveLayer(bottom, true);
    TBitmapStatistics statistics = counted();
    EXPECT_EQ(statistics.usedColorCount(), 3);
    for (int f = 1; f <= 3; ++f)
        EXPECT_EQ(statistics.colorCounts()[mark(3, f)], 4) << f;
    EXPECT_EQ(statistics.colorCounts()[mark(1, 1)], 0);

    // Frames with tables of their own: only the frame on show.
    bottom->setIndexedColorTablesEqual(false);
    statistics = counted();
    EXPECT_EQ(statistics.usedColorCount(), 1);
    EXPECT_EQ(statistics.colorCounts()[mark(3, 2)], 4);
    project->setActiveFrameIndex(3);
    statistics = counted();
    EXPECT_EQ(statistics.usedColorCount(), 1);
    EXPECT_EQ(statistics.colorCounts()[mark(3, 3)], 4);

    // A single image with its own table: its one picture, once.
    project->getLayerStack().setActiveLayer(single, true);
    single->setIndexedColorTablesEqual(false);
    statistics = counted();
    EXPECT_EQ(statistics.usedColorCount(), 1);
    EXPECT_EQ(statistics.colorCounts()[mark(2, 1)], 4);

    // A group holds no pixels: nothing at all, not some other layer.
    project->getLayerStack().setActiveLayer(group, true);
    statistics = counted();
    EXPECT_EQ(statistics.usedColorCount(), 0);
    EXPECT_EQ(statistics.colorCounts()[mark(1, 1)], 0);
}

TEST_F(ProjectColorStatisticsTest, AlphaPlaneAndTransparentIndexAreLeftOut)
{
    ASSERT_TRUE(project->enableAlpha(true, 8));
    for (L *layer : {top, bottom})
        for (int f = 1; f <= 3; ++f)
            layer->framePlanes()->getFrame(fctAlpha, f)->fill(200);
    TBitmapStatistics statistics = counted();
    EXPECT_EQ(statistics.colorCounts()[200], 0);
    EXPECT_EQ(statistics.usedColorCount(), 7);

    TBitmapStatistics ignoring(mark(2, 1));
    ignoring.update(project.get());
    EXPECT_EQ(ignoring.colorCounts()[mark(2, 1)], 0);
    EXPECT_EQ(ignoring.usedColorCount(), 6);
}

TEST_F(ProjectColorStatisticsTest, CountsAddUpOverUpdatesAndNullAddsNothing)
{
    TBitmapStatistics statistics = counted();
    statistics.update(project.get());
    EXPECT_EQ(statistics.colorCounts()[mark(2, 1)], 24);
    statistics.update(static_cast<const TProject *>(nullptr));
    EXPECT_EQ(statistics.colorCounts()[mark(2, 1)], 24);
    EXPECT_EQ(statistics.usedColorCount(), 7);
}

TEST_F(ProjectColorStatisticsTest, TileMapProjectCountsItsLibraryOnly)
{
    project->projectType = ptTileMap;
    // Without the tile maps there is no library to count, and the layers do not stand in for it.
    TBitmapStatistics statistics = counted();
    EXPECT_EQ(statistics.usedColorCount(), 0);

    int token = 0; // stands for a library: the provider only hands it back
    FakeTileSheetProvider provider;
    provider.library = reinterpret_cast<ITileLibrary *>(&token);
    setTileSheetProvider(&provider);
    statistics = counted();
    EXPECT_EQ(provider.libraryAsked, provider.library);
    EXPECT_EQ(statistics.colorCounts()[provider.sheetColor], 8);
    EXPECT_EQ(statistics.usedColorCount(), 1);

    // A tile-map project without a library: nothing, still no layer.
    provider.library = nullptr;
    statistics = counted();
    EXPECT_EQ(statistics.usedColorCount(), 0);
}

} // namespace
