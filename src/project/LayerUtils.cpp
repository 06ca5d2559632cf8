/*
 * Helpers for lists of layers: moving a block of layers within the stack, repairing parent ids,
 * and searching or filtering by group. The lists hold borrowed pointers and are compared by
 * pointer, while the tie between a layer and its group is the parent id. A move first widens the
 * request to whole groups, then settles the parent ids, then builds the complete new order and
 * hands it to the stack in one call. Group members are expected to follow their group directly in
 * the stack.
 */
#include "project/LayerUtils.h"

#include <algorithm>

#include <QSet>

#include "image/FramePlanes.h"
#include "project/ItemSelection.h"
#include "project/ProjectLayerStack.h"

namespace {

bool contains(const TLayerListUtils::TLayerList &layers, const TProjectLayer *layer)
{
    return std::find(layers.begin(), layers.end(), layer) != layers.end();
}

} // namespace

TRectangle TLayerListUtils::findMinOpaqueArea(const TLayerList &layers, const std::vector<int32_t> &frameIndices,
                                          const TRectangle &maxArea)
{
    TRectangle result = TRectangle::emptyRectangle();
    for (const TProjectLayer *layer : layers) {
        if (!layer || !layer->hasFrames())
            continue;
        // The result grows to cover the opaque area of each layer over the given frames.
        result.include(layer->framePlanes()->findMinOpaqueArea(layer->transparentColor(), frameIndices));
        // Once the result equals maxArea the remaining layers are not examined; this relies on no
        // layer reaching outside maxArea.
        if (result.equals(maxArea))
            break;
    }
    return result;
}

TProjectLayer *TLayerListUtils::getLastLayerOfGroup(const TProjectLayerStack &layerStack, const QString &groupId,
                                                int32_t &layerPosition)
{
    layerPosition = -1;
    TProjectLayer *group = layerStack.getLayerById(groupId);
    if (!group || group->layerType() != TProjectLayer::ltGroup)
        return nullptr;
    const int32_t position = layerStack.getLayerPosition(group);
    // Stops at the first layer with another parent. For a group at 2 with members at 3 and 4 and a
    // foreign layer at 5, the answer is position 4. A group without members answers itself and its
    // own position.
    for (int32_t i = position + 1; i < layerStack.count(); ++i)
        if (layerStack.layerAt(i)->parentId() != group->id()) {
            layerPosition = i - 1;
            return layerStack.layerAt(i - 1);
        }
    // No foreign layer followed, so the group reaches to the end of the stack.
    layerPosition = layerStack.count() - 1;
    return layerStack.layerAt(layerPosition);
}

bool TLayerListUtils::moveSelectedLayers(TProjectLayerStack &layerStack, int32_t targetPosition, const QString &parentId)
{
    const TLayerList selected = layerStack.getLayers(flsSelected, {}, {TProjectLayerStack::foIncludeLayersOfSelectedGroups});
    if (selected.empty())
        return false;
    return moveLayers(layerStack, selected, targetPosition, parentId);
}

bool TLayerListUtils::moveLayers(TProjectLayerStack &layerStack, const TLayerList &layersToMove, int32_t targetPosition,
                             const QString &parentId)
{
    const int32_t count = layerStack.count();
    // The target is a position in the order before the move: the block goes in front of the layer
    // now there, and count means the end.
    const int32_t target = std::clamp(targetPosition, 0, count);
    if (layersToMove.empty())
        return false;
    const TLayerList block = inflateLayersByTouchedGroups(layerStack, layersToMove);
    if (block.empty())
        return false;
    // The block is in stack order, so its front is its first layer. A target inside the block is
    // refused: with layers 1 and 2 moving, target 2 returns false before any parent id is touched.
    if (target < count && layerStack.getLayerPosition(block.front()) < target &&
        contains(block, layerStack.layerAt(target)))
        return false;

    // A layer whose group moves along keeps it, and the others go to parentId. When group G and
    // its member M move into P, G gets P as parent while M stays in G.
    removeOrphanParents(layerStack, block);
    for (TProjectLayer *layer : block)
        layer->setParentId(layer->parentId().isEmpty() ? parentId : layer->parentId());

    TLayerList newOrder;
    newOrder.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // The block is inserted before the layer at this position is examined, so it is not lost
        // when that layer itself belongs to the block. Moving B to 3 in A, B, C, D gives A, C, B,
        // D.
        if (i == target)
            newOrder.insert(newOrder.end(), block.begin(), block.end());
        TProjectLayer *layer = layerStack.layerAt(i);
        if (!contains(block, layer))
            newOrder.push_back(layer);
    }
    // The loop never reaches i == count, so a block meant for the end is added here.
    if (target == count)
        newOrder.insert(newOrder.end(), block.begin(), block.end());
    layerStack.setLayers(newOrder);

    // Layers moved into a collapsed group cannot be shown selected: the group stands for them.
    TProjectLayer *parent = layerStack.getLayerById(parentId);
    if (parent && !parent->isOpened()) {
        layerStack.selectNone();
        layerStack.setActiveLayer(parent, false);
    }
    layerStack.readSelectionStatesFromLayers();
    return true;
}

TLayerListUtils::TLayerList TLayerListUtils::inflateLayersByTouchedGroups(const TProjectLayerStack &layerStack,
                                                                  const TLayerList &layers)
{
    TLayerList groups;
    for (TProjectLayer *layer : layers)
        if (layer && layer->layerType() == TProjectLayer::ltGroup)
            groups.push_back(layer);
    TLayerList result;
    // Walking the stack instead of the given list puts the result in stack order, drops duplicates
    // and leaves out layers that are not in this stack.
    for (const auto &owned : layerStack.layers()) {
        TProjectLayer *layer = owned.get();
        bool take = contains(layers, layer);
        for (size_t g = 0; !take && g < groups.size(); ++g)
            take = groups[g]->isParentOf(layer);
        if (take)
            result.push_back(layer);
    }
    return result;
}

