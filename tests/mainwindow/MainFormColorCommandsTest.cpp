// The main window's colour commands, run through their menu actions and keys: palette
// navigation, swapping, the transparency swatch, palette files, fills and plane visibility.

#include "FrameColorCommandsFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>

#include "fileio/FileAccessorManager.h"
#include "fileio/PaletteFileAccessor.h"
#include "project/ItemSelection.h"
#include "core/TextTable.h"

namespace {

// Plays a full click at the centre of the widget, press first and then release, because a handler
// may act on either event. sendEvent delivers synchronously, so whatever the widget does in answer
// has been done when this returns.
void release(QWidget *widget, Qt::MouseButton button)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    // Qt reports the buttons still held after the event, so the release names the button that went
    // up but passes NoButton as the held state, while the press above passes the button in both
    // places.
    QMouseEvent up(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &up);
}

int32_t foreground()
{
    return sharedGlobalUIValues->getForegroundDrawingColor();
}

int32_t background()
{
    return sharedGlobalUIValues->getBackgroundDrawingColor();
}

// Reads the table of the selected frame's colour plane anew at each call and hands the entry back
// by value. A copy kept before a command therefore still holds the old colour after the palette
// has changed.
TRGBTableEntry paletteEntry(TProject &project, int32_t index)
{
    return (*project.getSelectedFramePlane(fctIndexedColor)->getRgbTablePtr())[index];
}

} // namespace

TEST_F(FrameColorCommandsTest, PaletteNavigationWrapsOnceInTheDirectionOfTheMove)
{
    struct TCase {
        const char *item;
        TTrigger trigger;
        int32_t before;
        int32_t after;
    };
    // The moves work on 256 entries in rows of 16 and wrap around the ends: 255 + 1 gives 0, 3 -
    // 16 = -13 gives 243, and 250 + 16 = 266 gives 10. The cases 7 to 8 and 16 to 32 stay inside
    // the palette and show the plain step.
    const TCase cases[] = {
        {"shortCutSelectNextColor", viaKey, 255, 0},
        {"shortCutSelectNextColor", viaMenu, 7, 8},
        {"shortCutSelectPreviousColor", viaKey, 0, 255},
        {"shortCutSelectColorOfPreviousRow", viaMenu, 3, 243},
        {"shortCutSelectColorNextRow", viaMenu, 250, 10},
        {"shortCutSelectColorNextRow", viaMenu, 16, 32},
    };
    newProject(1);
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.item << " from " << c.before);
        // Sets the starting colour for this case, so a case does not depend on where the one
        // before it ended.
        FForm->selectForegroundColor(c.before, true);
        run(c.item, c.trigger);
        EXPECT_EQ(foreground(), c.after);
        // A colour reached by moving through the palette is an ordinary index, so the flag that
        // the transparency swatch raises has to be down.
        EXPECT_FALSE(sharedGlobalUIValues->forceForegroundColorTransparent());
        EXPECT_EQ(bitmapBrush()->color(), c.after) << "the brush takes the new colour";
        EXPECT_EQ(FForm->FG->property("tag").toInt(), c.after) << "the swatch shows it";
    }
}

TEST_F(FrameColorCommandsTest, SwappingTwiceRestoresBothColours)
{
    newProject(1);
    FForm->selectForegroundColor(12, false);
    FForm->selectBackgroundColor(34, true);
    // The two colours differ so that a swap can be seen: 12 and 34 become 34 and 12. The key does
    // the first swap and the button the second, which shows that both routes act on the same pair.
    run("shortCutSwapForegroungBackgroundColor", viaKey);
    EXPECT_EQ(foreground(), 34);
    EXPECT_EQ(background(), 12);
    EXPECT_FALSE(sharedGlobalUIValues->forceBackgroundColorTransparent());
    FForm->FlipColorsBtn->click();
    EXPECT_EQ(foreground(), 12);
    EXPECT_EQ(background(), 34);
}

