/*
 * Drives a TFrameTimeLine through synthetic mouse events, menu actions and application events,
 * then checks the pixels of its bitmap, the time line's selection, the active frame and the undo
 * history. The fixture owns a project and a host widget, and the host owns the strip. A test
 * builds the project first, adjusts its time line or selection, and then creates the strip, which
 * draws from that state. Frame requests from the strip go through a callback that changes the
 * project and redraws, so a click or drag runs the whole loop. State changed directly on the
 * project afterwards needs a redraw or an event before it shows in the pixels.
 */
#include "canvas/ui/FrameTimeLine.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "../core/WidgetTestApplication.h"
#include "HistoryTestSupport.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Preferences.h"
#include "history/FrameSequenceOperation.h"
#include "history/OperationHistory.h"
#include "project/ItemSelection.h"
#include "project/TimeLine.h"
#include "shell/KeyboardShortcuts.h"
#include "shell/SharedUiColors.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionHooks.h"

namespace {

// For example, 0xF7074B gives red 0x4B = 75, green 0x07 = 7 and blue 0xF7 = 247.
QColor colorOf(uint32_t value) // red in the low byte
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// Room for n boxes of the unscaled strip.
int32_t widthForBoxes(int32_t n)
{
    // Padding of 4 on both sides plus 30 per box: a box is 32 wide but shares a 2 pixel border
    // with its neighbour. Ten boxes need 308 pixels.
    return 2 * 4 + n * 30;
}

// Stands in for the main window's shortcut table. A test fills keys, registers the object and
// sends an update event to make the strip read it.
class TFakeShortcuts : public IKeyboardShortcutLookup {
public:
    TShortCut shortCutOfName(const QString &name) const override
    {
        // A name without an entry yields scNone, which the strip has to turn into an empty
        // shortcut. Using find instead of the index operator keeps this const and adds no entries.
        const auto found = keys.find(name);
        return found == keys.end() ? scNone : found->second;
    }
    std::map<QString, TShortCut> keys;
};

// Shared setup for all tests here. Whatever a test changes globally (presets, hooks, the shortcut
// lookup, queued events) is put back in TearDown, so tests do not depend on their order.
class FrameTimeLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs an application object before any widget exists, so this comes before the host
        // is made.
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FEnvironment.isValid());
        FSavedPresets = appPresets;
        // Taken before any strip exists. TearDown compares against it to show that a destroyed
        // strip leaves no event handler behind.
        FHandlersBefore = appEventQueue().handlerCount();
        FHost = std::make_unique<QWidget>();
        FHost->resize(1000, 120);
    }
    void TearDown() override
    {
        // The strip holds a plain pointer to the project, so it has to go before the project does.
        FHost.reset(); // deletes the strip
        FProject.reset();
        unregisterFloatingSelectionHooks();
        // Checked only after strip, project and floating selection hooks are gone, because a
        // handler still owned by a living object would count as a leak.
        EXPECT_EQ(appEventQueue().handlerCount(), FHandlersBefore);
        // Tests register lambdas that capture their own locals by reference. Clearing the hooks
        // keeps a later test from calling into a finished one.
        registerFrameTimeLineDialogHooks({});
        registerFrameRevertRecorder({});
        setKeyboardShortcutLookup(nullptr);
        appPresets = FSavedPresets;
        // Empties the queue last, so that events posted during this test or its teardown are not
        // delivered in the next one.
        appEventQueue().processQueuedEvents();
    }

    // frames frames whose key frames are titled "k1", "k2", ... (so their order can be read), frame
    // activeFrame active; nothing selected; playback range all frames; history at position 0.
    void makeProject(int32_t frames, int32_t activeFrame = 2, bool titled = true)
    {
        // Assigning destroys the previous project. Tests that call this in a loop therefore delete
        // the strip at the end of each round, before its project disappears.
        FProject = createHistoryTestProject(1, frames, 4, 3, false);
        ASSERT_TRUE(FProject);
        TTimeLine &timeLine = *FProject->timeLine();
        for (int32_t f = 1; titled && f <= frames; ++f) {
            // The second argument asks for the key frame to be created when it is missing. With
            // titled false no key frames are made, and the boxes show the background colour
            // instead of white.
            TTimeLineKeyFrame *keyFrame = timeLine.getKeyFrame(f, true);
            keyFrame->title = QStringLiteral("k%1").arg(f);
            keyFrame->color = 0xFFFFFF;
        }
        timeLine.setPlaybackStartFrame(1);
        timeLine.setPlaybackEndFrame(frames);
        FProject->setActiveFrameIndex(activeFrame);
        timeLine.selection().clear();
        // Comes last, so that nothing done while preparing the project counts as an undo step.
        // Tests can then compare the history position with absolute numbers.
        FProject->operationHistory()->clear();
    }

    // The strip in a shown window, as the main window sets it up; frame requests make the frame
    // active and redraw, as the main window does.
    void makeStrip(int32_t width, int32_t height = 28)
    {
        // Overwrites the pointer without deleting an earlier strip. A test that needs several
        // strips deletes each one itself, or the old one would stay alive in the host until
        // TearDown.
        FStrip = new TFrameTimeLine(FHost.get()); // owned by the host
        FStrip->setGeometry(0, 0, width, height);
        FStrip->show();
        FHost->show();
        FStrip->initialize();
        // Set before the project is shown, so no request can be missed. Without the redraw here
        // the strip would keep showing the old active frame and would not scroll after it.
        FStrip->frameChangeRequestedCallback = [this](int32_t frame) {
            FRequests.push_back(frame);
            FProject->setActiveFrameIndex(frame);
            FStrip->redraw();
        };
        FStrip->updateFromProject(FProject.get());
    }

    TTimeLine &timeLine() const { return *FProject->timeLine(); }
    TItemSelection &selection() const { return timeLine().selection(); }
    TOperationHistory &history() const { return *FProject->operationHistory(); }
    std::set<int32_t> selectedFrames() const
    {
        // Returned as a set, so comparisons do not depend on the order in which frames were
        // selected.
        const std::vector<int32_t> indexes = selection().getSelectionIndexes(false);
        return {indexes.begin(), indexes.end()};
    }
    void select(std::initializer_list<int32_t> frames)
    {
        // Adds to what is already selected: select({4}) followed by select({5, 6}) leaves 4, 5 and
        // 6 selected.
        for (int32_t f : frames)
            selection().select(f, true);
    }
    // Key-frame titles in frame order: the order of the frames.
    QStringList frameOrder() const
    {
        QStringList titles;
        for (int32_t f = 1; f <= FProject->getFrameCount(); ++f) {
            // Passes false so that reading the order creates no key frames. A frame without one
            // appears as "-", which is how inserted copies are recognised.
            const TTimeLineKeyFrame *keyFrame = timeLine().getKeyFrame(f, false);
            titles << (keyFrame ? keyFrame->title : QStringLiteral("-"));
        }
        return titles;
    }

    // Depends on the current scroll position through frameBoxLeft. Unscrolled and unscaled, frame
    // 1 starts at 4 and its centre is 20, and each further frame adds 30.
    int32_t centerOf(int32_t frame) const { return FStrip->frameBoxLeft(frame) + FStrip->frameBoxWidth() / 2; }
    void mouse(QEvent::Type type, int32_t x, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers)
    {
        // The height is fixed at 8 pixels below the top of the boxes, so tests vary only x. The
        // point is relative to displayImage, the widget that receives the event.
        const QPointF local(x, FStrip->topPadding() + 8);
        QMouseEvent event(type, local, FStrip->displayImage->mapToGlobal(local), button, buttons, modifiers);
        // Delivered synchronously, so the strip has finished handling the event when this returns
        // and the caller can check the result at once.
        QCoreApplication::sendEvent(FStrip->displayImage, &event);
    }
    void press(int32_t x, Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(QEvent::MouseButtonPress, x, button, button, modifiers);
    }
    void moveTo(int32_t x, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(QEvent::MouseMove, x, Qt::NoButton, buttons, modifiers);
    }
    void release(int32_t x, Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
    {
        // On a release the button that changed is given, but the buttons still held are none, as
        // Qt reports it for a real mouse.
        mouse(QEvent::MouseButtonRelease, x, button, Qt::NoButton, modifiers);
    }
    void click(int32_t frame, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Press and release use the same x, so the movement stays at zero and cannot turn into a
        // drag.
        press(centerOf(frame), modifiers);
        release(centerOf(frame), modifiers);
    }

    QColor pixel(int32_t x, int32_t y) const { return FStrip->bitmap().pixelColor(x, y); }
    // Inside the box, clear of the number and of the active frame's frame.
    QColor innerColor(int32_t frame) const
    {
        // Five pixels in from the left and top lies past the 2 pixel box border. On a selected key
        // frame this reads the highlight, not the key frame's colour, which remains only in a
        // strip at the bottom.
        return pixel(FStrip->frameBoxLeft(frame) + 5, FStrip->topPadding() + 5);
    }

    // Declared first and so destroyed last, after the project and the host that were created
    // within it.
    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<QWidget> FHost;
    // Not an owning pointer: the host deletes the strip. After an explicit delete it dangles until
    // the next makeStrip, and TearDown does not touch it.
    TFrameTimeLine *FStrip = nullptr;
    // Collects the requested frames in order over the whole test and is not cleared by makeStrip.
    std::vector<int32_t> FRequests;

private:
    TAppPresets FSavedPresets;
    int32_t FHandlersBefore = 0;
};

