// The main window's own commands and its part of opening and saving files: the menu items of
// this window are connected here; the commands of later windows connect themselves.
#include "mainwindow/ui/MainForm.h"

#include "core/Log.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>

#include "canvas/CanvasDrawingFramework.h"
#include "canvas/ProjectPlayback.h"
#include "canvas/ui/AnimationWindow.h"
#include "canvas/ui/MagnifyWindow.h"
#include "commands/ui/DlgColorQuantization.h"
#include "commands/ui/DlgCreateProject.h"
#include "commands/ui/DlgSaveAllOptions.h"
#include "commands/ui/DlgSaveAnimationAsSingleImages.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "core/ApplicationState.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "painting/BitmapBrush.h"
#include "core/SharedGlobalUIValues.h"
#include "core/ui/PathCaption.h"
#include "core/ui/ToolingForm.h"
#include "fileio/ProjectManager.h"
#include "history/OperationUtil.h"
#include "mainwindow/FileCommands.h"
#include "platform/InputUtils.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectConfigurations.h"
#include "project/TimeLine.h"
#include "project/ui/DlgFrameExportSettings.h"
#include "tools/ui/Toolbox.h"

// Ties item names to handlers. The handlers read the global currentProject when they run, not
// while connecting, so they act on whichever project is current at the click. Several capture
// files by reference, so the object behind FFileCommands must stay the same one for as long as
// these connections can fire. The groups at the end are connected by further methods of this
// class.
void TMainForm::connectCommands()
{
    TMainFormFileCommands &files = *FFileCommands;
    files.initializeFileDialogs();
    // File menu.
    connectItem("miCreateProject", [this] { openNewProjectDialog(); });
    connectItem("miLoadProject", [&files] { files.openLoadProjectDialog(); });
    connectItem("miLoadImage", [&files] { files.LoadImage(true, true); });
    connectItem("miLoadAnimation", [&files] { files.LoadAnimation(true); });
    connectItem("miImportImage", [&files] { files.importImage(); });
    connectItem("miAppedAnimationFile", [&files] { files.appendAnimationFile(); });
    connectItem("miSaveProject", [&files] {
        if (currentProject)
            files.saveProjectWithDialog(currentProject, false, true);
    });
    connectItem("miSaveProjectas", [&files] {
        if (currentProject)
            files.saveProjectWithDialog(currentProject, true, true);
    });
    connectItem("miSaveProjectCopy", [&files] {
        if (currentProject)
            files.saveProjectWithDialog(currentProject, true, false);
    });
    // Returns early without a project, so neither the save nor the cursor refresh runs.
    connectItem("miSaveImageAs", [this, &files] {
        if (!currentProject)
            return;
        files.saveImageFile(currentProject, true);
        refreshCanvasCursor();
    });
    connectItem("miSaveImage", [&files] {
        if (!currentProject)
            return;
        const TFrameSettings *settings = currentProject->getActiveFrameSettings();
        // Missing frame settings give an empty name, which is handled below like a name without a
        // path.
        const QString name = settings ? settings->imageFileName : QString();
        // The flag is worked out from the stored name: "cat.png" has no slash and passes true, as
        // the save-as item does, while "/home/cat.png" passes false.
        files.saveImageFile(currentProject, !name.contains(QLatin1Char('/')));
    });
    connectItem("miSaveAnimationAs", [this, &files] {
        if (!currentProject)
            return;
        files.saveAnimationFile(currentProject, true);
        // Reports a file naming change for this project. The queue is checked first because
        // appEventQueue() is used only once it has been initialized.
        if (isAppEventQueueInitialized())
            appEventQueue().process(std::make_unique<TProjectEvent>(
                TProjectEventElementsSet{peProjectFileNamingChanged}, currentProject));
        refreshCanvasCursor();
    });
    connectItem("miSaveAnimation", [&files] {
        // Same rule as for a single image: an animation name without a slash, the empty name
        // included, passes true.
        if (currentProject)
            files.saveAnimationFile(currentProject, !currentProject->animationFileName.contains(QLatin1Char('/')));
    });
    connectItem("miSaveAnimationAsSingleImages", [&files] { files.saveAnimationAsSingleImages(currentProject); });
    connectItem("miSaveModifiedProjects", [&files] { files.saveModifiedProjects(false); });
    connectItem("miQuitApp", [this] {
        // The stop handler runs before close(), because close() sends a close event and that
        // handling should begin with the stop already done.
        StopBtnClick();
        close();
    });
    connectItem("miCloseProject", [this] { closeProject(currentProject); });
    connectItem("miCloseOtherProjects", [this] { closeOtherProjects(); });
    connectItem("miCloseAllProjects", [this] { closeAllProjects(); });
    connectProjectTabCommands();
    // Edit menu: undo and redo (the toolbox's buttons run them too).
    connectItem("miUndo", [] { TOperationUtil::executeStandardUndo(currentProject); });
    connectItem("miRedo", [] { TOperationUtil::executeStandardRedo(currentProject); });
    // Selection menu.
    connectItem("miLoadSelection", [&files] { files.loadSelection(); });
    connectItem("miSaveSelection", [&files] { files.saveSelection(); });
    // Hidden shortcut items of this window.
    connectItem("shortCutNextProject", [this] { shortCutNextProjectClick(); });
    connectItem("shortCutPreviousProject", [this] { shortCutPreviousProjectClick(); });
    connectItem("shortCutOpenProjectList", [this] { btnAllProjectsClick(); });
    // In these four shortcuts the first flag picks column (true) or row (false), the second insert
    // (true) or remove (false).
    connectItem("shortCutInsertPixelColumn", [this] { modifyPixelColumnOrRow(true, true); });
    connectItem("shortCutRemovePixelColumn", [this] { modifyPixelColumnOrRow(true, false); });
    connectItem("shortCutInsertPixelRow", [this] { modifyPixelColumnOrRow(false, true); });
    connectItem("shortCutRemovePixelRow", [this] { modifyPixelColumnOrRow(false, false); });
    connectItem("shortCutToggleAlphaPlane", [this] { toggleAlphaPlane(); });
    connectItem("shortCutBackgroundFixed", [this] { toolbox->toggleFixedBackground(); });
    // Goes through the menu item, so the shortcut shares that item's handler, and then also
    // changes the tool. The 3x3 shortcut below only triggers its item.
    connectItem("shortCut1x1BrushRound", [this] {
        triggerItem("miSinglePixelRound");
        gotoLastBrushDrawTool();
    });
    connectItem("shortCut1x1BrushSquare", [this] {
        triggerItem("miSinglePixelSquare");
        gotoLastBrushDrawTool();
    });
    connectItem("shortCutRound3x3Brush", [this] { triggerItem("miRoundBrush3x3"); });
    connectItem("shortcutFindShortcuts", [this] { shortcutFindShortcutsClick(); });
    connectItem("shortCutToggleSelectEditColorArea", [] {
        // The palette is looked up at each key press, so the shortcut does nothing while there is
        // no instance.
        if (TDlgFloatingPalette *palette = TDlgFloatingPalette::instance())
            palette->toggleSelectEditArea();
    });
    connectEditAndLayerCommands();
    connectFrameCommands();
    connectTileMapCommands();
    connectCreateCommands();
    connectGradientCommands();
    connectPaintModeCommands();
    connectBrushCommands();
    connectPluginCommands();
    connectMenuCommands();
}

