#include "mainwindow/ui/MainForm.h"

#include <algorithm>
#include <new>

#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "canvas/CanvasWindowState.h"
#include "canvas/ProjectPlayback.h"
#include "canvas/ui/AnimationWindow.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "canvas/ui/FrameTimeLine.h"
#include "canvas/ui/MagnifyWindow.h"
#include "core/ApplicationState.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "core/DialogService.h"
#include "core/Log.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Memory.h"
#include "core/Notifications.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/StringUtils.h"
#include "core/TemporaryShortcutProcessor.h"
#include "core/TextTable.h"
#include "core/UserAction.h"
#include "core/ui/DelayedSubMenu.h"
#include "core/ui/SpinEditTrackBar.h"
#include "core/ui/VisualResources.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "core/ui/ToolingForm.h"
#include "core/ui/UiUtils.h"
#include "fileio/ProjectManager.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "mainwindow/FileCommands.h"
#include "mainwindow/MainFormState.h"
#include "mainwindow/ShortcutDispatch.h"
#include "mainwindow/ui/FixedMainMenu.h"
#include "mainwindow/ui/MainMenuDefinition.h"
#include "mainwindow/ui/MenuKeyContextMenus.h"
#include "mainwindow/ui/MenuShortcutAdapter.h"
#include "mainwindow/ui/WindowArranger.h"
#include "painting/BitmapBrush.h"
#include "painting/MathLib.h"
#include "painting/PaintModeSettings.h"
#include "platform/LocalDdeServer.h"
#include "platform/InputUtils.h"
#include "platform/LongWork.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "project/TimeLine.h"
#include "project/WaitingEdits.h"
#include "shell/WindowLayout.h"
#include "project/ui/DlgFrameExportSettings.h"
#include "shell/KeyboardShortcuts.h"
#include "shell/SharedUiColors.h"
#include "tilemap/TileMapEngineEvents.h"
#include "tools/CanvasTool.h"
#include "tools/MouseWheelProcessing.h"
#include "tools/ToolManager.h"
#include "tools/ui/Toolbox.h"

namespace {

// The version of the first start's arrangement, kept with the other settings. Earlier versions
// kept it in a settings file of its own (the application's default one): a value found only there
// is taken over once, so that the stored default layout is not arranged afresh.
int32_t storedAppStateVersion()
{
    const QString section = QStringLiteral("Misc");
    const QString name = QStringLiteral("appStateVersion");
    const int32_t version = readRegistryInteger(section, name, 0);
    if (version > 0)
        return version;
    QSettings oldPlace;
    const QString oldKey = section + QLatin1Char('/') + name;
    bool ok = false;
    const int32_t oldVersion = oldPlace.value(oldKey).toInt(&ok);
    if (!ok || oldVersion <= 0)
        return version;
    writeRegistryInteger(section, name, oldVersion);
    oldPlace.remove(oldKey);
    return oldVersion;
}

TMainForm *theMainForm = nullptr;
// The depth of event loops the idle work runs in when no command is running (the program's own
// loop): the least depth it has run in since the main window's first idle moment.
int idleLoopLevel = 0;

// The menu key's virtual key.
constexpr uint16_t menuKey = 93;

QString text(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

// The held Shift, Ctrl and Alt as a shortcut without a key.
TShortCut modifiersShortCut()
{
    const Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers();
    TShortCut shortCut = scNone;
    if (modifiers & Qt::ShiftModifier)
        shortCut |= scShift;
    if (modifiers & Qt::ControlModifier)
        shortCut |= scCtrl;
    if (modifiers & Qt::AltModifier)
        shortCut |= scAlt;
    return shortCut;
}

// The input events the key filter looks at once each.
bool isFilteredInputEvent(const QEvent &event)
{
    return event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease || event.type() == QEvent::Wheel;
}

QToolButton *makeButton(QWidget *parent, const char *name, const QString &caption, const QString &hint = {})
{
    auto *button = new QToolButton(parent); // owned by the parent
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setToolTip(hint);
    button->setStatusTip(hint);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    return button;
}

} // namespace

TMainForm *mainForm()
{
    return theMainForm;
}

void setMainFormDisabled(bool disabled)
{
    if (theMainForm)
        theMainForm->setEnabled(!disabled);
}

// --- creation ----------------------------------------------------------------------------------

namespace {

// The kinds of work the main window keeps open for a user's action (see TUserAction).
std::vector<int32_t> mainFormOpenWorkKinds;

// The histories of open projects holding a bracket that was opened after the mark (a serial of
// the brackets) and that nobody keeps open on purpose.
std::vector<TOperationHistory *> historiesWithBracketOpenedSince(int64_t mark)
{
    std::vector<TOperationHistory *> open;
    if (TProjectManager *projects = projectManager())
        for (int32_t i = 0; i < projects->getCount(); ++i)
            if (TProject *project = projects->getProject(i); project && project->operationHistory()) {
                TOperationHistory *history = project->operationHistory();
                if (history->isCombinedOperationOpen() && !history->isCombinedOperationKept() &&
                    history->combinedOperationSerial() > mark)
                    open.push_back(history);
            }
    return open;
}

} // namespace

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    theMainForm = this;
    // Disabled until the first idle moment.
    setEnabled(false);
    setMinimumSize(600, 500);
    // Until window layouts exist the window takes most of the screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        setGeometry(available.x(), available.y(), std::max(600, available.width() * 9 / 10),
                    std::max(500, available.height() * 9 / 10));
    }
    setAcceptDrops(true);
    setWindowTitle(text("STRING_CONST.100C"));
    if (isAppEventQueueInitialized())
        FAppEventHandler = appEventQueue().addHandler(std::make_unique<TMainFormAppEventHandler>(this));
    // The icon and cursor sheets, for this window and every other one.
    if (!visualResources()) {
        setVisualResources(TDlgVisualResources::create(this));
        FOwnsVisualResources = true;
    }
    setDrawingAreaCursorResolver(programCursor);
    FTemporaryShortcutProcessor = std::make_unique<TTemporaryShortcutProcessor>();
    FMainMenuStateController = std::make_unique<TMenuStateController>();
    FPreviousPaintMode = PMNone;
    FFileCommands = std::make_unique<TMainFormFileCommands>(*this);

    buildMenus();
    buildControls();
    connectCommands();

    if (QAction *item = menuItem(QStringLiteral("miSearchHelp")))
        item->setVisible(!preferences.useWebSiteHelp);
    if (QAction *item = menuItem(QStringLiteral("miRenderTileMap")))
        item->setVisible(false);

    if (sharedGlobalUIValues) {
        sharedGlobalUIValues->setForegroundDrawingColor(1);
        sharedGlobalUIValues->setBackgroundDrawingColor(0);
    }
    // Pop-up track bars under the three value boxes of the upper bar (nothing before the list
    // exists).
    addSpinEditTrackBar(spinEditOpacityForDrawing);
    addSpinEditTrackBar(spinEditBrushSize);
    if (TSpinEditTrackBarDecorator *decorator = addSpinEditTrackBar(spinEditPaintModeScale))
        decorator->setTrackBarPosition(tpRight);
    spinEditOpacityForDrawing->setValue(100);
    updateColorSelectors(true, true);
    // The paint-mode value box and the mix check box show the stored settings from the start.
    updatePaintModeValueDisplay();
    FDelayedSubMenuHandler = std::make_unique<TDelayedSubMenuHandler>();
    updateRecentFilesMenu();
    if (keyboardShortcuts())
        loadDefaultShortcutsFromMenu();
    DisableAnimationControls();

    // The brush the program starts with.
    fillBrushTipMenu();
    if (QAction *item = menuItem(QStringLiteral("miSinglePixelRound")))
        selectBrushTipItem(item);
    updateShortcutHints();
    lockProjectSpecificMenuEntries();

    // Formula errors while painting show in the status bar (the stroke goes on with index 0 where
    // the formula failed).
    if (TMathLib *lib = mathLib()) {
        QPointer<QLabel> label(StatusLabel);
        lib->setErrorLabel([label](const QString &error) {
            if (!label)
                return;
            if (QThread::currentThread() == label->thread())
                label->setText(error);
            else
                QMetaObject::invokeMethod(label, [label, error] {
                    if (label)
                        label->setText(error);
                });
        });
    }

    setProgressSink(this);
    setCanvasMainWindowSink(this);
    setCanvasCloseProjectHook([this](TProject *project) {
        if (project || currentProject)
            closeProject(project ? project : currentProject);
        else
            closeProject(nullptr);
    });
    setCanvasTransparencyUpdateHook([this] { updateCanvasTransparency(); });
    registerToolboxUndoRedo([this] { triggerItem("miUndo"); }, [this] { triggerItem("miRedo"); });
    setProjectListChangedCallback([this] {
        if (!applicationClosing)
            updateProjectList();
    });

    qApp->installEventFilter(this);
    // Installed after this window's filter, so it sees the context menus first.
    new TMenuKeyContextMenus(this, // owned by this window
                             [] { return keyboardShortcuts() && keyboardShortcuts()->handlesExtraKey(menuKey); });
    // Once for the process: the toolkit keeps its list of these unguarded against other threads,
    // so it is not changed again while they may be delivering events.
    static const bool deliveriesWatched =
        QInternal::registerCallback(QInternal::EventNotifyCallback, &TMainForm::eventDeliveryStarts);
    (void)deliveriesWatched;
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            appOnActivate();
        else if (state == Qt::ApplicationInactive)
            appOnDeactivate();
    });

    // The idle work runs whenever the event loop has been quiet for a moment.
    FIdleTimer = new QTimer(this);
    FIdleTimer->setInterval(50);
    connect(FIdleTimer, &QTimer::timeout, this, [this] { appOnIdle(); });
    FIdleTimer->start();

    timerExecuteStartupOperations = new QTimer(this);
    timerExecuteStartupOperations->setInterval(10);
    connect(timerExecuteStartupOperations, &QTimer::timeout, this, [this] { executeStartupOperation(); });
    timerProcessEnqeuedEvents = new QTimer(this);
    timerProcessEnqeuedEvents->setInterval(100);
    connect(timerProcessEnqeuedEvents, &QTimer::timeout, this, [this] {
        timerProcessEnqeuedEvents->stop();
        if (isAppEventQueueInitialized())
            appEventQueue().processQueuedEvents();
    });
    timerMemoryUsageDisplay = new QTimer(this);
    timerMemoryUsageDisplay->setInterval(3000);
    connect(timerMemoryUsageDisplay, &QTimer::timeout, this, [this] { updateMemoryUsageDisplay(); });
    timerMemoryUsageDisplay->start();
    timerExperimentalFeatureWarning = new QTimer(this);
    timerExperimentalFeatureWarning->setInterval(2000);
    connect(timerExperimentalFeatureWarning, &QTimer::timeout, this, [this] {
        if (panelExperimentalFeaturesActive->isVisibleTo(this) != preferences.enableMultiThreading)
            panelExperimentalFeaturesActive->setVisible(preferences.enableMultiThreading);
    });
    timerExperimentalFeatureWarning->start();
    timerResetTempShortCut = new QTimer(this);
    timerResetTempShortCut->setInterval(1000);
    connect(timerResetTempShortCut, &QTimer::timeout, this, [this] { resetTemporaryShortcut(); });
    updateMemoryUsageDisplay();

    // The busy cursor first: closing it closes its own job on the progress channel.
    mainFormOpenWorkKinds.push_back(registerOpenWorkKind(nestedOpenWorkKind(
        "busy cursor", [this] { return FBusyDepth; },
        [this](int32_t keep) {
            while (FBusyDepth > keep)
                setBusyCursor(false);
        })));
    // Ending the last job ends the long work: the input and the queued work it held go on, and a
    // tap of Escape it remembered is forgotten.
    mainFormOpenWorkKinds.push_back(registerOpenWorkKind(nestedOpenWorkKind(
        "jobs on the progress channel", [this] { return int32_t(FProgressSlots.size()); },
        [this](int32_t keep) {
            while (FProgressSlots.size() > keep && !FProgressOrder.isEmpty())
                progress(FProgressOrder.constLast(), -1);
        })));
    // A bracket of steps the action opened, in whichever project, is closed at its end unless its
    // owner keeps it open on purpose; one that was open before the action is not the action's.
    TOpenWorkKind brackets;
    brackets.name = "brackets of steps";
    brackets.mark = [] { return TOperationHistory::lastCombinedOperationSerial(); };
    brackets.openedSince = [](int64_t mark) { return int32_t(historiesWithBracketOpenedSince(mark).size()); };
    brackets.closeSince = [](int64_t mark) {
        for (TOperationHistory *history : historiesWithBracketOpenedSince(mark))
            history->closeCombinedOperation();
    };
    mainFormOpenWorkKinds.push_back(registerOpenWorkKind(std::move(brackets)));
}

