// The new-project submenu through its menu actions: the creation dialog's colour rule, projects
// from the brush, the clipboard, colour cycling and the undo history, and image series.

#include "FrameColorCommandsFixture.h"

#include <QDialog>
#include <QFile>
#include <QImage>
#include <QList>
#include <QMenu>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>

#include "commands/ImageSeries.h"
#include "commands/ProjectCreation.h"
#include "commands/ui/DlgCreateProject.h"
#include "commands/ui/DlgProjectSettings.h"
#include "commands/ui/LayerDialogOpener.h"
#include "history/OperationUtil.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "tilemap/FrameClipboard.h"

namespace {

// Adds gradient, palette and comparison helpers to the shared command fixture. The tests prepare a
// project, brush, clipboard or file list, queue the answers to the questions they expect, and only
// then run the menu action, because the answers are used up while the command runs. Results are
// read afterwards from currentProject, projectCount() and messages().
class ProjectCreationTest : public FrameColorCommandsTest {
protected:
    int32_t projectCount() const { return projectManager()->getCount(); }

    // The gradient collection of the colour plane, emptied, with range gradients added: each
    // {first index, length, speed}, cycling on.
    struct TCycle {
        int32_t first;
        int32_t length;
        int32_t speed;
    };
    // Replaces whatever gradients the project had, so the frame count of a cycling test depends on
    // the listed cycles alone. The order of the list is the index order in the collection, which
    // lets a test fetch the first one again with getGradient(0).
    static void setCycles(TProject &project, std::initializer_list<TCycle> cycles)
    {
        TGradientCollection &gradients = *project.getGradients(fctIndexedColor);
        gradients.clear();
        for (const TCycle &c : cycles) {
            TGradient *gradient = gradients.addGradient();
            // setRange takes the last index inclusively, hence the minus one: {20, 16, 4} covers
            // 20 to 35, which is 16 colours.
            gradient->setRange(c.first, c.first + c.length - 1);
            gradient->cycleEnabled = true;
            gradient->speed = c.speed;
            // The title carries the first index so that a test can recognise the gradient in a
            // message, as with "cycle 20".
            gradient->title = QStringLiteral("cycle %1").arg(c.first);
        }
    }

    // A palette whose entries all differ, so that every scroll shows.
    static void setDistinctPalette(TProject &project)
    {
        TRGBTable8 table{};
        // Red alone runs from 0 to 255, so no two entries can be equal even though blue wraps in
        // its byte: entry 40 gets 280 - 256 = 24.
        for (int32_t i = 0; i < 256; ++i)
            table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
        TProjectLayer &first = layer(project);
        project.setColorPalette(first.id(), 1, &table, fpsOverrideBackup, false);
    }

    // Compares the half-open index range from first to first + length and stops at the first
    // difference. Only red, green and blue count, so a change in the fourth member of an entry
    // goes unnoticed.
    static bool rangeChanged(const TFrame &before, const TFrame &after, int32_t first, int32_t length)
    {
        for (int32_t i = first; i < first + length; ++i) {
            const TRGBTableEntry &a = (*before.getRgbTablePtr())[size_t(i)];
            const TRGBTableEntry &b = (*after.getRgbTablePtr())[size_t(i)];
            if (a.red != b.red || a.green != b.green || a.blue != b.blue)
                return true;
        }
        return false;
    }

    TFrameClipboard &clipboard() { return *frameClipboard(); }
};

// --- creation dialog ---------------------------------------------------------------------------

TEST_F(ProjectCreationTest, NewProjectNeverStartsPaintingAShapeBrushInItsTransparentColour)
{
    // In the changing rows the expected foreground is the background plus one, kept within a byte:
    // 6 gives 7 and 255 gives 0.
    struct TCase {
        const char *name;
        TBrushType brushType;
        int32_t background;
        bool changes;
        int32_t expectedForeground; // for a change
    } cases[] = {
        {"rectangle, background 255 wraps to 0", BtRectangle, 255, true, 0},
        {"oval, background 6", BtOval, 6, true, 7},
        {"picture brush keeps its colour", BtPicture, 6, false, 0},
    };
    TBitmapBrush &brush = *bitmapBrush();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog's standard preset makes index 0 transparent.
        constexpr int32_t transparent = 0;
        brush.setBrushType(c.brushType);
        // The brush's own transparent index is deliberately different from the project's 0. The
        // check for 200 at the end shows that only the painting colour moved and the brush's
        // transparency stayed put.
        brush.setTransColor(200);
        brush.setColors(uint8_t(transparent), 200);
        // The foreground starts on index 0, the colour that will be transparent in the new
        // project, so the rule has something to react to in each row.
        FForm->selectForegroundColor(transparent, true);
        FForm->selectBackgroundColor(c.background, false);
        // The click must be arranged before the command runs, because the dialog is confirmed from
        // inside that run.
        whenShown<TDlgCreateProject>([](TDlgCreateProject &dialog) { dialog.OKBtn->click(); });
        run("miCreateProject", viaMenu);
        ASSERT_TRUE(FShown);
        ASSERT_NE(currentProject, nullptr);
        ASSERT_EQ(layer(*currentProject).transparentColor(), transparent);
        const int32_t expected = c.changes ? c.expectedForeground : transparent;
        EXPECT_EQ(sharedGlobalUIValues->foregroundColor(), expected);
        // In the row with background 255 the expected index 0 equals the starting one, so the
        // colour checks alone could not tell a change from no change. This flag does.
        EXPECT_EQ(sharedGlobalUIValues->forceForegroundColorTransparent(), !c.changes);
        if (c.changes) {
            EXPECT_EQ(brush.color(), expected);
            EXPECT_EQ(brush.transparentColor(), 200);
        }
    }
}

