/*
 * Keeps the elements drawn over the views of a project, paints them and routes cursor input to
 * them. While an element is on a stack it writes the areas it wants redrawn into that stack's
 * recorder. A drawing round prepares the elements, collects the recorded areas, renders and then
 * finalizes, which empties the recorder, so the areas must be collected before that. Cursor calls
 * search for the interactive element under the cursor, and a press captures it until the release
 * or until the cursor leaves. The last part fills a stack from a fixed table of ids, using makers
 * registered for them, and offers such stacks to projects through a factory.
 */
#include "canvas/CanvasElements.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/RectangleList.h"
#include "painting/DrawingFramework.h"
#include "project/Project.h"

// --- TCanvasElement ---------------------------------------------------------------------------

TCanvasElement::TCanvasElement(const QString &id, int32_t zOrderPosition) : FId(id), FZOrderPosition(zOrderPosition)
{
}

TCanvasElement::~TCanvasElement()
{
    // An element its owner frees while it is still on a stack leaves the stack, which would
    // otherwise keep drawing and hitting freed memory.
    if (FStack)
        FStack->detach(this);
}

void TCanvasElement::setVisible(bool value)
{
    // The area is recorded while FVisible still holds the old value, so an override of
    // getProjectArea sees the state before the change. Hiding needs the redraw as much as showing,
    // since what lies beneath has to reappear. Setting the same value again records nothing.
    if (value != FVisible) {
        FPlanFullUpdate = true;
        addPendingUpdateArea(getProjectArea(FCanvasViewInformation));
    }
    FVisible = value;
}

void TCanvasElement::setEnabled(bool value)
{
    if (value != FEnabled) {
        FPlanFullUpdate = true;
        addPendingUpdateArea(getProjectArea(FCanvasViewInformation));
    }
    FEnabled = value;
}

bool TCanvasElement::supportsCanvas(const QString &) const
{
    return true;
}

void TCanvasElement::prepareRendering() {}

void TCanvasElement::finalizeRendering() {}

TRectangle TCanvasElement::getCanvasArea(const ICanvasViewInformation *) const
{
    return TRectangle::emptyRectangle();
}

TRectangle TCanvasElement::getProjectArea(const ICanvasViewInformation *) const
{
    // An element that does not override this records an empty area when it is shown, hidden or
    // bound.
    return TRectangle::emptyRectangle();
}

void TCanvasElement::addPendingUpdateArea(const TRectangle &area)
{
    if (!FUpdateAreaRecorder)
        return;
    // With a view, the area is filed under that view's canvas id; without one, it is filed for no
    // particular view.
    if (FCanvasViewInformation)
        FUpdateAreaRecorder->add(FCanvasViewInformation->getCanvasId(), area);
    else
        FUpdateAreaRecorder->add(area);
}

void TCanvasElement::setCanvasView(ICanvasViewInformation *canvasViewInformation)
{
    // Binding the same view again stops here, so repeated cursorEnter calls on one view do not
    // record the area each time.
    if (canvasViewInformation == FCanvasViewInformation)
        return;
    FCanvasViewInformation = canvasViewInformation;
    FPlanFullUpdate = true;
    // Only the new view gets a redraw. The old one needs its area recorded before this call, as
    // unbindElements and removeAt do.
    if (canvasViewInformation)
        addPendingUpdateArea(getProjectArea(canvasViewInformation));
}

bool TCanvasElement::displaysOnCanvas(const QString &canvasId) const
{
    // The flag and the view pointer are separate: a bound element still waiting for its view is
    // shown on no canvas, while an unbound one is shown wherever supportsCanvas allows.
    if (FCanvasViewBound)
        return FCanvasViewInformation && FCanvasViewInformation->getCanvasId() == canvasId && supportsCanvas(canvasId);
    return supportsCanvas(canvasId);
}

void TCanvasElement::render(const TRectangle &projectArea, TBaseBitmap &canvasBitmap,
                            ICanvasViewInformation &canvasViewInformation)
{
    TRectangleList areas;
    areas.add(projectArea);
    render(areas, canvasBitmap, canvasViewInformation);
}

bool TCanvasElement::cursorInRange(TPoint cursorPos, const ICanvasViewInformation &canvasViewInformation) const
{
    return getCanvasArea(&canvasViewInformation).isInArea(cursorPos);
}

