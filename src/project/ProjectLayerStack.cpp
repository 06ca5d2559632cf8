#include "project/ProjectLayerStack.h"

#include <algorithm>

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/TextTable.h"
#include "image/FramePlanes.h"
#include "project/ItemSelection.h"
#include "project/LayerUtils.h"

namespace {

const TProjectLayer::TLayerTypes allLayerTypes{TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame,
                                               TProjectLayer::ltGroup};

bool listContains(const TProjectLayer::TLayerList &layers, const TProjectLayer *layer)
{
    return std::find(layers.begin(), layers.end(), layer) != layers.end();
}

} // namespace

TProjectLayerStack::TProjectLayerStack(TProject *project)
    : FSelection(std::make_unique<TItemSelection>(selectionSize)), FProject(project)
{
    FSelection->setAutoClear(true);
    // The overlays (brush preview, floating pixels) join when their code is part of the build.
    std::unique_ptr<TProjectLayer> layer = createLayer(TProjectLayer::ltMultiFrame);
    if (!layer)
        throw std::runtime_error("The first layer could not be created");
    TProjectLayer *first = insertAt(0, std::move(layer));
    setActiveLayer(first, false);
}

TProjectLayerStack::~TProjectLayerStack() = default;

TProjectLayer *TProjectLayerStack::layerAt(int32_t position) const
{
    if (position < 0 || position >= count())
        return nullptr;
    return FLayers[static_cast<size_t>(position)].get();
}

void TProjectLayerStack::setPlaneEditMode(TPlaneEditMode value)
{
    if (value == pemAlphaOnly && !FEnabledPlanes.contains(fctAlpha))
        value = pemColorAndAlpha;
    FPlaneEditMode = value;
}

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
    auto layer = std::make_unique<TProjectLayer>(this, layerType);
    layer->createId();
    layer->setVisible(true);
    const QString captionKey = layerType == TProjectLayer::ltGroup
                                   ? QStringLiteral("STRING_CONST.layers.group.defaultCaption")
                                   : QStringLiteral("STRING_CONST.layers.multiFrameLayer.defaultCaption");
    layer->setCaption(getTextValue(captionKey) + QLatin1Char(' ') + QString::number(count() + 1));
    if (!layer->hasFrames())
        return layer;
    if (!layer->framePlanes()->setDimensions(FEnabledPlanes, FWidth, FHeight, FFrameCount))
        return nullptr;
    TProjectLayer *reference = FActiveLayer;
    if (!reference || reference->layerType() == TProjectLayer::ltGroup)
        reference = getFirstAnimationLayer();
    if (reference && reference->hasFrames()) {
        const int32_t c = std::max(reference->transparentColor(), 0);
        layer->setTransparentColor(c);
        layer->framePlanes()->clearFrames(*reference->framePlanes(), c);
    }
    return layer;
}

TProjectLayer *TProjectLayerStack::insertAt(int32_t position, std::unique_ptr<TProjectLayer> layer)
{
    position = std::clamp(position, 0, count());
    TProjectLayer *result = layer.get();
    FLayers.insert(FLayers.begin() + position, std::move(layer));
    return result;
}

TProjectLayer *TProjectLayerStack::appendLayer(TLayerType layerType)
{
    std::unique_ptr<TProjectLayer> layer = createLayer(layerType);
    if (!layer)
        return nullptr;
    TProjectLayer *result = insertAt(count(), std::move(layer));
    readSelectionStatesFromLayers();
    return result;
}

TProjectLayer *TProjectLayerStack::insertLayer(TProjectLayer *layerToInsertOn, TLayerType layerType,
                                               bool addGroupAsSubGroup)
{
    std::unique_ptr<TProjectLayer> layer = createLayer(layerType);
    TProjectLayer *result = nullptr;
    if (layer) {
        int32_t position = getLayerPosition(layerToInsertOn);
        if (position < 0)
            position = count();
        if (layerToInsertOn && layerToInsertOn->layerType() == TProjectLayer::ltGroup &&
            layerToInsertOn->isOpened() && addGroupAsSubGroup) {
            layer->setParentId(layerToInsertOn->id());
            ++position;
        } else if (layerToInsertOn) {
            layer->setParentId(layerToInsertOn->parentId());
        }
        result = insertAt(position, std::move(layer));
    }
    readSelectionStatesFromLayers();
    return result;
}

