/*
 * Checks the brush as a whole: defaults, copies, size and frame rules, playback, built-in shapes,
 * colour changes, alpha, handle geometry and text. Two indices run through many of the tests:
 * color is what the brush paints with, and transparentColor marks invisible pixels until an alpha
 * plane takes over that role. The fixture swaps in fresh global drawing colours and a scripted
 * dialog service, and a fake renderer supplies frames for bitmap font text. The colours have to be
 * set before a shape or text is created, because creating it reads the foreground.
 */
#include "painting/BitmapBrush.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "BrushPictures.h"
#include "ProjectTestHome.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "core/WidgetTestApplication.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/CurrentProject.h"

using namespace brushpictures;

namespace {

// A dummy object standing in for a bitmap font: the brush only hands it on to the renderer.
struct FakeFontStorage {
    // Read back by FakeFontRenderer::getTransparentColor, which is how a test chooses the
    // transparent index the brush ends up with.
    int32_t transparentColor = 0;
};

// The reference is only a carrier. No TBitmapFont exists behind it, so nothing may use its
// members; it is valid only to pass it on and cast it back to FakeFontStorage.
TBitmapFont &asFont(FakeFontStorage &storage)
{
    return *reinterpret_cast<TBitmapFont *>(&storage);
}

// Returns a fixed small picture instead of real text and records what it was asked for, so a test
// can check both directions of the exchange. An empty string means success, and any other string
// is the error message.
class FakeFontRenderer : public IBitmapFontTextRenderer {
public:
    QString createTextFrames(TBitmapFont &, std::unique_ptr<TFrame> &destinationColorFrame,
                             std::unique_ptr<TFrame> &destinationAlphaFrame, const QStringList &text,
                             TAlignment textAlign) override
    {
        // The arguments are recorded before the error check, so they are available for a failing
        // call too.
        receivedText = text;
        receivedAlign = textAlign;
        // On an error both destination pointers stay as they were passed in, so the caller gets no
        // half-made frames.
        if (!error.isEmpty())
            return error;
        destinationColorFrame = std::make_unique<TFrame>();
        destinationColorFrame->resize(3, 2);
        // The colour frame reads 747 over 777: one text pixel, 4, on a ground of 7. A font whose
        // transparent index is 7 therefore leaves just that pixel visible.
        destinationColorFrame->fill(7);
        destinationColorFrame->setPixel(1, 0, 4);
        // Without alpha the destination pointer is not touched, and that is how the brush learns
        // that there is no alpha plane. With alpha, only the text pixel at column 1, row 0 is
        // opaque.
        if (withAlpha) {
            destinationAlphaFrame = std::make_unique<TFrame>();
            destinationAlphaFrame->resize(3, 2);
            destinationAlphaFrame->setGrayPalette(8);
            destinationAlphaFrame->fill(0);
            destinationAlphaFrame->setPixel(1, 0, 255);
        }
        return QString();
    }
    int32_t getTransparentColor(const TBitmapFont &font) const override
    {
        // Undoes the cast made by asFont, so it works only with fonts that came from there.
        return reinterpret_cast<const FakeFontStorage &>(font).transparentColor;
    }

    // A non-empty text makes createTextFrames fail with exactly this message.
    QString error;
    bool withAlpha = false;
    QStringList receivedText;
    // Starts as left-justified, so a test that expects another alignment proves that it was passed
    // on.
    TAlignment receivedAlign = taLeftJustify;
};

// Keeps the globals a brush depends on separate for each test. There is no shared brush here:
// tests construct their own after SetUp, so even the constructor runs with the prepared home,
// colour table and UI values.
class BitmapBrushTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        initializeCurrentColorTable();
        // The old values are set aside before the new object takes their place, so TearDown can
        // restore them.
        FPreviousUiValues = std::move(sharedGlobalUIValues);
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
        setColors(7, 3);
    }

    void TearDown() override
    {
        sharedGlobalUIValues = std::move(FPreviousUiValues);
        // The renderers are local objects of single tests and are gone by now. Without this reset
        // the brush code would keep a dangling pointer, and the test that expects no renderer
        // would depend on the order in which tests run.
        setBitmapFontTextRenderer(nullptr);
    }

    static void setColors(int32_t foreground, int32_t background)
    {
        // Writes into the object that SetUp created, so it may only be called after that object
        // has been installed.
        sharedGlobalUIValues->setForegroundDrawingColor(foreground);
        sharedGlobalUIValues->setBackgroundDrawingColor(background);
    }

    QTemporaryDir FHome;
    // Has to be declared before the installer, which takes its address. Members are destroyed in
    // reverse order, so the installer goes first while the service still exists.
    TScriptedDialogService FDialogs;
    TDialogServiceInstaller FDialogInstaller{&FDialogs};
    std::unique_ptr<TSharedGlobalUIValues> FPreviousUiValues;
};

// ---------------------------------------------------------------------------------------------
// A new brush, the current brush and copies

TEST_F(BitmapBrushTest, NewBrushHasTheDocumentedDefaults)
{
    TBitmapBrush brush;
    EXPECT_EQ(brush.width(), 10);
    EXPECT_EQ(brush.height(), 10);
    EXPECT_EQ(brush.getFrameCount(), 1);
    EXPECT_FALSE(brush.isAnimBrush());
    EXPECT_FALSE(brush.isAlphaEnabled());
    EXPECT_TRUE(brush.framePlanes()->contains(fctIndexedColor));
    EXPECT_EQ(brush.transparentColor(), 0);
    EXPECT_EQ(brush.color(), 255);
    EXPECT_EQ(brush.brushType(), BtPicture);
    EXPECT_TRUE(brush.isCustom());
    EXPECT_EQ(brush.handle.handleType, bhtCenter);
    EXPECT_EQ(brush.handle.customCenterOffset, TPoint(0, 0));
    EXPECT_EQ(brush.playbackMode(), abpForward);
    EXPECT_EQ(brush.playbackStep(), 1);
    EXPECT_EQ(brush.playbackDirection(), 0);
    EXPECT_EQ(brush.currentFrameIndex(), 1);
    EXPECT_EQ(brush.alphaBitDepth(), 8);
    EXPECT_EQ(brush.tileNumber(), 0);
    EXPECT_EQ(brush.unscaledSize(), TPoint(10, 10));
    // All pixels hold 0, which is also the transparent index, so a new brush is completely
    // invisible.
    EXPECT_EQ(picture(brush.getCurrentFrame(fctIndexedColor)), std::vector<std::string>(10, "0000000000"));
    // Without a project the frames take the palette the program starts with.
    EXPECT_TRUE(rgbTablesEqual(*brush.getCurrentFrame(fctIndexedColor)->getRgbTablePtr(), defaultColorPalette));
}