TMainForm::~TMainForm()
{
    for (const int32_t kind : mainFormOpenWorkKinds)
        removeOpenWorkKind(kind);
    mainFormOpenWorkKinds.clear();
    qApp->removeEventFilter(this);
    if (TMathLib *lib = mathLib())
        lib->setErrorLabel({});
    FFullScreenWindow.reset();
    if (isAppEventQueueInitialized() && FAppEventHandler)
        appEventQueue().removeHandler(FAppEventHandler);
    FAppEventHandler = nullptr;
    if (progressSink() == this)
        setProgressSink(nullptr);
    if (canvasMainWindowSink() == this)
        setCanvasMainWindowSink(nullptr);
    setCanvasCloseProjectHook({});
    setCanvasTransparencyUpdateHook({});
    registerToolboxUndoRedo({}, {});
    setProjectListChangedCallback({});
    setDrawingAreaCursorResolver({});
    FFileCommands->storeFileDialogFolders();
    // The windows keep copies of their icons and cursors.
    if (FOwnsVisualResources)
        setVisualResources(nullptr);
    if (theMainForm == this)
        theMainForm = nullptr;
}

void TMainForm::buildMenus()
{
    FMainMenu = new TFixedMainMenu(this); // owned by the window
    setMenuBar(FMainMenu);
    buildMainMenu(*FMainMenu, *this);
    // The hidden shortcut items and the close actions live on the window too.
    actionCloseProject = new QAction(this);
    actionCloseProject->setObjectName(QStringLiteral("actionCloseProject"));
    actionCloseOtherProjects = new QAction(this);
    actionCloseOtherProjects->setObjectName(QStringLiteral("actionCloseOtherProjects"));
    actionCloseAllProjects = new QAction(this);
    actionCloseAllProjects->setObjectName(QStringLiteral("actionCloseAllProjects"));
    // The actions read as the menu items they stand for.
    for (QAction *action : {actionCloseProject, actionCloseOtherProjects, actionCloseAllProjects}) {
        const QString item = QStringLiteral("mi") + action->objectName().mid(6);
        if (QAction *menu = menuItem(item))
            action->setText(menu->text());
    }
    connect(actionCloseProject, &QAction::triggered, this, [this] { closeProject(currentProject); });
    connect(actionCloseOtherProjects, &QAction::triggered, this, [this] { closeOtherProjects(); });
    connect(actionCloseAllProjects, &QAction::triggered, this, [this] { closeAllProjects(); });
    for (QMenu *menu : FMainMenu->findChildren<QMenu *>()) {
        const QString name = menu->menuAction()->objectName();
        if (name == QLatin1String("miFile"))
            connect(menu, &QMenu::aboutToShow, this, [this] { miFileClick(); });
        else if (name == QLatin1String("miEdit"))
            connect(menu, &QMenu::aboutToShow, this, [this] { miEditClick(); });
        else if (name == QLatin1String("miOptions"))
            connect(menu, &QMenu::aboutToShow, this, [this] { miOptionsClick(); });
    }
}

QAction *TMainForm::menuItem(const QString &name) const
{
    if (name.isEmpty())
        return nullptr;
    return findChild<QAction *>(name);
}

void TMainForm::enableItem(const char *name, bool enabled)
{
    QAction *item = menuItem(QString::fromLatin1(name));
    if (!item)
        return;
    // An entry locked for an unfinished tool takes the new state when the lock ends.
    if (FUnfinishedToolLocked && FMainMenuStateController->replaceStoredState(item, enabled))
        return;
    item->setEnabled(enabled);
}

void TMainForm::checkItem(const char *name, bool checked)
{
    if (QAction *item = menuItem(QString::fromLatin1(name))) {
        item->setCheckable(true);
        item->setChecked(checked);
    }
}

void TMainForm::triggerItem(const char *name)
{
    if (QAction *item = menuItem(QString::fromLatin1(name)); item && item->isEnabled())
        item->trigger();
}

