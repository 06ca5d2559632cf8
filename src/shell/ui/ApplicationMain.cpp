#include "shell/ui/ApplicationMain.h"

#include "canvas/BitmapFontTileLabels.h"
#include "canvas/ui/AnimationWindow.h"
#include "canvas/ui/MagnifyWindow.h"
#include "canvas/ui/PlaybackAudioPlayer.h"
#include "commands/ProcessingUtil.h"
#include "commands/ui/DlgColorImport.h"
#include "commands/ui/DlgEditGradient.h"
#include "commands/ui/DlgEditKeyFrame.h"
#include "commands/ui/DlgPrint.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "commands/ui/DlgLayers.h"
#include "commands/ui/DlgLightTableSettings.h"
#include "commands/ui/DlgModifyColorChannel.h"
#include "commands/ui/DlgReduceColors.h"
#include "commands/ui/DlgSingleColorEdit.h"
#include "commands/ui/FrameGradientList.h"
#include "commands/ui/LayerDialogOpener.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "painting/DrawingFramework.h"
#include "project/CurrentProject.h"
#include "commands/LayerCommands.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "core/ApplicationState.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "core/ProcessorFeatures.h"
#include "core/RecentFiles.h"
#include "core/LanguageFile.h"
#include "core/Notifications.h"
#include "core/ui/BaseForm.h"
#include "core/ui/ControlStringLists.h"
#include "core/ui/NotificationForm.h"
#include "core/ui/QtDialogService.h"
#include "core/ui/SpinEditTrackBar.h"
#include "core/ui/ToolingForm.h"
#include "core/ui/UiUtils.h"
#include "fileio/HalftonePatternManager.h"
#include "fileio/ui/DlgAnimStrip.h"
#include "fileio/ui/DlgAviCompression.h"
#include "mainwindow/ui/FixedMainMenu.h"
#include "mainwindow/ui/MainForm.h"
#include "painting/BitmapBrush.h"
#include "platform/SecondInstance.h"
#include "project/ui/DlgAskLayerFlatteningOptions.h"
#include "shell/ApplicationStartup.h"
#include "shell/CrashHandling.h"
#include "shell/KeyboardShortcuts.h"
#include "shell/ModelStartup.h"
#include "shell/WindowLayout.h"
#include "shell/ui/FrameHomeScreen.h"
#include "shell/ui/ProgramEndHandling.h"
#include "shell/ui/ShellServices.h"
#include "shell/ui/StartupWindows.h"
#include "shell/ui/UiStyle.h"
#include "tilemap/ui/DlgTilePalette.h"
#include "tools/ui/DlgBrushContainer.h"
#include "tools/ui/DlgCreateTextBrush.h"
#include "tools/ui/DlgHalftonePatternManagement.h"
#include "tools/ui/DlgToolOptions.h"
#include "tools/ui/HalftonePatternSlotRenderer.h"
#include "tools/ui/MouseWheelForms.h"

#include <QPointer>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <exception>
#include <memory>
#include <utility>

namespace {

TStartupWindowHooks startupWindowHooks;

// How long a hint stays on the screen.
constexpr int32_t hintHidePause = 4000;

// Ends the event loop once the main form has closed. The tool windows stay open while the form
// closes (the canvas window refuses to close by itself), so the toolkit's own rule of quitting
// with the last window never applies.
class TMainFormCloseWatcher : public QObject {
public:
    explicit TMainFormCloseWatcher(QWidget *form) : QObject(form), FForm(form) { form->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The form may still refuse; whether it closed is known once the event was handled.
        if (watched == FForm && event->type() == QEvent::Close)
            QTimer::singleShot(0, this, [this] {
                if (!FForm->isVisible())
                    QCoreApplication::exit(0);
            });
        return false;
    }

private:
    QWidget *FForm;
};

} // namespace

bool TKarvelloApplication::notify(QObject *receiver, QEvent *event)
{
    return deliverApplicationEvent(*event, [&] { return QApplication::notify(receiver, event); });
}

void registerStartupWindowHooks(TStartupWindowHooks hooks)
{
    startupWindowHooks = std::move(hooks);
}

