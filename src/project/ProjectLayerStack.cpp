/*
 * Keeps a project's layers in one owned list in stack order and carries out the changes that must
 * reach all of them alike: size, frame count, planes, rotation, palettes. Layers are made by
 * createLayer, placed by insertAt, and afterwards found again by position or id. Selection lives
 * twice, as positions in FSelection and as a flag on each layer, and the store and read methods
 * copy one onto the other. Changes that can run out of memory are tried on all layers first and
 * taken over only when none refused, so a false result leaves the layers at their old state.
 */
#include "project/ProjectLayerStack.h"
#include "project/LayerEffects.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/RectangleList.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/ProjectOverlays.h"
#include "project/Project.h"
#include "project/TimeLine.h"
#include "project/ItemSelection.h"
#include "project/LayerUtils.h"

namespace {

// Stands in for an empty type filter in getLayers. Adding ltGroup to an empty set would turn
// "every type" into "groups only", so the empty set is swapped for this one first.
const TProjectLayer::TLayerTypes allLayerTypes{TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame,
                                               TProjectLayer::ltGroup};

// Compares addresses only and never dereferences, so a null or foreign pointer may be asked for;
// it is simply not found.
bool listContains(const TProjectLayer::TLayerList &layers, const TProjectLayer *layer)
{
    return std::find(layers.begin(), layers.end(), layer) != layers.end();
}

// The factory sits in a function-local static, which is built at the first call. Registration
// during static initialisation therefore works whatever order the source files are initialised in.
TBrushOverlayFactory &brushOverlayFactory()
{
    static TBrushOverlayFactory factory;
    return factory;
}

// The overlays every stack has, in the order the renderer draws them.
std::unique_ptr<TProjectOverlays> createOverlays(TProject *project)
{
    auto overlays = std::make_unique<TProjectOverlays>();
    // The brush overlay is optional: with no registered factory, or one that returns null, the
    // stack just has the floating pixel overlays.
    if (const TBrushOverlayFactory &factory = brushOverlayFactory())
        if (std::unique_ptr<TProjectOverlay> brush = factory(project, QStringLiteral("brushPreview")))
            overlays->add(std::move(brush));
    for (const char *id : {"commonFloatingPixels", "projectFloatingSelection", "pixelTransformation"})
        overlays->add(std::make_unique<TFloatingPixelsOverlay>(project, QString::fromLatin1(id)));
    return overlays;
}

} // namespace

// The factory is asked while a stack is being constructed, so a registration takes effect for
// stacks made after it; existing ones keep the overlays they have.
void registerBrushOverlayFactory(TBrushOverlayFactory factory)
{
    brushOverlayFactory() = std::move(factory);
}

// A stack starts out with one animation layer, which is also the active one. Without memory for
// that layer the constructor throws, so no stack without a layer comes out of it.
TProjectLayerStack::TProjectLayerStack(TProject *project)
    : FOverlays(createOverlays(project)), FSelection(std::make_unique<TItemSelection>(selectionSize)), FProject(project)
{
    FSelection->setAutoClear(true);
    std::unique_ptr<TProjectLayer> layer = createLayer(TProjectLayer::ltMultiFrame);
    if (!layer)
        throw std::runtime_error("The first layer could not be created");
    TProjectLayer *first = insertAt(0, std::move(layer));
    // Although resetSelection is false, an empty selection makes setActiveLayer select the layer
    // too, so the first layer ends up both active and selected.
    setActiveLayer(first, false);
}

// Defaulted here, where the headers of the owned selection and overlay classes are included: a
// unique_ptr can only destroy a complete type.
TProjectLayerStack::~TProjectLayerStack() = default;

// Positions count from 0, unlike frame numbers, which count from 1. Null for a position outside
// the list, which getNextLayer relies on when it steps past the last layer.
TProjectLayer *TProjectLayerStack::layerAt(int32_t position) const
{
    if (position < 0 || position >= count())
        return nullptr;
    return FLayers[static_cast<size_t>(position)].get();
}

void TProjectLayerStack::setPlaneEditMode(TPlaneEditMode value)
{
    // Alpha alone cannot be edited without an alpha plane, so the request widens to colour and
    // alpha. The getters below would otherwise name a plane that the layers do not have.
    if (value == pemAlphaOnly && !FEnabledPlanes.contains(fctAlpha))
        value = pemColorAndAlpha;
    FPlaneEditMode = value;
}

// With both planes editable the colour plane is the main one; alpha is main only when it is edited
// alone.
TFrameContainerType TProjectLayerStack::getMainEditPlane() const
{
    return FPlaneEditMode == pemAlphaOnly ? fctAlpha : fctIndexedColor;
}

TPlaneTypeSet TProjectLayerStack::getEditablePlanes() const
{
    switch (FPlaneEditMode) {
    case pemColorAndAlpha:
        return {fctIndexedColor, fctAlpha};
    case pemAlphaOnly:
        return {fctAlpha};
    default:
        return {fctIndexedColor};
    }
}

// --- structure -----------------------------------------------------------------------------------

std::unique_ptr<TProjectLayer> TProjectLayerStack::createLayer(TLayerType layerType)
{
    // The new layer knows its stack but is not in the list yet; the caller places it with insertAt
    // or drops it. Null means that the memory for its frames could not be had.
    auto layer = std::make_unique<TProjectLayer>(this, layerType);
    layer->createId();
    layer->setVisible(true);
    const QString captionKey = layerType == TProjectLayer::ltGroup
                                   ? QStringLiteral("STRING_CONST.layers.group.defaultCaption")
                                   : QStringLiteral("STRING_CONST.layers.multiFrameLayer.defaultCaption");
    // The number is the current layer count plus one, not a unique one: with three layers the next
    // is 4, but after one of the three is removed the next is 3. Layers are told apart by id,
    // never by caption.
    layer->setCaption(getTextValue(captionKey) + QLatin1Char(' ') + QString::number(count() + 1));
    // A group has no planes to size and no transparent colour, so it is finished here.
    if (!layer->hasFrames())
        return layer;
    // New frames take the stack's present size, planes and frame count, so that the layer matches
    // the others from the start.
    if (!layer->framePlanes()->setDimensions(FEnabledPlanes, FWidth, FHeight, FFrameCount))
        return nullptr;
    // The new layer follows the active layer's transparent colour. A group has none to offer, so
    // the first animation layer steps in; while the stack is still empty there is no reference and
    // the layer keeps its defaults.
    TProjectLayer *reference = FActiveLayer;
    if (!reference || reference->layerType() == TProjectLayer::ltGroup)
        reference = getFirstAnimationLayer();
    if (reference && reference->hasFrames()) {
        // A reference without a transparent colour (-1) gives index 0, because the frames have to
        // be filled with a real palette index.
        const int32_t c = std::max(reference->transparentColor(), 0);
        layer->setTransparentColor(c);
        layer->framePlanes()->clearFrames(*reference->framePlanes(), c);
    }
    return layer;
}

// Takes ownership and clamps the position, so a value past the end appends. The returned pointer
// stays valid when the list grows or is reordered, since the list moves owners and not the layers
// themselves.
TProjectLayer *TProjectLayerStack::insertAt(int32_t position, std::unique_ptr<TProjectLayer> layer)
{
    position = std::clamp(position, 0, count());
    // Read before the move, which leaves the parameter null.
    TProjectLayer *result = layer.get();
    FLayers.insert(FLayers.begin() + position, std::move(layer));
    return result;
}

