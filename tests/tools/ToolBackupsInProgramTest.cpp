// What the tools start from in the running program: the selection's backup after the undo and
// redo of an inversion, and the frame's backups while a filled shape waits for the direction of
// its fill. A move, an edit or a cancel of the selection, and the fill's Escape and undo, give
// back exactly what the user had.

#include <gtest/gtest.h>

#include "../AllocationFailure.h"
#include "../FileWriteFailure.h"
#include "../LargeAllocationFailure.h"
#include "../CanvasPixels.h"
#include "../ProgramFixture.h"
#include "ToolProgramTest.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSpinBox>

#include <functional>
#include <vector>

#include "canvas/ui/DrawingAreaFrame.h"
#include "commands/ui/DlgResizeProject.h"
#include "core/BooleanMap.h"
#include "core/ShortCut.h"
#include "core/ToolSettings.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "mainwindow/ui/MenuShortcutAdapter.h"
#include "shell/KeyboardShortcuts.h"
#include "tools/ui/Toolbox.h"

namespace {

// The selection as a set of "x,y" texts in row order; empty while it is off.
QStringList selectedPixels(TProject &project)
{
    QStringList found;
    if (!project.isPixelSelectionEnabled())
        return found;
    const TBooleanMap &map = *project.pixelSelection()->map();
    for (int32_t y = 0; y < map.height(); ++y)
        for (int32_t x = 0; x < map.width(); ++x)
            if (map.getValue(x, y))
                found << QStringLiteral("%1,%2").arg(x).arg(y);
    return found;
}

// The pixels of the area, or (inverted) of the project outside it.
QStringList pixelsOfArea(const TProject &project, const TRectangle &area, bool inverted)
{
    QStringList found;
    for (int32_t y = 0; y < project.getHeight(); ++y)
        for (int32_t x = 0; x < project.getWidth(); ++x)
            if (area.isInArea(TPoint(x, y)) != inverted)
                found << QStringLiteral("%1,%2").arg(x).arg(y);
    return found;
}

std::vector<uint8_t> activeColors(TProject &project)
{
    std::vector<uint8_t> colors;
    const TFrame &frame = activeColorFrame(project);
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x)
            colors.push_back(frame.getPixel(x, y));
    return colors;
}

class ToolBackupsInProgramTest : public ToolProgramTest {
protected:
    void SetUp() override
    {
        ToolProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        FFillMode = shapeFillModeSettings->fillMode;
    }

    void TearDown() override
    {
        shapeFillModeSettings->fillMode = FFillMode;
        ToolProgramTest::TearDown();
    }

    // The mouse from one pixel to another along a line, pixel by pixel, with the buttons held.
    static void moveAlong(TPoint from, TPoint to, Qt::MouseButtons buttons)
    {
        const int32_t steps = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
        for (int32_t i = 1; i <= steps; ++i)
            mouseAt(QEvent::MouseMove, Qt::NoButton, buttons,
                    TPoint(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps));
    }
    static void click(TPoint pixel, Qt::MouseButton button = Qt::LeftButton)
    {
        mouseAt(QEvent::MouseButtonPress, button, button, pixel);
        mouseAt(QEvent::MouseButtonRelease, button, Qt::NoButton, pixel);
    }
    // The pencil with a brush of one pixel in colour 250, which no pattern pixel has.
    void choosePencil()
    {
        chooseTool(tlPaintContinuous);
        TBitmapBrush &brush = *bitmapBrush();
        ASSERT_TRUE(brush.resize(1, 1, 1, TPlaneTypeSet{fctIndexedColor}));
        brush.getFrame(fctIndexedColor, 1)->fill(250);
        brush.setColors(250, 0);
        sharedGlobalUIValues->setForegroundDrawingColor(250);
        letTimePass(1);
    }
    // The project's width changed through the resize dialog, the height kept; no idle time after.
    void resizeWidthTo(int32_t width)
    {
        FAnswerer.answerOnce("TDlgResizeProject", [width](QWidget &window) {
            auto &dialog = static_cast<TDlgResizeProject &>(window);
            dialog.checkBoxAspectRatio->setChecked(false);
            dialog.spinEditWidth->setValue(width);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(&dialog, &enter);
        });
        FForm->triggerItem("miResizeFrame");
    }
    // Closes the project; asked whether to save the changes, the user says No.
    void closeWithoutSaving()
    {
        FAnswerer.answerOnce("QMessageBox", [](QWidget &window) {
            if (QAbstractButton *no = static_cast<QMessageBox &>(window).button(QMessageBox::No))
                no->click();
        });
        closeCurrentProject();
    }

