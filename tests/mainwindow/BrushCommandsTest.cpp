// The brush commands of the main window, driven through their menu items, keys, the tip button
// and the size box.

#include "FrameColorCommandsFixture.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <map>

#include "canvas/CanvasDrawingFramework.h"
#include "canvas/ui/DlgDrawingGridSettings.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "commands/ui/DlgColorImport.h"
#include "commands/ui/DlgColorQuantization.h"
#include "core/BooleanMap.h"
#include "core/Notifications.h"
#include "core/ui/DelayedSubMenu.h"
#include "fileio/BrushContainer.h"
#include "fileio/FileAccessorManager.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/Stencil.h"
#include "tilemap/FrameClipboard.h"
#include "tools/CanvasTool.h"
#include "tools/SetBrushHandleTool.h"
#include "tools/ToolManager.h"

namespace {

void mouseOn(QWidget *widget, QEvent::Type type, Qt::MouseButton button)
{
    const QPointF position(5, 5);
    QMouseEvent event(type, position, widget->mapToGlobal(position), button,
                      type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// The pixels of the brush's current colour frame, row by row.
std::vector<uint8_t> brushPixels(const TBitmapBrush &brush)
{
    std::vector<uint8_t> pixels;
    const TFrame *frame = brush.getCurrentFrame(fctIndexedColor);
    for (int32_t y = 0; y < frame->height(); ++y)
        for (int32_t x = 0; x < frame->width(); ++x)
            pixels.push_back(frame->getPixel(x, y));
    return pixels;
}

} // namespace

class BrushCommandsTest : public FrameColorCommandsTest {
protected:
    void SetUp() override
    {
        FrameColorCommandsTest::SetUp();
        preferences.BrushScale = 10;
    }

    TBitmapBrush &brush() { return *bitmapBrush(); }

    // A picture brush of the size with a diagonal pattern, defined as a loaded or grabbed brush is.
    void definePictureBrush(int32_t width, int32_t height, int32_t frames = 1)
    {
        ASSERT_TRUE(brush().resize(width, height, frames, TPlaneTypeSet{fctIndexedColor}));
        brush().setTransColor(0);
        for (int32_t f = 1; f <= frames; ++f) {
            TFrame *frame = brush().getFrame(fctIndexedColor, f);
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    frame->setPixel(x, y, uint8_t((x + 2 * y) % 5 + f));
        }
        TBrushRedefinitionEvent event(&brush());
        appEventQueue().process(event);
    }

    TToolIdentifier activeTool() const
    {
        TCanvasTool *tool = toolManager() ? toolManager()->getActiveTool(false) : nullptr;
        return tool ? tool->getId() : tlUndefined;
    }

    bool checked(const char *item) { return FForm->menuItem(QString::fromLatin1(item))->isChecked(); }
};

TEST_F(BrushCommandsTest, SizeStepsGrowByTheScaleOrAtLeastOnePixel)
{
    newProject(1);
    struct TCase {
        int32_t width, height;
        bool up;
        int32_t expectedWidth, expectedHeight;
        TTrigger trigger;
    };
    const TCase cases[] = {
        {1, 1, true, 2, 2, viaKey},     // 10 % of one pixel is less than a pixel
        {1, 1, false, 1, 1, viaKey},    // never below one pixel
        {10, 10, true, 11, 11, viaKey}, {20, 10, true, 22, 11, viaMenu}, // the longer side sets the factor
        {10, 20, false, 9, 18, viaMenu}, {2, 2, false, 1, 1, viaMenu},
    };
    for (const TCase &c : cases) {
        ASSERT_TRUE(brush().createRectangle(c.width, c.height));
        run(c.up ? "shortCutIncreaseBrushSize" : "shortCutDecreaseBrushSize", c.trigger);
        EXPECT_EQ(brush().width(), c.expectedWidth) << c.width << "x" << c.height << (c.up ? " up" : " down");
        EXPECT_EQ(brush().height(), c.expectedHeight) << c.width << "x" << c.height << (c.up ? " up" : " down");
        EXPECT_EQ(brush().brushType(), BtRectangle);
    }
    // A round brush stays round, and a square one shows its size in the size box.
    ASSERT_TRUE(brush().createCircle(10, 10));
    run("shortCutIncreaseBrushSize", viaKey);
    EXPECT_EQ(brush().brushType(), BtOval);
    EXPECT_EQ(brush().width(), 11);
    EXPECT_EQ(FForm->spinEditBrushSize->value(), 11);
}

TEST_F(BrushCommandsTest, SizeStepsOnAPictureBrushScaleTheReferenceNotTheLastResult)
{
    newProject(1);
    definePictureBrush(10, 10);
    const std::vector<uint8_t> reference = brushPixels(brush());
    run("shortCutIncreaseBrushSize", viaKey);
    EXPECT_EQ(brush().width(), 11);
    run("shortCutIncreaseBrushSize", viaKey); // 10 x 1.21 from the reference, not 11 x 1.1
    EXPECT_EQ(brush().width(), 12);
    run("shortCutDecreaseBrushSize", viaKey); // lands on the reference's size
    ASSERT_EQ(brush().width(), 10);
    EXPECT_EQ(brush().brushType(), BtPicture);
    EXPECT_EQ(brushPixels(brush()), reference);

    // An explicit change becomes the new reference.
    run("miMirrorBrushHorizontal", viaMenu);
    const std::vector<uint8_t> mirrored = brushPixels(brush());
    ASSERT_NE(mirrored, reference);
    run("shortCutIncreaseBrushSize", viaKey);
    run("shortCutIncreaseBrushSize", viaKey);
    run("shortCutDecreaseBrushSize", viaKey);
    ASSERT_EQ(brush().width(), 10);
    EXPECT_EQ(brushPixels(brush()), mirrored);
}

TEST_F(BrushCommandsTest, HalvingAndDoublingKeepTheShapeAndTheSizeLimit)
{
    newProject(1);
    struct TCase {
        const char *item;
        TTrigger trigger;
        int32_t width, height;
        int32_t expectedWidth, expectedHeight;
        bool refused; // the size guard's box
    };
    const TCase cases[] = {
        {"miHalveBrushSizeXAndY", viaKey, 5, 7, 2, 3, false},
        {"miHalveBrushSizeX", viaMenu, 5, 7, 2, 7, false},
        {"miHalveBrushSizeX", viaMenu, 1, 7, 1, 7, false},        // nothing to halve: no box either
        {"miHalveBrushSizeXAndY", viaMenu, 6, 1, 6, 1, false},    // both sides must be above 1
        {"miHalveBrushSizeY", viaMenu, 6, 3, 6, 1, false},
        {"miDoubleBrushSizeY", viaMenu, 3, 4, 3, 8, false},
        {"miDoubleBrushSizeXAndY", viaMenu, 3, 4, 6, 8, false},
        {"miDoubleBrushSizeX", viaMenu, 20000, 1, 20000, 1, true}, // 40,000 is past the limit
        {"miDoubleBrushSizeXAndY", viaMenu, 1, 16384, 1, 16384, true},
        {"miDoubleBrushSizeY", viaMenu, 1, 16383, 1, 32766, false},
    };
    for (const TCase &c : cases) {
        ASSERT_TRUE(brush().createCircle(c.width, c.height));
        FDialogs.clearCalls();
        run(c.item, c.trigger);
        EXPECT_EQ(brush().width(), c.expectedWidth) << c.item << " " << c.width << "x" << c.height;
        EXPECT_EQ(brush().height(), c.expectedHeight) << c.item << " " << c.width << "x" << c.height;
        EXPECT_EQ(brush().brushType(), BtOval) << c.item;
        if (c.refused) {
            ASSERT_EQ(messages().size(), 1u) << c.item;
            EXPECT_EQ(messages().front(), getTextValue(QStringLiteral("STRING_CONST.0214")));
        } else {
            EXPECT_TRUE(messages().empty()) << c.item;
        }
    }
    // A picture brush is rescaled.
    definePictureBrush(4, 2);
    run("miDoubleBrushSizeX", viaMenu);
    EXPECT_EQ(brush().width(), 8);
    EXPECT_EQ(brush().brushType(), BtPicture);
    EXPECT_EQ(brush().getCurrentFrame(fctIndexedColor)->getPixel(7, 1), brush().getCurrentFrame(fctIndexedColor)->getPixel(6, 1));
}

TEST_F(BrushCommandsTest, OutlineTakesTheForegroundAndInColourCycleModeStepsIt)
{
    TProject *project = newProject(1);
    TGradient *gradient = project->getGradients(fctIndexedColor)->selectedGradient();
    ASSERT_NE(gradient, nullptr);
    gradient->setRange(10, 13);
    TDrawingFramework *framework = canvasDrawingFramework();
    ASSERT_NE(framework, nullptr);
    for (const bool cycle : {false, true}) {
        framework->setPaintMode(cycle ? PMCycle : PMPaint);
        FForm->selectForegroundColor(11, false);
        ASSERT_TRUE(brush().createRectangle(3, 3));
        run("miAddBrushOutline", viaKey);
        ASSERT_EQ(brush().width(), 5) << cycle;
        EXPECT_EQ(brush().brushType(), BtPicture);
        const TFrame *frame = brush().getCurrentFrame(fctIndexedColor);
        EXPECT_EQ(frame->getPixel(2, 0), 11) << "the outline in the former foreground colour " << cycle;
        EXPECT_EQ(frame->getPixel(0, 0), brush().transparentColor()) << "corners touch no pixel";
        EXPECT_EQ(frame->getPixel(2, 2), 11) << "the original pixels stay";
        EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), cycle ? 12 : 11);
    }
    // Outline and wipe keeps only the outline.
    framework->setPaintMode(PMPaint);
    FForm->selectForegroundColor(11, false);
    ASSERT_TRUE(brush().createRectangle(3, 3));
    run("miAddBrushOutlineAndWipe", viaKey);
    EXPECT_EQ(brush().getCurrentFrame(fctIndexedColor)->getPixel(2, 2), brush().transparentColor());
    EXPECT_EQ(brush().getCurrentFrame(fctIndexedColor)->getPixel(2, 0), 11);
    // The size guard stops it, and says why.
    ASSERT_TRUE(brush().createRectangle(32766, 1));
    FDialogs.clearCalls();
    run("miAddBrushOutline", viaMenu);
    EXPECT_EQ(brush().width(), 32766);
    EXPECT_EQ(brush().brushType(), BtRectangle);
    ASSERT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
    EXPECT_TRUE(FDialogs.calls().back().message.text.contains(QStringLiteral("32767")));
}