// The layer goes to the end of the stack and has no parent id, so it stands at the top level of
// the tree.
TProjectLayer *TProjectLayerStack::appendLayer(TLayerType layerType)
{
    std::unique_ptr<TProjectLayer> layer = createLayer(layerType);
    if (!layer)
        return nullptr;
    TProjectLayer *result = insertAt(count(), std::move(layer));
    // The count changed, so the positions in FSelection are set again from the flags that travel
    // with the layers.
    readSelectionStatesFromLayers();
    return result;
}

// The new layer takes the place of layerToInsertOn and pushes it one position down, as its
// sibling. On an opened group with addGroupAsSubGroup it becomes the first member instead: for a
// group at position 2 it lands at 3 with the group as parent, otherwise at 2 with the group's own
// parent. Null when the layer could not be made.
TProjectLayer *TProjectLayerStack::insertLayer(TProjectLayer *layerToInsertOn, TLayerType layerType,
                                               bool addGroupAsSubGroup)
{
    std::unique_ptr<TProjectLayer> layer = createLayer(layerType);
    TProjectLayer *result = nullptr;
    if (layer) {
        int32_t position = getLayerPosition(layerToInsertOn);
        // A null or unknown layer to insert on means the end of the stack.
        if (position < 0)
            position = count();
        if (layerToInsertOn && layerToInsertOn->layerType() == TProjectLayer::ltGroup &&
            layerToInsertOn->isOpened() && addGroupAsSubGroup) {
            layer->setParentId(layerToInsertOn->id());
            // Members follow their group in the list, so the layer has to go behind the group to
            // belong to it in stack order as well.
            ++position;
        } else if (layerToInsertOn) {
            layer->setParentId(layerToInsertOn->parentId());
        }
        result = insertAt(position, std::move(layer));
    }
    readSelectionStatesFromLayers();
    return result;
}

// The copy takes the position of its source, which moves one down, and position reports that
// place, or -1 when no copy was made. Just this one layer is copied: duplicating a group does not
// duplicate its members.
TProjectLayer *TProjectLayerStack::duplicateLayer(TProjectLayer *layerToDuplicate, int32_t &position)
{
    position = -1;
    if (!layerToDuplicate)
        return nullptr;
    std::unique_ptr<TProjectLayer> layer = createLayer(layerToDuplicate->layerType());
    if (!layer)
        return nullptr;
    // Set separately because assignSettings leaves the parent alone. The copy thus stays in the
    // same group as its source.
    layer->setParentId(layerToDuplicate->parentId());
    // The copy keeps the id that createLayer gave it. With the source's id, getLayerById would
    // find whichever of the two comes first.
    layer->assignSettings(*layerToDuplicate, false);
    if (layer->hasFrames() && layerToDuplicate->hasFrames() &&
        !layer->framePlanes()->assign(*layerToDuplicate->framePlanes()))
        return nullptr; // a copy without its frames would lose the user's pixels
    // Has to follow assignSettings, which writes the source's caption over the one made here.
    layer->setCaption(layerToDuplicate->caption() + QLatin1Char('\''));
    position = getLayerPosition(layerToDuplicate);
    if (position < 0)
        position = count();
    return insertAt(position, std::move(layer));
}

// Frees the layer and makes a neighbour active: the next one, or the previous one when the last
// layer goes. That happens also when the removed layer was not the active one. An unknown layer
// changes nothing, and members of a removed group stay in the list.
void TProjectLayerStack::removeLayer(TProjectLayer *layer)
{
    const int32_t position = getLayerPosition(layer);
    if (position < 0)
        return;
    // The neighbours are looked up by position, so this must come before the layer leaves the
    // list.
    QString successorId = getNextLayerId(layer->id(), {});
    if (successorId.isEmpty())
        successorId = getPreviousLayerId(layer->id());
    if (successorId.isEmpty())
        if (TProjectLayer *first = getFirstAnimationLayer(); first && first != layer)
            successorId = first->id();
    TProjectLayer *successor = successorId.isEmpty() ? nullptr : getLayerById(successorId);
    // The active layer must never point at a freed layer, also when no successor exists.
    if (FActiveLayer == layer)
        FActiveLayer = nullptr;
    FLayers.erase(FLayers.begin() + position);
    // Ignores a null successor, in which case FActiveLayer stays as the lines above left it.
    setActiveLayer(successor, false);
    // Each layer behind the removed one moved up by one, so the selected positions are rebuilt
    // from the layers' flags.
    readSelectionStatesFromLayers();
}

// Reorders the stack, and removes layers, by naming the ones to keep in their new order. Pointers
// that the stack does not own are skipped, so this cannot bring in new layers.
void TProjectLayerStack::setLayers(const TLayerList &newLayersList)
{
    std::vector<std::unique_ptr<TProjectLayer>> reordered;
    reordered.reserve(newLayersList.size());
    for (TProjectLayer *wanted : newLayersList) {
        const auto it = std::find_if(FLayers.begin(), FLayers.end(),
                                     [wanted](const std::unique_ptr<TProjectLayer> &l) { return l.get() == wanted; });
        // A layer named twice is kept once: its slot is already null at the second look-up and no
        // longer matches. The test of *it stops a null entry in the list, which would match such
        // an emptied slot.
        if (it != FLayers.end() && *it)
            reordered.push_back(std::move(*it));
    }
    // Whatever is left in FLayers is not in the new list and is freed with it.
    if (FActiveLayer && !listContains(newLayersList, FActiveLayer))
        FActiveLayer = reordered.empty() ? nullptr : reordered.front().get();
    FLayers = std::move(reordered);
}

// --- look-up and navigation ----------------------------------------------------------------------

TProjectLayer *TProjectLayerStack::getLayerById(const QString &id) const
{
    // An empty id means "none", as in the parent id of a top-level layer. It must not match a
    // layer whose own id has not been set yet.
    if (id.isEmpty())
        return nullptr;
    for (const auto &layer : FLayers)
        if (layer->id() == id)
            return layer.get();
    return nullptr;
}

// -1 for null or for a layer of another stack. The search compares addresses and is linear, so
// keep the result rather than asking again inside a loop.
int32_t TProjectLayerStack::getLayerPosition(const TProjectLayer *layer) const
{
    if (!layer)
        return -1;
    for (int32_t i = 0; i < count(); ++i)
        if (FLayers[static_cast<size_t>(i)].get() == layer)
            return i;
    return -1;
}

int32_t TProjectLayerStack::getLayerPosition(const QString &layerId) const
{
    return getLayerPosition(getLayerById(layerId));
}

// Looks further down the stack for the first layer of a wanted type; an empty type set accepts
// each one. The result is empty when the start id is unknown or nothing suitable follows.
QString TProjectLayerStack::getNextLayerId(const QString &layerIdBefore, TLayerTypes layerTypes) const
{
    const int32_t position = getLayerPosition(layerIdBefore);
    if (position < 0)
        return QString();
    for (int32_t i = position + 1; i < count(); ++i) {
        const TProjectLayer *layer = layerAt(i);
        if (layerTypes.isEmpty() || layerTypes.contains(layer->layerType()))
            return layer->id();
    }
    return QString();
}

QString TProjectLayerStack::getPreviousLayerId(const QString &layerId) const
{
    const int32_t position = getLayerPosition(layerId);
    // Covers both an unknown id (-1) and the first layer (0), neither of which has a predecessor.
    if (position <= 0)
        return QString();
    return layerAt(position - 1)->id();
}