TEST_F(BitmapBrushTest, CurrentBrushLivesFromInitializeToFinalize)
{
    initializeBitmapBrush();
    ASSERT_NE(bitmapBrush(), nullptr);
    EXPECT_EQ(bitmapBrush()->width(), 10);
    finalizeBitmapBrush();
    // The global pointer is null again after finalizing, so callers can test it instead of holding
    // on to a deleted brush.
    EXPECT_EQ(bitmapBrush(), nullptr);
}

TEST_F(BitmapBrushTest, CloneCopiesPixelsAndSettingsButNotPlayback)
{
    TBitmapBrush brush;
    shape(brush, {{"12", "30"}, {"45", "60"}});
    brush.setCurrentFrameIndex(2);
    brush.setTransColor(9);
    brush.setBrushType(BtText);
    brush.setTileNumber(17);
    brush.handle = TBrushHandle{TPoint(1, 1), bhtCustom};
    // Mode and step are given values other than the defaults. Only then do abpForward and 1 in the
    // copy show that playback was left out and not merely equal by chance.
    brush.setPlaybackMode(abpPingPong);
    brush.setPlaybackStep(3);

    std::unique_ptr<TBitmapBrush> copy = brush.clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getFrameCount(), 2);
    EXPECT_EQ(picture(copy->getFrame(fctIndexedColor, 2)), (std::vector<std::string>{"45", "60"}));
    // The current frame is copied as a setting, even though the playback mode and step are not.
    EXPECT_EQ(copy->currentFrameIndex(), 2);
    EXPECT_EQ(copy->transparentColor(), 9);
    EXPECT_EQ(copy->brushType(), BtText);
    EXPECT_EQ(copy->tileNumber(), 17);
    EXPECT_EQ(copy->handle.handleType, bhtCustom);
    EXPECT_EQ(copy->handle.customCenterOffset, TPoint(1, 1));
    EXPECT_EQ(copy->playbackMode(), abpForward);
    EXPECT_EQ(copy->playbackStep(), 1);

    // The copy owns its pixels.
    copy->getFrame(fctIndexedColor, 1)->setPixel(0, 0, 8);
    EXPECT_EQ(brush.getFrame(fctIndexedColor, 1)->getPixel(0, 0), 1);
}

TEST_F(BitmapBrushTest, AssignSettingsLeavesThePixels)
{
    TBitmapBrush source;
    shape(source, {{"55", "55"}});
    source.setTransColor(4);
    TBitmapBrush target;
    // Only the index changes. The target's pixels stay 0, which is no longer its transparent
    // index, so a caller that wants an empty brush has to clear it separately.
    target.assignSettings(source);
    EXPECT_EQ(target.transparentColor(), 4);
    EXPECT_EQ(target.width(), 10);
    EXPECT_EQ(target.getFrame(fctIndexedColor, 1)->getPixel(0, 0), 0);
}

// ---------------------------------------------------------------------------------------------
// Sizes and frames

TEST_F(BitmapBrushTest, CheckBrushSizeRefusesSizesOutsideTheRangeWithAnErrorBox)
{
    struct Case {
        int32_t x, y;
        bool ok;
    };
    // Both ends of the range, 1 and 32767, are accepted. The failing cases break one side at a
    // time, so each side is shown to be checked on its own.
    const Case cases[] = {{1, 1, true}, {32767, 32767, true}, {0, 5, false},
                          {5, 32768, false}, {-1, 10, false}};
    for (const Case &c : cases) {
        // The service collects calls, so without clearing it the count of one box per refused size
        // would add up over the cases.
        FDialogs.clearCalls();
        EXPECT_EQ(TBitmapBrush::checkBrushSize(c.x, c.y), c.ok) << c.x << " x " << c.y;
        ASSERT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), c.ok ? 0u : 1u);
        if (!c.ok) {
            // Reading the last call is valid here because the assertion above has established that
            // exactly one was made.
            const TMessageDlgRequest &request = FDialogs.calls().back().message;
            EXPECT_EQ(request.text, getTextValue(QStringLiteral("STRING_CONST.0214")));
            EXPECT_EQ(request.dlgType, mtError);
            EXPECT_EQ(request.buttons, TMsgDlgButtons{mbOK});
        }
    }
}

