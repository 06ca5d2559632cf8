/*
 * Checks what happens to pixels whose alpha is zero, and how anti-aliasing changes pixels that
 * have just been drawn. The fixture builds a small project with a colour and an alpha plane, whose
 * values let each column be told apart. The row tests pass their own buffers and use the project
 * only for the transparent colour and the fixed background, while the area test changes the
 * project's planes directly. The anti-aliasing test resizes the project first and marks its drawn
 * pixels in the modification map before calling the project.
 */
#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectPixelAlgorithms.h"
#include "ProjectTestHome.h"
#include "ClearedFrames.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

// A 6 x 2 project with alpha. Colour row 0 is 20..25, the alpha row 0 is 0 at x = 1, 2 and 4.
class ProjectPixelAlgorithmsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(6, 2, 1));
        ASSERT_TRUE(project->enableAlpha(true, 8));
        project->setActiveFrameIndex(1);
        project->setTransparentColorIndex(3);
        // Row 1 starts fully opaque, so only row 0 has pixels to change until a test clears an
        // alpha value there.
        for (int32_t x = 0; x < 6; ++x) {
            color()->setPixel(x, 0, uint8_t(20 + x));
            color()->setPixel(x, 1, uint8_t(30 + x));
            alpha()->setPixel(x, 0, (x == 1 || x == 2 || x == 4) ? 0 : 255);
            alpha()->setPixel(x, 1, 255);
        }
    }
    // The plane is looked up on each call instead of being kept, so a test that resizes the
    // project or drops its alpha still gets the current one.
    TFrame *color() const { return project->getSelectedFramePlane(fctIndexedColor); }
    TFrame *alpha() const { return project->getSelectedFramePlane(fctAlpha); }
    std::vector<int> row(const TFrame &frame, int32_t y) const
    {
        std::vector<int> values;
        for (int32_t x = 0; x < frame.width(); ++x)
            values.push_back(frame.getPixel(x, y));
        return values;
    }

    QTemporaryDir FHome;
    std::unique_ptr<TProject> project;
};

TEST_F(ProjectPixelAlgorithmsTest, RowGivesMaskedZeroAlphaPixelsTheTransparentColour)
{
    std::vector<uint8_t> colorRow{20, 21, 22, 23, 24, 25};
    std::vector<uint8_t> alphaRow{255, 0, 0, 255, 0, 255};
    // The mask is 0 at x = 2, where alpha is 0 too. Only x = 1 and 4 meet both conditions and
    // become 3, while x = 2 keeps 22.
    const std::vector<uint8_t> mask{1, 1, 0, 1, 1, 1};
    applyTransparentColorForZeroAlphaRow(*project, colorRow.data(), alphaRow.data(), mask.data(), 6, 0, 0);
    EXPECT_EQ(colorRow, (std::vector<uint8_t>{20, 3, 22, 23, 3, 25}));
    EXPECT_EQ(alphaRow, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255}));

    // Without a transparent colour there is nothing to give.
    project->setTransparentColorIndex(-1);
    std::vector<uint8_t> untouched{20, 21, 22, 23, 24, 25};
    // The null mask shuts no pixel out, so the unchanged row is due to the index -1 alone.
    applyTransparentColorForZeroAlphaRow(*project, untouched.data(), alphaRow.data(), nullptr, 6, 0, 0);
    EXPECT_EQ(untouched, (std::vector<uint8_t>{20, 21, 22, 23, 24, 25}));
}

TEST_F(ProjectPixelAlgorithmsTest, WithAFixedBackgroundZeroAlphaPixelsTakeTheBackground)
{
    // The background holds 50 + x with alpha 200 + x; then the frame is repainted.
    for (int32_t x = 0; x < 6; ++x) {
        color()->setPixel(x, 0, uint8_t(50 + x));
        alpha()->setPixel(x, 0, uint8_t(200 + x));
    }
    // The planes must hold the background values before this call. The repainted row exists only
    // in the local buffers below.
    ASSERT_TRUE(project->fixBackGround(true));
    std::vector<uint8_t> colorRow{20, 21, 22, 23, 24, 25};
    std::vector<uint8_t> alphaRow{255, 0, 0, 255, 0, 255};
    const std::vector<uint8_t> mask{1, 1, 0, 1, 1, 1};
    applyTransparentColorForZeroAlphaRow(*project, colorRow.data(), alphaRow.data(), mask.data(), 6, 0, 0);
    // Both planes come back, so that the pixels show again.
    EXPECT_EQ(colorRow, (std::vector<uint8_t>{20, 51, 22, 23, 54, 25}));
    // At x = 1 the pair 21/0 becomes 51/201, although the transparent index 3 is still set: the
    // background goes first. The masked x = 2 keeps 22/0.
    EXPECT_EQ(alphaRow, (std::vector<uint8_t>{255, 201, 0, 255, 204, 255}));
    project->fixBackGround(false);
}

