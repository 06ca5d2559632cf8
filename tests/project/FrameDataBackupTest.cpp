/*
 * Tests how a project backs up its active frame and paints it back by rectangle, around the pixel
 * selection or from a fixed background. The fixture paints position-coded values, backs them up
 * and blanks the frame, so a test starts with an empty picture and a full backup. Tests then
 * restore a part and compare the picture drawn by restored(), or single pixels. Four loose
 * coordinates name two corners, both included, while a TRectangle holds left, top, width and
 * height.
 */
#include "core/AppEventQueue.h"
#include "core/BooleanMap.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/FrameDataBackup.h"
#include "project/ProjectLayerStack.h"
#include "ProjectTestHome.h"
#include "ClearedFrames.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// An 8 x 6 project of two frames; the active frame holds value 10 + x + 8 * y so that every
// restored pixel shows where it came from.
class FrameDataBackupTest : public ::testing::Test {
protected:
    // The backup has to be taken between painting and blanking; otherwise it would hold zeros and
    // no restored pixel could be told from a blank one.
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(8, 6, 2));
        clearProjectFrames(*project);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                color()->setPixel(x, y, value(x, y));
        project->backupActiveFrameData();
        color()->fill(0);
    }
    // Runs from 10 at (0, 0) to 57 at (7, 5), so no two positions share a value and none equals
    // the 0 used for blanking.
    static uint8_t value(int x, int y) { return uint8_t(10 + x + 8 * y); }
    TFrame *color() { return project->getSelectedFramePlane(fctIndexedColor); }
    // The positions at which the frame shows its backed-up value.
    QString restored()
    {
        QString s;
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x)
                s += color()->getPixel(x, y) == value(x, y) ? QLatin1Char('#') : QLatin1Char('.');
            s += QLatin1Char('/');
        }
        return s;
    }

    QTemporaryDir FHome;
    // Declared after FHome, so it is destroyed first, while the temporary folder still exists.
    std::unique_ptr<TProject> project;
};

TEST_F(FrameDataBackupTest, RestoreOrdersAndClipsCorners)
{
    struct Case {
        int x1, y1, x2, y2;
        const char *expected;
    };
    // Corners are ordered and clipped: 6, 4 to 20, 20 becomes 6, 4 to 7, 5. A rectangle wholly
    // outside must restore nothing rather than be pulled onto the nearest edge.
    const Case cases[] = {
        {2, 1, 3, 2, "......../..##..../..##..../......../......../......../"},
        {3, 2, 2, 1, "......../..##..../..##..../......../......../......../"}, // corners swapped
        {-5, -5, 0, 0, "#......./......../......../......../......../......../"},
        {6, 4, 20, 20, "......../......../......../......../......##/......##/"},
        {-3, 0, -1, 5, "......../......../......../......../......../......../"}, // left of the canvas
        {0, -9, 7, -1, "......../......../......../......../......../......../"}, // above it
    };
    for (const Case &k : cases) {
        color()->fill(0);
        project->restoreFramePlanes(k.x1, k.y1, k.x2, k.y2);
        EXPECT_EQ(restored(), QString::fromLatin1(k.expected)) << k.x1 << ',' << k.y1 << ',' << k.x2 << ',' << k.y2;
    }
}

TEST_F(FrameDataBackupTest, BackupOfAnAreaRefreshesOnlyThatArea)
{
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            color()->setPixel(x, y, 1);
    // Width 2 and height 1 from (1, 1) cover (1, 1) and (2, 1), whose backup becomes 1; (3, 1)
    // keeps 10 + 3 + 8 = 21.
    project->backupActiveFrameData(TRectangle{1, 1, 2, 1});
    color()->fill(0);
    project->restoreFramePlanes(project->getSizeAsRectangle());
    EXPECT_EQ(color()->getPixel(1, 1), 1);
    EXPECT_EQ(color()->getPixel(2, 1), 1);
    EXPECT_EQ(color()->getPixel(3, 1), value(3, 1));
    EXPECT_EQ(color()->getPixel(0, 0), value(0, 0));
}

TEST_F(FrameDataBackupTest, AlphaBackupFollowsTheAlphaPlane)
{
    EXPECT_EQ(project->getPlaneBackupFrame(fctAlpha), nullptr);
    project->backupActiveFrameData(fctAlpha); // no alpha plane: nothing, no crash
    ASSERT_TRUE(project->enableAlpha(true, 8));
    TFrame *alpha = project->getSelectedFramePlane(fctAlpha);
    ASSERT_NE(alpha, nullptr);
    alpha->fill(77);
    project->backupActiveFrameData(fctAlpha);
    alpha->fill(0);
    color()->fill(0);
    // Both corners are (0, 0), so this restores one pixel, and the alpha plane takes part without
    // being named.
    project->restoreFramePlanes(0, 0, 0, 0);
    EXPECT_EQ(alpha->getPixel(0, 0), 77);
    EXPECT_EQ(alpha->getPixel(1, 0), 0);
    project->disableAlpha();
    EXPECT_EQ(project->getPlaneBackupFrame(fctAlpha), nullptr);
}