// --- layout ----------------------------------------------------------------------------------------

TEST_F(FrameTimeLineTest, BoxesScaleWithTheHeightWhileThicknessesAndPaddingStayFixed)
{
    struct TCase {
        int32_t height;
        int32_t overall, boxHeight, boxWidth, top, maxFrames;
    };
    // At 28 a box advances by 30, and 13 boxes take 390 of the 392 pixels left between the
    // paddings of a 400 pixel strip. At 56 the box is 64 wide but the border stays 2, so the step
    // is 62 and 6 boxes take 372.
    const TCase cases[] = {
        {20, 28, 22, 32, 3, 13}, // 28 or lower: no scaling
        {28, 28, 22, 32, 3, 13},
        {56, 56, 44, 64, 6, 6},
    };
    makeProject(30);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.height);
        makeStrip(400, c.height);
        EXPECT_EQ(FStrip->overallHeight(), c.overall);
        EXPECT_EQ(FStrip->frameBoxHeight(), c.boxHeight);
        EXPECT_EQ(FStrip->frameBoxWidth(), c.boxWidth);
        EXPECT_EQ(FStrip->topPadding(), c.top);
        EXPECT_EQ(FStrip->maxFrameCount(), c.maxFrames);
        EXPECT_EQ(FStrip->numFrameBoxes(), c.maxFrames);
        EXPECT_EQ(FStrip->frameBoxBorderThickness(), 2);
        EXPECT_EQ(FStrip->leftPadding(), 4);
        EXPECT_EQ(FStrip->persistentSelectionHeight(), 5);
        EXPECT_EQ(FStrip->activeFrameBorderThickness(), 6);
        // Neighbouring boxes share their border.
        EXPECT_EQ(FStrip->frameBoxLeft(2) - FStrip->frameBoxLeft(1), c.boxWidth - 2);
        // The shared border between frames 3 and 4, and the inner area of frame 3.
        const int32_t border = FStrip->frameBoxLeft(4);
        // The shared border is 2 pixels wide and begins at the left edge of frame 4, so both of
        // its columns are read, halfway down the box.
        EXPECT_EQ(pixel(border, c.top + c.boxHeight / 2), FStrip->borderColor());
        EXPECT_EQ(pixel(border + 1, c.top + c.boxHeight / 2), FStrip->borderColor());
        EXPECT_EQ(innerColor(3), QColor(Qt::white));
        // Above the boxes (no main key frame) lies the background.
        EXPECT_EQ(pixel(border + 5, 0), FStrip->backgroundColor());
        // A deleted widget removes itself from its parent, so the host will not delete it a second
        // time in TearDown.
        delete FStrip;
    }
}

