/*
 * Drives the brush container window as a user would and checks the container, the current brush,
 * the selection and the questions asked. The fixture builds the program-wide brush, container and
 * clipboard anew for each test, and answers dialogs from a scripted queue, so an answer has to be
 * queued before the action that asks. Tests usually fill the container, open the window, send
 * synthetic mouse events or trigger menu actions, and compare the list of brush widths. Entry 0 of
 * a new container is the empty plus slot, and slot i shows entry i, so brush number n sits in slot
 * n as long as nothing has been moved.
 */
#include "tools/ui/DlgBrushContainer.h"

#include "../AllocationFailure.h"
#include "../core/WidgetTestApplication.h"
#include "HistoryTestSupport.h"
#include "ProgramTestHome.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "fileio/BrushContainer.h"
#include "image/ColorProcessing.h"
#include "image/Frame.h"
#include "image/ScreenBitmap.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "project/CurrentProject.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/FrameClipboard.h"
#include "tools/CanvasTool.h"
#include "tools/MouseWheelProcessing.h"
#include "tools/ToolManager.h"
#include "tools/ui/BrushContainerImageSlot.h"

#include <QAction>
#include <QImage>
#include <QPixmap>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QFrame>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include <memory>

namespace {

// Counts the brush redefinitions the window sends.
class TRedefinitionRecorder : public TAppEventHandler {
public:
    // The cast yields null for other event types, which turns into false, so those are not
    // counted.
    bool canProcess(TAppEvent &event) override { return dynamic_cast<TBrushRedefinitionEvent *>(&event); }
    void process(TAppEvent &) override { ++count; }
    int count = 0;
};

// Holds the global state that the window works on. What existed before a test is put aside in
// SetUp and given back in TearDown, and the helpers below turn container contents and user
// gestures into single calls.
class BrushContainerWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Widgets need an application object, so this comes before anything that could create one.
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        ASSERT_TRUE(QDir().mkpath(FHome.filePath(QStringLiteral("docs"))));
        initializeTextTable();
        // The event queue is created once and stays for the tests that follow; just the recorder
        // is removed again in TearDown.
        if (!isAppEventQueueInitialized())
            initializeAppEventQueue();
        // The wheel asks the drawing framework for its project; a test before may have left one.
        FPreviousFramework = getDrawingFramework();
        setDrawingFramework(nullptr);
        FPreviousValues = std::move(sharedGlobalUIValues);
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
        // These preferences are global and tests change them, so each test starts from stated
        // values: small slots, pattern background, no switch to dotted painting.
        preferences.brushContainer.sizeMode = bcsmSmall;
        preferences.brushContainer.backgroundType = bcbtPattern;
        preferences.SingleDot = false;
        initializeBitmapBrush();
        initializeBrushContainer();
        initializeFrameClipboard();
        // The queue owns the recorder and hands back a pointer to its base type; the pointer is
        // kept for reading the count and for removing the handler.
        FRecorder = static_cast<TRedefinitionRecorder *>(
            appEventQueue().addHandler(std::make_unique<TRedefinitionRecorder>()));
    }

    void TearDown() override
    {
        // The window goes first because it works with the container, the clipboard and the current
        // brush, which are finalized below in the reverse order of their creation.
        FWindow.reset();
        // Hooks set by a test capture its local variables by reference, so an empty set replaces
        // them before the next test.
        setBrushContainerHostHooks({});
        appEventQueue().removeHandler(FRecorder);
        finalizeFrameClipboard();
        finalizeBrushContainer();
        finalizeBitmapBrush();
        sharedGlobalUIValues = std::move(FPreviousValues);
        setDrawingFramework(FPreviousFramework);
    }

    static void makeBrush(TBitmapBrush &brush, int32_t w, int32_t h, int32_t frames = 1, uint8_t color = 7)
    {
        ASSERT_TRUE(brush.resize(w, h, frames, TPlaneTypeSet{fctIndexedColor}));
        // Frames are numbered from 1, so the loop includes the last one.
        for (int32_t f = 1; f <= frames; ++f)
            brush.getFrame(fctIndexedColor, f)->fill(color);
        brush.setCurrentFrameIndex(1);
    }

    // Entries 1..n hold brushes of widths 1..n (the width names the brush).
    static void fill(TBrushContainer &container, int32_t n)
    {
        // The brushes are appended behind the empty entry, so fill(container, 3) on a new or
        // cleared container gives the widths {0, 1, 2, 3}.
        for (int32_t i = 1; i <= n; ++i) {
            TBitmapBrush brush;
            makeBrush(brush, i, 2);
            ASSERT_NE(container.addEntry(brush), nullptr);
        }
    }

    // The width of each entry's brush; 0 for the empty entry.
    static std::vector<int32_t> widths(const TBrushContainer &container)
    {
        std::vector<int32_t> result;
        for (int32_t i = 0; i < container.getNumberOfEntries(); ++i) {
            const TBrushContainerEntry *entry = container.getEntry(i);
            result.push_back(entry->brush ? entry->brush->width() : 0);
        }
        return result;
    }

    // Loading after show gives the slots the entries that exist at this moment. A test that
    // changes the container directly afterwards has to load again before it looks at the slots.
    // The reference is valid until FWindow is reset or replaced.
    TDlgBrushContainer &openWindow()
    {
        FWindow = std::make_unique<TDlgBrushContainer>();
        FWindow->show();
        FWindow->loadBrushContainerData();
        return *FWindow;
    }

    TBrushContainer &container() { return *globalBrushContainer(); }
    TBrushContainerImageSlot &slot(int32_t index) { return *FWindow->imageSlots[size_t(index)]; }

    // Sends one event synchronously, so its effects can be checked as soon as the call returns.
    // The default position (10, 10) is also the point from which dragSlot measures its distance.
    static void mouse(QWidget *widget, QEvent::Type type, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                      QPoint position = QPoint(10, 10))
    {
        // In Qt a release event no longer lists the released button among the held ones, while a
        // press does.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(position), QPointF(widget->mapToGlobal(position)), button, held, modifiers);
        QCoreApplication::sendEvent(widget, &event);
    }

    static void click(QWidget *widget, Qt::MouseButton button = Qt::LeftButton,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(widget, QEvent::MouseButtonPress, button, modifiers);
        mouse(widget, QEvent::MouseButtonRelease, button, modifiers);
    }

    // Qt takes a drop only at the widget that accepted the drag's entry.
    static void deliverDrop(QWidget *target, const QMimeData *data, Qt::KeyboardModifiers modifiers)
    {
        // Move and copy are both offered for each drop, so it is the modifier that makes the
        // difference between the two.
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(target, &drop);
    }

    // Presses on the source slot's image, moves by distance with the button held and, when a
    // drag starts, drops on the target slot's panel. Answers whether a drag started.
    bool dragSlot(int32_t source, int32_t target, int32_t distance, Qt::KeyboardModifiers modifiers)
    {
        std::unique_ptr<QMimeData> carried;
        // Takes the place of the blocking drag loop: it is called from inside the mouse move,
        // takes ownership of the mime data and drops it at once. Whether it ran, seen from
        // carried, is the answer of dragSlot.
        FWindow->dragRunner = [&](QWidget *, QMimeData *data) {
            carried.reset(data);
            deliverDrop(slot(target).panel(), data, modifiers);
        };
        QWidget *image = slot(source).image();
        mouse(image, QEvent::MouseButtonPress, Qt::LeftButton, modifiers);
        // A move event is caused by no button, so the left button appears just among the held
        // ones.
        QMouseEvent move(QEvent::MouseMove, QPointF(10 + distance, 10), QPointF(image->mapToGlobal(QPoint(10 + distance, 10))),
                         Qt::NoButton, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(image, &move);
        // A drag that ran took the release itself.
        if (carried == nullptr)
            mouse(image, QEvent::MouseButtonRelease, Qt::LeftButton, modifiers);
        return carried != nullptr;
    }

    TProgramTestHome FHome;
    TScriptedDialogService FDialogs;
    // Declared after the service it points to, so it is destroyed before it.
    TDialogServiceInstaller FInstaller{&FDialogs};
    std::unique_ptr<TDlgBrushContainer> FWindow;
    TRedefinitionRecorder *FRecorder = nullptr; // owned by the event queue

private:
    std::unique_ptr<TSharedGlobalUIValues> FPreviousValues;
    IDrawingFramework *FPreviousFramework = nullptr;
};