// In colour-cycle mode the outline steps on to the next slot that has a palette index.
TEST_F(BrushCommandsTest, OutlineInColourCycleModePassesOverSlotsWithoutAnIndex)
{
    TProject *project = newProject(1);
    canvasDrawingFramework()->setPaintMode(PMCycle);
    const struct {
        const char *name;
        std::vector<int32_t> indices; // -1: an auto slot without index
        int32_t startSlot;
        int32_t color; // the foreground and brush colour afterwards
    } cases[] = {
        {"past the end", {10, 20, -1}, 1, 10},
        {"no slot with an index", {-1, -1}, 0, 11},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TGradient *gradient = selectedGradientWithSlots(*project, c.indices);
        ASSERT_NE(gradient, nullptr);
        gradient->setCycleIndex(c.startSlot);
        FForm->selectForegroundColor(11, false);
        ASSERT_TRUE(brush().createRectangle(3, 3));
        run("miAddBrushOutline", viaKey);
        ASSERT_EQ(brush().width(), 5);
        EXPECT_EQ(brush().getCurrentFrame(fctIndexedColor)->getPixel(2, 0), 11);
        EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), c.color);
        EXPECT_EQ(brush().color(), c.color);
    }
}

TEST_F(BrushCommandsTest, TipButtonOpensTheTipsMenuOnlyAfterAHeldPress)
{
    newProject(1);
    TDelayedSubMenuHandler &handler = *FForm->FDelayedSubMenuHandler;
    QMenu *shown = nullptr;
    handler.setMenuPopupMethod([&shown](QMenu *menu, const QPoint &) { shown = menu; });
    ASSERT_EQ(handler.subMenuOpenTimer()->interval(), 200);

    // A right press arms the menu; releasing the right button does not cancel it.
    mouseOn(FForm->brushTipBtn, QEvent::MouseButtonPress, Qt::RightButton);
    EXPECT_TRUE(handler.isArmed());
    mouseOn(FForm->brushTipBtn, QEvent::MouseButtonRelease, Qt::RightButton);
    ASSERT_TRUE(handler.isArmed());
    handler.subMenuOpenTimerFired(); // the 200 ms are up
    EXPECT_EQ(shown, FForm->popupMenuBrushTips);
    EXPECT_FALSE(handler.isArmed());

    // A left click released in time selects the button's tip and opens nothing.
    shown = nullptr;
    FForm->updateBrushTipButton(2, 6, 6);
    ASSERT_TRUE(brush().createRectangle(3, 2));
    brush().handle.handleType = bhtTopLeft;
    mouseOn(FForm->brushTipBtn, QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_TRUE(handler.isArmed());
    mouseOn(FForm->brushTipBtn, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_FALSE(handler.isArmed());
    EXPECT_EQ(shown, nullptr);
    EXPECT_EQ(brush().brushType(), BtOval);
    EXPECT_EQ(brush().width(), 6);
    EXPECT_EQ(brush().handle.handleType, bhtCenter);
    EXPECT_EQ(FForm->menuItem(QStringLiteral("miBrushHistoryFirst"))->data().toInt(), TMainForm::encodeBrushTip(2, 6, 6));
}

TEST_F(BrushCommandsTest, SizeBoxMakesATipOfTheButtonsShape)
{
    newProject(1);
    QSpinBox *box = FForm->spinEditBrushSize;
    EXPECT_EQ(box->minimum(), 0);
    EXPECT_EQ(box->maximum(), 50);
    struct TCase {
        int32_t buttonShape;
        TBrushType expectedType;
    };
    for (const TCase &c : {TCase{2, BtOval}, TCase{1, BtRectangle}}) {
        FForm->updateBrushTipButton(c.buttonShape, 3, 3);
        ASSERT_TRUE(brush().createRectangle(4, 2));
        brush().handle.handleType = bhtBottomRight;
        box->setValue(0); // nothing
        EXPECT_EQ(brush().width(), 4);
        EXPECT_EQ(brush().brushType(), BtRectangle);
        box->setValue(7);
        EXPECT_EQ(brush().brushType(), c.expectedType);
        EXPECT_EQ(brush().width(), 7);
        EXPECT_EQ(brush().height(), 7);
        EXPECT_EQ(brush().handle.handleType, bhtCenter);
        EXPECT_TRUE(checked("miBrushHandleCenter"));
        EXPECT_EQ(FForm->brushTipBtn->property("tag").toInt(), TMainForm::encodeBrushTip(c.buttonShape, 7, 7));
    }
}

TEST_F(BrushCommandsTest, SavedBrushLoadsBackAndAFailedLoadLeavesTheBrush)
{
    newProject(1);
    TFileAccessorManager *manager = fileAccessorManager();
    ASSERT_NE(manager, nullptr);
    const int32_t bmpFilter = manager->getImageFileWriteAccessorIndex(QStringLiteral("bmp")) + 1;
    ASSERT_GT(bmpFilter, 0);
    definePictureBrush(6, 4);
    brush().setTransColor(3);
    const std::vector<uint8_t> saved = brushPixels(brush());
    const QString file = FHome.filePath("docs/brush");
    QDir().mkpath(FHome.filePath("docs"));
    FDialogs.queueFileName(file, bmpFilter);
    run("miSaveBrush", viaMenu);
    ASSERT_TRUE(QFile::exists(file + QStringLiteral(".bmp")));
    EXPECT_TRUE(messages().empty());

    // Damaged, too large and unknown files: a message, and the brush as it was.
    definePictureBrush(5, 5);
    const std::vector<uint8_t> before = brushPixels(brush());
    const auto writeFile = [&](const char *name, const QByteArray &bytes) {
        QFile out(FHome.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    };
    QByteArray truncated;
    {
        QFile in(file + QStringLiteral(".bmp"));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        truncated = in.readAll().left(54 + 1024 + 8); // the first row only

    }
    // An 8-bit header 32,768 pixels wide: a frame may be that wide, a brush may not.
    QByteArray wide(54 + 1024, '\0');
    const auto put32 = [&wide](int offset, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            wide[offset + i] = char((value >> (8 * i)) & 0xFF);
    };
    wide[0] = 'B';
    wide[1] = 'M';
    put32(2, 54 + 1024 + 32768);
    put32(10, 54 + 1024);
    put32(14, 40);
    put32(18, 32768);
    put32(22, 1);
    wide[26] = 1;
    wide[28] = 8;
    wide.append(QByteArray(32768, '\0'));
    struct TCase {
        QString file;
        std::vector<QString> expectedTexts; // prefixes of the boxes, in order
    };
    const TCase cases[] = {
        {writeFile("garbage.bmp", QByteArray(300, 'x')), {}},
        {writeFile("truncated.bmp", truncated), {}},
        {writeFile("wide.bmp", wide),
         {getTextValue(QStringLiteral("STRING_CONST.0214")), getTextValue(QStringLiteral("STRING_CONST.0194"))}},
    };
    for (const TCase &c : cases) {
        FDialogs.clearCalls();
        EXPECT_FALSE(FForm->loadBrushImage(c.file)) << c.file.toStdString();
        ASSERT_FALSE(messages().empty()) << c.file.toStdString();
        if (!c.expectedTexts.empty()) {
            EXPECT_EQ(messages(), c.expectedTexts);
        }
        EXPECT_EQ(brush().width(), 5) << c.file.toStdString();
        EXPECT_EQ(brushPixels(brush()), before) << c.file.toStdString();
    }

    // Through the menu: the file as it was saved, as a picture brush for single-dot painting.
    FDialogs.clearCalls();
    FDialogs.queueFileName(file + QStringLiteral(".bmp"));
    run("miLoadBrush", viaMenu);
    EXPECT_TRUE(messages().empty());
    ASSERT_EQ(brush().width(), 6);
    EXPECT_EQ(brush().height(), 4);
    EXPECT_EQ(brushPixels(brush()), saved);
    EXPECT_EQ(brush().brushType(), BtPicture);
    EXPECT_EQ(activeTool(), tlPaintDotted);
}

// An animation wider than a brush may be: the size guard's own message, once, and the brush as it
// was.
TEST_F(BrushCommandsTest, AnAnimationTooWideForABrushIsRefusedWithOneMessage)
{
    newProject(1);
    definePictureBrush(5, 5);
    const std::vector<uint8_t> before = brushPixels(brush());
    // A GIF 32,768 pixels wide (a frame may be that wide) with one image of one pixel row.
    QByteArray gif("GIF89a");
    const auto put16 = [&gif](int value) {
        gif.append(char(value & 0xFF));
        gif.append(char((value >> 8) & 0xFF));
    };
    put16(32768);
    put16(1);
    gif.append(char(0x80)).append('\0').append('\0'); // a global table of two colours
    gif.append(QByteArray(6, '\0'));
    gif.append(char(0x2C));
    put16(0);
    put16(0);
    put16(32768);
    put16(1);
    gif.append('\0').append(char(2)).append(char(2)).append(char(0x4C)).append(char(0x01)).append('\0');
    gif.append(char(0x3B));
    QFile out(FHome.filePath(QStringLiteral("wide.gif")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(gif);
    out.close();

    FDialogs.clearCalls();
    EXPECT_FALSE(FForm->loadAnimBrush(out.fileName()));
    EXPECT_EQ(messages(), std::vector<QString>{getTextValue(QStringLiteral("STRING_CONST.0214"))});
    EXPECT_EQ(brush().width(), 5);
    EXPECT_EQ(brushPixels(brush()), before);
}

TEST_F(BrushCommandsTest, BrushColourCommands)
{
    TProject *project = newProject(1);
    FForm->selectForegroundColor(4, false);
    FForm->selectBackgroundColor(9, false);

    // Swap: the two indices trade places in every frame.
    definePictureBrush(5, 1, 2);
    brush().getFrame(fctIndexedColor, 2)->setPixel(0, 0, 9);
    const uint8_t firstRow[] = {1, 2, 3, 4, 5};
    for (int32_t x = 0; x < 5; ++x)
        ASSERT_EQ(brush().getFrame(fctIndexedColor, 1)->getPixel(x, 0), firstRow[x]);
    run("miSwapFgBgColorsOfBrush", viaMenu);
    EXPECT_EQ(brush().getFrame(fctIndexedColor, 1)->getPixel(3, 0), 9);
    EXPECT_EQ(brush().getFrame(fctIndexedColor, 2)->getPixel(0, 0), 4);

    // The background colour becomes the transparent colour (not on an alpha brush).
    run("miCurrentBackgroundColorAsBrushTransparentColor", viaMenu);
    EXPECT_EQ(brush().transparentColor(), 9);

    // Single-coloured: every visible pixel in the foreground colour.
    run("miMakeBrushSingleColored", viaKey);
    EXPECT_EQ(brush().brushType(), BtText);
    const TFrame *frame = brush().getFrame(fctIndexedColor, 1);
    EXPECT_EQ(frame->getPixel(0, 0), 4);
    EXPECT_EQ(frame->getPixel(3, 0), 9) << "transparent pixels stay transparent";

    // The brush's palette into the active frame, as one undo step.
    TRGBTable8 palette = *brush().getCurrentFrame(fctIndexedColor)->getRgbTablePtr();
    palette[7] = TRGBTableEntry{1, 2, 3, 0};
    brush().getCurrentFrame(fctIndexedColor)->setPalette(&palette, fpsOverrideBackup);
    const TRGBTable8 old = *colorFrame(*project, 1).getRgbTablePtr();
    ASSERT_FALSE(rgbTablesEqual(old, palette));
    const int32_t steps = history(*project).getCount();
    run("miGetColorPalettefromBrush", viaMenu);
    EXPECT_TRUE(rgbTablesEqual(*colorFrame(*project, 1).getRgbTablePtr(), palette));
    EXPECT_EQ(history(*project).getCount(), steps + 1);
    EXPECT_TRUE(project->unsavedChanges());
    undo(*project);
    EXPECT_TRUE(rgbTablesEqual(*colorFrame(*project, 1).getRgbTablePtr(), old));
}

TEST_F(BrushCommandsTest, AnimatedBrushFramesWrapBothWays)
{
    newProject(1);
    definePictureBrush(2, 2, 3);
    struct TCase {
        const char *item;
        TTrigger trigger;
        int32_t from, expected;
    };
    const TCase cases[] = {
        {"miAnimBrushNextFrame", viaKey, 3, 1},     {"miAnimBrushNextFrame", viaKey, 1, 2},
        {"miAnimBrushPreviousFrame", viaKey, 1, 3}, {"miAnimBrushPreviousFrame", viaMenu, 3, 2},
        {"miAnimBrushFirstFrame", viaMenu, 3, 1},   {"miAnimBrushLastFrame", viaMenu, 1, 3},
    };
    for (const TCase &c : cases) {
        brush().setCurrentFrameIndex(c.from);
        run(c.item, c.trigger);
        EXPECT_EQ(brush().currentFrameIndex(), c.expected) << c.item << " from " << c.from;
    }
    definePictureBrush(2, 2, 1);
    run("miAnimBrushNextFrame", viaMenu);
    EXPECT_EQ(brush().currentFrameIndex(), 1);
    // Playback modes from the hidden shortcut items.
    run("shortCutPlayAnimBrushPingPong", viaMenu);
    EXPECT_EQ(brush().playbackMode(), abpPingPong);
    run("shortCutStopAnimBrushPlayback", viaMenu);
    EXPECT_EQ(brush().playbackMode(), abpNone);
}

TEST_F(BrushCommandsTest, HandleEntriesAndTheHandleTool)
{
    newProject(1);
    ASSERT_TRUE(brush().createRectangle(4, 4));
    run("miBrushHandleTopLeft", viaKey);
    EXPECT_EQ(brush().handle.handleType, bhtTopLeft);
    EXPECT_TRUE(checked("miBrushHandleTopLeft"));
    EXPECT_FALSE(checked("miBrushHandleCenter"));
    run("miBrushHandleBottomRight", viaKey);
    EXPECT_EQ(brush().handle.handleType, bhtBottomRight);
    // The set-brush-handle tool hands a placed handle to the window's command, which keeps the
    // offset the tool stored.
    ASSERT_NE(brushHandleCustomPositionCommand(), nullptr);
    brush().handle.customCenterOffset = TPoint(3, 1);
    brushHandleCustomPositionCommand()->brushHandleCustomPosition();
    EXPECT_EQ(brush().handle.handleType, bhtCustom);
    EXPECT_EQ(brush().handle.customCenterOffset, TPoint(3, 1));
    EXPECT_TRUE(checked("miBrushHandleCustomPosition"));
    run("miSetBrushHandlePosition", viaKey);
    EXPECT_EQ(activeTool(), tlSetBrushHandle);
}

// "Use brush as pattern" in the grid dialog trims the brush first; the canvas shows the trimmed
// brush's size at once, as after Brush > Minimize.
TEST_F(BrushCommandsTest, UsingTheBrushAsAGridPatternShowsTheTrimmedBrush)
{
    newProject(1, 32, 32);
    definePictureBrush(6, 5);
    // A 2 x 3 picture in a transparent margin.
    TFrame *frame = brush().getFrame(fctIndexedColor, 1);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x)
            if (x < 2 || x >= 4 || y < 1 || y >= 4)
                frame->setPixel(x, y, brush().transparentColor());
    TBrushRedefinitionEvent redefined(&brush());
    appEventQueue().process(redefined);
    const QLabel *size = FCanvas->drawingAreaFrame->labelBrushDetails;
    ASSERT_EQ(size->text(), QStringLiteral("6x5"));

    whenShown<TDlgDrawingGridSettings>([](TDlgDrawingGridSettings &dialog) {
        dialog.CheckListBoxLayers->setCurrentRow(0);
        dialog.btnGetPattern->click();
        dialog.OkBtn->click();
    });
    run("miAdjustZoomgrid", viaMenu);
    EXPECT_TRUE(FShown);
    EXPECT_EQ(brush().width(), 2);
    EXPECT_EQ(brush().height(), 3);
    EXPECT_EQ(size->text(), QStringLiteral("2x3"));
}

TEST_F(BrushCommandsTest, TrueColourFileWithAlphaLoadsWithoutAlphaPlaneUnlessAsked)
{
    newProject(1);
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(qRgba(200, 20, 20, 255));
    image.setPixel(1, 0, qRgba(0, 0, 0, 0));
    image.setPixel(3, 1, qRgba(20, 20, 200, 255));
    const QString file = FHome.filePath("alpha.png");
    ASSERT_TRUE(image.save(file, "PNG"));
    for (const bool importAlpha : {false, true}) {
        appPresets.colorQuantizationPresets.importAlphaData = importAlpha;
        whenShown<TDlgColorQuantization>([](TDlgColorQuantization &dialog) { dialog.btnOk->click(); });
        ASSERT_TRUE(FForm->loadBrushImage(file)) << importAlpha;
        EXPECT_TRUE(FShown);
        ASSERT_EQ(brush().width(), 4);
        EXPECT_EQ(brush().isAlphaEnabled(), importAlpha);
        const TFrame *frame = brush().getCurrentFrame(fctIndexedColor);
        EXPECT_EQ(frame->getPixel(1, 0), brush().transparentColor()) << importAlpha;
        EXPECT_NE(frame->getPixel(0, 0), brush().transparentColor()) << importAlpha;
        EXPECT_NE(frame->getPixel(3, 1), brush().transparentColor()) << importAlpha;
        EXPECT_NE(frame->getPixel(3, 1), frame->getPixel(0, 0));
    }
    // Cancelling the question leaves the brush as it was.
    definePictureBrush(3, 3);
    whenShown<TDlgColorQuantization>([](TDlgColorQuantization &dialog) { dialog.btnCancel->click(); });
    EXPECT_FALSE(FForm->loadBrushImage(file));
    EXPECT_TRUE(FShown);
    EXPECT_EQ(brush().width(), 3);
}

// The brush changes under a tool that transforms it: the tool's preview keeps showing the brush
// as it is now, never the pixels it had.
TEST_F(BrushCommandsTest, BrushEditedWhileATransformationToolShowsIt)
{
    newProject(1, 48, 40);
    FCanvas->drawingAreaFrame->setZoomFactorAndCenter(4.0f, TFloatPoint::from(24, 20));
    struct TCase {
        const char *edit;
        int32_t width, height; // of the 6 x 4 picture brush afterwards
    };
    const TCase edits[] = {
        {"miHalveBrushSizeXAndY", 3, 2}, {"miDoubleBrushSizeX", 12, 4}, {"miRotateBrush90CW", 4, 6},
        {"miMirrorBrushHorizontal", 6, 4}, {"miAddBrushOutline", 8, 6},
    };
    for (const char *tool : {"miBrushFreeTransform", "miSkewBrush", "miRotateBrushFree", "miBendBrushVertical",
                             "miBendBrushHorizontal", "miResizeBrush"})
        for (const TCase &c : edits) {
            definePictureBrush(6, 4);
            run(tool, viaMenu);
            ASSERT_NE(activeTool(), tlPaintContinuous) << tool;
            run(c.edit, viaMenu);
            EXPECT_EQ(brush().width(), c.width) << tool << " " << c.edit;
            EXPECT_EQ(brush().height(), c.height) << tool << " " << c.edit;
            FCanvas->drawingAreaFrame->renderCanvas(-1);
            processEventsUntil([] { return false; }, 3);
            toolManager()->setActiveTool(tlPaintContinuous);
        }
}

// --- restore, shrink, shade -------------------------------------------------------------------------

// Restore gives back the picture brush as it was last defined, at its first frame, whatever was
// done to it since and whatever shape tip was chosen meanwhile.
TEST_F(BrushCommandsTest, RestoreBringsBackTheLastDefinedPictureAtItsFirstFrame)
{
    newProject(1);
    definePictureBrush(6, 4, 3);
    const std::vector<uint8_t> defined = brushPixels(brush());
    brush().setCurrentFrameIndex(3);
    run("miMirrorBrushHorizontal", viaMenu);
    run("miDoubleBrushSizeX", viaMenu);
    ASSERT_EQ(brush().width(), 12);
    run("miRestoreBrush", viaKey);
    EXPECT_EQ(brush().brushType(), BtPicture);
    ASSERT_EQ(brush().width(), 6);
    EXPECT_EQ(brush().height(), 4);
    EXPECT_EQ(brush().getFrameCount(), 3);
    EXPECT_EQ(brush().currentFrameIndex(), 1);
    EXPECT_EQ(brushPixels(brush()), defined);

    // A round tip is no picture: the picture stays the one to restore.
    FForm->menuItem(QStringLiteral("miRoundBrush7x7"))->trigger();
    ASSERT_EQ(brush().brushType(), BtOval);
    run("miRestoreBrush", viaMenu);
    EXPECT_EQ(brush().brushType(), BtPicture);
    EXPECT_EQ(brush().width(), 6);
    EXPECT_EQ(brushPixels(brush()), defined);
}

// Shrinking takes a pixel off every side and keeps an inner pixel only where it and its four
// neighbours were visible; a brush of two pixels or less on a side stays as it is.
TEST_F(BrushCommandsTest, ShrinkKeepsOnlyPixelsSurroundedByVisibleOnes)
{
    newProject(1);
    // A 5 x 5 picture with a hole in the middle: only the corners of the 3 x 3 result keep
    // all their neighbours.
    definePictureBrush(5, 5);
    TFrame *frame = brush().getCurrentFrame(fctIndexedColor);
    frame->fill(7);
    frame->setPixel(2, 2, brush().transparentColor());
    run("miShrinkBrush", viaMenu);
    ASSERT_EQ(brush().width(), 3);
    ASSERT_EQ(brush().height(), 3);
    const uint8_t o = brush().transparentColor();
    EXPECT_EQ(brushPixels(brush()), (std::vector<uint8_t>{7, o, 7, o, o, o, 7, o, 7}));

    struct TCase {
        int32_t width, height;
        int32_t expectedWidth, expectedHeight;
        TBrushType expectedType;
    };
    const TCase cases[] = {
        {4, 3, 2, 1, BtPicture}, // a shape brush becomes a picture
        {2, 5, 2, 5, BtRectangle},
        {5, 2, 5, 2, BtRectangle},
    };
    for (const TCase &c : cases) {
        ASSERT_TRUE(brush().createRectangle(c.width, c.height));
        FDialogs.clearCalls();
        run("miShrinkBrush", viaMenu);
        EXPECT_EQ(brush().width(), c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(brush().height(), c.expectedHeight) << c.width << "x" << c.height;
        EXPECT_EQ(brush().brushType(), c.expectedType) << c.width << "x" << c.height;
        for (const uint8_t pixel : brushPixels(brush()))
            EXPECT_NE(pixel, brush().transparentColor()) << c.width << "x" << c.height;
        EXPECT_TRUE(messages().empty());
    }
}

// Shading steps a shape brush along the selected gradient, stopping at its ends, and the
// foreground colour follows the brush. A picture brush needs a multi-shade gradient: without one
// it is refused; with one its pixels move a slot inside it.
TEST_F(BrushCommandsTest, ShadeStepsAShapeBrushAlongTheGradientAndAPictureInsideMultiShade)
{
    TProject *project = newProject(1);
    TGradientCollection *gradients = project->getGradients(fctIndexedColor);
    for (int32_t i = 0; i < gradients->getCount(); ++i)
        gradients->getGradient(i)->multiShadeEnabled = false;
    TGradient *gradient = gradients->selectedGradient();
    ASSERT_NE(gradient, nullptr);
    gradient->setRange(10, 13);
    gradient->update(colorFrame(*project, 1).getRgbTablePtr());

    struct TCase {
        const char *item;
        int32_t cycleSlot;
        int32_t expected; // the brush and foreground colour
    };
    const TCase cases[] = {
        {"miShadeBrushUp", 1, 12},
        {"miShadeBrushDown", 1, 10},
        {"miShadeBrushUp", 3, 13},   // at the end: no wrap
        {"miShadeBrushDown", 0, 10}, // at the start: no wrap
    };
    for (const TCase &c : cases) {
        ASSERT_TRUE(brush().createRectangle(3, 3));
        FForm->selectForegroundColor(4, false);
        brush().setColors(4, brush().transparentColor());
        gradient->setCycleIndex(c.cycleSlot);
        FDialogs.clearCalls();
        run(c.item, viaMenu);
        EXPECT_EQ(brush().color(), c.expected) << c.item << " from slot " << c.cycleSlot;
        EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), c.expected) << c.item << " from slot "
                                                                                 << c.cycleSlot;
        EXPECT_EQ(brush().brushType(), BtRectangle);
        EXPECT_TRUE(messages().empty());
    }

    // A picture without a multi-shade gradient: the box, and the brush as it was.
    definePictureBrush(4, 3);
    TFrame *frame = brush().getCurrentFrame(fctIndexedColor);
    frame->setPixel(0, 0, 11);
    frame->setPixel(1, 0, 13);
    frame->setPixel(2, 0, brush().transparentColor());
    const std::vector<uint8_t> before = brushPixels(brush());
    FForm->selectForegroundColor(4, false);
    for (const char *item : {"miShadeBrushUp", "miShadeBrushDown"}) {
        FDialogs.clearCalls();
        run(item, viaMenu);
        EXPECT_EQ(messages(), std::vector<QString>{getTextValue(
                                  QStringLiteral("STRING_CONST.gradient.noGradientForMultiShadeAvailable"))})
            << item;
        EXPECT_EQ(brushPixels(brush()), before) << item;
    }

    // With one: colours of the gradient move a slot (the last stays), the rest stay, and the
    // foreground colour is left alone.
    gradient->multiShadeEnabled = true;
    FDialogs.clearCalls();
    run("miShadeBrushUp", viaMenu);
    EXPECT_TRUE(messages().empty());
    std::vector<uint8_t> expected = before;
    expected[0] = 12;
    EXPECT_EQ(brushPixels(brush()), expected);
    EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 4);
}

// --- brush from the project and the clipboard -------------------------------------------------------

// The whole canvas becomes the brush; pixels outside the selection are transparent.
TEST_F(BrushCommandsTest, GrabFrameTakesTheCanvasThroughTheSelection)
{
    TProject *project = newProject(1, 16, 12);
    TFrame &canvas = colorFrame(*project, 1);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x)
            canvas.setPixel(x, y, uint8_t((x + y) % 7 + 1));
    project->backupActiveFrameData();
    const TRectangle selected = TRectangle::fromValues(3, 2, 5, 4);
    ASSERT_TRUE(project->enablePixelSelection(true));
    project->pixelSelection()->map()->clear();
    project->pixelSelection()->map()->fill(selected, true);
    project->backupPixelSelection();
    ASSERT_TRUE(brush().createRectangle(3, 3));

    run("miGrabFrameAsBrush", viaMenu);
    EXPECT_TRUE(messages().empty());
    ASSERT_EQ(brush().width(), 16);
    ASSERT_EQ(brush().height(), 12);
    EXPECT_EQ(brush().brushType(), BtPicture);
    const TFrame *grabbed = brush().getCurrentFrame(fctIndexedColor);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const bool inside = x >= selected.left && x < selected.left + selected.width && y >= selected.top &&
                                y < selected.top + selected.height;
            if (inside) {
                EXPECT_EQ(grabbed->getPixel(x, y), canvas.getPixel(x, y)) << x << "," << y;
                EXPECT_NE(grabbed->getPixel(x, y), brush().transparentColor()) << x << "," << y;
            } else {
                EXPECT_EQ(grabbed->getPixel(x, y), brush().transparentColor()) << x << "," << y;
            }
        }
    // Redefined: restoring gives the grabbed brush, not an earlier picture.
    const std::vector<uint8_t> pixels = brushPixels(brush());
    run("miMirrorBrushVertical", viaMenu);
    run("miRestoreBrush", viaMenu);
    EXPECT_EQ(brushPixels(brush()), pixels);
}