TEST_F(FrameColorCommandsTest, TheTransparencySwatchTakesTheLayersOrTheBackgroundIndex)
{
    TProject *project = newProject(1);
    project->getLayerStack().backgroundColorIndex = 17;
    // Here -1 stands for a layer without a transparent colour of its own. That is the case in
    // which the swatch falls back to the stack's background index, 17.
    ASSERT_EQ(layer(*project).transparentColor(), -1);
    release(FForm->imageTransparency, Qt::LeftButton);
    EXPECT_EQ(foreground(), 17);
    EXPECT_TRUE(sharedGlobalUIValues->forceForegroundColorTransparent());

    // The stack's index is still 17, so getting 4 shows that the layer's own transparent colour
    // goes first when it has one.
    layer(*project).setTransparentColor(4);
    run("shortCutSelectTransparencyAsBackgroundColor", viaKey);
    EXPECT_EQ(background(), 4);
    EXPECT_TRUE(sharedGlobalUIValues->forceBackgroundColorTransparent());
}

TEST_F(FrameColorCommandsTest, DefaultColoursAreTheEntriesNearestWhiteAndBlack)
{
    TProject *project = newProject(1);
    // This is a copy of the table, not a reference to it. The edits below reach the project
    // through setColorPalette alone.
    TRGBTable8 palette = *project->getSelectedFramePlane(fctIndexedColor)->getRgbTablePtr();
    for (TRGBTableEntry &entry : palette)
        entry = TRGBTableEntry{128, 128, 128, 0};
    // With the other entries at mid grey, 40 is the one nearest white and 41 the one nearest
    // black. Neither is pure: the channels of entry 40 are 5, 4 and 3 short of 255, against 127
    // each for the grey, so a search for an exact match would find nothing.
    palette[40] = TRGBTableEntry{250, 251, 252, 0};
    palette[41] = TRGBTableEntry{3, 2, 1, 0};
    project->setColorPalette(layer(*project).id(), 1, &palette, fpsBackupCurrent, false);
    FForm->DefColors->click();
    EXPECT_EQ(foreground(), 40);
    EXPECT_EQ(background(), 41);
}

TEST_F(FrameColorCommandsTest, LoadingAPaletteIsOneUndoStepAndAFileWithoutOneChangesNothing)
{
    TProject *project = newProject(1);
    const TRGBTableEntry before = paletteEntry(*project, 1);
    TFileAccessorManager &manager = *fileAccessorManager();
    TPaletteFileAccessor *jasc = nullptr;
    // There is no break, so the last matching accessor wins. The type identifier is compared
    // without regard to case, the extension exactly.
    for (TPaletteFileAccessor *accessor : manager.paletteFileAccessors())
        if (accessor->getFileExtension() == QLatin1String("pal") && accessor->getFileTypeId().contains(QLatin1String("jasc"), Qt::CaseInsensitive))
            jasc = accessor;
    // Any other type serves as well, since the same accessor that names the extension also writes
    // the file. front() needs a list that is not empty.
    if (!jasc)
        jasc = manager.paletteFileAccessors().front();
    // The braces zero the whole table, and entry 1 then gets a different value in each channel, so
    // a load that mixed up red and blue would fail the two checks below.
    TRGBTable8 written{};
    written[1] = TRGBTableEntry{10, 20, 30, 0};
    const QString paletteFile = FHome.filePath(QStringLiteral("mine.") + jasc->getFileExtension());
    ASSERT_TRUE(jasc->saveToFile(paletteFile, written)) << jasc->lastError().toStdString();

    // The answer has to be queued before the command runs, because the command asks for the file
    // name while it is running.
    FDialogs.queueFileName(paletteFile);
    run("miLoadColorPalette", viaMenu);
    EXPECT_EQ(paletteEntry(*project, 1).red, 10);
    EXPECT_EQ(paletteEntry(*project, 1).blue, 30);
    EXPECT_EQ(appPresets.userPaletteFolder, QFileInfo(paletteFile).absolutePath());
    // A single undo has to bring the old entry back, which is what makes the load one step.
    undo(*project);
    EXPECT_EQ(paletteEntry(*project, 1).red, before.red);

    // A true-colour picture holds no palette: the box, the palette as it was.
    const QString picture = FHome.filePath(QStringLiteral("truecolor.png"));
    // RGB32 images carry no colour table, so the PNG written from this one is a valid picture
    // without a palette to load.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::black);
    ASSERT_TRUE(image.save(picture, "PNG"));
    // Drops the calls recorded by the successful load, so that the single message expected below
    // belongs to this one.
    FDialogs.clearCalls();
    FDialogs.queueFileName(picture);
    const int32_t steps = history(*project).getCount();
    run("miLoadColorPalette", viaMenu);
    EXPECT_EQ(history(*project).getCount(), steps);
    EXPECT_EQ(paletteEntry(*project, 1).red, before.red);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages().front(), getTextValue(QStringLiteral("STRING_CONST.noPaletteData")));
}