TProjectLayer *TProjectLayerStack::getPreviousLayer(const TProjectLayer *layer) const
{
    const int32_t position = getLayerPosition(layer);
    return position <= 0 ? nullptr : layerAt(position - 1);
}

TProjectLayer *TProjectLayerStack::getNextLayer(const TProjectLayer *layer) const
{
    const int32_t position = getLayerPosition(layer);
    // The test is needed here: an unknown layer has position -1, and adding one would return the
    // first layer as its successor.
    return position < 0 ? nullptr : layerAt(position + 1);
}

void TProjectLayerStack::gotoNextLayer()
{
    if (count() == 0)
        return;
    // Wraps from the last layer to the first. Without an active layer the position is -1, so the
    // step leads to layer 0.
    int32_t position = getLayerPosition(FActiveLayer) + 1;
    if (position >= count())
        position = 0;
    // Emptied first so that setActiveLayer finds no selection and selects the layer it goes to. In
    // a stack of one layer the active layer does not change and the selection stays empty;
    // getLayers then takes the active layer for flsSelected.
    selectNone();
    setActiveLayer(layerAt(position), false);
}

void TProjectLayerStack::gotoPreviousLayer()
{
    if (count() == 0)
        return;
    // Without an active layer this gives -2, which wraps to the last layer just as stepping back
    // from the first one does.
    int32_t position = getLayerPosition(FActiveLayer) - 1;
    if (position < 0)
        position = count() - 1;
    selectNone();
    setActiveLayer(layerAt(position), false);
}

// Single-image layers do not count here. Null when the stack holds only images and groups, so
// callers have to test the result.
TProjectLayer *TProjectLayerStack::getFirstAnimationLayer() const
{
    for (const auto &layer : FLayers)
        if (layer->layerType() == TProjectLayer::ltMultiFrame)
            return layer.get();
    return nullptr;
}

int32_t TProjectLayerStack::getNumberOfAnimationLayers() const
{
    return static_cast<int32_t>(std::count_if(FLayers.begin(), FLayers.end(), [](const auto &l) {
        return l->layerType() == TProjectLayer::ltMultiFrame;
    }));
}

// For an active group, finds a layer to work on: first down the stack, where the group's members
// are, then upward. When no layer has frames the group itself comes back, so a result that is not
// null may still lack frames.
TProjectLayer *TProjectLayerStack::getActiveLayerWithFrames() const
{
    if (!FActiveLayer || FActiveLayer->hasFrames())
        return FActiveLayer;
    const int32_t position = getLayerPosition(FActiveLayer);
    for (int32_t i = position + 1; i < count(); ++i)
        if (layerAt(i)->hasFrames())
            return layerAt(i);
    for (int32_t i = position - 1; i >= 0; --i)
        if (layerAt(i)->hasFrames())
            return layerAt(i);
    return FActiveLayer;
}

// --- active layer and selection ------------------------------------------------------------------

void TProjectLayerStack::dispatchProjectEvent(TProjectEventElements element)
{
    // Without an event queue the event is dropped, so a stack can also be built and used where no
    // queue was set up.
    if (isAppEventQueueInitialized())
        appEventQueue().process(std::make_unique<TProjectEvent>(TProjectEventElementsSet{element}, FProject));
}

void TProjectLayerStack::setActiveLayer(TProjectLayer *activeLayer, bool resetSelection)
{
    // Null is ignored rather than clearing the active layer; removeLayer and setLayers write the
    // member themselves when no layer is left.
    if (!activeLayer)
        return;
    if (activeLayer != FActiveLayer) {
        // Sent while FActiveLayer still names the old layer, so that listeners can finish work on
        // it. The callback and the closing event come last, when flags, selection and focus
        // already fit the new layer.
        dispatchProjectEvent(peBeforeActiveLayerChange);
        FActiveLayer = activeLayer;
        deactivateLayersExcept(activeLayer);
        activeLayer->setActive(true);
        const int32_t position = getLayerPosition(activeLayer);
        // A selection the user has built up survives a change of active layer unless a reset is
        // asked for; an empty one always gets the new layer.
        if (resetSelection || FSelection->isEmpty()) {
            FSelection->clear();
            FSelection->select(position, true);
            // This method may itself call setActiveLayer when the active layer is not selected.
            // Here that layer was selected just before, so it does not move on to another.
            storeSelectionStatesToLayers();
        }
        FSelection->setFocused(position);
        if (FOnActiveLayerChangedCallback)
            FOnActiveLayerChangedCallback(activeLayer);
        dispatchProjectEvent(peActiveLayerChanged);
    }
    // Runs also when the layer was active before, because its groups may have been closed since.
    TLayerListUtils::openParentGroups(activeLayer);
}

void TProjectLayerStack::deactivateLayersExcept(const TProjectLayer *layerToKeepActive)
{
    for (const auto &layer : FLayers)
        if (layer.get() != layerToKeepActive)
            layer->setActive(false);
}

// Goes by each layer's own flag, so a layer that is switched on inside a hidden group is selected
// too. The active layer may change when it is not among the selected ones.
void TProjectLayerStack::selectVisible()
{
    FSelection->clear();
    for (int32_t i = 0; i < count(); ++i)
        if (layerAt(i)->isVisible())
            FSelection->select(i, true);
    storeSelectionStatesToLayers();
}

// Like selectVisible, this uses the layer's own lock flag and not a lock inherited from a group.
void TProjectLayerStack::selectLocked()
{
    FSelection->clear();
    for (int32_t i = 0; i < count(); ++i)
        if (layerAt(i)->isLocked())
            FSelection->select(i, true);
    storeSelectionStatesToLayers();
}

void TProjectLayerStack::selectAll()
{
    FSelection->selectAll();
    storeSelectionStatesToLayers();
}

// The active layer stays active: with nothing selected, the store step finds no layer to move to.
void TProjectLayerStack::selectNone()
{
    FSelection->clear();
    storeSelectionStatesToLayers();
}

void TProjectLayerStack::invertSelection()
{
    FSelection->invert();
    // Inverting can deselect the active layer; storing then hands that role to the nearest layer
    // that is selected now.
    storeSelectionStatesToLayers();
}

// Copies the selected positions onto the layers, then keeps the active layer inside the selection.
// If it is not selected, the next selected layer down the stack takes over, else the nearest one
// above: with layer 3 active and 1 and 5 selected, 5 becomes active; with 0 and 1 selected, 1
// does.
void TProjectLayerStack::storeSelectionStatesToLayers()
{
    for (int32_t i = 0; i < count(); ++i)
        layerAt(i)->setIsSelected(FSelection->isSelected(i));
    if (!FActiveLayer || FActiveLayer->isSelected())
        return;
    const int32_t start = std::max(getLayerPosition(FActiveLayer), 0);
    for (int32_t i = start + 1; i < count(); ++i)
        if (layerAt(i)->isSelected()) {
            // Cannot run in circles: the selection is not empty here and no reset is asked for, so
            // setActiveLayer does not store the states again.
            setActiveLayer(layerAt(i), false);
            return;
        }
    for (int32_t i = start - 1; i >= 0; --i)
        if (layerAt(i)->isSelected()) {
            setActiveLayer(layerAt(i), false);
            return;
        }
}