void registerApplicationServices()
{
    // The window layer's side of the model's hooks: notifications appear as windows, and the
    // language file reaches the items of the controls' lists.
    setNotificationDisplay(showNotificationWindow);
    setStringListPropertyProvider(controlStringListProperties);
    setApplicationHintHidePause(hintHidePause);
    // A command that fails under its shortcut is an error that reached the event loop.
    TFixedMainMenu::setClickExceptionHandler(
        [](const std::exception &) { handleEscapedException(std::current_exception()); });
    registerModelStartupHook(mhFontManager, initializeBitmapFonts, finalizeBitmapFonts);
    registerModelStartupHook(mhToolingForms, initializeToolingForms, finalizeToolingForms);
    registerModelStartupHook(mhWindowLayoutManager, initializeWindowLayoutManager, finalizeWindowLayoutManager);
    registerModelStartupHook(mhSpinEditDecoratorList, initializeSpinEditDecoratorList, finalizeSpinEditDecoratorList);
    // The pattern list is made when the preferences are read.
    registerHalftonePatternManager();
    registerModelStartupHook(mhSharedGradientListFrame, initializeSharedGradientListFrame,
                             finalizeSharedGradientListFrame);
    // Update check, file types, help and the shortcut editor.
    registerShellServices();
    registerStartupWindows();
}

void unregisterApplicationServices()
{
    unregisterShellServices();
    unregisterStartupWindows();
    TFixedMainMenu::setClickExceptionHandler({});
    setApplicationHintHidePause(0);
    setStringListPropertyProvider({});
    setNotificationDisplay({});
    // The notifications still on the screen go with the display that showed them.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *notification = qobject_cast<TDlgNotification *>(window))
            notification->close();
}

void registerApplicationDialogs()
{
    // The model asks its questions through the windows registered here.
    registerLayerFlatteningOptionsDialog();
    registerReduceColorsDialog();
    registerTileColorImportDialog();
    installLayerDialogs();
    registerAnimStripDialogs();
    registerAviCompressionOptionsDialog();
    // The timeline's key-frame and audio dialogs.
    registerTimeLineDialogs();
    // Playback's sound plays through the system's audio output.
    registerPlaybackAudioPlayer();
    // The wheel actions leave the wheel to forms that handle it themselves.
    registerMouseWheelForms();
    installTextBrushDialog();
    // The brush tip the program starts with: round, one pixel, in the drawing colour.
    if (bitmapBrush())
        bitmapBrush()->createCircle(1, 1);
}

void unregisterApplicationDialogs()
{
    uninstallTextBrushDialog();
    unregisterMouseWheelForms();
    unregisterPlaybackAudioPlayer();
    unregisterTimeLineDialogs();
    unregisterAviCompressionOptionsDialog();
    unregisterAnimStripDialogs();
    uninstallLayerDialogs();
    unregisterReduceColorsDialog();
    unregisterLayerFlatteningOptionsDialog();
}

void releaseToolWindowHooks()
{
    // The show items go with the main form.
    setAnimationWindowVisibilityHook({});
    setLayersWindowShownHook({});
    registerToolOptionsVisibilityHook({});
    unregisterFloatingPaletteToolHooks();
    registerFloatingPaletteHostHooks({});
    unregisterColorEditorHooks();
}

std::unique_ptr<TMainForm> createMainWindow()
{
    auto form = std::make_unique<TMainForm>();
    // Dialogs without a place of their own centre on it, and those made for the model are owned
    // by it.
    setApplicationMainForm(form.get());
    createToolWindows(*form);
    if (keyboardShortcuts())
        keyboardShortcuts()->registerWindowsKeyboardHook();
    installTerminationBackupOffer(*form);
    return form;
}

void destroyMainWindow(std::unique_ptr<TMainForm> &form)
{
    if (!form)
        return;
    releaseToolWindowHooks();
    if (keyboardShortcuts())
        keyboardShortcuts()->unregisterWindowsKeyboardHook();
    form.reset();
    setApplicationMainForm(nullptr);
}

