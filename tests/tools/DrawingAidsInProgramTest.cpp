// The drawing aids as a user meets them in the running program: pattern drawing switched on over a
// project edited one plane at a time, a fixed background under an erasing fill, a fill in stereo
// copy mode, and the pen panel following the animated brush that was grabbed.

#include <gtest/gtest.h>

#include "../CanvasPixels.h"
#include "../ProgramFixture.h"

#include <QComboBox>
#include <QSpinBox>

#include "canvas/ui/DrawingAreaFrame.h"
#include "commands/ui/DlgLayers.h"
#include "painting/BitmapBrush.h"
#include "painting/StereoDrawProcessor.h"
#include "tools/ui/FramePenTabletSettings.h"

namespace {

class DrawingAidsInProgramTest : public ProgramLifetimeTest {
protected:
    static void click(TDrawingAreaFrame &view, TPoint pixel)
    {
        canvasMouse(view, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, TFloatPoint::from(pixel.x, pixel.y));
        canvasMouse(view, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, TFloatPoint::from(pixel.x, pixel.y));
    }

    // A one-pixel brush of the colour, which the fill paints with.
    static void useColor(uint8_t ink, uint8_t transparent)
    {
        TBitmapBrush &brush = *bitmapBrush();
        ASSERT_TRUE(brush.resize(1, 1, 1, TPlaneTypeSet{fctIndexedColor}));
        brush.getFrame(fctIndexedColor, 1)->fill(ink);
        brush.setColors(ink, transparent);
        sharedGlobalUIValues->setForegroundDrawingColor(ink);
    }

    template <class T>
    static T *toolWindow()
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *found = dynamic_cast<T *>(window))
                return found;
        return nullptr;
    }

    // The layers window's plane choice, picked from its list as the user does.
    void editPlanes(TPlaneEditMode mode)
    {
        auto *layers = toolWindow<TDlgLayers>();
        ASSERT_NE(layers, nullptr);
        QComboBox *planes = layers->ComboBoxLayerEditSelect;
        const int index = mode == pemColorAndAlpha ? 0 : mode == pemColorOnly ? 1 : 2;
        planes->setCurrentIndex(index);
        emit planes->activated(index);
        letTimePass(1);
    }

    static TFrame &frameOf(TProject &project, TFrameContainerType plane)
    {
        return *project.getLayerStack().getActiveLayer()->framePlanes()->getFrame(plane, project.getActiveFrameIndex());
    }

    // The active frame painted as the tests need it, and taken as what the tools start from.
    static void paint(TProject &project, const std::function<void(int32_t, int32_t, uint8_t &, uint8_t &)> &pixel)
    {
        TFrame &color = frameOf(project, fctIndexedColor);
        TFrame *alpha = project.isAlphaEnabled() ? &frameOf(project, fctAlpha) : nullptr;
        for (int32_t y = 0; y < color.height(); ++y)
            for (int32_t x = 0; x < color.width(); ++x) {
                uint8_t c = color.getPixel(x, y);
                uint8_t a = alpha ? alpha->getPixel(x, y) : 255;
                pixel(x, y, c, a);
                color.setPixel(x, y, c);
                if (alpha)
                    alpha->setPixel(x, y, a);
            }
        project.backupActiveFrameData();
    }
};

// --- pattern drawing -----------------------------------------------------------------------------

// Switched on while only one plane is edited, pattern drawing still repeats the whole picture: every
// cell shows the old image with its own colours and transparency, whichever plane is edited.
TEST_F(DrawingAidsInProgramTest, PatternDrawingRepeatsEveryPlaneWhicheverPlaneIsEdited)
{
    for (const TPlaneEditMode mode : {pemColorOnly, pemAlphaOnly, pemColorAndAlpha}) {
        SCOPED_TRACE(int(mode));
        TProject *project = open(writeProject(QStringLiteral("pattern%1.klp").arg(int(mode)), 16, 16, 1, true));
        ASSERT_NE(project, nullptr);
        ASSERT_TRUE(project->isAlphaEnabled());
        paint(*project, [](int32_t x, int32_t y, uint8_t &c, uint8_t &a) {
            c = uint8_t(1 + x + 16 * y);
            a = uint8_t((x * 37 + y * 11) & 0xFF);
        });
        editPlanes(mode);
        ASSERT_EQ(project->getLayerStack().planeEditMode(), mode);

        run("miEnablePatternDrawing");
        ASSERT_TRUE(project->isPatternDrawingEnabled());
        ASSERT_GT(project->getWidth(), 16);
        ASSERT_GT(project->getHeight(), 16);
        const TFrame &color = frameOf(*project, fctIndexedColor);
        const TFrame &alpha = frameOf(*project, fctAlpha);
        int32_t wrong = 0;
        for (int32_t y = 0; y < project->getHeight(); ++y)
            for (int32_t x = 0; x < project->getWidth(); ++x) {
                const int32_t cx = x % 16;
                const int32_t cy = y % 16;
                if (color.getPixel(x, y) != uint8_t(1 + cx + 16 * cy) ||
                    alpha.getPixel(x, y) != uint8_t((cx * 37 + cy * 11) & 0xFF))
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "of " << project->getWidth() * project->getHeight() << " pixels";
        closeCurrentProject();
    }
}

// --- fixed background ----------------------------------------------------------------------------

// With the background fixed, an erasing fill brings the background back, transparency included:
// the erased pixels show the picture they had when it was fixed.
TEST_F(DrawingAidsInProgramTest, AnEraseFillOverAFixedBackgroundBringsTheBackgroundBack)
{
    TProject *project = open(writeProject(QStringLiteral("fixed.klp"), 24, 16, 1, true));
    ASSERT_NE(project, nullptr);
    TDrawingAreaFrame *view = showWhole(*project);
    ASSERT_NE(view, nullptr);
    // The background: an opaque picture of two colours.
    paint(*project, [](int32_t x, int32_t, uint8_t &c, uint8_t &a) {
        c = x < 12 ? 5 : 6;
        a = 255;
    });
    run("shortCutBackgroundFixed");
    ASSERT_TRUE(project->isBackgroundFixed());

    // Painted over with one colour, then that region erased by a fill.
    run("shortCutFloodFill");
    ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tlfloodfill);
    useColor(9, 0);
    click(*view, TPoint(3, 3));
    click(*view, TPoint(20, 3));
    letTimePass(1);
    ASSERT_EQ(pixelsOf(*project, 9).size(), 24 * 16);
    run("miPaintModeErase");
    click(*view, TPoint(3, 3));
    letTimePass(1);

    const TFrame &color = frameOf(*project, fctIndexedColor);
    const TFrame &alpha = frameOf(*project, fctAlpha);
    int32_t transparent = 0;
    int32_t wrongColor = 0;
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 24; ++x) {
            transparent += alpha.getPixel(x, y) == 0 ? 1 : 0;
            wrongColor += color.getPixel(x, y) != (x < 12 ? 5 : 6) ? 1 : 0;
        }
    EXPECT_EQ(transparent, 0);
    EXPECT_EQ(wrongColor, 0);
    run("miPaintModePaint");
}