TEST_F(BrushContainerWindowTest, SlotSizeFollowsTheSizeMode)
{
    struct TCase {
        TBrushContainerSizeMode mode;
        int32_t brushes;
        int32_t slotSize;
        int32_t columns;
    };
    // Auto: trunc(sqrt(300 x 200 / entries)), down to a multiple of 20, within 30..100.
    const TCase cases[] = {
        {bcsmSmall, 0, 54, 5},   {bcsmMedium, 0, 84, 3}, {bcsmLarge, 0, 114, 2},
        {bcsmAuto, 9, 74, 4},    // 10 entries: 77.4 -> 77 -> 60
        {bcsmAuto, 0, 114, 2},   // 1 entry: 244 -> held at 100
        {bcsmAuto, 254, 44, 6},  // 255 entries: 15.3 -> 0 -> held at 30
    };
    // The window is opened once, ahead of the cases, so each case also checks that
    // applyDisplaySettings adapts an existing layout to a new mode and a new number of entries.
    TDlgBrushContainer &window = openWindow();
    window.setClientWidth(324);
    window.setClientHeight(204);
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.brushes);
        container().clear();
        fill(container(), c.brushes);
        preferences.brushContainer.sizeMode = c.mode;
        window.applyDisplaySettings();
        // A slot is its thumbnail plus 14 pixels. The columns are those that fit into 300 of the
        // 324 pixels of client width: 300 / 54 gives 5, where the full width would give 6.
        EXPECT_EQ(window.slotSize(), c.slotSize);
        EXPECT_EQ(container().thumbnailSize(), c.slotSize - 14);
        EXPECT_EQ(window.slotColumns, c.columns);
        // Entry 0 is the empty one, so the number of brushes is also the index of the last entry.
        // With 9 brushes in 4 columns it lies in column 9 % 4 = 1 and row 9 / 4 = 2, at (74, 148).
        const int32_t last = c.brushes;
        EXPECT_EQ(slot(last).panel()->pos(),
                  QPoint(c.slotSize * (last % c.columns), c.slotSize * (last / c.columns)));
        EXPECT_EQ(slot(last).panel()->width(), c.slotSize);
        EXPECT_EQ(slot(last).image()->width(), c.slotSize - 14);
    }
    // The size menu stores the mode and lays the window out again.
    container().clear();
    // Nine brushes make ten entries, so the automatic size must come out at 74 again, as in the
    // table.
    fill(container(), 9);
    window.miLargeSize->trigger();
    EXPECT_EQ(preferences.brushContainer.sizeMode, bcsmLarge);
    EXPECT_EQ(window.slotSize(), 114);
    window.miAutoSize->trigger();
    EXPECT_TRUE(window.miAutoSize->isChecked());
    EXPECT_EQ(window.slotSize(), 74);
}