    TShapeFillMode FFillMode = ftPaintMode;
};

// --- the selection's backup -----------------------------------------------------------------------

// The inversion of a rectangle selected with the tool, undone (or undone and redone); then the
// selection is moved and the move undone, or a new rectangle is dragged and cancelled with
// Escape. Either way the selection is the one the user had before the move or the drag.
TEST_F(ToolBackupsInProgramTest, ASelectionMovedOrEditedAfterTheUndoOfAnInversion)
{
    struct TCase {
        const char *name;
        std::vector<const char *> commands;
        bool inverted;
        bool move;
    };
    const TCase cases[] = {
        {"undone, then moved and the move undone", {"miInvertSelection", "miUndo"}, false, true},
        {"undone and redone, then a drag cancelled", {"miInvertSelection", "miUndo", "miRedo"}, true, false},
        {"undone, then a drag cancelled", {"miInvertSelection", "miUndo"}, false, false},
    };
    const TRectangle rectangle = TRectangle::fromValues(6, 5, 9, 7);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TProject *project = openPattern(32, 24);
        ASSERT_NE(project, nullptr);
        chooseTool(tlRectangleSelection);
        drag(rectangle.getTopLeft(), rectangle.getBottomRight());
        letTimePass(1);
        ASSERT_EQ(selectedPixels(*project), pixelsOfArea(*project, rectangle, false));
        for (const char *command : c.commands)
            run(command);
        const QStringList expected = pixelsOfArea(*project, rectangle, c.inverted);
        ASSERT_EQ(selectedPixels(*project), expected);

        if (c.move) {
            // A drag that starts on a selected pixel moves the selection.
            const TPoint from(rectangle.left + 2, rectangle.top + 2);
            drag(from, TPoint(from.x + 5, from.y + 3));
            letTimePass(1);
            ASSERT_EQ(selectedPixels(*project),
                      pixelsOfArea(*project, TRectangle::fromValues(rectangle.left + 5, rectangle.top + 3,
                                                                    rectangle.width, rectangle.height),
                                   false));
            run("miUndo");
        } else {
            // A new rectangle over part of the old one, dragged and given up.
            const TPoint from(2, 2);
            mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, from);
            mouseAt(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
            moveAlong(from, TPoint(12, 14), Qt::LeftButton);
            canvasKey(Qt::Key_Escape);
            mouseAt(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, TPoint(12, 14));
            letTimePass(1);
        }
        EXPECT_EQ(selectedPixels(*project), expected);
        closeCurrentProject();
    }
}