void TMainForm::registerCommand(const char *name, std::function<void()> handler)
{
    QAction *item = menuItem(QString::fromLatin1(name));
    if (!item)
        return;
    // A second handler would run the command twice for one click (two dialogs, two steps).
    if (FRegisteredCommands.contains(item->objectName())) {
        writeLogLine(QStringLiteral("The command %1 has a handler already; another one was refused.")
                         .arg(item->objectName()));
        return;
    }
    // While the project menus are locked, the command becomes available when they are unlocked
    // (the single items the lock disables are enabled by the unlock itself).
    const bool enabledByUnlock = FProjectSpecificMenuEntriesLocked && isProjectSpecificItem(item->objectName());
    if (!enabledByUnlock && (!FProjectSpecificMenuEntriesLocked || !FMainMenuStateController ||
                             !FMainMenuStateController->replaceStoredState(item, true)))
        item->setEnabled(true);
    // Every command starts from backups that hold the active frame, and leaves them so: the
    // place where commands, undo and redo keep them in step, instead of each command on its own.
    FRegisteredCommands.insert(item->objectName(),
                               connect(item, &QAction::triggered, this,
                                       [this, name = item->objectName(), handler = std::move(handler)] {
                                           runRegisteredCommand(name, handler);
                                       }));
}

namespace {

// Where a command left the projects: which one is current, how many are open, and its history
// (the position and the step there, not the count: a bracket opened after an undo drops the steps
// to redo even when it ends empty), size and unsaved mark.
struct TCommandMark {
    const TProject *project = nullptr;
    int32_t projects = 0;
    const TProcessedOperation *step = nullptr;
    uint32_t stepCreated = 0;
    int32_t position = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool unsaved = false;

    static TCommandMark now()
    {
        TCommandMark mark;
        mark.project = currentProject;
        mark.projects = projectManager() ? projectManager()->getCount() : 0;
        if (!currentProject)
            return mark;
        if (const TOperationHistory *history = currentProject->operationHistory()) {
            mark.position = history->getPosition();
            mark.step = history->getOperation(mark.position);
            mark.stepCreated = mark.step ? mark.step->creationTime() : 0;
        }
        mark.width = currentProject->getWidth(false);
        mark.height = currentProject->getHeight(false);
        mark.unsaved = currentProject->unsavedChanges();
        return mark;
    }
    bool operator==(const TCommandMark &other) const = default;
};

} // namespace

void TMainForm::runRegisteredCommand(const QString &name, const std::function<void()> &handler)
{
    // An edit waiting in a window is a step before the command's, whichever key or click runs it.
    settleWaitingEdits();
    settleActiveFrameBackup();
    const int64_t shortfalls = memoryShortfallCount();
    const int64_t messages = failureMessagesShownCount();
    const TCommandMark before = TCommandMark::now();
    {
        // What the command reports is said once it is through, and what it opened is closed.
        TUserAction action;
        bool outOfMemory = false;
        try {
            handler();
        } catch (const std::bad_alloc &) {
            // What a command could not get must not end the program in the event loop.
            outOfMemory = true;
        }
        settleActiveFrameBackup();
        // Memory ran short, the command was cut off or left no step, and nobody said why: the
        // user hears it once.
        const bool leftUndone =
            outOfMemory || (memoryShortfallCount() != shortfalls && TCommandMark::now() == before);
        if (leftUndone && failureMessagesShownCount() == messages)
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
    }
    FStoredSettingsCheckDue = true;
    if (commandEndObserver())
        commandEndObserver()(name);
}

TMainForm::TCommandEndObserver &TMainForm::commandEndObserver()
{
    static TCommandEndObserver observer;
    return observer;
}

void TMainForm::setCommandEndObserver(TCommandEndObserver observer)
{
    commandEndObserver() = std::move(observer);
}

void TMainForm::settleActiveFrameBackup()
{
    if (!currentProject || applicationClosing || QApplication::activeModalWidget())
        return;
    if (TToolManager *tools = toolManager(); tools && tools->isOperationRunning())
        return;
    currentProject->ensureActiveFrameBackup();
    currentProject->ensurePixelSelectionBackup();
}

void TMainForm::unregisterCommand(const char *name)
{
    const auto found = FRegisteredCommands.constFind(QString::fromLatin1(name));
    if (found == FRegisteredCommands.constEnd())
        return;
    disconnect(found.value());
    FRegisteredCommands.erase(found);
}

void TMainForm::handleUiUpdateEvent(TUiUpdateElementsSet elements)
{
    if (isAppEventQueueInitialized()) {
        TUiUpdateEvent event(this, elements);
        appEventQueue().process(event);
    }
}