TEST_F(BitmapBrushTest, ResizeKeepsThePaletteAndClearsTheFrames)
{
    TBitmapBrush brush;
    TRGBTable8 palette{};
    palette[3] = TRGBTableEntry{10, 20, 30, 0};
    brush.getFrame(fctIndexedColor, 1)->setPalette(&palette, fpsOverrideBackup);
    brush.setTransColor(6);
    brush.setBrushType(BtText);

    // Resizing starts a new picture and does not keep pixels: colour planes are filled with the
    // transparent index 6 and alpha planes with 0, so both kinds of plane say invisible. The type
    // falls back from BtText to BtPicture.
    ASSERT_TRUE(brush.resize(3, 2, 4, TPlaneTypeSet{fctIndexedColor, fctAlpha}));
    EXPECT_EQ(brush.getFrameCount(), 4);
    EXPECT_EQ(brush.brushType(), BtPicture);
    EXPECT_EQ(brush.unscaledSize(), TPoint(3, 2));
    ASSERT_TRUE(brush.isAlphaEnabled());
    for (int32_t i = 1; i <= 4; ++i) {
        // The palette was set on the single old frame and has to reach all four new ones.
        EXPECT_TRUE(rgbTablesEqual(*brush.getFrame(fctIndexedColor, i)->getRgbTablePtr(), palette));
        EXPECT_EQ(picture(brush.getFrame(fctIndexedColor, i)), (std::vector<std::string>{"666", "666"}));
        EXPECT_EQ(picture(brush.getFrame(fctAlpha, i)), (std::vector<std::string>{"000", "000"}));
        // The alpha plane carries a gray palette in which entry n is the gray level n.
        EXPECT_EQ(brush.getFrame(fctAlpha, i)->getRgbTableEntry(128), (TRGBTableEntry{128, 128, 128, 0}));
    }
}

TEST_F(BitmapBrushTest, ResizeCapsTheFrameCount)
{
    TBitmapBrush brush;
    // Too many frames are not an error: the count is cut to 9999 and the call still succeeds.
    ASSERT_TRUE(brush.resize(1, 1, 20000, TPlaneTypeSet{fctIndexedColor}));
    EXPECT_EQ(brush.getFrameCount(), 9999);
}

TEST_F(BitmapBrushTest, FailedResizeLeavesASixteenSquareBrush)
{
    TBitmapBrush brush;
    brush.resize(4, 4, 3, TPlaneTypeSet{fctIndexedColor});
    // The width is out of range. The earlier 4 x 4 brush with three frames is not kept; a 16 x 16
    // brush with one frame replaces it, so callers still find a usable frame after a failure.
    EXPECT_FALSE(brush.resize(40000, 5, 2, TPlaneTypeSet{fctIndexedColor}));
    EXPECT_EQ(brush.width(), 16);
    EXPECT_EQ(brush.height(), 16);
    EXPECT_EQ(brush.getFrameCount(), 1);
    ASSERT_NE(brush.getCurrentFrame(fctIndexedColor), nullptr);
}

TEST_F(BitmapBrushTest, FrameIndicesWrapIntoTheFrameRange)
{
    TBitmapBrush brush;
    ASSERT_TRUE(brush.resize(2, 2, 5, TPlaneTypeSet{fctIndexedColor}));
    struct Case {
        int32_t requested, expected;
    };
    // Frame numbers start at 1, so the wrapped index is (n - 1) mod 5 + 1 with a remainder that is
    // never negative. For 7 that is 6 mod 5 + 1 = 2, and for -7 it is -8 mod 5 + 1 = 3. C++'s own
    // % would give -3 for -8, so negative requests need extra care.
    const Case cases[] = {{1, 1}, {5, 5}, {0, 5}, {7, 2}, {10, 5}, {11, 1}, {-1, 4}, {-7, 3}};
    for (const Case &c : cases) {
        // Compares frame pointers, so it checks that the same frame is returned and not just one
        // with equal pixels.
        EXPECT_EQ(brush.getFrame(fctIndexedColor, c.requested),
                  brush.framePlanes()->getFrame(fctIndexedColor, c.expected))
            << c.requested;
        brush.setCurrentFrameIndex(c.requested);
        EXPECT_EQ(brush.currentFrameIndex(), c.expected) << c.requested;
        EXPECT_EQ(brush.getCurrentFrame(fctIndexedColor), brush.framePlanes()->getFrame(fctIndexedColor, c.expected));
    }
    // A plane type the brush does not have gives null for a valid frame number too, so callers
    // have to check before they use an alpha frame.
    EXPECT_EQ(brush.getFrame(fctAlpha, 1), nullptr);
    EXPECT_EQ(brush.getCurrentFrame(fctAlpha), nullptr);
}

TEST_F(BitmapBrushTest, PlaybackStepsThroughTheFramesByMode)
{
    struct Case {
        TAnimBrushPlaybackMode mode;
        int32_t frames, start, step, direction;
        bool resetFirst;
        int32_t expected, expectedDirection;
    };
    // Forward and backward add or subtract the step and wrap: 4 + 3 = 7 becomes 2 of 5, and 1 - 2
    // = -1 becomes 4. Ping-pong turns round at the ends instead: from 5 going up, the direction
    // becomes 1 and the next frame is 4; from 1 going down, it becomes 0 and the next is 2.
    const Case cases[] = {
        {abpForward, 5, 5, 1, 0, false, 1, 0},
        {abpForward, 5, 3, 2, 0, false, 5, 0},
        {abpForward, 5, 4, 3, 0, false, 2, 0},
        {abpForward, 5, 5, 5, 0, false, 5, 0}, // 10 mod 5 is 0, which is the last frame
        {abpForward, 5, 4, 1, 1, true, 2, 0},  // reset to frame 1 and forward first
        {abpBackward, 5, 1, 1, 0, false, 5, 0},
        {abpBackward, 5, 1, 2, 0, false, 4, 0},
        {abpBackward, 5, 4, 1, 0, false, 3, 0},
        {abpPingPong, 5, 5, 1, 0, false, 4, 1},
        {abpPingPong, 5, 2, 1, 0, false, 3, 0},
        {abpPingPong, 5, 3, 1, 1, false, 2, 1},
        {abpPingPong, 5, 1, 1, 1, false, 2, 0},
        {abpNone, 5, 3, 1, 0, false, 3, 0},
        {abpForward, 1, 1, 1, 0, false, 1, 0},
    };
    for (const Case &c : cases) {
        // A new brush for each case keeps the direction and frame of one case out of the next.
        TBitmapBrush brush;
        ASSERT_TRUE(brush.resize(1, 1, c.frames, TPlaneTypeSet{fctIndexedColor}));
        brush.setCurrentFrameIndex(c.start);
        brush.setPlaybackMode(c.mode);
        brush.setPlaybackDirection(c.direction);
        brush.playAnimBrush(c.step, c.resetFirst);
        EXPECT_EQ(brush.currentFrameIndex(), c.expected)
            << "mode " << int(c.mode) << " from " << c.start << " step " << c.step;
        EXPECT_EQ(brush.playbackDirection(), c.expectedDirection) << "mode " << int(c.mode) << " from " << c.start;
    }
}