// A full selection inverted (which switches it off), and the inversion undone with each allocation
// on the way failing in turn: the undo either brings the full selection back or says why and
// stays where it is, for the next undo to bring it back.
TEST_F(ToolBackupsInProgramTest, UndoingTheInversionOfAFullSelectionWithoutTheMemory)
{
    TProject *project = openPattern(32, 24);
    ASSERT_NE(project, nullptr);
    TOperationHistory &history = *project->operationHistory();
    const QStringList everything = pixelsOfArea(*project, project->getSizeAsRectangle(false), false);
    const QString memoryText = getTextValue(QStringLiteral("STRING_CONST.000D"));
    TAllocationFailure failure;
    int32_t refusedAndSaid = 0;
    for (int32_t n = 0; n < 100; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        run("miSelectAll");
        run("miInvertSelection");
        ASSERT_FALSE(project->isPixelSelectionEnabled());
        const int32_t position = history.getPosition();
        collectMessages();
        const bool reached = failure.run(n, [this] { run("miUndo"); });
        letTimePass(1);
        if (history.getPosition() == position) {
            EXPECT_EQ(FMessages, QStringList{memoryText});
            EXPECT_FALSE(project->isPixelSelectionEnabled());
            ++refusedAndSaid;
            run("miUndo");
        } else {
            EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_EQ(history.getPosition(), position - 1);
        EXPECT_EQ(selectedPixels(*project), everything);
        run("miSelectNone");
        if (!reached)
            break;
    }
    EXPECT_GT(refusedAndSaid, 0);
}

// --- a stroke short of memory ---------------------------------------------------------------------

// A pencil stroke with each allocation on its way failing in turn, once with the frame's backups
// made and once right after a resize (the backups are made again at the press): the stroke either
// stays as a step whose undo gives back the picture before it, or it is not there at all and the
// user is told why, once. (So far every failing allocation of a stroke this small leaves it a step.)
TEST_F(ToolBackupsInProgramTest, AStrokeShortOfMemoryIsAStepOrNotThere)
{
    const QString memoryText = getTextValue(QStringLiteral("STRING_CONST.000D"));
    // The pixel blocks fail on a small project; the other large allocations (the stroke's maps,
    // lists and copies) need a project whose rows and planes are that large.
    struct TSource {
        const char *name;
        bool large;
        int32_t width;
        int32_t height;
    };
    for (const TSource &source : {TSource{"large allocations", true, 600, 400}, TSource{"pixel blocks", false, 32, 24}})
        for (const bool resized : {false, true}) {
            SCOPED_TRACE(testing::Message() << source.name << (resized ? ", right after a resize" : ", the backups made"));
            collectMessages();
            TProject *project = openPattern(source.width, source.height);
            ASSERT_NE(project, nullptr) << FMessages.join(QLatin1Char('|')).toStdString();
            // The corner the stroke goes through in view.
            mainCanvasView()->setZoomFactorAndCenter(4.0f, TFloatPoint::from(16, 12));
            TOperationHistory &history = *project->operationHistory();
            choosePencil();
            ASSERT_FALSE(HasFatalFailure());
            TAllocationFailure blocks;
            TLargeAllocationFailure large;
            const auto runFailing = [&](int32_t n, const std::function<void()> &step) {
                return source.large ? large.run(n, step) : blocks.run(n, step);
            };
            bool reached = true;
            int32_t kept = 0;
            const auto failures = [] { return testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); };
            const int32_t failuresBefore = failures();
            for (int32_t n = 0; reached && n < 300 && failures() == failuresBefore; ++n) {
                SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
                if (resized) {
                    // Back and forth between two sizes; no idle time before the stroke.
                    const int32_t width = project->getWidth() == source.width ? source.width + 4 : source.width;
                    resizeWidthTo(width);
                    ASSERT_EQ(project->getWidth(), width);
                }
                const std::vector<uint8_t> before = activeColors(*project);
                const int32_t position = history.getPosition();
                collectMessages();
                reached = runFailing(n, [] { drag(TPoint(3, 4), TPoint(14, 9)); });
                letTimePass(1);
                if (history.getPosition() == position) {
                    EXPECT_TRUE(activeColors(*project) == before) << "the stroke stayed without a step";
                    EXPECT_EQ(FMessages, QStringList{memoryText});
                    continue;
                }
                ++kept;
                EXPECT_EQ(history.getPosition(), position + 1);
                EXPECT_FALSE(activeColors(*project) == before) << "a step of nothing";
                run("miUndo");
                EXPECT_EQ(history.getPosition(), position);
                EXPECT_TRUE(activeColors(*project) == before) << "the undo did not give back the picture";
            }
            EXPECT_FALSE(reached) << "more allocations than the test tries";
            EXPECT_GT(kept, 0);
            // The resized project asks whether to save it: No, in place of the message collector.
            closeWithoutSaving();
            EXPECT_EQ(projectManager()->getCount(), 0) << "the project closes";
        }
}