namespace {

// Records the notifications shown while it lives.
class TNotificationLog {
public:
    struct TEntry {
        QString text;
        QString regId;
    };
    TNotificationLog()
    {
        setNotificationDisplay([this](const QString &text, TNotificationKind, bool, const QString &regId,
                                      const QString &, int32_t) { entries.push_back({text, regId}); });
    }
    ~TNotificationLog() { setNotificationDisplay({}); }
    std::vector<TEntry> entries;
};

} // namespace

// A brush pasted from the clipboard with colours other than the frame's gets a hint to import
// them; with the frame's own colours no hint. Either way the pasted brush is the new reference
// for the size steps.
TEST_F(BrushCommandsTest, PastedBrushHintsAtForeignColoursOnly)
{
    TProject *project = newProject(1);
    TNotificationLog log;
    const TRGBTable8 framePalette = *colorFrame(*project, 1).getRgbTablePtr();
    for (const bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "other colours" : "the frame's colours");
        log.entries.clear();
        definePictureBrush(4, 3);
        TRGBTable8 palette = framePalette;
        if (foreign)
            palette[9] = TRGBTableEntry{uint8_t(palette[9].red ^ 0x80), 7, 7, 0};
        brush().getCurrentFrame(fctIndexedColor)->setPalette(&palette, fpsOverrideBackup);
        const std::vector<uint8_t> copied = brushPixels(brush());
        run("miCopyBrush", viaMenu);
        definePictureBrush(2, 2);

        run("miGetBrushfromClipboard", viaMenu);
        ASSERT_EQ(brush().width(), 4);
        ASSERT_EQ(brush().height(), 3);
        EXPECT_EQ(brushPixels(brush()), copied);
        if (foreign) {
            ASSERT_EQ(log.entries.size(), 1u);
            EXPECT_EQ(log.entries[0].text, getTextValue(QStringLiteral("STRING_CONST.hint.importBrushColors")));
            EXPECT_EQ(log.entries[0].regId, QStringLiteral("importBrushColors"));
        } else {
            EXPECT_TRUE(log.entries.empty());
        }
        // The size step scales the pasted brush, not the 2 x 2 one before it.
        run("shortCutIncreaseBrushSize", viaMenu);
        EXPECT_EQ(brush().width(), 5);
        EXPECT_EQ(brush().height(), 4);
    }
}