// The opposite direction of storeSelectionStatesToLayers, for use after layers were added or
// removed. The flags move along with their layers while the positions go stale, so the flags
// count. The active layer is not changed.
void TProjectLayerStack::readSelectionStatesFromLayers()
{
    // Positions beyond the selection's 256 cannot be selected; select ignores them.
    for (int32_t i = 0; i < count(); ++i)
        FSelection->select(i, layerAt(i)->isSelected());
}

// Decides what a command given on one layer acts on: the whole selection if that layer is part of
// it, otherwise that layer alone. A null target gives an empty list.
TProjectLayerStack::TLayerList TProjectLayerStack::affectedLayers(TProjectLayer *targetLayer) const
{
    TLayerList selected = getLayers(flsSelected, {}, {});
    if (listContains(selected, targetLayer))
        return selected;
    return targetLayer ? TLayerList{targetLayer} : TLayerList{};
}

// Showing a layer also shows the groups above it, since a hidden group would keep it out of sight.
// Hiding changes just the affected layers.
void TProjectLayerStack::setSelectedVisible(bool visible, TProjectLayer *targetLayer)
{
    const TLayerList layers = affectedLayers(targetLayer);
    for (TProjectLayer *layer : layers) {
        layer->setVisible(visible);
        if (visible) {
            TProjectLayer *p = layer->getParent();
            // Takes at most as many steps as there are layers, so parent ids that form a circle
            // cannot trap the loop.
            for (int32_t guard = 0; p && guard < count(); ++guard, p = p->getParent())
                p->setVisible(true);
        }
    }
    // Opened after the flags are set, so that the layers just shown can also be found in the layer
    // tree.
    if (visible)
        TLayerListUtils::openParentGroups(layers);
}

// Unlocking a layer also unlocks the groups above it, because a lock on one of them would go on
// holding the layer. Locking leaves the groups alone.
void TProjectLayerStack::lockSelected(bool lock, TProjectLayer *targetLayer)
{
    for (TProjectLayer *layer : affectedLayers(targetLayer)) {
        layer->setLocked(lock);
        if (!lock) {
            TProjectLayer *p = layer->getParent();
            for (int32_t guard = 0; p && guard < count(); ++guard, p = p->getParent())
                p->setLocked(false);
        }
    }
}

void TProjectLayerStack::enableOnionSkinForSelected(bool enable, TProjectLayer *targetLayer)
{
    for (TProjectLayer *layer : affectedLayers(targetLayer))
        layer->enableOnionSkin = enable;
}

bool TProjectLayerStack::isLayerEffectivelyLocked(const QString &layerId) const
{
    // An id that names no layer counts as not locked.
    const TProjectLayer *layer = getLayerById(layerId);
    return layer && layer->isEffectivelyLocked();
}

// Ids that name no layer are passed over, so an empty or wholly unknown list gives true. A caller
// that needs at least one layer must check that itself.
bool TProjectLayerStack::isAllLayersLocked(const QStringList &ids) const
{
    for (const QString &id : ids) {
        const TProjectLayer *layer = getLayerById(id);
        if (layer && !layer->isEffectivelyLocked())
            return false;
    }
    return true;
}

// --- filtered lists ------------------------------------------------------------------------------

bool TProjectLayerStack::matchesFilter(const TProjectLayer &layer, TLayerTypes layerTypes,
                                       TFilterOptions filterOptions) const
{
    // An empty type set lets each type through. Lock and visibility are the effective ones, so a
    // state inherited from a group counts as well.
    if (!layerTypes.isEmpty() && !layerTypes.contains(layer.layerType()))
        return false;
    if (filterOptions.contains(foNotLocked) && layer.isEffectivelyLocked())
        return false;
    if (filterOptions.contains(foVisible) && !layer.isEffectivelyVisible())
        return false;
    return true;
}

TProjectLayerStack::TLayerList TProjectLayerStack::getLayers(TFrameLayerSelection layerSelection,
                                                             TLayerTypes layerTypes,
                                                             TFilterOptions filterOptions) const
{
    // Groups are let through the first pass even when the caller did not ask for them, because a
    // selected group must be in the list to be expanded into its members. The last pass uses the
    // caller's own types and drops the groups again unless they were wanted.
    TLayerTypes types = layerTypes.isEmpty() ? allLayerTypes : layerTypes;
    if (filterOptions.contains(foIncludeLayersOfSelectedGroups))
        types.include(TProjectLayer::ltGroup);
    // flsVisible is treated as flsAll plus the foVisible option, so that the last pass holds
    // expanded members to the same condition.
    TFilterOptions options = filterOptions;
    if (layerSelection == flsVisible)
        options.include(foVisible);

    TLayerList result;
    switch (layerSelection) {
    case flsAll:
    case flsVisible:
        for (const auto &layer : FLayers)
            if (matchesFilter(*layer, types, options))
                result.push_back(layer.get());
        break;
    case flsSelected:
        // With nothing selected, the active layer counts as the selection.
        if (!FSelection->isEmpty()) {
            for (const auto &layer : FLayers)
                if (layer->isSelected() && matchesFilter(*layer, types, options))
                    result.push_back(layer.get());
        } else if (FActiveLayer && matchesFilter(*FActiveLayer, types, options)) {
            result.push_back(FActiveLayer);
        }
        break;
    case flsCurrent:
        if (FActiveLayer && matchesFilter(*FActiveLayer, types, options))
            result.push_back(FActiveLayer);
        break;
    default:
        break;
    }
    if (filterOptions.contains(foIncludeLayersOfSelectedGroups))
        result = TLayerListUtils::inflateLayersByTouchedGroups(*this, result);
    // Expansion can add layers that no filter has seen, such as a locked member of an unlocked
    // group, so the complete list is checked once more.
    std::erase_if(result, [&](const TProjectLayer *l) { return !matchesFilter(*l, layerTypes, options); });
    return result;
}

QStringList TProjectLayerStack::getLayerIds(TFrameLayerSelection layerSelection, TLayerTypes layerTypes,
                                            TFilterOptions filterOptions) const
{
    return TLayerListUtils::getIds(getLayers(layerSelection, layerTypes, filterOptions));
}

int32_t TProjectLayerStack::getLayerCount(TFrameLayerSelection layerSelection, TLayerTypes layerTypes,
                                          TFilterOptions filterOptions) const
{
    return static_cast<int32_t>(getLayers(layerSelection, layerTypes, filterOptions).size());
}

// The result has one entry per id, in the same order, and null where an id names no layer. Callers
// can match both lists by index but must test each entry.
TProjectLayerStack::TLayerList TProjectLayerStack::getLayers(const QStringList &ids) const
{
    TLayerList result;
    for (const QString &id : ids)
        result.push_back(getLayerById(id));
    return result;
}

// Lists descendants at any depth, not just direct members, in stack order. The search starts
// behind the layer because members follow their group; an unknown layer gives an empty list.
TProjectLayerStack::TLayerList TProjectLayerStack::getChildLayers(const TProjectLayer *layer, TLayerTypes layerTypes,
                                                                  TFilterOptions filterOptions) const
{
    TLayerList result;
    const int32_t position = getLayerPosition(layer);
    if (position < 0)
        return result;
    for (int32_t i = position + 1; i < count(); ++i) {
        TProjectLayer *candidate = layerAt(i);
        if (layer->isParentOf(candidate) && matchesFilter(*candidate, layerTypes, filterOptions))
            result.push_back(candidate);
    }
    return result;
}

// --- solo mode -----------------------------------------------------------------------------------

bool TProjectLayerStack::isSoloModeEnabled(const QString &layerId) const
{
    return FSoloLayerStorage.ContainsKey(layerId);
}

