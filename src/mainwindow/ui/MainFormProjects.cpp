// The main window's project tabs, switching between projects and closing them.
#include "mainwindow/ui/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QMenu>
#include <QPalette>
#include <QTabBar>
#include <QToolButton>

#include "canvas/CanvasWindowState.h"
#include "canvas/ProjectPlayback.h"
#include "canvas/ui/AnimationWindow.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "canvas/ui/MagnifyWindow.h"
#include "core/ApplicationState.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "fileio/ProjectManager.h"
#include "fileio/ui/ProjectLists.h"
#include "history/OperationUtil.h"
#include "mainwindow/FileCommands.h"
#include "project/CurrentProject.h"
#include "project/GridSettings.h"
#include "platform/MemoryRelease.h"
#include "project/Project.h"
#include "project/WaitingEdits.h"
#include "tools/ToolManager.h"

namespace {

// A null project, or one with no playback object, counts as not playing, so callers can pass
// currentProject unchecked.
bool isPlaying(const TProject *project)
{
    return project && project->playback() && project->playback()->isAnimationRunning();
}

// Does nothing unless the animation runs. The check in isPlaying also covers a null project and a
// missing playback object before playback() is used.
void stopPlayback(TProject *project)
{
    if (isPlaying(project))
        project->playback()->stopPlayBack(true);
}

// Re-enables the windows and view updates a switch suspended, whatever happens inside it.
class TSwitchGuard {
public:
    // Only records what the destructor has to undo. The caller disables the windows itself before
    // making the guard, and the form must outlive it.
    TSwitchGuard(TMainForm &form, QWidget *canvasWindow, QWidget *animationWindow)
        : FForm(form), FCanvasWindow(canvasWindow), FAnimationWindow(animationWindow)
    {
    }
    // Runs on every way out of the block, an exception included. After a normal switch the canvas,
    // animation window and flags are already restored, so here it mainly gives the main window
    // back.
    ~TSwitchGuard()
    {
        FForm.setEnabled(true);
        if (FCanvasWindow)
            FCanvasWindow->setEnabled(true);
        if (FAnimationWindow)
            FAnimationWindow->setEnabled(true);
        if (TDrawingFramework *framework = canvasDrawingFramework())
            framework->ignoreViewUpdates = false;
        FForm.FSkipColorPaletteUpdates = false;
    }
    // A copy would undo the suspension when it went out of scope, while the switch was still
    // running.
    TSwitchGuard(const TSwitchGuard &) = delete;
    TSwitchGuard &operator=(const TSwitchGuard &) = delete;

private:
    TMainForm &FForm;
    // QPointer turns null if a window is destroyed during the switch, and the destructor then
    // passes over it.
    QPointer<QWidget> FCanvasWindow;
    QPointer<QWidget> FAnimationWindow;
};

// Takes ownership of the event. When the event queue is not initialized the event is simply
// dropped, so nothing may depend on its being handled.
void processNow(std::unique_ptr<TAppEvent> event)
{
    if (isAppEventQueueInitialized())
        appEventQueue().process(std::move(event));
}

} // namespace

// Reads the project address kept as tab data; the tab does not own the project. Null has two
// meanings: the index is out of range, or the tab is the home tab, whose data is a null pointer.
// Callers that treat null as the home tab must rule out a bad index first, as updateProjectList
// does.
TProject *TMainForm::tabProject(int index) const
{
    if (index < 0 || index >= TabSetProjects->count())
        return nullptr;
    return static_cast<TProject *>(TabSetProjects->tabData(index).value<void *>());
}

// Returns -1 when no tab holds the project. Passing null finds the home tab, because that tab
// stores a null pointer.
int32_t TMainForm::getProjectTabIndex(TProject *project) const
{
    for (int i = 0; i < TabSetProjects->count(); ++i)
        if (tabProject(i) == project)
            return i;
    return -1;
}