void createToolWindows(TMainForm &mainForm)
{
    // Owned by the main form: they go with it.
    auto *preview = new TAnimationWindow(&mainForm);
    auto *canvas = new TmagnifyWindow(&mainForm);
    mainForm.setToolWindows(canvas, preview);
    installBrushContainerWindow(mainForm);
    new TDlgFloatingPalette(&mainForm);
    registerFloatingPaletteHostHooks(
        {[form = QPointer<TMainForm>(&mainForm)](const std::vector<TShortCut> &shortcuts) {
            if (form)
                form->FWindowSpecificShortcuts = shortcuts;
        }});
    // The pipette and the stencil tool reach the palette window.
    registerFloatingPaletteToolHooks();
    // The colour editor and the gradient editor for the palette window, the pickers and the grid.
    registerColorEditorHooks();
    registerGradientEditorHooks();
    new TDlgLayers(&mainForm);
    auto *toolOptions = new TDlgToolOptions(&mainForm);
    installTilePaletteWindow(mainForm);
    // The gradient editor's pattern preview draws with the pattern dialog's renderer.
    registerHalftonePatternDialogHooks({selectHalftonePatternWithDialog,
                                        THalftonePatternSlotRenderer::renderFixedTransitionPattern,
                                        THalftonePatternSlotRenderer::renderScaledHalftonePattern});

    auto toggle = [](QWidget *window) {
        return [window] { window->setVisible(!window->isVisible()); };
    };
    mainForm.registerCommand("miShowToolOptions", toggle(toolOptions));
    if (QAction *item = mainForm.menuItem("miShowLayerWindow"))
        setLayersWindowShownHook([item](bool shown) { item->setChecked(shown); });
    // The preview window checks its show item when it is shown and clears it when hidden.
    if (QAction *item = mainForm.menuItem("miShowAnimationWindow"))
        setAnimationWindowVisibilityHook([item](bool visible) { item->setChecked(visible); });
    if (QAction *item = mainForm.menuItem("miShowToolOptions"))
        registerToolOptionsVisibilityHook([item](bool visible) { item->setChecked(visible); });
    mainForm.registerCommand("miEditLayerProperties", [] {
        if (currentProject)
            TLayerUtils::editLayerSettings(*currentProject, currentProject->getLayerStack().getActiveLayer());
    });
    mainForm.registerCommand("shortCutLightTableSettings", [&mainForm] {
        showLightTableSettingsDialog(&mainForm, currentProject, getDrawingFramework(), true);
    });
    mainForm.registerCommand("miChangeColorChannelBits", [&mainForm] {
        if (!currentProject)
            return;
        TProject *project = currentProject;
        TProcessingUtil::cancelAnyTooling(project, false, false, false);
        TDlgModifyColorChannel dialog(&mainForm, project);
        dialog.exec();
        mainForm.switchProject(project, true);
    });
    mainForm.registerCommand("miPrint", [&mainForm] { showPrintDialog(&mainForm, currentProject); });
    // Shortcut editor, preferences, help.
    connectShellCommands(mainForm);
    installStartupWindowCommands(mainForm);
    // After the start-up windows, which set the home screen's actions afresh.
    homeScreenActions().loadBrushContainer = loadBrushContainerFile;
}

std::unique_ptr<TSecondInstanceServer> listenForLaterStarts(TMainForm &form, const QString &serverName)
{
    auto server = std::make_unique<TSecondInstanceServer>(
        [&form](uint32_t wParam, uint32_t lParam) { return form.secondInstanceMessage(int32_t(wParam), int32_t(lParam)); });
    if (!server->listen(serverName))
        writeLogLine(QStringLiteral("Later starts of the program cannot reach this one."));
    return server;
}

int runApplication(int argc, char **argv)
{
    applyDpiAwareness();
    TKarvelloApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationName(QStringLiteral("Karvello 8"));
    installTerminateHandler();
    // The processor-feature limit (KARVELLO_CPU) is read once, now.
    processorFeatureLimit();
    // Boxes of the start-up (an unwritable user folder) come before any window.
    TQtDialogService dialogs;
    const TDialogServiceInstaller dialogInstaller(&dialogs);

    const QStringList arguments = QCoreApplication::arguments();
    const QString fileArgument = firstFileArgument(arguments);
    if (handOverOrAsk(fileArgument) != ssdStartHere)
        return 0;

    applicationReady = false;
    migrateOldSettings();
    registerApplicationServices();
    if (!initializeApplication(arguments)) {
        unregisterApplicationServices();
        finalizeApplication();
        return 1;
    }
    checkUpdaterFailure();
    QFile::remove(getLogFileName());
    if (startupWindowHooks.firstRunDialog && !appPresets.initialAppBehaviorDefined)
        startupWindowHooks.firstRunDialog();
    applyUiStyle();
    if (startupWindowHooks.splashWindow && preferences.showSplashScreen)
        startupWindowHooks.splashWindow();
    loadPluginList();
    registerApplicationDialogs();

    int result = 0;
    {
        std::unique_ptr<TMainForm> form = createMainWindow();
        // Declared after the form, so it stops before the form goes.
        const std::unique_ptr<TSecondInstanceServer> secondInstances = listenForLaterStarts(*form);
        // A logout or shutdown ends the program through its own close, after the backups.
        const TProgramEndHandling programEnd(*form);
        if (!fileArgument.isEmpty())
            form->queueFile(fileArgument);
        new TMainFormCloseWatcher(form.get()); // owned by the form
        form->show();
        result = QApplication::exec();
        secondInstances->close();
        destroyMainWindow(form);
    }
    unregisterApplicationDialogs();
    unregisterApplicationServices();
    finalizeApplication();
    return result;
}