// Importing the brush's colours matches them into the project's palette; OK renumbers the brush
// so it keeps its look with the project's indices, Cancel leaves it.
TEST_F(BrushCommandsTest, ImportColoursFromBrushRemapsItOnOk)
{
    TProject *project = newProject(1);
    TRGBTable8 projectPalette = *colorFrame(*project, 1).getRgbTablePtr();
    const TRGBTableEntry unique{1, 2, 3, 0};
    for (const TRGBTableEntry &entry : projectPalette)
        ASSERT_FALSE(entry.red == 1 && entry.green == 2 && entry.blue == 3);
    projectPalette[7] = unique;
    colorFrame(*project, 1).setPalette(&projectPalette, fpsOverrideBackup);
    project->backupActiveFrameData();

    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        definePictureBrush(5, 3);
        TRGBTable8 brushPalette = projectPalette;
        brushPalette[3] = unique; // the project holds it at 7
        brushPalette[7] = TRGBTableEntry{200, 100, 50, 0};
        brush().getCurrentFrame(fctIndexedColor)->setPalette(&brushPalette, fpsOverrideBackup);
        const std::vector<uint8_t> before = brushPixels(brush());
        ASSERT_NE(std::count(before.begin(), before.end(), 3), 0);

        whenShown<TDlgColorImport>([ok](TDlgColorImport &dialog) {
            if (ok)
                dialog.btnImport->click();
            else
                dialog.btnCancel->click();
        });
        run("miImportColorsfromBrush", viaMenu);
        EXPECT_TRUE(FShown);
        const std::vector<uint8_t> after = brushPixels(brush());
        if (!ok) {
            EXPECT_EQ(after, before);
            continue;
        }
        const TRGBTable8 &newPalette = *brush().getCurrentFrame(fctIndexedColor)->getRgbTablePtr();
        for (size_t i = 0; i < before.size(); ++i) {
            if (before[i] == 3) {
                EXPECT_EQ(after[i], 7) << i;
            }
            // Every pixel keeps its colour.
            const TRGBTableEntry &was = brushPalette[before[i]];
            const TRGBTableEntry &is = newPalette[after[i]];
            EXPECT_TRUE(was.red == is.red && was.green == is.green && was.blue == is.blue) << i;
        }
    }
}

