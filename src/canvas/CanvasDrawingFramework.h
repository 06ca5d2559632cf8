#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/AppEventQueue.h"
#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/ShiftState.h"
#include "core/ShortCut.h"
#include "painting/DrawingFramework.h"
#include "render/BrushOverlay.h"

class QTimer;
class TAbstractDrawingTablet;
class TCanvasElementStack;
class TRectangleList;

// What the canvas asks of the tools. The tools sit above the canvas, so the tool layer implements
// this and installs it; without it there is no tool and cursor events are swallowed. "The tool"
// is the one receiving input: the temporary tool while one is set, else the active tool.
class ICanvasToolAccess {
public:
    virtual ~ICanvasToolAccess() = default;

    virtual bool hasActiveTool() const = 0;
    // cdaNone without a tool.
    virtual TCursorDrawAction activeDrawAction() const = 0;
    virtual bool activeToolSupportsDoubleClick() const = 0;
    virtual void cursorMove(TFloatPoint projectPos) = 0;
    virtual void cursorStartDraw(TCursorDrawAction drawAction, TFloatPoint projectPos) = 0;
    virtual void cursorEndDraw(TFloatPoint projectPos) = 0;
    virtual void cursorEnter(TFloatPoint projectPos) = 0;
    virtual void cursorLeave() = 0;
    // True consumes the key.
    virtual bool processKeyToggle(uint16_t key, TShiftState extraKeys, bool down) = 0;
    virtual bool isShortCutUsed(TShortCut shortCut) const = 0;
    virtual bool isTemporaryToolActive() const = 0;
    // The tool is inside an operation (a draw action, or work waiting for its finish or cancel):
    // the frame may show what it has not stored, so the project's backups must stay as they are.
    virtual bool isOperationRunning() const { return activeDrawAction() != cdaNone; }
    virtual void stopActiveTool() = 0;
    // The active tool (never the temporary one) changes pixels with undo.
    virtual bool isDrawingToolActive() const = 0;
    virtual bool isPressureToolActive() const = 0;
    virtual bool isBrushSymmetryShown() const = 0;
    // The move-layer tool takes over while the cursor rests on active floating pixels and hands
    // back when it leaves them.
    virtual void controlTemporaryOnFloatingPixels(TFloatPoint projectPos) = 0;
    // The move-canvas, move-layer and pipette tools, in this order, may make themselves the
    // temporary tool for the key.
    virtual void activateTemporaryOnKeyStroke(uint16_t key, TShiftState extraKeys, TFloatPoint latestProjectPos) = 0;
    // The temporary activation shortcut of the move-layer or of the pipette tool.
    virtual bool isTemporaryActivationShortCut(TShortCut shortCut) const = 0;
};

// Borrowed; null removes it. The caller removes it before destroying it.
void setCanvasToolAccess(ICanvasToolAccess *access);
ICanvasToolAccess *canvasToolAccess();

// What the canvas asks of the main window. Null until the main window registers itself: then the
// program is never closing, and next frame, colour cycling and posted keys do nothing.
class ICanvasMainWindowSink {
public:
    virtual ~ICanvasMainWindowSink() = default;
    // The main window has accepted to close.
    virtual bool isClosing() const = 0;
    // Takes the keyboard focus away from a focused control of the main window.
    virtual void clearActiveControl() = 0;
    // What the main window's next-frame button does.
    virtual void selectNextFrame() = 0;
    // What the main window's colour-cycling button does.
    virtual void toggleColorCycling() = 0;
    // A key press or release for the main window, read with exactly these modifiers held.
    virtual void postKeyMessage(uint16_t key, TShiftState modifiers, bool down) = 0;
};

void setCanvasMainWindowSink(ICanvasMainWindowSink *sink);
ICanvasMainWindowSink *canvasMainWindowSink();

using TPaintModeReselectMethod = std::function<void(TPaintMode mode, bool mayBeTemporary)>;

class TDrawingFramework;

// Renders the views on the application events that change what they show.
class TDrawingFrameworkAppEventHandler : public TAppEventHandler {
public:
    explicit TDrawingFrameworkAppEventHandler(TDrawingFramework *framework) : FFramework(framework) {}
    bool canProcess(TAppEvent &event) override;
    void process(TAppEvent &event) override;

private:
    TDrawingFramework *FFramework; // not owned
};

// The hub between the views of the current project and everything that edits it: routes mouse,
// pen and keys of the views to the project's canvas elements and the tools, collects the areas
// that changes leave pending and renders them into the views once per input event. Views are
// reached through IDrawingArea, so tools and tests run without windows. UI thread only.
class TDrawingFramework : public IDrawingFramework, public IBrushPreviewSource {
public:
    // Registers the event handler with the application event queue when the queue exists.
    TDrawingFramework();
    ~TDrawingFramework() override;
    TDrawingFramework(const TDrawingFramework &) = delete;
    TDrawingFramework &operator=(const TDrawingFramework &) = delete;