// Shows one layer alone and remembers which layers were switched on before. The groups above it
// are shown, its own descendants keep their state, and the rest is hidden: for group G with
// members A and B beside a layer C, solo on A shows G and A and hides B and C. A second call for
// the same id does nothing, so the remembered list is not overwritten by the solo state.
void TProjectLayerStack::enableSoloMode(const QString &layerId)
{
    TProjectLayer *solo = getLayerById(layerId);
    if (isSoloModeEnabled(layerId) || !solo)
        return;
    // Collected before any flag changes, since this list is what restoreSoloModeLayers goes back
    // to.
    QStringList visibleIds;
    for (const auto &layer : FLayers)
        if (layer->isVisible())
            visibleIds.append(layer->id());
    for (const auto &layer : FLayers) {
        TProjectLayer *l = layer.get();
        if (l->isParentOf(solo))
            l->setVisible(true);
        else if (l != solo && !solo->isParentOf(l))
            l->setVisible(false);
    }
    solo->setVisible(true);
    FSoloLayerStorage.putValue(layerId, visibleIds);
}

// Hides everything, then shows the remembered layers again. Layers removed in the meantime are
// passed over, and layers added during solo mode end up hidden because the list does not name
// them.
void TProjectLayerStack::restoreSoloModeLayers(const QString &layerId)
{
    if (!isSoloModeEnabled(layerId))
        return;
    const QStringList visibleIds = FSoloLayerStorage.getValue(layerId);
    for (const auto &layer : FLayers)
        layer->setVisible(false);
    for (const QString &id : visibleIds)
        if (TProjectLayer *layer = getLayerById(id))
            layer->setVisible(true);
    // Forgetting the list ends solo mode for this id and lets enableSoloMode accept it again.
    FSoloLayerStorage.Remove(layerId);
}

// Drops the remembered lists without touching visibility: the layers stay as they are shown now
// and can no longer be restored.
void TProjectLayerStack::emptySoloModeLayerStore()
{
    FSoloLayerStorage.Clear();
}

// --- size, frames and planes ---------------------------------------------------------------------
//
// A frame planes object that cannot take a change (its memory cannot be had) is left cleared, and
// sizing a layer back does not bring back frames or pixels it lost. So changes that may be refused
// never act on a layer's own planes before all layers have taken them: frames are appended one by
// one (a refused frame leaves the planes untouched, and appended frames can be taken off again),
// and size and plane changes are made on copies that replace the layers' planes once every copy
// has taken the change.

namespace {

// Takes frames off the end. Frame numbers start at 1, so the count is also the number of the last
// frame. Planes that are already short enough stay untouched.
void shrinkFrames(TFramePlanes &planes, int32_t frameCount)
{
    while (planes.frameCount() > frameCount)
        planes.removeFrame(planes.frameCount());
}

} // namespace

// Works in two steps: first each layer that is too short grows, then the ones that are too long
// shrink. Growing can be refused and is undone on refusal; the shrinking loses pixels, so it waits
// until nothing can fail. New frames are not cleared here and FFrameCount is left to the caller.
bool TProjectLayerStack::changeFrameCounts(int32_t newFrameCount)
{
    // The planes that have grown, each with its old frame count, so that a refusal further down
    // the stack can cut them back.
    std::vector<std::pair<TFramePlanes *, int32_t>> grown;
    for (const auto &layer : FLayers) {
        if (!layer->hasFrames())
            continue;
        TFramePlanes &planes = *layer->framePlanes();
        const int32_t oldCount = planes.frameCount();
        if (newFrameCount <= oldCount)
            continue; // taking frames away cannot fail; done once all layers took their frames
        bool ok = !refuses(*layer);
        // Frame numbers are one ahead of the count: going from 10 to 12 frames inserts number 11,
        // then number 12.
        for (int32_t n = oldCount; ok && n < newFrameCount; ++n)
            ok = planes.insertFrame(n + 1);
        if (!ok) {
            // The refusing layer may have taken some frames before it stopped, and it is not in
            // the list yet, so it is cut back separately.
            shrinkFrames(planes, oldCount);
            for (const auto &[earlier, count] : grown)
                shrinkFrames(*earlier, count);
            return false;
        }
        grown.emplace_back(&planes, oldCount);
    }
    for (const auto &layer : FLayers)
        if (layer->hasFrames())
            shrinkFrames(*layer->framePlanes(), newFrameCount);
    return true;
}

// Sets size, planes and frame count for all layers, or for none when it returns false. Negative
// values throw before anything is touched.
bool TProjectLayerStack::setDimensions(TPlaneTypeSet enabledPlaneTypes, int32_t width, int32_t height,
                                       int32_t frameCount)
{
    if (width < 0 || height < 0 || frameCount < 0)
        throw std::invalid_argument("Invalid argument");
    // When just the frame count differs, frames are added or removed in place, which avoids
    // copying each layer's pixels.
    if (enabledPlaneTypes == FEnabledPlanes && width == FWidth && height == FHeight) {
        if (!changeFrameCounts(frameCount))
            return false;
    } else {
        // Has one entry per layer, at the same index, and null for groups. All copies exist side
        // by side with the originals until the swap, so memory for both is needed for a while.
        std::vector<std::unique_ptr<TFramePlanes>> replacements(FLayers.size());
        for (size_t i = 0; i < FLayers.size(); ++i) {
            TProjectLayer *layer = FLayers[i].get();
            if (!layer->hasFrames())
                continue;
            std::unique_ptr<TFramePlanes> copy = refuses(*layer) ? nullptr : layer->framePlanes()->clone();
            if (!copy || !copy->setDimensions(enabledPlaneTypes, width, height, frameCount))
                return false;
            replacements[i] = std::move(copy);
        }
        // Nothing can be refused any more. The planes handed back by each layer are freed at once
        // because the result is not kept.
        for (size_t i = 0; i < FLayers.size(); ++i)
            if (replacements[i])
                FLayers[i]->replaceFramePlanes(std::move(replacements[i]));
    }
    // Written last, so that after a false result the stack still describes what its layers really
    // hold.
    FWidth = width;
    FHeight = height;
    FFrameCount = frameCount;
    FEnabledPlanes = enabledPlaneTypes;
    return true;
}

bool TProjectLayerStack::setFrameCount(int32_t newFrameCount)
{
    const int32_t oldFrameCount = FFrameCount;
    TTimeLine *timeLine = FProject ? FProject->timeLine() : nullptr;
    // Asked before the change: if playback ended on the last frame, it should end on the last
    // frame afterwards too. With 10 frames and an end frame of 10 the flag is set; with an end
    // frame of 8 it is not.
    const bool resetEndFrame = timeLine && oldFrameCount == timeLine->playbackEndFrame();
    const bool result = changeFrameCounts(newFrameCount);
    // Appended frames are filled with each layer's transparent colour. Going from 10 to 15 frames
    // clears 11 to 15 and leaves the old ones alone.
    if (result && newFrameCount > oldFrameCount)
        for (const auto &layer : FLayers)
            if (layer->hasFrames())
                layer->framePlanes()->clearFrames(oldFrameCount + 1, newFrameCount, layer->transparentColor());
    if (timeLine)
        timeLine->correctPlaybackFrameRange(resetEndFrame);
    if (result)
        rereadFrameCount();
    return result;
}