// A pencil stroke while memory stays short, on a project whose frame backups cannot be made (it
// was opened as the memory ran out: every pixel block from then on fails, and idle time has
// passed): the stroke is not painted, no step is recorded, and the user is told once per stroke,
// not per move. Once memory is back and the canvas drawn anew, the next stroke is a step that undo
// takes back and redo brings again, each shown as it is.
TEST_F(ToolBackupsInProgramTest, AStrokeWhoseBackupsCannotBeMade)
{
    const QString memoryText = getTextValue(QStringLiteral("STRING_CONST.000D"));
    // What the canvas shows equals what it shows drawn anew (as a zoom change draws it).
    const auto showsThePicture = [this](TDrawingAreaFrame &view) {
        const QImage shown = view.paintBox()->grab().toImage();
        view.renderCanvas(-1);
        letTimePass(1);
        return shown == view.paintBox()->grab().toImage();
    };
    ASSERT_NE(openPattern(32, 24), nullptr);
    choosePencil();
    ASSERT_FALSE(HasFatalFailure());
    closeCurrentProject();

    // The project opened with every pixel block from block n on failing, for the first n at
    // which it opens: its backups, made after its frames, cannot be made.
    TAllocationFailure shortOfMemory;
    TProject *project = nullptr;
    for (int32_t n = 0; n < 200 && !project; ++n) {
        collectMessages();
        shortOfMemory.arm(n, true);
        FForm->queueFile(FHome.filePath(QStringLiteral("pattern.klp")));
        letTimePass();
        if (projectManager()->getCount() == 1)
            project = currentProject;
    }
    ASSERT_NE(project, nullptr);
    ASSERT_FALSE(project->isActiveFrameBackupCurrent());
    TDrawingAreaFrame *view = showWhole(*project, 4.0f);
    ASSERT_NE(view, nullptr);
    TOperationHistory &history = *project->operationHistory();
    const std::vector<uint8_t> before = activeColors(*project);
    const int32_t position = history.getPosition();
    for (const char *stroke : {"a stroke", "the stroke tried again"}) {
        SCOPED_TRACE(stroke);
        collectMessages();
        drag(TPoint(3, 4), TPoint(14, 9));
        letTimePass(1);
        EXPECT_EQ(history.getPosition(), position);
        EXPECT_TRUE(activeColors(*project) == before) << "the stroke was painted";
        EXPECT_EQ(FMessages, QStringList{memoryText});
    }
    shortOfMemory.disarm();

    // Memory is back; what the canvas could not draw meanwhile is drawn anew.
    letTimePass();
    view->renderCanvas(-1);
    letTimePass(1);
    collectMessages();
    drag(TPoint(3, 4), TPoint(14, 9));
    letTimePass(1);
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(history.getPosition(), position + 1);
    const std::vector<uint8_t> stroked = activeColors(*project);
    EXPECT_FALSE(stroked == before) << "a step of nothing";
    EXPECT_TRUE(showsThePicture(*view)) << "the canvas does not show the stroke";
    run("miUndo");
    EXPECT_EQ(history.getPosition(), position);
    EXPECT_TRUE(activeColors(*project) == before) << "the undo did not give back the picture";
    EXPECT_TRUE(showsThePicture(*view)) << "the canvas shows the undone stroke";
    run("miRedo");
    EXPECT_EQ(history.getPosition(), position + 1);
    EXPECT_TRUE(activeColors(*project) == stroked) << "the redo did not bring the stroke back";
    EXPECT_TRUE(showsThePicture(*view)) << "the canvas does not show the stroke brought back";
    closeWithoutSaving();
}