void TLayerListUtils::removeOrphanParents(const TProjectLayerStack &, const TLayerList &layers)
{
    // All ids are collected before any parent is cleared, since a member may stand before its
    // group in the list.
    QSet<QString> ids;
    for (const TProjectLayer *layer : layers)
        if (layer)
            ids.insert(layer->id());
    for (TProjectLayer *layer : layers)
        if (layer && !ids.contains(layer->parentId()))
            layer->setParentId(QString());
}

THashMap<QString, TProjectLayer *> TLayerListUtils::getIdMap(const TLayerList &layers)
{
    THashMap<QString, TProjectLayer *> map;
    for (TProjectLayer *layer : layers)
        if (layer)
            map.putValue(layer->id(), layer);
    return map;
}

QStringList TLayerListUtils::getIds(const TLayerList &layers)
{
    QStringList ids;
    for (const TProjectLayer *layer : layers)
        if (layer)
            ids.append(layer->id());
    return ids;
}

// Keeps the order of the first list.
TLayerListUtils::TLayerList TLayerListUtils::getDifference(const TLayerList &layers1, const TLayerList &layers2)
{
    TLayerList result;
    for (TProjectLayer *layer : layers1)
        if (!contains(layers2, layer))
            result.push_back(layer);
    return result;
}

bool TLayerListUtils::containsType(const TLayerList &layers, TLayerType layerType)
{
    return std::any_of(layers.begin(), layers.end(),
                       [layerType](const TProjectLayer *l) { return l && l->layerType() == layerType; });
}

bool TLayerListUtils::containsNonEmptyGroups(const TLayerList &layers)
{
    for (TProjectLayer *layer : layers)
        if (layer && layer->layerType() == TProjectLayer::ltGroup && !layer->getChildren().empty())
            return true;
    return false;
}

bool TLayerListUtils::haveSameParent(const TLayerList &layers)
{
    // An empty list counts as having the same parent. Entries must not be null, as they are read
    // without a test.
    if (layers.empty())
        return true;
    const QString first = layers.front()->parentId();
    return std::all_of(layers.begin(), layers.end(),
                       [&first](const TProjectLayer *l) { return l->parentId() == first; });
}

// Only an empty parent id counts as orphaned here; an id that names no existing layer is left
// alone.
void TLayerListUtils::setNewParentToOrphans(const TLayerList &layers, const QString &parentId)
{
    for (TProjectLayer *layer : layers)
        if (layer && layer->parentId().isEmpty())
            layer->setParentId(parentId);
}

void TLayerListUtils::resetGroupingLevels(const TLayerList &layers)
{
    for (TProjectLayer *layer : layers)
        if (layer)
            layer->resetGroupingLevel();
}

void TLayerListUtils::openParentGroups(const TLayerList &layers)
{
    for (TProjectLayer *layer : layers)
        openParentGroups(layer);
}

void TLayerListUtils::openParentGroups(TProjectLayer *layer)
{
    if (!layer)
        return;
    // The set ends the walk on damaged data whose parent ids form a cycle.
    QSet<TProjectLayer *> met{layer};
    // Starts at the parent, so a group passed in is not opened itself, only the groups around it.
    for (TProjectLayer *p = layer->getParent(); p && !met.contains(p); p = p->getParent()) {
        met.insert(p);
        p->setOpened(true);
    }
}

bool TLayerListUtils::isNotCollapsed(const TProjectLayer &layer)
{
    // A group is judged by its own state, not by that of a surrounding group; a closed group is
    // therefore skipped by both searches below.
    if (layer.layerType() == TProjectLayer::ltGroup)
        return layer.isOpened();
    const TProjectLayer *parent = layer.getParent();
    // Only the direct parent is looked at. A layer whose parent cannot be found counts as not
    // collapsed.
    return !layer.hasParent() || !parent || parent->isOpened();
}

TProjectLayer *TLayerListUtils::findPreviousNonCollapsedLayer(const TProjectLayerStack &layerStack, int32_t position)
{
    if (position < 0)
        return nullptr;
    // The layer at position itself is not examined. A position past the end is accepted: with 5
    // layers, position 9 starts the search at 4.
    for (int32_t i = std::min(position, layerStack.count()) - 1; i >= 0; --i)
        if (isNotCollapsed(*layerStack.layerAt(i)))
            return layerStack.layerAt(i);
    return nullptr;
}

TProjectLayer *TLayerListUtils::findNextNonCollapsedLayer(const TProjectLayerStack &layerStack, int32_t position)
{
    // Unlike the backward search, this one requires a position inside the stack.
    if (position < 0 || position >= layerStack.count())
        return nullptr;
    for (int32_t i = position + 1; i < layerStack.count(); ++i)
        if (isNotCollapsed(*layerStack.layerAt(i)))
            return layerStack.layerAt(i);
    return nullptr;
}

void TLayerListUtils::removeTopLayers(TLayerList &layers, const TProjectLayer *referenceLayer)
{
    const auto it = std::find(layers.begin(), layers.end(), referenceLayer);
    // The reference layer itself stays and becomes the first entry: A, B, C with reference C
    // leaves C. Without it in the list nothing is removed.
    if (it != layers.end())
        layers.erase(layers.begin(), it);
}