// --- from the brush and the clipboard ----------------------------------------------------------

TEST_F(ProjectCreationTest, BrushBecomesAProjectWithItsFramesAndTransparency)
{
    // The same brush serves both passes, first with its transparency held in a colour index and
    // then in an alpha plane.
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "brush with alpha" : "brush without alpha");
        TBitmapBrush &brush = *bitmapBrush();
        ASSERT_TRUE(brush.resize(5, 3, 2, TPlaneTypeSet{fctIndexedColor}));
        // Set before the frames are cleared: the untouched pixel (0, 0) is expected to hold 9 in
        // the new project.
        brush.setTransColor(9);
        brush.clearFrames();
        // The two frames are marked at different places with different values, so swapped or
        // duplicated frames would fail the pixel checks.
        brush.getFrame(fctIndexedColor, 1)->setPixel(1, 1, 40);
        brush.getFrame(fctIndexedColor, 2)->setPixel(4, 2, 41);
        if (alpha) {
            ASSERT_TRUE(brush.enableAlpha(true, 8));
        }
        // Read before the command, since creating the project uses up this number: the title takes
        // the old value and the counter then stands one higher.
        const int32_t number = TProject::untitledProjectCounter();
        const int32_t before = projectCount();

        run("miCreateProjectFromBrush", viaMenu);

        ASSERT_EQ(projectCount(), before + 1);
        TProject &project = *currentProject;
        EXPECT_EQ(project.getWidth(), 5);
        EXPECT_EQ(project.getHeight(), 3);
        ASSERT_EQ(project.getFrameCount(), 2);
        EXPECT_EQ(colorFrame(project, 1).getPixel(1, 1), 40);
        EXPECT_EQ(colorFrame(project, 2).getPixel(4, 2), 41);
        EXPECT_EQ(colorFrame(project, 1).getPixel(0, 0), 9);
        // Transparency must arrive in the form the brush had it. With alpha, index 9 becomes the
        // background colour and the alpha plane says what is clear; without alpha, 9 becomes the
        // project's transparent colour.
        EXPECT_EQ(project.isAlphaEnabled(), alpha);
        if (alpha) {
            // The background is the brush's transparent index; its pixels have zero alpha.
            EXPECT_EQ(project.getLayerStack().backgroundColorIndex, 9);
            EXPECT_EQ(layer(project).framePlanes()->getFrame(fctAlpha, 1)->getPixel(0, 0), 0);
            EXPECT_NE(layer(project).framePlanes()->getFrame(fctAlpha, 1)->getPixel(1, 1), 0);
        } else {
            EXPECT_EQ(project.transparentColorIndex(), 9);
        }
        EXPECT_TRUE(project.unsavedChanges());
        EXPECT_EQ(project.fileName(), QStringLiteral("Untitled %1").arg(number));
        EXPECT_EQ(TProject::untitledProjectCounter(), number + 1);
        // Undoes enableAlpha, as the brush belongs to the fixture's environment and not to this
        // loop.
        brush.disableAlpha();
    }
}

TEST_F(ProjectCreationTest, ClipboardFramesBecomeAProjectAndAnEmptyClipboardOffersNothing)
{
    clipboard().clear();
    QAction *submenu = FForm->menuItem(QStringLiteral("miNewProject"));
    ASSERT_TRUE(submenu && submenu->menu());
    // No menu really opens here, so its signal is sent by hand before the enabled state of the
    // entry is read.
    emit submenu->menu()->aboutToShow();
    EXPECT_FALSE(FForm->menuItem(QStringLiteral("miCreateProjectfromClipboard"))->isEnabled());
    const int32_t before = projectCount();
    // Calls the handler directly, past the disabled action, to show that the handler itself also
    // does nothing with an empty clipboard.
    FForm->miCreateProjectfromClipboardClick();
    EXPECT_EQ(projectCount(), before);

    // A local brush that only supplies frames for copyFrames; the application's own brush is not
    // involved.
    TBitmapBrush brush;
    ASSERT_TRUE(brush.resize(6, 4, 3, TPlaneTypeSet{fctIndexedColor}));
    brush.setTransColor(3);
    brush.clearFrames();
    // Both the column and the value depend on the frame number: frame 2 has 102 at (2, 2). A frame
    // in the wrong place would show twice over.
    for (int32_t f = 1; f <= 3; ++f)
        brush.getFrame(fctIndexedColor, f)->setPixel(f, 2, uint8_t(100 + f));
    ASSERT_TRUE(clipboard().copyFrames(brush));
    // The clipboard has changed since the last signal, so the menu gets another one before the
    // entry is used through it.
    emit submenu->menu()->aboutToShow();
    const int32_t number = TProject::untitledProjectCounter();

    run("miCreateProjectfromClipboard", viaMenu);

    ASSERT_EQ(projectCount(), before + 1);
    TProject &project = *currentProject;
    EXPECT_EQ(project.getWidth(), 6);
    EXPECT_EQ(project.getHeight(), 4);
    ASSERT_EQ(project.getFrameCount(), 3);
    for (int32_t f = 1; f <= 3; ++f)
        EXPECT_EQ(colorFrame(project, f).getPixel(f, 2), 100 + f) << "frame " << f;
    EXPECT_EQ(project.transparentColorIndex(), 3);
    EXPECT_TRUE(project.unsavedChanges());
    EXPECT_EQ(project.fileName(), QStringLiteral("Untitled %1").arg(number));
    EXPECT_EQ(TProject::untitledProjectCounter(), number + 1);
    clipboard().clear();
}

