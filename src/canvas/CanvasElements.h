#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QString>

#include "canvas/CanvasCoordinates.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/ShiftState.h"

class ICanvasViewInformation;
class TBaseBitmap;
class TCanvasElement;
class TCanvasElementStack;
class TProject;
class TRectangleList;

using TCanvasElementEventHandler = std::function<void(TCanvasElement &element)>;
using TCanvasElementCursorEventHandler =
    std::function<void(TCanvasElement &element, TPoint canvasPos, ICanvasViewInformation *canvasViewInformation)>;
using TCanvasElementCursorButtonEventHandler =
    std::function<void(TCanvasElement &element, TPoint canvasPos, ICanvasViewInformation *canvasViewInformation,
                       TExtendedMouseButton button, TShiftState shift)>;

// Anything drawn over the composed pixels of a view or reacting to the cursor on it. An element
// lives on at most one stack; the stack records the project areas the element wants redrawn.
class TCanvasElement {
public:
    // Invisible, enabled, not interactive, not bound to a view.
    TCanvasElement(const QString &id, int32_t zOrderPosition);
    virtual ~TCanvasElement();
    TCanvasElement(const TCanvasElement &) = delete;
    TCanvasElement &operator=(const TCanvasElement &) = delete;

    // A change plans a full update of the element and records its project area for a redraw.
    virtual void setVisible(bool value);
    virtual void setEnabled(bool value);
    // Whether the element is drawn on views with this canvas id.
    virtual bool supportsCanvas(const QString &canvasId) const;
    // Called on every element before and after an update round.
    virtual void prepareRendering();
    virtual void finalizeRendering();
    // The element's extent on that view's canvas / in project space; the view may be null.
    virtual TRectangle getCanvasArea(const ICanvasViewInformation *canvasViewInformation) const;
    virtual TRectangle getProjectArea(const ICanvasViewInformation *canvasViewInformation) const;
    // Draws into the view's canvas bitmap, limited to the project areas.
    virtual void render(const TRectangleList &projectAreas, TBaseBitmap &canvasBitmap,
                        ICanvasViewInformation &canvasViewInformation) = 0;

    // Records a project area for a redraw on the element's view (every view when unbound);
    // nothing while the element is on no stack.
    void addPendingUpdateArea(const TRectangle &area);
    // The extents on the element's own view.
    TRectangle getCanvasArea() const { return getCanvasArea(FCanvasViewInformation); }
    TRectangle getProjectArea() const { return getProjectArea(FCanvasViewInformation); }
    // Binds the element to a view (null unbinds); a new view gets the element's area redrawn.
    void setCanvasView(ICanvasViewInformation *canvasViewInformation);
    bool displaysOnCanvas(const QString &canvasId) const;
    void render(const TRectangle &projectArea, TBaseBitmap &canvasBitmap,
                ICanvasViewInformation &canvasViewInformation);
    bool cursorInRange(TPoint cursorPos, const ICanvasViewInformation &canvasViewInformation) const;

    bool visible() const { return FVisible; }
    bool enabled() const { return FEnabled; }
    const QString &id() const { return FId; }
    bool planFullUpdate() const { return FPlanFullUpdate; }
    bool interactive() const { return FInteractive; }
    void setInteractive(bool value) { FInteractive = value; }
    // The stack frees the element when it removes it: true for elements handed over as owned.
    bool autoFree() const { return FAutoFree; }
    bool canvasViewBound() const { return FCanvasViewBound; }
    void setCanvasViewBound(bool value) { FCanvasViewBound = value; }
    bool mouseOver() const { return FMouseOver; }
    void setMouseOver(bool value) { FMouseOver = value; }
    ICanvasViewInformation *canvasViewInformation() const { return FCanvasViewInformation; }
    int32_t zOrderPosition() const { return FZOrderPosition; }
    // Takes effect in the stack's order at its next sort.
    void setZOrderPosition(int32_t value) { FZOrderPosition = value; }
    TCanvasUpdateAreaRecorder *updateAreaRecorder() const { return FUpdateAreaRecorder; }

