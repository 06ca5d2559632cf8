// The new-project submenu's commands beside the creation dialog: projects from the brush, the
// clipboard, colour cycling, the undo history and image series; the sprite sheet, the project
// settings and the layer effects of the active layer.
#include "mainwindow/ui/MainForm.h"

#include <QAction>
#include <QMenu>
#include <QScopeGuard>

#include <algorithm>

#include "commands/CommandEvents.h"
#include "commands/ImageSeries.h"
#include "commands/LayerCommands.h"
#include "commands/ProjectCommands.h"
#include "commands/ProjectCreation.h"
#include "commands/ui/DlgLoadAnimationFromSingleImages.h"
#include "commands/ui/DlgProjectSettings.h"
#include "core/DialogService.h"
#include "core/Log.h"
#include "core/TextTable.h"
#include "fileio/ProjectManager.h"
#include "history/OperationHistory.h"
#include "image/GradientCollection.h"
#include "painting/BitmapBrush.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/FrameClipboard.h"

namespace {

// Takes finished text, so callers look their keys up first. The colour cycling command needs that
// to put a number between two table texts.
void showErrorText(const QString &text)
{
    messageDlg(text, mtError, TMsgDlgButtons{mbOK});
}

} // namespace

void TMainForm::connectCreateCommands()
{
    connectItem("miCreateProjectFromBrush", [this] { miCreateProjectFromBrushClick(); });
    connectItem("miCreateProjectfromClipboard", [this] { miCreateProjectfromClipboardClick(); });
    connectItem("miCreateFromColorCycling", [this] { miCreateFromColorCyclingClick(); });
    connectItem("miCreateAnimationFromUndoHistory", [this] { miCreateAnimationFromUndoHistoryClick(); });
    connectItem("miCreateProjectFromImages", [this] { miCreateProjectFromImagesClick(); });
    connectItem("miCreateSpriteSheet", [this] { miCreateSpriteSheetClick(); });
    connectItem("miProjectSettings", [this] { miProjectSettingsClick(); });
    connectItem("shortCutOpenLayerEffectsSettings", [this] { shortCutOpenLayerEffectsSettingsClick(); });
    connectItem("miLoadAnimationAsSingleImages", [this] { miLoadAnimationAsSingleImagesClick(); });
    // The refresh is connected only if the item exists and already carries its menu at this
    // moment; a menu attached later would open without it.
    if (QAction *submenu = menuItem(QStringLiteral("miNewProject")); submenu && submenu->menu())
        connect(submenu->menu(), &QMenu::aboutToShow, this, [this] { miNewProjectClick(); });

    // The sprite sheet and the other project commands below the windows show their new projects
    // through this window.
    TProjectCommandHooks hooks = projectCommandHooks();
    // The hooks are read, changed in this one member and registered again, so what others have set
    // in the record stays in place.
    hooks.switchProject = [this](TProject *project) { switchProject(project, false); };
    registerProjectCommandHooks(std::move(hooks));
    // The signal is emitted while the window is being torn down, so the handler captures nothing.
    // It clears the hook because the function stored there holds the window's pointer and would
    // outlive it.
    connect(this, &QObject::destroyed, [] {
        TProjectCommandHooks remaining = projectCommandHooks();
        remaining.switchProject = nullptr;
        registerProjectCommandHooks(std::move(remaining));
    });
}

// Works out the clipboard item's state each time the submenu opens instead of tracking the
// clipboard's changes.
void TMainForm::miNewProjectClick()
{
    const TFrameClipboard *clipboard = frameClipboard();
    enableItem("miCreateProjectfromClipboard",
               clipboard && !clipboard->isEmpty() && isCommandAvailable("miCreateProjectfromClipboard"));
}

// Needs no open project, only a brush. Without a brush it ends silently, while a creation that
// returns null is reported.
void TMainForm::miCreateProjectFromBrushClick()
{
    TBitmapBrush *brush = bitmapBrush();
    if (!brush)
        return;
    TProject *project = createProjectFromBrush(*brush);
    if (!project) {
        showCommandError("STRING_CONST.000D");
        return;
    }
    switchProject(project, false);
}

void TMainForm::miCreateProjectfromClipboardClick()
{
    TFrameClipboard *clipboard = frameClipboard();
    // The menu state is only as fresh as the last opening of the submenu, so the clipboard is
    // checked again here.
    if (!clipboard || clipboard->isEmpty())
        return;
    TProject *project = createProjectFromClipboard(*clipboard);
    if (!project) {
        showCommandError("STRING_CONST.000D");
        return;
    }
    switchProject(project, false);
}