// --- colour cycling ----------------------------------------------------------------------------

TEST_F(ProjectCreationTest, OneGradientOf16ColoursAtSpeed4Gives16FramesOf250Ms)
{
    // The expected numbers follow from one gradient of 16 colours at 4 steps a second. A step
    // lasts 1000 / 4 = 250 ms, and after 16 steps the colours are back where they began, so 16
    // frames close the loop.
    TProject &source = *newProject(1, 8, 6);
    setDistinctPalette(source);
    colorFrame(source, 1).setPixel(2, 3, 77);
    setCycles(source, {{20, 16, 4}});
    // Taken before the command runs, so the expected palettes are built from the starting colours.
    const TFrame original(colorFrame(source, 1));
    FDialogs.queueMessageResult(mrYes); // the gradients and layer
    FDialogs.queueMessageResult(mrYes); // size and frame count
    FDialogs.queueMessageResult(mrOk);  // done

    run("miCreateFromColorCycling", viaMenu);

    ASSERT_NE(currentProject, &source);
    TProject &cycled = *currentProject;
    ASSERT_EQ(cycled.getFrameCount(), 16);
    EXPECT_EQ(cycled.getWidth(), 8);
    EXPECT_EQ(cycled.getHeight(), 6);
    // Carried through the loop and scrolled in place, so the steps add up: frame 1 compares with
    // no scroll, frame 2 with one and frame 16 with fifteen.
    TRGBTable8 expected = *original.getRgbTablePtr();
    for (int32_t f = 1; f <= 16; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(cycled.delays[size_t(f)], 250);
        EXPECT_EQ(colorFrame(cycled, f).getPixel(2, 3), 77);
        // Frame 1 shows the palette as it is; every later frame one more step.
        if (f > 1)
            source.getGradients(fctIndexedColor)->getGradient(0)->scrollGradientColors(&expected);
        // Compares the whole table byte for byte, so colours outside the gradient must have stayed
        // as they were too.
        EXPECT_EQ(std::memcmp(colorFrame(cycled, f).getRgbTablePtr()->data(), expected.data(), sizeof expected), 0);
    }
    EXPECT_FALSE(layer(cycled).isIndexedColorTablesEqual());
    const std::vector<QString> texts = messages();
    // One text for each queued answer, in the same order: the gradient question names the
    // gradient, and the closing message names the new project.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_TRUE(texts[0].contains(QStringLiteral("cycle 20")));
    EXPECT_TRUE(texts[2].contains(cycled.fileName()));
}

TEST_F(ProjectCreationTest, TwoGradientsStepOnTheFramesTheirSpeedsGive)
{
    // The first gradient steps each 250 ms and repeats after 16 / 4 = 4 seconds; the second steps
    // each 200 ms and repeats after 10 / 5 = 2 seconds. The longest delay that fits both steps is
    // 50 ms, and the common loop of 4 seconds then needs 80 frames.
    TProject &source = *newProject(1, 4, 4);
    setDistinctPalette(source);
    setCycles(source, {{10, 16, 4}, {40, 10, 5}});
    FDialogs.queueMessageResult(mrYes);
    FDialogs.queueMessageResult(mrYes);
    FDialogs.queueMessageResult(mrOk);

    run("miCreateFromColorCycling", viaMenu);

    TProject &cycled = *currentProject;
    ASSERT_EQ(cycled.getFrameCount(), 80);
    EXPECT_EQ(cycled.delays[1], 50);
    // The steps are found by comparing neighbouring frames over one gradient's range at a time.
    // The ranges 10 to 25 and 40 to 49 do not overlap, so a step of one gradient cannot be taken
    // for a step of the other.
    std::vector<int32_t> firstSteps, secondSteps;
    for (int32_t f = 2; f <= 80; ++f) {
        if (rangeChanged(colorFrame(cycled, f - 1), colorFrame(cycled, f), 10, 16))
            firstSteps.push_back(f);
        if (rangeChanged(colorFrame(cycled, f - 1), colorFrame(cycled, f), 40, 10))
            secondSteps.push_back(f);
    }
    // 250 ms is five frames of 50 ms, so the first gradient moves on frames 6, 11 and so on to 76;
    // 200 ms is four frames, giving 5, 9 and so on to 77. That is 15 and 19 steps, one short of
    // whole loops, because the last step happens when playback returns from frame 80 to frame 1.
    std::vector<int32_t> expectedFirst, expectedSecond;
    for (int32_t f = 6; f <= 76; f += 5)
        expectedFirst.push_back(f);
    for (int32_t f = 5; f <= 77; f += 4)
        expectedSecond.push_back(f);
    EXPECT_EQ(firstSteps, expectedFirst);
    EXPECT_EQ(secondSteps, expectedSecond);
}