void TMainForm::buildControls()
{
    auto *central = new QWidget(this); // owned by the window
    auto *rows = new QVBoxLayout(central);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // Upper bar: the drawing state.
    panelUpperControls = new QWidget(central);
    panelUpperControls->setObjectName(QStringLiteral("panelUpperControls"));
    auto *upper = new QHBoxLayout(panelUpperControls);
    upper->setContentsMargins(4, 2, 4, 2);
    FG = new QLabel(panelUpperControls);
    FG->setObjectName(QStringLiteral("FG"));
    FG->setFixedSize(32, 24);
    BG = new QLabel(panelUpperControls);
    BG->setObjectName(QStringLiteral("BG"));
    BG->setFixedSize(32, 24);
    imageColorUnderCursor = new QLabel(panelUpperControls);
    imageColorUnderCursor->setObjectName(QStringLiteral("imageColorUnderCursor"));
    imageColorUnderCursor->setFixedSize(16, 24);
    ColorRGBLabel = new QLabel(panelUpperControls);
    ColorRGBLabel->setObjectName(QStringLiteral("ColorRGBLabel"));
    ColorRGBLabel->setMinimumWidth(160);
    upper->addWidget(FG);
    upper->addWidget(BG);
    upper->addSpacing(6);
    upper->addWidget(imageColorUnderCursor);
    upper->addWidget(ColorRGBLabel);
    brushTipBtn = makeButton(panelUpperControls, "brushTipBtn", QString());
    brushTipBtn->setFixedSize(32, 30);
    brushTipBtn->setIconSize(QSize(23, 23));
    brushTipBtn->setPopupMode(QToolButton::MenuButtonPopup);
    popupMenuBrushTips = new QMenu(brushTipBtn);
    popupMenuBrushTips->setObjectName(QStringLiteral("popupMenuBrushTips"));
    brushTipBtn->setMenu(popupMenuBrushTips);
    connect(brushTipBtn, &QToolButton::clicked, this, [this] { applyBrushTipButton(); });
    upper->addWidget(brushTipBtn);
    spinEditBrushSize = new QSpinBox(panelUpperControls);
    spinEditBrushSize->setObjectName(QStringLiteral("spinEditBrushSize"));
    spinEditBrushSize->setRange(1, 999);
    upper->addWidget(spinEditBrushSize);
    checkBoxUseOpacity = new QCheckBox(panelUpperControls);
    checkBoxUseOpacity->setObjectName(QStringLiteral("checkBoxUseOpacity"));
    spinEditOpacityForDrawing = new QSpinBox(panelUpperControls);
    spinEditOpacityForDrawing->setObjectName(QStringLiteral("spinEditOpacityForDrawing"));
    spinEditOpacityForDrawing->setRange(0, 100);
    spinEditOpacityForDrawing->setSuffix(QStringLiteral("%"));
    checkBoxMixPaintWhenAlpha = new QCheckBox(panelUpperControls);
    checkBoxMixPaintWhenAlpha->setObjectName(QStringLiteral("checkBoxMixPaintWhenAlpha"));
    upper->addWidget(checkBoxUseOpacity);
    upper->addWidget(spinEditOpacityForDrawing);
    upper->addWidget(checkBoxMixPaintWhenAlpha);
    lblPaintMode = new QLabel(panelUpperControls);
    lblPaintMode->setObjectName(QStringLiteral("lblPaintMode"));
    upper->addSpacing(8);
    upper->addWidget(lblPaintMode);
    panelPaintModeScale = new QWidget(panelUpperControls);
    panelPaintModeScale->setObjectName(QStringLiteral("panelPaintModeScale"));
    auto *scaleRow = new QHBoxLayout(panelPaintModeScale);
    scaleRow->setContentsMargins(6, 0, 0, 0);
    spinEditPaintModeScale = new QSpinBox(panelPaintModeScale);
    spinEditPaintModeScale->setObjectName(QStringLiteral("spinEditPaintModeScale"));
    scaleRow->addWidget(spinEditPaintModeScale);
    panelPaintModeScale->setVisible(false);
    upper->addWidget(panelPaintModeScale);
    panelTileMappingOPtions = new QWidget(panelUpperControls);
    panelTileMappingOPtions->setObjectName(QStringLiteral("panelTileMappingOPtions"));
    panelTileMappingOPtions->setVisible(false);
    buildTileMappingOptions();
    upper->addWidget(panelTileMappingOPtions);
    upper->addStretch(1);
    rows->addWidget(panelUpperControls);

    // Middle: the toolbox on the left, the work area beside it.
    auto *middle = new QHBoxLayout();
    middle->setSpacing(0);
    panelToolBox = new QWidget(central);
    panelToolBox->setObjectName(QStringLiteral("panelToolBox"));
    auto *toolColumn = new QVBoxLayout(panelToolBox);
    toolColumn->setContentsMargins(0, 0, 0, 0);
    toolbox = new TToolbox(panelToolBox); // owned by the panel
    toolbox->setFixedWidth(110);
    panelToolBox->setFixedWidth(110);
    toolColumn->addWidget(toolbox, 1);
    middle->addWidget(panelToolBox);
    panelAppWorkSpace = new QWidget(central);
    panelAppWorkSpace->setObjectName(QStringLiteral("panelAppWorkSpace"));
    panelAppWorkSpace->setAutoFillBackground(true);
    QPalette workSpacePalette = panelAppWorkSpace->palette();
    workSpacePalette.setColor(QPalette::Window, QColor(int(workspaceBackgroundColor & 0xFF),
                                                       int((workspaceBackgroundColor >> 8) & 0xFF),
                                                       int((workspaceBackgroundColor >> 16) & 0xFF)));
    panelAppWorkSpace->setPalette(workSpacePalette);
    middle->addWidget(panelAppWorkSpace, 1);
    rows->addLayout(middle, 1);

    // Lower bar: project tabs, then the animation controls with the frame strip.
    PanelLowerControls = new QWidget(central);
    PanelLowerControls->setObjectName(QStringLiteral("PanelLowerControls"));
    PanelLowerControls->setFocusPolicy(Qt::ClickFocus);
    auto *lower = new QVBoxLayout(PanelLowerControls);
    lower->setContentsMargins(2, 0, 2, 0);
    lower->setSpacing(0);
    PanelProjectControl = new QWidget(PanelLowerControls);
    PanelProjectControl->setObjectName(QStringLiteral("PanelProjectControl"));
    auto *tabRow = new QHBoxLayout(PanelProjectControl);
    tabRow->setContentsMargins(0, 0, 0, 0);
    btnAllProjects = makeButton(PanelProjectControl, "btnAllProjects", QStringLiteral("\u2261"));
    PopupMenuAllProjects = new QMenu(btnAllProjects);
    PopupMenuAllProjects->setObjectName(QStringLiteral("PopupMenuAllProjects"));
    connect(btnAllProjects, &QToolButton::clicked, this, [this] { btnAllProjectsClick(); });
    tabRow->addWidget(btnAllProjects);
    TabSetProjects = new QTabBar(PanelProjectControl);
    TabSetProjects->setObjectName(QStringLiteral("TabSetProjects"));
    TabSetProjects->setShape(QTabBar::RoundedSouth);
    TabSetProjects->setMovable(true);
    TabSetProjects->setTabsClosable(true);
    TabSetProjects->setExpanding(false);
    TabSetProjects->setDocumentMode(true);
    TabSetProjects->setFocusPolicy(Qt::NoFocus);
    TabSetProjects->setContextMenuPolicy(Qt::CustomContextMenu);
    TabSetProjects->installEventFilter(this);
    initializeProjectTabBarPainter();
    connect(TabSetProjects, &QTabBar::currentChanged, this, [this](int index) { onTabSelected(index); });
    connect(TabSetProjects, &QTabBar::tabMoved, this, [this](int from, int to) { onTabMoved(from, to); });
    connect(TabSetProjects, &QTabBar::tabCloseRequested, this, [this](int index) { onTabCloseRequested(index); });
    PopupMenuProjectTab = new QMenu(TabSetProjects);
    buildMainMenuPopup(*PopupMenuProjectTab, *this, QStringLiteral("PopupMenuProjectTab"));
    connect(PopupMenuProjectTab, &QMenu::aboutToShow, this, [this] { updateProjectTabMenu(); });
    connect(TabSetProjects, &QTabBar::customContextMenuRequested, this, [this](const QPoint &position) {
        popupProjectTabMenu(position);
    });
    tabRow->addWidget(TabSetProjects, 1);
    TabSetProjects->setVisible(false);
    lower->addWidget(PanelProjectControl);

    PanelAnimationControl = new QWidget(PanelLowerControls);
    PanelAnimationControl->setObjectName(QStringLiteral("PanelAnimationControl"));
    PanelAnimationControl->setFixedHeight(60);
    auto *animationRow = new QHBoxLayout(PanelAnimationControl);
    animationRow->setContentsMargins(0, 1, 0, 1);
    LabelFrameNumber = new QLabel(QStringLiteral("---"), PanelAnimationControl);
    LabelFrameNumber->setObjectName(QStringLiteral("LabelFrameNumber"));
    LabelFrameNumber->setMinimumWidth(40);
    LabelFrameNumber->setAlignment(Qt::AlignCenter);
    animationRow->addWidget(LabelFrameNumber);
    FFrameTimeLine = new TFrameTimeLine(PanelAnimationControl); // owned by the panel
    FFrameTimeLine->frameChangeRequestedCallback = [this](int32_t frame) { onTimeLineFrameChangeRequested(frame); };
    animationRow->addWidget(FFrameTimeLine, 1);
    StartBtn = makeButton(PanelAnimationControl, "StartBtn", QStringLiteral("---"));
    EndBtn = makeButton(PanelAnimationControl, "EndBtn", QStringLiteral("---"));
    animationRow->addWidget(StartBtn);
    animationRow->addWidget(EndBtn);
    panelPlaybackControls = new QWidget(PanelAnimationControl);
    panelPlaybackControls->setObjectName(QStringLiteral("panelPlaybackControls"));
    auto *playbackRow = new QHBoxLayout(panelPlaybackControls);
    playbackRow->setContentsMargins(0, 0, 0, 0);
    playbackRow->setSpacing(1);
    // Each button runs the menu command of the same name.
    struct TPlaybackButton {
        const char *name;
        const char *caption;
        const char *command;
    };
    static const TPlaybackButton buttons[] = {
        {"LoopBWDBtn", "\u21BA", "miLoopBackward"},        {"StopBtn", "\u25A0", "miStopAnimation"},
        {"FastBwdBtn", "|\u25C0", "miFirstFrame"},         {"PrevBtn", "\u25C0|", "miPreviousFrame"},
        {"NextBtn", "|\u25B6", "miNextFrame"},             {"FastFwdBtn", "\u25B6|", "miLastFrame"},
        {"PlayBwdBtn", "\u25C0", "miPlayAnimationBackward"}, {"PlayFwdBtn", "\u25B6", "miPlayAnimationForward"},
        {"PlayPingPongBtn", "\u21C4", "miPlayAnimationPingPong"}, {"LoopFwdBtn", "\u21BB", "miLoopAnimationForward"},
        {"DeleteFrameBtn", "\u2212", "miDeleteFrame"},     {"InsertFrameBtn", "+", "miInsertFrame"},
    };
    for (const TPlaybackButton &definition : buttons) {
        QToolButton *button = makeButton(panelPlaybackControls, definition.name, QString::fromUtf8(definition.caption));
        button->setFixedSize(24, 24);
        const QString command = QString::fromLatin1(definition.command);
        connect(button, &QToolButton::clicked, this, [this, command] {
            if (QAction *item = menuItem(command); item && item->isEnabled())
                item->trigger();
        });
        button->setProperty("menuCommand", command);
        playbackButtons.push_back(button);
        playbackRow->addWidget(button);
    }
    DelayBtn = makeButton(panelPlaybackControls, "DelayBtn", QStringLiteral("ms"));
    AllDelayBtn = makeButton(panelPlaybackControls, "AllDelayBtn", QStringLiteral("A"));
    spinEditFrameDelay = new QSpinBox(panelPlaybackControls);
    spinEditFrameDelay->setObjectName(QStringLiteral("spinEditFrameDelay"));
    spinEditFrameDelay->setRange(1, 64000);
    playbackRow->addWidget(DelayBtn);
    playbackRow->addWidget(spinEditFrameDelay);
    playbackRow->addWidget(AllDelayBtn);
    animationRow->addWidget(panelPlaybackControls);
    lower->addWidget(PanelAnimationControl);
    rows->addWidget(PanelLowerControls);
    setCentralWidget(central);

    // Status bar.
    panelStatus = new QWidget(this);
    panelStatus->setObjectName(QStringLiteral("panelStatus"));
    auto *status = new QHBoxLayout(panelStatus);
    status->setContentsMargins(4, 0, 4, 0);
    StatusLabel = new QLabel(panelStatus);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    progressPannel = new QLabel(text("STRING_CONST.mainForm.busy"), panelStatus);
    progressPannel->setObjectName(QStringLiteral("progressPannel"));
    progressPannel->setVisible(false);
    panelExperimentalFeaturesActive = new QLabel(text("STRING_CONST.mainForm.experimentalFeaturesActive"), panelStatus);
    panelExperimentalFeaturesActive->setObjectName(QStringLiteral("panelExperimentalFeaturesActive"));
    panelExperimentalFeaturesActive->setVisible(false);
    panelMemoryUsage = new QLabel(panelStatus);
    panelMemoryUsage->setObjectName(QStringLiteral("panelMemoryUsage"));
    panelMemoryUsage->setAutoFillBackground(true);
    status->addWidget(StatusLabel, 1);
    status->addWidget(progressPannel);
    status->addWidget(panelExperimentalFeaturesActive);
    status->addWidget(panelMemoryUsage);
    statusBar()->addWidget(panelStatus, 1);
    statusBar()->setSizeGripEnabled(true);

    toolbox->initialize();
    if (TDlgVisualResources *resources = visualResources()) {
        resources->iconHandler32x32->followIconIndexProperties(toolbox);
        // The playback buttons' pictures in the 20 x 20 sheet.
        static const std::pair<const char *, int32_t> playbackIcons[] = {
            {"PrevBtn", 0},     {"FastBwdBtn", 4},       {"FastFwdBtn", 8},   {"NextBtn", 12},
            {"LoopBWDBtn", 16}, {"LoopFwdBtn", 20},      {"PlayPingPongBtn", 24}, {"PlayBwdBtn", 28},
            {"PlayFwdBtn", 32}, {"StopBtn", 36},         {"DeleteFrameBtn", 40}, {"InsertFrameBtn", 44}};
        for (QToolButton *button : playbackButtons)
            for (const auto &[name, index] : playbackIcons)
                if (button->objectName() == QLatin1String(name)) {
                    resources->iconHandlerMulti20x20->assignIcon(button, index);
                    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
                }
    }
    if (toolManager() && toolManager()->getActiveTool(false))
        toolbox->updateSelectedToolIndication(toolManager()->getActiveTool(false)->getId());
    FFrameTimeLine->initialize();
}

