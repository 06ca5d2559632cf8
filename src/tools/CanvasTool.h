#pragma once

#include <cstdint>

#include <QString>

#include "core/CursorActionProcessor.h"
#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Rectangle.h"
#include "core/Set.h"
#include "core/ShiftState.h"
#include "core/ShortCut.h"

class IDrawingArea;
class IDrawingFramework;
class TAppEvent;
class TProject;

// A cursor of the program's cursor set: 0 is the standard arrow, negative numbers the stock
// cursors, positive numbers the program's own.
using TCursor = int32_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crNo = -18;

// The base of every canvas tool. The drawing framework turns input on a drawing area into calls
// of the active tool; the tool hands each cursor action to its chain of processors, the last of
// which calls the tool's reactions doStartDraw, doMove and doEndDraw. One object per tool lives
// for the whole run inside the tool manager; it is prepared, stopped, finished and reset.
class TCanvasTool {
public:
    enum TWorkspaceRestriction : uint8_t { wsrReinitOnProjectSwitch };
    using TWorkspaceRestrictions = TSet<TWorkspaceRestriction, 1>;

    // drawingFramework is borrowed; null follows the installed framework (getDrawingFramework())
    // at each use, so tools made before the canvas exists reach it once it is there.
    explicit TCanvasTool(IDrawingFramework *drawingFramework);
    virtual ~TCanvasTool();
    TCanvasTool(const TCanvasTool &) = delete;
    TCanvasTool &operator=(const TCanvasTool &) = delete;

    // --- virtual operations
    virtual bool getAllowsTemporaryPipette();
    virtual bool getAllowsTemporaryLayerMover();
    virtual bool getRespectLayerLock();
    // The tool wants the canvas to follow the cursor out of the view, and the user allows it.
    virtual bool getAutoScroll();
    // Post-processes the modified area and stores it as one undo operation.
    virtual void postProcessAndStoreChanges() = 0;
    // Returns positions, draw actions and the modified area to their empty state.
    virtual void reset();
    // The tool becomes active (or is reselected, or gets the input back from a temporary tool).
    // False refuses: the tool manager then falls back to another tool.
    virtual bool prepare();
    // Cancels the running operation; toolSwitch is true when another tool becomes active.
    virtual void stop(bool toolSwitch) = 0;
    // Completes the running operation.
    virtual void finish() = 0;
    virtual TToolIdentifier getId() = 0;
    // The usage text shown as the canvas hint.
    virtual QString getHint() = 0;
    virtual TCursor getCursor();
    // True consumes the key.
    virtual bool processKeyToggle(uint16_t key, TShiftState extraKeys, bool down);
    virtual void cursorStartDraw(TCursorDrawAction drawAction, TFloatPoint projectPos);
    virtual void cursorEndDraw(TFloatPoint projectPos);
    virtual void cursorMove(TFloatPoint projectPos);
    virtual void cursorEnter(TFloatPoint projectPos);
    virtual void cursorLeave();
    // False without a project, and on an active layer the tool must not work on (locked,
    // hidden or without frames, as the tool's flags ask).
    virtual bool canApplyOperation();
    // Replays the last move where the cursor was, so the tool redraws its feedback after a
    // settings change.
    virtual void refreshOperation();
    // A tool answers true for shortcuts it handles itself, so that they start no temporary tool.
    virtual bool isShortCutUsed(TShortCut shortCut);
    // The tool holds work that only its finish or cancel ends: a polygon or curve being entered,
    // a transformation or an editable frame waiting for confirmation. The main window keeps its
    // menus locked meanwhile, so that no command cancels that work on the way.
    virtual bool mustBeFinishedFirst();

    // --- helpers every tool shares
    // The drawing framework's project; null without a framework or an open project.
    TProject *getActiveProject() const;
    static TCursorDrawAction cursorButtonToDrawingAction(TExtendedMouseButton button);
    // The area a change of area really modifies: the whole project with pattern drawing, the
    // propagated tile area while a tile modification tool is in use, the stereo copy's area with
    // stereo drawing; an empty area stays empty.
    TRectangle getAffectedArea(const TRectangle &area) const;
    void showBrushPreview(TFloatPoint handlePosition);
    void hideBrushPreview();
    void refreshCursor();
    bool isDrawActionActive() const;
    void captureCanvasCursor();
    void releaseCanvasCursor();
    void ensureAreaVisible(const TRectangle &area);
    void ensurePositionVisible(TFloatPoint projectPosition);
    // Null until the canvas installs a framework with a view.
    IDrawingArea *getActiveDrawingArea() const;
    // The framework given at creation, else the installed one; may be null.
    IDrawingFramework *drawingFramework() const;