// The first animation layer decides the project's frame count, since a single image has one frame
// whatever the project's length. Without an animation layer the last known count stays.
void TProjectLayerStack::rereadFrameCount()
{
    if (const TProjectLayer *first = getFirstAnimationLayer(); first && first->hasFrames())
        FFrameCount = first->framePlanes()->getFrameCount();
}

// Changes the recorded size only. The layers are not resized, so their planes must already have
// this size or be given it by the caller.
void TProjectLayerStack::updateSizeInfo(int32_t width, int32_t height)
{
    FWidth = width;
    FHeight = height;
}

void TProjectLayerStack::crop(const TRectangle &area)
{
    // The layers ignore an empty area; the stack must keep their size then.
    if (area.width <= 0 || area.height <= 0)
        return;
    // All cropped blocks are made before any layer takes one. If memory runs out, the exception
    // leaves with every layer still at its old size.
    std::vector<TCroppedBlocks> blocks(FLayers.size());
    for (size_t i = 0; i < FLayers.size(); ++i)
        if (TFramePlanes *planes = FLayers[i]->framePlanes(); planes && !planes->prepareCrop(area, blocks[i]))
            throw std::bad_alloc();
    for (size_t i = 0; i < FLayers.size(); ++i)
        if (TFramePlanes *planes = FLayers[i]->framePlanes())
            planes->takeCrop(area, blocks[i]);
    FWidth = area.width;
    FHeight = area.height;
}

// Prepares and takes the turn in one go. On false no layer has turned and the stack's size is
// unchanged.
bool TProjectLayerStack::rotate(TRotationMode rotation)
{
    std::vector<TRotatedBlocks> blocks;
    if (!prepareRotate(rotation, blocks))
        return false;
    takeRotate(rotation, blocks);
    return true;
}

bool TProjectLayerStack::prepareRotate(TRotationMode rotation, std::vector<TRotatedBlocks> &blocks) const
{
    // Every layer's turned frames are made before any layer turns: layers of mixed sizes would
    // be read past their ends.
    blocks.clear();
    blocks.resize(FLayers.size());
    for (size_t i = 0; i < FLayers.size(); ++i) {
        const TProjectLayer &layer = *FLayers[i];
        if (layer.hasFrames() && (refuses(layer) || !layer.framePlanes()->prepareRotate(rotation, blocks[i])))
            return false;
    }
    return true;
}

// Takes over what a successful prepareRotate made. Blocks belong to layers by index, so the list
// must not be changed between the two calls.
void TProjectLayerStack::takeRotate(TRotationMode rotation, std::vector<TRotatedBlocks> &blocks) noexcept
{
    for (size_t i = 0; i < FLayers.size() && i < blocks.size(); ++i)
        if (FLayers[i]->hasFrames())
            FLayers[i]->framePlanes()->takeRotate(rotation, blocks[i]);
    // A quarter turn exchanges the sides, so 320 by 200 becomes 200 by 320; other modes keep the
    // size.
    if (rotation == rm90 || rotation == rm270)
        std::swap(FWidth, FHeight);
}

void TProjectLayerStack::flip(TFlipMode flipMode)
{
    for (const auto &layer : FLayers)
        if (layer->hasFrames())
            layer->framePlanes()->flipFrames(flipMode);
}

// Adds one frame to each layer with frames, or to none. The new frame gets the given number and
// the later ones move up by one; with copyPrevious, inserting at 5 copies frame 4 into it,
// otherwise it is cleared to the transparent colour.
bool TProjectLayerStack::insertFrame(int32_t frameIndexToInsertBefore, bool copyPrevious)
{
    // The planes that took the new frame, so that a refusal further on can take it out again under
    // the same number.
    std::vector<TFramePlanes *> inserted;
    bool result = true;
    for (const auto &layer : FLayers) {
        if (!layer->hasFrames())
            continue;
        TFramePlanes &planes = *layer->framePlanes();
        // A refused frame leaves the planes as they were.
        if (refuses(*layer) || !planes.insertFrame(frameIndexToInsertBefore)) {
            for (TFramePlanes *earlier : inserted)
                earlier->removeFrame(frameIndexToInsertBefore);
            result = false;
            break;
        }
        inserted.push_back(&planes);
        // A single image shows its one frame for the new number too: nothing to copy or clear.
        if (planes.singleFrameInstance())
            continue;
        // Before frame 1 there is nothing to copy; the new frame must not keep stale memory.
        if (copyPrevious && frameIndexToInsertBefore > 1)
            planes.copyFrame(frameIndexToInsertBefore - 1, frameIndexToInsertBefore);
        else
            planes.clearFrame(frameIndexToInsertBefore, layer->transparentColor());
    }
    rereadFrameCount();
    return result;
}

// Inserts each frame at the same number, which pushes the ones before it up. With copyPrevious
// they all copy the same frame: three frames at 4 give copies of frame 3 at 4, 5 and 6.
bool TProjectLayerStack::insertFrames(int32_t frameIndexToInsertBefore, int32_t numberOfFramesToInsert,
                                      bool copyPrevious)
{
    bool result = true;
    for (int32_t i = 0; i < numberOfFramesToInsert; ++i) {
        if (!insertFrame(frameIndexToInsertBefore, copyPrevious)) {
            // After a refusal, exactly the i frames inserted so far are removed. They start at the
            // insertion number, and each removal brings the next one there.
            for (int32_t j = 0; j < i; ++j)
                removeFrame(frameIndexToInsertBefore);
            result = false;
            break;
        }
    }
    rereadFrameCount();
    return result;
}

void TProjectLayerStack::removeFrame(int32_t index)
{
    for (const auto &layer : FLayers)
        if (layer->hasFrames())
            layer->framePlanes()->removeFrame(index);
    rereadFrameCount();
}

// Repeats the same number because the frames behind move down after each removal: removing three
// from 5 takes out the former 5, 6 and 7.
void TProjectLayerStack::removeFrames(int32_t frameIndexToRemoveFrom, int32_t numberOfFramesToRemove)
{
    for (int32_t i = 0; i < numberOfFramesToRemove; ++i)
        removeFrame(frameIndexToRemoveFrom);
    rereadFrameCount();
}

void TProjectLayerStack::copyFrame(int32_t sourceIndex, int32_t destIndex)
{
    for (const auto &layer : FLayers) {
        // A single image is one frame under every number: copying it onto itself changes nothing.
        if (layer->hasFrames() && !layer->framePlanes()->singleFrameInstance() && sourceIndex != destIndex)
            layer->framePlanes()->copyFrame(sourceIndex, destIndex);
    }
}

void TProjectLayerStack::clearFrame(int32_t index, bool clearSingleImageLayers)
{
    for (const auto &layer : FLayers) {
        if (!layer->hasFrames())
            continue;
        // A single image stands for each project frame, so clearing it for one frame would blank
        // it in all of them. It is left out unless the caller asks for that.
        if (layer->layerType() == TProjectLayer::ltSingleFrame && !clearSingleImageLayers)
            continue;
        layer->framePlanes()->clearFrame(index, layer->transparentColor());
    }
}

// Both alpha steps in one call; on false no layer has been changed.
bool TProjectLayerStack::addAlphaPlane(int32_t alphaBitDepth)
{
    TPreparedAlphaPlanes prepared;
    if (!prepareAlphaPlane(alphaBitDepth, prepared))
        return false;
    takeAlphaPlane(prepared);
    return true;
}