TEST_F(FrameTimeLineTest, AFewFramesDrawOnlyTheirBoxesAndNeverShowTheScrollBar)
{
    struct TCase {
        int32_t frames;
        int32_t boxes;
        bool scrollBarOnEnter;
    };
    // The strip has room for 20 boxes. Exactly 20 frames need no scroll bar, and 21 is the first
    // count that does.
    const TCase cases[] = {{5, 5, false}, {20, 20, false}, {21, 20, true}, {40, 20, true}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.frames);
        makeProject(c.frames, 1);
        makeStrip(widthForBoxes(20));
        EXPECT_EQ(FStrip->maxFrameCount(), 20);
        EXPECT_EQ(FStrip->numFrameBoxes(), c.boxes);
        // The top line ends with the last box.
        const int32_t lineEnd = 4 + c.boxes * 30 + 2;
        // Row 3 is the top border of the boxes. With 5 frames the line end is 4 + 150 + 2 = 156,
        // so column 155 is still border and column 156 is background.
        EXPECT_EQ(pixel(lineEnd - 1, 3), FStrip->borderColor());
        if (c.boxes < 20) {
            EXPECT_EQ(pixel(lineEnd, 3), FStrip->backgroundColor());
        }
        FStrip->displayImageMouseEnter();
        // Entering with the mouse is what brings up the scroll bar. isVisibleTo asks about
        // visibility relative to the host, so the answer does not depend on the host being on
        // screen.
        EXPECT_EQ(FStrip->scrollbarForm()->isVisibleTo(FHost.get()), c.scrollBarOnEnter);
        if (c.scrollBarOnEnter) {
            const QRect placed = FStrip->scrollbarForm()->geometry();
            // The bar lies directly below the 28 pixel strip and spans the boxes exactly: it
            // starts after the left padding and is 602 wide, including the last border.
            EXPECT_EQ(placed, QRect(4, 28, 2 + 20 * 30, 20));
            EXPECT_EQ(FStrip->scrollbar()->minimum(), 1);
            // The value is the first frame shown, so the maximum is the start of the last full
            // page: 2 for 21 frames and 21 for 40.
            EXPECT_EQ(FStrip->scrollbar()->maximum(), c.frames - 20 + 1);
            // A page with one frame of overlap.
            EXPECT_EQ(FStrip->scrollbar()->pageStep(), 19);
        }
        delete FStrip;
    }
}

TEST_F(FrameTimeLineTest, ShowsKeyFramesSelectionPlaybackRangeAudioAndTheActiveFrame)
{
    // Untitled, so only the key frames made below exist and the other boxes show the background.
    makeProject(30, 2, false);
    TTimeLineKeyFrame *mainKey = timeLine().getKeyFrame(3, true);
    mainKey->color = 0x0000C0;
    timeLine().setMainKeyFrame(mainKey);
    timeLine().getKeyFrame(5, true)->color = 0xC0C000;
    // One selected frame has a key frame and the other has none, which separates the two ways a
    // selected box is drawn.
    select({5, 7});
    FProject->setPlaybackFrame(9);
    timeLine().setPlaybackStartFrame(10);
    timeLine().setPlaybackEndFrame(20);
    timeLine().audio().filePath = QStringLiteral("music/track.wav");
    timeLine().audio().startFrame = 12;
    makeStrip(widthForBoxes(30));

    const int32_t t = FStrip->topPadding();
    const int32_t hb = FStrip->frameBoxHeight();
    const int32_t b = FStrip->frameBoxBorderThickness();
    const QColor selected = colorOf(frameSelectionHighlightColor);
    const QColor green = colorOf(0x00C000);
    // Pins the highlight constant to a concrete colour, since the checks below would otherwise
    // accept any value.
    EXPECT_EQ(selected, QColor(63, 90, 110));

    EXPECT_EQ(innerColor(1), FStrip->backgroundColor());
    EXPECT_EQ(innerColor(3), colorOf(0x0000C0));
    // The main key frame's red bar above its box, and none above the others.
    EXPECT_EQ(pixel(FStrip->frameBoxLeft(3) + b + 1, 0), QColor(255, 0, 0));
    EXPECT_EQ(pixel(FStrip->frameBoxLeft(5) + b + 1, 0), FStrip->backgroundColor());
    // A selected key frame keeps a strip of its colour at the bottom.
    EXPECT_EQ(innerColor(5), selected);
    // Row 21, the second row above the bottom border, which starts at 3 + 22 - 2 = 23. The
    // selected frame without a key frame has the highlight there as well.
    EXPECT_EQ(pixel(FStrip->frameBoxLeft(5) + 5, t + hb - b - 2), colorOf(0xC0C000));
    EXPECT_EQ(pixel(FStrip->frameBoxLeft(7) + 5, t + hb - b - 2), selected);
    EXPECT_EQ(innerColor(9), green); // the frame being played

    // The playback range bar below frames 10 .. 20, over the bottom border.
    const int32_t barY = t + hb - b + 3;
    EXPECT_EQ(pixel(FStrip->frameBoxLeft(10), barY), green);
    EXPECT_EQ(pixel(centerOf(20), barY), green);
    // Skips the 2 pixel border shared by frames 20 and 21, which still belongs to the box before
    // it.
    EXPECT_EQ(pixel(FStrip->frameBoxLeft(21) + b, barY), FStrip->backgroundColor());
    EXPECT_EQ(pixel(centerOf(9), barY), FStrip->backgroundColor());
    // The audio mark is drawn over the bar, half its height.
    EXPECT_EQ(pixel(centerOf(12), t + hb - b), colorOf(0xF7074B));
    EXPECT_EQ(pixel(centerOf(12), t + hb - b + 3), green);

    // The active frame's frame with its dashes.
    const int32_t l = FStrip->frameBoxLeft(2);
    // The active frame's border begins 2 pixels outside the box and reaches over its edge, so the
    // first two points lie left of the box and the third on its corner.
    EXPECT_EQ(pixel(l - 2, t - 2), QColor(255, 248, 64));
    EXPECT_EQ(pixel(l - 2, t + 3), QColor(255, 248, 64));
    EXPECT_EQ(pixel(l, t), QColor(216, 80, 0));
    EXPECT_EQ(pixel(l + FStrip->frameBoxWidth() - 2, t + 5), QColor(216, 80, 0));
}