// --- TCanvasElementStack ----------------------------------------------------------------------

namespace {

// Called through a copy: a handler may take its own element off the stack, which frees the
// element and the handler with it while the call is still running.
template <typename THandler, typename... TArgs>
void callHandler(const THandler &handler, TArgs &&...args)
{
    // Handlers are optional, and calling an empty std::function would throw.
    if (handler) {
        const THandler copy = handler;
        copy(std::forward<TArgs>(args)...);
    }
}

} // namespace

void TCanvasElementStack::TElementRelease::operator()(TCanvasElement *element) const
{
    // For a borrowed element the handle still goes through here when it is dropped, but leaves the
    // object alone.
    if (owned)
        delete element;
}

TCanvasElementStack::TCanvasElementStack() : FUpdateAreaRecorder(std::make_unique<TCanvasUpdateAreaRecorder>()) {}

TCanvasElementStack::~TCanvasElementStack()
{
    // The list has to be emptied here in the body. FUpdateAreaRecorder is declared last and
    // therefore destroyed first, so elements still listed by then would be freed while holding a
    // pointer to a recorder that is gone.
    disposeElements();
}

TCanvasElement *TCanvasElementStack::addElement(std::unique_ptr<TCanvasElement> element, bool resort)
{
    if (!element)
        return nullptr;
    // This flag only reports ownership to callers; whether a removal frees the element is decided
    // by the owned flag inside the handle.
    element->FAutoFree = true;
    return insertElement(TElementHandle(element.release(), TElementRelease{true}), resort);
}

TCanvasElement *TCanvasElementStack::addElement(TCanvasElement &element, bool resort)
{
    element.FAutoFree = false;
    return insertElement(TElementHandle(&element, TElementRelease{false}), resort);
}

TCanvasElement *TCanvasElementStack::insertElement(TElementHandle handle, bool resort)
{
    TCanvasElement *element = handle.get();
    // One stack at a time: moving to this one takes the element off the other.
    if (element->FStack == this) {
        // Already here (and owned as it was added): the handle must not free it.
        (void)handle.release();
        return element;
    }
    // detach clears the element's recorder and stack pointers, so it must run before the new ones
    // are set below.
    if (element->FStack)
        element->FStack->detach(element);
    element->FUpdateAreaRecorder = FUpdateAreaRecorder.get();
    element->FStack = this;
    FElements.push_back(std::move(handle));
    // A caller adding several elements can pass false and sort once at the end, as
    // createProjectCanvasElements does.
    if (resort)
        sortElements();
    return element;
}

void TCanvasElementStack::sortElements()
{
    // Ascending order serves both walks over the list: render goes forward, so position 10000
    // paints over position 100, and updateElementUnderCursor goes backward, so the element painted
    // last is hit first.
    std::sort(FElements.begin(), FElements.end(), [](const TElementHandle &a, const TElementHandle &b) {
        return a->zOrderPosition() < b->zOrderPosition();
    });
}

TCanvasElement *TCanvasElementStack::findElement(const QString &id) const
{
    for (const TElementHandle &element : FElements) {
        if (element->id() == id)
            return element.get();
    }
    return nullptr;
}

void TCanvasElementStack::removeElement(const QString &id)
{
    const auto it = std::find_if(FElements.begin(), FElements.end(),
                                 [&id](const TElementHandle &element) { return element->id() == id; });
    // With duplicate ids only the first match in list order is removed.
    if (it != FElements.end())
        removeAt(static_cast<std::size_t>(it - FElements.begin()));
}

void TCanvasElementStack::removeAt(std::size_t index)
{
    // The order of these steps matters. The area is recorded while the element still has its view
    // and recorder; without the view it would be filed under no particular view, and without the
    // recorder it would be lost. FStack is cleared before the element is freed, so that its
    // destructor does not call detach.
    TCanvasElement *element = FElements[index].get();
    if (element->visible())
        element->addPendingUpdateArea(element->getProjectArea());
    element->setCanvasView(nullptr);
    element->FUpdateAreaRecorder = nullptr;
    element->FStack = nullptr;
    forgetElement(element);
    // Taken out of the list before it is freed: its destructor may reach back into the stack.
    TElementHandle handle = std::move(FElements[index]);
    FElements.erase(FElements.begin() + static_cast<std::ptrdiff_t>(index));
}

