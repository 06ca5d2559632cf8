/*
 * Tools under test get their view, project and input from one fixture that stands in for the
 * running program. A desktop mouse position is turned into canvas and then project coordinates by
 * the view, tests hand the result to a tool's cursor methods, and the tool answers by changing the
 * view, which records the calls, or by sending events, which the recorder sorts by kind. Key and
 * button events take a separate path: they go to a sink object and change only the tracked input
 * state. The tool manager is started last and stopped first, because its tools rely on the
 * project, framework, shortcuts and global settings set up around it.
 */
#pragma once

// Shared set-up of the view, layer and picking tool tests: a temporary home, the floating
// selection hooks, a project of 3 layers x 2 frames (16 x 12, distinct pixels), a brush, the test
// drawing framework with a view that has real geometry (zoom, centre, a window on the desktop),
// the tool manager with every tool, the input tracker fed by key and mouse events, a shortcut
// table, and a recorder of the events the tools send. Everything is put back in TearDown.

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Notifications.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/ToolSettings.h"
#include "core/WidgetTestApplication.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "painting/BitmapBrush.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/FloatingSelectionHooks.h"
#include "tools/CanvasTool.h"
#include "tools/ToolEvents.h"
#include "tools/ToolManager.h"
#include "HistoryTestSupport.h"
#include "tools/TestDrawingFramework.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

// A view showing the project at `zoom` canvas pixels per project pixel, centred on `center`, in a
// canvas of canvasWidth x canvasHeight whose top-left sits at windowOrigin on the desktop. The
// mouse lives on the desktop (desktopMousePos); everything else is derived from it.
class TGeometricDrawingArea : public TTestDrawingArea {
public:
    // The view centre lands on the middle of the canvas. With the default centre (8, 6) and zoom
    // 4, project point (3, 6) gives (3 - 8) * 4 + 100 = 60 + 20 = 80 across and 80 down. Floor,
    // unlike a plain cast, also rounds negative positions downwards, so -0.5 becomes pixel -1 and
    // not 0.
    TPoint projectToCanvas(const TFloatPoint &position) const override
    {
        return TPoint(int32_t(std::floor((position.Fx - center.Fx) * zoom + canvasWidth / 2.0)),
                      int32_t(std::floor((position.Fy - center.Fy) * zoom + canvasHeight / 2.0)));
    }
    TPoint desktopScreenPosToCanvasPos(const TPoint &point) const override
    {
        return TPoint(point.x - windowOrigin.x, point.y - windowOrigin.y);
    }
    // Both mouse positions are worked out anew on each call from desktopMousePos, zoom and center.
    // When a tool pans or zooms, the same resting mouse therefore reports another project
    // position, and a value read earlier is out of date.
    TPoint getMouseCanvasPos() const override { return desktopScreenPosToCanvasPos(desktopMousePos); }
    TFloatPoint getMouseProjectPos() const override { return canvasToProject(getMouseCanvasPos()); }
    TFloatPoint getZoomCenter() const override { return center; }
    TFloatPoint getCanvasToProjectMultiplier() const override { return TFloatPoint{1.0 / zoom, 1.0 / zoom}; }
    int32_t getZoomValue() const override { return zoom; }
    void setZoomValueAndCenter(int32_t value, const TFloatPoint &newCenter) override
    {
        zoom = value;
        center = newCenter;
        ++zoomAndCenterCalls;
    }
    // Solves the canvasToProject equation for the centre, so that the given project point appears
    // at the given canvas position. For example, canvas x 60 showing project x 6 at zoom 35 needs
    // the centre 6 - (60 - 100) / 35, about 7.14.
    void setZoomValueAligned(int32_t value, const TPoint &alignedCanvasPosition,
                             const TFloatPoint &alignedProjectPosition, bool zoomingIn) override
    {
        alignedZoomingIn.push_back(zoomingIn);
        // The new zoom has to be stored before the centre is computed, because the division below
        // must use the new scale; with the old one the aligned point would drift.
        zoom = value;
        center = TFloatPoint{alignedProjectPosition.Fx - (alignedCanvasPosition.x - canvasWidth / 2.0) / zoom,
                             alignedProjectPosition.Fy - (alignedCanvasPosition.y - canvasHeight / 2.0) / zoom};
        ++alignedZoomCalls;
    }
    // Only records the request and leaves zoom and center alone, so a test can tell a rectangle
    // zoom from a zoom by steps.
    void zoomTo(const TRectangle &rectangle) override { zoomedTo.push_back(rectangle); }
    void centerDrawingArea(const TFloatPoint &projectCenterPosition) override { center = projectCenterPosition; }