bool TProjectLayerStack::prepareAlphaPlane(int32_t alphaBitDepth, TPreparedAlphaPlanes &prepared) const
{
    // Every layer's plane is made before any layer takes its own: the palette entry that becomes
    // white in each layer would not come back by removing the plane. Only the alpha planes are
    // asked for, not copies of the colour frames.
    prepared.alphaPlanes.clear();
    prepared.alphaPlanes.resize(FLayers.size());
    for (size_t i = 0; i < FLayers.size(); ++i) {
        const TProjectLayer *layer = FLayers[i].get();
        if (!layer->hasFrames())
            continue;
        prepared.alphaPlanes[i] = refuses(*layer) ? nullptr : layer->framePlanes()->prepareAlphaLayer(alphaBitDepth);
        if (!prepared.alphaPlanes[i]) {
            // Planes made for earlier layers are freed on refusal, so a failed attempt holds no
            // memory.
            prepared.alphaPlanes.clear();
            return false;
        }
    }
    return true;
}

// Call it only after prepareAlphaPlane returned true, with the same layers in the same order:
// planes are matched by index, and alpha is switched on for the stack even if the list is empty.
void TProjectLayerStack::takeAlphaPlane(TPreparedAlphaPlanes &prepared) noexcept
{
    for (size_t i = 0; i < FLayers.size() && i < prepared.alphaPlanes.size(); ++i) {
        // A null entry belongs to a group, which has no frames to receive a plane.
        if (!prepared.alphaPlanes[i])
            continue;
        TProjectLayer &layer = *FLayers[i];
        // With alpha, a layer needs a real index as its transparent colour, so "none" (-1) becomes
        // 0. The layer's setting is written afterwards to agree with its planes.
        const int32_t t = layer.transparentColor() == -1 ? 0 : layer.transparentColor();
        layer.framePlanes()->takeAlphaLayer(std::move(prepared.alphaPlanes[i]), t);
        layer.setTransparentColor(t);
    }
    prepared.alphaPlanes.clear();
    FPlaneEditMode = pemColorAndAlpha;
    FEnabledPlanes.include(fctAlpha);
}

void TProjectLayerStack::removeAlphaPlane()
{
    for (const auto &layer : FLayers) {
        if (!layer->hasFrames())
            continue;
        TFramePlanes &planes = *layer->framePlanes();
        // Searching for the index and writing it to the pixels both depend on the alpha values, so
        // they must come before the plane is removed. When no index is found, the layer is left
        // without a transparent colour (-1).
        const int32_t t = planes.findTransparentColorByZeroAlpha();
        if (t >= 0)
            planes.setColorForZeroAlpha(static_cast<uint8_t>(t));
        planes.removePlane(fctAlpha);
        layer->setTransparentColor(t);
    }
    // Leaves any mode that includes alpha, so that getMainEditPlane and getEditablePlanes no
    // longer name the removed plane.
    FPlaneEditMode = pemColorOnly;
    FEnabledPlanes.exclude(fctAlpha);
}

void TProjectLayerStack::setAlphaBitDepth(int32_t alphaBitDepth)
{
    for (const auto &layer : FLayers)
        if (layer->hasFrames())
            layer->framePlanes()->setAlphaBitDepth(alphaBitDepth);
}

// --- palettes ------------------------------------------------------------------------------------

void TProjectLayerStack::setColorPalette(const QString &layerId, int32_t frameIndex, TFrameContainerType planeType,
                                         const TRGBTable8 *palette, TFramePaletteStorageMode storageMode)
{
    // Passes over an unknown layer, a group and a layer without the plane, so the calls below need
    // no checks.
    auto apply = [&](TProjectLayer *layer) {
        if (layer && layer->hasFrames())
            if (TFrameContainer *container = layer->framePlanes()->getPlane(planeType))
                container->setPalette(frameIndex, palette, storageMode);
    };
    // A palette for the alpha plane goes to all layers whatever id is given, so the layers' alpha
    // palettes stay alike. For colours, "allLayers" reaches each layer and an empty id means the
    // active one.
    if (planeType == fctAlpha || layerId == QLatin1String("allLayers")) {
        for (const auto &layer : FLayers)
            apply(layer.get());
        return;
    }
    apply(layerId.isEmpty() ? FActiveLayer : getLayerById(layerId));
}

// Compares in two stages: each layer's palettes must agree among themselves, then its first
// frame's palette must match the reference. After the first stage, one frame can speak for the
// whole layer. Without an animation layer that has frames there is nothing to compare and the
// answer is true.
bool TProjectLayerStack::scanIfLayerColorPalettesEqual() const
{
    const TProjectLayer *first = getFirstAnimationLayer();
    if (!first || !first->hasFrames() || first->framePlanes()->frameCount() <= 0)
        return true;
    const TRGBTable8 reference = *first->framePlanes()->getFrame(fctIndexedColor, 1)->getRgbTablePtr();
    for (const auto &layer : FLayers) {
        if (!layer->hasFrames())
            continue;
        const TFrameContainer *colors = layer->framePlanes()->getPlane(fctIndexedColor);
        if (!colors || !colors->scanIfPalettesEqual())
            return false;
        const TFrame *frame = layer->framePlanes()->getFrame(fctIndexedColor, 1);
        if (!frame)
            continue;
        const TRGBTable8 &table = *frame->getRgbTablePtr();
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].red != reference[i].red || table[i].green != reference[i].green ||
                table[i].blue != reference[i].blue)
                return false;
    }
    return true;
}

// Asks whether a palette index is white in the active layer's frames. True when there is no colour
// table to contradict it, as for a group; false for an index outside 0..255.
bool TProjectLayerStack::isColorIndexWhiteOnActiveLayer(int32_t index) const
{
    if (!FActiveLayer || !FActiveLayer->hasFrames())
        return true;
    if (index < 0 || index > 255)
        return false;
    const TFramePlanes &planes = *FActiveLayer->framePlanes();
    const TFrameContainer *colors = planes.getPlane(fctIndexedColor);
    if (!colors)
        return true;
    // When the frames share one palette, looking at frame 1 is enough. The min gives 0 for planes
    // without frames, so the loop does not run then.
    const int32_t last = colors->isPalettesEqual() ? std::min(1, planes.frameCount()) : planes.frameCount();
    for (int32_t i = 1; i <= last; ++i) {
        const TFrame *frame = planes.getFrame(fctIndexedColor, i);
        if (!frame)
            continue;
        const TRGBTableEntry entry = (*frame->getRgbTablePtr())[static_cast<size_t>(index)];
        if (entry.red != 255 || entry.green != 255 || entry.blue != 255)
            return false;
    }
    return true;
}

// --- transparency --------------------------------------------------------------------------------

void TProjectLayerStack::setTransparentColor(int32_t index)
{
    for (const auto &layer : FLayers)
        layer->setTransparentColor(index);
}

namespace {

const TProjectLayer::TLayerTypes frameLayerTypes{TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame};

// The list names the groups of the selection too; a group has no transparent colour to compare.
TProjectLayer::TLayerList layersWithFrames(TProjectLayer::TLayerList layers)
{
    std::erase_if(layers, [](const TProjectLayer *layer) { return !layer->hasFrames(); });
    return layers;
}

} // namespace

bool TProjectLayerStack::isLayerTransparentColorsEqual(TFrameLayerSelection layerSelection) const
{
    const TLayerList layers = layersWithFrames(getLayers(layerSelection, frameLayerTypes, {foIncludeLayersOfSelectedGroups}));
    // Fewer than two layers cannot differ, and this also keeps front() off an empty list.
    if (layers.size() < 2)
        return true;
    for (const TProjectLayer *layer : layers)
        if (layer->transparentColor() != layers.front()->transparentColor())
            return false;
    return true;
}