// A press refused because the frame backups cannot be made is said once, after its release: a box
// shown while the button is down takes the release away from the canvas (the user lets go over
// the box), and the canvas, still waiting for it, would skip the next stroke without a word. And a
// modal window that opens in the middle of a stroke takes its release too: the stroke ends there,
// and the next one is painted as a step of its own.
TEST_F(ToolBackupsInProgramTest, APressWhoseReleaseAModalWindowTakes)
{
    const QString memoryText = getTextValue(QStringLiteral("STRING_CONST.000D"));
    ASSERT_NE(openPattern(32, 24), nullptr);
    choosePencil();
    ASSERT_FALSE(HasFatalFailure());
    closeCurrentProject();
    TAllocationFailure shortOfMemory;
    TProject *project = nullptr;
    for (int32_t n = 0; n < 200 && !project; ++n) {
        collectMessages();
        shortOfMemory.arm(n, true);
        FForm->queueFile(FHome.filePath(QStringLiteral("pattern.klp")));
        letTimePass();
        if (projectManager()->getCount() == 1)
            project = currentProject;
    }
    ASSERT_NE(project, nullptr);
    ASSERT_FALSE(project->isActiveFrameBackupCurrent());
    ASSERT_NE(showWhole(*project, 4.0f), nullptr);
    TOperationHistory &history = *project->operationHistory();
    const int32_t position = history.getPosition();

    // The refused press: nothing is said while the button is down; the release goes to the
    // canvas, as no box stands in its way, and the failure is said then.
    collectMessages();
    mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, TPoint(3, 4));
    mouseAt(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, TPoint(3, 4));
    moveAlong(TPoint(3, 4), TPoint(9, 4), Qt::LeftButton);
    const bool saidWhileHeld = !FMessages.isEmpty();
    EXPECT_FALSE(saidWhileHeld) << "a box came up while the button was down";
    // A box shown meanwhile took the release: the user let go over it.
    if (!saidWhileHeld)
        mouseAt(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, TPoint(9, 4));
    letTimePass(1);
    EXPECT_EQ(FMessages, QStringList{memoryText});
    EXPECT_EQ(history.getPosition(), position);
    shortOfMemory.disarm();
    letTimePass();

    // Memory is back: the next stroke is painted.
    collectMessages();
    std::vector<uint8_t> before = activeColors(*project);
    drag(TPoint(3, 8), TPoint(14, 8));
    letTimePass(1);
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(history.getPosition(), position + 1) << "the stroke after the refused press drew nothing";
    EXPECT_FALSE(activeColors(*project) == before);

    // A modal window opens in the middle of a stroke, and the user lets go over it: the stroke
    // ends where it was, as one step, and the next stroke is one of its own.
    before = activeColors(*project);
    mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, TPoint(3, 12));
    mouseAt(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, TPoint(3, 12));
    moveAlong(TPoint(3, 12), TPoint(10, 12), Qt::LeftButton);
    run("miProjectSettings");
    EXPECT_FALSE(toolManager()->isOperationRunning()) << "the stroke still waits for its release";
    EXPECT_EQ(history.getPosition(), position + 2);
    const std::vector<uint8_t> cutShort = activeColors(*project);
    EXPECT_FALSE(cutShort == before);
    drag(TPoint(3, 16), TPoint(14, 16));
    letTimePass(1);
    EXPECT_EQ(history.getPosition(), position + 3) << "the next stroke did not draw a step of its own";
    run("miUndo");
    EXPECT_TRUE(activeColors(*project) == cutShort);
    run("miUndo");
    EXPECT_TRUE(activeColors(*project) == before);
    closeWithoutSaving();
}

// A pencil stroke on a tile-map project in sync mode whose undo record cannot be written (the disk
// full from write n on, each n in turn) or whose memory runs out (allocation n, or every one from n
// on): either the stroke is not there, nor the tiles and map cells it made, no step is recorded and
// the user is told once; or it was written whole, and its undo gives back the picture, the tiles
// and the map.
TEST_F(ToolBackupsInProgramTest, AStrokeInSyncModeWhoseStepCannotBeMade)
{
    TProject *project = openPattern(32, 24);
    ASSERT_NE(project, nullptr);
    turnIntoTileMap(project);
    TTileMapEngine *engine = project->tileMapEngine();
    ASSERT_TRUE(engine && engine->syncModeEnabled());
    TOperationHistory &history = *project->operationHistory();
    choosePencil();
    ASSERT_FALSE(HasFatalFailure());

    struct TState {
        std::vector<uint8_t> picture;
        std::vector<std::vector<uint8_t>> tiles;
        std::vector<int32_t> cells;
        bool operator==(const TState &other) const = default;
    };
    const auto stateNow = [&] {
        TState state{activeColors(*project), {}, {}};
        ITileLibrary &library = *engine->getTileLibrary();
        for (int32_t i = 0; i < library.getTileCount(); ++i) {
            const TFrame &frame = library.getTile(i)->colorFrame();
            std::vector<uint8_t> pixels;
            for (int32_t y = 0; y < frame.height(); ++y)
                for (int32_t x = 0; x < frame.width(); ++x)
                    pixels.push_back(frame.getPixel(x, y));
            state.tiles.push_back(std::move(pixels));
        }
        const TTileMap &map = *engine->getTileMap(QString(), 1);
        for (int32_t y = 0; y < map.height(); ++y)
            for (int32_t x = 0; x < map.width(); ++x)
                state.cells.push_back(map.getTile(x, y)->tileIndex);
        return state;
    };

    // Each run fails from failure point n on (a disk once full stays full) or at allocation n, or
    // from allocation n on (memory that stays short).
    enum TShortage { disk, memory, memoryFromThenOn };
    int32_t refused = 0;
    for (const TShortage shortage : {disk, memory, memoryFromThenOn}) {
        SCOPED_TRACE(shortage == disk ? "disk" : shortage == memory ? "memory" : "memory from then on");
        for (int32_t n = 0; n < 300; ++n) {
            SCOPED_TRACE(testing::Message() << "failure " << n);
            const TState before = stateNow();
            const int32_t position = history.getPosition();
            collectMessages();
            int32_t asked = 0;
            if (shortage != disk) {
                TAllocationFailure shortOfMemory;
                shortOfMemory.arm(n, shortage == memoryFromThenOn);
                drag(TPoint(3, 4), TPoint(14, 9));
                asked = shortOfMemory.disarm();
            } else {
                TFileWriteFailure diskFull;
                diskFull.arm(n, true);
                drag(TPoint(3, 4), TPoint(14, 9));
                asked = diskFull.disarm();
            }
            letTimePass(1);
            if (history.getPosition() == position) {
                EXPECT_TRUE(stateNow() == before) << "the stroke left pixels, tiles or cells without a step";
                EXPECT_EQ(FMessages.size(), 1) << FMessages.join(QLatin1Char('\n')).toStdString();
                ++refused;
            } else {
                EXPECT_EQ(history.getPosition(), position + 1);
                EXPECT_LE(FMessages.size(), 1) << FMessages.join(QLatin1Char('\n')).toStdString();
                run("miUndo");
                EXPECT_TRUE(stateNow() == before) << "the undo did not give back the picture, tiles and map";
            }
            if (asked <= n || HasFatalFailure())
                break;
        }
    }
    EXPECT_GT(refused, 0);
}