void TCanvasElementStack::disposeElements()
{
    // The list is checked afresh after each removal, so an element whose destructor takes others
    // off the stack does not upset the loop.
    while (!FElements.empty())
        removeAt(0);
}

void TCanvasElementStack::detach(TCanvasElement *element)
{
    // This may run from the destructor of TCanvasElement, when the derived part is already gone.
    // It therefore calls no virtual method of the element and, unlike removeAt, records no area
    // for a redraw.
    const auto it = std::find_if(FElements.begin(), FElements.end(),
                                 [element](const TElementHandle &handle) { return handle.get() == element; });
    element->FUpdateAreaRecorder = nullptr;
    element->FStack = nullptr;
    forgetElement(element);
    if (it != FElements.end()) {
        // The owner frees it: the handle lets go without freeing.
        it->get_deleter().owned = false;
        FElements.erase(it);
    }
}

void TCanvasElementStack::forgetElement(const TCanvasElement *element)
{
    // Both pointers are plain borrowed ones. One left behind would send the next cursor event to
    // an element that may have been freed.
    if (FCapturingElement == element)
        FCapturingElement = nullptr;
    if (FInteractiveElementUnderCursor == element)
        FInteractiveElementUnderCursor = nullptr;
}

TCanvasElement *TCanvasElementStack::element(int32_t index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return FElements[static_cast<std::size_t>(index)].get();
}

void TCanvasElementStack::bindElements(ICanvasViewInformation *activeCanvasView)
{
    // Elements that are not view-bound keep whatever view they have.
    for (const TElementHandle &element : FElements) {
        if (element->canvasViewBound())
            element->setCanvasView(activeCanvasView);
    }
}

void TCanvasElementStack::unbindElements()
{
    for (const TElementHandle &element : FElements) {
        if (element->canvasViewBound()) {
            // Recorded first, while the element can still name the view it is disappearing from.
            element->addPendingUpdateArea(element->getProjectArea());
            element->setCanvasView(nullptr);
        }
    }
}

void TCanvasElementStack::forgetCanvasView(const ICanvasViewInformation *canvasView)
{
    if (!canvasView)
        return;
    for (const TElementHandle &element : FElements) {
        // The pointer is compared without asking canvasViewBound, so an element whose flag was
        // switched off after it was bound also lets go of the view.
        if (element->FCanvasViewInformation == canvasView) {
            // Nothing is planned: the view that would show it is going.
            element->FCanvasViewInformation = nullptr;
            element->FPlanFullUpdate = true;
        }
    }
}

void TCanvasElementStack::cursorEnter(ICanvasViewInformation *activeCanvasView)
{
    bindElements(activeCanvasView);
}

bool TCanvasElementStack::isElementOnCanvas(const TCanvasElement &element,
                                            const ICanvasViewInformation &canvasViewInformation)
{
    return !element.canvasViewBound() || element.displaysOnCanvas(canvasViewInformation.getCanvasId());
}

void TCanvasElementStack::updateElementUnderCursor(TPoint canvasPos, ICanvasViewInformation &canvasViewInformation)
{
    TCanvasElement *found = nullptr;
    // While the view holds the cursor captured, the range test below is skipped: the topmost
    // enabled, visible and interactive element on that view is found even when the cursor is
    // outside its area.
    const bool captured = canvasViewInformation.isCursorCaptured(false);
    // Backward, from the top of the drawing order: where elements at 400 and 401 overlap, the one
    // at 401 gets the cursor.
    for (auto it = FElements.rbegin(); it != FElements.rend(); ++it) {
        TCanvasElement &element = **it;
        if (element.enabled() && element.visible() && element.interactive() &&
            isElementOnCanvas(element, canvasViewInformation) &&
            (captured || element.cursorInRange(canvasPos, canvasViewInformation))) {
            found = &element;
            break;
        }
    }
    // The new element is stored before the old one hears that the cursor left, so that a leave
    // handler removing elements cannot leave a freed one behind.
    TCanvasElement *previous = std::exchange(FInteractiveElementUnderCursor, found);
    // When the same element is found again it hears no leave.
    if (previous && previous != found) {
        previous->setMouseOver(false);
        callHandler(previous->cursorLeaveEventHandler(), *previous);
    }
    // The member is read again instead of using found, because the leave handler may have removed
    // that element, which clears the member. This part also runs when the element has not changed,
    // so an enter handler must tolerate repeated calls.
    if (TCanvasElement *current = FInteractiveElementUnderCursor) {
        current->setMouseOver(true);
        callHandler(current->cursorEnterEventHandler(), *current, canvasPos, &canvasViewInformation);
    }
}