void TMainForm::setToolWindows(TmagnifyWindow *canvasWindow, TAnimationWindow *animationWindow)
{
    FCanvasWindow = canvasWindow;
    FAnimationWindow = animationWindow;
    // The tool windows lie over the canvas window where they overlap it.
    setToolWindowHost(canvasWindow);
}

QWidget *TMainForm::canvasWindow() const
{
    return FCanvasWindow;
}

void TMainForm::setVisible(bool visible)
{
    QMainWindow::setVisible(visible);
    // The tool windows are shown only after the main window has reached the window system: a
    // window manager that does not manage their transient parent yet would keep them beneath it.
    if (visible && isVisible() && !FShownOnce) {
        FShownOnce = true;
        FormShow();
    }
}

void TMainForm::FormShow()
{
    // The layout commands take over the show items of the tool windows made before.
    installWindowLayouts();
    applyStartupWindowLayout();
    // The tool windows are made after the window; without a project they start disabled.
    enableProjectToolWindows(currentProject != nullptr);
}

void TMainForm::FormActivate()
{
    FWindowSpecificShortcuts.clear();
}

void TMainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // Coming back without a focused control (a project switch or a closed project took it),
        // the window would be handed to the first field of its tab chain, the brush size, where
        // typed keys change the value and the shortcuts stop. The window keeps the focus itself
        // then; a control the user chose keeps it.
        if (!focusWidget())
            setFocus(Qt::ActiveWindowFocusReason);
        FormActivate();
    } else if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        FMinimizeInProgress = true;
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
}

QRect TMainForm::workAreaScreenRect() const
{
    const QPoint origin = panelAppWorkSpace->mapToGlobal(QPoint(0, 0));
    return QRect(origin, panelAppWorkSpace->size());
}

void TMainForm::arrangeToolWindows(bool firstStart, bool ignorePinned)
{
    if (!FCanvasWindow)
        return;
    const QPoint origin = panelAppWorkSpace->mapToGlobal(QPoint(1, 1));
    const TRectangle area =
        TRectangle::fromValues(origin.x(), origin.y(), panelAppWorkSpace->width() - 2, panelAppWorkSpace->height() - 2);
    if (area.isEmpty())
        return;
    auto tool = [this](int32_t index) { return qobject_cast<TToolingForm *>(layoutWindow(index)); };
    auto present = [](std::initializer_list<TToolingForm *> windows) {
        std::vector<TToolingForm *> list;
        for (TToolingForm *window : windows)
            if (window)
                list.push_back(window);
        return list;
    };
    TWindowArranger arranger(FSnapTargetForm.get());
    // On the first start the canvas keeps its column even while it has nothing to show; otherwise
    // the side windows would take the whole work area until the first project opens.
    const bool hiddenCanvas = firstStart && !FCanvasWindow->isVisible();
    if (hiddenCanvas)
        FCanvasWindow->setVisible(true);
    if (firstStart)
        arranger.registerWindows(
            present({tool(TAppWindowPositions::wiLayers), tool(TAppWindowPositions::wiToolOptions),
                     tool(TAppWindowPositions::wiBrushContainer)}),
            present({FCanvasWindow.data()}),
            present({FAnimationWindow.data(), tool(TAppWindowPositions::wiFloatingPalette)}), ignorePinned);
    else
        arranger.registerWindows(
            present({FCanvasWindow.data(), FAnimationWindow.data(), tool(TAppWindowPositions::wiTilePalette),
                     tool(TAppWindowPositions::wiFloatingPalette), tool(TAppWindowPositions::wiLayers),
                     tool(TAppWindowPositions::wiToolOptions), tool(TAppWindowPositions::wiBrushContainer)}),
            ignorePinned);
    arranger.arrangeWindows(area);
    if (hiddenCanvas)
        FCanvasWindow->setVisible(false);
}

void TMainForm::executeStartupOperation()
{
    // The timer keeps asking until the hold is gone.
    if (queuedWorkHeld())
        return;
    timerExecuteStartupOperations->stop();
    if (!FStartupAppStateMigrationDone) {
        if (storedAppStateVersion() <= 0) {
            arrangeToolWindows(true, true);
            storeCurrentLayoutAsDefault();
            writeRegistryInteger(QStringLiteral("Misc"), QStringLiteral("appStateVersion"), 1);
        }
        FStartupAppStateMigrationDone = true;
    } else if (!FStartupWindoRearrangementDone && appPresets.windowRearrangeRequired) {
        arrangeToolWindows(false, false);
        storeCurrentLayoutAsDefault();
        appPresets.windowRearrangeRequired = false;
        FStartupWindoRearrangementDone = true;
    } else if (!FStartupShortcutMigrationDone) {
        processShortcutsAtStartup();
        FStartupShortcutMigrationDone = true;
    } else if (!FTipsProcessedOnStartUp) {
        FTipsProcessedOnStartUp = true;
        if (preferences.showStartupTips && FStartupTipsHook)
            FStartupTipsHook();
    } else if (preferences.NewOnStartup && !FNewProjectDialogOnStartupShown && FFileCommands->filesToLoad.isEmpty()) {
        FNewProjectDialogOnStartupShown = true;
        triggerItem("miCreateProject");
    } else {
        FPostStartUpActionsDone = true;
        return;
    }
    timerExecuteStartupOperations->start();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Once agreed, a later close request needs no second question.
    if (FormCloseQuery()) {
        event->accept();
    } else {
        event->ignore();
    }
}