// A palette file of more colours than a palette holds loads its first 256, and the user is told
// once how many were left out; one of 256 says nothing.
TEST_F(FrameColorCommandsTest, APaletteFileOfMoreThan256ColoursSaysSo)
{
    TProject *project = newProject(1);
    // 256 is the largest count that fits and must pass in silence. With 300, the first 256 are
    // kept and 300 - 256 = 44 are reported as left out.
    for (const int colours : {256, 300}) {
        SCOPED_TRACE(colours);
        QByteArray bytes("GIMP Palette\r\n");
        // Red is the index modulo 256 and green tells the two halves apart: colour 255 is (255, 0,
        // 9), colour 256 is (0, 100, 9) and colour 299 is (43, 100, 9). Green 0 in entry 255
        // therefore shows that the surplus colours did not overwrite the first ones.
        for (int i = 0; i < colours; ++i)
            bytes += QByteArray::number(i % 256) + ' ' + QByteArray::number(i / 256 * 100) + " 9\r\n";
        const QString paletteFile = FHome.filePath(QStringLiteral("big%1.gpl").arg(colours));
        QFile file(paletteFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing flushes the buffered bytes, so the command reads the complete file.
        file.close();
        FDialogs.clearCalls();
        FDialogs.queueFileName(paletteFile);
        run("miLoadColorPalette", viaMenu);
        EXPECT_EQ(paletteEntry(*project, 255).red, 255);
        EXPECT_EQ(paletteEntry(*project, 255).green, 0);
        EXPECT_EQ(paletteEntry(*project, 1).blue, 9);
        if (colours == 256) {
            EXPECT_TRUE(messages().empty());
        } else {
            ASSERT_EQ(messages().size(), 1u);
            EXPECT_TRUE(messages().front().contains(paletteFile)) << messages().front().toStdString();
            EXPECT_TRUE(messages().front().contains(QStringLiteral("44"))) << messages().front().toStdString();
        }
    }
}

TEST_F(FrameColorCommandsTest, ASavedPaletteTakesTheChosenTypesExtensionAndThatTypeComesFirstNextTime)
{
    newProject(1);
    const TPaletteFileAccessorList &accessors = fileAccessorManager()->paletteFileAccessors();
    // Two types are needed because the chosen one must not be the first: a type that already heads
    // the list could not show that the choice was remembered.
    ASSERT_GE(accessors.size(), 2u);
    // A type whose extension differs from the name typed.
    int32_t chosen = -1;
    // Takes the first type after index 0 whose extension is not txt; the test on chosen keeps
    // later matches from replacing it.
    for (size_t i = 0; i < accessors.size(); ++i)
        if (accessors[i]->getFileExtension() != QLatin1String("txt") && chosen < 0 && i > 0)
            chosen = int32_t(i);
    ASSERT_GE(chosen, 0);
    const QString typed = FHome.filePath(QStringLiteral("colours.txt"));
    // The dialog counts its filters from 1 and the list from 0, so the type at index 1 is filter
    // 2.
    FDialogs.queueFileName(typed, chosen + 1);
    run("miSaveColorPalette", viaMenu);
    const QString expected =
        FHome.filePath(QStringLiteral("colours.") + accessors[size_t(chosen)]->getFileExtension());
    // The typed extension is replaced by that of the chosen type, not kept beside it, so no file
    // may appear under the name as typed.
    EXPECT_TRUE(QFileInfo::exists(expected)) << expected.toStdString();
    EXPECT_FALSE(QFileInfo::exists(typed));
    EXPECT_EQ(appPresets.defaultPaletteFileType, accessors[size_t(chosen)]->getFileTypeId());

    FDialogs.clearCalls();
    // An empty name plays the user cancelling. The call is recorded all the same, and its filter
    // index tells which type the dialog offered first.
    FDialogs.queueFileName(QString()); // cancelled
    run("miSaveColorPalette", viaMenu);
    ASSERT_EQ(FDialogs.callCount(TScriptedDialogService::ckChooseFileName), 1u);
    EXPECT_EQ(FDialogs.calls().back().file.filterIndex,
              TFileAccessorManager::getPaletteFilterIndex(accessors, appPresets.defaultPaletteFileType) + 1);
    // The check above goes through the lookup by type identifier; this one compares with the index
    // picked at the start, so a lookup that was wrong in both places would still be noticed.
    EXPECT_EQ(FDialogs.calls().back().file.filterIndex, chosen + 1);
}

// Each plane's switch hides and shows it only while the other plane shows, and only in a project
// with an alpha plane.
TEST_F(FrameColorCommandsTest, APlaneTogglesOnlyWhileTheOtherPlaneShows)
{
    struct TCase {
        const char *item;
        TFrameContainerType plane, other;
        TTrigger second; // how it is switched back
    };
    // Each command is paired with the plane it switches and the other one. The second trigger
    // differs between the cases, so that switching back is tried both by menu and by key.
    const TCase cases[] = {{"shortCutToggleColorPlaneVisibility", fctIndexedColor, fctAlpha, viaMenu},
                           {"shortCutToggleAlphaPlane", fctAlpha, fctIndexedColor, viaKey}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.item);
        {
            SCOPED_TRACE("no alpha plane");
            TProject *project = newProject(1);
            const TPlaneTypeSet visible = project->getLayerStack().visiblePlanes();
            run(c.item, viaKey);
            EXPECT_EQ(project->getLayerStack().visiblePlanes(), visible);
        }
        TProject *project = newProject(1, 16, 12, true);
        ASSERT_TRUE(project->isAlphaEnabled());
        TProjectLayerStack &stack = project->getLayerStack();
        // Both planes showing is the state in which either may be hidden, so it is set outright
        // instead of relying on what a new project starts with.
        stack.setVisiblePlanes(TPlaneTypeSet{fctIndexedColor, fctAlpha});
        run(c.item, viaKey);
        EXPECT_EQ(stack.visiblePlanes(), (TPlaneTypeSet{c.other}));
        run(c.item, c.second);
        EXPECT_EQ(stack.visiblePlanes(), (TPlaneTypeSet{fctIndexedColor, fctAlpha}));
        {
            SCOPED_TRACE("the other plane hidden");
            // Only the command's own plane shows now. Hiding it would leave no plane in view, so
            // the set has to stay as it is.
            stack.setVisiblePlanes(TPlaneTypeSet{c.plane});
            run(c.item, viaKey);
            EXPECT_EQ(stack.visiblePlanes(), (TPlaneTypeSet{c.plane}));
        }
    }
}