// Keeps zoom and centre with the project so that they can be applied when it becomes current
// again. If a window or its drawing area does not exist, the values stored earlier stay as they
// are.
void TMainForm::storeViewStateInProject(TProject &project)
{
    if (FCanvasWindow && FCanvasWindow->drawingAreaFrame) {
        project.ZoomLevel = FCanvasWindow->drawingAreaFrame->getScale();
        project.zoomCenter = FCanvasWindow->drawingAreaFrame->getZoomCenter();
    }
    if (FAnimationWindow && FAnimationWindow->drawingAreaFrame)
        project.ZoomLevelAnimWindow = FAnimationWindow->drawingAreaFrame->getScale();
    // switchProject reads this value back into the form when the project becomes current.
    project.ZoomValueZSP = ZoomValueZSP;
}

// Makes newProject current, or leaves no project current when it is null. Choosing the project
// that is already current ends early unless force is set, but its playback has been stopped and
// its tooling cancelled by then.
void TMainForm::switchProject(TProject *newProject, bool force)
{
    if (newProject != currentProject) {
        // An edit waiting in a window belongs to the project it was made in.
        if (currentProject)
            settleWaitingEdits(currentProject);
        finishFrameDelayEdit();
    }
    // Done before currentProject changes, so that neither playback nor a half-finished tool
    // operation carries on in a project that is no longer shown.
    if (TProject *current = currentProject) {
        stopPlayback(current);
        TOperationUtil::cancelAnyTooling(*current, false, false, false);
    }
    // Brings the tabs in line with the project manager first: a new project needs its tab before
    // it can be selected below, and an extracted one loses its tab here.
    updateProjectList();
    if (!newProject) {
        clearCurrentProject();
        for (int i = 0; i < TabSetProjects->count(); ++i)
            if (!tabProject(i)) {
                // clearCurrentProject does not select a tab, so the home tab is chosen here if
                // there is one.
                selectTabQuietly(i);
                break;
            }
        return;
    }
    if (newProject == currentProject && !force)
        return;
    // Must be taken before setCurrentProject, after which the two would always be equal. It is
    // false for a forced switch to the same project, which therefore keeps its window layout.
    const bool projectChanged = newProject != currentProject;
    if (!currentProject && toolManager())
        toolManager()->setActiveTool(tlPaintContinuous);
    if (FCanvasWindow)
        FCanvasWindow->setEnabled(false);
    if (FAnimationWindow)
        FAnimationWindow->setEnabled(false);
    // Disabled widgets get no mouse or keyboard input, so the user cannot act on a half-switched
    // project. The guard below turns this window on again.
    setEnabled(false);
    {
        TSwitchGuard guard(*this, FCanvasWindow, FAnimationWindow);
        TProject *oldProject = currentProject;
        // Sent while currentProject is still the old project; peProjectChanged follows once the
        // new one is set. Handlers that need the old state must use this first event.
        processNow(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peProjectChanging}, oldProject));
        // A project being closed has already been taken out of the manager by closeProject, so its
        // view state is not stored any more.
        if (oldProject && projectManager() && projectManager()->exists(oldProject))
            storeViewStateInProject(*oldProject);
        setCurrentProject(newProject);
        processNow(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peProjectChanged}, newProject));
        // Quietly, because a normal tab change would come back through onTabSelected into this
        // method.
        selectTabQuietly(getProjectTabIndex(newProject));
        updateApplicationTitle();
        // From here the controls and windows take over the new project's settings one after
        // another. View and colour palette updates stay suspended meanwhile and are let through
        // again before the full refresh at the end of the block.
        if (TDrawingFramework *framework = canvasDrawingFramework())
            framework->ignoreViewUpdates = true;
        FSkipColorPaletteUpdates = true;
        checkItem("miEnablePatternDrawing", newProject->isPatternDrawingEnabled());
        checkItem("miShowPatternBorderGrid",
                  newProject->gridSettings() && newProject->gridSettings()->showPatternRepeatGrid);
        ZoomValueZSP = newProject->ZoomValueZSP;
        updatePlaneEditModeControls();
        if (FAnimationWindow)
            FAnimationWindow->applyProjectSettings(newProject);
        // While the full-screen window exists it takes the project's settings in place of the
        // canvas window, whose drawing area is then not made active here.
        if (FFullScreenWindow) {
            FFullScreenWindow->applyProjectSettingsFromActiveProject();
        } else if (FCanvasWindow) {
            FCanvasWindow->applyProjectSettings(newProject);
            if (TDrawingFramework *framework = canvasDrawingFramework(); framework && FCanvasWindow->drawingAreaFrame) {
                framework->setActiveDrawingArea(FCanvasWindow->drawingAreaFrame);
                framework->repositionViews(FCanvasWindow->drawingAreaFrame->getVisibleProjectArea(), false);
            }
        }
        enableProjectSpecificControls(true);
        applyCurrentProjectSettings();
        updateCanvasTransparency();
        if (projectChanged)
            applyProjectWindowLayout(*newProject);
        if (FCanvasWindow) {
            FCanvasWindow->setEnabled(true);
            FCanvasWindow->show();
        }
        if (FAnimationWindow)
            FAnimationWindow->setEnabled(true);
        // Lifted before the refresh below, which would otherwise run with its updates still
        // suspended. The guard repeats this for the case that the block is left early.
        if (TDrawingFramework *framework = canvasDrawingFramework())
            framework->ignoreViewUpdates = false;
        FSkipColorPaletteUpdates = false;
        actionCloseOtherProjects->setEnabled(projectManager() && projectManager()->getCount() > 1);
        enableItem("miCloseOtherProjects", actionCloseOtherProjects->isEnabled());
        handleUiUpdateEvent(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueForegroundColorSelector,
                                                 ueBackgroundColorSelector, ueDimensions, ueAnimationSettings,
                                                 ueOpacitySelector, ueQuickSigns, uePixelSelectionChanged, ueLayers,
                                                 uePlaneEditModeChanged, ueColorPalettes, ueBrushContainer,
                                                 ueTileLibrary});
    }
    // The guard is gone by now and the main window enabled again. The focus call has to wait for
    // that, since Qt gives no focus to a disabled widget.
    updateCanvasTransparency();
    if (FCanvasWindow)
        FCanvasWindow->setFocus();
    if (toolManager() && toolManager()->getActiveTool(false))
        toolManager()->reprepareActiveTool();
}