bool TMainForm::FormCloseQuery()
{
    if (applicationClosing)
        return true;
    // The start-up has not finished while the splash shows.
    if (splashWindowExists)
        return false;
    if (currentProject && currentProject->playback() && currentProject->playback()->isAnimationRunning()) {
        messageDlg(text("STRING_CONST.general.error.animationRunningWhileClosingProgram"), mtError, {mbOK});
        return false;
    }
    finishFrameDelayEdit();
    // Every edit a window holds is asked about with the rest (the save of the changed projects
    // settles them too; asked first, nothing waits unnoticed).
    settleWaitingEdits();
    if (!FFileCommands->saveModifiedProjects(true))
        return false;
    // The tool and what it was in the middle of end only now: up to the answer the user could
    // still cancel and go on with them (the saves end the tooling of what they write).
    if (currentProject)
        TOperationUtil::cancelAnyTooling(*currentProject, false, true, false);
    applicationClosing = true;
    writeSessionFile();
    saveLayoutOnExit();
    clearCurrentProject();
    if (canvasDrawingFramework())
        canvasDrawingFramework()->tearDown();
    removeAllSpinEditTrackBars();
    // Plug-in programs asking from now on learn that the program ends.
    if (ImageServer)
        ImageServer->setItemText(QStringLiteral("EXIT"));
    // Every other visible window goes; the canvas window is only hidden.
    const QWidgetList windows = QApplication::topLevelWidgets();
    std::vector<QPointer<QWidget>> visible;
    for (QWidget *window : windows)
        if (window != this && window->isVisible())
            visible.emplace_back(window);
    for (const QPointer<QWidget> &window : visible) {
        if (!window)
            continue;
        window->hide();
        if (window != FCanvasWindow)
            window->close();
    }
    setCurrentProject(nullptr);
    if (projectManager())
        projectManager()->clear();
    return true;
}

// --- events ------------------------------------------------------------------------------------

bool TMainFormAppEventHandler::canProcess(TAppEvent &event)
{
    return dynamic_cast<TUiUpdateEvent *>(&event) || dynamic_cast<TBrushEvent *>(&event) ||
           dynamic_cast<TCursorEvent *>(&event) || dynamic_cast<TShortCutDefinitionUpdateEvent *>(&event) ||
           dynamic_cast<TTileMapEngineEvent *>(&event) || dynamic_cast<TDrawingColorChangedEvent *>(&event) ||
           dynamic_cast<TColorUnderCursorChangedEvent *>(&event) ||
           dynamic_cast<TSimpleOperationTriggerEvent *>(&event) || dynamic_cast<TProjectEvent *>(&event);
}

void TMainFormAppEventHandler::process(TAppEvent &event)
{
    if (auto *update = dynamic_cast<TUiUpdateEvent *>(&event)) {
        FForm->handleUiUpdate(update->elements());
    } else if (dynamic_cast<TBrushModificationEvent *>(&event)) {
        TBitmapBrush *brush = bitmapBrush();
        if (brush && (brush->brushType() == BtRectangle || brush->brushType() == BtOval) &&
            brush->width() == brush->height())
            FForm->setBrushTipSize(brush->width());
        FForm->updateBrushTransparencyMenuItems();
    } else if (dynamic_cast<TBrushRedefinitionEvent *>(&event)) {
        TBitmapBrush *brush = bitmapBrush();
        if (brush && (brush->brushType() == BtRectangle || brush->brushType() == BtOval))
            FForm->addBrushTipToHistory(brush->brushType() == BtOval ? 2 : 1, brush->width(), brush->height());
        FForm->updateBrushTransparencyMenuItems();
    } else if (dynamic_cast<TShortCutDefinitionUpdateEvent *>(&event)) {
        FForm->updateShortcutHints();
    } else if (auto *tileEvent = dynamic_cast<TTileMapEngineEvent *>(&event)) {
        FForm->showTileMapEngineWarning(*tileEvent);
    } else if (auto *projectEvent = dynamic_cast<TProjectEvent *>(&event)) {
        const TProjectEventElementsSet elements = projectEvent->elements();
        if (elements.contains(peBeforeActiveFrameChange) && FForm->spinEditFrameDelay->hasFocus())
            FForm->PanelLowerControls->setFocus();
        if (elements.contains(peActiveFrameChanged) || elements.contains(peUnsavedChangesStateChanged))
            FForm->updateProjectTabCaption(projectEvent->project());
        if (elements.contains(peUnsavedChangesStateChanged))
            FForm->updateApplicationTitle();
    } else if (dynamic_cast<TDrawingColorChangedEvent *>(&event)) {
        FForm->handleUiUpdate(TUiUpdateElementsSet{ueForegroundColorSelector, ueBackgroundColorSelector});
    } else if (auto *colorEvent = dynamic_cast<TColorUnderCursorChangedEvent *>(&event)) {
        FForm->printCurrentColor(colorEvent->colorIndex(), colorEvent->alphaIndex());
    } else if (auto *trigger = dynamic_cast<TSimpleOperationTriggerEvent *>(&event)) {
        if (trigger->trigger() == TSimpleOperationTriggerEvent::trResizeProject)
            FForm->triggerItem("miResizeFrame");
    }
}

void TMainForm::handleUiUpdate(TUiUpdateElementsSet elements)
{
    if (applicationClosing)
        return;
    if (!currentProject) {
        updateColorSelectors(true, true);
        updateOpacityControls();
        updateGradientDisplay();
        return;
    }
    if (elements.contains(ueAllProjectElements)) {
        switchProject(currentProject, true);
    } else {
        if (elements.contains(ueForegroundColorSelector) || elements.contains(ueBackgroundColorSelector) ||
            elements.contains(ueColorPalettes)) {
            updateColorSelectors(elements.contains(ueForegroundColorSelector) || elements.contains(ueColorPalettes),
                                 elements.contains(ueBackgroundColorSelector) || elements.contains(ueColorPalettes));
            updateGradientDisplay();
        }
        if (elements.contains(ueOpacitySelector))
            updateOpacityControls();
        if (elements.contains(ueAnimationSettings))
            UpdateAnimationControls();
        if (elements.contains(ueEnablePixelSelectionDisplay))
            enableMaskSelectionDisplay();
        if (elements.contains(uePixelSelectionChanged))
            updateSelectionMenuItems();
        if (elements.contains(uePlaneEditModeChanged))
            updatePlaneEditModeControls();
        if (elements.contains(uePaintModeSettingUpdate)) {
            updatePaintModeLabel();
            // A setting changed while cycling colours starts the cycle again at the gradient's
            // first colour, as choosing the mode does.
            if (canvasDrawingFramework() && canvasDrawingFramework()->getPaintMode() == PMCycle)
                restartColorCycling();
        }
        if (elements.contains(ueProjectAttributes))
            applyCurrentProjectSettings();
        if (elements.contains(ueTileMappingEditOptions))
            updateTileMappingOptions();
        if (elements.contains(ueLayerSelection))
            updateLayerDependentMenuItems();
        if (elements.contains(uePatternDrawingModeChanged))
            updatePatternDrawingState();
    }
    if (elements.contains(ueRecentFilesChanged))
        updateRecentFilesMenu();
}

void TMainForm::showTileMapEngineWarning(const TTileMapEngineEvent &event)
{
    QString key;
    if (event.elements().contains(tmTileMisplacementReverted))
        key = QStringLiteral("STRING_CONST.tileMapping.warning.unknownTilePlacementReverted");
    else if (event.elements().contains(tmTileChangeRevertedDueToMissingProjects))
        key = QStringLiteral("STRING_CONST.tileMapping.error.connectedProjectsNotLoaded");
    if (!key.isEmpty())
        showTileChangeRevertedWarning(key);
}

void TMainForm::printCurrentColor(int32_t colorIndex, int32_t alphaIndex)
{
    imageColorUnderCursor->setPixmap(drawColorSwatch(imageColorUnderCursor->size(), colorIndex, false));
    int32_t red = 0, green = 0, blue = 0;
    bool alphaPlane = false;
    int32_t alphaValue = -1;
    if (colorIndex >= 0 && colorIndex < 256) {
        const TColorTable *table = nullptr;
        try {
            table = getCurrentColorTable();
        } catch (const std::runtime_error &) {
        }
        if (table) {
            const TRGBTableEntry &entry = (*table->rgbTable())[colorIndex];
            red = entry.red;
            green = entry.green;
            blue = entry.blue;
        }
    }
    if (currentProject) {
        alphaPlane = currentProject->getLayerStack().getMainEditPlane() == fctAlpha;
        if (alphaIndex >= 0 && alphaIndex < 256 && currentProject->isAlphaEnabled())
            if (const TFrame *alphaFrame = currentProject->getCurrentAlphaPlaneFrame(false))
                alphaValue = (*alphaFrame->getRgbTablePtr())[alphaIndex].red;
    }
    ColorRGBLabel->setText(getColorInfoText(colorIndex, red, green, blue, alphaPlane, alphaValue));
}

// --- idle work, timers, messages ---------------------------------------------------------------

