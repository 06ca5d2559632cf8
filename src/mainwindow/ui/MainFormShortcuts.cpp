// The main window's keyboard: which key press is a menu shortcut, and handing changed shortcut
// definitions to everything that keeps its own copy.
#include "mainwindow/ui/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>

#include "canvas/CanvasDrawingFramework.h"
#include "core/ApplicationState.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/StringUtils.h"
#include "core/TemporaryShortcutProcessor.h"
#include "core/ui/ToolingForm.h"
#include "mainwindow/ShortcutDispatch.h"
#include "mainwindow/ui/FixedMainMenu.h"
#include "mainwindow/ui/MainMenuDefinition.h"
#include "mainwindow/ui/MenuShortcutAdapter.h"
#include "mainwindow/ui/ShortcutDialogs.h"
#include "platform/InputUtils.h"
#include "shell/KeyboardShortcuts.h"
#include "shell/ShortcutStartup.h"
#include "shell/WindowLayout.h"
#include "tools/MoveLayerTool.h"
#include "tools/PipetteTool.h"
#include "tools/ToolManager.h"
#include "tools/ViewTools.h"

namespace {

// Looks a key up by its entry name in the current shortcut set and gives scNone while no set
// exists, so callers can pass the result straight on as "no key". updateShortcutDefinitions and
// updateShortcutHints both read their keys through it.
TShortCut namedShortCut(const char *name)
{
    const TKeyboardShortcuts *shortcuts = keyboardShortcuts();
    if (!shortcuts)
        return scNone;
    return shortcuts->findByName(QString::fromLatin1(name)).shortCut;
}

} // namespace

// Works in a fixed order: the defaults are read from the menu, copied over the current set, and
// then handed out. updateShortcutDefinitions reads the current set and the menu items, so running
// it earlier would spread keys from before the load.
void TMainForm::loadDefaultShortcutsFromMenu()
{
    TKeyboardShortcuts *defaults = defaultKeyboardShortcuts();
    if (!defaults)
        return;
    TMenuShortcutAdapter menu(*FMainMenu);
    defaults->loadFromMenu(menu);
    // Until the start-up update runs, the current set is the default one.
    if (TKeyboardShortcuts *current = keyboardShortcuts())
        current->assign(*defaults);
    // The layout items show their layouts' keys before the definitions are handed out: the
    // layouts take their keys from these items, and empty items would erase the stored keys.
    updateWorkspaceControls();
    updateShortcutDefinitions();
}

// Needs both sets and does nothing if either is missing. The changed-shortcut dialog gets the
// defaults before updateShortcutsAtStartup works on the two sets, and the callback lets that
// update hand out the resulting keys.
void TMainForm::processShortcutsAtStartup()
{
    TKeyboardShortcuts *current = keyboardShortcuts();
    TKeyboardShortcuts *defaults = defaultKeyboardShortcuts();
    if (!current || !defaults)
        return;
    TDlgShortcutChangedInfo::process(*defaults, this);
    TMenuShortcutAdapter menu(*FMainMenu);
    updateShortcutsAtStartup(*current, *defaults, menu, [this] { updateShortcutDefinitions(); });
}

// The opposite direction to loadDefaultShortcutsFromMenu: the current set is written onto the menu
// items. Callers here run updateShortcutDefinitions straight afterwards, because that method
// copies some keys from the menu items and would otherwise pick up the old ones.
void TMainForm::storeShortcutsToMenu()
{
    if (TKeyboardShortcuts *current = keyboardShortcuts()) {
        TMenuShortcutAdapter menu(*FMainMenu);
        current->storeToMenu(menu);
    }
}