TEST_F(ProjectCreationTest, ColourCyclingRefusalsComeBeforeAnyProject)
{
    // The 12000 comes from loops of 24 / 5 = 4.8 and 25 / 4 = 6.25 seconds, which meet after 600
    // seconds; speeds 5 and 4 need 20 frames a second, and 600 * 20 = 12000. In the last row the
    // four speeds share no factor, so their common multiple is near 10 to the power 24, beyond 64
    // bits.
    struct TCase {
        const char *name;
        std::vector<TCycle> cycles;
        bool asks;         // the gradients question comes first
        const char *shown; // in the refusal
    } cases[] = {
        {"no cycling gradient", {}, false, "No gradient"},
        {"12000 frames", {{10, 24, 5}, {40, 25, 4}}, true, "12000"},
        // Speeds whose common multiple leaves any integer behind still meet the refusal.
        {"huge multiples saturate", {{10, 4, 1000003}, {20, 4, 1000033}, {30, 4, 1000037}, {40, 4, 999983}}, true,
         "frames"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TProject &source = *newProject(1, 4, 4);
        // Filled by hand because setCycles takes an initializer list, and the vector stored in a
        // case does not convert to one.
        TGradientCollection &gradients = *source.getGradients(fctIndexedColor);
        gradients.clear();
        for (const TCycle &cycle : c.cycles) {
            TGradient *gradient = gradients.addGradient();
            gradient->setRange(cycle.first, cycle.first + cycle.length - 1);
            gradient->cycleEnabled = true;
            gradient->speed = cycle.speed;
        }
        // Counted after newProject, so the source project is already included and an unchanged
        // count means the command added nothing.
        const int32_t before = projectCount();
        FDialogs.clearCalls();
        if (c.asks)
            FDialogs.queueMessageResult(mrYes);
        FDialogs.queueMessageResult(mrOk);

        run("miCreateFromColorCycling", viaMenu);

        EXPECT_EQ(projectCount(), before);
        EXPECT_EQ(currentProject, &source);
        const std::vector<QString> texts = messages();
        // A refusal that depends on the frame count follows the gradient question, which makes two
        // texts; without a cycling gradient there is nothing to ask about and the refusal stands
        // alone.
        ASSERT_EQ(texts.size(), c.asks ? 2u : 1u);
        EXPECT_TRUE(texts.back().contains(QString::fromLatin1(c.shown))) << texts.back().toStdString();
    }
}

TEST(ColorCyclingPlanTest, CountsFramesForAnyNumberOfGradients)
{
    TGradientCollection gradients(fctIndexedColor);
    // More gradients than a fixed table would hold; only the last one cycles.
    for (int32_t i = 0; i < 70; ++i) {
        TGradient *gradient = gradients.addGradient();
        gradient->setRange(0, 15);
        gradient->speed = 4;
        gradient->cycleEnabled = i == 69;
    }
    const TColorCyclingPlan plan = planColorCycling(gradients);
    // The plan keeps an entry for each gradient, cycling or not, so an index into periods matches
    // the index in the collection. Gradients that do not cycle hold 0.
    ASSERT_EQ(plan.periods.size(), 70u);
    // 16 colours at speed 4 make a loop of 4 seconds, stored as 16 * 100 / 4 = 400.
    EXPECT_EQ(plan.periods[69], 400);
    EXPECT_EQ(plan.periods[0], 0);
    EXPECT_EQ(plan.frameCount, 16);

    // Covers a multiple of the other value, coprime values, equal values and 1. With maxMultiple
    // as an input the result must be maxMultiple itself and not a larger number.
    struct TCase {
        int64_t a, b, expected;
    } cases[] = {{400, 200, 400}, {4, 5, 20}, {7, 7, 7}, {1, 9, 9},
                 {TColorCyclingPlan::maxMultiple, 3, TColorCyclingPlan::maxMultiple}};
    for (const TCase &c : cases)
        EXPECT_EQ(saturatedLeastCommonMultiple(c.a, c.b), c.expected) << c.a << " " << c.b;
}

// --- undo history ------------------------------------------------------------------------------

TEST_F(ProjectCreationTest, UndoHistoryChecksRunInOrderAndOnlyTheFirstFailureShows)
{
    // The rows break several conditions at once and name the one that must win. Going down the
    // table, the reason reported by one row is removed in the next, which fixes the order: no
    // changes, more than one frame, tile map, pattern drawing, unsaved changes.
    struct TCase {
        const char *name;
        int32_t frames;
        bool changes;
        bool tileMap;
        bool pattern;
        bool unsaved;
        const char *key; // empty: an animation is made
    } cases[] = {
        {"no changes, two frames", 2, false, false, false, true,
         "STRING_CONST.error.createFromModificationHistory.noChangesAvailable"},
        {"two frames, tile map", 2, true, true, false, true,
         "STRING_CONST.error.createFromModificationHistory.onlySingleFrameProjects"},
        {"tile map, pattern, unsaved", 1, true, true, true, true, "STRING_CONST.tileMapping.error.functionNotAvailable"},
        {"pattern, unsaved", 1, true, false, true, true,
         "STRING_CONST.general.error.disablePatternDrawingBeforeUsingThisFunction"},
        {"unsaved", 1, true, false, false, true, "STRING_CONST.error.createFromModificationHistory.unsavedChanges"},
        {"saved", 1, true, false, false, false, ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TProject &project = *newProject(c.frames, 4, 3);
        if (c.changes)
            for (int32_t step = 0; step < 2; ++step) {
                // The state is saved before the pixel is changed, so two rounds leave two history
                // entries plus the current picture. The successful case therefore expects three
                // frames.
                ASSERT_TRUE(TOperationUtil::saveFrameData(project, QString(), 1, false));
                colorFrame(project, 1).setPixel(step, 0, uint8_t(50 + step));
            }
        if (c.pattern) {
            ASSERT_TRUE(project.enablePatternDrawing(true));
        }
        if (c.tileMap)
            project.projectType = ptTileMap;
        // Set last, so the flag has the value of the case whatever the edits and switches above
        // did to it.
        project.setUnsavedChanges(c.unsaved);
        const int32_t before = projectCount();
        FDialogs.clearCalls();

        run("miCreateAnimationFromUndoHistory", viaMenu);

        const std::vector<QString> texts = messages();
        if (*c.key) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], getTextValue(QString::fromLatin1(c.key)));
            EXPECT_EQ(projectCount(), before);
            EXPECT_EQ(currentProject, &project);
        } else {
            EXPECT_TRUE(texts.empty());
            ASSERT_EQ(projectCount(), before + 1);
            EXPECT_NE(currentProject, &project);
            EXPECT_EQ(currentProject->getFrameCount(), 3);
            EXPECT_FALSE(project.unsavedChanges());
        }
        // The project type and pattern drawing were switched on only to provoke a refusal, so both
        // are put back before the next case creates its project.
        project.projectType = ptUnspecified;
        if (c.pattern)
            project.enablePatternDrawing(false);
    }
}