TEST_F(FrameColorCommandsTest, FillingWithADrawingColourIsOneUndoStepAndRefusedOnALockedLayer)
{
    struct TCase {
        const char *item;
        TTrigger trigger;
        uint8_t expected;
    };
    const TCase cases[] = {{"shortCutFillWithForegroundColor", viaKey, 6},
                           {"shortCutFillwithBackgroundColor", viaMenu, 8}};
    TProject *project = newProject(1);
    FForm->selectForegroundColor(6, false);
    FForm->selectBackgroundColor(8, false);
    colorFrame(*project, 1).setPixel(3, 3, 2);
    // Takes the pixel written directly above into the project's backup. Undo restores from
    // recorded data, and the 2 must be part of that for the checks after undo to hold.
    project->backupActiveFrameData();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.item);
        run(c.item, c.trigger);
        EXPECT_EQ(colorFrame(*project, 1).getPixel(3, 3), c.expected);
        EXPECT_EQ(colorFrame(*project, 1).getPixel(15, 11), c.expected);
        // Besides proving the single step, this gives the next case the same picture to start
        // from: 2 at (3, 3) and 0 at the corner.
        undo(*project);
        EXPECT_EQ(colorFrame(*project, 1).getPixel(3, 3), 2);
        EXPECT_EQ(colorFrame(*project, 1).getPixel(0, 0), 0);
    }
    // The lock comes last because it would also stop the fills above. The pixel is still 2 from
    // the undo, and the refusal has to be told exactly once.
    layer(*project).setLocked(true);
    FDialogs.clearCalls();
    run("shortCutFillWithForegroundColor", viaKey);
    EXPECT_EQ(colorFrame(*project, 1).getPixel(3, 3), 2);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages().front(),
              getTextValue(QStringLiteral("STRING_CONST.layers.error.functionSkippedBecauseLayerIsLocked")));
}