    // The inverse of projectToCanvas without its rounding: the result keeps the fraction, such as
    // 11.875 for canvas x 131 at zoom 8 around centre 8.
    TFloatPoint canvasToProject(TPoint canvas) const
    {
        return TFloatPoint{(canvas.x - canvasWidth / 2.0) / zoom + center.Fx,
                           (canvas.y - canvasHeight / 2.0) / zoom + center.Fy};
    }
    void moveMouseToCanvas(TPoint canvas)
    {
        desktopMousePos = TPoint(canvas.x + windowOrigin.x, canvas.y + windowOrigin.y);
    }

    // With these defaults project point (8, 6), the middle of the 16 x 12 project, lies at canvas
    // (100, 80) and at desktop (1100, 480). The non-zero window origin makes a mix-up of desktop
    // and canvas coordinates show.
    int32_t zoom = 1;
    TFloatPoint center{8, 6};
    int32_t canvasWidth = 200;
    int32_t canvasHeight = 160;
    TPoint windowOrigin{1000, 400};
    // Counted apart from zoomAndCenterCalls, so that a test can check which of the two zoom calls
    // a tool chose and not just the resulting zoom.
    int alignedZoomCalls = 0;
    // The zoom-in flag of each aligned zoom.
    std::vector<bool> alignedZoomingIn;
    int zoomAndCenterCalls = 0;
    std::vector<TRectangle> zoomedTo;
};

// Keeps what the tools dispatched, by kind.
class TViewToolEventRecorder : public TAppEventHandler {
public:
    bool canProcess(TAppEvent &) override { return true; }
    void process(TAppEvent &event) override
    {
        // The first matching type wins and an event is stored under one kind at most. Events of
        // other types pass through without a trace.
        if (auto *position = dynamic_cast<TCursorPositionInfoEvent *>(&event)) {
            positions.push_back({position->canvasPosition(), position->showFraction()});
        } else if (auto *ui = dynamic_cast<TUiUpdateEvent *>(&event)) {
            uiUpdates.push_back(ui->elements());
        } else if (auto *project = dynamic_cast<TProjectEvent *>(&event)) {
            projectEvents.push_back(project->elements());
        } else if (auto *tool = dynamic_cast<TToolEvent *>(&event)) {
            toolEvents.push_back(tool->elements());
        } else if (auto *notification = dynamic_cast<TNotificationDisplayEvent *>(&event)) {
            notifications.push_back(notification->kind());
        } else if (dynamic_cast<TDrawingColorChangedEvent *>(&event)) {
            ++drawingColorChanges;
        } else if (auto *color = dynamic_cast<TColorUnderCursorChangedEvent *>(&event)) {
            colorsUnderCursor.emplace_back(color->colorIndex(), color->alphaIndex());
        }
    }
    // Looks through the whole record, so an update from an earlier step also counts. A test
    // interested in one step has to clear uiUpdates before it.
    bool askedFor(TUiUpdateElements element) const
    {
        for (const TUiUpdateElementsSet &elements : uiUpdates)
            if (elements.contains(element))
                return true;
        return false;
    }
    bool projectEventWith(TProjectEventElements element) const
    {
        for (const TProjectEventElementsSet &elements : projectEvents)
            if (elements.contains(element))
                return true;
        return false;
    }