TEST_F(BitmapBrushTest, PlaybackWithoutArgumentsUsesTheStoredStep)
{
    TBitmapBrush brush;
    ASSERT_TRUE(brush.resize(1, 1, 6, TPlaneTypeSet{fctIndexedColor}));
    brush.setPlaybackStep(2);
    // Starting at frame 1, the stored step 2 leads to frame 3; a default step of 1 would stop at
    // frame 2.
    brush.playAnimBrush();
    EXPECT_EQ(brush.currentFrameIndex(), 3);
}

TEST_F(BitmapBrushTest, RandomPlaybackStaysWithinTheFrames)
{
    TBitmapBrush brush;
    ASSERT_TRUE(brush.resize(1, 1, 3, TPlaneTypeSet{fctIndexedColor}));
    // The frame drawn cannot be predicted, so only the range is checked. A hundred draws from
    // three frames make an index outside 1 to 3 very likely to show up.
    brush.setPlaybackMode(abpRandom);
    for (int i = 0; i < 100; ++i) {
        brush.playAnimBrush();
        EXPECT_GE(brush.currentFrameIndex(), 1);
        EXPECT_LE(brush.currentFrameIndex(), 3);
    }
}

TEST_F(BitmapBrushTest, ClearFramesAndTransparencyMaskFollowTheTransparentIndex)
{
    TBitmapBrush brush;
    shape(brush, {{"405", "440"}, {"444", "555"}});
    brush.setTransColor(4);
    TBooleanMap mask;
    ASSERT_TRUE(mask.resize(3, 2, false));
    // Despite the method's name, true marks a visible pixel. In the row 405 the 4 is transparent
    // and gives false, while 0 and 5 give true.
    brush.getFrameTransparency(mask, 1);
    EXPECT_FALSE(mask.getValue(0, 0));
    EXPECT_TRUE(mask.getValue(1, 0));
    EXPECT_TRUE(mask.getValue(2, 0));
    EXPECT_FALSE(mask.getValue(1, 1));
    EXPECT_TRUE(mask.getValue(2, 1));

    // Clears with the current transparent index 4, not with 0, so the second frame loses its
    // visible 5s.
    brush.clearFrames();
    EXPECT_EQ(picture(brush.getFrame(fctIndexedColor, 2)), (std::vector<std::string>{"444", "444"}));
}

TEST_F(BitmapBrushTest, TransparencyMaskWithAlphaReadsTheAlphaPlane)
{
    TBitmapBrush brush;
    shape(brush, {{"12", "00"}});
    ASSERT_TRUE(brush.enableAlpha(true, 8));
    draw(brush.getFrame(fctAlpha, 1), {"0H", "F0"});
    TBooleanMap mask;
    ASSERT_TRUE(mask.resize(2, 2, false));
    // Any alpha above 0 counts as visible, so H gives true like F does. The colour 1 under alpha 0
    // gives false.
    brush.getFrameTransparency(mask, 1);
    EXPECT_FALSE(mask.getValue(0, 0));
    EXPECT_TRUE(mask.getValue(1, 0));
    EXPECT_TRUE(mask.getValue(0, 1)); // index 0 but opaque
    EXPECT_FALSE(mask.getValue(1, 1));
}

// ---------------------------------------------------------------------------------------------
// Built-in shapes and colours

TEST_F(BitmapBrushTest, RectangleIsFilledWithTheForegroundColour)
{
    TBitmapBrush brush;
    // Alpha is switched on first to show that creating a shape removes the plane.
    brush.enableAlpha(true, 8);
    ASSERT_TRUE(brush.createRectangle(3, 2));
    EXPECT_EQ(brush.brushType(), BtRectangle);
    EXPECT_FALSE(brush.isAlphaEnabled());
    EXPECT_EQ(brush.color(), 7);
    // The old transparent index 0 is neither colour, so it stays.
    EXPECT_EQ(brush.transparentColor(), 0);
    EXPECT_EQ(picture(brush.getFrame(fctIndexedColor, 1)), (std::vector<std::string>{"777", "777"}));

    // Sides below 1 are raised to 1 here, where checkBrushSize would refuse them.
    ASSERT_TRUE(brush.createRectangle(0, -3));
    EXPECT_EQ(brush.getSizeAsPoint(), TPoint(1, 1));
}

TEST_F(BitmapBrushTest, OvalOfABarIsAFilledRectangleOfOvalType)
{
    TBitmapBrush brush;
    // A box one pixel wide, or one of 2 x 2, has no corner to leave out, so every pixel is
    // painted. The type still says oval, so that a later scale draws an oval again.
    ASSERT_TRUE(brush.createCircle(1, 5));
    EXPECT_EQ(brush.brushType(), BtOval);
    EXPECT_EQ(picture(brush.getFrame(fctIndexedColor, 1)), std::vector<std::string>(5, "7"));
    ASSERT_TRUE(brush.createCircle(2, 2));
    EXPECT_EQ(brush.brushType(), BtOval);
    EXPECT_EQ(picture(brush.getFrame(fctIndexedColor, 1)), (std::vector<std::string>{"77", "77"}));
}