// Leaves the program with no current project but closes none: the project stays in the manager and
// keeps its tab. Also works when nothing was current, and then just resets the windows and
// controls.
void TMainForm::clearCurrentProject()
{
    finishFrameDelayEdit();
    if (TProject *current = currentProject) {
        TOperationUtil::cancelAnyTooling(*current, false, true, false);
        FFullScreenWindow.reset();
        // Has to come before setCurrentProject(nullptr) and before the canvas drops its settings,
        // while zoom and centre still belong to this project.
        if (projectManager() && projectManager()->exists(current))
            storeViewStateInProject(*current);
    }
    setCurrentProject(nullptr);
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->setActiveDrawingArea(nullptr);
    if (FCanvasWindow) {
        FCanvasWindow->applyProjectSettings(nullptr);
        // Without a project the canvas window stays visible only for the home screen, and only
        // while at least one tab is left.
        FCanvasWindow->setVisible(homeScreenVisible && TabSetProjects->count() > 0);
    }
    enableProjectSpecificControls(false);
    // The File menu's frame imports are not among the locked menus: they go off here.
    updateLayerDependentMenuItems();
    updateGradientDisplay();
    updateProjectList();
    updateApplicationTitle();
    UpdateAnimationControls();
    updateCanvasTransparency();
    // The windows that show the project's own things turn away from it too, the tile palette
    // and the tool bar's controls of its tiles and of its alpha plane among them.
    updateTileMappingMenus();
    updateOpacityControls();
    checkBoxMixPaintWhenAlpha->setVisible(false);
    handleUiUpdateEvent(TUiUpdateElementsSet{ueColorPalettes, ueBrushContainer, ueLayers});
    // Sent last, with a null project, when currentProject is already cleared. Handlers waiting for
    // peProjectChanged, such as the one for plug-in commands, thus also learn that no project is
    // current.
    processNow(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peProjectChanged}, nullptr));
}