    // --- properties
    bool respectLayerVisibility() const { return FRespectLayerVisibility; }
    void setRespectLayerVisibility(bool value) { FRespectLayerVisibility = value; }
    bool requiresLayerWithFrames() const { return FRequiresLayerWithFrames; }
    void setRequiresLayerWithFrames(bool value) { FRequiresLayerWithFrames = value; }
    bool autoScroll() { return getAutoScroll(); }
    void setAutoScroll(bool value) { FAutoScroll = value; }
    bool supportsDoubleClick() const { return FSupportsDoubleClick; }
    void setSupportsDoubleClick(bool value) { FSupportsDoubleClick = value; }
    bool stopOnOtherMouseButton() const { return FStopOnOtherMouseButton; }
    void setStopOnOtherMouseButton(bool value) { FStopOnOtherMouseButton = value; }
    TWorkspaceRestrictions workSpaceRestrictions() const { return FWorkSpaceRestrictions; }
    TShortCut shortCut() const { return FShortCut; }
    void setShortCut(TShortCut value) { FShortCut = value; }
    bool active() const { return FActive; }
    void setActive(bool value) { FActive = value; }
    TCursorDrawAction activeDrawAction() const { return FActiveDrawAction; }
    void setActiveDrawAction(TCursorDrawAction value) { FActiveDrawAction = value; }
    TCursorDrawAction initialDrawAction() const { return FInitialDrawAction; }
    void setInitialDrawAction(TCursorDrawAction value) { FInitialDrawAction = value; }
    const TRectangle &modifiedArea() const { return FModifiedArea; }
    void setModifiedArea(const TRectangle &value) { FModifiedArea = value; }
    TFloatPoint currentPosition() const { return FCurrentPosition; }
    TFloatPoint previousPosition() const { return FPreviousPosition; }
    TFloatPoint strokeStartPosition() const { return FStrokeStartPosition; }
    void setStrokeStartPosition(TFloatPoint value) { FStrokeStartPosition = value; }
    TFloatPoint strokeEndPosition() const { return FStrokeEndPosition; }
    void setStrokeEndPosition(TFloatPoint value) { FStrokeEndPosition = value; }
    bool allowsTemporaryPipette() { return getAllowsTemporaryPipette(); }
    bool allowsTemporaryLayerMover() { return getAllowsTemporaryLayerMover(); }
    bool respectLayerLock() { return getRespectLayerLock(); }

    // The reactions the chain's last processor calls.
    virtual void doStartDraw(TFloatPoint projectPos);
    virtual void doMove(TFloatPoint projectPos);
    virtual void doEndDraw(TFloatPoint projectPos);

protected:
    // Hands the action to every processor of the chain that wants it, all sharing projectPos.
    void dispatchCursorAction(TCursorAction cursorAction, TCursorDrawAction drawAction, TFloatPoint &projectPos);
    // Tools whose operation ends on confirmation: on a key release the cancel shortcut stops it
    // and the finish shortcut completes it; true when one of them matched.
    bool processCancelFinishKeys(uint16_t key, TShiftState extraKeys, bool down);
    // Renders the view areas planned so far; nothing without a framework.
    static void renderPendingViewUpdates(IDrawingFramework *framework);
    // Dispatched at once when the event queue exists.
    static void dispatchNow(TAppEvent &&event);
    // The bounding box of both areas; an empty one adds nothing.
    static TRectangle unionOf(TRectangle a, const TRectangle &b)
    {
        a.include(b);
        return a;
    }

    bool FRespectLayerVisibility = false;
    bool FRequiresLayerWithFrames = false;
    bool FAutoScroll = false;
    bool FSupportsDoubleClick = false;
    bool FStopOnOtherMouseButton = true;
    TWorkspaceRestrictions FWorkSpaceRestrictions;
    TShortCut FShortCut = scNone;
    bool FActive = false;
    TCursorDrawAction FActiveDrawAction = cdaNone;
    TCursorDrawAction FInitialDrawAction = cdaNone;
    IDrawingFramework *FDrawingFramework; // not owned; null follows the installed one
    TRectangle FModifiedArea = TRectangle::emptyRectangle();
    TFloatPoint FCurrentPosition{0, 0};
    TFloatPoint FPreviousPosition{0, 0};
    TFloatPoint FStrokeStartPosition{0, 0};
    TFloatPoint FStrokeEndPosition{0, 0};
    // The chain, in dispatch order; owned.
    TCursorActionProcessorList FCursorActionProcessors;
    bool FAllowsTemporaryPipette = false;
    bool FAllowsTemporaryLayerMover = false;
    bool FRespectLayerLock = false;
};

// Ends the chain of tools that do not stamp the brush: starts, moves and ends the tool's
// operation, ignoring a second button within an operation and cancelling on its release when the
// tool asks so.
class TDefaultToolCursorActionProcessor : public TCursorActionProcessor {
public:
    explicit TDefaultToolCursorActionProcessor(TCanvasTool *tool);

    void process(TCursorAction cursorAction, TCursorDrawAction drawAction, TFloatPoint &projectPos) override;

protected:
    TCanvasTool *FTool; // the owning tool, not owned
};