TEST_F(FrameTimeLineTest, TheFramesOfAFloatingSelectionAreMarkedOverThePlaybackRange)
{
    registerFloatingSelectionHooks();
    makeProject(10, 1, false);
    TFloatingPixelDefinition &definition = *FProject->floatingPixelDefinition();
    // Two floating frames lifted from project frames 4 and 5.
    ASSERT_TRUE(definition.setup(TRectangle::fromValues(0, 0, 2, 2), {1, 2}, TPlaneTypeSet{fctIndexedColor}, 4, 10));
    ASSERT_TRUE(FProject->isFloatingSelectionActive());
    makeStrip(widthForBoxes(10));
    // The same row as the playback bar. The playback range covers all ten frames here, so frames 3
    // and 6 stay green and only the floating frames differ.
    const int32_t markY = FStrip->topPadding() + FStrip->frameBoxHeight() - 2 + 3;
    EXPECT_EQ(pixel(centerOf(3), markY), colorOf(0x00C000));
    EXPECT_EQ(pixel(centerOf(4), markY), colorOf(0x00F0F0));
    EXPECT_EQ(pixel(centerOf(5), markY), colorOf(0x00F0F0));
    EXPECT_EQ(pixel(centerOf(6), markY), colorOf(0x00C000));
}

TEST_F(FrameTimeLineTest, TheHintNamesTheKeyFrameAndTheAudioFileStartingThere)
{
    makeProject(10, 1, false);
    timeLine().getKeyFrame(3, true)->title = QStringLiteral("Chorus");
    timeLine().getKeyFrame(4, true)->title = QStringLiteral("Bridge");
    timeLine().audio().filePath = QStringLiteral("/music/track.wav");
    timeLine().audio().startFrame = 3;
    makeStrip(widthForBoxes(10));
    const struct {
        int32_t frame;
        // Title and audio file name are joined by a line break, and the directory of the file is
        // dropped. A frame with neither has an empty hint.
        QString hint;
    } cases[] = {{3, QStringLiteral("Chorus\ntrack.wav")}, {4, QStringLiteral("Bridge")}, {5, QString()}};
    for (const auto &c : cases) {
        moveTo(centerOf(c.frame), Qt::NoButton);
        EXPECT_EQ(FStrip->hint(), c.hint) << c.frame;
    }
    // The key frame stays but its title is empty. The hint must then be the file name alone,
    // without a blank first line.
    timeLine().getKeyFrame(3, false)->title.clear();
    moveTo(centerOf(3), Qt::NoButton);
    EXPECT_EQ(FStrip->hint(), QStringLiteral("track.wav"));
}

// --- clicks ----------------------------------------------------------------------------------------

TEST_F(FrameTimeLineTest, ClicksSelectAndActivateFramesByTheirModifierRules)
{
    struct TCase {
        const char *name;
        // The arrays behind these lists live as long as cases only because TCase is initialised as
        // an aggregate. Giving it a constructor would leave the lists dangling; a std::vector
        // would be needed then.
        std::initializer_list<int32_t> selectedBefore;
        int32_t frame;
        Qt::KeyboardModifiers modifiers;
        std::set<int32_t> selectedAfter;
        int32_t activeAfter;
    };
    // Frame 2 is active before every click, so it is the anchor for Shift and the frame that Ctrl
    // takes along when nothing is selected. Shift on 4 with 8 and 9 selected gives 2 to 4, and
    // adding Ctrl keeps 8 and 9 too.
    const TCase cases[] = {
        {"a plain click on the active frame selects it", {}, 2, Qt::NoModifier, {2}, 2},
        {"a second plain click deselects it", {2}, 2, Qt::NoModifier, {}, 2},
        {"the active frame among several selected stays as it is", {2, 3}, 2, Qt::NoModifier, {2, 3}, 2},
        {"an unselected frame while others are selected clears them", {5, 6}, 8, Qt::NoModifier, {}, 8},
        {"a selected frame keeps the selection", {5, 6}, 5, Qt::NoModifier, {5, 6}, 5},
        {"a plain click on another frame only activates it", {}, 6, Qt::NoModifier, {}, 6},
        {"Ctrl on an empty selection takes the active frame along", {}, 5, Qt::ControlModifier, {2, 5}, 5},
        {"Ctrl toggles a selected frame off", {2, 5}, 5, Qt::ControlModifier, {2}, 5},
        {"Shift selects from the active frame", {}, 6, Qt::ShiftModifier, {2, 3, 4, 5, 6}, 6},
        {"Shift replaces the selection", {8, 9}, 4, Qt::ShiftModifier, {2, 3, 4}, 4},
        {"Shift with Ctrl adds the range", {8, 9}, 4, Qt::ShiftModifier | Qt::ControlModifier, {2, 3, 4, 8, 9}, 4},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        makeProject(10, 2);
        select(c.selectedBefore);
        makeStrip(widthForBoxes(10));
        click(c.frame, c.modifiers);
        EXPECT_EQ(selectedFrames(), c.selectedAfter);
        EXPECT_EQ(FProject->getActiveFrameIndex(), c.activeAfter);
        // Selecting and activating frames are not undo steps.
        EXPECT_EQ(history().getPosition(), 0);
        delete FStrip;
    }
}