// Plans the animation from the gradients of the current project, asks, creates a project of the
// same size and renders into it. The new project is shown only after every frame has been
// rendered; until then each exit leaves the current project on screen.
void TMainForm::miCreateFromColorCyclingClick()
{
    TProject *source = currentProject;
    const TGradientCollection *gradients = source ? source->getGradients(fctIndexedColor) : nullptr;
    if (!gradients)
        return;
    const TColorCyclingPlan plan = planColorCycling(*gradients);
    // A speed total of zero is refused before the user is asked anything.
    if (plan.speedSum == 0) {
        showCommandError("STRING_CONST.01CC");
        return;
    }
    // There may be no active layer; the question then carries an empty caption.
    const TProjectLayer *activeLayer = source->getLayerStack().getActiveLayer();
    const QString question =
        getTextValueWithArgs(QStringLiteral("STRING_CONST.gradient.createFromCycling.confirmAffectedGradientsAndLayer"),
                             {plan.titles, activeLayer ? activeLayer->caption() : QString()});
    if (messageDlg(question, mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) != mrYes)
        return;
    // The count must stay below delayCount, so a count equal to it is refused too. Testing before
    // the cast below means that an oversized 64-bit count is turned away rather than narrowed
    // first.
    if (plan.frameCount >= TProject::delayCount) {
        showErrorText(getTextValue(QStringLiteral("STRING_CONST.01CD")) + QString::number(plan.frameCount) +
                      getTextValue(QStringLiteral("STRING_CONST.01CE")) + QStringLiteral("\r\n") +
                      getTextValue(QStringLiteral("STRING_CONST.01CF")));
        return;
    }
    TProjectManager *manager = projectManager();
    // Cycles shorter than a hundredth of a second still make one frame.
    const int32_t frameCount = int32_t(std::max<int64_t>(plan.frameCount, 1));
    TProject *project = manager ? manager->createNewProject(source->getWidth(), source->getHeight(), frameCount,
                                                           false, true)
                                : nullptr;
    if (!project)
        return;
    project->setFileName(TProject::generateUntitledProjectName());
    // The renderer gets a copy of the plan with the corrected count, so that it matches the frames
    // the project was created with. A planned count of 0 becomes 1 in both places; 40 stays 40.
    TColorCyclingPlan framePlan = plan;
    framePlan.frameCount = frameCount;
    bool rendered = false;
    {
        // The guard restores the cursor at the end of this block, before either message below
        // opens.
        setBusyCursor(true);
        const auto busyEnd = qScopeGuard([this] { setBusyCursor(false); });
        rendered = renderColorCyclingFrames(*source, *gradients, framePlan, *project);
    }
    if (!rendered) {
        // The manager cannot be null here, since the project came from it. The partly rendered
        // project has not been shown yet, so it can be deleted without switching away from it.
        manager->deleteProject(project);
        showCommandError("STRING_CONST.000D");
        return;
    }
    messageDlg(getTextValue(QStringLiteral("STRING_CONST.01BF")) + project->fileName() +
                   getTextValue(QStringLiteral("STRING_CONST.01D0")),
               mtInformation, TMsgDlgButtons{mbOK});
    // Rendering wrote to the frames after the project was created, so the backup is taken now,
    // before the project is shown.
    project->backupActiveFrameData();
    switchProject(project, false);
}

void TMainForm::miCreateAnimationFromUndoHistoryClick()
{
    TProject *project = currentProject;
    if (!project)
        return;
    // The refusal is a text key, not a message; an empty one means that the animation may be made.
    const QString refusal = undoHistoryAnimationRefusal(*project);
    if (!refusal.isEmpty()) {
        showErrorText(getTextValue(refusal));
        return;
    }
    TProject *animation = nullptr;
    {
        // The progress display ends either way, before the new project is shown.
        const TProgressScope progressScope(newProgressId());
        // Making the animation works on the project's own history, so the position is kept to tell
        // afterwards whether it came back to where it started.
        const int32_t position = project->operationHistory()->getPosition();
        // Any failure has been reported on the way.
        animation = createAnimationFromUndoHistory(*project);
        // Back at its saved step the project is as saved; one left at an earlier step is not.
        if (project->operationHistory()->getPosition() == position)
            project->setUnsavedChanges(false);
        // Done after success and failure alike, since the history may have moved in both cases.
        project->backupActiveFrameData();
    }
    if (animation)
        switchProject(animation, false);
}

void TMainForm::miCreateProjectFromImagesClick()
{
    loadAsSingleImages(false);
}

void TMainForm::miCreateSpriteSheetClick()
{
    convertFramesToSpriteSheet();
}

void TMainForm::miProjectSettingsClick()
{
    TProject *project = currentProject;
    // The same project is switched to again, so that the window takes over the changed settings.
    if (project && editProjectSettings(this, *project))
        switchProject(project, true);
}

void TMainForm::shortCutOpenLayerEffectsSettingsClick()
{
    if (TProject *project = currentProject)
        TLayerUtils::editLayerEffects(*project, project->getLayerStack().getActiveLayer());
}

void TMainForm::miLoadAnimationAsSingleImagesClick()
{
    TProject *project = currentProject;
    if (!project)
        return;
    if (project->isPatternDrawingEnabled()) {
        showCommandError("STRING_CONST.general.error.disablePatternDrawingBeforeUsingThisFunction");
        return;
    }
    // The images become frames of the active layer itself; a group has none.
    if (const TProjectLayer *active = project->getLayerStack().getActiveLayer(); active && active->hasFrames())
        loadAsSingleImages(true);
}

// Returns false only if loading gave no project. A cancelled dialog counts as true, because
// nothing went wrong.
bool TMainForm::loadAsSingleImages(bool append)
{
    QStringList files;
    int32_t alignX = 0;
    int32_t alignY = 0;
    // If askImageSeries is set, it answers in place of the dialog and fills the same three
    // variables.
    const bool chosen = askImageSeries ? askImageSeries(files, alignX, alignY)
                                       : askLoadAnimationFromSingleImages(this, files, alignX, alignY);
    if (!chosen)
        return true;
    TProject *project = nullptr;
    {
        setBusyCursor(true);
        const auto busyEnd = qScopeGuard([this] { setBusyCursor(false); });
        // The current project may be null when a new project is made; only the appending command
        // checks for one first.
        project = loadImageSeries(currentProject, append, files, alignX, alignY);
    }
    if (!project)
        return false;
    switchProject(project, true);
    return true;
}