// --- project settings and layer effects --------------------------------------------------------

TEST_F(ProjectCreationTest, ProjectSettingsAndLayerEffectsOpenTheirDialogs)
{
    // Pairs with uninstallLayerDialogs at the end of the test.
    installLayerDialogs();
    TProject &project = *newProject(1, 8, 8);
    struct TCase {
        const char *item;
        const char *dialog;
    } cases[] = {
        {"miProjectSettings", "TDlgProjectSettings"},
        {"shortCutOpenLayerEffectsSettings", "TDlgLayerRenderOptions"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.item);
        // Stays empty when no dialog appears, so the name comparison below also fails in that
        // case.
        QString shown;
        // Waiting for the base class QDialog catches a wrong dialog as well, and the meta-object
        // then gives the name of its actual class. Rejecting it closes the dialog so that run can
        // return.
        whenModalShows<QDialog>(FForm.get(), [&shown](QDialog &dialog) {
            shown = QString::fromLatin1(dialog.metaObject()->className());
            dialog.reject();
        });
        run(c.item, viaMenu);
        EXPECT_EQ(shown, QString::fromLatin1(c.dialog));
    }
    // Both dialogs were cancelled up to here, so the project must still count as unchanged.
    EXPECT_FALSE(project.unsavedChanges());
    // Confirmed settings mark the project unsaved.
    whenShown<TDlgProjectSettings>([](TDlgProjectSettings &dialog) { dialog.OkBtn->click(); });
    run("miProjectSettings", viaMenu);
    EXPECT_TRUE(FShown);
    EXPECT_TRUE(project.unsavedChanges());
    uninstallLayerDialogs();
}

// --- image series through the menu -------------------------------------------------------------