// Returns true once the project is closed. False means it stays open: there is no manager, the
// project is not in it, it was playing, the question was cancelled, or saving did not succeed. A
// null project stands for closing the home tab.
bool TMainForm::closeProject(TProject *projectToClose)
{
    TProjectManager *manager = projectManager();
    if (!manager)
        return false;
    // A delay still being typed counts as a change before the question about unsaved changes.
    finishFrameDelayEdit();
    // So does every other edit a window holds for the project.
    if (projectToClose)
        settleWaitingEdits(projectToClose);
    if (!projectToClose) {
        // Leaves the home screen for the first project, or for no project at all if the manager is
        // empty.
        switchProject(manager->getCount() > 0 ? manager->getProject(0) : nullptr, false);
        for (int i = TabSetProjects->count() - 1; i >= 0; --i)
            if (!tabProject(i))
                removeTabQuietly(i);
        TabSetProjects->setVisible(TabSetProjects->count() > 0);
        return true;
    }
    if (!manager->exists(projectToClose))
        return false;
    // A request to close a playing project only stops the playback. The project closes when it is
    // asked for again.
    if (isPlaying(projectToClose)) {
        stopPlayback(projectToClose);
        return false;
    }
    if (projectToClose->unsavedChanges()) {
        const int32_t answer = messageDlg(getTextValue(QStringLiteral("STRING_CONST.1001")) +
                                              QFileInfo(projectToClose->fileName()).fileName() +
                                              getTextValue(QStringLiteral("STRING_CONST.1002")),
                                          mtWarning, {mbYes, mbNo, mbCancel});
        // Any answer other than Yes or No, such as Cancel, keeps the project open. No goes on
        // without saving.
        if (answer != mrYes && answer != mrNo)
            return false;
        // A project saved before goes to its file, any other asks for a name.
        if (answer == mrYes && !FFileCommands->saveProjectWithDialog(projectToClose, false, true))
            return false;
    }
    // The neighbour to the right becomes current, or the left one when the last project closes.
    // With three projects, closing index 0 gives 1 and closing index 2 gives 1; closing a single
    // project leaves next null.
    const int32_t index = manager->indexOf(projectToClose);
    TProject *next = nullptr;
    if (manager->getCount() > 1)
        next = manager->getProject(index + 1 < manager->getCount() ? index + 1 : index - 1);
    // Out of the manager but still alive: currentProject may point to this project until
    // switchProject has moved on, and that method still stops its playback and cancels its
    // tooling. Deleting it here would leave those calls with a dead object.
    std::unique_ptr<TProject> extracted = manager->extractProject(projectToClose);
    switchProject(next, false);
    // Runs before the project is destroyed, so that no tab keeps its address. Counting down keeps
    // the remaining indexes valid after a removal.
    for (int i = TabSetProjects->count() - 1; i >= 0; --i)
        if (tabProject(i) == projectToClose)
            removeTabQuietly(i);
    extracted.reset();
    releaseFreedMemory();
    TabSetProjects->setVisible(TabSetProjects->count() > 0);
    return true;
}

// Does nothing while the current project plays, and stops without closing any project if
// saveModifiedProjects returns false.
void TMainForm::closeAllProjects()
{
    if (isPlaying(currentProject))
        return;
    finishFrameDelayEdit();
    if (!FFileCommands->saveModifiedProjects(true))
        return;
    // First no project is current, then the projects are deleted, so currentProject never points
    // to a deleted one.
    clearCurrentProject();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (TProjectManager *manager = projectManager())
        while (manager->getCount() > 0)
            manager->deleteProject(manager->getProject(0));
    QApplication::restoreOverrideCursor();
    // The tabs still hold the addresses of the deleted projects until this call removes them.
    updateProjectList();
}

