// Main-menu items whose commands live with other windows or other parts of the program: the
// frame export settings, turning an image layer into an animation layer, merging with the layer
// below, the timeline's navigation options, the animation window's playback centring and the tile
// palette's display settings; the project tool windows and the print item follow the project.
#include "mainwindow/ui/MainForm.h"

#include <QAction>
#include <QMenu>

#include "canvas/ui/AnimationWindow.h"
#include "commands/CommandEvents.h"
#include "commands/LayerCommands.h"
#include "core/Preferences.h"
#include "core/ui/ToolingForm.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "shell/WindowLayout.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/ui/DlgTilePalette.h"

namespace {

TProjectLayer *activeLayer()
{
    return currentProject ? currentProject->getLayerStack().getActiveLayer() : nullptr;
}

// The active layer is an image layer (one frame for the whole animation).
bool canTurnIntoAnimation()
{
    const TProjectLayer *layer = activeLayer();
    return layer && layer->layerType() == TProjectLayer::ltSingleFrame;
}

// The active layer and the one below it both hold frames.
bool canMergeWithLayerBelow()
{
    TProjectLayer *layer = activeLayer();
    if (!layer || !layer->hasFrames())
        return false;
    const TProjectLayer *below = currentProject->getLayerStack().getNextLayer(layer);
    return below && below->hasFrames();
}

// The tile palette shows the current project's tiles only while that project is a tile map.
bool canEditTileDisplaySettings()
{
    return currentProject && currentProject->isTileMappingEnabled() && currentProject->tileMapEngine() &&
           tilePaletteWindow();
}

} // namespace

void TMainForm::connectMenuCommands()
{
    connectItem("miImportExportAnimation", [this] {
        TProject *project = currentProject;
        if (!project)
            return;
        const TFrameExportSettings before = project->frameExportSettings;
        // The settings are the project's: a change is a change of the project.
        if (confirmFrameExportSettings(project, true, -1) && !project->frameExportSettings.equals(before))
            project->setUnsavedChanges(true);
    });
    connectItem("miTurnIntoAnimation", [this] {
        if (!canTurnIntoAnimation())
            return;
        TProject *project = currentProject;
        TProjectLayer *layer = activeLayer();
        if (!TLayerUtils::toggleImageAnimationLayerType(*project, layer))
            return;
        project->setUnsavedChanges(true);
        handleUiUpdateEvent(layerChangeElements);
        dispatchCommandEvent(std::make_unique<TLayerModificationEvent>(project, layer, lmModified));
        updateMenuCommandStates();
    });
    connectItem("miMergeWithLayerBelow", [this] {
        if (!canMergeWithLayerBelow())
            return;
        TLayerUtils::mergeDown(*currentProject, activeLayer());
        updateMenuCommandStates();
    });
    connectItem("miLimitNavigation", [this] {
        if (QAction *item = menuItem(QStringLiteral("miLimitNavigation")))
            appPresets.limitFrameNavigation = item->isChecked();
    });
    connectItem("miAutoRewind", [this] {
        if (QAction *item = menuItem(QStringLiteral("miAutoRewind")))
            appPresets.autoRewindAfterPlaybackStop = item->isChecked();
    });
    connectItem("miCenterOnPlayback", [this] {
        // The animation window's own item does the same; its check mark follows the preset.
        if (FAnimationWindow)
            FAnimationWindow->miCenterOnPlaybackClick();
        else
            appPresets.centerPreviewOnPlayback = !appPresets.centerPreviewOnPlayback;
        checkItem("miCenterOnPlayback", appPresets.centerPreviewOnPlayback);
    });
    connectItem("miDisplaySettings", [] {
        if (canEditTileDisplaySettings())
            tilePaletteWindow()->miDisplaySettingsClick();
    });
    // Menus show what is true when they open.
    for (const char *name : {"miFrame", "miAnimation", "miLayers", "miOptions"})
        if (QAction *item = menuItem(QString::fromLatin1(name)); item && item->menu())
            connect(item->menu(), &QMenu::aboutToShow, this, [this] { updateMenuCommandStates(); });
    updateMenuCommandStates();
}

void TMainForm::updateMenuCommandStates()
{
    const bool project = currentProject != nullptr;
    enableItem("miImportExportAnimation", project && isCommandAvailable("miImportExportAnimation"));
    enableItem("miTurnIntoAnimation", canTurnIntoAnimation() && isCommandAvailable("miTurnIntoAnimation"));
    enableItem("miMergeWithLayerBelow", canMergeWithLayerBelow() && isCommandAvailable("miMergeWithLayerBelow"));
    enableItem("miLimitNavigation", project && isCommandAvailable("miLimitNavigation"));
    enableItem("miAutoRewind", project && isCommandAvailable("miAutoRewind"));
    enableItem("miDisplaySettings", canEditTileDisplaySettings() && isCommandAvailable("miDisplaySettings"));
    checkItem("miLimitNavigation", appPresets.limitFrameNavigation);
    checkItem("miAutoRewind", appPresets.autoRewindAfterPlaybackStop);
    checkItem("miCenterOnPlayback", appPresets.centerPreviewOnPlayback);
}

void TMainForm::updatePrintMenuItem()
{
    // Without a printer the print dialog prints into a PDF file, so printing needs only a project.
    enableItem("miPrint", currentProject != nullptr && isCommandAvailable("miPrint"));
}

void TMainForm::enableProjectToolWindows(bool enable)
{
    // Only the windows' contents: their title bars stay usable, so that they can still be moved,
    // pinned and closed.
    for (const int32_t index :
         {TAppWindowPositions::wiLayers, TAppWindowPositions::wiToolOptions, TAppWindowPositions::wiBrushContainer})
        if (auto *window = qobject_cast<TToolingForm *>(layoutWindow(index)))
            window->clientArea()->setEnabled(enable);
}