TProjectLayer *TProjectLayerStack::duplicateLayer(TProjectLayer *layerToDuplicate, int32_t &position)
{
    position = -1;
    if (!layerToDuplicate)
        return nullptr;
    std::unique_ptr<TProjectLayer> layer = createLayer(layerToDuplicate->layerType());
    if (!layer)
        return nullptr;
    layer->setParentId(layerToDuplicate->parentId());
    layer->assignSettings(*layerToDuplicate, false);
    if (layer->hasFrames() && layerToDuplicate->hasFrames() &&
        !layer->framePlanes()->assign(*layerToDuplicate->framePlanes()))
        return nullptr; // a copy without its frames would lose the user's pixels
    layer->setCaption(layerToDuplicate->caption() + QLatin1Char('\''));
    position = getLayerPosition(layerToDuplicate);
    if (position < 0)
        position = count();
    return insertAt(position, std::move(layer));
}

void TProjectLayerStack::removeLayer(TProjectLayer *layer)
{
    const int32_t position = getLayerPosition(layer);
    if (position < 0)
        return;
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
    setActiveLayer(successor, false);
    readSelectionStatesFromLayers();
}

void TProjectLayerStack::setLayers(const TLayerList &newLayersList)
{
    std::vector<std::unique_ptr<TProjectLayer>> reordered;
    reordered.reserve(newLayersList.size());
    for (TProjectLayer *wanted : newLayersList) {
        const auto it = std::find_if(FLayers.begin(), FLayers.end(),
                                     [wanted](const std::unique_ptr<TProjectLayer> &l) { return l.get() == wanted; });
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
    if (id.isEmpty())
        return nullptr;
    for (const auto &layer : FLayers)
        if (layer->id() == id)
            return layer.get();
    return nullptr;
}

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
    return position < 0 ? nullptr : layerAt(position + 1);
}

void TProjectLayerStack::gotoNextLayer()
{
    if (count() == 0)
        return;
    int32_t position = getLayerPosition(FActiveLayer) + 1;
    if (position >= count())
        position = 0;
    selectNone();
    setActiveLayer(layerAt(position), false);
}

void TProjectLayerStack::gotoPreviousLayer()
{
    if (count() == 0)
        return;
    int32_t position = getLayerPosition(FActiveLayer) - 1;
    if (position < 0)
        position = count() - 1;
    selectNone();
    setActiveLayer(layerAt(position), false);
}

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
    if (isAppEventQueueInitialized())
        appEventQueue().process(std::make_unique<TProjectEvent>(TProjectEventElementsSet{element}, FProject));
}

void TProjectLayerStack::setActiveLayer(TProjectLayer *activeLayer, bool resetSelection)
{
    if (!activeLayer)
        return;
    if (activeLayer != FActiveLayer) {
        dispatchProjectEvent(peBeforeActiveLayerChange);
        FActiveLayer = activeLayer;
        deactivateLayersExcept(activeLayer);
        activeLayer->setActive(true);
        const int32_t position = getLayerPosition(activeLayer);
        if (resetSelection || FSelection->isEmpty()) {
            FSelection->clear();
            FSelection->select(position, true);
            storeSelectionStatesToLayers();
        }
        FSelection->setFocused(position);
        if (FOnActiveLayerChangedCallback)
            FOnActiveLayerChangedCallback(activeLayer);
        dispatchProjectEvent(peActiveLayerChanged);
    }
    TLayerUtils::openParentGroups(activeLayer);
}

void TProjectLayerStack::deactivateLayersExcept(const TProjectLayer *layerToKeepActive)
{
    for (const auto &layer : FLayers)
        if (layer.get() != layerToKeepActive)
            layer->setActive(false);
}