class ImageSeriesCommandTest : public ProjectCreationTest {
protected:
    // An indexed PNG of the size whose pixel (0, 0) is mark.
    QString writeImage(const QString &name, int32_t width, int32_t height, uint8_t mark)
    {
        QImage image(width, height, QImage::Format_Indexed8);
        QList<QRgb> colors;
        // All 256 entries differ, so an index in the written file stands for just one colour.
        for (int32_t i = 0; i < 256; ++i)
            colors << qRgb(i, i, 255 - i);
        image.setColorTable(colors);
        // Pixels other than the mark hold index 1, which lets a test tell picture area from
        // cleared frame area.
        image.fill(1);
        image.setPixel(0, 0, mark);
        const QString path = FFolder.filePath(name);
        // An ASSERT macro returns without a value and cannot be used in a function that returns a
        // string, so a failed save is only recorded here.
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // Stands in for the file dialog. The values are captured by copy because the callback runs
    // after this function has returned, and it stays in place for later commands until another
    // answer replaces it. With ok false the files are still filled in, so the command has to heed
    // the return value.
    void answer(const QStringList &files, int32_t alignX = 0, int32_t alignY = 0, bool ok = true)
    {
        FForm->askImageSeries = [files, alignX, alignY, ok](QStringList &chosen, int32_t &x, int32_t &y) {
            chosen = files;
            x = alignX;
            y = alignY;
            return ok;
        };
    }

    // Frames are cleared to the layer's transparent index, 0 for a layer without one.
    static int32_t clearIndex(TProject &project) { return std::max(layer(project).transparentColor(), 0); }

    // Removed with its contents when the fixture object is destroyed. Google Test builds a new
    // fixture for each test, so tests can reuse names such as a.png.
    QTemporaryDir FFolder;
};

TEST_F(ImageSeriesCommandTest, AppendingThreeImagesIsOneUndoStep)
{
    TProject &project = *newProject(5, 16, 12);
    numberFrames(project);
    // One image fits the 16 by 12 frame, one is larger and one is smaller. Their marks 60, 61 and
    // 62 land on frames 6, 7 and 8, hence the expected 54 + f.
    answer({writeImage(QStringLiteral("a.png"), 16, 12, 60), writeImage(QStringLiteral("b.png"), 40, 30, 61),
            writeImage(QStringLiteral("c.png"), 8, 6, 62)});
    const int32_t steps = history(project).getPosition();

    run("miLoadAnimationAsSingleImages", viaMenu);

    ASSERT_EQ(project.getFrameCount(), 8);
    EXPECT_EQ(project.getWidth(), 16);
    for (int32_t f = 6; f <= 8; ++f) {
        const TFrame &frame = colorFrame(project, f);
        EXPECT_EQ(frame.width(), 16) << f;
        EXPECT_EQ(frame.height(), 12) << f;
        EXPECT_EQ(frame.getPixel(0, 0), 54 + f) << f;
    }
    // The larger image is cut at the frame's edges; the smaller leaves the rest cleared.
    EXPECT_EQ(colorFrame(project, 7).getPixel(15, 11), 1);
    EXPECT_EQ(colorFrame(project, 8).getPixel(15, 11), clearIndex(project));
    // The frame settings remember the file a frame came from.
    EXPECT_EQ(project.timeLine()->getFrameSettings(7)->imageFileName, FFolder.filePath(QStringLiteral("b.png")));
    EXPECT_EQ(history(project).getPosition(), steps + 1);

    // A single undo must take away all three frames, and a single redo must bring them back with
    // their pixels.
    undo(project);
    EXPECT_EQ(project.getFrameCount(), 5);
    EXPECT_EQ(colorFrame(project, 5).getPixel(0, 0), 5);
    TOperationUtil::executeStandardRedo(&project);
    ASSERT_EQ(project.getFrameCount(), 8);
    EXPECT_EQ(colorFrame(project, 7).getPixel(0, 0), 61);
}

TEST_F(ImageSeriesCommandTest, CancellingTheDialogChangesNothing)
{
    TProject &project = *newProject(2, 16, 12);
    answer({writeImage(QStringLiteral("a.png"), 16, 12, 60)}, 0, 0, false);
    const int32_t before = projectCount();
    // Cancelling counts as success in both modes, unlike an empty selection or a declined size
    // question, which return false in the tests further down. No message may appear either.
    EXPECT_TRUE(FForm->loadAsSingleImages(true));
    EXPECT_TRUE(FForm->loadAsSingleImages(false));
    EXPECT_EQ(project.getFrameCount(), 2);
    EXPECT_EQ(projectCount(), before);
    EXPECT_TRUE(messages().empty());
}

TEST_F(ImageSeriesCommandTest, PatternDrawingRefusesAppendingImages)
{
    TProject &project = *newProject(2, 16, 12);
    ASSERT_TRUE(project.enablePatternDrawing(true));
    bool asked = false;
    // The assignment both records the call and returns true. The refusal has to come before the
    // user is asked for files, so this must not be reached.
    FForm->askImageSeries = [&asked](QStringList &, int32_t &, int32_t &) { return asked = true; };

    run("miLoadAnimationAsSingleImages", viaMenu);

    EXPECT_FALSE(asked);
    EXPECT_EQ(project.getFrameCount(), 2);
    const std::vector<QString> texts = messages();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], getTextValue(QStringLiteral("STRING_CONST.general.error.disablePatternDrawingBeforeUsingThisFunction")));
    project.enablePatternDrawing(false);
}

TEST_F(ImageSeriesCommandTest, CreateFromImagesMakesAProjectOfTheNeededSize)
{
    newProject(1, 16, 12);
    // The needed size is the largest extent including the offset: the width is 105 + 10 = 115 and
    // the height is 25 + 0 = 25.
    answer({writeImage(QStringLiteral("a.png"), 100, 20, 60), writeImage(QStringLiteral("b.png"), 105, 25, 61)}, 10,
           0);
    const int32_t before = projectCount();
    FDialogs.queueMessageResult(mrYes); // size and frame count

    run("miCreateProjectFromImages", viaMenu);

    ASSERT_EQ(projectCount(), before + 1);
    TProject &project = *currentProject;
    EXPECT_EQ(project.getWidth(), 115);
    EXPECT_EQ(project.getHeight(), 25);
    ASSERT_EQ(project.getFrameCount(), 2);
    // The offset of 10 moves the mark from (0, 0) to (10, 0), and the strip to the left of the
    // picture stays cleared.
    EXPECT_EQ(colorFrame(project, 1).getPixel(10, 0), 60);
    EXPECT_EQ(colorFrame(project, 2).getPixel(10, 0), 61);
    EXPECT_EQ(colorFrame(project, 2).getPixel(0, 0), clearIndex(project));
}