    // Stops the tool manager's active tool.
    void tearDown();

    // --- IDrawingFramework
    TProject *getProject() const override;
    TBitmapBrush *brush() const override;
    TPaintMode paintMode() const override { return FPaintMode; }
    // FActiveDrawingArea, or magnifyFrame when that is none.
    IDrawingArea *activeDrawingArea() const override;
    TFloatPoint getMouseProjectPos() const override;
    TFloatPoint latestProjectPos() const override { return FLatestProjectPos; }
    TFloatPoint latestProjectCursorUpPosition() const override { return FLatestProjectCursorUpPosition; }
    TPoint latestBrushPickPlacePosition() const override { return FLatestBrushPickPlacePosition; }
    void setLatestBrushPickPlacePosition(const TPoint &position) override { FLatestBrushPickPlacePosition = position; }
    TShortCut activeShortCut() const override { return FActiveShortCut; }
    bool isTileModificationToolInUse() const override;
    void includeForViewUpdate(TViewUpdateMode mode, const TRectangle &area) override;
    void processPendingViewUpdates() override;
    void cursorRefresh(bool allowMidOperation) override;
    void repositionViews(const TRectangle &areaToEnsure, bool forceCenter) override;
    void repositionViews(const TFloatPoint &projectPositionToMakeVisible, bool forceCenter) override;
    const std::vector<int32_t> &stereoDrawingShiftValues() const override { return FStereoDrawingShiftValues; }
    void applyLatestOffsetToStereoDrawingShiftValue(int32_t index) override;
    void removeFirstStereoDrawingShiftValue() override;
    void resetStereoDrawingShiftValues() override;
    void processAnimPaintingFrameSwitch() override;
    IDrawingArea *getMagnifyFrame() const override { return magnifyFrame; }
    IDrawingArea *getAnimationFrame() const override { return animationFrame; }
    void updateViews(TViewUpdateMode mode) override;

    // --- IBrushPreviewSource
    TBitmapBrush *getBrush() const override { return brush(); }
    TPaintMode getPaintMode() const override { return FPaintMode; }
    bool isTilePlacementToolInUse() const override;
    bool isBrushSymmetryShown() const override;

    // --- input from the views
    void cursorMove(TShiftState extraKeys, TFloatPoint projectPos, TPoint canvasPos);
    void cursorEnter();
    void cursorLeave();
    void cursorDoubleCick(TFloatPoint projectPos, TPoint canvasPos);
    void cursorDown(TExtendedMouseButton Button, TShiftState extraKeys, TFloatPoint projectPos, TPoint canvasPos);
    void cursorUp(TExtendedMouseButton Button, TShiftState extraKeys, TFloatPoint projectPos, TPoint canvasPos);
    // key becomes 0 when the key was consumed.
    void keyDown(uint16_t &key, TShiftState extraKeys);
    void KeyUp(uint16_t &key, TShiftState extraKeys);
    // Whether the canvas would act on the combination (asked before a menu shortcut fires).
    bool isShortCutUsed(TShortCut shortCut) const;
    // What a pressed button means on the canvas (preferences and the left-to-right shortcut).
    TExtendedMouseButton prepareMouseButtonBehavior(TExtendedMouseButton Button, TShiftState extraKeys);
    // Ends the key stroke a button sent on its press.
    void finalizeMouseButtonBehavior(TExtendedMouseButton Button);
    // Something took the pointer's release away from the views (a modal window took over): a press
    // under way ends as its release would have ended it, and a refused press forgets its release.
    void endPressUnderWay();
    void applyPenPressure(double pressure, bool reset);
    void setActiveDrawingArea(IDrawingArea *area);
    // A view hands on mouse or pen input: it becomes the active view first, so that its own
    // geometry converts the positions and the tools act on it. Activating its window does the
    // same, but that may come late (hover activation) or never (refused by the window system, or
    // by a pinned window on top), and a stroke would then land where the other view shows.
    void takeInputFrom(IDrawingArea *area);

    // --- paint mode switched only while its key is held
    void setPaintModeAutoRollback(TPaintMode newMode, TPaintModeReselectMethod rollbackMethod);
    void applyPaintModeRollback();
    // The rollback timer's expiry (the switch key has been held long enough).
    void paintModeRollbackTimerFired();
    bool paintModeOnlyTemporary() const { return FPaintModeOnlyTemporary; }