// --- stereo drawing ------------------------------------------------------------------------------

// In stereo copy mode a fill of a region with the colour it has changes nothing on the left, but its
// copy on the right does: the fill is stored and the copy painted.
TEST_F(DrawingAidsInProgramTest, AFillThatChangesNothingStillPaintsItsStereoCopy)
{
    TProject *project = openProject(32, 16);
    ASSERT_NE(project, nullptr);
    TDrawingAreaFrame *view = showWhole(*project);
    ASSERT_NE(view, nullptr);
    // The left image one colour up to a border column; the right image another colour.
    paint(*project, [](int32_t x, int32_t, uint8_t &c, uint8_t &) { c = x < 15 ? 4 : x == 15 ? 8 : 2; });
    run("miEnableStereoDrawingCopy");
    ASSERT_TRUE(project->isStereoDrawingEnabled());
    ASSERT_EQ(project->stereoDrawProcessor()->getXShift(), 16);
    run("shortCutFloodFill");
    useColor(4, 0);
    TOperationHistory &history = *project->operationHistory();
    const int32_t position = history.getPosition();

    click(*view, TPoint(5, 5));
    letTimePass(1);
    const TFrame &color = activeColorFrame(*project);
    int32_t copied = 0;
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 16; x < 31; ++x)
            copied += color.getPixel(x, y) == 4 ? 1 : 0;
    EXPECT_EQ(copied, 15 * 16);
    EXPECT_EQ(pixelsOf(*project, 4).size(), 2 * 15 * 16);
    EXPECT_EQ(history.getPosition(), position + 1);
    EXPECT_TRUE(project->unsavedChanges());

    // Undone, both images are as before.
    run("miUndo");
    EXPECT_EQ(pixelsOf(*project, 4).size(), 15 * 16);
    EXPECT_EQ(pixelsOf(*project, 2).size(), 16 * 16);
    run("miDisable3DStereoDrawing");
}

// --- pen panel -----------------------------------------------------------------------------------

// Grabbing an animated brush of more frames than the last one shows its frame count as the pen
// panel's maximum frame, not the last brush's.
TEST_F(DrawingAidsInProgramTest, ThePenPanelShowsTheFrameCountOfALongerAnimatedBrush)
{
    TFramePenTabletSettings *panel = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (!panel)
            panel = qobject_cast<TFramePenTabletSettings *>(window) ? qobject_cast<TFramePenTabletSettings *>(window)
                                                                     : window->findChild<TFramePenTabletSettings *>();
    ASSERT_NE(panel, nullptr);

    for (const int32_t frames : {4, 12, 3}) {
        SCOPED_TRACE(frames);
        TProject *project = open(writeProject(QStringLiteral("anim%1.klp").arg(frames), 8, 8, frames, false));
        ASSERT_NE(project, nullptr);
        run("shortCutSelectAllFrames");
        run("miGrabAllFramesAsBrush");
        ASSERT_EQ(bitmapBrush()->getFrameCount(), frames);
        EXPECT_EQ(panel->editMaxAnimBrush->value(), frames);
        EXPECT_EQ(panel->editMaxAnimBrush->maximum(), frames);
        EXPECT_EQ(panel->editMinAnimBrush->maximum(), frames);
        EXPECT_TRUE(panel->editMaxAnimBrush->isEnabled());
    }
}

} // namespace