TEST_F(BrushContainerWindowTest, NewContainerShowsThePlusSlotAndAClickInsertsTheBrush)
{
    // The current brush is what an insert stores; its width 5 identifies the new entry below.
    makeBrush(*bitmapBrush(), 5, 3);
    TDlgBrushContainer &window = openWindow();
    ASSERT_EQ(container().getNumberOfEntries(), 1);
    EXPECT_TRUE(slot(0).visible());
    EXPECT_TRUE(slot(0).isEmpty());
    EXPECT_FALSE(slot(0).emptyCaption()->isHidden());
    EXPECT_TRUE(slot(0).clearButton()->isHidden());
    EXPECT_FALSE(slot(1).visible());

    // The caption covers the plus slot, so the click is sent to it and not to the panel. The new
    // brush goes right behind the empty entry, is selected and takes the focus.
    click(slot(0).emptyCaption());
    ASSERT_EQ(widths(container()), (std::vector<int32_t>{0, 5}));
    EXPECT_TRUE(slot(1).visible());
    EXPECT_FALSE(slot(1).isEmpty());
    EXPECT_FALSE(slot(1).clearButton()->isHidden());
    EXPECT_TRUE(slot(1).animBrushFlag()->isHidden());
    EXPECT_TRUE(window.itemSelection->isSelected(1));
    EXPECT_EQ(window.itemSelection->focused(), 1);
    EXPECT_TRUE(slot(1).focused());
    EXPECT_TRUE(slot(1).image()->toolTip().startsWith(QStringLiteral("5x3 [1] \n")));
    EXPECT_TRUE(container().hasUnsavedChanges());

    // An animated brush gets the mark.
    makeBrush(*bitmapBrush(), 4, 4, 3);
    // This click hits the panel itself. The animated brush takes position 1 and pushes the 5 x 3
    // brush to slot 2, so slot 1 must now show the mark and the new tool tip.
    click(slot(0).panel());
    EXPECT_FALSE(slot(1).animBrushFlag()->isHidden());
    EXPECT_TRUE(slot(1).image()->toolTip().startsWith(QStringLiteral("4x4 [3] ")));
}

TEST_F(BrushContainerWindowTest, ClickTakesTheBrushRightClickOverwritesAltClickSwaps)
{
    fill(container(), 3);
    sharedGlobalUIValues->setForegroundDrawingColor(12);
    TDlgBrushContainer &window = openWindow();
    TBitmapBrush &current = *bitmapBrush();
    // Width 9 is in no entry, so a later width of 2 can come from the click alone.
    makeBrush(current, 9, 9);

    FRecorder->count = 0;
    // A plain click replaces the current brush by the entry's, announces that once by event, and
    // remembers the index as the starting point for cycling.
    click(slot(2).image());
    EXPECT_EQ(current.width(), 2);
    EXPECT_EQ(FRecorder->count, 1);
    EXPECT_EQ(window.latestSelectedBrush, 2);
    EXPECT_TRUE(window.itemSelection->isSelected(2));

    // Right click asks before overwriting: No leaves the slot, Yes stores the current brush.
    makeBrush(current, 9, 9);
    FDialogs.queueMessageResult(mrNo, 0);
    click(slot(3).image(), Qt::RightButton);
    EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 1, 2, 3}));
    FDialogs.queueMessageResult(mrYes, 0);
    click(slot(3).image(), Qt::RightButton);
    EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 1, 2, 9}));
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 2u);

    // Alt+click exchanges the current brush with the slot's.
    makeBrush(current, 6, 6);
    FRecorder->count = 0;
    click(slot(1).image(), Qt::LeftButton, Qt::AltModifier);
    // Entry 1 now holds the 6 wide brush and the current brush is the 1 wide one that was there
    // before.
    EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 6, 2, 9}));
    EXPECT_EQ(current.width(), 1);
    EXPECT_EQ(FRecorder->count, 1);

    // Right click with Alt inserts instead of overwriting.
    click(slot(2).image(), Qt::RightButton, Qt::AltModifier);
    // The 1 wide current brush goes in at position 2 and the old entries 2 and 3 move up by one.
    // No answer was queued, as an insert destroys nothing.
    EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 6, 1, 2, 9}));
}

// A plain brush taken from the container paints the colour plane's foreground, also while the
// alpha plane is edited.
TEST_F(BrushContainerWindowTest, ATakenBrushGetsTheColourPlanesForeground)
{
    // Project context that claims an open project and lets the test switch between editing the
    // colour plane and the alpha plane.
    class TAlphaEdited : public IDrawingProjectContext {
    public:
        bool hasCurrentProject() const override { return true; }
        bool isAlphaPlaneEdited() const override { return alphaEdited; }
        bool isIndexTransparent(uint8_t) const override { return false; }
        int32_t getSelectedGradientPositionOfColor(uint8_t) const override { return -1; }
        void setSelectedGradientCycleIndex(int32_t) override {}
        bool alphaEdited = false;
    } context;
    sharedGlobalUIValues->setProjectContext(&context);
    // Set while the colour plane is edited, so 5 becomes its foreground. The 200 that follows
    // after the switch belongs to the alpha plane and must not reach the brush.
    sharedGlobalUIValues->setForegroundDrawingColor(5);
    context.alphaEdited = true;
    sharedGlobalUIValues->setForegroundDrawingColor(200);
    fill(container(), 3);
    openWindow();
    TBitmapBrush &current = *bitmapBrush();
    makeBrush(current, 9, 9);
    click(slot(1).image());
    EXPECT_EQ(current.width(), 1);
    EXPECT_EQ(current.color(), 5);
    // The context is a local variable and the shared values live on until TearDown, so the pointer
    // is taken back here.
    sharedGlobalUIValues->setProjectContext(nullptr);
}

TEST_F(BrushContainerWindowTest, AtMostTwoHundredFiftyFiveEntries)
{
    // With the empty entry these make 254 entries, one below the limit, so exactly one more insert
    // can succeed.
    fill(container(), 253);
    makeBrush(*bitmapBrush(), 3, 3);
    TDlgBrushContainer &window = openWindow();
    // The window holds a slot for each entry the limit allows and hides those without an entry.
    ASSERT_EQ(window.imageSlots.size(), 255u);
    EXPECT_TRUE(slot(253).visible());
    EXPECT_FALSE(slot(254).visible());

    window.actionInsert->trigger();
    EXPECT_EQ(container().getNumberOfEntries(), 255);
    EXPECT_TRUE(slot(254).visible());
    // Full: the insert, the event, the plus slot and a paste add nothing and ask nothing.
    window.actionInsert->trigger();
    TBitmapBrush sent;
    makeBrush(sent, 8, 8);
    TBrushAddToCurrentContainerEvent event(&sent, true);
    appEventQueue().process(event);
    click(slot(0).panel());
    window.itemSelection->selectSingle(4);
    window.ActionCopy->trigger();
    window.ActionPaste->trigger();
    EXPECT_EQ(container().getNumberOfEntries(), 255);
    EXPECT_EQ(FDialogs.calls().size(), 0u);
}