TEST_F(FrameTimeLineTest, PressesBesideTheBoxesTakeTheNearestFrame)
{
    makeProject(5, 3);
    makeStrip(widthForBoxes(10));
    // Column 0 lies in the left padding, before the first box, and maps to frame 1. Column 307
    // would be in the tenth box, but the project has five frames, so it maps to 5.
    press(0);
    release(0);
    press(widthForBoxes(10) - 1); // behind the last frame
    release(widthForBoxes(10) - 1);
    // The exact list also shows that a press and its release together make one request, not two.
    EXPECT_EQ(FRequests, (std::vector<int32_t>{1, 5}));
}

TEST_F(FrameTimeLineTest, TheRightButtonActivatesTheFrameAndOpensTheMenuOnRelease)
{
    makeProject(10, 2);
    select({4, 5});
    makeStrip(widthForBoxes(10));
    press(centerOf(4), Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(FProject->getActiveFrameIndex(), 4);
    // Opening has to wait for the release, because a right button press may still become a drag
    // that copies frames.
    EXPECT_FALSE(FStrip->popupMenu->isVisible());
    release(centerOf(4), Qt::NoModifier, Qt::RightButton);
    EXPECT_TRUE(FStrip->popupMenu->isVisible());
    EXPECT_EQ(selectedFrames(), (std::set<int32_t>{4, 5}));
    EXPECT_TRUE(FStrip->ActionSetAsPlaybackLimit->isEnabled());
    // Closes the popup, so that it is not still open when the strip is destroyed.
    FStrip->popupMenu->hide();
}

// --- drags -----------------------------------------------------------------------------------------

TEST_F(FrameTimeLineTest, DragsMoveOrCopyTheSelectedFrames)
{
    // No frame has a negative number, so this cannot be mistaken for a real drop frame.
    const int32_t behindLast = -1;
    struct TCase {
        const char *name;
        std::initializer_list<int32_t> selectedBefore;
        int32_t pressFrame;
        Qt::MouseButton button;
        Qt::KeyboardModifiers pressModifiers;
        Qt::KeyboardModifiers modifiers; // held while moving and releasing
        int32_t dropFrame; // behindLast: right of the last box
        bool dragging;
        // Mode and target are compared only when dragging is true. The navigation case fills them
        // with placeholders.
        TDragMode mode;
        // A move puts the frames after the target when going right: 2 and 3 dropped on 5 end up as
        // frames 4 and 5. Copies go before the target, so a target of 7 in a project of 6 frames
        // appends them.
        int32_t target;
        QStringList order;
    };
    const QStringList unchanged{"k1", "k2", "k3", "k4", "k5", "k6"};
    const TCase cases[] = {
        {"Alt drags the active frame without selecting it first", {}, 2, Qt::LeftButton, Qt::AltModifier,
         Qt::AltModifier, 5, true,
         dmMove, 5, {"k1", "k3", "k4", "k5", "k2", "k6"}},
        {"selected frames move", {2, 3}, 2, Qt::LeftButton, Qt::NoModifier, Qt::NoModifier, 5, true, dmMove, 5,
         {"k1", "k4", "k5", "k2", "k3", "k6"}},
        {"without a selection or Alt a drag only navigates", {}, 2, Qt::LeftButton, Qt::NoModifier, Qt::NoModifier,
         5, false, dmMove,
         0, unchanged},
        {"Ctrl inserts copies behind the last frame", {5, 6}, 5, Qt::LeftButton, Qt::NoModifier,
         Qt::ControlModifier, behindLast,
         true, dmInsertCopy, 7, {"k1", "k2", "k3", "k4", "k5", "k6", "-", "-"}}, // copies carry no key frame
        {"the right button inserts copies", {2}, 2, Qt::RightButton, Qt::NoModifier, Qt::NoModifier, 4, true, dmInsertCopy, 4,
         {"k1", "k2", "k3", "-", "k4", "k5", "k6"}},
        {"a move cannot pass the last frame and moving nothing is dropped", {6}, 6, Qt::LeftButton,
         Qt::NoModifier, Qt::NoModifier, behindLast, true, dmMove, 6, unchanged},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        makeProject(6, 2);
        select(c.selectedBefore);
        makeStrip(widthForBoxes(10));
        // Frame 7 does not exist, but its box position can still be computed: 4 + 180 + 10 = 194
        // is just right of the sixth box.
        const int32_t dropX = c.dropFrame == behindLast ? FStrip->frameBoxLeft(7) + 10 : centerOf(c.dropFrame);
        press(centerOf(c.pressFrame), c.pressModifiers, c.button);
        // Three pixels must not start a drag yet, or an unsteady click would move frames.
        moveTo(centerOf(c.pressFrame) + 3, c.button, c.modifiers); // within the threshold
        EXPECT_FALSE(FStrip->draggingInProgress());
        moveTo(dropX, c.button, c.modifiers);
        EXPECT_EQ(FStrip->draggingInProgress(), c.dragging);
        // The active frame follows the cursor, never behind the last frame.
        EXPECT_EQ(FProject->getActiveFrameIndex(), c.dropFrame == behindLast ? 6 : c.dropFrame);
        if (c.dragging) {
            EXPECT_EQ(FStrip->dragMode(), c.mode);
            EXPECT_EQ(FStrip->draggingTargetFrame(), c.target);
            EXPECT_EQ(FStrip->displayImage->cursor().shape(),
                      c.mode == dmMove ? Qt::DragMoveCursor : Qt::DragCopyCursor);
        }
        release(dropX, c.modifiers, c.button);
        EXPECT_FALSE(FStrip->draggingInProgress());
        EXPECT_FALSE(FStrip->popupMenu->isVisible()); // a drag's release opens no menu
        // The cursor has to go back to normal after every release, including a drag whose result
        // was dropped.
        EXPECT_EQ(FStrip->displayImage->cursor().shape(), Qt::ArrowCursor);
        EXPECT_EQ(frameOrder(), c.order);
        const bool changed = c.order != unchanged;
        // A drop that changes nothing, such as moving frame 6 behind itself, must leave no empty
        // undo step.
        EXPECT_EQ(history().getPosition(), changed ? 1 : 0);
        if (!c.dragging) {
            // The drag ends on frame 5, which became active on the way. Treating the release as a
            // plain click on the active frame would have selected it.
            EXPECT_TRUE(selection().isEmpty()); // navigation is no click
        }
        if (changed) {
            // One undo has to restore the whole order, however many frames were moved or inserted.
            history().undo();
            EXPECT_EQ(frameOrder(), unchanged);
        }
        delete FStrip;
    }
}

TEST_F(FrameTimeLineTest, ADragEndsWhenAnotherProjectIsShown)
{
    makeProject(6, 2);
    select({2});
    makeStrip(widthForBoxes(10));
    press(centerOf(2));
    moveTo(centerOf(5), Qt::LeftButton);
    ASSERT_TRUE(FStrip->draggingInProgress());
    // The owner switches projects before the button is released.
    const std::unique_ptr<TProject> previous = std::move(FProject);
    // The old project was moved out and is still alive, so the strip's pointer to it remains valid
    // until updateFromProject replaces it.
    makeProject(6, 2);
    FStrip->updateFromProject(FProject.get());
    EXPECT_FALSE(FStrip->draggingInProgress());
    EXPECT_EQ(FStrip->displayImage->cursor().shape(), Qt::ArrowCursor);
    // The button release arrives after the switch. It must not drop the frames into the new
    // project or the old one, which the order and both histories confirm.
    release(centerOf(5));
    EXPECT_EQ(frameOrder(), (QStringList{"k1", "k2", "k3", "k4", "k5", "k6"}));
    EXPECT_EQ(history().getPosition(), 0);
    EXPECT_EQ(previous->operationHistory()->getPosition(), 0);
    FStrip->updateFromProject(nullptr);
}

TEST_F(FrameTimeLineTest, TheDragMarkerSitsAtTheEdgeWhereTheFramesWillGo)
{
    makeProject(10, 2);
    select({2});
    makeStrip(widthForBoxes(10));
    const QColor marker = colorOf(0x008000);
    press(centerOf(2));
    moveTo(centerOf(6), Qt::LeftButton); // moving right: after the target
    // Frame 6 starts at 154, so this is 154 + 32 - 4 = 182. The marker covers columns 182 to 185,
    // which is checked at its first and last column and in the top and bottom rows.
    const int32_t right = FStrip->frameBoxLeft(6) + FStrip->frameBoxWidth() - 2 - 2;
    EXPECT_EQ(pixel(right, 0), marker);
    EXPECT_EQ(pixel(right + 3, FStrip->overallHeight() - 1), marker);
    EXPECT_NE(pixel(FStrip->frameBoxLeft(6) - 1, 0), marker);
    // The cursor does not move, only Ctrl is now held. The marker still has to switch sides, so
    // the mode is worked out again on each move.
    moveTo(centerOf(6), Qt::LeftButton, Qt::ControlModifier); // copies go before the target
    EXPECT_EQ(pixel(FStrip->frameBoxLeft(6) - 1, 0), marker);
    EXPECT_NE(pixel(right, 0), marker);
    release(centerOf(6), Qt::ControlModifier);
}

// --- scrolling -------------------------------------------------------------------------------------

TEST_F(FrameTimeLineTest, TheStripFollowsTheActiveFrameButKeepsTheUsersScrollingUntilItChanges)
{
    makeProject(40, 1, false);
    makeStrip(widthForBoxes(10));
    EXPECT_EQ(timeLine().displayStartPosition(), 1);

    FProject->setActiveFrameIndex(25);
    FStrip->redraw();
    // With ten boxes, frame 25 becomes the last one shown: 25 - 10 + 1 = 16.
    EXPECT_EQ(timeLine().displayStartPosition(), 16);
    EXPECT_EQ(FStrip->scrollbar()->value(), 16);

    FStrip->scrollbar()->setValue(3); // the user scrolls the active frame out of view
    EXPECT_EQ(timeLine().displayStartPosition(), 3);
    // Frame 25 is outside the shown frames 3 to 12, but it has not changed since the last redraw,
    // so the strip must not jump back to it.
    FStrip->redraw();
    EXPECT_EQ(timeLine().displayStartPosition(), 3);

    FProject->setActiveFrameIndex(2); // before the start: it becomes the start
    FStrip->redraw();
    EXPECT_EQ(timeLine().displayStartPosition(), 2);

    FStrip->scrollbar()->setValue(1000); // beyond the last page
    // The scroll bar limits the value to its maximum, 40 - 10 + 1 = 31, which keeps all ten boxes
    // filled.
    EXPECT_EQ(timeLine().displayStartPosition(), 31);
    EXPECT_EQ(FStrip->numFrameBoxes(), 10);
}

// A click in the scroll bar's trough shows the next page, the last frame shown becoming the first.
TEST_F(FrameTimeLineTest, AClickInTheTroughMovesAPageWithOneFrameOfOverlap)
{
    makeProject(40, 1, false);
    makeStrip(widthForBoxes(10));
    FStrip->displayImageMouseEnter();
    QScrollBar *bar = FStrip->scrollbar();
    ASSERT_TRUE(bar->isVisibleTo(FHost.get()));
    const auto clickTrough = [bar](int x) {
        const QPointF at(x, bar->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &press);
        // The release is needed too: a pressed trough keeps paging on a timer until the button
        // goes up.
        QMouseEvent release(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &release);
    };
    // Frames 1 to 10 shown; right of the slider, then back left of it.
    clickTrough(bar->width() - bar->height() - 4);
    // The page step is 9 for ten boxes, so the start goes from 1 to 10 and the second click brings
    // it back to 1.
    EXPECT_EQ(timeLine().displayStartPosition(), 10);
    EXPECT_EQ(FStrip->numFrameBoxes(), 10);
    clickTrough(bar->height() + 2);
    EXPECT_EQ(timeLine().displayStartPosition(), 1);
}

TEST_F(FrameTimeLineTest, DraggingNearTheRightEdgeScrollsOn)
{
    makeProject(40, 1);
    // Selected first, so that the press begins a frame drag instead of plain navigation.
    select({1});
    makeStrip(widthForBoxes(10));
    press(centerOf(1));
    // Frame 11 under the cursor becomes active (start 2); the zone right of the middle of the
    // last box scrolls a quarter of the cursor's way into it further.
    moveTo(widthForBoxes(10) - 2, Qt::LeftButton);
    // The cursor is at 306, which is 18 pixels into the zone. Integer division makes that 4
    // frames, so the strip starts at 2 + 4 = 6.
    EXPECT_EQ(timeLine().displayStartPosition(), 2 + (306 - 288) / 4);
    moveTo(0, Qt::LeftButton);
    EXPECT_EQ(timeLine().displayStartPosition(), 1);
    release(0);
}

TEST_F(FrameTimeLineTest, DeletingTheShownFramesBringsTheLastPageIntoView)
{
    makeProject(40, 3, false);
    makeStrip(widthForBoxes(10));
    // Shows frames 31 to 40, all of which are removed by the next step.
    FStrip->scrollbar()->setValue(31);
    ASSERT_TRUE(FProject->setFrameCount(12));
    FStrip->redraw();
    // Twelve frames with ten boxes give a last page starting at 12 - 10 + 1 = 3. A start of 31
    // would leave the strip empty.
    EXPECT_EQ(timeLine().displayStartPosition(), 3);
    EXPECT_EQ(FStrip->numFrameBoxes(), 10);
}

// --- menu ------------------------------------------------------------------------------------------

TEST_F(FrameTimeLineTest, MenuEntriesAreEnabledByTheSelection)
{
    struct TCase {
        std::initializer_list<int32_t> selected;
        bool tileMap;
        bool playbackRange;
        bool reverse;
    };
    // A playback range needs at least two selected frames. Reversing also needs them to be
    // adjacent, and a project that is not a tile map.
    const TCase cases[] = {
        {{}, false, false, false},       {{3}, false, false, false},     {{3, 4, 5}, false, true, true},
        {{3, 5}, false, true, false}, // not one run
        {{3, 4}, true, true, false},     // tile-map projects are never reversed
    };
    for (const TCase &c : cases) {
        makeProject(10, 2);
        select(c.selected);
        if (c.tileMap)
            FProject->projectType = ptTileMap;
        makeStrip(widthForBoxes(10));
        // Changed after the strip was made, so the check mark can only be right if opening the
        // menu reads the preset.
        appPresets.limitFrameNavigation = true;
        FStrip->popupMenuPopup();
        EXPECT_EQ(FStrip->ActionSetAsPlaybackLimit->isEnabled(), c.playbackRange);
        EXPECT_EQ(FStrip->ActionReverse->isEnabled(), c.reverse);
        EXPECT_TRUE(FStrip->miLimitNavigation->isChecked());
        EXPECT_FALSE(FStrip->miAutoRewind->isChecked());
        delete FStrip;
    }
}

TEST_F(FrameTimeLineTest, PlaybackRangeEntriesAreUndoable)
{
    makeProject(10, 2);
    // Starts from 2 to 9 instead of the full range, so that undoing back to it can be told apart
    // from a reset to 1 to 10.
    timeLine().setPlaybackStartFrame(2);
    timeLine().setPlaybackEndFrame(9);
    makeStrip(widthForBoxes(10));

    select({4});
    FStrip->ActionSetAsPlaybackLimit->trigger(); // one frame is no range
    EXPECT_EQ(history().getPosition(), 0);
    select({5, 6});
    FStrip->ActionSetAsPlaybackLimit->trigger();
    EXPECT_EQ(timeLine().playbackStartFrame(), 4);
    EXPECT_EQ(timeLine().playbackEndFrame(), 6);
    // Row 25 is the first one below the boxes, where only the playback bar is drawn. Three pixels
    // in from frame 7 lies past the shared border, so the bar must have ended there.
    EXPECT_EQ(pixel(FStrip->frameBoxLeft(7) + 3, 25), FStrip->backgroundColor());
    EXPECT_EQ(pixel(FStrip->frameBoxLeft(6) + 3, 25), colorOf(0x00C000));
    FStrip->ActionResetPlaybackLimit->trigger();
    EXPECT_EQ(timeLine().playbackStartFrame(), 1);
    EXPECT_EQ(timeLine().playbackEndFrame(), 10);
    EXPECT_EQ(history().getPosition(), 2);
    // The first undo takes back the reset and the second the new range, so each menu entry has
    // made its own step.
    history().undo();
    history().undo();
    EXPECT_EQ(timeLine().playbackStartFrame(), 2);
    EXPECT_EQ(timeLine().playbackEndFrame(), 9);
}

TEST_F(FrameTimeLineTest, ReverseTurnsTheSelectedRunAroundAsOneUndoStep)
{
    registerHistoryRecorders();
    makeProject(6, 2);
    makeStrip(widthForBoxes(10));
    select({2, 4});
    FStrip->ActionReverse->trigger(); // a broken run is never reversed, even by its shortcut
    EXPECT_EQ(frameOrder(), (QStringList{"k1", "k2", "k3", "k4", "k5", "k6"}));
    // Fills the gap between 2 and 4. Reversing the run swaps k2 and k4 and leaves k3 in the
    // middle.
    select({3});
    FStrip->ActionReverse->trigger();
    EXPECT_EQ(frameOrder(), (QStringList{"k1", "k4", "k3", "k2", "k5", "k6"}));
    EXPECT_EQ(history().getPosition(), 1);
    history().undo();
    EXPECT_EQ(frameOrder(), (QStringList{"k1", "k2", "k3", "k4", "k5", "k6"}));
}

TEST_F(FrameTimeLineTest, SelectionKeyFrameAndOptionEntries)
{
    makeProject(5, 2, false);
    makeStrip(widthForBoxes(10));
    FStrip->ActionSelectAllFrames->trigger();
    EXPECT_EQ(selectedFrames(), (std::set<int32_t>{1, 2, 3, 4, 5}));
    // Frames count from 1, so selecting all of them must not also mark index 0.
    EXPECT_FALSE(selection().isSelected(0));
    FStrip->ActionSelectNone->trigger();
    EXPECT_TRUE(selection().isEmpty());

    select({4});
    // No key frames exist yet, so toggling creates them. Frame 3 lies between the two frames and
    // must stay without one.
    FStrip->ActionToggleKeyFrame->trigger(); // the selected frame and the active one
    EXPECT_NE(timeLine().getKeyFrame(2, false), nullptr);
    EXPECT_NE(timeLine().getKeyFrame(4, false), nullptr);
    EXPECT_EQ(timeLine().getKeyFrame(3, false), nullptr);

    appPresets.autoRewindAfterPlaybackStop = false;
    // Opening the menu brings the check mark in line with the preset just set, so the trigger
    // below turns it on rather than off.
    FStrip->popupMenuPopup();
    FStrip->miAutoRewind->trigger();
    EXPECT_TRUE(appPresets.autoRewindAfterPlaybackStop);
    FStrip->miAutoRewind->trigger();
    EXPECT_FALSE(appPresets.autoRewindAfterPlaybackStop);
}

TEST_F(FrameTimeLineTest, TheDialogEntriesReachTheRegisteredDialogsOnly)
{
    makeProject(5, 2);
    makeStrip(widthForBoxes(10));
    FStrip->ActionKeyFrameProperties->trigger(); // none registered: nothing happens
    FStrip->actionEditAudio->trigger();

    std::vector<QString> calls;
    registerFrameTimeLineDialogHooks({[&](QWidget *owner, TProject &project) {
                                          EXPECT_EQ(owner, FStrip);
                                          calls.push_back(QStringLiteral("key %1").arg(project.getActiveFrameIndex()));
                                          // Frame 2 has a key frame because makeProject created
                                          // titled ones, so the pointer is not null. The change is
                                          // made without telling the strip, and the colour check
                                          // afterwards proves that it redraws once the dialog
                                          // returns.
                                          timeLine().getKeyFrame(2, false)->color = 0x0000FF;
                                      },
                                      [&](QWidget *, TProject &project) {
                                          EXPECT_EQ(&project, FProject.get());
                                          calls.push_back(QStringLiteral("audio"));
                                      }});
    FStrip->ActionKeyFrameProperties->trigger();
    EXPECT_EQ(innerColor(2), QColor(255, 0, 0)); // redrawn after the dialog
    FStrip->actionEditAudio->trigger();
    EXPECT_EQ(calls, (std::vector<QString>{"key 2", "audio"}));
}

// --- events ----------------------------------------------------------------------------------------

TEST_F(FrameTimeLineTest, RedrawsOnFloatingSelectionChangesOfItsOwnProjectOnly)
{
    // Without key frames the box of frame 4 has the background colour, which is clearly different
    // from the highlight expected at the end.
    makeProject(5, 2, false);
    makeStrip(widthForBoxes(10));
    auto other = createHistoryTestProject(1, 2, 4, 3, false);
    // The bitmap is now out of date on purpose: frame 4 turns to the highlight colour only when
    // something makes the strip redraw.
    selection().select(4, true); // silently, as a change the strip was not told of
    const QColor before = innerColor(4);

    // The right kind of event but from another project. The next one comes from the strip's own
    // project but is of another kind, and neither may cause a redraw.
    appEventQueue().process(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peFloatingSelectionStateChanged},
                                                            other.get()));
    EXPECT_EQ(innerColor(4), before);
    appEventQueue().process(
        std::make_unique<TProjectEvent>(TProjectEventElementsSet{peActiveLayerChanged}, FProject.get()));
    EXPECT_EQ(innerColor(4), before);
    appEventQueue().process(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peFloatingSelectionStateChanged},
                                                            FProject.get()));
    EXPECT_EQ(innerColor(4), colorOf(frameSelectionHighlightColor));
}