    struct TPositionRecord {
        TFloatPoint position;
        bool showFraction;
    };
    std::vector<TPositionRecord> positions;
    std::vector<TUiUpdateElementsSet> uiUpdates;
    std::vector<TProjectEventElementsSet> projectEvents;
    std::vector<TToolEventElementsSet> toolEvents;
    std::vector<TNotificationKind> notifications;
    std::vector<std::pair<int32_t, int32_t>> colorsUnderCursor;
    int drawingColorChanges = 0;
};

// Answers shortcut queries from a table the test fills in. A name that is not in it yields scNone,
// so a tool asking for it sees an unassigned shortcut rather than an error.
class TViewToolShortcuts : public IKeyboardShortcutLookup {
public:
    TShortCut shortCutOfName(const QString &name) const override
    {
        const auto found = table.find(name);
        return found == table.end() ? scNone : found->second;
    }
    std::map<QString, TShortCut> table;
};

// Takes the key and mouse events sent to it, so that only the input tracker's filter sees them.
class TInputSink : public QObject {
protected:
    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            return true;
        // Other events keep their normal QObject handling, such as timers and deferred deletion.
        default:
            return QObject::event(event);
        }
    }
};

class ViewToolTestBase : public ::testing::Test {
protected:
    static constexpr int32_t width = 16;
    static constexpr int32_t height = 12;
    // Key codes in the Windows virtual-key numbering, as passed to shortCutOfKey and to the tools'
    // key methods. They are not Qt key values; key() takes those instead.
    static constexpr uint16_t vkSpace = 0x20;
    static constexpr uint16_t vkShift = 0x10;
    static constexpr uint16_t vkControl = 0x11;
    static constexpr uint16_t vkMenu = 0x12;
    static constexpr uint16_t vkEscape = 0x1B;
    static constexpr uint16_t vkReturn = 0x0D;

    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        ASSERT_NE(widgetTestApplication(), nullptr);
        initializeInputUtils();
        TInputUtils::clearTrackedState();
        registerFloatingSelectionHooks();
        // The move leaves the global pointer empty, so a fresh object is put in at once. The
        // settings below are plain values and are copied instead.
        FSavedUiValues = std::move(sharedGlobalUIValues);
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
        FSavedPipette = pipette;
        FSavedMagnifier = magnifier;
        FSavedMoveLayer = moveLayer;
        FSavedPreferences = preferences;
        // No framework exists yet at this point, so makeProject skips repointing it; the framework
        // then receives the finished project through its constructor.
        makeProject(false);
        brush = std::make_unique<TBitmapBrush>();
        ASSERT_TRUE(brush->resize(1, 1, 1, TPlaneTypeSet{fctIndexedColor}));
        framework = std::make_unique<TTestDrawingFramework>(project.get(), brush.get());
        framework->drawingArea = &area;
        FShortcuts.table["shortCutCancelOperation"] = shortCutOfKey(vkEscape, {});
        FShortcuts.table["shortCutFinishOperation"] = shortCutOfKey(vkReturn, {});
        setKeyboardShortcutLookup(&FShortcuts);
        // The queue takes ownership and the fixture keeps a plain pointer for reading. Registering
        // before the tool manager starts lets events from its start-up be recorded too.
        recorder = static_cast<TViewToolEventRecorder *>(
            appEventQueue().addHandler(std::make_unique<TViewToolEventRecorder>()));
        initializeToolManager();
    }

    void TearDown() override
    {
        // The tools go first, while the project, framework and hooks they may use still exist.
        // Events they left in the queue are then delivered while the recorder is still registered,
        // so none is carried over into the next test.
        finalizeToolManager();
        appEventQueue().processQueuedEvents();
        appEventQueue().removeHandler(recorder);
        setKeyboardShortcutLookup(nullptr);
        // The framework was given plain pointers to the project and the brush, so it is destroyed
        // before both.
        framework.reset();
        project.reset();
        brush.reset();
        pipette = FSavedPipette;
        magnifier = FSavedMagnifier;
        moveLayer = FSavedMoveLayer;
        preferences = FSavedPreferences;
        sharedGlobalUIValues = std::move(FSavedUiValues);
        unregisterFloatingSelectionHooks();
        TInputUtils::clearTrackedState();
        finalizeInputUtils();
    }

    // 3 layers x 2 frames with distinct pixels (layer 1 on top, active, alone selected), frame 1
    // active and backed up, an empty history.
    void makeProject(bool withAlpha)
    {
        // Assigning destroys the previous project, so layer and frame pointers a test took from it
        // are no longer valid after a call.
        project = createHistoryTestProject(3, 2, width, height, withAlpha);
        ASSERT_TRUE(project);
        // The active frame is chosen before the backup, since backupActiveFrameData saves
        // whichever frame is active. The history is cleared last so that the preparation leaves no
        // undo steps.
        project->setActiveFrameIndex(1);
        project->ensureBackupFrames();
        project->backupActiveFrameData();
        project->operationHistory()->clear();
        // A test may call this again in mid-run, for instance to get alpha planes; the framework
        // then has to follow to the new project.
        if (framework)
            framework->project = project.get();
    }

    template <typename T>
    T &tool(TToolIdentifier id)
    {
        // The tool stays the property of the manager, so the reference must not be used after
        // TearDown has finalized it. T has to fit the class registered under the id, or the
        // expectation fails.
        auto *found = dynamic_cast<T *>(toolManager()->findTool(id));
        EXPECT_NE(found, nullptr);
        return *found;
    }

    TProjectLayer *layer(int32_t position) const { return project->getLayerStack().layerAt(position); }
    // The default frame 1 is the one makeProject activates, so leaving it out reads the frame the
    // tools work on.
    TFrame *colorFrame(int32_t position, int32_t frame = 1) const
    {
        return layer(position)->framePlanes()->getFrame(fctIndexedColor, frame);
    }
    // The history count includes one entry that is not an undo step, hence the subtraction: a
    // freshly cleared history gives 0.
    int32_t undoSteps() const { return project->operationHistory()->getCount() - 1; }

    // Changes only what the input tracker believes is held; no tool is told. A test that wants a
    // tool to react calls its processKeyToggle as well, after this, so that the tool finds the
    // state up to date.
    void key(Qt::Key qtKey, bool down)
    {
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, Qt::NoModifier);
        QCoreApplication::sendEvent(&FSink, &event);
    }
    void mouseButton(bool down)
    {
        // As in real Qt events, the button set describes the state after the event: it holds the
        // left button on a press and is empty on a release.
        QMouseEvent event(down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1),
                          Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&FSink, &event);
    }
    // Runs the full move, press and release order at one project position. The view's own mouse is
    // not moved, so tools that read it still see its old place.
    static void click(TCanvasTool &tool, TFloatPoint position, TCursorDrawAction action = cdaForeground)
    {
        tool.cursorMove(position);
        tool.cursorStartDraw(action, position);
        tool.cursorEndDraw(position);
    }

    // Declared first, so it is built before the other members and destroyed after them.
    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> project;
    std::unique_ptr<TBitmapBrush> brush;
    TGeometricDrawingArea area;
    std::unique_ptr<TTestDrawingFramework> framework;
    TViewToolEventRecorder *recorder = nullptr; // owned by the event queue
    TViewToolShortcuts FShortcuts;
    TInputSink FSink;

private:
    std::unique_ptr<TSharedGlobalUIValues> FSavedUiValues;
    TPipetteSettings FSavedPipette;
    TMagnifierSettings FSavedMagnifier;
    TMoveLayerSettings FSavedMoveLayer;
    TPreferences FSavedPreferences;
};
