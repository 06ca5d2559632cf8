/*
 * Adds a layer or a group to a project's layer stack as a step that can be undone and redone.
 * execute notes the parameters and then runs redo, so the first run and every repeat take the same
 * path: the layer structure is stored, the layer is inserted and made active, and a project with
 * tile mapping gets its maps through the installed interface. undo goes the other way, maps first
 * and structure second, and drops both records, which the next redo makes afresh.
 */
#include "history/AddLayerOperation.h"

#include <algorithm>

#include "core/AppEvents.h"
#include "history/LayerOperation.h"
#include "history/OperationHistory.h"
#include "project/LayerUtils.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

namespace {

ITileMapLayerOperations *installedTileMapLayerOperations = nullptr;

} // namespace

ITileMapLayerOperations *tileMapLayerOperations()
{
    return installedTileMapLayerOperations;
}

void setTileMapLayerOperations(ITileMapLayerOperations *operations)
{
    installedTileMapLayerOperations = operations;
}

TAddLayerOperation::TAddLayerOperation(TOperationHistory *operationHistory, const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject())
{
}

TAddLayerOperation::~TAddLayerOperation() = default;

std::unique_ptr<TAddLayerOperation> TAddLayerOperation::execute(TProject &project, TLayerType layerType,
                                                                bool forceGrouping)
{
    auto operation = std::make_unique<TAddLayerOperation>(project.operationHistory(), QString());
    // A history always belongs to its project; this also covers an operation made off-history.
    operation->FProject = &project;
    operation->FLayerType = layerType;
    // Noted before redo changes the active layer. A later redo groups these same layers, whatever
    // is selected by then.
    operation->FSelectedLayerIds = project.getLayerStack().getLayerIds(flsSelected, {}, {});
    operation->FForceGrouping = forceGrouping;
    if (!operation->redo())
        return nullptr;
    return operation;
}

// The first run finds FLayerId empty and keeps the id the stack gave; a repeated run puts the kept
// id on the newly made layer.
void TAddLayerOperation::takeLayerId(TProjectLayer &layer)
{
    if (FLayerId.isEmpty())
        FLayerId = layer.id();
    else
        layer.setId(FLayerId);
}

TProjectLayer *TAddLayerOperation::insertGroup()
{
    TProjectLayerStack &stack = FProject->getLayerStack();
    TProjectLayer::TLayerList members;
    for (TProjectLayer *layer : stack.getLayers(FSelectedLayerIds))
        if (layer)
            members.push_back(layer);
    // Nothing to group: refused before anything is inserted.
    if (members.empty())
        return nullptr;
    // One selected layer without FForceGrouping gives a group with nothing moved into it. Two or
    // more layers, or the flag, move the members in.
    const bool takeMembersIn = members.size() > 1 || FForceGrouping;
    if (takeMembersIn)
        members = TLayerListUtils::inflateLayersByTouchedGroups(stack, members);

    TProjectLayer *group = stack.insertLayer(members.front(), TProjectLayer::ltGroup, !takeMembersIn);
    if (!group)
        return nullptr;
    takeLayerId(*group);

    if (takeMembersIn) {
        TLayerListUtils::removeOrphanParents(stack, members);
        // The moves are made on a copy of the order, which goes to the stack in one call when all
        // members are placed.
        TProjectLayer::TLayerList order;
        order.reserve(stack.layers().size());
        for (const auto &layer : stack.layers())
            order.push_back(layer.get());
        // The target is the slot after the group and advances with each member placed, so the
        // members keep their order. With G, A, B, C and members A and C, A stays in slot 1, the
        // target becomes 2, and C moves there: G, A, C, B.
        size_t target = static_cast<size_t>(stack.getLayerPosition(group)) + 1;
        for (TProjectLayer *member : members) {
            // Members inside a listed group stay in it; the others join the new group.
            member->setParentId(member->parentId().isEmpty() ? group->id() : member->parentId());
            const size_t position =
                static_cast<size_t>(std::find(order.begin(), order.end(), member) - order.begin());
            order.erase(order.begin() + static_cast<std::ptrdiff_t>(position));
            order.insert(order.begin() + static_cast<std::ptrdiff_t>(std::min(target, order.size())), member);
            if (position >= target)
                ++target;
        }
        stack.setLayers(order);
        TLayerListUtils::resetGroupingLevels(order);
    }
    return group;
}

bool TAddLayerOperation::redo()
{
    if (!FProject)
        return false;
    if (FTileMapLayerOperation)
        FTileMapLayerOperation.reset();
    // Stored before the insertion, because this is the state that undo returns to.
    FLayerStructureChangeOperation = std::make_unique<TLayerStructureChangeOperation>(FOperationHistory, QString());
    FLayerStructureChangeOperation->store();

    TProjectLayerStack &stack = FProject->getLayerStack();
    TProjectLayer *layer = nullptr;
    if (FLayerType == TProjectLayer::ltGroup) {
        layer = insertGroup();
    } else {
        layer = stack.insertLayer(stack.getActiveLayer(), FLayerType, true);
        if (layer)
            takeLayerId(*layer);
    }
    if (!layer) {
        // Nothing was inserted, so there is nothing to undo either.
        FLayerStructureChangeOperation.reset();
        return false;
    }
    stack.setActiveLayer(layer, true);

    if (FLayerType != TProjectLayer::ltGroup && FProject->isTileMappingEnabled())
        if (ITileMapLayerOperations *tileMaps = tileMapLayerOperations()) {
            FTileMapLayerOperation = tileMaps->executeAddLayer(*FProject, FLayerId);
            // A layer without its maps is taken back: nothing was added.
            if (!FTileMapLayerOperation) {
                FLayerStructureChangeOperation->undo();
                FLayerStructureChangeOperation.reset();
                return false;
            }
        }
    return true;
}

bool TAddLayerOperation::undo()
{
    // The maps go first, while their layer still exists. If that fails, both records stay and the
    // layer is not touched.
    if (FTileMapLayerOperation && !FTileMapLayerOperation->undo())
        return false;
    FTileMapLayerOperation.reset();
    if (FLayerStructureChangeOperation && !FLayerStructureChangeOperation->undo())
        return false;
    FLayerStructureChangeOperation.reset();
    return true;
}

// Undo and redo refresh the same elements, so the flag is not used.
void TAddLayerOperation::applyEvents(TAppEventQueue &queue, bool)
{
    queue.process(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueActiveFramePixelDisplay,
                                                                        ueForegroundColorSelector,
                                                                        ueBackgroundColorSelector, ueLayers,
                                                                        ueLayerSelection, ueColorPalettes}));
}