TEST_F(BrushContainerWindowTest, BrushSentByEventGoesBeforeOrAfterTheFocusedEntry)
{
    fill(container(), 3);
    TDlgBrushContainer &window = openWindow();
    // An event built with true puts the brush behind the focused entry 2, at position 3, and the
    // focus follows it there.
    window.itemSelection->setFocused(2);
    TBitmapBrush sent;
    makeBrush(sent, 8, 8);
    {
        TBrushAddToCurrentContainerEvent event(&sent, true);
        appEventQueue().process(event);
    }
    EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 1, 2, 8, 3}));
    EXPECT_EQ(window.itemSelection->focused(), 3);
    {
        TBrushAddToCurrentContainerEvent event(&sent, false);
        appEventQueue().process(event);
    }
    EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 1, 2, 8, 8, 3}));
    // Nothing or the empty entry focused: position 1.
    window.itemSelection->setFocused(-1);
    makeBrush(sent, 4, 4);
    TBrushAddToCurrentContainerEvent event(&sent, false);
    appEventQueue().process(event);
    EXPECT_EQ(widths(container())[1], 4);
}

// An Alt drag that copies a brush while a pixel block cannot be had: the copy is made, or the
// container stays as it was and the user is told once; never a copy that silently did nothing.
TEST_F(BrushContainerWindowTest, AnAltDragCopyThatCannotBeMadeIsSaid)
{
    fill(container(), 3);
    TDlgBrushContainer &window = openWindow();
    const QString outOfMemory = getTextValue(QStringLiteral("STRING_CONST.brushContainer.error.notEnoughMemory"));
    TAllocationFailure failure;
    // n is the number of allocations that succeed before one fails. The loop raises it until a
    // drag finishes without reaching the failing one, so each allocation along the copy has failed
    // once.
    int32_t n = 0;
    for (;; ++n) {
        SCOPED_TRACE(n);
        // Bounds the loop in case the drag never gets by with n allocations.
        ASSERT_LT(n, 100);
        // Read anew in each round, because a copy that succeeded has made the container longer.
        const std::vector<int32_t> before = widths(container());
        // Without a selection the drag carries just the pressed entry 2, whose brush is 2 wide.
        window.itemSelection->clear();
        FDialogs.clearCalls();
        failure.arm(n);
        // Onto the last entry: a copy there is added without a question.
        EXPECT_TRUE(dragSlot(2, container().getNumberOfEntries() - 1, 10, Qt::AltModifier));
        // disarm answers how many allocations were seen; more than n means that the failing one
        // was among them.
        const bool reached = failure.disarm() > n;
        const std::vector<int32_t> after = widths(container());
        if (after == before) {
            ASSERT_EQ(FDialogs.calls().size(), 1u);
            EXPECT_EQ(FDialogs.calls()[0].message.text, outOfMemory);
        } else {
            std::vector<int32_t> copied = before;
            copied.push_back(2);
            EXPECT_EQ(after, copied);
            EXPECT_EQ(FDialogs.calls().size(), 0u);
        }
        // The first round that does not reach the failure is the undisturbed copy and has just
        // been checked above, so the loop can end. A failed check ends it too, to avoid repeating
        // the same report.
        if (!reached || HasFailure())
            break;
    }
    // Proves that at least one round ran into the failure; otherwise the test would have checked
    // nothing but the normal case.
    EXPECT_GT(n, 0);
}

TEST_F(BrushContainerWindowTest, DraggingMovesTheSelectionAndAltCopies)
{
    fill(container(), 4);
    TDlgBrushContainer &window = openWindow();

    // Seven pixels are not a drag yet.
    EXPECT_FALSE(dragSlot(1, 4, 7, Qt::NoModifier));
    EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 1, 2, 3, 4}));

    // Move: entries 1 and 2 selected, dragged onto entry 4.
    window.itemSelection->selectSingle(1);
    window.itemSelection->select(2, true);
    // Eight pixels are the first distance that starts a drag. The selected entries travel
    // together, keep their order and land behind the target: {0, 1, 2, 3, 4} becomes {0, 3, 4, 1,
    // 2}, and the selection moves with them to 3 and 4.
    EXPECT_TRUE(dragSlot(2, 4, 8, Qt::NoModifier));
    EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 3, 4, 1, 2}));
    EXPECT_EQ(window.itemSelection->getSelectionIndexes(false), (std::vector<int32_t>{3, 4}));
    EXPECT_FALSE(slot(2).dragging());
    EXPECT_FALSE(FWindow->dragScrollTimer->isActive());
    EXPECT_EQ(FDialogs.calls().size(), 0u);

    // Alt copy onto an earlier entry asks once; No copies nothing.
    window.itemSelection->clear();
    FDialogs.queueMessageResult(mrNo, 0);
    EXPECT_TRUE(dragSlot(4, 1, 10, Qt::AltModifier));
    EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 3, 4, 1, 2}));
    // Drops the record of the refused question, so that the count below covers the accepted copy
    // alone.
    FDialogs.clearCalls();
    FDialogs.queueMessageResult(mrYes, 0);
    EXPECT_TRUE(dragSlot(4, 1, 10, Qt::AltModifier));
    // The 2 wide brush of entry 4 has overwritten the 3 wide one in entry 1; the source is still
    // in place. Replacing a brush is the reason for the question.
    EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 2, 4, 1, 2}));
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);

    // A copy onto the last entry appends without a question.
    FDialogs.clearCalls();
    EXPECT_TRUE(dragSlot(3, 4, 10, Qt::AltModifier));
    EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 2, 4, 1, 2, 1}));
    EXPECT_EQ(FDialogs.calls().size(), 0u);
    EXPECT_TRUE(slot(5).visible());

    // A drag of another window's slot is not taken.
    QMimeData foreign;
    // The type is the right one but the data names another window, so the check has to look at the
    // content and not just at the type.
    foreign.setData(QString::fromLatin1(TDlgBrushContainer::slotMimeType), QByteArray("other-window 1"));
    deliverDrop(slot(4).panel(), &foreign, Qt::NoModifier);
    EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 2, 4, 1, 2, 1}));
}