TEST_F(BitmapBrushTest, OvalFillsTheBoxSymmetricallyWithTransparentCorners)
{
    TBitmapBrush brush;
    ASSERT_TRUE(brush.createCircle(7, 5));
    EXPECT_EQ(brush.brushType(), BtOval);
    // An oval needs a second index for its corners and takes the background colour 3; the
    // rectangle test above keeps index 0 because nothing is left unpainted there.
    EXPECT_EQ(brush.transparentColor(), 3);
    EXPECT_EQ(brush.color(), 7);
    const std::vector<std::string> rows = picture(brush.getFrame(fctIndexedColor, 1));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[2], "7777777");
    EXPECT_EQ(rows[0].front(), '3');
    EXPECT_EQ(rows[0].back(), '3');
    EXPECT_EQ(rows[4].front(), '3');
    EXPECT_EQ(rows[0][3], '7');
    EXPECT_EQ(rows[4][3], '7');
    // Row y has to equal row 4 - y, and each row has to equal its own reverse. The size assertion
    // above keeps 4 - y within the vector.
    for (size_t y = 0; y < rows.size(); ++y) {
        EXPECT_EQ(rows[y], rows[4 - y]);
        EXPECT_EQ(rows[y], std::string(rows[y].rbegin(), rows[y].rend()));
        EXPECT_EQ(rows[y].find_first_not_of("37"), std::string::npos);
    }
}

TEST_F(BitmapBrushTest, OvalWithEqualColoursGetsADifferentTransparentIndex)
{
    // Both colours 255: the oval is drawn on 0 (255 + 1 wraps), which the colour change keeps.
    setColors(255, 255);
    TBitmapBrush brush;
    ASSERT_TRUE(brush.createCircle(4, 4));
    EXPECT_EQ(brush.color(), 255);
    EXPECT_EQ(brush.transparentColor(), 0);
    // The complement of 255 is 0 too, so both rules lead to the same transparent index in this
    // case.
    EXPECT_EQ(picture(brush.getFrame(fctIndexedColor, 1))[0].front(), '0');

    // Otherwise the colour change with equal colours takes the complement of the colour.
    setColors(10, 10);
    // With colour 10 the transparent index is 255 - 10 = 245. The corner pixel holds 245 and the
    // inner pixel 10, so the pixels were rewritten together with the setting.
    ASSERT_TRUE(brush.createCircle(4, 4));
    EXPECT_EQ(brush.color(), 10);
    EXPECT_EQ(brush.transparentColor(), 245);
    EXPECT_EQ(brush.getFrame(fctIndexedColor, 1)->getPixel(0, 0), 245);
    EXPECT_EQ(brush.getFrame(fctIndexedColor, 1)->getPixel(1, 1), 10);
}

TEST_F(BitmapBrushTest, SetColorsRecoloursSingleColouredBrushes)
{
    TBitmapBrush brush;
    ASSERT_TRUE(brush.createRectangle(2, 1));
    // Gives the brush one painted and one transparent pixel, so the checks below can follow both
    // through each change.
    brush.getFrame(fctIndexedColor, 1)->setPixel(1, 0, 0); // one transparent pixel

    // Applied in order to the same brush (colour 7, transparent index 0 at the start).
    // Neither colour is the transparent index: the transparent index stays.
    brush.setColors(9, 4);
    // The requested background 4 is ignored, because the transparent index 0 does not clash with
    // the new colour 9.
    EXPECT_EQ(brush.color(), 9);
    EXPECT_EQ(brush.transparentColor(), 0);
    EXPECT_EQ(picture(brush.getFrame(fctIndexedColor, 1)), (std::vector<std::string>{"90"}));

    // Equal colours: the transparent index becomes the complement of the colour.
    brush.setColors(5, 5);
    EXPECT_EQ(brush.color(), 5);
    // The complement is 255 - 5 = 250. The transparent pixel is rewritten from 0 to 250, or it
    // would turn visible.
    EXPECT_EQ(brush.transparentColor(), 250);
    EXPECT_EQ(brush.getFrame(fctIndexedColor, 1)->getPixel(0, 0), 5);
    EXPECT_EQ(brush.getFrame(fctIndexedColor, 1)->getPixel(1, 0), 250);

    // The colour equal to the current transparent index also takes the complement.
    brush.setColors(250, 1);
    // The new colour 250 is the old transparent index and its complement, 5, is the old colour, so
    // the two pixels trade values. Each pixel has to be judged by its old value; two passes one
    // after the other would merge them into one index.
    EXPECT_EQ(brush.transparentColor(), 5);
    EXPECT_EQ(brush.getFrame(fctIndexedColor, 1)->getPixel(0, 0), 250);
    EXPECT_EQ(brush.getFrame(fctIndexedColor, 1)->getPixel(1, 0), 5);
}

TEST_F(BitmapBrushTest, SetColorsOnAPictureOnlyMovesTheTransparentIndex)
{
    TBitmapBrush brush;
    shape(brush, {{"012", "210"}});
    // The colour 2 is only stored, since a picture keeps its own colours. The transparent index
    // moves from 0 to 5, and the pixels that held 0 move with it: 012 becomes 512.
    brush.setColors(2, 5);
    EXPECT_EQ(brush.color(), 2);
    EXPECT_EQ(brush.transparentColor(), 5);
    EXPECT_EQ(picture(brush.getFrame(fctIndexedColor, 1)), (std::vector<std::string>{"512", "215"}));

    // Equal colours: the transparent index becomes the highest unused one.
    brush.setColors(9, 9);
    // The pixels now hold 5, 1 and 2, so 255 is free. A picture cannot simply take the complement,
    // because one of its pixels might already use that index.
    EXPECT_EQ(brush.transparentColor(), 255);
    EXPECT_EQ(brush.getFrame(fctIndexedColor, 1)->getPixel(0, 0), 255);

    // With an alpha plane no pixel changes.
    TBitmapBrush alphaBrush;
    shape(alphaBrush, {{"012"}});
    ASSERT_TRUE(alphaBrush.enableAlpha(true, 8));
    // Index 1 becomes transparent although a pixel uses it. That hides nothing, because the alpha
    // plane decides what is visible.
    alphaBrush.setColors(3, 1);
    EXPECT_EQ(alphaBrush.transparentColor(), 1);
    EXPECT_EQ(picture(alphaBrush.getFrame(fctIndexedColor, 1)), (std::vector<std::string>{"012"}));
}