TEST_F(ProjectPixelAlgorithmsTest, AreaWorksRowByRowWithinTheMaskAndTheFrame)
{
    TBooleanMap mask;
    ASSERT_TRUE(mask.resize(6, 2, false));
    mask.fill();
    mask.clearValue(2, 0);
    // Gives row 1 a single pixel to change, which shows that the work goes on past the first row.
    alpha()->setPixel(5, 1, 0);
    // An area reaching past the frame is clipped.
    applyTransparentColorForZeroAlphaArea(*project, *color(), *alpha(), &mask, TRectangle::fromValues(1, -1, 10, 5));
    EXPECT_EQ(row(*color(), 0), (std::vector<int>{20, 3, 22, 23, 3, 25}));
    EXPECT_EQ(row(*color(), 1), (std::vector<int>{30, 31, 32, 33, 34, 3}));

    // Without a mask every pixel takes part; outside the area nothing changes.
    alpha()->setPixel(0, 0, 0);
    // Pixel (0, 0) now has alpha 0 but lies left of the area, so it stays 20. Without the mask x =
    // 2 turns from 22 to 3.
    applyTransparentColorForZeroAlphaArea(*project, *color(), *alpha(), nullptr, TRectangle::fromValues(1, 0, 5, 1));
    EXPECT_EQ(row(*color(), 0), (std::vector<int>{20, 3, 3, 23, 3, 25}));
}

TEST_F(ProjectPixelAlgorithmsTest, AntiAliasSmoothsTheModifiedPixelsOfTheFrame)
{
    ASSERT_TRUE(project->setSize(20, 8, 1));
    clearProjectFrames(*project);
    project->disableAlpha();
    color()->setGrayPalette(8);
    color()->fill(0);
    project->backupActiveFrameData();
    // Draws a line with one step: columns 0 to 9 in row 3, columns 10 to 19 in row 4. Each pixel
    // is also marked as modified.
    for (int32_t x = 0; x < 20; ++x) {
        const int32_t y = x < 10 ? 3 : 4;
        color()->setPixel(x, y, 255);
        project->modificationMap()->setValue(x, y);
    }
    // Corners in any order; the rectangle reaches past the frame.
    project->antiAlias(1, 25, 10, -2, -2);
    // Column 6 lies three before the last pixel of the upper run, column 13 three after the first
    // of the lower, so both drop equally, from 255 to 227.
    EXPECT_EQ(color()->getPixel(6, 3), 227);
    EXPECT_EQ(color()->getPixel(13, 4), 227);
    // The line never touched (13, 3), so the smoothing itself must have marked it.
    EXPECT_TRUE(project->modificationMap()->getValue(13, 3));

    // Within a pixel selection that leaves out row 4 the rows see no step.
    color()->fill(0);
    project->modificationMap()->clear();
    for (int32_t x = 0; x < 20; ++x) {
        const int32_t y = x < 10 ? 3 : 4;
        color()->setPixel(x, y, 255);
        project->modificationMap()->setValue(x, y);
    }
    ASSERT_TRUE(project->enablePixelSelection(true));
    project->pixelSelection()->map()->clear();
    // The map is emptied first, so exactly rows 0 to 3 are selected. Pixel (6, 3) is inside and
    // still stays 255, because the lower run that forms the step is outside.
    project->pixelSelection()->map()->fill(TRectangle::fromValues(0, 0, 20, 4), true);
    project->antiAlias(1, 0, 0, 19, 7);
    EXPECT_EQ(color()->getPixel(6, 3), 255);
    EXPECT_EQ(color()->getPixel(13, 4), 255);
}

} // namespace