void TMainForm::appOnIdle()
{
    if (applicationClosing)
        return;
    if (FProgressSlots.isEmpty() && progressPannel->isVisible()) {
        progressPannel->setVisible(false);
        FProgressStartTime = 0;
        QApplication::restoreOverrideCursor();
    }
    const int loopLevel = QThread::currentThread()->loopLevel();
    if (!FFirstIdleDone) {
        FFirstIdleDone = true;
        applicationReady = true;
        idleLoopLevel = loopLevel;
    }
    idleLoopLevel = std::min(idleLoopLevel, loopLevel);
    const QRect area = workAreaScreenRect();
    const TRectangle newArea = TRectangle::fromValues(area.x(), area.y(), area.width(), area.height());
    if (!(newArea == FLatestClientArea) && preferences.autoMove)
        adaptToolWindowsToWorkArea(newArea);
    if (!isEnabled())
        setEnabled(true);
    updateUnfinishedToolLock();
    // Inside a user's action (a loop it opened) the projects may be half changed.
    if (!TUserAction::running())
        settleActiveFrameBackup();
    // Inside a deeper loop a command still runs (its dialog open, or closed and the command not
    // through yet): what it changes comes after, so the look waits until the command is over.
    if (FStoredSettingsCheckDue && loopLevel <= idleLoopLevel) {
        FStoredSettingsCheckDue = false;
        if (TProjectManager *projects = projectManager())
            for (int32_t i = 0; i < projects->getCount(); ++i)
                projects->getProject(i)->refreshUnsavedState();
    }
    // The start-up stages open windows of their own: not while the splash still stands over them.
    if (!FPostStartUpActionsStarted && !FPostStartUpActionsDone && !splashWindowExists) {
        FPostStartUpActionsStarted = true;
        timerExecuteStartupOperations->start();
        return;
    }
    if (isAppEventQueueInitialized() && appEventQueue().queuedEventCount() > 0 &&
        !timerProcessEnqeuedEvents->isActive())
        timerProcessEnqeuedEvents->start();
    processFileQueue();
}

void TMainForm::appOnActivate()
{
    if (applicationClosing)
        return;
    // A drag or rubber band that held the mouse when the program lost the activation (the window
    // system takes the grab then) gets it back, so that it still follows the mouse everywhere.
    if (QWidget *captured = getMouseCaptureWindow(); captured && captured->isVisible()) {
        setMouseCapture(captured);
        // Not inside long work: its rounds run nothing but painting.
        if (isLastPinnedToolingFormAvailable() && !TLongWork::isRunning())
            QCoreApplication::processEvents();
    }
    focusLastPinnedToolingForm();
    if (keyboardShortcuts())
        keyboardShortcuts()->registerWindowsKeyboardHook();
    FMinimizeInProgress = false;
}

void TMainForm::appOnDeactivate()
{
    if (applicationClosing)
        return;
    if (toolManager())
        toolManager()->releaseTemporaryTool();
    if (keyboardShortcuts())
        keyboardShortcuts()->unregisterWindowsKeyboardHook();
}

void TMainForm::appOnModalBegin()
{
    // The pointer's release and the keys' releases go to the modal window now: a press under way
    // on the canvas ends as its release would have ended it (the stroke kept), and a key held for
    // a temporary tool is released in the dialog, where the canvas never hears of it.
    endPointerPress();
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->endPressUnderWay();
    if (toolManager())
        toolManager()->releaseTemporaryTool();
}

void TMainForm::appOnModalEnd()
{
    if (applicationClosing)
        return;
    focusLastPinnedToolingForm();
}

int32_t TMainForm::secondInstanceMessage(int32_t wParam, int32_t lParam)
{
    switch (wParam) {
    case 0:
        // The sender cannot bring another program's window to the front; the receiver does.
        singleFileToLoad.clear();
        bringToFront();
        return 255;
    case 1:
        singleFileToLoad.append(QChar(char16_t(lParam & 0xFFFF)));
        return 255;
    case 2:
        // Queued as a file given at the start is: during the start-up it stands in for the
        // new-project dialog.
        queueFile(singleFileToLoad);
        singleFileToLoad.clear();
        // The sender waits for the answer: the file is opened right after it.
        idleSoon();
        return 255;
    default:
        idleSoon();
        return 0;
    }
}

void TMainForm::idleSoon()
{
    // A name handed over during long work is taken in one of its rounds, which run queued calls:
    // the idle work waits for the end of the work, when its timer runs it.
    QTimer::singleShot(0, this, [this] {
        if (!TLongWork::isRunning())
            appOnIdle();
    });
}

void TMainForm::queueFile(const QString &fileName)
{
    FFileCommands->filesToLoad.append(fileName);
    // A file opened at the start takes the new-project dialog's place; it is loaded before the
    // start-up stages come to that dialog, so the emptied queue no longer tells.
    if (!FPostStartUpActionsDone)
        FNewProjectDialogOnStartupShown = true;
}

void TMainForm::processFileQueue()
{
    FFileCommands->processFileQueue();
}

