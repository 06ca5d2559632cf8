#pragma once

#include <cstdint>

#include "core/AppEventQueue.h"
#include "core/GlobalDefinitions.h"
#include "project/LayerUtils.h"
#include "project/ProjectLayer.h"

class TProject;

enum TLayerModificationType : uint8_t { lmAdded, lmModified, lmRemoved };

// A layer was added, changed or removed outside the history's own refresh (dialogs, merges).
class TLayerModificationEvent : public TAppEvent {
public:
    TLayerModificationEvent(TProject *project, TProjectLayer *layerEntry, TLayerModificationType modificationType);
    // For a layer that no longer exists: only its id is known, the entry is null.
    TLayerModificationEvent(TProject *project, const QString &layerId, TLayerModificationType modificationType)
        : FProject(project), FLayerEntry(nullptr), FLayerId(layerId), FModificationType(modificationType)
    {
    }

    TProject *project() const { return FProject; }
    // Null when the layer was already freed (then only layerId tells which it was).
    TProjectLayer *layerEntry() const { return FLayerEntry; }
    const QString &layerId() const { return FLayerId; }
    TLayerModificationType modificationType() const { return FModificationType; }

private:
    TProject *FProject;         // not owned
    TProjectLayer *FLayerEntry; // not owned
    QString FLayerId;
    TLayerModificationType FModificationType;
};

// The layer settings and layer effects dialogs, which live with the windows above the commands
// and are installed at start-up. While none is installed the commands that open them do nothing.
class ILayerDialogOpener {
public:
    virtual ~ILayerDialogOpener() = default;
    // Shows the settings dialog on the layer modally (the dialog records its own undo step on OK)
    // and answers its modal result.
    virtual int32_t showLayerSettingsDialog(TProject &project, TProjectLayer &layer) = 0;
    // Shows the effects dialog on the layer modally and answers its modal result.
    virtual int32_t showLayerEffectsDialog(TProject &project, TProjectLayer &layer) = 0;
};
// Borrowed; null while none is installed.
ILayerDialogOpener *layerDialogOpener();
// The caller keeps ownership and removes it (null) before freeing it.
void setLayerDialogOpener(ILayerDialogOpener *opener);

// The user's layer commands on a project. Each checks its preconditions (refusing with a message),
// ends any running tool action, records the change in the project's history and tells the user
// interface. A command answers whether it changed the project.
class TLayerUtils : public TLayerListUtils {
public:
    // A project holds at most this many layers, groups included.
    static constexpr int32_t maxLayerCount = 256;

    static bool addLayer(TProject &project, TLayerType layerType);
    // With openCombinedOperation the combined operation stays open for the caller to close.
    static bool duplicateSelectedLayers(TProject &project, bool openCombinedOperation);
    static bool deleteSelectedLayers(TProject &project);
    static bool editLayerSettings(TProject &project, TProjectLayer *layer);
    static bool editLayerEffects(TProject &project, TProjectLayer *layer);
    static bool groupSelectedLayers(TProject &project);
    static bool ungroupSelectedLayers(TProject &project);
    static void mergeDown(TProject &project, TProjectLayer *layer);
    static void mergeSelected(TProject &project);
    static void flattenLayersOnStackInteractive(TProject &project, TFrameLayerSelection layerSelection);
    static bool moveLayersUp(TProject &project);
    static bool moveLayersDown(TProject &project);
    static bool moveLayersTop(TProject &project);
    static bool moveLayersBottom(TProject &project);
    // Acts on the active layer; the argument is not used. Records nothing.
    static void toggleLayerLock(TProject &project, TProjectLayer *layer);
    // Groups only. Records nothing.
    static void toggleLayerCollapseState(TProject &project, TProjectLayer *layer);
    static bool toggleImageAnimationLayerType(TProject &project, TProjectLayer *layer);

private:
    enum TMoveDirection : uint8_t { mdUp, mdDown, mdTop, mdBottom };
    static bool moveSelection(TProject &project, TMoveDirection direction);
    // Where the selected layers go; false when nothing is to move.
    static bool findMoveTarget(TProjectLayerStack &stack, TMoveDirection direction, const TLayerList &selected,
                               int32_t &position, QString &parentId);
    static bool addLayerOrGroup(TProject &project, TLayerType layerType, bool forceGrouping);
};