void TCanvasElementStack::cursorMove(TPoint canvasPos, ICanvasViewInformation &canvasViewInformation)
{
    // During a capture the search is suspended, so a drag that started on an element keeps sending
    // it moves after the cursor has left its area.
    if (!FCapturingElement)
        updateElementUnderCursor(canvasPos, canvasViewInformation);
    if (TCanvasElement *element = FInteractiveElementUnderCursor)
        callHandler(element->cursorMoveEventHandler(), *element, canvasPos, &canvasViewInformation);
}

void TCanvasElementStack::cursorDown(TPoint canvasPos, ICanvasViewInformation &canvasViewInformation,
                                     TExtendedMouseButton button, TShiftState shift)
{
    if (button == embNone)
        return;
    // Searched again because a press can arrive at a position no move has reported. The capture is
    // taken from the member afterwards, since handlers run by the search may have removed the
    // element.
    updateElementUnderCursor(canvasPos, canvasViewInformation);
    FCapturingElement = FInteractiveElementUnderCursor;
    if (TCanvasElement *element = FCapturingElement)
        callHandler(element->cursorDownEventHandler(), *element, canvasPos, &canvasViewInformation, button, shift);
}

void TCanvasElementStack::cursorUp(TPoint canvasPos, ICanvasViewInformation &canvasViewInformation,
                                   TExtendedMouseButton button, TShiftState shift)
{
    if (TCanvasElement *element = FCapturingElement) {
        // The capture is still set while the handler runs, so the handler can see it through
        // capturingElement. If it removes the element, forgetElement clears the capture early and
        // the reset below changes nothing.
        callHandler(element->cursorUpEventHandler(), *element, canvasPos, &canvasViewInformation, button, shift);
        FCapturingElement = nullptr;
    }
    // With the capture over, the search catches up with the real position: after a drag from one
    // element to another, the first hears the leave and the second the enter.
    updateElementUnderCursor(canvasPos, canvasViewInformation);
}

void TCanvasElementStack::cursorLeave()
{
    // Cleared before the handler is called, so nothing it triggers still finds a capture.
    TCanvasElement *capturing = std::exchange(FCapturingElement, nullptr);
    if (capturing) {
        capturing->setMouseOver(false);
        callHandler(capturing->cursorLeaveEventHandler(), *capturing);
    }
    // A leave handler that removed the element under the cursor has cleared it already.
    if (TCanvasElement *element = std::exchange(FInteractiveElementUnderCursor, nullptr)) {
        element->setMouseOver(false);
        // After a press the capturing element is usually also the one under the cursor; the
        // comparison keeps it from hearing the leave twice.
        if (element != capturing)
            callHandler(element->cursorLeaveEventHandler(), *element);
    }
}

void TCanvasElementStack::prepareRendering()
{
    for (const TElementHandle &element : FElements)
        element->prepareRendering();
}

void TCanvasElementStack::finalizeRendering()
{
    for (const TElementHandle &element : FElements)
        element->finalizeRendering();
    FUpdateAreaRecorder->clear();
}

void TCanvasElementStack::collectAreasToRender(const QString &canvasId, TRectangleList &areaCollection) const
{
    // The recorder answers null when it has no areas for the id, and the collection then stays as
    // it was.
    if (const TRectangleList *areas = FUpdateAreaRecorder->get(canvasId))
        areaCollection.append(*areas);
}

void TCanvasElementStack::render(const TRectangleList &areas, TBaseBitmap &canvasBitmap,
                                 ICanvasViewInformation &canvasViewInformation)
{
    const QString canvasId = canvasViewInformation.getCanvasId();
    for (const TElementHandle &element : FElements) {
        if (element->visible() && element->displaysOnCanvas(canvasId))
            element->render(areas, canvasBitmap, canvasViewInformation);
    }
}

// --- the project's elements -------------------------------------------------------------------