    const TCanvasElementCursorEventHandler &cursorEnterEventHandler() const { return FCursorEnterEventHandler; }
    void setCursorEnterEventHandler(TCanvasElementCursorEventHandler handler)
    {
        FCursorEnterEventHandler = std::move(handler);
    }
    const TCanvasElementEventHandler &cursorLeaveEventHandler() const { return FCursorLeaveEventHandler; }
    void setCursorLeaveEventHandler(TCanvasElementEventHandler handler)
    {
        FCursorLeaveEventHandler = std::move(handler);
    }
    const TCanvasElementCursorEventHandler &cursorMoveEventHandler() const { return FCursorMoveEventHandler; }
    void setCursorMoveEventHandler(TCanvasElementCursorEventHandler handler)
    {
        FCursorMoveEventHandler = std::move(handler);
    }
    const TCanvasElementCursorButtonEventHandler &cursorDownEventHandler() const { return FCursorDownEventHandler; }
    void setCursorDownEventHandler(TCanvasElementCursorButtonEventHandler handler)
    {
        FCursorDownEventHandler = std::move(handler);
    }
    const TCanvasElementCursorButtonEventHandler &cursorUpEventHandler() const { return FCursorUpEventHandler; }
    void setCursorUpEventHandler(TCanvasElementCursorButtonEventHandler handler)
    {
        FCursorUpEventHandler = std::move(handler);
    }

private:
    friend class TCanvasElementStack;

    TCanvasUpdateAreaRecorder *FUpdateAreaRecorder = nullptr; // the stack's, borrowed
    bool FVisible = false;
    bool FEnabled = true;
    QString FId;
    bool FPlanFullUpdate = false;
    bool FInteractive = false;
    bool FAutoFree = true;
    bool FCanvasViewBound = false;
    bool FMouseOver = false;
    ICanvasViewInformation *FCanvasViewInformation = nullptr; // borrowed; see TCanvasElementStack::forgetCanvasView
    TCanvasElementCursorEventHandler FCursorEnterEventHandler;
    TCanvasElementEventHandler FCursorLeaveEventHandler;
    TCanvasElementCursorEventHandler FCursorMoveEventHandler;
    TCanvasElementCursorButtonEventHandler FCursorDownEventHandler;
    TCanvasElementCursorButtonEventHandler FCursorUpEventHandler;
    int32_t FZOrderPosition = 0;
    TCanvasElementStack *FStack = nullptr; // the stack holding the element, so it can leave it when freed
};

// The elements over the views of one project, in z-order: draws them, finds the interactive
// element under the cursor, routes cursor events to it and collects the areas they want redrawn.
class TCanvasElementStack {
public:
    TCanvasElementStack();
    ~TCanvasElementStack();
    TCanvasElementStack(const TCanvasElementStack &) = delete;
    TCanvasElementStack &operator=(const TCanvasElementStack &) = delete;

    // The stack owns the element (autoFree) and frees it when it removes it. Answers the element.
    TCanvasElement *addElement(std::unique_ptr<TCanvasElement> element, bool resort);
    // The caller keeps the element (autoFree false) and must keep it alive while it is on the
    // stack; an element freed while on the stack leaves it first.
    TCanvasElement *addElement(TCanvasElement &element, bool resort);
    // Ascending z-order position; equal positions keep no defined order.
    void sortElements();
    // The first element with exactly this id; null when none.
    TCanvasElement *findElement(const QString &id) const;
    // Nothing when no element has the id.
    void removeElement(const QString &id);
    void disposeElements();

    void bindElements(ICanvasViewInformation *activeCanvasView);
    void unbindElements();
    // A view going away: unbinds the elements bound to it, without planning updates on it.
    void forgetCanvasView(const ICanvasViewInformation *canvasView);