// Keeps the current project and deletes the others, unless saveModifiedProjects returns false. No
// switch is needed, because the current project does not change.
void TMainForm::closeOtherProjects()
{
    if (!FFileCommands->saveModifiedProjects(true))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (TProjectManager *manager = projectManager()) {
        while (manager->getCount() > 1) {
            TProject *other = nullptr;
            // The search starts over on each pass, because a deletion shifts the positions in the
            // manager.
            for (int32_t i = 0; i < manager->getCount() && !other; ++i)
                if (manager->getProject(i) != currentProject)
                    other = manager->getProject(i);
            if (!other)
                break;
            manager->deleteProject(other);
        }
    }
    QApplication::restoreOverrideCursor();
    updateProjectList();
}

// Changes the tab without switching projects: onTabSelected returns at once while the flag is set.
// The earlier flag value is put back instead of false, so a call made while handlers are already
// detached does not attach them too soon.
void TMainForm::selectTabQuietly(int index)
{
    const bool detached = FTabHandlersDetached;
    FTabHandlersDetached = true;
    TabSetProjects->setCurrentIndex(index);
    FTabHandlersDetached = detached;
}

// Removing the selected tab makes Qt select another one, which would otherwise start a project
// switch through onTabSelected.
void TMainForm::removeTabQuietly(int index)
{
    const bool detached = FTabHandlersDetached;
    FTabHandlersDetached = true;
    TabSetProjects->removeTab(index);
    FTabHandlersDetached = detached;
}

// Matches the tabs to the manager's projects and keeps existing tabs in their order. With tabs
// home, A, B and projects B, C, and the home screen visible, A goes, B and home stay, and C is
// added at the end: home, B, C. The selection is restored without switching projects.
void TMainForm::updateProjectList()
{
    const bool detached = FTabHandlersDetached;
    FTabHandlersDetached = true;
    const int selectedIndex = TabSetProjects->currentIndex();
    // Pointers read from tabs are only compared here, not dereferenced, because closeAllProjects
    // and closeOtherProjects call this after deleting projects.
    TProject *selectedProject = tabProject(selectedIndex);
    const bool homeSelected = selectedIndex >= 0 && !selectedProject;

    // Starts with all projects of the manager; each one that already has a tab is taken out, so
    // what remains needs a new tab.
    std::vector<TProject *> work;
    bool homeEntry = homeScreenVisible;
    TProjectManager *manager = projectManager();
    if (manager)
        for (int32_t i = 0; i < manager->getCount(); ++i)
            work.push_back(manager->getProject(i));
    for (int i = TabSetProjects->count() - 1; i >= 0; --i) {
        TProject *project = tabProject(i);
        if (!project) {
            // The first home tab found uses up the wish for one. If the home screen is hidden, or
            // another home tab turns up, that tab is removed.
            if (homeEntry)
                homeEntry = false;
            else
                TabSetProjects->removeTab(i);
            continue;
        }
        auto found = std::find(work.begin(), work.end(), project);
        if (found == work.end())
            TabSetProjects->removeTab(i);
        else
            work.erase(found);
    }
    for (TProject *project : work) {
        const int index = TabSetProjects->addTab(project->getFilenameShortLabel(fnlmImageAnimIfNoProject));
        TabSetProjects->setTabData(index, QVariant::fromValue<void *>(project));
    }
    // Still true only if the home screen is visible and no tab for it was found. It goes in front
    // of the project tabs.
    if (homeEntry) {
        TabSetProjects->insertTab(0, getTextValue(QStringLiteral("STRING_CONST.magnifyWindow.title.homeScreen")));
        TabSetProjects->setTabData(0, QVariant::fromValue<void *>(nullptr));
    }
    int reselect = -1;
    for (int i = 0; i < TabSetProjects->count(); ++i)
        if ((selectedProject && tabProject(i) == selectedProject) || (homeSelected && !tabProject(i)))
            reselect = i;
    // The previously selected tab is gone, so the current project's tab is taken. If that is
    // missing too, the selection Qt has made stays.
    if (reselect < 0 && currentProject)
        reselect = getProjectTabIndex(currentProject);
    if (reselect >= 0)
        TabSetProjects->setCurrentIndex(reselect);
    TabSetProjects->setVisible(TabSetProjects->count() > 0);
    FTabHandlersDetached = detached;
    updateProjectTabMenu();
}