void TMainForm::updateShortcutDefinitions()
{
    if (TDrawingFramework *framework = canvasDrawingFramework()) {
        framework->setLockPressureShortCut(namedShortCut("shortCutLockPressure"));
        framework->setLeftToRightMouseButtonShortCut(namedShortCut("shortCutSimulateRightMouseButton"));
    }
    // The layouts take the keys of their items: a key changed in the menu (by the duplicate
    // question or the find dialog) would otherwise come back from the layout with the next menu
    // refresh or start.
    if (handWindowLayoutShortCuts())
        if (TWindowLayoutManager *manager = windowLayoutManager())
            manager->saveAll();
    // The cast gives null when a tool is absent or of another class, so that tool is skipped and
    // the rest still get their keys.
    if (TToolManager *tools = toolManager()) {
        if (auto *pipette = dynamic_cast<TPipetteTool *>(tools->findTool(tlPipette)))
            pipette->setTemporaryActivationShortCut(namedShortCut("shortCutTemporaryPipette"));
        if (auto *layerMover = dynamic_cast<TMoveLayerTool *>(tools->findTool(tlMoveLayer)))
            layerMover->setTemporaryActivationShortCut(namedShortCut("shortCutTemporaryLayerMover"));
        if (auto *canvasMover = dynamic_cast<TMoveCanvasTool *>(tools->findTool(tlMoveCanvas)))
            canvasMover->setTemporaryActivationShortCut(namedShortCut("shortCutTemporaryCanvasMover"));
        if (auto *magnify = dynamic_cast<TMagnifyTool *>(tools->findTool(tlMagnify)))
            magnify->setTemporaryRelativeActivationShortCut(namedShortCut("shortCutTemporaryRelativeZoomTool"));
    }
    if (isAppEventQueueInitialized()) {
        TShortCutDefinitionUpdateEvent event(this);
        appEventQueue().process(event);
    }
    // The close actions are separate from the menu items with the same commands, so they need the
    // key copied. An item without a key clears the action's key too; a missing item leaves it as
    // it was.
    auto copyKey = [this](QAction *action, const char *item) {
        if (QAction *source = menuItem(QString::fromLatin1(item)))
            action->setShortcut(source->shortcut());
    };
    copyKey(actionCloseProject, "miCloseProject");
    copyKey(actionCloseOtherProjects, "miCloseOtherProjects");
    copyKey(actionCloseAllProjects, "miCloseAllProjects");
    // Cleared first, so that without a lookup the set ends up empty instead of keeping keys from
    // the previous definitions.
    FAllowedShortcutsWhenMouseDown.clear();
    if (const IKeyboardShortcutLookup *lookup = keyboardShortcutLookup())
        FAllowedShortcutsWhenMouseDown = shortcutsAllowedWhenMouseDown(*lookup);
}

void TMainForm::updateShortcutHints()
{
    updateTileMappingHints();
    struct TTwin {
        const char *item;
        const char *shortcut;
    };
    // These menu items show the key of a shortcut entry that has a different name, so each pair
    // links the item to the entry it takes its key from.
    static const TTwin twins[] = {{"miRoundBrush3x3", "shortCutRound3x3Brush"},
                                  {"miSinglePixelRound", "shortCut1x1BrushRound"},
                                  {"miSinglePixelSquare", "shortCut1x1BrushSquare"}};
    for (const TTwin &twin : twins)
        if (QAction *item = menuItem(QString::fromLatin1(twin.item)))
            setActionShortCut(*item, namedShortCut(twin.shortcut));
    for (QToolButton *button : playbackButtons) {
        const QString command = button->property("menuCommand").toString();
        // These two buttons keep the hint they already have.
        if (command == QLatin1String("miDeleteFrame") || command == QLatin1String("miInsertFrame"))
            continue;
        const TShortCut shortCut = keyboardShortcuts() ? keyboardShortcuts()->findByName(command).shortCut : scNone;
        // The tooltip already on the button is the base text, and the status tip gets the same
        // result so the two agree.
        QString hint = button->toolTip();
        hint = setCaptionShortCut(hint, shortCut);
        button->setToolTip(hint);
        button->setStatusTip(hint);
    }
}

// Gives back the key lent by shortcutFindShortcutsClick. The callback writes the restored set to
// the menu before handing it out, and the index returns to -1, meaning nothing is lent.
void TMainForm::resetTemporaryShortcut()
{
    timerResetTempShortCut->stop();
    if (TKeyboardShortcuts *current = keyboardShortcuts())
        returnTemporaryShortcut(*current, FShortcutIndexToReset, [this] {
            storeShortcutsToMenu();
            updateShortcutDefinitions();
        });
    FShortcutIndexToReset = -1;
}