// The list runs from the top of the stack to the bottom, so the lowest layer is the last. -1 means
// either that no layer matched or that this layer has no transparent colour.
int32_t TProjectLayerStack::getLowestLayerTransparentColorIndex(TFrameLayerSelection layerSelection) const
{
    const TLayerList layers = layersWithFrames(getLayers(layerSelection, frameLayerTypes, {foIncludeLayersOfSelectedGroups}));
    return layers.empty() ? -1 : layers.back()->transparentColor();
}

void TProjectLayerStack::autoConfigureBackgroundAndTransparency()
{
    // Transparent colours are derived from zero alpha here, so without an alpha plane there is
    // nothing to go by and the settings stay.
    if (!FEnabledPlanes.contains(fctAlpha))
        return;
    for (const auto &layer : FLayers) {
        if (!layer->hasFrames())
            continue;
        const int32_t t = layer->framePlanes()->findTransparentColorByZeroAlpha();
        // A layer without a fully transparent pixel to learn from gets index 0, the same fallback
        // as in takeAlphaPlane.
        layer->setTransparentColor(t == -1 ? 0 : t);
    }
    if (FActiveLayer)
        backgroundColorIndex = FActiveLayer->transparentColor();
    backGroundMode = lbmTransparencyPattern;
}

bool TProjectLayerStack::hasOpaqueLayer() const
{
    return std::any_of(FLayers.begin(), FLayers.end(), [](const auto &layer) { return !layer->isUsingTransparency(); });
}

// Joins the opaque areas of the chosen layers over the given frames, each judged by its own
// transparent colour. The result stays empty when no layer contributes one.
TRectangle TProjectLayerStack::findMinOpaqueArea(TFrameLayerSelection layerSelection,
                                                 const std::vector<int32_t> &framesIndices) const
{
    TRectangle result = TRectangle::emptyRectangle();
    for (const TProjectLayer *layer : getLayers(layerSelection, frameLayerTypes, {foIncludeLayersOfSelectedGroups})) {
        if (!layer->hasFrames())
            continue;
        const TFramePlanes &planes = *layer->framePlanes();
        result.include(planes.findMinOpaqueArea(layer->transparentColor(), framesIndices));
        // Once the area fills the whole frame, further layers cannot enlarge it, so the costly
        // pixel search ends early.
        if (result.equals(planes.getSizeAsRectangle()))
            break;
    }
    return result;
}

// Finds the topmost visible layer that shows something at a point, searching from the top or from
// startLayer, which is itself tested. Null when each candidate is transparent there.
TProjectLayer *TProjectLayerStack::getFirstNonTransparentLayer(int32_t frameIndex, int32_t x, int32_t y,
                                                               const TProjectLayer *startLayer) const
{
    TLayerList layers = getLayers(flsVisible, frameLayerTypes, {foIncludeLayersOfSelectedGroups});
    if (startLayer) {
        size_t first = 0;
        // Stops at the start layer or when one entry is left, so a start layer missing from the
        // visible list leaves just the last layer to test. An empty list does not enter the loop.
        while (layers.size() - first >= 2 && layers[first] != startLayer)
            ++first;
        layers.erase(layers.begin(), layers.begin() + static_cast<std::ptrdiff_t>(first));
    }
    for (TProjectLayer *layer : layers) {
        if (!layer->hasFrames())
            continue;
        const TFramePlanes &planes = *layer->framePlanes();
        if (frameIndex < 1 || frameIndex > planes.frameCount())
            continue;
        // The alpha plane decides when there is one: 0 is transparent, and even a faint 1 counts
        // as a hit. Otherwise the colour index is compared with the transparent colour; a layer
        // set to -1 has no transparent pixel, as a byte is never negative.
        const bool hasAlpha = planes.contains(fctAlpha);
        const TFrame *frame = planes.getFrame(hasAlpha ? fctAlpha : fctIndexedColor, frameIndex);
        // A point off the frame shows no pixel of it (the byte there would belong to another row).
        if (!frame || x < 0 || y < 0 || x >= frame->width() || y >= frame->height())
            continue;
        const uint8_t value = frame->getPixel(x, y);
        const bool transparent = hasAlpha ? value == 0 : int32_t(value) == layer->transparentColor();
        if (!transparent)
            return layer;
    }
    return nullptr;
}

bool TProjectLayerStack::haveAllLayersFullOpacity(const TLayerList &layers)
{
    // Looks at each layer's own opacity and not at that of its groups. True for an empty list.
    return std::all_of(layers.begin(), layers.end(), [](const TProjectLayer *layer) { return layer->opacity == 100; });
}

bool TProjectLayerStack::haveBlendModesToFlatten(const TLayerList &layers)
{
    return std::any_of(layers.begin(), layers.end(), [](const TProjectLayer *layer) { return layer->hasBlendMode(); });
}

// An effect counts only if its layer is switched on, the layer's effect stack is enabled and at
// least one effect in it is on.
bool TProjectLayerStack::hasEffectsToBeRendered() const
{
    for (const auto &layer : FLayers) {
        const TLayerEffectStack *effects = layer->effectStack();
        if (effects && layer->isVisible() && effects->enableEffects() && effects->isAnyEffectEnabled())
            return true;
    }
    return false;
}

// Grows the area to cover what effects draw beyond it, as a shadow would. Each layer's need is
// worked out from the area passed in and not from the grown one, so the layer order does not
// matter and the growth does not add up.
TRectangle TProjectLayerStack::getEnlargedEffectRenderArea(const TRectangle &areaOfProjectToRender) const
{
    // The stack's global switch is not asked here: the area must also cover effects about to be
    // switched on.
    TRectangle area = areaOfProjectToRender;
    for (const auto &layer : FLayers) {
        const TLayerEffectStack *effects = layer->effectStack();
        if (effects && layer->isVisible() && effects->isAnyEffectEnabled() &&
            effects->enabledEffectsMayExceedBaseArea())
            area.include(effects->getMaximumRequiredArea(areaOfProjectToRender));
    }
    return area;
}

void TProjectLayerStack::prepareRendering()
{
    for (const auto &overlay : FOverlays->overlays())
        overlay->prepareRendering();
}

void TProjectLayerStack::collectAreasToRender(TRectangleList &collectedAreasToRender)
{
    for (const auto &overlay : FOverlays->overlays())
        overlay->collectPendingRenderAreas(collectedAreasToRender);
}

void TProjectLayerStack::finalizeRendering()
{
    for (const auto &overlay : FOverlays->overlays())
        overlay->finalizeRendering();
}

// Reaches the renderers through each layer's effect stack; groups have none and are passed over.
bool TProjectLayerStack::updateLoadedLayerProjects()
{
    for (const auto &layer : FLayers)
        if (TLayerEffectStack *effects = layer->effectStack())
            for (const auto &renderer : effects->getEffectRenderers())
                renderer->updateDependencies();
    return true;
}

// A layer without an effect stack needs no external project and counts as loaded, so a stack
// without effects gives true.
bool TProjectLayerStack::isAllLayerProjectsLoaded() const
{
    return std::none_of(FLayers.begin(), FLayers.end(), [](const std::unique_ptr<TProjectLayer> &layer) {
        const TLayerEffectStack *effects = layer->effectStack();
        return effects != nullptr && effects->isExternalProjectRequiredToLoad();
    });
}