int32_t TMainForm::progress(int32_t id, int32_t value)
{
    const bool wasOpen = !FProgressSlots.isEmpty();
    if (value <= 0 || value >= 100) {
        FProgressSlots.remove(id);
        FProgressOrder.removeOne(id);
        FProgressCounts.remove(id);
    } else {
        if (!FProgressSlots.contains(id))
            FProgressOrder.append(id);
        FProgressSlots.insert(id, value);
    }
    if (FProgressSlots.isEmpty()) {
        if (progressPannel->isVisible()) {
            progressPannel->setVisible(false);
            QApplication::restoreOverrideCursor();
        }
        FProgressStartTime = 0;
        if (wasOpen)
            TLongWork::end();
    } else {
        if (!wasOpen)
            TLongWork::begin();
        if (FProgressStartTime == 0)
            FProgressStartTime = QDateTime::currentMSecsSinceEpoch();
        // The outermost job that tells how far it has come (a job that only started tells
        // nothing, such as the busy cursor's).
        QString shown = text("STRING_CONST.mainForm.busy");
        for (const int32_t open : std::as_const(FProgressOrder)) {
            if (const auto count = FProgressCounts.constFind(open); count != FProgressCounts.constEnd()) {
                shown = getTextValueWithArgs(QStringLiteral("STRING_CONST.mainForm.busyCount"),
                                             {QString::number(count->first), QString::number(count->second)});
                break;
            }
            if (const int32_t share = FProgressSlots.value(open); share > 1) {
                shown = getTextValueWithArgs(QStringLiteral("STRING_CONST.mainForm.busyPercent"),
                                             {QString::number(share)});
                break;
            }
        }
        const bool changed = progressPannel->text() != shown;
        if (changed)
            progressPannel->setText(shown);
        if (!progressPannel->isVisible()) {
            progressPannel->setVisible(true);
            progressPannel->repaint();
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else if (changed) {
            progressPannel->repaint();
        }
        TLongWork::keepResponsive();
    }
    return 0;
}

int32_t TMainForm::progressCount(int32_t id, int64_t done, int64_t total)
{
    FProgressCounts.insert(id, qMakePair(done, total));
    return progress(id, runningProgressValue(done, total));
}

void TMainForm::updateMemoryUsageDisplay()
{
    const TPhysicalMemoryStatus status = getPhysicalMemoryStatus();
    if (status.available < 0)
        return;
    panelMemoryUsage->setText(memoryUsageText(status.available));
    QPalette colors = panelStatus->palette();
    if (isMemoryLow(status)) {
        // A red deep enough for the yellow text to read.
        colors.setColor(QPalette::Window, QColor(0xB0, 0x00, 0x00));
        colors.setColor(QPalette::WindowText, Qt::yellow);
    }
    panelMemoryUsage->setPalette(colors);
}

void TMainForm::writeSessionFile()
{
    FFileCommands->writeSessionFile();
}

void TMainForm::adaptToolWindowsToWorkArea(const TRectangle &newArea)
{
    const TRectangle oldArea = FLatestClientArea;
    FLatestClientArea = newArea;
    if (FLayoutGeometryPending) {
        // The main window took the place a layout gave it; the tool windows have theirs already.
        FLayoutGeometryPending = false;
        return;
    }
    if (oldArea.isEmpty() || newArea.isEmpty())
        return;
    // Hidden windows too: shown again, each stands where the others went.
    std::vector<TToolingForm *> moved;
    for (TToolingForm *window : toolingForms)
        if (window)
            window->beginUpdate();
    for (TToolingForm *window : toolingForms) {
        if (!window)
            continue;
        const QRect geometry = window->geometry();
        const TRectangle position = TRectangle::fromValues(geometry.x(), geometry.y(), geometry.width(), geometry.height());
        const TRectangle adapted = adaptToolWindowPosition(oldArea, newArea, position, window->isWindow());
        window->setGeometry(adapted.left, adapted.top, adapted.width, adapted.height);
        if (window->isVisible())
            moved.push_back(window);
    }
    // A work area of another size leaves gaps and overlaps: the shown windows snap to it and each
    // other.
    if (oldArea.width != newArea.width || oldArea.height != newArea.height) {
        TWindowArranger arranger(FSnapTargetForm.get());
        arranger.autoSnapWindows(moved);
    }
    for (TToolingForm *window : toolingForms)
        if (window)
            window->endUpdate();
    TWindowLayoutManager *manager = windowLayoutManager();
    if (manager && manager->isDefaultActive()) {
        const QString name = TWindowLayoutManager::getDefaultLayoutName();
        manager->update(name, captureWindowPositions());
        manager->save(name);
    }
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (applicationClosing)
        return QMainWindow::eventFilter(watched, event);
    // What the user did may have changed a setting the project's file keeps (a button of a tool
    // window, a key, the wheel): the next idle moment looks.
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
        FStoredSettingsCheckDue = true;
        break;
    default:
        break;
    }
    // The hint of whatever the pointer is over, in any window of the program (the canvas tools'
    // hints come from the canvas window), goes to the status line.
    if (event->type() == QEvent::StatusTip && watched->isWidgetType()) {
        StatusLabel->setText(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    if (watched == TabSetProjects && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::MiddleButton) {
            const int index = TabSetProjects->tabAt(mouse->position().toPoint());
            if (index >= 0) {
                TProject *project = tabProject(index);
                if (!project) {
                    homeScreenVisible = false;
                    closeProject(nullptr);
                } else {
                    closeProject(project);
                }
                return true;
            }
        }
    }
    if (watched == panelAppWorkSpace && (event->type() == QEvent::Resize || event->type() == QEvent::Move) &&
        (FWorkAreaSeeThrough || FMainWindowFullyTransparent)) {
        applyMainWindowMask();
        return false;
    }
    // Qt blocks the main window for every application-modal window and unblocks it when the last
    // one closes.
    if (watched == this && event->type() == QEvent::WindowBlocked) {
        appOnModalBegin();
        return false;
    }
    if (watched == this && event->type() == QEvent::WindowUnblocked) {
        // Key releases that came while the dialog blocked this window never arrived: the canvas
        // takes the modifiers as they are held now.
        TInputUtils::synchronizeHeldKeys();
        if (TDrawingFramework *framework = canvasDrawingFramework())
            framework->setActiveShortCut(modifiersShortCut());
        appOnModalEnd();
        return false;
    }
    // With the Alt menu disabled, Alt alone and Alt with a menu's marked letter leave the menu
    // bar alone: Alt is a drawing modifier then. The menu bar learns of a lone Alt from its
    // shortcut check and opens a menu on the shortcut event of its letter.
    if (preferences.disableAltMenu) {
        if (event->type() == QEvent::ShortcutOverride) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Alt || key == Qt::Key_Meta || key == Qt::Key_AltGr)
                return true;
        } else if (event->type() == QEvent::Shortcut && watched == menuBar()) {
            const QKeySequence &key = static_cast<QShortcutEvent *>(event)->key();
            if (!key.isEmpty() && key[0].keyboardModifiers().testFlag(Qt::AltModifier))
                return true;
        }
    }
    // A key that a menu item carries is the key decision's: the menu bar's Alt+letter mnemonics
    // and other widgets' shortcuts must not take it first. A key the active tool window claimed
    // is left to that window's own shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        const TShortCut shortCut = shortCutOfKeyEvent(*key);
        if (applicationReady && !QApplication::activeModalWidget() && FMainMenu && FMainMenu->FindItem(shortCut) &&
            !isWindowSpecificShortCut(FWindowSpecificShortcuts, shortCut)) {
            event->accept();
            return true;
        }
        return false;
    }
    // Each input event is seen once, at its first receiver (the filter sees it again at every
    // parent it propagates to).
    if (!isFilteredInputEvent(*event))
        return QMainWindow::eventFilter(watched, event);
    if (!watched->isWidgetType())
        return false;
    // An event handed on from a widget to its parent is the one already seen. A new event may
    // have the place in memory of the one seen before, but its delivery began anew and so ended
    // the record (eventDeliveryStarts).
    const bool handedOn = event == FLastFilteredEvent && event->type() == FLastFilteredEventType &&
                          FLastFilteredReceiver && static_cast<QWidget *>(watched) == FLastFilteredReceiver->parentWidget();
    FLastFilteredEvent = event;
    FLastFilteredEventType = event->type();
    FLastFilteredReceiver = static_cast<QWidget *>(watched);
    if (handedOn)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (TDrawingFramework *framework = canvasDrawingFramework())
            framework->setActiveShortCut(shortCutOfKeyEvent(*key));
        if (QApplication::activeModalWidget())
            return false;
        // The command the key runs may free the window the key went to (the full-screen view
        // toggled off, a dialog or tool window closed by its own key): it is looked at again
        // only through a guard.
        const QPointer<QWidget> receiver(static_cast<QWidget *>(watched));
        const bool handled = IsShortCut(key);
        if (!receiver) {
            // Nothing is left to deliver the key to; the toolkit must not hand it to the freed
            // window.
            FLastFilteredEvent = nullptr;
            FLastFilteredReceiver = nullptr;
            event->accept();
            return true;
        }
        // The key decision may send a key of its own (the key again after the duplicate
        // question): this press is still the one its parents will hand on.
        FLastFilteredEvent = event;
        FLastFilteredEventType = event->type();
        FLastFilteredReceiver = receiver;
        return handled;
    }
    case QEvent::KeyRelease: {
        // While a key is held the window system repeats it as release and press pairs: only the
        // real release lets go of the key.
        if (static_cast<QKeyEvent *>(event)->isAutoRepeat())
            return false;
        if (TDrawingFramework *framework = canvasDrawingFramework()) {
            framework->setActiveShortCut(modifiersShortCut());
            framework->applyPaintModeRollback();
        }
        FTemporaryShortcutProcessor->processKeyUp();
        return false;
    }
    case QEvent::Wheel: {
        if (QApplication::activeModalWidget() || !mouseWheelProcessing())
            return false;
        auto *wheel = static_cast<QWheelEvent *>(event);
        const int32_t delta = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->angleDelta().x();
        if (delta == 0)
            return false;
        return mouseWheelProcessing()->processCanvasMouseWheelAction(delta, true);
    }
    default:
        return false;
    }
}

bool TMainForm::eventDeliveryStarts(void **data)
{
    // Only deliveries on the program's own thread concern the key filter (and only there may
    // the main window be looked at).
    const QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread() || !theMainForm)
        return false;
    const auto *event = static_cast<const QEvent *>(data[1]);
    // The recorded event's address is delivered again: a new event, or the same one sent once
    // more, is a first sight either way. Input from the window system starts afresh as well:
    // the toolkit hands a wheel event on to the parents as a copy of its own, which never comes
    // by here, so only the arrival of the next one ends the record of that copy.
    if (event == theMainForm->FLastFilteredEvent || (event->spontaneous() && isFilteredInputEvent(*event)))
        theMainForm->FLastFilteredEvent = nullptr;
    return false; // the toolkit delivers the event as usual
}

void TMainForm::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *event)
{
    StopBtnClick();
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            queueFile(url.toLocalFile());
    event->acceptProposedAction();
}

// --- canvas sink -------------------------------------------------------------------------------

bool TMainForm::isClosing() const
{
    return applicationClosing;
}

void TMainForm::clearActiveControl()
{
    if (QWidget *focus = focusWidget())
        focus->clearFocus();
}

void TMainForm::selectNextFrame()
{
    triggerItem("miNextFrame");
}

void TMainForm::toggleColorCycling()
{
    // The colour-cycling button joins the gradient strip with the gradient commands; until then
    // there is nothing to toggle.
    if (auto *button = findChild<QAbstractButton *>(QStringLiteral("btnPlayColorCycling")); button && button->isEnabled())
        button->click();
}

void TMainForm::postKeyMessage(uint16_t key, TShiftState modifiers, bool down)
{
    TInputUtils::postKeyMessage(QPointer<QObject>(this), key, modifiers, false, down);
}