bool TMainForm::isCommandAvailable(const char *name) const
{
    // An item counts as available when someone registered a handler for it.
    const QAction *item = menuItem(QString::fromLatin1(name));
    if (!item)
        return false;
    // An item that opens a submenu counts too, although no handler is registered for it. Handlers
    // are looked up by the item's object name; an unknown name has already returned false.
    return item->menu() != nullptr || FRegisteredCommands.contains(item->objectName());
}

// Returns with nothing changed when the dialog yields no project. Otherwise the brush colour is
// adjusted first, against the new project's active layer, and only then does the window switch to
// that project.
void TMainForm::openNewProjectDialog()
{
    TProject *project = showCreateProjectDialog(this);
    if (!project)
        return;
    // A new project never starts painting a shape brush in its transparent colour.
    TBitmapBrush *brush = bitmapBrush();
    const TProjectLayer *layer = project->getLayerStack().getActiveLayer();
    if (brush && sharedGlobalUIValues && layer && (brush->brushType() == BtRectangle || brush->brushType() == BtOval)) {
        const int32_t foreground = sharedGlobalUIValues->foregroundColor();
        // Both matches are needed: a brush whose colour differs from the foreground, or a
        // foreground that is not the layer's transparent colour, is left alone.
        if (foreground == brush->color() && foreground == layer->transparentColor()) {
            // The modulo wraps at the end of the range: background 7 gives 8, and background 255
            // gives 0, so the result still fits the uint8_t cast below.
            const int32_t next = (sharedGlobalUIValues->backgroundColor() + 1) % 256;
            selectForegroundColor(next, false);
            brush->setColors(uint8_t(next), brush->transparentColor());
        }
    }
    switchProject(project, false);
    // A new tile map opens with its tile palette when the user wants that window.
    if (project->isTileMappingEnabled() && appPresets.showTileLibraryWindow) {
        QAction *show = menuItem(QStringLiteral("miShowTilePaletteWindow"));
        // Triggering a checkable item flips it, so an item that is already checked must be skipped
        // or its window would be switched off.
        if (show && isCommandAvailable("miShowTilePaletteWindow") && !show->isChecked())
            show->trigger();
    }
}