TEST_F(BrushContainerWindowTest, CopyCutAndPasteThroughTheFrameClipboard)
{
    fill(container(), 4);
    TDlgBrushContainer &window = openWindow();
    // The menu offers what applies; once it closes the keys work again.
    emit window.PopupMenuExtra->aboutToShow();
    // Nothing is selected and the clipboard is empty, so neither action applies.
    EXPECT_FALSE(window.ActionCopy->isEnabled());
    EXPECT_FALSE(window.ActionPaste->isEnabled());
    // Triggering a disabled QAction does nothing, so without the closing of the menu the copy
    // below would have no effect.
    emit window.PopupMenuExtra->aboutToHide();

    window.itemSelection->selectSingle(1);
    window.itemSelection->select(3, true);
    window.ActionCopy->trigger();
    // The entries 1 and 3 are stored, with brushes 1 and 3 wide; all pastes below are made of
    // these two.
    ASSERT_EQ(frameClipboard()->getStoredBrushes().size(), 2u);
    emit window.PopupMenuExtra->aboutToShow();
    EXPECT_TRUE(window.ActionCopy->isEnabled());
    EXPECT_TRUE(window.ActionPaste->isEnabled());
    EXPECT_TRUE(window.ActionOverwrite->isEnabled());
    emit window.PopupMenuExtra->aboutToHide();

    // Insert at the focused entry.
    window.itemSelection->setFocused(2);
    window.ActionPaste->trigger();
    // The pair goes in at position 2, and the entries from there on move up by two. The selection
    // then shows the pasted entries, 2 and 3.
    EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 1, 1, 3, 2, 3, 4}));
    EXPECT_EQ(window.itemSelection->getSelectionIndexes(false), (std::vector<int32_t>{2, 3}));

    // Overwrite from the focused entry; at the last entry it inserts.
    window.itemSelection->setFocused(5);
    window.ActionOverwrite->trigger();
    // The first stored brush replaces the 3 wide one in entry 5. The second meets entry 6, the
    // last one, and is inserted in front of its 4 wide brush instead of replacing it.
    EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 1, 1, 3, 2, 1, 3, 4}));

    // Cut asks as a delete does.
    window.itemSelection->clear();
    // Entry 7 is the last one, with the brush of width 4 that must be found in the clipboard
    // afterwards.
    window.itemSelection->selectSingle(7);
    FDialogs.queueMessageResult(mrYes, 0);
    window.ActionCut->trigger();
    EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 1, 1, 3, 2, 1, 3}));
    ASSERT_EQ(frameClipboard()->getStoredBrushes().size(), 1u);
    EXPECT_EQ(frameClipboard()->getStoredBrushes()[0]->width(), 4);
}

TEST_F(BrushContainerWindowTest, DeletingAsksAndKeepsTheEmptyEntry)
{
    fill(container(), 3);
    TDlgBrushContainer &window = openWindow();
    FDialogs.queueMessageResult(mrNo, 0);
    // The clear button belongs to a slot and deletes that slot's entry, with nothing selected
    // beforehand.
    click(slot(2).clearButton());
    EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 1, 2, 3}));
    FDialogs.queueMessageResult(mrYes, 0);
    click(slot(2).clearButton());
    EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 1, 3}));
    // The slots follow the shorter container: three entries are left, so slot 3 has nothing to
    // show.
    EXPECT_FALSE(slot(3).visible());

    // Everything selected: the brushes go, the plus slot stays.
    window.itemSelection->selectAll();
    FDialogs.queueMessageResult(mrYes, 0);
    window.actionDelete->trigger();
    EXPECT_EQ(widths(container()), (std::vector<int32_t>{0}));
    EXPECT_TRUE(slot(0).visible());
    EXPECT_FALSE(slot(1).visible());
}

TEST_F(BrushContainerWindowTest, CyclingSkipsEmptyEntriesAndWraps)
{
    fill(container(), 3);
    // The empty entry between brushes 2 and 3.
    container().moveBrush(0, 2);
    ASSERT_EQ(widths(container()), (std::vector<int32_t>{1, 2, 0, 3}));
    TDlgBrushContainer &window = openWindow();
    window.latestSelectedBrush = 0;
    const struct {
        int32_t delta;
        int32_t width;
        int32_t index;
    } steps[] = {{1, 2, 1}, {120, 3, 3}, {1, 1, 0}, {-1, 3, 3}, {-5, 2, 1}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.delta);
        window.cycleSelectedBrush(step.delta);
        EXPECT_EQ(bitmapBrush()->width(), step.width);
        EXPECT_EQ(window.latestSelectedBrush, step.index);
        EXPECT_EQ(window.itemSelection->getSelectionIndexes(false), (std::vector<int32_t>{step.index}));
    }
}

TEST_F(BrushContainerWindowTest, CyclingFromPastTheEndEnds)
{
    fill(container(), 5);
    TDlgBrushContainer &window = openWindow();
    click(slot(5).image());
    ASSERT_EQ(window.latestSelectedBrush, 5);
    // The picked entry and more go: the remembered index lies past the end.
    for (int i = 0; i < 3; ++i) {
        // Each round deletes the entry that is now third behind the plus slot, so the brushes of
        // widths 3, 4 and 5 go and {0, 1, 2} remains.
        FDialogs.queueMessageResult(mrYes, 0);
        click(slot(3).clearButton());
    }
    ASSERT_EQ(container().getNumberOfEntries(), 3);
    // The remembered index 5 has no entry any more. The step must still find a filled one: entry
    // 1, as entry 0 is empty.
    window.cycleSelectedBrush(1);
    EXPECT_EQ(window.latestSelectedBrush, 1);
    window.cycleSelectedBrush(1);
    EXPECT_EQ(window.latestSelectedBrush, 2);

    // No filled entry at all: the walk comes back to its start and stops.
    container().getEntry(1)->brush.reset();
    container().getEntry(2)->brush.reset();
    window.loadBrushContainerData();
    window.latestSelectedBrush = 40;
    const int before = FRecorder->count;
    window.cycleSelectedBrush(-1);
    // No brush was taken, so no redefinition may be announced; reaching this line at all shows
    // that the walk ended.
    EXPECT_EQ(FRecorder->count, before);

}