// Remapping to the gradient gives every visible pixel the gradient colour nearest to its own and
// the brush the frame's palette; transparent pixels stay.
TEST_F(BrushCommandsTest, RemapToGradientTakesTheNearestGradientColour)
{
    TProject *project = newProject(1);
    TRGBTable8 projectPalette = *colorFrame(*project, 1).getRgbTablePtr();
    const uint8_t reds[] = {10, 80, 160, 240};
    for (int32_t i = 0; i < 4; ++i)
        projectPalette[size_t(10 + i)] = TRGBTableEntry{reds[i], 0, 0, 0};
    colorFrame(*project, 1).setPalette(&projectPalette, fpsOverrideBackup);
    project->backupActiveFrameData();
    TGradient *gradient = project->getGradients(fctIndexedColor)->selectedGradient();
    ASSERT_NE(gradient, nullptr);
    gradient->setRange(10, 13);
    gradient->update(&projectPalette);

    definePictureBrush(5, 2);
    TRGBTable8 brushPalette = projectPalette;
    // Brush index -> the nearest gradient entry's project index.
    const std::pair<uint8_t, TRGBTableEntry> nearest[] = {
        {1, {85, 0, 0, 0}}, {2, {235, 0, 0, 0}}, {3, {12, 0, 0, 0}}, {4, {150, 0, 0, 0}}, {5, {75, 0, 0, 0}}};
    for (const auto &[index, color] : nearest)
        brushPalette[index] = color;
    brush().getCurrentFrame(fctIndexedColor)->setPalette(&brushPalette, fpsOverrideBackup);
    brush().getCurrentFrame(fctIndexedColor)->setPixel(0, 0, brush().transparentColor());
    const std::vector<uint8_t> before = brushPixels(brush());
    const std::map<uint8_t, uint8_t> expectedIndex = {{1, 11}, {2, 13}, {3, 10}, {4, 12}, {5, 11}};

    run("miRemapColorsOfBrushToGradient", viaMenu);
    const std::vector<uint8_t> after = brushPixels(brush());
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0], brush().transparentColor());
    for (size_t i = 1; i < before.size(); ++i)
        EXPECT_EQ(after[i], expectedIndex.at(before[i])) << i << " was " << int(before[i]);
    EXPECT_TRUE(rgbTablesEqual(*brush().getCurrentFrame(fctIndexedColor)->getRgbTablePtr(), projectPalette));
}