TEST_F(FrameDataBackupTest, SwitchingFrameRefreshesTheBackup)
{
    // Writes into frame 2 while frame 1 is active, so 42 reaches the backup through the switch.
    // The old backup would give 10 + 3 + 24 = 37 at (3, 3).
    TFrame *second = project->getLayerStack().getActiveLayer()->framePlanes()->getFrame(fctIndexedColor, 2);
    second->fill(42);
    project->setActiveFrameIndex(2);
    EXPECT_EQ(project->getPlaneBackupFrame(fctIndexedColor)->getPixel(3, 3), 42);
}

TEST_F(FrameDataBackupTest, RestoreNotInPixelSelection)
{
    project->restoreNotInPixelSelection(1, project->getSizeAsRectangle()); // selection off: nothing
    EXPECT_EQ(restored(), QString("......../......../......../......../......../......../"));
    ASSERT_TRUE(project->enablePixelSelection(true));
    project->pixelSelection()->map()->fill(TRectangle{0, 0, 8, 6}, true);
    // Opens a 2 by 2 hole at (2, 2). The area below spans rows 1 and 2, so (2, 2) and (3, 2) come
    // back and row 3 stays blank.
    project->pixelSelection()->map()->fill(TRectangle{2, 2, 2, 2}, false);
    // Frame 3 of two wraps to frame 1; the area is clipped to the project.
    project->restoreNotInPixelSelection(3, TRectangle{1, 1, 100, 2});
    EXPECT_EQ(restored(), QString("......../......../..##..../......../......../......../"));
}

TEST_F(FrameDataBackupTest, ClearFrameTouchesOnlyTheGivenPlanes)
{
    ASSERT_TRUE(project->enableAlpha(true, 8));
    TFrame *alpha = project->getSelectedFramePlane(fctAlpha);
    color()->fill(3);
    alpha->fill(200);
    // After the frame number come the colour and the alpha value; -1 leaves that plane alone.
    project->clearFrame(1, -1, 5);
    EXPECT_EQ(color()->getPixel(4, 4), 3);
    EXPECT_EQ(alpha->getPixel(4, 4), 5);
    // With a selection only its pixels are cleared.
    ASSERT_TRUE(project->enablePixelSelection(true));
    project->pixelSelection()->map()->setValue(1, 1);
    project->clearFrame(1, -1, 9);
    EXPECT_EQ(alpha->getPixel(1, 1), 9);
    EXPECT_EQ(alpha->getPixel(2, 1), 5);
}

TEST_F(FrameDataBackupTest, FixedBackgroundIsPaintedBackThroughTheMask)
{
    for (int x = 0; x < 8; ++x)
        color()->setPixel(x, 2, value(x, 2));
    // Captures the frame as it is now, so row 2 must be painted before this call and blanked after
    // it.
    ASSERT_TRUE(project->fixBackGround(true));
    EXPECT_TRUE(project->isBackgroundFixed());
    color()->fill(0);
    const uint8_t mask[6] = {1, 0, 1, 1, 0, 1};
    // Walks six mask entries from x 1 in row 2; those set at offsets 0, 2, 3 and 5 bring back x 1,
    // 3, 4 and 6.
    project->restoreBackground(1, 2, 6, mask, 0);
    EXPECT_EQ(restored(), QString("......../......../.#.##.#./......../......../......../"));

    uint8_t out[4] = {0, 0, 0, 0};
    const uint8_t all[4] = {1, 1, 0, 1};
    // The output buffer receives 32 and 33 for x 6 and 7. Offset 2 is masked out, and offset 3
    // would be x 9, past the last column.
    project->restoreBackground(6, 2, 4, all, 0, out, nullptr); // runs past the right edge
    EXPECT_EQ(out[0], value(6, 2));
    EXPECT_EQ(out[1], value(7, 2));
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0); // off the frame: left as it was

    // Clearing with a fixed background brings the background back.
    project->clearFrame(1, 0, -1);
    // The first mask skipped x 5, so this pixel was still 0 before the clear and its 31 comes from
    // the background.
    EXPECT_EQ(color()->getPixel(5, 2), value(5, 2));
    EXPECT_TRUE(project->fixBackGround(false));
    EXPECT_FALSE(project->isBackgroundFixed());
}

TEST_F(FrameDataBackupTest, PixelSelectionBackupByArea)
{
    ASSERT_TRUE(project->enablePixelSelection(true));
    TBooleanMap &map = *project->pixelSelection()->map();
    map.fill(TRectangle{0, 0, 8, 6}, true);
    project->backupPixelSelection(TRectangle{0, 0, 2, 2});
    map.clear();
    // The restore area is larger than the saved 2 by 2 pixels, so (2, 2) shows that nothing
    // outside the saved area returns.
    project->restorePixelSelectionFromBackup(TRectangle{0, 0, 8, 6});
    EXPECT_TRUE(map.getValue(1, 1));
    EXPECT_FALSE(map.getValue(2, 2));
}

} // namespace