TEST_F(FrameTimeLineTest, TakesTheMainWindowsShortcutsWhenTheyChange)
{
    makeProject(5, 2);
    // Counted after the project exists, so the difference below is the strip's own handler alone.
    const int32_t handlers = appEventQueue().handlerCount();
    makeStrip(widthForBoxes(10));
    EXPECT_EQ(appEventQueue().handlerCount(), handlers + 1);
    EXPECT_TRUE(FStrip->ActionDelete->shortcut().isEmpty());
    TFakeShortcuts shortcuts;
    shortcuts.keys[QStringLiteral("miDeleteFrame")] = TShortCut('D' | scCtrl);
    shortcuts.keys[QStringLiteral("shortCutReverseFrames")] = TShortCut('R' | scShift);
    setKeyboardShortcutLookup(&shortcuts);
    // Registering the lookup does not reach the strip by itself; this event makes it read the
    // shortcuts again.
    appEventQueue().process(std::make_unique<TShortCutDefinitionUpdateEvent>());
    EXPECT_EQ(FStrip->ActionDelete->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    EXPECT_EQ(FStrip->ActionReverse->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_R));
    // The fake has no entry for this action, so the lookup returns scNone and the action keeps no
    // shortcut.
    EXPECT_TRUE(FStrip->ActionSelectNone->shortcut().isEmpty());
}

TEST_F(FrameTimeLineTest, WithoutAProjectTheStripShowsAndDoesNothing)
{
    makeProject(5, 2);
    makeStrip(widthForBoxes(10));
    EXPECT_FALSE(FStrip->displayImage->isHidden());
    FStrip->updateFromProject(nullptr);
    EXPECT_TRUE(FStrip->displayImage->isHidden());
    // Events are sent straight to displayImage and arrive although it is hidden, so the strip
    // itself has to ignore them while it has no project.
    press(centerOf(3));
    moveTo(centerOf(4), Qt::LeftButton);
    release(centerOf(4));
    FStrip->ActionSelectAllFrames->trigger();
    FStrip->ActionReverse->trigger();
    EXPECT_TRUE(FRequests.empty());
    // The fixture still owns the project that was shown before, so this confirms that the strip no
    // longer changes it.
    EXPECT_TRUE(selection().isEmpty());
}

} // namespace