void TProjectLayerStack::selectVisible()
{
    FSelection->clear();
    for (int32_t i = 0; i < count(); ++i)
        if (layerAt(i)->isVisible())
            FSelection->select(i, true);
    storeSelectionStatesToLayers();
}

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

void TProjectLayerStack::selectNone()
{
    FSelection->clear();
    storeSelectionStatesToLayers();
}

void TProjectLayerStack::invertSelection()
{
    FSelection->invert();
    storeSelectionStatesToLayers();
}

void TProjectLayerStack::storeSelectionStatesToLayers()
{
    for (int32_t i = 0; i < count(); ++i)
        layerAt(i)->setIsSelected(FSelection->isSelected(i));
    if (!FActiveLayer || FActiveLayer->isSelected())
        return;
    const int32_t start = std::max(getLayerPosition(FActiveLayer), 0);
    for (int32_t i = start + 1; i < count(); ++i)
        if (layerAt(i)->isSelected()) {
            setActiveLayer(layerAt(i), false);
            return;
        }
    for (int32_t i = start - 1; i >= 0; --i)
        if (layerAt(i)->isSelected()) {
            setActiveLayer(layerAt(i), false);
            return;
        }
}

void TProjectLayerStack::readSelectionStatesFromLayers()
{
    // Positions beyond the selection's 256 cannot be selected; select ignores them.
    for (int32_t i = 0; i < count(); ++i)
        FSelection->select(i, layerAt(i)->isSelected());
}

TProjectLayerStack::TLayerList TProjectLayerStack::affectedLayers(TProjectLayer *targetLayer) const
{
    TLayerList selected = getLayers(flsSelected, {}, {});
    if (listContains(selected, targetLayer))
        return selected;
    return targetLayer ? TLayerList{targetLayer} : TLayerList{};
}

void TProjectLayerStack::setSelectedVisible(bool visible, TProjectLayer *targetLayer)
{
    const TLayerList layers = affectedLayers(targetLayer);
    for (TProjectLayer *layer : layers) {
        layer->setVisible(visible);
        if (visible) {
            TProjectLayer *p = layer->getParent();
            for (int32_t guard = 0; p && guard < count(); ++guard, p = p->getParent())
                p->setVisible(true);
        }
    }
    if (visible)
        TLayerUtils::openParentGroups(layers);
}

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
    const TProjectLayer *layer = getLayerById(layerId);
    return layer && layer->isEffectivelyLocked();
}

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
    TLayerTypes types = layerTypes.isEmpty() ? allLayerTypes : layerTypes;
    if (filterOptions.contains(foIncludeLayersOfSelectedGroups))
        types.include(TProjectLayer::ltGroup);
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
        result = TLayerUtils::inflateLayersByTouchedGroups(*this, result);
    std::erase_if(result, [&](const TProjectLayer *l) { return !matchesFilter(*l, layerTypes, options); });
    return result;
}

QStringList TProjectLayerStack::getLayerIds(TFrameLayerSelection layerSelection, TLayerTypes layerTypes,
                                            TFilterOptions filterOptions) const
{
    return TLayerUtils::getIds(getLayers(layerSelection, layerTypes, filterOptions));
}

int32_t TProjectLayerStack::getLayerCount(TFrameLayerSelection layerSelection, TLayerTypes layerTypes,
                                          TFilterOptions filterOptions) const
{
    return static_cast<int32_t>(getLayers(layerSelection, layerTypes, filterOptions).size());
}

TProjectLayerStack::TLayerList TProjectLayerStack::getLayers(const QStringList &ids) const
{
    TLayerList result;
    for (const QString &id : ids)
        result.push_back(getLayerById(id));
    return result;
}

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

void TProjectLayerStack::enableSoloMode(const QString &layerId)
{
    TProjectLayer *solo = getLayerById(layerId);
    if (isSoloModeEnabled(layerId) || !solo)
        return;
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
    FSoloLayerStorage.Remove(layerId);
}

void TProjectLayerStack::emptySoloModeLayerStore()
{
    FSoloLayerStorage.Clear();
}