// In a project with alpha, an image placed off the origin or of another size than the frames gets
// an alpha frame of its own size placed with it: opaque wherever a picture without alpha lands.
TEST_F(ImageSeriesCommandTest, ImagesPlacedOffTheOriginInAProjectWithAlphaAreOpaqueWhereTheyLand)
{
    // The last argument asks for a project with alpha.
    TProject &project = *newProject(1, 16, 12, true);
    answer({writeImage(QStringLiteral("a.png"), 10, 8, 60), writeImage(QStringLiteral("b.png"), 16, 12, 61)}, 2, 1);

    run("miLoadAnimationAsSingleImages", viaMenu);

    ASSERT_EQ(project.getFrameCount(), 3);
    for (int32_t f = 2; f <= 3; ++f) {
        SCOPED_TRACE(f);
        const int32_t width = f == 2 ? 10 : 16;
        const int32_t height = f == 2 ? 8 : 12;
        const TFrame *alpha = project.getFramePlane(f, fctAlpha);
        ASSERT_NE(alpha, nullptr);
        // The alpha plane has the size of the frame even where the picture is smaller, as with the
        // 10 by 8 image.
        ASSERT_EQ(alpha->width(), 16);
        ASSERT_EQ(alpha->height(), 12);
        EXPECT_EQ(colorFrame(project, f).getPixel(2, 1), 58 + f);
        // Walks only the area the picture covers, cut at the frame's edges: x 2 to 11 and y 1 to 8
        // for the first image, x 2 to 15 and y 1 to 11 for the second. Opacity is read through the
        // alpha plane's colour table and not from the raw index.
        for (int32_t y = 1; y < std::min(12, 1 + height); ++y)
            for (int32_t x = 2; x < std::min(16, 2 + width); ++x)
                ASSERT_EQ(alpha->getRgbTableEntry(alpha->getPixel(x, y)).red, 255) << x << "," << y;
    }
}

// A picture with an alpha of its own, placed off the origin, brings that alpha with it: every
// pixel of it, not only a corner of it over a flat fill.
TEST_F(ImageSeriesCommandTest, APicturesOwnAlphaIsPlacedWithItOffTheOrigin)
{
    TProject &project = *newProject(1, 16, 12, true);
    // Opaque on the left half, clear on the right, over every row.
    QImage image(10, 8, QImage::Format_ARGB32);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 10; ++x)
            image.setPixel(x, y, qRgba(200, 40, 40, x < 5 ? 255 : 0));
    const QString file = FFolder.filePath(QStringLiteral("half.png"));
    ASSERT_TRUE(image.save(file, "PNG"));
    answer({file}, 2, 1);

    run("miLoadAnimationAsSingleImages", viaMenu);

    ASSERT_EQ(project.getFrameCount(), 2);
    const TFrame *alpha = project.getFramePlane(2, fctAlpha);
    ASSERT_NE(alpha, nullptr);
    // Walks the picture's own coordinates and adds the offset: picture pixel (4, 0) is opaque and
    // lands at (6, 1), while (5, 0) is clear and lands at (7, 1).
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 10; ++x)
            ASSERT_EQ(alpha->getPixel(2 + x, 1 + y), x < 5 ? 255 : 0)
                << "picture pixel " << x << "," << y;
}