namespace {

const QString temporaryToolInteroperatorId = QStringLiteral("CANVAS_ELEMENT_TEMPORARY_TOOL_INTEROPERATOR");

// Creation order; the z-order positions put them in drawing order after the sort.
const std::vector<TProjectCanvasElementEntry> projectElementEntries = {
    {"CANVAS_ELEMENT_FOCUSED_RECTANGLE", 100},
    {"CANVAS_ELEMENT_LIME_SHAPE", 100},
    {"CANVAS_ELEMENT_SELECTION_CROSSES", 100},
    {"CANVAS_ELEMENT_SINGLE_PIXEL_POSITION", 100},
    {"CANVAS_ELEMENT_DIRECTION_LINE", 200},
    {"CANVAS_ELEMENT_GRID_DISPLAY", 300},
    {"CANVAS_ELEMENT_SYMMETRY_AXIS", 400},
    {"CANVAS_ELEMENT_SYMMETRY_POSITION_SELECTION", 401},
    {"CANVAS_ELEMENT_SELECTION_SHAPE", 9010},
    {"CANVAS_ELEMENT_PIXEL_AREA_LIMIT", 9000},
    {"CANVAS_ELEMENT_TOOL_INTEROPERATOR", 10000},
    {"CANVAS_ELEMENT_TEMPORARY_TOOL_INTEROPERATOR", 100000},
    {"CANVAS_ELEMENT_TILE_INDICES", 600},
};

std::vector<TCanvasElementMaker> &projectElementMakers()
{
    // The slots run parallel to projectElementEntries by index, and null marks an entry without a
    // maker. The size is fixed at the first call, so the table must be initialised before that.
    static std::vector<TCanvasElementMaker> makers(projectElementEntries.size(), nullptr);
    return makers;
}

TCanvasElementStack *createProjectStack(TProject &project, bool withProjectElements)
{
    // Held by a unique_ptr until the end, so the stack is freed if a maker throws. The caller then
    // receives a plain pointer, to be given back to destroyProjectStack.
    auto stack = std::make_unique<TCanvasElementStack>();
    if (withProjectElements)
        createProjectCanvasElements(*stack, project);
    return stack.release();
}

void destroyProjectStack(TCanvasElementStack *stack)
{
    std::unique_ptr<TCanvasElementStack> owned(stack);
}

} // namespace

const std::vector<TProjectCanvasElementEntry> &projectCanvasElementTable()
{
    return projectElementEntries;
}

namespace {

// The table index of the id; -1 when the table lacks it.
int32_t projectElementIndex(const QString &id)
{
    for (std::size_t i = 0; i < projectElementEntries.size(); ++i) {
        if (id == QLatin1String(projectElementEntries[i].id))
            return static_cast<int32_t>(i);
    }
    return -1;
}

} // namespace

bool registerProjectCanvasElementMaker(const QString &id, TCanvasElementMaker maker)
{
    const int32_t index = projectElementIndex(id);
    if (index < 0)
        return false;
    // A later registration for the same id replaces the earlier one.
    projectElementMakers()[static_cast<std::size_t>(index)] = maker;
    return true;
}

TCanvasElementMaker projectCanvasElementMaker(const QString &id)
{
    const int32_t index = projectElementIndex(id);
    return index < 0 ? nullptr : projectElementMakers()[static_cast<std::size_t>(index)];
}

void createProjectCanvasElements(TCanvasElementStack &stack, TProject &project)
{
    const std::vector<TCanvasElementMaker> &makers = projectElementMakers();
    for (std::size_t i = 0; i < projectElementEntries.size(); ++i) {
        if (!makers[i])
            continue;
        const QString id = QLatin1String(projectElementEntries[i].id);
        // A maker may answer null, and the entry is then left out.
        if (std::unique_ptr<TCanvasElement> element = makers[i](project, id, projectElementEntries[i].zOrderPosition)) {
            TCanvasElement *added = stack.addElement(std::move(element), false);
            // Only a temporary tool may receive presses through it.
            if (id == temporaryToolInteroperatorId)
                added->setEnabled(false);
        }
    }
    // The table is not in drawing order: the entry at 9010 comes before the one at 9000, and the
    // last entry, at 600, belongs between 401 and 9000.
    stack.sortElements();
}

void registerProjectCanvasElementStack()
{
    registerCanvasElementStackFactory(TCanvasElementStackFactory{createProjectStack, destroyProjectStack});
}

void unregisterProjectCanvasElementStack()
{
    registerCanvasElementStackFactory({});
}