void TMainForm::shortcutFindShortcutsClick()
{
    TKeyboardShortcuts *current = keyboardShortcuts();
    if (!current)
        return;
    const int32_t lent = findAndRunShortcut(
        *current,
        [this] {
            storeShortcutsToMenu();
            updateShortcutDefinitions();
        },
        this);
    // A negative result means no key was lent, so there is nothing to give back later. Index 0 is
    // a valid entry and does start the timer.
    if (lent >= 0) {
        FShortcutIndexToReset = lent;
        timerResetTempShortCut->start();
    }
}

// Gathers the state of the key, tools, focus and mouse into one context, lets decideShortCut judge
// it, and then carries out the side effects it asks for. The result is true only when the main
// menu accepts the key.
bool TMainForm::IsShortCut(QKeyEvent *event)
{
    TShortcutKeyContext context;
    context.applicationReady = applicationReady;
    context.shortCut = shortCutOfKeyEvent(*event);
    // The low byte holds the key without its modifiers: 0x4053 gives 0x53.
    context.virtualKey = uint16_t(context.shortCut & 0xFF);
    context.autoRepeat = event->isAutoRepeat();
    TToolManager *tools = toolManager();
    if (tools && tools->isTemporaryToolActive()) {
        context.temporaryToolActive = true;
        if (TCanvasTool *tool = tools->getActiveTool(false))
            context.activeToolUsesShortCut = tool->isShortCutUsed(context.shortCut);
    }
    if (TDrawingFramework *framework = canvasDrawingFramework()) {
        context.frameworkUsesShortCut = framework->isShortCutUsed(context.shortCut);
        context.mouseButtonBehaviorShortCut = framework->mouseButtonBehaviorShortCut();
    }
    context.heldTemporaryShortCut = FTemporaryShortcutProcessor->activeShortcut();
    TKeyboardShortcuts *current = keyboardShortcuts();
    context.hasDuplicate = current && current->hasDuplicate(context.shortCut);
    // The context points at the window's own set instead of copying it, so it must not outlive
    // this call.
    context.windowSpecificShortcuts = &FWindowSpecificShortcuts;
    QWidget *toolWindow = getActiveToolingForm();
    // A tool window that is a top-level window counts as floating, one embedded in another widget
    // as docked. Without an active tool window the field keeps its default.
    if (toolWindow)
        context.toolWindow = toolWindow->isWindow() ? twsFloating : twsDocked;
    QWidget *focus = QApplication::focusWidget();
    context.focusInEditControl = isEditControl(focus);
    context.focusOnTabStop = isTabStopControl(focus);
    context.textEditingKey = isTextEditingKey(*event);
    context.mouseButtonDown = TInputUtils::isAnyMouseButtonDown();
    context.allowedWhenMouseDown = &FAllowedShortcutsWhenMouseDown;

    const TShortcutDecisionResult result = decideShortCut(context);
    // Done before the decision is acted on, so a menu command started below no longer finds the
    // temporary tool active.
    if (result.releaseTemporaryTool && tools)
        tools->releaseTemporaryTool();
    if (result.recordAsLatest)
        FLatestShortCutUsed = context.shortCut;
    switch (result.decision) {
    case sdNotShortCut:
        return false;
    case sdAskDuplicate:
        // The menu and the window layouts take the chosen keys as soon as OK is pressed.
        if (current && TDlgChooseDuplicatedKeyboardShortcut::execute(*current, context.shortCut, this, [this] {
                storeShortcutsToMenu();
                updateShortcutDefinitions();
            })) {
            TShiftState modifiers;
            if (event->modifiers() & Qt::ShiftModifier)
                modifiers.include(ssShift);
            if (event->modifiers() & Qt::ControlModifier)
                modifiers.include(ssCtrl);
            if (event->modifiers() & Qt::AltModifier)
                modifiers.include(ssAlt);
            // The press is posted again with its modifiers instead of being run here, so it is
            // judged afresh against the keys just chosen. This press itself is reported as not
            // handled.
            TInputUtils::postKeyMessage(QPointer<QObject>(this), context.virtualKey, modifiers, false, true);
        }
        return false;
    case sdToolWindow:
        // A docked tool window's own shortcut handling; tool windows float in this program.
        return false;
    case sdSearchMenu:
        return FMainMenu->IsShortCut(context.shortCut);
    }
    return false;
}