TEST(ImageSeriesNamesTest, AlphaPlaneFilesAreKnownByTheirNameEnd)
{
    // The ending must be exactly ".alpha.png", with its leading dot and in lower case. A name made
    // of nothing but that ending still counts, while "alpha.png" lacks the dot.
    struct TCase {
        const char *name;
        bool alphaPlane;
    } cases[] = {
        {"/tmp/walk.alpha.png", true}, {"walk.alpha.png", true}, {".alpha.png", true}, {"alpha.png", false},
        {"a.png", false},              {"walk.png", false},      {"walk.ALPHA.png", false},
        {"walk.alpha.jpeg", false},    {"walk.alphapng", false}, {"", false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(isAlphaPlaneFileName(QString::fromLatin1(c.name)), c.alphaPlane) << c.name;
}

TEST_F(ImageSeriesCommandTest, AlphaPlaneFilesAreLeftOutWhereverTheyStand)
{
    newProject(1, 16, 12);
    const QString walk = writeImage(QStringLiteral("walk.png"), 16, 12, 60);
    const QString walkAlpha = writeImage(QStringLiteral("walk.alpha.png"), 16, 12, 61);
    // Both orders are tried because the file must be dropped by its name and not by its position
    // after the picture it belongs to. The mark 60 shows that the picture was kept, as the alpha
    // file carries 61.
    for (const QStringList &files : {QStringList{walkAlpha, walk}, QStringList{walk, walkAlpha}}) {
        FDialogs.queueMessageResult(mrYes);
        answer(files);
        run("miCreateProjectFromImages", viaMenu);
        ASSERT_EQ(currentProject->getFrameCount(), 1);
        EXPECT_EQ(colorFrame(*currentProject, 1).getPixel(0, 0), 60);
    }
    // Only alpha-plane files: nothing to load, no project.
    const int32_t before = projectCount();
    FDialogs.clearCalls();
    answer({walkAlpha});
    // Having nothing left to load returns false without a message, whereas a cancelled dialog
    // returns true.
    EXPECT_FALSE(FForm->loadAsSingleImages(false));
    EXPECT_EQ(projectCount(), before);
    EXPECT_TRUE(messages().empty());
}

TEST_F(ImageSeriesCommandTest, UnreadableFilesAreReportedAndLeftOut)
{
    newProject(1, 16, 12);
    // Two ways to fail: a picture extension with unreadable content, and an extension that is no
    // picture format. They stand before and after the good file, so loading must carry on past a
    // failure.
    QFile bad(FFolder.filePath(QStringLiteral("bad.png")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture at all");
    bad.close();
    QFile notes(FFolder.filePath(QStringLiteral("notes.xyz")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("text");
    notes.close();
    answer({bad.fileName(), writeImage(QStringLiteral("good.png"), 16, 12, 60), notes.fileName()});
    // Two reports are confirmed first, one for each bad file, and the Yes then answers the size
    // question for the remaining image.
    FDialogs.queueMessageResult(mrOk);
    FDialogs.queueMessageResult(mrOk);
    FDialogs.queueMessageResult(mrYes);
    const int32_t before = projectCount();

    run("miCreateProjectFromImages", viaMenu);

    ASSERT_EQ(projectCount(), before + 1);
    ASSERT_EQ(currentProject->getFrameCount(), 1);
    EXPECT_EQ(colorFrame(*currentProject, 1).getPixel(0, 0), 60);
    const std::vector<QString> texts = messages();
    ASSERT_EQ(texts.size(), 3u);
    // Both reports end with the file's path in brackets, so the user can tell which file was left
    // out.
    EXPECT_TRUE(texts[0].endsWith(QStringLiteral(" (") + bad.fileName() + QLatin1Char(')'))) << texts[0].toStdString();
    EXPECT_TRUE(texts[1].startsWith(getTextValue(QStringLiteral("STRING_CONST.018E")))) << texts[1].toStdString();
    EXPECT_TRUE(texts[1].endsWith(QStringLiteral("\r\n\r\n (") + notes.fileName() + QLatin1Char(')')));
}

TEST_F(ImageSeriesCommandTest, NeededSizeIsClampedOnBothSides)
{
    newProject(1, 16, 12);
    struct TCase {
        const char *name;
        // The needed size is picture plus offset, held between 1 and 32768: 32760 + 10 = 32770
        // becomes 32768, while 20 - 30 = -10 and 10 - 30 = -20 both become 1.
        int32_t width, height, alignX, alignY;
        const char *size;
    } cases[] = {
        {"wide", 32760, 2, 10, 0, "32768x2"},
        {"high", 2, 32760, 0, 10, "2x32768"},
        {"negative offsets", 20, 10, -30, -30, "1x1"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The size question is answered No: the clamp shows in it, and nothing is made.
        const QString file = writeImage(QStringLiteral("%1.png").arg(QString::fromLatin1(c.name)), c.width, c.height, 60);
        answer({file}, c.alignX, c.alignY);
        FDialogs.clearCalls();
        FDialogs.queueMessageResult(mrNo);
        FDialogs.queueMessageResult(mrOk);
        const int32_t before = projectCount();
        // A declined size question counts as not loaded, so the call returns false.
        EXPECT_FALSE(FForm->loadAsSingleImages(false));
        EXPECT_EQ(projectCount(), before);
        const std::vector<QString> texts = messages();
        ASSERT_FALSE(texts.empty());
        EXPECT_TRUE(texts[0].contains(QString::fromLatin1(c.size))) << texts[0].toStdString();
    }
}

TEST_F(ImageSeriesCommandTest, AlphaWinsOverTransparentColours)
{
    newProject(1, 16, 12);
    // An indexed image whose index 5 is transparent, and a true-colour image with alpha.
    QImage keyed(16, 12, QImage::Format_Indexed8);
    QList<QRgb> colors;
    // An entry with zero alpha in the colour table is what marks index 5 as transparent in an
    // indexed image.
    for (int32_t i = 0; i < 256; ++i)
        colors << (i == 5 ? qRgba(0, 0, 0, 0) : qRgb(i, 255 - i, 9));
    keyed.setColorTable(colors);
    keyed.fill(5);
    keyed.setPixel(3, 3, 30);
    const QString keyedFile = FFolder.filePath(QStringLiteral("a_keyed.png"));
    ASSERT_TRUE(keyed.save(keyedFile, "PNG"));
    QImage translucent(16, 12, QImage::Format_ARGB32);
    translucent.fill(qRgba(0, 0, 0, 0));
    translucent.setPixel(2, 2, qRgba(200, 10, 10, 255));
    const QString alphaFile = FFolder.filePath(QStringLiteral("b_alpha.png"));
    ASSERT_TRUE(translucent.save(alphaFile, "PNG"));

    // The keyed image is the same in both rows. Alone it gives the project transparent colour 5;
    // next to an image with real alpha, the project gets an alpha plane and index 5 must no longer
    // be its transparent colour.
    struct TCase {
        const char *name;
        QStringList files;
        bool alpha;
    } cases[] = {
        {"transparent colour only", {keyedFile}, false},
        {"with an alpha image", {keyedFile, alphaFile}, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.files);
        FDialogs.queueMessageResult(mrYes);
        run("miCreateProjectFromImages", viaMenu);
        TProject &project = *currentProject;
        ASSERT_EQ(project.getFrameCount(), int32_t(c.files.size()));
        EXPECT_EQ(project.isAlphaEnabled(), c.alpha);
        if (c.alpha) {
            EXPECT_NE(project.transparentColorIndex(), 5);
            // Frame 2 comes from the second file, the true-colour image, whose only opaque pixel
            // is (2, 2).
            const TFrame *alpha = layer(project).framePlanes()->getFrame(fctAlpha, 2);
            ASSERT_NE(alpha, nullptr);
            EXPECT_EQ(alpha->getPixel(2, 2), 255);
            EXPECT_EQ(alpha->getPixel(0, 0), 0);
        } else {
            EXPECT_EQ(project.transparentColorIndex(), 5);
        }
    }
}

} // namespace