void TMainForm::updateRecentFilesMenu()
{
    FFileCommands->updateRecentFilesMenu();
}

// Handlers pass on a position, not a path, so entries must be in the same order as the list held
// by FFileCommands, and the menu has to be rebuilt whenever that list changes.
void TMainForm::rebuildRecentFilesMenu(const QStringList &entries)
{
    QAction *recent = menuItem(QStringLiteral("miRecentFiles"));
    if (!recent || !recent->menu())
        return;
    QMenu *menu = recent->menu();
    // Clearing also deletes the actions the menu owns, and their connections with them, so no old
    // index can still be clicked.
    menu->clear();
    const QFontMetrics metrics(menu->font());
    for (int32_t i = 0; i < entries.size(); ++i) {
        // The label may be shortened to fit, measured in the menu's own font, so it cannot serve
        // as the file's path.
        QAction *item = menu->addAction(minimizeFileName(entries[i], metrics, 300));
        connect(item, &QAction::triggered, this, [this, i] { FFileCommands->recentFileMenuItemClick(i); });
    }
    // Through the lock's bookkeeping: while a tool waits, the state comes with the lock's end.
    enableItem("miRecentFiles", !entries.isEmpty());
}

void TMainForm::storeViewStateInProject(TProject *project)
{
    // Dereferencing selects the overload that takes a reference, so this is no recursion; a null
    // project is ignored.
    if (project)
        storeViewStateInProject(*project);
}

void TMainForm::refreshCanvasCursor()
{
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->cursorRefresh(false);
}

// Calls nest and must come in pairs. With true, true, false, false the depth runs 1, 2, 1, 0, and
// progress is reported only twice: +1 at the first call and -1 at the last. The progress id is
// obtained on first use and then kept.
void TMainForm::setBusyCursor(bool busy)
{
    // Work that reports nothing of its own is a job on the progress channel all the same: the
    // busy panel shows, and the windows are painted again as it starts.
    if (FBusyProgressId == 0)
        FBusyProgressId = newProgressId();
    if (busy) {
        // Qt keeps override cursors on a stack, so each call pushes one, nested calls included,
        // and each needs its own restore.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (FBusyDepth++ == 0)
            progress(FBusyProgressId, 1);
    } else {
        // The depth is tested before it is decremented, so it cannot drop below zero and an
        // unmatched false reports no progress.
        if (FBusyDepth > 0 && --FBusyDepth == 0)
            progress(FBusyProgressId, -1);
        QApplication::restoreOverrideCursor();
    }
}

bool TMainForm::confirmFrameExportSettings(TProject *project, bool askAlways, int32_t frameIndex)
{
    // The leading :: selects the free function; without it the call would find this method again
    // and recurse without end.
    return ::confirmFrameExportSettings(project, askAlways, frameIndex);
}

void TMainForm::bringToFront()
{
    // Clears only the minimized bit, so a maximized or full-screen window keeps that state. This
    // happens on the offscreen platform too, as the return comes later.
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    // Screens without a window system have no stacking order.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    // Raising this window can put it above the tool windows, which is why their host is raised
    // last.
    raise();
    activateWindow();
    // The tool windows stay above the main window, and above the canvas window, also where no
    // window manager keeps them there.
    raiseToolWindowHost();
}

bool TMainForm::isAnyMouseButtonDown()
{
    return TInputUtils::isAnyMouseButtonDown();
}

bool TMainForm::confirmColorQuantization(bool showAlphaImportSetting)
{
    return executeColorQuantizationDialog(this, showAlphaImportSetting);
}

bool TMainForm::askSaveAllOption(TSaveProjectOption &option)
{
    // The option travels on by non-const reference, so a choice made in the dialog can reach the
    // caller's variable.
    return askSaveAllOptionWithDialog(this, option);
}

TImageFileAccessor *TMainForm::askSaveAnimationAsSingleImages(TProject *project)
{
    // Here :: is needed because the method's name hides the free function, which also takes this
    // window as an argument.
    return ::askSaveAnimationAsSingleImages(this, project);
}