TEST_F(BitmapBrushTest, SetColorsWithTheStoredColoursChangesNothing)
{
    TBitmapBrush brush;
    ASSERT_TRUE(brush.createRectangle(1, 1));
    ASSERT_EQ(brush.color(), 7);
    // The 42 serves as a marker: repainting visible pixels in colour 7 would overwrite it, so its
    // survival shows that the call with the stored pair 7 and 0 leaves the pixels alone.
    brush.getFrame(fctIndexedColor, 1)->setPixel(0, 0, 42);
    brush.setColors(7, 0);
    EXPECT_EQ(brush.getFrame(fctIndexedColor, 1)->getPixel(0, 0), 42);
}

TEST_F(BitmapBrushTest, TurnSingleColoredPaintsEveryVisiblePixel)
{
    TBitmapBrush brush;
    shape(brush, {{"012", "300"}, {"450", "000"}});
    // On a picture this only stores colour 8; the pixels change when turnSingleColored runs.
    brush.setColors(8, 0);
    brush.turnSingleColored();
    EXPECT_EQ(brush.brushType(), BtText);
    EXPECT_EQ(picture(brush.getFrame(fctIndexedColor, 1)), (std::vector<std::string>{"088", "800"}));
    EXPECT_EQ(picture(brush.getFrame(fctIndexedColor, 2)), (std::vector<std::string>{"880", "000"}));

    // With alpha the alpha plane decides.
    TBitmapBrush alphaBrush;
    shape(alphaBrush, {{"12"}});
    ASSERT_TRUE(alphaBrush.enableAlpha(true, 8));
    draw(alphaBrush.getFrame(fctAlpha, 1), {"0H"});
    // The first pixel has alpha 0 and keeps its index 1. The second is half visible and takes the
    // colour 6.
    alphaBrush.setColors(6, 0);
    alphaBrush.turnSingleColored();
    EXPECT_EQ(picture(alphaBrush.getFrame(fctIndexedColor, 1)), (std::vector<std::string>{"16"}));

    // Rectangles are single-coloured already and stay what they are.
    TBitmapBrush rectangle;
    rectangle.createRectangle(2, 2);
    rectangle.turnSingleColored();
    EXPECT_EQ(rectangle.brushType(), BtRectangle);
}

TEST_F(BitmapBrushTest, IsSingleColoredCountsTheIndicesOfAOneFrameBrush)
{
    TBitmapBrush two;
    shape(two, {{"0101"}});
    // The question also has an effect: a brush found to be single-coloured becomes BtText, while a
    // brush with a third index stays a picture.
    EXPECT_TRUE(two.isSingleColored());
    EXPECT_EQ(two.brushType(), BtText);

    TBitmapBrush three;
    shape(three, {{"0102"}});
    EXPECT_FALSE(three.isSingleColored());
    EXPECT_EQ(three.brushType(), BtPicture);

    // Both frames hold just one index, but a brush with more than one frame is answered with false
    // whatever its pixels are.
    TBitmapBrush animated;
    shape(animated, {{"00"}, {"00"}});
    EXPECT_FALSE(animated.isSingleColored());
    EXPECT_EQ(animated.brushType(), BtPicture);
}

TEST_F(BitmapBrushTest, FindUnusedColorAnswersTheHighestFreeIndex)
{
    TBitmapBrush brush;
    shape(brush, {{"F0"}});
    // 255 and 0 are in use, so the search from the top ends at 254.
    EXPECT_EQ(brush.findUnusedColor(), 254);

    ASSERT_TRUE(brush.resize(256, 1, 1, TPlaneTypeSet{fctIndexedColor}));
    for (int32_t x = 0; x < 256; ++x)
        brush.getFrame(fctIndexedColor, 1)->setPixel(x, 0, uint8_t(x));
    // With all 256 indices in use the answer is 0, so a result of 0 does not prove that index 0 is
    // free.
    EXPECT_EQ(brush.findUnusedColor(), 0);
}

// ---------------------------------------------------------------------------------------------
// Alpha

TEST_F(BitmapBrushTest, EnablingAlphaMakesTheTransparentIndexInvisible)
{
    TBitmapBrush brush;
    shape(brush, {{"302", "033"}});
    brush.setTransColor(3);
    // The new plane is built from the transparent index 3: pixels with 3 get alpha 0 and the
    // others 255. Index 0 becomes opaque, as it has no special meaning here.
    EXPECT_TRUE(brush.enableAlpha(true, 8));
    EXPECT_TRUE(brush.isAlphaEnabled());
    EXPECT_EQ(picture(brush.getFrame(fctAlpha, 1)), (std::vector<std::string>{"0FF", "F00"}));
    EXPECT_TRUE(brush.enableAlpha(true, 8)); // already on: nothing to do
}

TEST_F(BitmapBrushTest, DisablingAlphaTakesTheIndexUnderZeroAlpha)
{
    TBitmapBrush brush;
    shape(brush, {{"512", "345"}});
    ASSERT_TRUE(brush.enableAlpha(true, 8));
    draw(brush.getFrame(fctAlpha, 1), {"FF0", "0FF"});
    EXPECT_TRUE(brush.disableAlpha());
    EXPECT_FALSE(brush.isAlphaEnabled());
    // The indices 2 and 3 both lie under alpha 0. The one met first in reading order, 2, becomes
    // the transparent index.
    EXPECT_EQ(brush.transparentColor(), 2);
    // The pixel that had alpha 0 under index 3 stays invisible.
    EXPECT_EQ(picture(brush.getFrame(fctIndexedColor, 1)), (std::vector<std::string>{"512", "245"}));
}