TEST_F(FrameColorCommandsTest, PaletteCommandsOfTheColourMenu)
{
    TProject *project = newProject(2);
    {
        SCOPED_TRACE("reset to the default palette, undone");
        TRGBTable8 palette = *project->getSelectedFramePlane(fctIndexedColor)->getRgbTablePtr();
        // An entry altered on purpose: the reset has to replace it with the default, and undo has
        // to bring back the altered red of 1.
        palette[5] = TRGBTableEntry{1, 2, 3, 0};
        project->setColorPalette(layer(*project).id(), 1, &palette, fpsBackupCurrent, false);
        run("miResetColorPaletteToDefault", viaMenu);
        EXPECT_EQ(paletteEntry(*project, 5).red, defaultColorPalette[5].red);
        undo(*project);
        EXPECT_EQ(paletteEntry(*project, 5).red, 1);
    }
    {
        SCOPED_TRACE("swapping the foreground and background pixels, undone");
        FForm->selectForegroundColor(1, false);
        FForm->selectBackgroundColor(2, false);
        // One pixel of each colour shows that both directions are handled together. Replacing 1 by
        // 2 and then 2 by 1 in turn would leave both pixels at 1.
        colorFrame(*project, 1).setPixel(0, 0, 1);
        colorFrame(*project, 1).setPixel(1, 0, 2);
        project->backupActiveFrameData();
        run("miSwapForegrondBackgroundColorPixels", viaMenu);
        EXPECT_EQ(colorFrame(*project, 1).getPixel(0, 0), 2);
        EXPECT_EQ(colorFrame(*project, 1).getPixel(1, 0), 1);
        undo(*project);
        EXPECT_EQ(colorFrame(*project, 1).getPixel(0, 0), 1);
    }
    {
        SCOPED_TRACE("constraint indication without constraints");
        FDialogs.clearCalls();
        // With no constraints set there is nothing to indicate, so detection stays off and the
        // user gets a message instead.
        run("miToggleColorConstraintsIndication", viaMenu);
        EXPECT_FALSE(project->isColorConstraintsErrorDetectionEnabled());
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages().front(), getTextValue(QStringLiteral("STRING_CONST.colorConstraints.warning.noSettings")));
    }
}

// A single-image layer shows one picture under every frame number: swapping the colours in its
// pixels changes that picture once, however many timeline frames are selected, and the undo
// brings it back exactly.
TEST_F(FrameColorCommandsTest, SwappingColoursChangesASingleImageOncePerCommand)
{
    TProject *project = newProject(4);
    run("miNewSingleImageLayer", viaMenu);
    TProjectLayerStack &stack = project->getLayerStack();
    TProjectLayer *single = stack.getActiveLayer();
    ASSERT_NE(single, nullptr);
    ASSERT_EQ(single->layerType(), TProjectLayer::ltSingleFrame);
    // Frames 1 and 4 are the same object, not equal copies. Working through the selected frames
    // one by one would therefore reach the same pixels several times.
    ASSERT_EQ(single->framePlanes()->getFrame(fctIndexedColor, 1), single->framePlanes()->getFrame(fctIndexedColor, 4));
    TFrame &picture = *single->framePlanes()->getFrame(fctIndexedColor, 1);
    FForm->selectForegroundColor(1, false);
    FForm->selectBackgroundColor(2, false);
    // The even counts matter most. Swapping once per selected frame would cancel itself out with 2
    // or 4 frames and look right with 1 or 3.
    for (const int32_t selected : {1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << selected << " frames selected");
        picture.setPixel(0, 0, 1);
        picture.setPixel(1, 0, 2);
        // A pixel of neither colour, which the swap has to leave alone.
        picture.setPixel(2, 0, 3);
        project->backupActiveFrameData();
        const TFrame before(picture);
        project->timeLine()->selection().select(1, selected, true);
        // The position moves forward by one with a recorded step and back with undo, so each turn
        // can be measured from where it starts.
        const int32_t position = history(*project).getPosition();

        run("miSwapForegrondBackgroundColorPixels", viaMenu);

        EXPECT_EQ(picture.getPixel(0, 0), 2);
        EXPECT_EQ(picture.getPixel(1, 0), 1);
        EXPECT_EQ(picture.getPixel(2, 0), 3);
        EXPECT_EQ(history(*project).getPosition(), position + 1);
        undo(*project);
        EXPECT_TRUE(picture.equals(before));
        project->timeLine()->selection().clear();
    }
}