TEST_F(BrushContainerWindowTest, ProjectTabShowsTheProjectsContainer)
{
    THistoryTestEnvironment environment;
    // Installed after the environment, so that the scripted service is the one in effect for the
    // window's questions.
    TDialogServiceInstaller dialogs(&FDialogs);
    // Comes before the project is created, as the project needs it to get a brush container of its
    // own.
    registerProjectBrushContainer();
    std::unique_ptr<TProject> project = createHistoryTestProject(1, 1, 8, 8, false);
    ASSERT_TRUE(project);
    ASSERT_NE(project->brushContainer(), nullptr);
    project->getLayerStack().backGroundMode = lbmColor;
    project->getLayerStack().backgroundColor = 0x123456;
    setCurrentProject(project.get());
    fill(*project->brushContainer(), 2);
    // Filling the container may have marked the project, so the mark is taken off; the insert
    // below has to set it again.
    project->setUnsavedChanges(false);

    TDlgBrushContainer &window = openWindow();
    EXPECT_EQ(window.brushContainer, globalBrushContainer());
    // Tab 0 is the project's container; a new window starts with the program-wide one.
    window.TabControlBrushContainerSelection->setCurrentIndex(0);
    EXPECT_EQ(window.brushContainer, project->brushContainer());
    EXPECT_EQ(window.shownProject(), project.get());
    // Showing the project's container also hands it the project's background colour, which its
    // thumbnails may be drawn on.
    EXPECT_EQ(project->brushContainer()->projectBackgroundColor(), 0x123456u);
    EXPECT_TRUE(slot(2).visible());
    EXPECT_FALSE(slot(3).visible());

    makeBrush(*bitmapBrush(), 6, 6);
    window.actionInsert->trigger();
    // Just the shown container takes the insert; the program-wide one keeps its single empty
    // entry.
    EXPECT_EQ(widths(*project->brushContainer()), (std::vector<int32_t>{0, 6, 1, 2}));
    EXPECT_EQ(container().getNumberOfEntries(), 1);
    EXPECT_TRUE(project->unsavedChanges());

    // The canvas wheel with its container option cycles through the shown container.
    preferences.mouseWheelOption = mwoGetBrushFromContainer;
    window.latestSelectedBrush = 1;
    TMouseWheelProcessing processing;
    // One wheel notch moves from entry 1 to entry 2, which holds the 1 wide brush after the insert
    // above.
    processing.processCanvasMouseWheelAction(120, false, TShiftState());
    EXPECT_EQ(window.latestSelectedBrush, 2);
    EXPECT_EQ(bitmapBrush()->width(), 1);

    // The project goes: the window falls back to the program-wide container.
    setCurrentProject(nullptr);
    window.loadBrushContainerData();
    EXPECT_EQ(window.brushContainer, globalBrushContainer());
    EXPECT_FALSE(slot(1).visible());
    // The window has to let go before the project and its container are destroyed, and the
    // registration is taken back last.
    FWindow.reset();
    project.reset();
    unregisterProjectBrushContainer();
}

TEST_F(BrushContainerWindowTest, SaveAndLoadThroughTheWindow)
{
    fill(container(), 2);
    TDlgBrushContainer &window = openWindow();
    const QString base = FHome.filePath(QStringLiteral("docs/mine"));

    // Save without a name asks for one and adds the extension.
    FDialogs.queueFileName(base);
    window.miSave->trigger();
    const QString file = base + QStringLiteral(".brc");
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(container().latestFilename(), file);
    EXPECT_FALSE(container().hasUnsavedChanges());
    ASSERT_EQ(FDialogs.callCount(TScriptedDialogService::ckChooseFileName), 1u);
    EXPECT_TRUE(FDialogs.calls()[0].file.saveDialog);
    EXPECT_EQ(FDialogs.calls()[0].file.defaultExtension, QStringLiteral("brc"));

    // Save again: no question, the same file.
    makeBrush(*bitmapBrush(), 7, 7);
    window.actionInsert->trigger();
    FDialogs.clearCalls();
    window.miSave->trigger();
    // The file name is remembered from the first save. The file now holds the widths {0, 7, 1, 2},
    // which the load further down relies on.
    EXPECT_EQ(FDialogs.calls().size(), 0u);

    // Save as onto an existing file asks; No writes nothing.
    const qint64 size = QFileInfo(file).size();
    FDialogs.queueFileName(file);
    FDialogs.queueMessageResult(mrNo);
    // The container is emptied first, so that a write in spite of the No would change the size of
    // the file.
    container().clear();
    window.loadBrushContainerData();
    window.miSaveAs->trigger();
    EXPECT_EQ(QFileInfo(file).size(), size);

    // Load brings the three brushes back.
    FDialogs.queueFileName(file);
    window.miLoad->trigger();
    EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 7, 1, 2}));
    EXPECT_TRUE(slot(3).visible());

    // A damaged file: the error is shown and the container stays.
    const QString damaged = FHome.filePath(QStringLiteral("docs/damaged.brc"));
    QFile out(damaged);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("this is no brush container");
    // Closing flushes the text to disk before the window reads the file.
    out.close();
    FDialogs.clearCalls();
    FDialogs.queueFileName(damaged);
    window.miLoad->trigger();
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
    EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 7, 1, 2}));

    // The home screen's loader fills the program-wide container and the window shows it.
    container().clear();
    window.loadBrushContainerData();
    // An empty text means success; otherwise the loader answers the error message, as for the
    // damaged file below.
    EXPECT_EQ(loadBrushContainerFile(file), QString());
    EXPECT_EQ(container().getNumberOfEntries(), 4);
    // The test did not load the window again here, so the loader itself must have brought it up to
    // date.
    EXPECT_TRUE(slot(3).visible());
    EXPECT_EQ(globalBrushContainerFileName(), file);
    EXPECT_FALSE(loadBrushContainerFile(damaged).isEmpty());
}