// --- size, frames and planes ---------------------------------------------------------------------

bool TProjectLayerStack::setDimensions(TPlaneTypeSet enabledPlaneTypes, int32_t width, int32_t height,
                                       int32_t frameCount)
{
    for (size_t i = 0; i < FLayers.size(); ++i) {
        TProjectLayer *layer = FLayers[i].get();
        if (!layer->hasFrames())
            continue;
        if (!layer->framePlanes()->setDimensions(enabledPlaneTypes, width, height, frameCount)) {
            for (size_t j = 0; j <= i; ++j)
                if (FLayers[j]->hasFrames())
                    FLayers[j]->framePlanes()->setDimensions(FEnabledPlanes, FWidth, FHeight, FFrameCount);
            return false;
        }
    }
    FWidth = width;
    FHeight = height;
    FFrameCount = frameCount;
    FEnabledPlanes = enabledPlaneTypes;
    return true;
}

bool TProjectLayerStack::setFrameCount(int32_t newFrameCount)
{
    const int32_t oldFrameCount = FFrameCount;
    for (size_t i = 0; i < FLayers.size(); ++i) {
        TProjectLayer *layer = FLayers[i].get();
        if (!layer->hasFrames())
            continue;
        if (!layer->framePlanes()->setFrameCount(newFrameCount)) {
            for (size_t j = 0; j < i; ++j)
                if (FLayers[j]->hasFrames())
                    FLayers[j]->framePlanes()->setFrameCount(oldFrameCount);
            return false;
        }
        if (newFrameCount > oldFrameCount)
            layer->framePlanes()->clearFrames(oldFrameCount + 1, newFrameCount, layer->transparentColor());
    }
    // The timeline's playback range is corrected by the project, which owns the timeline.
    rereadFrameCount();
    return true;
}

void TProjectLayerStack::rereadFrameCount()
{
    if (const TProjectLayer *first = getFirstAnimationLayer(); first && first->hasFrames())
        FFrameCount = first->framePlanes()->getFrameCount();
}

void TProjectLayerStack::updateSizeInfo(int32_t width, int32_t height)
{
    FWidth = width;
    FHeight = height;
}

bool TProjectLayerStack::addAlphaPlane(int32_t alphaBitDepth)
{
    for (size_t i = 0; i < FLayers.size(); ++i) {
        TProjectLayer *layer = FLayers[i].get();
        if (!layer->hasFrames())
            continue;
        const int32_t t = layer->transparentColor() == -1 ? 0 : layer->transparentColor();
        if (!layer->framePlanes()->addAlphaLayerSmart(alphaBitDepth, t)) {
            for (size_t j = 0; j < i; ++j)
                if (FLayers[j]->hasFrames())
                    FLayers[j]->framePlanes()->removePlane(fctAlpha);
            return false;
        }
        layer->setTransparentColor(t);
    }
    FPlaneEditMode = pemColorAndAlpha;
    FEnabledPlanes.include(fctAlpha);
    return true;
}

void TProjectLayerStack::removeAlphaPlane()
{
    for (const auto &layer : FLayers) {
        if (!layer->hasFrames())
            continue;
        TFramePlanes &planes = *layer->framePlanes();
        const int32_t t = planes.findTransparentColorByZeroAlpha();
        if (t >= 0)
            planes.setColorForZeroAlpha(static_cast<uint8_t>(t));
        planes.removePlane(fctAlpha);
        layer->setTransparentColor(t);
    }
    FPlaneEditMode = pemColorOnly;
    FEnabledPlanes.exclude(fctAlpha);
}

void TProjectLayerStack::setAlphaBitDepth(int32_t alphaBitDepth)
{
    for (const auto &layer : FLayers)
        if (layer->hasFrames())
            layer->framePlanes()->setAlphaBitDepth(alphaBitDepth);
}

void TProjectLayerStack::setTransparentColor(int32_t index)
{
    for (const auto &layer : FLayers)
        layer->setTransparentColor(index);
}