TEST_F(BitmapBrushTest, DisablingAlphaWithoutTransparentPixelsHidesNothing)
{
    TBitmapBrush brush;
    shape(brush, {{"12"}});
    ASSERT_TRUE(brush.enableAlpha(true, 8));
    draw(brush.getFrame(fctAlpha, 1), {"FF"});
    // No pixel has alpha 0 to take an index from, so 255 is used as long as no visible pixel holds
    // it.
    EXPECT_TRUE(brush.disableAlpha());
    EXPECT_EQ(brush.transparentColor(), 255);

    // When 255 is a visible colour, an unused index takes its place.
    TBitmapBrush bright;
    shape(bright, {{"F0"}});
    ASSERT_TRUE(bright.enableAlpha(true, 8));
    draw(bright.getFrame(fctAlpha, 1), {"FF"});
    EXPECT_TRUE(bright.disableAlpha());
    // Which free index is chosen is left open. It only has to differ from 255 and 0, since either
    // would make a visible pixel vanish.
    EXPECT_NE(bright.transparentColor(), 255);
    EXPECT_NE(bright.transparentColor(), 0);
    EXPECT_EQ(picture(bright.getFrame(fctIndexedColor, 1)), (std::vector<std::string>{"F0"}));
}

// ---------------------------------------------------------------------------------------------
// Handle geometry

TEST_F(BitmapBrushTest, HandlePositionFollowsTheHandleType)
{
    TBitmapBrush brush;
    ASSERT_TRUE(brush.resize(5, 4, 1, TPlaneTypeSet{fctIndexedColor}));
    struct Case {
        TBrushHandleType type;
        double x, y;
    };
    // The centre lies at half the size, 10 + 5 / 2 = 12.5 and 20 + 4 / 2 = 22. The right and
    // bottom handles sit on the last pixel, not past it: 10 + 5 - 1 = 14 and 20 + 4 - 1 = 23.
    const Case cases[] = {{bhtTopLeft, 10, 20},  {bhtCenter, 12.5, 22},  {bhtBottomRight, 14, 23},
                          {bhtCustom, 11, 22},   {bhtTopRight, 14, 20}, {bhtBottomLeft, 10, 23}};
    for (const Case &c : cases) {
        // The offset (1, 2) is set for every type but counts only for bhtCustom, where it gives 11
        // and 22.
        brush.handle = TBrushHandle{TPoint(1, 2), c.type};
        const TFloatPoint position = brush.getHandlePosition(TPoint(10, 20));
        EXPECT_DOUBLE_EQ(position.Fx, c.x) << int(c.type);
        EXPECT_DOUBLE_EQ(position.Fy, c.y) << int(c.type);
    }
}

TEST_F(BitmapBrushTest, AreaCoversTheBrushFromItsOrigin)
{
    TBitmapBrush brush;
    ASSERT_TRUE(brush.resize(5, 4, 1, TPlaneTypeSet{fctIndexedColor}));
    // An integer point is taken as the top left corner, whatever the handle is; a new brush has a
    // centre handle. The floating-point overload used below takes the handle's position instead.
    EXPECT_TRUE(brush.getArea(TPoint(10, 20)).equals(TRectangle::fromValues(10, 20, 5, 4)));
    brush.handle = TBrushHandle{TPoint(0, 0), bhtCenter};
    // Reverses getHandlePosition: 12.5 - 2.5 = 10 and 22 - 2 = 20.
    EXPECT_EQ(brush.getOrigin(TFloatPoint::from(12.5, 22), true), TPoint(10, 20));
    EXPECT_TRUE(brush.getArea(TFloatPoint::from(12.5, 22)).equals(TRectangle::fromValues(10, 20, 5, 4)));
    brush.handle = TBrushHandle{TPoint(0, 0), bhtBottomRight};
    EXPECT_TRUE(brush.getArea(TFloatPoint::from(14, 23)).equals(TRectangle::fromValues(10, 20, 5, 4)));
    EXPECT_TRUE(brush.getSizeAsRectangle().equals(TRectangle::fromValues(0, 0, 5, 4)));
}

// ---------------------------------------------------------------------------------------------
// Text brushes

class BitmapBrushTextTest : public BitmapBrushTest {
protected:
    void SetUp() override
    {
        // Checked before anything else, because fonts in Qt need a GUI application object.
        ASSERT_NE(widgetTestApplication(), nullptr) << "a non-GUI application object is alive";
        BitmapBrushTest::SetUp();
        FMemo.font = QFont(QStringLiteral("DejaVu Sans"));
        // A size in pixels, unlike one in points, does not depend on the screen's resolution.
        FMemo.font.setPixelSize(20);
    }

    TTextMemo FMemo;
};

TEST_F(BitmapBrushTextTest, TextIsTrimmedToItsPixelsInTheForegroundColour)
{
    TBitmapBrush brush;
    FMemo.lines = QStringList{QStringLiteral("Hi")};
    // This overload answers with a number: 0 is success, 3 means that there is nothing to draw and
    // 4 that the text is too wide.
    ASSERT_EQ(brush.createText(FMemo), 0);
    EXPECT_EQ(brush.brushType(), BtText);
    EXPECT_FALSE(brush.isAlphaEnabled());
    // Text takes the complement of the foreground, 255 - 7 = 248, as its transparent index and not
    // the background colour 3.
    EXPECT_EQ(brush.transparentColor(), 255 - 7);
    // The limits are loose because the exact extent depends on the font that is actually found.
    EXPECT_GT(brush.width(), 2);
    EXPECT_GT(brush.height(), 5);
    // Only the two indices, and trimmed: every border row and column holds a text pixel.
    bool top = false, bottom = false, left = false, right = false;
    const TFrame *frame = brush.getFrame(fctIndexedColor, 1);
    for (int32_t y = 0; y < frame->height(); ++y)
        for (int32_t x = 0; x < frame->width(); ++x) {
            const uint8_t p = frame->getPixel(x, y);
            // Any third value would mean that smoothed glyph edges had reached the indexed frame.
            ASSERT_TRUE(p == 7 || p == 248) << int(p);
            if (p != 7)
                continue;
            top |= y == 0;
            bottom |= y == frame->height() - 1;
            left |= x == 0;
            right |= x == frame->width() - 1;
        }
    EXPECT_TRUE(top && bottom && left && right);
}