void TMainForm::updateProjectTabCaption(TProject *project)
{
    if (!project)
        return;
    const int index = getProjectTabIndex(project);
    if (index >= 0)
        TabSetProjects->setTabText(index, project->getFilenameShortLabel(fnlmImageAnimIfNoProject));
}

// With a project the title is its label, a dash and the program text; without one it is the
// program text alone.
void TMainForm::updateApplicationTitle()
{
    const QString title = currentProject ? currentProject->getFilenameShortLabel(fnlmImageAnimIfNoProject)
                                         : getTextValue(QStringLiteral("STRING_CONST.100C"));
    setWindowTitle(currentProject ? title + QStringLiteral(" - ") + getTextValue(QStringLiteral("STRING_CONST.100C"))
                                  : title);
}

// Qt reports -1 when no tab is left. The home tab gives a null project, which switchProject takes
// as leaving the current one. A project the manager no longer knows is ignored, as its address may
// be stale.
void TMainForm::onTabSelected(int index)
{
    if (FTabHandlersDetached || index < 0)
        return;
    TProject *project = tabProject(index);
    if (!project || (projectManager() && projectManager()->exists(project)))
        switchProject(project, false);
}

// Carries a dragged tab's new place over to the manager's order. The home tab has no place there,
// so only project tabs to the left are counted: with home, A, B, C, dragging C to index 1 gives
// position 0, and C moves from 2 to 0.
void TMainForm::onTabMoved(int from, int to)
{
    Q_UNUSED(from);
    if (FTabHandlersDetached)
        return;
    TProject *project = tabProject(to);
    TProjectManager *manager = projectManager();
    if (!project || !manager || !manager->exists(project))
        return;
    int32_t position = 0;
    for (int i = 0; i < to; ++i)
        if (tabProject(i))
            ++position;
    const int32_t current = manager->indexOf(project);
    if (position != current)
        manager->moveBefore(current, position);
}

void TMainForm::onTabCloseRequested(int index)
{
    TProject *project = tabProject(index);
    if (!project) {
        // Cleared first, because updateProjectList, reached through closeProject, would otherwise
        // keep the home tab.
        homeScreenVisible = false;
        closeProject(nullptr);
        return;
    }
    closeProject(project);
}

void TMainForm::popupProjectTabMenu(const QPoint &position)
{
    const int index = TabSetProjects->tabAt(position);
    // The tab under the mouse is selected before the menu opens, since commands such as
    // ptmiCloseProject act on currentProject. This change is deliberately not quiet: onTabSelected
    // has to switch the project.
    if (index >= 0 && tabProject(index))
        TabSetProjects->setCurrentIndex(index);
    PopupMenuProjectTab->popup(TabSetProjects->mapToGlobal(position));
}

// The save and close rows follow the selected tab, so they are off on the home tab, while the two
// rows for several projects depend on how many the manager holds.
void TMainForm::updateProjectTabMenu()
{
    const bool hasProject = tabProject(TabSetProjects->currentIndex()) != nullptr;
    for (const char *name : {"ptmiSaveProject", "ptmiSaveProjectAs", "ptmiCloseProject"})
        enableItem(name, hasProject && isCommandAvailable(name));
    TProjectManager *projects = projectManager();
    enableItem("ptmiCloseAllOthers", actionCloseOtherProjects->isEnabled() && projects && projects->getCount() > 1 &&
                                         isCommandAvailable("ptmiCloseAllOthers"));
    enableItem("ptmiCloseallProjects", projects && projects->getCount() > 0 && isCommandAvailable("ptmiCloseallProjects"));
}