TEST_F(BrushContainerWindowTest, ClosingAsksToSaveUnsavedChanges)
{
    // A new container has no changes, so closing passes without a question.
    askSaveModifiedBrushContainer();
    EXPECT_EQ(FDialogs.calls().size(), 0u);
    fill(container(), 1);
    FDialogs.queueMessageResult(mrNo);
    askSaveModifiedBrushContainer();
    // With No the save stops at the question and does not go on to a file name.
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckChooseFileName), 0u);
    const QString file = FHome.filePath(QStringLiteral("docs/closing.brc"));
    FDialogs.queueMessageResult(mrYes);
    // The container was never saved, so Yes needs a name as well. The answers are used up in this
    // order: the message first, then the file name.
    FDialogs.queueFileName(file);
    askSaveModifiedBrushContainer();
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_FALSE(container().hasUnsavedChanges());
}

TEST_F(BrushContainerWindowTest, ReorderingAndClearingAreAskedAboutOnExit)
{
    const QString file = FHome.filePath(QStringLiteral("docs/kept.brc"));
    struct TCase {
        const char *name;
        int32_t brushes;
        std::function<void(TDlgBrushContainer &)> action;
        bool asked;
    };
    // Each action also checks its own effect on the widths where there is one, so a wrong flag can
    // be told from an action that did not work. An action that leaves the order and content as
    // they were must not count as a change.
    const TCase cases[] = {
        {"drag moves entry 1 behind entry 3", 3,
         [this](TDlgBrushContainer &window) {
             window.itemSelection->selectSingle(1);
             ASSERT_TRUE(dragSlot(1, 3, 10, Qt::NoModifier));
             EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 2, 3, 1}));
         },
         true},
        {"drop of an entry onto itself", 3,
         [this](TDlgBrushContainer &window) {
             window.itemSelection->selectSingle(2);
             ASSERT_TRUE(dragSlot(2, 2, 10, Qt::NoModifier));
             EXPECT_EQ(widths(container()), (std::vector<int32_t>{0, 1, 2, 3}));
         },
         false},
        {"clear all", 2,
         [this](TDlgBrushContainer &window) {
             FDialogs.queueMessageResult(mrYes, 0);
             window.miClear->trigger();
             EXPECT_EQ(widths(container()), (std::vector<int32_t>{0}));
         },
         true},
        {"clear all of an empty container", 0,
         [this](TDlgBrushContainer &window) {
             FDialogs.queueMessageResult(mrYes, 0);
             window.miClear->trigger();
         },
         false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        container().clear();
        fill(container(), c.brushes);
        // Saving sets the unsaved mark back, so whatever it shows after the action comes from the
        // action. An empty result means that the file was written.
        ASSERT_EQ(container().saveToFile(file), QString());
        ASSERT_FALSE(container().hasUnsavedChanges());
        TDlgBrushContainer &window = openWindow();
        c.action(window);
        EXPECT_EQ(container().hasUnsavedChanges(), c.asked);
        // The program's closing asks about the container (No: nothing is written).
        FDialogs.clearCalls();
        if (c.asked)
            FDialogs.queueMessageResult(mrNo);
        askSaveModifiedBrushContainer();
        EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), c.asked ? 1u : 0u);
        FDialogs.clearCalls();
        // The next case starts with a window that has no selection or focus left over.
        FWindow.reset();
    }
}

