#pragma once

#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/HashMap.h"
#include "core/Rectangle.h"
#include "project/ProjectLayer.h"

class TProjectLayerStack;

// Helpers over lists of layers: ids, maps, differences, the group tree and moving blocks of
// layers. They record no history and post no events; the lists they return belong to the caller.
// The layer commands (commands/LayerCommands.h, TLayerUtils) derive from this class, so code above
// the history reaches both through TLayerUtils; code below it uses TLayerListUtils.
class TLayerListUtils {
public:
    using TLayerList = TProjectLayer::TLayerList;
    using TLayerType = TProjectLayer::TLayerType;

    // The union of each layer's smallest opaque area over the frames; stops once it is maxArea.
    static TRectangle findMinOpaqueArea(const TLayerList &layers, const std::vector<int32_t> &frameIndices,
                                        const TRectangle &maxArea);
    // The last direct member of the group (the group itself when it has none) and its position;
    // null and -1 for an id that names no group.
    static TProjectLayer *getLastLayerOfGroup(const TProjectLayerStack &layerStack, const QString &groupId,
                                              int32_t &layerPosition);
    // moveLayers on the selected layers (with the members of selected groups); false when none.
    static bool moveSelectedLayers(TProjectLayerStack &layerStack, int32_t targetPosition, const QString &parentId);
    // Moves the layers (with the members of listed groups) as one block to targetPosition under
    // parentId. False when the list is empty or the target lies inside the block.
    static bool moveLayers(TProjectLayerStack &layerStack, const TLayerList &layersToMove, int32_t targetPosition,
                           const QString &parentId);
    // Every layer of the stack, in stack order, that is listed or lies inside a listed group.
    static TLayerList inflateLayersByTouchedGroups(const TProjectLayerStack &layerStack, const TLayerList &layers);
    // Listed layers whose parent is not listed get an empty parent id.
    static void removeOrphanParents(const TProjectLayerStack &layerStack, const TLayerList &layers);
    static THashMap<QString, TProjectLayer *> getIdMap(const TLayerList &layers);
    static QStringList getIds(const TLayerList &layers);
    // layers1 without the layers of layers2.
    static TLayerList getDifference(const TLayerList &layers1, const TLayerList &layers2);
    static bool containsType(const TLayerList &layers, TLayerType layerType);
    static bool containsNonEmptyGroups(const TLayerList &layers);
    // True for an empty list.
    static bool haveSameParent(const TLayerList &layers);
    static void setNewParentToOrphans(const TLayerList &layers, const QString &parentId);
    static void resetGroupingLevels(const TLayerList &layers);
    // Opens every group enclosing each layer; a null layer is passed over.
    static void openParentGroups(const TLayerList &layers);
    static void openParentGroups(TProjectLayer *layer);
    // The nearest layer above / below position that is an opened group, or a non-group whose
    // direct parent is absent or opened.
    static TProjectLayer *findPreviousNonCollapsedLayer(const TProjectLayerStack &layerStack, int32_t position);
    static TProjectLayer *findNextNonCollapsedLayer(const TProjectLayerStack &layerStack, int32_t position);
    // Drops layers from the front until referenceLayer is first; nothing when it is not listed.
    static void removeTopLayers(TLayerList &layers, const TProjectLayer *referenceLayer);

private:
    static bool isNotCollapsed(const TProjectLayer &layer);
};