void TMainForm::connectProjectTabCommands()
{
    // The tab menu's new-project row is the File menu's item clicked.
    connectItem("miTabsCreateNewProject", [this] { triggerItem("miCreateProject"); });
    connectItem("ptmiSaveProject", [this] { triggerItem("miSaveProject"); });
    connectItem("ptmiSaveProjectAs", [this] {
        if (!isPlaying(currentProject))
            triggerItem("miSaveProjectas");
    });
    connectItem("ptmiCloseProject", [this] { closeProject(currentProject); });
    connectItem("ptmiCloseAllOthers", [this] { closeOtherProjects(); });
    connectItem("ptmiCloseallProjects", [this] { closeAllProjects(); });
    updateProjectTabMenu();
}

void TMainForm::initializeProjectTabBarPainter()
{
    // The tabs in the colours of the active style (a dark skin included): the bar in the window
    // colour with the style's border, each tab as a button, the selected one highlighted.
    const QPalette palette = TabSetProjects->palette();
    // Gives the colour as text in the form #rrggbb, which the style sheet accepts. The colours are
    // fixed at the time of the call, so a later palette change needs another call.
    auto name = [&palette](QPalette::ColorRole role) { return palette.color(QPalette::Active, role).name(); };
    TabSetProjects->setStyleSheet(
        QStringLiteral("QTabBar { background: %1; color: %2; border: 1px solid %3; }"
                       "QTabBar::tab { background: %4; color: %2; border: 1px solid %3; padding: 2px 8px; }"
                       "QTabBar::tab:selected { background: %5; color: %6; }")
            .arg(name(QPalette::Window), name(QPalette::ButtonText), name(QPalette::Mid), name(QPalette::Button),
                 name(QPalette::Highlight), name(QPalette::HighlightedText)));
}

void TMainForm::btnAllProjectsClick()
{
    fillProjectPopupMenu(PopupMenuAllProjects, [this](int32_t projectId) {
        // The project may have closed while the menu was open.
        if (TProjectManager *projects = projectManager())
            if (TProject *found = projects->findById(projectId))
                switchProject(found, false);
    });
    // popup returns at once; the callback above runs later, when an entry is chosen, and so gets
    // an id to look up instead of a project pointer.
    PopupMenuAllProjects->popup(btnAllProjects->mapToGlobal(QPoint(0, 0)));
}

int TMainForm::projectTabCount() const
{
    int count = 0;
    for (int i = 0; i < TabSetProjects->count(); ++i)
        if (tabProject(i))
            ++count;
    return count;
}

void TMainForm::shortCutNextProjectClick()
{
    // Stepping needs a second project to step to (the home tab does not count).
    const int count = TabSetProjects->count();
    if (projectTabCount() < 2)
        return;
    // Wraps around at the end and steps once more over the home tab, of which there is at most
    // one. With home, A, B and B selected, (2 + 1) % 3 gives home, and the second step gives A.
    int index = (TabSetProjects->currentIndex() + 1) % count;
    if (!tabProject(index))
        index = (index + 1) % count;
    // Not quiet, so that onTabSelected carries out the switch.
    TabSetProjects->setCurrentIndex(index);
}

void TMainForm::shortCutPreviousProjectClick()
{
    const int count = TabSetProjects->count();
    if (projectTabCount() < 2)
        return;
    // Adding count keeps the remainder from going negative. With home, A, B and A selected, index
    // 0 is home, and the next step (0 - 1 + 3) % 3 gives B.
    int index = (TabSetProjects->currentIndex() - 1 + count) % count;
    if (!tabProject(index))
        index = (index - 1 + count) % count;
    TabSetProjects->setCurrentIndex(index);
}

// Ignored without a project. The frame number is passed on as it comes, without a range check
// here, and the canvas, animation and palette displays are then refreshed for the new frame.
void TMainForm::onTimeLineFrameChangeRequested(int32_t frame)
{
    if (!currentProject)
        return;
    currentProject->setActiveFrameIndex(frame);
    handleUiUpdateEvent(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueAnimationSettings, ueColorPalettes});
}