TEST_F(BrushContainerWindowTest, ActivationHandsItsKeysToTheMainWindow)
{
    // Starts with one key, so that both the replacement on activation and the emptying on
    // deactivation can be seen.
    std::vector<TShortCut> windowKeys{TShortCut(1)};
    bool shown = false;
    TBrushContainerHostHooks hooks;
    // Answers a key for the insert item and none for the others, so the Delete key checked below
    // has to come from the window itself.
    hooks.shortCutOfItem = [](const char *item) {
        return QByteArray(item) == "shortCutBrushContainerInsert" ? TShortCut(0x4000 | 'I') : scNone;
    };
    hooks.setWindowSpecificShortcuts = [&](const std::vector<TShortCut> &keys) { windowKeys = keys; };
    hooks.shownChanged = [&](bool value) { shown = value; };
    setBrushContainerHostHooks(hooks);
    TDlgBrushContainer &window = openWindow();
    // Showing the window reports it through the hook; its keys are handed over later, on
    // activation.
    EXPECT_TRUE(shown);
    window.Activate();
    EXPECT_EQ(window.actionInsert->shortcut(), shortCutToKeySequence(TShortCut(0x4000 | 'I')));
    EXPECT_EQ(window.actionDelete->shortcut(), QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(windowKeys.size(), 6u);
    EXPECT_NE(std::find(windowKeys.begin(), windowKeys.end(), TShortCut(0x4000 | 'I')), windowKeys.end());
    window.Deactivate();
    EXPECT_TRUE(windowKeys.empty());
    window.hide();
    EXPECT_FALSE(shown);
}

TEST_F(BrushContainerWindowTest, BackgroundMenuRedrawsTheThumbnailsOnTheChosenBackground)
{
    THistoryTestEnvironment environment;
    TDialogServiceInstaller dialogs(&FDialogs);
    std::unique_ptr<TProject> project = createHistoryTestProject(1, 1, 8, 8, false);
    ASSERT_TRUE(project);
    project->getLayerStack().backGroundMode = lbmColor;
    project->getLayerStack().backgroundColor = 0x123456;
    setCurrentProject(project.get());
    // Restores the preferences when the test is left, also when an ASSERT leaves it early.
    struct TRestore {
        TBrushContainerPreferences saved = preferences.brushContainer;
        ~TRestore() { preferences.brushContainer = saved; }
    } restore;
    preferences.brushContainer.backgroundColor = 0x0000FF; // red, as a colour word
    // A zoomed brush could cover the corner that the test reads.
    preferences.brushContainer.autoZoom = false;
    const uint32_t patternColor =
        0xFF000000u | TColorProcessing::BGRToRGB(preferences.transparencyPatternColor1);

    // The colour editor answers green, or is cancelled.
    bool editorAnswers = true;
    int editorCalls = 0;
    TBrushContainerHostHooks hooks;
    // Writes the colour and answers true as an accepted editor does; on false the colour is left
    // as it was.
    hooks.editColor = [&](uint32_t &color) {
        ++editorCalls;
        if (!editorAnswers)
            return false;
        color = 0x00FF00;
        return true;
    };
    setBrushContainerHostHooks(hooks);

    fill(container(), 1); // a 1 x 2 brush in the middle of its thumbnail: the corner is background
    TDlgBrushContainer &window = openWindow();
    auto thumbnailCorner = [this] {
        uint32_t value = 0;
        container().getEntry(1)->thumbnail->getPixel(0, 0, &value);
        return value;
    };
    // Reads the pixmap on the screen, to show that the slot was refreshed and not just the stored
    // thumbnail.
    auto shownCorner = [this] { return uint32_t(slot(1).image()->pixmap().toImage().pixel(0, 0)); };
    ASSERT_EQ(thumbnailCorner(), patternColor);

    struct TCase {
        const char *name;
        QAction *item;
        bool editorAnswers;
        TBrushContainerBackgroundType type;
        uint32_t backgroundColor;
        uint32_t corner;
    };
    // The cases build on each other, as type and colour stay in the preferences. The defined green
    // survives the return to the pattern, and the cancelled definition must keep both the pattern
    // and the green. The project colour 0x123456 appears without an exchange of red and blue,
    // unlike the preference colour.
    const TCase cases[] = {
        {"individual colour", window.miUseBackgoundColor, true, bcbtIndividualColor, 0x0000FF, 0xFFFF0000},
        {"project background", window.miProjectBackgroundColor, true, bcbtProjectBackground, 0x0000FF, 0xFF123456},
        {"colour defined", window.miDefineColor, true, bcbtIndividualColor, 0x00FF00, 0xFF00FF00},
        {"transparency pattern", window.miUseTansparencyPattern, true, bcbtPattern, 0x00FF00, patternColor},
        {"definition cancelled", window.miDefineColor, false, bcbtPattern, 0x00FF00, patternColor},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        editorAnswers = c.editorAnswers;
        c.item->trigger();
        EXPECT_EQ(preferences.brushContainer.backgroundType, c.type);
        EXPECT_EQ(preferences.brushContainer.backgroundColor, c.backgroundColor);
        EXPECT_EQ(window.miUseTansparencyPattern->isChecked(), c.type == bcbtPattern);
        EXPECT_EQ(window.miUseBackgoundColor->isChecked(), c.type == bcbtIndividualColor);
        EXPECT_EQ(window.miProjectBackgroundColor->isChecked(), c.type == bcbtProjectBackground);
        EXPECT_EQ(thumbnailCorner(), c.corner);
        EXPECT_EQ(shownCorner(), c.corner);
    }
    // Just the two cases that define a colour open the editor; choosing the individual colour uses
    // the stored one.
    EXPECT_EQ(editorCalls, 2);

    FWindow.reset();
    setCurrentProject(nullptr);
    project.reset();
}

TEST_F(BrushContainerWindowTest, SingleDotPreferenceSwitchesToDottedPaintingOnAClick)
{
    // Ties the tool manager to the scope of the test, so it is finalized and the preference reset
    // even when an ASSERT returns early.
    struct TManagerScope {
        TManagerScope() { initializeToolManager(); }
        ~TManagerScope()
        {
            finalizeToolManager();
            preferences.SingleDot = false;
        }
    } managerScope;
    ASSERT_NE(toolManager(), nullptr);
    auto activeTool = [] {
        TCanvasTool *tool = toolManager()->getActiveTool(true);
        return tool ? tool->getId() : tlUndefined;
    };
    fill(container(), 2);
    TDlgBrushContainer &window = openWindow();

    struct TCase {
        const char *name;
        bool singleDot;
        int32_t slot;
        TToolIdentifier expected;
    };
    const TCase cases[] = {
        {"preference off", false, 1, tlPaintContinuous},
        {"preference on", true, 2, tlPaintDotted},
        {"the empty slot inserts instead", true, 0, tlPaintContinuous},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from continuous painting, since the case before may have switched the
        // tool.
        toolManager()->setActiveTool(tlPaintContinuous);
        ASSERT_EQ(activeTool(), tlPaintContinuous);
        preferences.SingleDot = c.singleDot;
        const int32_t entries = container().getNumberOfEntries();
        // The empty slot is clicked on its caption and the others on their image, as these are the
        // parts a user sees there.
        click(c.slot == 0 ? slot(0).emptyCaption() : slot(c.slot).image());
        EXPECT_EQ(activeTool(), c.expected);
        if (c.slot != 0) {
            EXPECT_EQ(bitmapBrush()->width(), c.slot) << "the slot's brush is taken as well";
            EXPECT_EQ(window.latestSelectedBrush, c.slot);
        } else {
            // The click on the plus slot adds an entry and leaves the tool alone even with the
            // preference on.
            EXPECT_EQ(container().getNumberOfEntries(), entries + 1);
        }
    }
    // Already dotted: the click keeps the tool.
    preferences.SingleDot = true;
    toolManager()->setActiveTool(tlPaintDotted);
    click(slot(1).image());
    EXPECT_EQ(activeTool(), tlPaintDotted);
    // The previous tool is still the continuous one, which shows that the click did not activate
    // the dotted tool a second time.
    EXPECT_EQ(toolManager()->previousTool() ? toolManager()->previousTool()->getId() : tlUndefined,
              tlPaintContinuous);
}

} // namespace