// --- a fill waiting for its direction -------------------------------------------------------------

// A filled rectangle or polygon with a gradient fill is filled plainly first and waits for the
// direction. While it waits, a key of a command that records a step is pressed; then the fill is
// given up with Escape, or its direction is chosen and the fill undone. The canvas is as before
// the shape, and the history holds no step of it.
TEST_F(ToolBackupsInProgramTest, AFillWaitingForItsDirection)
{
    struct TCase {
        const char *name;
        TToolIdentifier tool;
        bool finish;
    };
    const TCase cases[] = {
        {"rectangle, Escape", tlFilledRectangle, false},
        {"rectangle, finished and undone", tlFilledRectangle, true},
        {"polygon, Escape", tlFilledPolygon, false},
        {"polygon, finished and undone", tlFilledPolygon, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TProject *project = openPattern(32, 24);
        ASSERT_NE(project, nullptr);
        shapeFillModeSettings->fillMode = ftLinearGradient;
        TOperationHistory &history = *project->operationHistory();
        const int32_t position = history.getPosition();
        const std::vector<uint8_t> before = activeColors(*project);
        chooseTool(c.tool);
        if (c.tool == tlFilledRectangle) {
            drag(TPoint(4, 4), TPoint(20, 16));
        } else {
            const std::vector<TPoint> corners = {TPoint(4, 4), TPoint(22, 5), TPoint(12, 18)};
            mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, corners[0]);
            click(corners[0]);
            for (size_t i = 1; i < corners.size(); ++i) {
                moveAlong(corners[i - 1], corners[i], Qt::NoButton);
                click(corners[i]);
            }
            click(corners.back(), Qt::RightButton);
        }
        letTimePass(1);
        ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tlPreparedShapeFill) << "the fill waits";
        ASSERT_NE(activeColors(*project), before) << "the plain fill shows";

        run("miSelectAll");
        mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, TPoint(9, 9));
        mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, TPoint(14, 12));
        if (c.finish) {
            click(TPoint(14, 12));
            letTimePass(1);
            ASSERT_NE(activeColors(*project), before);
            while (history.getPosition() > position)
                run("miUndo");
        } else {
            canvasKey(Qt::Key_Escape);
            letTimePass(1);
        }
        EXPECT_TRUE(activeColors(*project) == before);
        EXPECT_EQ(history.getPosition(), position);
        closeCurrentProject();
    }
}

} // namespace