    // --- view updates
    void updateViews(TViewUpdateMode mode, const TRectangle &area);
    TRectangle getOverallProjectViewsArea() const;
    void rearrangeDrawingAreas();
    int32_t getStereoDrawingShiftValue(int32_t index) const;
    void backupStereoDrawingShiftValues() { FStereoDrawingShiftValuesBackup = FStereoDrawingShiftValues; }
    void restoreStereoDrawingShiftValues() { FStereoDrawingShiftValues = FStereoDrawingShiftValuesBackup; }

    // --- properties
    void setActiveShortCut(TShortCut value) { FActiveShortCut = value; }
    TShortCut lockPressureShortCut() const { return FLockPressureShortCut; }
    void setLockPressureShortCut(TShortCut value) { FLockPressureShortCut = value; }
    TShortCut leftToRightMouseButtonShortCut() const { return FLeftToRightMouseButtonShortCut; }
    void setLeftToRightMouseButtonShortCut(TShortCut value) { FLeftToRightMouseButtonShortCut = value; }
    TShortCut mouseButtonBehaviorShortCut() const { return FMouseButtonBehaviorShortCut; }
    void setPaintMode(TPaintMode value) { FPaintMode = value; }
    TCursorDrawAction currentDrawAction() const;
    const TRectangleList &pendingPixelRenderArea() const { return *FPendingPixelRenderArea; }
    const TRectangleList &pendingOverlayRenderArea() const { return *FPendingOverlayRenderArea; }

    // Where the framework reads the pen tablet and held keys; empty restores the platform's.
    // Tests put fakes here.
    void setDrawingTabletProvider(std::function<TAbstractDrawingTablet *()> provider);
    void setShortCutDownQuery(std::function<bool(TShortCut)> query);

    // Public as the views and windows set them.
    bool skipPendingMouseClick = false;
    IDrawingArea *magnifyFrame = nullptr;   // borrowed; the windows clear it before freeing
    IDrawingArea *animationFrame = nullptr; // borrowed
    bool ignoreViewUpdates = false;

private:
    // Input is about to reach a tool: one that is not inside an operation starts from backups
    // that hold the active frame as it is now.
    void prepareBackupsForTool();
    TCanvasElementStack *elementStack() const;
    TAbstractDrawingTablet *drawingTablet() const;
    bool isTabletPresent() const;
    bool isShortCutDown(TShortCut shortCut) const;
    bool isClosing() const;
    void processLockPressureShortCut(TShortCut shortCut, bool down);
    void moveView(TFloatPoint delta);
    bool isObjectMovingShortCut(TShortCut shortCut) const;
    bool isFloatingSelectionActiveAndEnabled() const;
    void renderDrawingArea(IDrawingArea *view, const TRectangleList &pixelAreas, const TRectangleList &overlayAreas);
    void postMouseButtonKey(TShortCut stroke, bool down);

    IDrawingArea *FActiveDrawingArea = nullptr; // borrowed
    TShortCut FActiveShortCut = scNone;
    TShortCut FLockPressureShortCut = scNone;
    double FLatestProcessedPressure = -1.0;
    TShortCut FMouseButtonBehaviorShortCut = scNone;
    TExtendedMouseButton FMouseButtonBehaviorShortCutButton = embNone;
    TShortCut FLeftToRightMouseButtonShortCut = scNone;
    std::unique_ptr<TRectangleList> FPendingPixelRenderArea;
    std::unique_ptr<TRectangleList> FPendingOverlayRenderArea;
    TPaintMode FPaintMode = PMPaint;
    TPaintMode FRollbackPaintMode = PMPaint;
    bool FPaintModeOnlyTemporary = false;
    TPaintModeReselectMethod FPaintModeRollbackMethod;
    std::unique_ptr<QTimer> FPaintModeRollbackEnableTimer;
    std::vector<int32_t> FStereoDrawingShiftValues;
    std::vector<int32_t> FStereoDrawingShiftValuesBackup;
    TFloatPoint FLatestProjectPos = TFloatPoint::asEmpty();
    TPoint FLatestBrushPickPlacePosition{2147483647, 2147483647};
    TFloatPoint FLatestProjectCursorUpPosition = TFloatPoint::asEmpty();
    // A nested cursor move must not run the floating-pixel check again.
    bool FFloatingPixelCheckRunning = false;

    std::function<TAbstractDrawingTablet *()> FDrawingTabletProvider;
    std::function<bool(TShortCut)> FShortCutDownQuery;
    TAppEventHandler *FEventHandler = nullptr; // owned by FEventQueue
    TAppEventQueue *FEventQueue = nullptr;
};

// The application-wide framework, from initializeDrawingFramework to finalizeDrawingFramework; it
// is also the installed IDrawingFramework and the brush preview's source meanwhile.
void initializeDrawingFramework();
void finalizeDrawingFramework();
TDrawingFramework *canvasDrawingFramework();