    void cursorEnter(ICanvasViewInformation *activeCanvasView);
    void cursorMove(TPoint canvasPos, ICanvasViewInformation &canvasViewInformation);
    void cursorDown(TPoint canvasPos, ICanvasViewInformation &canvasViewInformation, TExtendedMouseButton button,
                    TShiftState shift);
    void cursorUp(TPoint canvasPos, ICanvasViewInformation &canvasViewInformation, TExtendedMouseButton button,
                  TShiftState shift);
    void cursorLeave();

    void prepareRendering();
    // Also clears the recorded areas: the round has drawn them.
    void finalizeRendering();
    // Appends the areas recorded for the canvas id (the empty id: those of no particular view).
    void collectAreasToRender(const QString &canvasId, TRectangleList &areaCollection) const;
    // Draws the visible elements shown on the view, lowest position first.
    void render(const TRectangleList &areas, TBaseBitmap &canvasBitmap, ICanvasViewInformation &canvasViewInformation);

    TCanvasElement *capturingElement() const { return FCapturingElement; }
    void setCapturingElement(TCanvasElement *element) { FCapturingElement = element; }
    TCanvasElement *elementUnderCursor() const { return FInteractiveElementUnderCursor; }
    TCanvasUpdateAreaRecorder &updateAreaRecorder() { return *FUpdateAreaRecorder; }
    int32_t count() const { return static_cast<int32_t>(FElements.size()); }
    // In list order (z-order after a sort).
    TCanvasElement *element(int32_t index) const;

private:
    // Frees owned elements only; borrowed ones stay with their owner.
    struct TElementRelease {
        bool owned = true;
        void operator()(TCanvasElement *element) const;
    };
    using TElementHandle = std::unique_ptr<TCanvasElement, TElementRelease>;

    TCanvasElement *insertElement(TElementHandle handle, bool resort);
    void removeAt(std::size_t index);
    // An element left the stack: forget it as capturing element and element under the cursor.
    void forgetElement(const TCanvasElement *element);
    void updateElementUnderCursor(TPoint canvasPos, ICanvasViewInformation &canvasViewInformation);
    static bool isElementOnCanvas(const TCanvasElement &element, const ICanvasViewInformation &canvasViewInformation);
    // The element left the stack without a removal (its owner freed it).
    void detach(TCanvasElement *element);

    friend class TCanvasElement;

    std::vector<TElementHandle> FElements;
    TCanvasElement *FCapturingElement = nullptr;
    TCanvasElement *FInteractiveElementUnderCursor = nullptr;
    std::unique_ptr<TCanvasUpdateAreaRecorder> FUpdateAreaRecorder;
};

// The elements every project for normal use starts with, in creation order. The classes of the
// entries come from several parts of the program, so each registers how to make its element at
// start-up; an entry without a maker is skipped.
using TCanvasElementMaker = std::unique_ptr<TCanvasElement> (*)(TProject &project, const QString &id,
                                                                 int32_t zOrderPosition);
struct TProjectCanvasElementEntry {
    const char *id;
    int32_t zOrderPosition;
};
const std::vector<TProjectCanvasElementEntry> &projectCanvasElementTable();
// Sets the maker of a table entry (null removes it); false for an id the table lacks.
bool registerProjectCanvasElementMaker(const QString &id, TCanvasElementMaker maker);
// The maker of a table entry; null when none is registered or the table lacks the id.
TCanvasElementMaker projectCanvasElementMaker(const QString &id);
// Creates the registered entries in table order, sorts once and disables the temporary tool
// interoperator.
void createProjectCanvasElements(TCanvasElementStack &stack, TProject &project);
// Every project made while registered gets an element stack (and, unless hidden, the table's
// elements); projects made before keep theirs.
void registerProjectCanvasElementStack();
void unregisterProjectCanvasElementStack();