TEST_F(BitmapBrushTextTest, AlignmentPlacesTheShortLine)
{
    FMemo.lines = QStringList{QStringLiteral("I"), QStringLiteral("IIIIIIIIIIII")};
    // Measures which columns the short first line covers. The results come back through references
    // because ASSERT_EQ returns without a value and so needs a function returning void.
    auto shortLineColumns = [&](TAlignment alignment, int32_t &first, int32_t &last, int32_t &width) {
        TBitmapBrush brush;
        FMemo.alignment = alignment;
        ASSERT_EQ(brush.createText(FMemo), 0);
        const TFrame *frame = brush.getFrame(fctIndexedColor, 1);
        width = frame->width();
        // Start values for an empty range: the first text pixel replaces both. If none is found,
        // first stays at width and last at -1.
        first = width;
        last = -1;
        // The upper rows hold only the short line.
        for (int32_t y = 0; y < frame->height() / 3; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (frame->getPixel(x, y) == 7) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
    };
    int32_t first = 0, last = 0, width = 0;
    shortLineColumns(taLeftJustify, first, last, width);
    // The long line sets the width, so the short one has to end in the left third, start in the
    // right third, or lie within the middle half, depending on the alignment.
    EXPECT_LT(last, width / 3);
    shortLineColumns(taRightJustify, first, last, width);
    EXPECT_GT(first, width * 2 / 3);
    shortLineColumns(taCenter, first, last, width);
    EXPECT_GT(first, width / 4);
    EXPECT_LT(last, width * 3 / 4);
}

TEST_F(BitmapBrushTextTest, EmptyOrTooWideTextLeavesTheBrushAlone)
{
    TBitmapBrush brush;
    shape(brush, {{"12"}});
    FMemo.lines = QStringList{QString(), QString()};
    // Two empty lines count as no text, the same as an empty list.
    EXPECT_EQ(brush.createText(FMemo), 3);
    FMemo.lines = QStringList{};
    EXPECT_EQ(brush.createText(FMemo), 3);
    // With 3000 letters, a letter width of 11 pixels is enough to exceed 32767, the largest side
    // checkBrushSize accepts.
    FMemo.lines = QStringList{QString(3000, QLatin1Char('W'))};
    EXPECT_EQ(brush.createText(FMemo), 4);
    EXPECT_EQ(brush.brushType(), BtPicture);
    EXPECT_EQ(picture(brush.getFrame(fctIndexedColor, 1)), (std::vector<std::string>{"12"}));
}

TEST_F(BitmapBrushTest, BitmapFontTextNeedsARenderer)
{
    TBitmapBrush brush;
    shape(brush, {{"12"}});
    FakeFontStorage font;
    TTextMemo memo;
    memo.lines = QStringList{QStringLiteral("A")};
    // The overload for bitmap fonts reports errors as text, so a non-empty string is the failure
    // here.
    EXPECT_FALSE(brush.createText(memo, asFont(font)).isEmpty());
    EXPECT_EQ(picture(brush.getFrame(fctIndexedColor, 1)), (std::vector<std::string>{"12"}));
}

TEST_F(BitmapBrushTest, BitmapFontTextTakesTheRenderedFrames)
{
    FakeFontRenderer renderer;
    renderer.withAlpha = true;
    setBitmapFontTextRenderer(&renderer);
    // The transparent index 7 is the value the fake renderer fills its colour frame with.
    FakeFontStorage font{7};
    TTextMemo memo;
    memo.lines = QStringList{QStringLiteral("AB"), QStringLiteral("C")};
    memo.alignment = taCenter;

    TBitmapBrush brush;
    EXPECT_EQ(brush.createText(memo, asFont(font)), QString());
    EXPECT_EQ(renderer.receivedText, memo.lines);
    EXPECT_EQ(renderer.receivedAlign, taCenter);
    EXPECT_EQ(brush.brushType(), BtPicture);
    // The index comes from the renderer's getTransparentColor, not from the global drawing
    // colours.
    EXPECT_EQ(brush.transparentColor(), 7);
    EXPECT_EQ(brush.getFrameCount(), 1);
    ASSERT_TRUE(brush.isAlphaEnabled());
    EXPECT_EQ(picture(brush.getFrame(fctIndexedColor, 1)), (std::vector<std::string>{"747", "777"}));
    EXPECT_EQ(picture(brush.getFrame(fctAlpha, 1)), (std::vector<std::string>{"0F0", "000"}));

    // Without an alpha frame the brush loses its alpha plane.
    renderer.withAlpha = false;
    // The same brush is used again, so the alpha plane from the first call has to be removed and
    // not kept beside the new colours.
    EXPECT_EQ(brush.createText(memo, asFont(font)), QString());
    EXPECT_FALSE(brush.isAlphaEnabled());
}

TEST_F(BitmapBrushTest, BitmapFontRendererErrorComesBackUnchanged)
{
    FakeFontRenderer renderer;
    renderer.error = QStringLiteral("The text is too wide.");
    setBitmapFontTextRenderer(&renderer);
    FakeFontStorage font;
    TTextMemo memo;
    memo.lines = QStringList{QStringLiteral("A")};
    TBitmapBrush brush;
    shape(brush, {{"12"}});
    // The message is passed through word for word, and the brush keeps its old pixels because the
    // renderer delivered no frames.
    EXPECT_EQ(brush.createText(memo, asFont(font)), renderer.error);
    EXPECT_EQ(picture(brush.getFrame(fctIndexedColor, 1)), (std::vector<std::string>{"12"}));
}

} // namespace
