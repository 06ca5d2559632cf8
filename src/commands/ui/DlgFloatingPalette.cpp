/*
 * Runs the palette tool window: it shows the 256 colour slots drawn by FEditArea's grid and turns
 * mouse and keys on them into picking or editing. The Select/Edit switch and the current page
 * decide what a press does, and pageChanged() sets the grid up for each combination. Changes may
 * stay pending in FEditArea until OK; changing the page, leaving the window or closing it settles
 * them first. After working on FEditArea the methods mostly call render() and updateEditActions(),
 * so that picture and actions follow its state. loadDataFromProject() binds the window to the
 * current project and runs again when an application event reports a new palette or pixel
 * selection.
 */
#include "commands/ui/DlgFloatingPalette.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSpinBox>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

#include "commands/ClipboardUtils.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Preferences.h"
#include "core/RegIniFile.h"
#include "core/ShortCut.h"
#include "core/ui/VisualResources.h"
#include "history/OperationUtil.h"
#include "painting/BitmapBrush.h"
#include "commands/PaletteEditDisplay.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "image/BitmapStatistics.h"
#include "image/ColorTable.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "tools/PipetteTool.h"
#include "tools/StencilDefinitionTool.h"

namespace {

// The window that instance() hands to the tool hooks; not owned here. It is null before a window
// is constructed and after that window is destroyed, so callers must check it.
TDlgFloatingPalette *theInstance = nullptr;
// Dialogs plugged in from outside. An empty member means that the function is not on offer: the
// gradient action stays disabled and a double click opens nothing.
TFloatingPaletteEditorHooks theEditorHooks;
// Lets the window claim its shortcuts from the host while it is active; the member may be empty
// and is checked before each call.
TFloatingPaletteHostHooks theHostHooks;

// Render options of the pages: markers + transparent colour (17), + selection and marks (27).
constexpr int32_t pickRenderOptions = 17;
constexpr int32_t editRenderOptions = 27;
constexpr int32_t stencilRenderOptions = 21;

// The colour field takes any text (a character that is not a hexadecimal digit reads as 0) and
// shows it in upper case, as the colour is always written there.
class TUpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

// Passes queue events on to the window. It keeps a bare reference, so it must leave the queue
// before the window dies, which the destructor sees to.
class TDlgFloatingPaletteAppEventHandler : public TAppEventHandler {
public:
    explicit TDlgFloatingPaletteAppEventHandler(TDlgFloatingPalette &window) : FWindow(window) {}
    bool canProcess(TAppEvent &event) override
    {
        // Only these two kinds are accepted, and handleAppEvent() knows just the same two. A
        // further kind has to be added in both places.
        return dynamic_cast<TUiUpdateEvent *>(&event) || dynamic_cast<TDrawingColorChangedEvent *>(&event);
    }
    void process(TAppEvent &event) override { FWindow.handleAppEvent(event); }

private:
    TDlgFloatingPalette &FWindow;
};

} // namespace

// --- paint box

TPaletteBox::TPaletteBox(TDlgFloatingPalette &owner, QWidget *parent) : QWidget(parent), FOwner(owner)
{
    // Without tracking, Qt reports mouse moves only while a button is held; the slot details and
    // the cursor have to follow a hovering mouse too.
    setMouseTracking(true);
    // The same 48 pixels are the lower limit in updateGridLayout(); change both together.
    setMinimumSize(48, 48);
}

void TPaletteBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Copies the picture the grid rendered last. After a change to the grid, update() alone would
    // show the old picture again, which is why render() comes first elsewhere.
    painter.drawImage(0, 0, FOwner.FEditArea.grid().bitmap());
}

void TPaletteBox::resizeEvent(QResizeEvent *)
{
    FOwner.updateGridLayout();
}

void TPaletteBox::mousePressEvent(QMouseEvent *event)
{
    FOwner.gridMousePress(event);
}

void TPaletteBox::mouseMoveEvent(QMouseEvent *event)
{
    FOwner.gridMouseMove(event);
}

void TPaletteBox::mouseReleaseEvent(QMouseEvent *event)
{
    FOwner.gridMouseRelease(event);
}

void TPaletteBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    FOwner.gridMouseDoubleClick(event);
}

void TPaletteBox::leaveEvent(QEvent *)
{
    // The label under the grid serves two purposes: moving over the grid writes the slot's details
    // into it, and leaving the grid puts the page's hint back.
    FOwner.showTabHint();
}

// --- window

TDlgFloatingPalette::TDlgFloatingPalette(QWidget *parent) : TToolingForm(parent)
{
    setObjectName(QStringLiteral("TDlgFloatingPalette"));
    setBorderStyle(bsSizeToolWin);
    setCaption(QStringLiteral("Palette"));
    resize(300, 420);

    auto *layout = new QVBoxLayout(clientArea());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    PaintboxPalette = new TPaletteBox(*this, clientArea());
    layout->addWidget(PaintboxPalette, 1);
    lblColorDetails = new QLabel(clientArea());
    layout->addWidget(lblColorDetails);

    // Must come before the pages: the Edit page puts two of these general actions into its popup
    // menu.
    buildGeneralActions();
    // The page control and the options under it: hidden as a whole while the alpha palette is
    // shown, which is picked from but not edited here.
    PanelBottomControls = new QWidget(clientArea());
    auto *bottomLayout = new QVBoxLayout(PanelBottomControls);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(2);
    PageControlModes = new QTabWidget(PanelBottomControls);
    const char *pageNames[] = {"RGB", "HSL", "Edit", "Contrast", "Stencil"};
    // The loop index becomes the tab index that is compared with pgRGB to pgStencil elsewhere,
    // also in stored settings. The names here, the cases and the hints in showTabHint() must
    // therefore keep one common order.
    for (int32_t i = 0; i < 5; ++i) {
        auto *page = new QWidget(PageControlModes);
        switch (i) {
        case pgRGB:
            buildRgbPage(page);
            break;
        case pgHSL:
            buildHslPage(page);
            break;
        case pgEdit:
            buildEditPage(page);
            break;
        case pgContrast:
            buildContrastPage(page);
            break;
        default:
            buildStencilPage(page);
            break;
        }
        PageControlModes->addTab(page, QString::fromLatin1(pageNames[i]));
        if (TDlgVisualResources *resources = visualResources(); resources && resources->iconHandlerSingle16x16)
            resources->iconHandlerSingle16x16->assignIcon(PageControlModes, i, i);
    }
    bottomLayout->addWidget(PageControlModes);

    panelLowerOptions = new QWidget(PanelBottomControls);
    QWidget *lower = panelLowerOptions;
    auto *lowerLayout = new QHBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    btnRemapColors = new QPushButton(QStringLiteral("Remap"), lower);
    btnRemapColors->setToolTip(QStringLiteral("Move the pixels of changed colours to the colour nearest their old one"));
    editWebColor = new QLineEdit(QStringLiteral("FFFFFF"), lower);
    editWebColor->setMaxLength(6);
    editWebColor->setValidator(new TUpperCaseValidator(editWebColor));
    // Room for seven wide letters, one more than the field accepts, so that six digits fit with
    // the frame around them.
    editWebColor->setMaximumWidth(editWebColor->fontMetrics().horizontalAdvance(QStringLiteral("WWWWWWW")));
    // eventFilter() handles Enter and Escape in this field, and its focus changes, which switch
    // the window's shortcuts off and on.
    editWebColor->installEventFilter(this);
    tabControlOverallEditSwitch = new QTabBar(lower);
    tabControlOverallEditSwitch->addTab(QStringLiteral("Select"));
    tabControlOverallEditSwitch->addTab(QStringLiteral("Edit"));
    lowerLayout->addWidget(btnRemapColors);
    lowerLayout->addWidget(editWebColor);
    lowerLayout->addStretch(1);
    lowerLayout->addWidget(tabControlOverallEditSwitch);
    bottomLayout->addWidget(lower);
    layout->addWidget(PanelBottomControls);
    // textEdited reports typing only. Text that the program writes into the field does not come
    // back here as if the user had entered a colour.
    connect(editWebColor, &QLineEdit::textEdited, this, [this] { webColorEdited(); });
    connect(btnRemapColors, &QPushButton::clicked, this, [this] {
        FEditArea.remapColorsToPalette();
        render();
    });

    auto *extraMenu = new QMenu(this);
    auto addCheck = [extraMenu](const QString &text, bool checked) {
        QAction *action = extraMenu->addAction(text);
        action->setCheckable(true);
        action->setChecked(checked);
        return action;
    };
    miSwitchAutoColorEditActivation = addCheck(QStringLiteral("Focus the colour field on a click"), false);
    miAutoSelectFirstColor = addCheck(QStringLiteral("Pick the drawing colour on every page"), true);
    miAutoApplyColorMovementsToPixels = addCheck(QStringLiteral("Pixels follow moved colours"), true);
    miAutoCommitMovement = addCheck(QStringLiteral("Store a movement on release"), true);
    // Connected to toggled, not triggered, so that a check changed by loadSettings() reaches
    // FEditArea just like a click of the user.
    connect(miAutoApplyColorMovementsToPixels, &QAction::toggled, this,
            [this](bool on) { FEditArea.autoApplyColorMovementsToPixels = on; });
    connect(miAutoCommitMovement, &QAction::toggled, this, [this](bool on) { FEditArea.autoCommitMovement = on; });
    setExtraFunctions(extraMenu);

    // Gathers preview changes: each one restarts the 100 ms, so a drag that reports every 20 ms
    // writes the preview once, 100 ms after its last step, instead of at each step.
    UpdateTimer = new QTimer(this);
    UpdateTimer->setSingleShot(true);
    UpdateTimer->setInterval(100);
    connect(UpdateTimer, &QTimer::timeout, this, [this] {
        FEditArea.writePreviewPalette();
        // The window names itself as the sender. handleAppEvent() skips such events; otherwise the
        // preview would rebind the window and drop the edit it shows.
        dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(this, TUiUpdateElementsSet{ueColorPalettes}));
    });
    FEditArea.onPreviewChanged = [this] { UpdateTimer->start(); };

    // Connected only now that all controls exist. Adding the first tab already changes the current
    // index, and pageChanged() would then run on controls that are not built yet.
    connect(tabControlOverallEditSwitch, &QTabBar::currentChanged, this, [this](int) { applyAreaSwitch(); });
    connect(PageControlModes, &QTabWidget::currentChanged, this, [this](int index) { pageChanged(index); });

    // Without an event queue no handler is registered. The window then learns of project changes
    // only where it loads them itself, for instance when it is shown.
    if (isAppEventQueueInitialized())
        FEventHandler = appEventQueue().addHandler(std::make_unique<TDlgFloatingPaletteAppEventHandler>(*this));
    theInstance = this;
    allowPin(true);
    loadPinnedState();
    // Comes after the connections, so that restored pages, switches and modes run their handlers
    // and reach FEditArea.
    loadSettings();
    // Needed even after loadSettings(): if the stored switch position is the current one, no
    // signal was sent and the pages would not yet be hidden or set up.
    applyAreaSwitch();
    // The window has no place of its own yet: the start-up's layout gives it one.
    FPickingSize = QSize();
    updateActionLists();
    FWaitingEditRegistration = std::make_unique<TWaitingEditRegistration>(*this);
}

TDlgFloatingPalette::~TDlgFloatingPalette()
{
    // Goes first, so that nobody can ask a window that is being taken down for its waiting edit.
    FWaitingEditRegistration.reset();
    // Another window may have been constructed since and taken the place; its entry must stay.
    if (theInstance == this)
        theInstance = nullptr;
    if (FEventHandler && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FEventHandler);
    // The callback starts a timer of this window, so it is removed before FEditArea and the timer
    // are destroyed.
    FEditArea.onPreviewChanged = nullptr;
}

TDlgFloatingPalette *TDlgFloatingPalette::instance()
{
    return theInstance;
}

// Builds the page from three groups of actions: exclusive selection modes, optional drag modes and
// the popup menu. The second row of buttons reuses actions of the menu, so text, check mark and
// enabled state have one source. Needs buildGeneralActions() to have run.
void TDlgFloatingPalette::buildEditPage(QWidget *page)
{
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(2, 2, 2, 2);
    pageLayout->setSpacing(1);
    auto *layout = new QHBoxLayout;
    auto *operationsRow = new QHBoxLayout;
    pageLayout->addLayout(layout);
    pageLayout->addLayout(operationsRow);
    pageLayout->addStretch(1);
    // Also used by the drag actions and the operations row below. Without visual resources the
    // button simply gets no icon.
    auto makeButton = [page](QHBoxLayout *row, int32_t icon, const QString &hint) {
        auto *button = new QToolButton(page);
        button->setAutoRaise(true);
        button->setToolTip(hint);
        if (TDlgVisualResources *resources = visualResources(); resources && resources->iconHandlerMulti20x20)
            resources->iconHandlerMulti20x20->assignIcon(button, icon);
        row->addWidget(button);
        return button;
    };
    btnSingleSelectCE = makeButton(layout, 64, QStringLiteral("Select single colours"));
    btnRangeSelectionCE = makeButton(layout, 68, QStringLiteral("Select a range of colours"));
    btnRectangleSelectionCE = makeButton(layout, 72, QStringLiteral("Select a rectangle of colours"));
    const std::tuple<QToolButton *, TColorSelectionMode, int32_t> selectionButtons[] = {
        {btnSingleSelectCE, csmSingle, 64}, {btnRangeSelectionCE, csmFloating, 68}, {btnRectangleSelectionCE, csmRectangle, 72}};
    auto *selectionGroup = new QActionGroup(this);
    for (const auto &[button, mode, icon] : selectionButtons) {
        auto *action = new QAction(button->toolTip(), selectionGroup);
        action->setCheckable(true);
        button->setDefaultAction(action);
        // The icon is assigned to the action as well, because a tool button takes over the icon of
        // its default action and would lose the one makeButton() gave it.
        if (TDlgVisualResources *resources = visualResources(); resources && resources->iconHandlerMulti20x20)
            resources->iconHandlerMulti20x20->assignIcon(action, icon);
        // The mode is copied by an init capture, since a structured binding cannot be captured by
        // its plain name before C++20. triggered fires for a click and for trigger(), but not for
        // setChecked().
        connect(action, &QAction::triggered, this, [this, mode = mode] {
            FEditArea.selectionModeChanged(mode);
            render();
            updateEditActions();
        });
    }
    // Only marks the button; the handler above does not run. loadSettings() later triggers the
    // stored mode's action and so passes the mode on.
    btnSingleSelectCE->defaultAction()->setChecked(true);
    layout->addSpacing(6);

    // One check group that may also be all unchecked.
    auto *dragGroup = new QActionGroup(this);
    dragGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    auto makeDragAction = [this, dragGroup, &makeButton, layout](const QString &text, TColorTransportMode mode,
                                                                  int32_t icon) {
        auto *action = new QAction(text, dragGroup);
        action->setCheckable(true);
        if (TDlgVisualResources *resources = visualResources(); resources && resources->iconHandlerMulti20x20)
            resources->iconHandlerMulti20x20->assignIcon(action, icon);
        makeButton(layout, icon, text)->setDefaultAction(action);
        connect(action, &QAction::triggered, this, [this, action, mode] {
            // Clicking the checked action again unchecks it. With no action checked the drag mode
            // is ctmRemove, the same one the copy-and-blacken action sets.
            FEditArea.setDragAction(action->isChecked() ? mode : ctmRemove);
            updateEditActions();
        });
        return action;
    };
    actionCopyAndBlackenSourceOnDrag = makeDragAction(QStringLiteral("Copy and blacken the source on drag"), ctmRemove, 76);
    actionCopyOnDrag = makeDragAction(QStringLiteral("Copy colours on drag"), ctmCopy, 80);
    actionSwapOnDrag = makeDragAction(QStringLiteral("Swap colours on drag"), ctmSwap, 84);
    actionMoveOnDrag = makeDragAction(QStringLiteral("Move colours on drag"), ctmMove, 88);
    // setChecked() does not fire triggered, so the mode has to be handed to FEditArea separately;
    // loadSettings() does the same pair of steps.
    actionMoveOnDrag->setChecked(true);
    FEditArea.setDragAction(ctmMove);
    addActions(dragGroup->actions());

    PopupMenuColorEdit = new QMenu(this);
    auto addAction = [this](QMenu *menu, const QString &text, std::function<void()> run) {
        QAction *action = menu->addAction(text);
        connect(action, &QAction::triggered, this, std::move(run));
        return action;
    };
    QMenu *menu = PopupMenuColorEdit;
    ActionFlipColors = addAction(menu, QStringLiteral("Mirror"), [this] { runStoring(&TPaletteEditArea::flipColors); });
    ActionGrayColors = addAction(menu, QStringLiteral("Grey"), [this] { runStoring(&TPaletteEditArea::grayColors); });
    ActionInvertColors = addAction(menu, QStringLiteral("Invert"), [this] { runStoring(&TPaletteEditArea::invertColors); });
    ActionBlacken = addAction(menu, QStringLiteral("Black"), [this] { runStoring(&TPaletteEditArea::blackenColors); });
    // The two ramps take an argument and so do not fit runStoring(); they follow the same sequence
    // of change, drawing and action update.
    ActionRampRgb = addAction(menu, QStringLiteral("Ramp RGB"), [this] {
        FEditArea.rampSelection(false);
        render();
        updateEditActions();
    });
    ActionRampHsl = addAction(menu, QStringLiteral("Ramp HSL"), [this] {
        FEditArea.rampSelection(true);
        render();
        updateEditActions();
    });
    QMenu *sortMenu = menu->addMenu(QStringLiteral("Sort"));
    QAction **sortActions[] = {&ActionSortByBrightness, &ActionSortByHue,        &ActionSortBySaturation,
                               &ActionSortByColor,      &ActionSortByPopularity, &ActionSortByAppearance};
    const char *sortNames[] = {"By brightness", "By hue", "By saturation", "By colour", "By popularity", "By appearance"};
    // kind is what sortSelection() receives, so the order of sortActions and sortNames is fixed: 0
    // sorts by brightness, 5 by appearance. A new kind goes at the end of both arrays.
    for (int32_t kind = 0; kind < 6; ++kind) {
        *sortActions[kind] = sortMenu->addAction(QString::fromLatin1(sortNames[kind]));
        connect(*sortActions[kind], &QAction::triggered, this, [this, kind] {
            FEditArea.sortSelection(kind);
            render();
            updateEditActions();
        });
    }
    QMenu *remapMenu = menu->addMenu(QStringLiteral("Remap colours"));
    actionRemapProjectToSelection = addAction(remapMenu, QStringLiteral("Remap frames to the selected colours..."), [this] {
        FEditArea.remapProjectToSelection();
        render();
    });
    actionRemapBrushToSelection = addAction(remapMenu, QStringLiteral("Remap the brush to the selected colours"),
                                            [this] { FEditArea.remapBrushToSelection(); });
    menu->addSeparator();
    ActionShowUnusedColors = addAction(menu, QStringLiteral("Show unused colours"), [this] {
        // Qt toggles a checkable action before it fires triggered, so isChecked() is already the
        // state the user has just chosen.
        FEditArea.showUnusedColors(ActionShowUnusedColors->isChecked());
        render();
    });
    ActionShowUnusedColors->setCheckable(true);
    ActionSelectUnusedColors = addAction(menu, QStringLiteral("Select unused colours"), [this] {
        // Triggering the action, rather than setting the mode directly, keeps the checked button,
        // the mode in FEditArea and the new selection in agreement.
        btnSingleSelectCE->defaultAction()->trigger();
        FEditArea.selectUnusedColors();
        render();
        updateEditActions();
    });
    menuItemReduceColors = addAction(menu, QStringLiteral("Reduce colours..."), [this] {
        FEditArea.reduceColors();
        // Reducing works on the project, so the window binds to it anew instead of only drawing
        // its own copy again. Removing colours below does the same.
        loadDataFromProject();
    });
    QMenu *removeMenu = menu->addMenu(QStringLiteral("Remove colours"));
    const std::tuple<QAction **, const char *, TColorRemovalMethod, TColorRemovalDetection> removals[] = {
        {&menuItemRemoveDuplicatesByBlacken, "Duplicates: blacken", crmBlacken, crdDuplicates},
        {&menuItemRemoveDuplicatesByCompacting, "Duplicates: compact the palette", crmCompact, crdDuplicates},
        {&menuItemRemoveUnusedColorsByBlacken, "Unused colours: blacken", crmBlacken, crdUnused},
        {&menuItemRemoveUnusedColorsByCompacting, "Unused colours: compact the palette", crmCompact, crdUnused}};
    // The four entries combine two ways to find colours with two ways to remove them. The captures
    // copy the row's values, as the table is gone when the menu is used.
    for (const auto &[item, text, removal, detection] : removals) {
        *item = addAction(removeMenu, QString::fromLatin1(text), [this, removal = removal, detection = detection] {
            FEditArea.removePaletteColors(removal, detection);
            loadDataFromProject();
        });
    }
    ActionCreateGradient = addAction(menu, QStringLiteral("Create a gradient from the selection..."), [this] {
        // Read when the action runs, not when the menu is built, so editor hooks registered after
        // the window was made are used as well.
        const TFloatingPaletteEditorHooks &hooks = floatingPaletteEditorHooks();
        if (!hooks.editGradient)
            return;
        FEditArea.createGradientFromSelection(
            [this, &hooks](TProject &project, TGradient &gradient) { return hooks.editGradient(this, project, gradient); });
        render();
    });
    menu->addSeparator();
    ActionSelectAll = addAction(menu, QStringLiteral("Select all"), [this] {
        FEditArea.selectAll();
        render();
        updateEditActions();
    });
    ActionSelectNone = addAction(menu, QStringLiteral("Select none"), [this] {
        FEditArea.selectNone();
        render();
        updateEditActions();
    });
    ActionInvertSelection = addAction(menu, QStringLiteral("Invert selection"), [this] {
        FEditArea.invertSelection();
        render();
        updateEditActions();
    });
    menu->addSeparator();
    ActionCopyColors = addAction(menu, QStringLiteral("Copy colours"), [this] { FEditArea.copyColorsToClipboard(); });
    ActionPasteColors = addAction(menu, QStringLiteral("Paste colours"), [this] {
        FEditArea.pasteColorsFromClipboard();
        render();
        updateEditActions();
    });
    menu->addSeparator();
    menu->addAction(actionApplyStencilToColorSelection);
    menu->addAction(actionApplyColorSelectionToStencil);
    // The window's shortcuts reach the actions only while they belong to it.
    addActions(menu->actions());
    addActions(sortMenu->actions());
    addActions(remapMenu->actions());

    const std::pair<QAction *, int32_t> operationButtons[] = {
        {ActionShowUnusedColors, 92}, {ActionSelectUnusedColors, 96}, {ActionRampRgb, 100}, {ActionRampHsl, 104},
        {ActionInvertColors, 108},    {ActionFlipColors, 112},        {ActionGrayColors, 116}, {ActionBlacken, 120}};
    // Button and menu entry share one action: disabling it in updateEditActions(), or checking it,
    // shows in both places.
    for (const auto &[action, icon] : operationButtons) {
        QToolButton *button = makeButton(operationsRow, icon, action->text());
        button->setDefaultAction(action);
        if (TDlgVisualResources *resources = visualResources(); resources && resources->iconHandlerMulti20x20)
            resources->iconHandlerMulti20x20->assignIcon(action, icon);
    }
    btnMenuColorEdit = makeButton(operationsRow, -1, QStringLiteral("More colour functions"));
    btnMenuColorEdit->setText(QStringLiteral("..."));
    btnMenuColorEdit->setMenu(PopupMenuColorEdit);
    btnMenuColorEdit->setPopupMode(QToolButton::InstantPopup);
    operationsRow->addStretch(1);
    layout->addStretch(1);
    btnOkCE = new QPushButton(QStringLiteral("OK"), page);
    btnCancelCE = new QPushButton(QStringLiteral("Cancel"), page);
    if (TDlgVisualResources *resources = visualResources(); resources && resources->iconHandlerMulti20x20) {
        resources->iconHandlerMulti20x20->assignIcon(btnOkCE, 124);
        resources->iconHandlerMulti20x20->assignIcon(btnCancelCE, 128);
    }
    layout->addWidget(btnOkCE);
    layout->addWidget(btnCancelCE);
    // The store action (made later) also updates the colour field.
    connect(btnOkCE, &QPushButton::clicked, this, [this] { actionFinalizePendingCEOperations->trigger(); });
    connect(btnCancelCE, &QPushButton::clicked, this, [this] {
        FEditArea.cancelEditOperations();
        render();
        updateEditActions();
    });

    // The panel of the page's buttons offers the same menu on a right click, also over a button
    // that cannot run now (a disabled button would keep the click to itself).
    FEditPage = page;
    page->installEventFilter(this);
    // Must stay at the end of the page: only buttons that exist by now get the filter. One added
    // later would not open the menu on a right click.
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>())
        button->installEventFilter(this);
}

// Makes the actions that do not belong to one page alone. They are added to the window so that
// shortcuts can reach them; the keys themselves are set by applyMainWindowShortcuts() on
// activation.
void TDlgFloatingPalette::buildGeneralActions()
{
    auto make = [this](const QString &text, std::function<void()> run) {
        auto *action = new QAction(text, this);
        addAction(action);
        connect(action, &QAction::triggered, this, std::move(run));
        return action;
    };
    ActionPreviousFrame = make(QStringLiteral("Previous frame"), [this] {
        // Stores the palette while the window is still bound to the frame it was changed on; the
        // main window's command moves on to another frame afterwards.
        FEditArea.commitPaletteChange();
        clickMainWindowItem(QStringLiteral("miPreviousFrame"));
    });
    ActionNextFrame = make(QStringLiteral("Next frame"), [this] {
        FEditArea.commitPaletteChange();
        clickMainWindowItem(QStringLiteral("miNextFrame"));
    });
    ActionUndo = make(QStringLiteral("Undo"), [this] {
        // Undo first takes back what is not stored yet. While OK and Cancel are shown, one Undo
        // drops the pending change and the project's history stays untouched; the next Undo goes
        // back a step in that history.
        if (btnCancelCE->isVisible() || btnCancelCt->isVisible()) {
            cancelPendingOperations();
            return;
        }
        if (currentProject)
            TOperationUtil::executeStandardUndo(currentProject);
        loadDataFromProject();
    });
    ActionRedo = make(QStringLiteral("Redo"), [this] {
        // A pending change belongs to the state before the redo, so it is dropped before the
        // history moves.
        cancelPendingOperations();
        if (currentProject)
            TOperationUtil::executeStandardRedo(currentProject);
        loadDataFromProject();
    });
    actionToggleSelectEditArea = make(QStringLiteral("Switch between picking and editing"), [this] {
        tabControlOverallEditSwitch->setCurrentIndex(isEditAreaActive() ? 0 : 1);
    });
    actionFinalizePendingCEOperations = make(QStringLiteral("Store the colour changes"), [this] {
        FEditArea.actionFinalizePendingCEOperations();
        render();
        updateEditActions();
        // The foreground entry may now hold another colour.
        updateWebColorEdit();
    });
    actionApplyStencilToColorSelection = make(QStringLiteral("Stencil to colour selection"), [this] {
        // A selection is shown on the Edit and Contrast pages, so one of them has to be open
        // before the stencil is applied. Contrast stays if it is open already; from any other page
        // the window goes to Edit.
        const int32_t page = PageControlModes->currentIndex();
        if (page != pgEdit && page != pgContrast)
            PageControlModes->setCurrentIndex(pgEdit);
        if (!isEditAreaActive())
            tabControlOverallEditSwitch->setCurrentIndex(1);
        FEditArea.applyStencilToColorSelection();
        render();
        updateEditActions();
    });
    actionApplyColorSelectionToStencil = make(QStringLiteral("Colour selection to stencil"), [this] {
        FEditArea.applyColorSelectionToStencil();
        render();
        updateEditActions();
    });
    ActionQuickRampRGB = make(QStringLiteral("Quick ramp (RGB)"), [this] { runQuickActionTrigger(qpaRampRGB); });
    ActionQuickRampHSL = make(QStringLiteral("Quick ramp (HSL)"), [this] { runQuickActionTrigger(qpaRampHSL); });
    ActionQuickColorCopy = make(QStringLiteral("Quick colour copy"), [this] { runQuickActionTrigger(qpaCopy); });
    ActionQuickColorSwap = make(QStringLiteral("Quick colour swap"), [this] { runQuickActionTrigger(qpaSwap); });
}

// Runs a command of the main window through its registered shortcut name, so that this window
// needs no access to the main window. An entry that holds no QAction is silently ignored.
void TDlgFloatingPalette::clickMainWindowItem(const QString &name)
{
    if (auto *action = qobject_cast<QAction *>(findNamedShortCut(name).executionElement))
        action->trigger();
}

bool TDlgFloatingPalette::isEditAreaActive() const
{
    return tabControlOverallEditSwitch->currentIndex() == 1;
}

// Common frame for the operations on the selection that take no argument. Their result is not
// looked at: drawing and updating the actions again is right whether or not something changed.
void TDlgFloatingPalette::runStoring(bool (TPaletteEditArea::*operation)())
{
    (FEditArea.*operation)();
    render();
    updateEditActions();
}

// Draws the grid's picture anew and asks for a repaint. Use paintPalette() alone when the picture
// is current and merely has to reach the screen.
void TDlgFloatingPalette::render()
{
    FEditArea.grid().render();
    paintPalette();
}

void TDlgFloatingPalette::paintPalette()
{
    PaintboxPalette->update();
}

void TDlgFloatingPalette::updateGridLayout()
{
    // The paint box's minimum size keeps the slots at 3 pixels at least: the window cannot be
    // sized below it.
    FEditArea.grid().resize(std::max(PaintboxPalette->width(), 48), std::max(PaintboxPalette->height(), 48));
    render();
}

// Follows the Select/Edit switch: shows or hides the pages, sets the grid up and takes care of the
// window's place. The pages need more room than picking does, so the Select-mode place is
// remembered on entering Edit and restored on leaving it. FPickingSize is valid only while a place
// is remembered.
void TDlgFloatingPalette::applyAreaSwitch()
{
    const bool edit = isEditAreaActive();
    // Where the window stood in the Select mode: kept while editing, taken again when picking.
    const bool backToPicking = !edit && FPickingSize.isValid();
    // The place is read before the pages are shown or hidden, since that changes the geometry. The
    // offset is relative, so a window moved during editing takes its Select-mode place along.
    const QRect picking =
        backToPicking ? QRect(geometry().topLeft() + FPickingOffset, FPickingSize) : geometry();
    if (edit) {
        FPickingOffset = QPoint();
        FPickingSize = picking.size();
    } else {
        FPickingSize = QSize();
    }
    PageControlModes->setVisible(edit);
    // Called directly, because the tab index itself does not change here and sends no signal.
    // Select mode acts as the RGB page, whatever tab is current underneath.
    pageChanged(edit ? PageControlModes->currentIndex() : pgRGB);
    if (backToPicking && isWindow()) {
        // The minimum size of the Edit mode goes first, else the Select-mode place would be
        // widened again.
        activateLayouts();
        setGeometry(picking);
    }
    keepOnScreen();
}

// The place the window has, or would have, in Select mode. While editing it is worked out from the
// kept offset and size, so a caller never takes the widened Edit window for the user's chosen
// size.
QRect TDlgFloatingPalette::pickingPlace() const
{
    if (!isEditAreaActive() || !FPickingSize.isValid())
        return geometry();
    return QRect(geometry().topLeft() + FPickingOffset, FPickingSize);
}

// Gives the window a Select-mode place from outside, in either mode. In Select mode it simply
// moves there; while editing it starts from that place, grows as the pages require, and the place
// itself is kept for the way back.
void TDlgFloatingPalette::setPickingPlace(const QRect &place)
{
    const bool edit = isEditAreaActive();
    FPickingSize = QSize();
    // While editing, the window takes the room its pages need from the place on (also while it
    // is hidden, so that it shows at its final size).
    if (edit)
        activateLayouts();
    setGeometry(place);
    ensureScreenRange();
    // Grown past the place (to the right) it may reach past the screen's edge: it moves back
    // inside, the Select-mode place stays. A window that takes the place's size stays there.
    const QRect picking(geometry().topLeft(), place.size());
    // A size other than the one asked for means that the layout widened the window. For a place
    // 300 wide and pages that need 400, picking keeps the 300 at the corner reached so far, and
    // only then may the window be moved.
    if (size() != place.size())
        keepInsideScreen();
    if (!edit)
        return;
    // Stored last, once the window stands where it will stay, as the offset is measured from the
    // final corner.
    FPickingSize = picking.size();
    FPickingOffset = picking.topLeft() - geometry().topLeft();
}

void TDlgFloatingPalette::activateLayouts()
{
    // From the inside out: each panel's new minimum size reaches the layout around it now (also
    // a smaller one, and in a hidden window), not with the next round of events.
    for (QWidget *panel : {PanelBottomControls, clientArea(), static_cast<QWidget *>(this)})
        if (QLayout *inner = panel->layout()) {
            inner->invalidate();
            inner->activate();
        }
}

// Fits a shown window to its controls and the screen without losing the Select-mode place. An
// embedded or hidden window is left alone.
void TDlgFloatingPalette::keepOnScreen()
{
    if (!isWindow() || !isVisible())
        return;
    // The Select-mode place stays where it is on the screen while the window widens or moves
    // here.
    const QRect picking = pickingPlace();
    // The window takes the size its shown controls need now, not with the next round of events.
    // The layout widens it by itself; the fixed minimum height of tool windows keeps it from
    // growing downwards, which would squeeze the grid and the pages.
    activateLayouts();
    if (QLayout *outer = layout()) {
        const int32_t neededHeight = outer->totalMinimumSize().height();
        if (height() < neededHeight)
            resize(width(), neededHeight);
    }
    // Grown to the right or down it may reach past the screen's edge.
    keepInsideScreen();
    // Measured again after the move. If a window at x 1600 grows to 400 wide on a screen 1920 wide
    // and is moved to 1520, the offset becomes 80; leaving Edit adds it again and the window
    // returns to 1600.
    if (isEditAreaActive() && FPickingSize.isValid())
        FPickingOffset = picking.topLeft() - geometry().topLeft();
}

// Sets grid, colour field and actions up for a page. It runs on a tab change and also from
// applyAreaSwitch(), where the index can be the same as before although the mode has changed.
void TDlgFloatingPalette::pageChanged(int index)
{
    // What is pending on the page being left is stored here, before the new page's
    // cancelPendingOperations() could discard it. A repeated call for the same page stores
    // nothing.
    if (FPreviousPage != index && FEditArea.project())
        finalizePendingOperations();
    FPreviousPage = index;
    const bool edit = isEditAreaActive();
    TPaletteEditDisplay &grid = FEditArea.grid();
    // In Select mode the grid behaves as on the RGB page, even if another tab is current behind
    // the hidden pages.
    const int32_t page = edit ? index : int32_t(pgRGB);
    if (page == pgRGB || page == pgHSL) {
        cancelPendingOperations();
        grid.setRenderOptions(pickRenderOptions);
        editWebColor->setEnabled(true);
        updateWebColorEdit();
        if (page == pgRGB)
            updateRgbControls(nullptr, false);
        else
            updateHslControls(nullptr, false, false);
    } else if (page == pgStencil) {
        cancelPendingOperations();
        grid.setRenderOptions(stencilRenderOptions);
        // The stencil page has no selection mode of its own to read back and always works slot by
        // slot.
        grid.setSelectionMode(csmSingle);
        editWebColor->setEnabled(false);
    } else if (page == pgContrast) {
        cancelPendingOperations();
        grid.setRenderOptions(editRenderOptions);
        // The Contrast and Edit pages each have their own three buttons, and the grid has a single
        // mode. The mode is read back from the page's buttons on entry; the range button is the
        // remaining case.
        grid.setSelectionMode(btnSingleSelectCT->defaultAction()->isChecked()   ? csmSingle
                              : btnRectangleSelectionCT->defaultAction()->isChecked() ? csmRectangle
                                                                                     : csmFloating);
        editWebColor->setEnabled(false);
    } else {
        grid.setRenderOptions(editRenderOptions);
        grid.setSelectionMode(btnSingleSelectCE->defaultAction()->isChecked()   ? csmSingle
                              : btnRectangleSelectionCE->defaultAction()->isChecked() ? csmRectangle
                                                                                     : csmFloating);
        editWebColor->setEnabled(false);
    }
    updatePageState();
    render();
    updateEditActions();
}

bool TDlgFloatingPalette::showsEditArea() const
{
    // The alpha palette is only picked from here: no page, no page hint.
    return isEditAreaActive() && !(FEditArea.project() && FEditArea.alphaPaletteMode());
}

// While editing, the title repeats the hint in lblColorDetails. showTabHint() must therefore run
// first; otherwise the title would take up old text or slot details.
void TDlgFloatingPalette::updateCaption()
{
    const QString caption = showsEditArea() ? lblColorDetails->text() : tabControlOverallEditSwitch->tabText(0);
    setCaption(QStringLiteral("Palette - ") + caption);
}

void TDlgFloatingPalette::updatePageState()
{
    showTabHint();
    updateCaption();
    // A quick action waiting for its click does not survive a page change. It is dropped before
    // the cursor is chosen, because the cursor shows whether one is waiting; -1 stands for no
    // mouse position.
    FEditArea.setQuickAction(qpaNone);
    updateCursor(-1, -1, false);
    updateActionLists();
}

// Decides which groups of actions may run on this page at all, and leaves the finer choice by
// selection and pending state to updateEditActions(). The edit actions carry the decision as the
// property listActive; the quick actions are enabled here directly.
void TDlgFloatingPalette::updateActionLists()
{
    const QList<QAction *> editList = {ActionFlipColors, ActionGrayColors, ActionInvertColors, ActionBlacken,
                                       ActionRampRgb, ActionRampHsl, ActionSortByBrightness, ActionSortByHue,
                                       ActionSortBySaturation, ActionSortByColor, ActionSortByPopularity,
                                       ActionSortByAppearance, ActionShowUnusedColors, ActionSelectUnusedColors,
                                       ActionSelectAll, ActionSelectNone, ActionInvertSelection, ActionCopyColors,
                                       ActionPasteColors, ActionCreateGradient, actionRemapProjectToSelection,
                                       actionRemapBrushToSelection, actionCopyOnDrag, actionMoveOnDrag,
                                       actionSwapOnDrag, actionCopyAndBlackenSourceOnDrag};
    bool editActive = false, rgbActive = false, hslActive = false;
    // While the colour field has the focus all these groups are off. A shortcut on a plain letter
    // or digit would otherwise take the key away from the text.
    const bool typing = editWebColor->hasFocus();
    if (!typing) {
        const int32_t page = PageControlModes->currentIndex();
        if (isEditAreaActive()) {
            btnRemapColors->setEnabled(page != pgStencil);
            editActive = page == pgEdit || page == pgContrast;
            rgbActive = page == pgRGB;
            hslActive = page == pgHSL;
        } else {
            btnRemapColors->setEnabled(true);
            rgbActive = true;
        }
    }
    // A suspended list keeps its keys away from the window: its actions are disabled.
    for (QAction *action : editList)
        action->setProperty("listActive", editActive);
    // The RGB and the HSL ramp share one shortcut name in applyMainWindowShortcuts(). At most one
    // of them is enabled at a time, so the common key stays unambiguous.
    ActionQuickRampRGB->setEnabled(rgbActive);
    ActionQuickRampHSL->setEnabled(hslActive);
    ActionQuickColorCopy->setEnabled(rgbActive || hslActive);
    ActionQuickColorSwap->setEnabled(rgbActive || hslActive);
    updateEditActions();
}

void TDlgFloatingPalette::showTabHint()
{
    static const char *hints[] = {"STRING_CONST.floatingPalette.hint.editRGB", "STRING_CONST.floatingPalette.hint.editHSL",
                                  "STRING_CONST.floatingPalette.hint.dragDrop",
                                  "STRING_CONST.floatingPalette.hint.editContrast",
                                  "STRING_CONST.floatingPalette.hint.editStencil"};
    // The index is -1 when there is no tab, hence the check of both ends before it picks a hint.
    // Select mode and the alpha palette leave the label empty.
    const int32_t page = PageControlModes->currentIndex();
    const QString text = showsEditArea() && page >= 0 && page < 5 ? getTextValue(QString::fromLatin1(hints[page]))
                                                                   : QString();
    lblColorDetails->setText(text);
    lblColorDetails->setToolTip(text);
}

// Describes a slot in the label: slot 10 with a grey of 128 and a count of 5 reads
// 10/$0A=128,128,128 #808080 used:5, and 10/$0A=128/$80 used:5 for the alpha palette, where red
// alone holds the value. An index outside 0 to 255 gives an empty text. The upper-casing comes
// before the count is added, so that its words stay in lower case.
QString TDlgFloatingPalette::getSlotDetailsText(int32_t index) const
{
    if (index < 0 || index > 255)
        return QString();
    const TColorTable &palette = FEditArea.grid().renderPalette();
    const TRGBTableEntry e = palette.getColorEntry(uint8_t(index));
    QString text = QStringLiteral("%1/$%2").arg(index).arg(index, 2, 16, QLatin1Char('0')).toUpper();
    if (FEditArea.alphaPaletteMode())
        text += QStringLiteral("=%1/$%2").arg(e.red).arg(e.red, 2, 16, QLatin1Char('0')).toUpper();
    else
        text += QStringLiteral("=%1,%2,%3 #%4")
                    .arg(e.red)
                    .arg(e.green)
                    .arg(e.blue)
                    .arg(rgbTableEntryToColorRGB(e), 6, 16, QLatin1Char('0'))
                    .toUpper();
    // The cast gives this const method access to the statistics, which it only reads. They are not
    // computed here, as each mouse move over the grid calls this; while they are out of date the
    // count is left out.
    TPaletteEditArea &area = const_cast<TPaletteEditArea &>(FEditArea);
    if (area.bitmapStatistics().upToDate) {
        const int32_t count = area.bitmapStatistics().colorCounts()[size_t(index)];
        text += count > 0 ? QStringLiteral(" used:%1").arg(count) : QStringLiteral(" unused");
    }
    return text;
}

// Brings OK, Cancel and the actions in line with FEditArea. Call it after anything that changes
// the selection, a movement or the pending state, since nothing does so by itself. An active
// movement blocks the operations that would work on colours still on their way.
void TDlgFloatingPalette::updateEditActions()
{
    const TPaletteEditDisplay &grid = FEditArea.grid();
    const bool pending = FEditArea.isEditPending();
    const bool moving = grid.isMovementActive();
    const bool selected = grid.isSelectionActive();
    const bool project = FEditArea.project() != nullptr;
    btnOkCE->setVisible(pending);
    btnCancelCE->setVisible(pending);
    auto listActive = [](QAction *action) { return action->property("listActive").toBool(); };
    // Two conditions must hold: the action's group is active and the state allows it. A property
    // that was never set reads as false, so an edit action stays off until updateActionLists() has
    // run.
    auto enable = [&listActive](QAction *action, bool on) { action->setEnabled(on && listActive(action)); };
    for (QAction *action : {actionMoveOnDrag, actionCopyOnDrag, actionSwapOnDrag, actionCopyAndBlackenSourceOnDrag,
                            ActionSortByBrightness, ActionSortByHue, ActionSortBySaturation, ActionSortByColor,
                            ActionSortByPopularity, ActionSortByAppearance})
        enable(action, !moving);
    for (QAction *action : {ActionFlipColors, ActionRampRgb, ActionRampHsl})
        enable(action, !moving && grid.firstSelected() >= 0);
    for (QAction *action : {ActionGrayColors, ActionInvertColors, ActionBlacken, ActionCopyColors})
        enable(action, !moving && selected);
    for (QAction *action : {ActionShowUnusedColors, ActionSelectUnusedColors, ActionSelectAll, ActionSelectNone,
                            ActionInvertSelection, ActionPasteColors})
        enable(action, !moving);
    for (QAction *action : {actionRemapProjectToSelection, actionRemapBrushToSelection})
        enable(action, !moving && selected && project);
    // Also depends on the gradient dialog being plugged in. A hook registered later shows here the
    // next time the actions are updated.
    enable(ActionCreateGradient, !moving && selected && project && bool(floatingPaletteEditorHooks().editGradient));
    // These menu entries are not in updateActionLists()'s list and have no listActive property, so
    // they are set directly; enable() would turn them off for good.
    for (QAction *action : {menuItemReduceColors, menuItemRemoveDuplicatesByBlacken, menuItemRemoveDuplicatesByCompacting,
                            menuItemRemoveUnusedColorsByBlacken, menuItemRemoveUnusedColorsByCompacting})
        action->setEnabled(!moving && project);
    actionApplyColorSelectionToStencil->setEnabled(project);
    actionApplyStencilToColorSelection->setEnabled(project);
}

// Draws the grid and brings the current page's colour controls and the colour field up to date.
// Select mode counts as the RGB page; the Edit, Contrast and Stencil pages have no colour controls
// to fill.
void TDlgFloatingPalette::refreshColorDisplays()
{
    render();
    if (PageControlModes->currentIndex() == pgRGB || !isEditAreaActive())
        updateRgbControls(nullptr, false);
    else if (PageControlModes->currentIndex() == pgHSL)
        updateHslControls(nullptr, false, false);
    updateWebColorEdit();
}

// Binds the window to the current project and brings grid, controls, title and actions in line
// with it. It can run at any time, also while the window is hidden, and is the way back to a
// consistent state after the project changed elsewhere.
bool TDlgFloatingPalette::loadDataFromProject()
{
    FEditArea.loadDataFromProject(currentProject);
    // Binding to another frame or project drops a pending colour adjustment; its controls follow.
    if (btnOkCt && !btnOkCt->isHidden() && !FEditArea.isHsbcPending())
        resetContrastControls();
    // The grid has its own copy of both drawing colours for its markers, which has to be refreshed
    // along with the palette.
    if (sharedGlobalUIValues) {
        FEditArea.grid().setForegroundColor(sharedGlobalUIValues->getForegroundDrawingColor());
        FEditArea.grid().setBackgroundColor(sharedGlobalUIValues->getBackgroundDrawingColor());
    }
    checkBoxUpdateStencil->setChecked(appPresets.autoUpdateStencilOnSwitch);
    const bool alpha = FEditArea.project() && FEditArea.alphaPaletteMode();
    // Compared before the visibility is set, because afterwards both would always agree.
    // isHidden() tells the panel's own state; isVisible() would also be false when just the window
    // around it is hidden.
    const bool panelChanged = PanelBottomControls->isHidden() != alpha;
    PanelBottomControls->setVisible(!alpha);
    // The alpha palette is picked from like the RGB page, so a page for editing must not stay
    // current behind the hidden panel.
    if (alpha && PageControlModes->currentIndex() != pgRGB)
        PageControlModes->setCurrentIndex(pgRGB);
    updateGridLayout();
    if (!alpha)
        refreshColorDisplays();
    updateEditActions();
    // Switching between the colour and the alpha palette changes what the title and the hint
    // speak of, what can take the keys and the window's size.
    showTabHint();
    updateCaption();
    if (panelChanged) {
        // Hiding the panel can take away the control that had the focus. It is given to another
        // one only in the active window, so that loading never pulls the focus from elsewhere.
        if (isActiveWindow())
            focusKeyTarget();
        keepOnScreen();
    }
    return true;
}

void TDlgFloatingPalette::focusKeyTarget()
{
    // The window's keys reach its actions only through a control of the window that has the
    // focus; without the switch (alpha palette) the grid takes it.
    if (PanelBottomControls->isVisible() && tabControlOverallEditSwitch->isVisible())
        tabControlOverallEditSwitch->setFocus();
    else
        PaintboxPalette->setFocus();
}

void TDlgFloatingPalette::handleAppEvent(TAppEvent &event)
{
    if (auto *update = dynamic_cast<TUiUpdateEvent *>(&event)) {
        // The window's own announcements must not rebind it (that would drop a pending edit).
        if (update->sender() == this || update->sender() == &FEditArea)
            return;
        // Other changes of the user interface do not touch what is shown here and would only cost
        // a rebind.
        if (update->elements().contains(uePixelSelectionChanged) || update->elements().contains(ueColorPalettes))
            loadDataFromProject();
        return;
    }
    if (dynamic_cast<TDrawingColorChangedEvent *>(&event) && sharedGlobalUIValues) {
        const int32_t foreground = sharedGlobalUIValues->getForegroundDrawingColor();
        const int32_t background = sharedGlobalUIValues->getBackgroundDrawingColor();
        TPaletteEditDisplay &grid = FEditArea.grid();
        // The window's own picks are announced with this event too. If the grid already marks both
        // colours, nothing is drawn again.
        if (foreground != grid.getForegroundColor() || background != grid.getBackgroundColor()) {
            grid.setForegroundColor(foreground);
            grid.setBackgroundColor(background);
            refreshColorDisplays();
        }
    }
}

void TDlgFloatingPalette::selectColor(int32_t index, bool select)
{
    // Reached from outside through the pipette's hook, in any mode. A selection needs the Edit
    // area and one of its two selecting pages; Contrast stays open if it is current, otherwise
    // Edit is opened.
    if (!isEditAreaActive())
        tabControlOverallEditSwitch->setCurrentIndex(1);
    if (PageControlModes->currentIndex() != pgEdit && PageControlModes->currentIndex() != pgContrast)
        PageControlModes->setCurrentIndex(pgEdit);
    FEditArea.selectColor(index, select);
    render();
    updateEditActions();
}

void TDlgFloatingPalette::ensureStencilTab()
{
    // The page goes first. In Select mode pageChanged() still sets the grid up as for RGB; turning
    // the switch then calls it again, now for the stencil page.
    PageControlModes->setCurrentIndex(pgStencil);
    if (!isEditAreaActive())
        tabControlOverallEditSwitch->setCurrentIndex(1);
}

void TDlgFloatingPalette::toggleSelectEditArea()
{
    if (isVisible())
        tabControlOverallEditSwitch->setCurrentIndex(isEditAreaActive() ? 0 : 1);
}

void TDlgFloatingPalette::cancelPendingOperations()
{
    // A contrast adjustment is cancelled through its own button, so that the program and the user
    // run the same code. The edit's pending state is not touched in that case.
    if (btnCancelCt && btnCancelCt->isVisible()) {
        btnCancelCt->click();
        return;
    }
    FEditArea.cancelPendingOperations();
    render();
    updateEditActions();
}

// Answers for one project whether settleWaitingEdit() would have something to store. Pending
// changes count only on the frame they were made on, since settling discards them elsewhere, and
// not while the colour editor is open, since settling then does nothing. Keep the two methods in
// step.
bool TDlgFloatingPalette::holdsWaitingEdit(const TProject &project) const
{
    if (FEditArea.project() != &project)
        return false;
    if (FEditArea.isLiveEditWaiting())
        return true;
    // A change waiting for OK is stored by settling while the window is bound to where it was made.
    return (FEditArea.isHsbcPending() || FEditArea.isEditPending()) && !FEditArea.colorEditingInProgress
           && isBoundToActiveFrame();
}

// True when a change stored now would land where it was made: same project, and FEditArea's
// snapshot belongs to the active frame.
bool TDlgFloatingPalette::isBoundToActiveFrame() const
{
    return FEditArea.project() == currentProject && FEditArea.isSnapshotOfActiveFrame();
}

// Ends whatever the window still holds back, so that a command running next finds the project
// complete. A null project means whichever one is bound; another project than the bound one is
// left alone. The order is stencil, then pending changes, then the live edit.
void TDlgFloatingPalette::settleWaitingEdit(TProject *project)
{
    TProject *bound = FEditArea.project();
    if (!bound || (project && project != bound))
        return;
    // The colour editor's dialog stores or drops its colour itself when it closes.
    if (FEditArea.colorEditingInProgress)
        return;
    // Asked at every frame switch: nothing to do is the common case.
    const bool preview = FEditArea.isHsbcPending() || FEditArea.isEditPending();
    // preview is noted before the steps below, because they clear the pending state and the redraw
    // at the end still has to know about it.
    if (!StencilUpdateTimer->isActive() && !preview && !FEditArea.isLiveEditWaiting())
        return;
    // The step of the stencil's press holds the selection the stencil makes: it is made now.
    if (StencilUpdateTimer->isActive())
        stencilTimerWork();
    if (preview && isBoundToActiveFrame()) {
        // A change waiting for OK is stored, as leaving the window for another one stores it:
        // what becomes of it must not depend on whether a key or a click runs the next command.
        finalizePendingOperations();
    } else if (preview) {
        // Stored now it would land in another frame, layer or project than it was made on: the
        // palette goes back to the snapshot.
        if (FEditArea.isHsbcPending()) {
            FEditArea.cancelHsbc();
            FEditArea.setQuickAction(qpaNone);
            resetContrastControls();
        }
        if (FEditArea.isEditPending())
            FEditArea.cancelPendingOperations();
    }
    // Runs in both cases: unlike a change waiting for OK, a live edit is not discarded when
    // another frame has become active.
    FEditArea.storeLiveEditOfSnapshotFrame();
    if (preview) {
        render();
        updateEditActions();
    }
}

void TDlgFloatingPalette::finalizePendingOperations()
{
    if (!FEditArea.project())
        return;
    // A contrast adjustment alone is stored by its OK button, whose handler does the rest. If an
    // edit is pending too, FEditArea settles it below and the contrast controls are reset here.
    if (btnOkCt && btnOkCt->isVisible() && !FEditArea.isEditPending()) {
        btnOkCt->click();
        return;
    }
    FEditArea.finalizePendingOperations();
    if (btnOkCt)
        resetContrastControls();
    render();
    updateEditActions();
}

// Knows only three heights: 200 gives 250, anything from 250 to 500 gives 350, and 501 or more
// gives 500.
int32_t TDlgFloatingPalette::getPreferredHeight(int32_t precalculated)
{
    if (precalculated < 250)
        return 250;
    if (precalculated <= 500)
        return 350;
    return 500;
}

// Changes one of the program's drawing colours and announces it. The brush and the shared values
// are set before the event goes out, so listeners read the new colour. Without the shared values
// nothing happens.
void TDlgFloatingPalette::setDrawingColor(int32_t slot, bool foreground)
{
    if (!sharedGlobalUIValues)
        return;
    if (foreground) {
        // The brush follows the foreground colour and keeps its transparent colour; picking a
        // background leaves the brush alone.
        if (TBitmapBrush *brush = bitmapBrush())
            brush->setColors(uint8_t(slot), uint8_t(brush->transparentColor()));
        sharedGlobalUIValues->setForegroundDrawingColor(slot);
    } else {
        sharedGlobalUIValues->setBackgroundDrawingColor(slot);
    }
    dispatchAppEventIfRunning(std::make_unique<TDrawingColorChangedEvent>());
}

// Remembers the slot, picks a drawing colour if that option is on, and then hands the press to the
// current page. Select mode and the RGB and HSL pages pick or run a waiting quick action; Contrast
// and Stencil have handlers of their own; what remains is the Edit page.
void TDlgFloatingPalette::gridMousePress(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    const int32_t slot = FEditArea.grid().getColorIndex(p.x(), p.y(), true);
    const bool left = event->button() == Qt::LeftButton;
    const bool right = event->button() == Qt::RightButton;
    FLatestColorClicked = slot;
    const TQuickPaletteAction quickAction = FEditArea.quickActionPending();
    const bool quickPending = quickAction != qpaNone;
    // With a quick action waiting, the click names that action's slot and must not change the
    // drawing colour as well.
    if (miAutoSelectFirstColor->isChecked() && !quickPending && (left || right)) {
        setDrawingColor(slot, left);
        FEditArea.grid().setForegroundColor(sharedGlobalUIValues ? sharedGlobalUIValues->getForegroundDrawingColor()
                                                                 : FEditArea.grid().getForegroundColor());
        FEditArea.grid().setBackgroundColor(sharedGlobalUIValues ? sharedGlobalUIValues->getBackgroundDrawingColor()
                                                                 : FEditArea.grid().getBackgroundColor());
    }
    const int32_t page = PageControlModes->currentIndex();
    if (!isEditAreaActive() || page == pgRGB || page == pgHSL) {
        // Storing an earlier colour edit rebinds the window, which drops the waiting action: it
        // still waits, for this left click or a later one. (A refused store cancelled it on purpose.)
        if (FEditArea.commitPaletteChange() && quickPending)
            FEditArea.setQuickAction(quickAction);
        // A quick action takes the left button only. A right click picks the background colour as
        // usual.
        if (left && quickPending) {
            FEditArea.applyQuickAction(slot);
            updateCursor(p.x(), p.y(), true);
        } else if (left || right) {
            setDrawingColor(slot, left);
            if (sharedGlobalUIValues) {
                FEditArea.grid().setForegroundColor(sharedGlobalUIValues->getForegroundDrawingColor());
                FEditArea.grid().setBackgroundColor(sharedGlobalUIValues->getBackgroundDrawingColor());
            }
        }
        refreshColorDisplays();
        // The option moves the focus to the colour field for typing at once. Without it a field
        // that still has the focus gives it to the grid, which turns the window's shortcuts on
        // again.
        if (miSwitchAutoColorEditActivation->isChecked() && (left || right)) {
            if (editWebColor->isEnabled() && editWebColor->isVisible()) {
                editWebColor->setFocus();
                editWebColor->selectAll();
            }
        } else if (editWebColor->hasFocus()) {
            PaintboxPalette->setFocus();
        }
        return;
    }
    if (page == pgContrast) {
        contrastMousePress(event, slot);
        return;
    }
    if (page == pgStencil) {
        stencilMouse(event, true);
        return;
    }
    if (left) {
        TShiftState shift;
        if (event->modifiers() & Qt::ShiftModifier)
            shift.include(ssShift);
        if (event->modifiers() & Qt::ControlModifier)
            shift.include(ssCtrl);
        // Noted before the press is handled, as mouseDownLeft() may itself end the pending state.
        const bool wasPending = FEditArea.isEditPending();
        FEditArea.mouseDownLeft(slot, shift);
        render();
        updateEditActions();
        updateCursor(p.x(), p.y(), true);
        // A press outside a pending block stores it.
        if (wasPending && !FEditArea.isEditPending())
            updateWebColorEdit();
    } else if (right && !miAutoSelectFirstColor->isChecked()) {
        // With automatic picking on, the right click has just set the background colour, so no
        // menu opens over the grid. The page's own panel offers the same menu in both cases.
        PopupMenuColorEdit->popup(event->globalPosition().toPoint());
    }
}

void TDlgFloatingPalette::gridMouseMove(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    updateCursor(p.x(), p.y(), event->buttons() & Qt::LeftButton);
    TPaletteEditDisplay &grid = FEditArea.grid();
    const int32_t clamped = grid.getColorIndex(p.x(), p.y(), true);
    lblColorDetails->setText(getSlotDetailsText(clamped));
    // With Ctrl held a move drags nothing; the cursor and the slot details above still follow the
    // mouse.
    if (event->modifiers() & Qt::ControlModifier)
        return;
    if (!isEditAreaActive())
        return;
    const int32_t page = PageControlModes->currentIndex();
    if (page == pgContrast) {
        contrastMouseMove(event);
        return;
    }
    if (page == pgStencil) {
        stencilMouse(event, false);
        return;
    }
    if (page != pgEdit)
        return;
    if (event->buttons() & Qt::LeftButton) {
        // Passes both the clamped slot and the one asked for without clamping; the two can differ
        // once the pointer has left the grid during a drag.
        FEditArea.mouseMoveLeft(clamped, grid.getColorIndex(p.x(), p.y(), false));
        render();
        updateEditActions();
    } else if (event->buttons() & Qt::MiddleButton) {
        FEditArea.mouseMoveMiddle(clamped);
        render();
    }
}

void TDlgFloatingPalette::gridMouseRelease(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    updateCursor(p.x(), p.y(), false);
    // The cursor is updated for any button and page, but only the left button on the Edit page has
    // a drag to finish.
    if (event->button() != Qt::LeftButton || !isEditAreaActive() || PageControlModes->currentIndex() != pgEdit)
        return;
    const bool wasPending = FEditArea.isEditPending();
    FEditArea.mouseUp();
    render();
    updateEditActions();
    // Stored on release: the foreground entry may now hold another colour.
    if (wasPending && !FEditArea.isEditPending())
        updateWebColorEdit();
}

void TDlgFloatingPalette::gridMouseDoubleClick(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        gridDoubleClick();
}

// Opens the plugged-in colour editor for the slot clicked last and shows its colour live. Before
// it opens, earlier changes are dropped or stored, so that declining goes back to the palette as
// it was just before. The alpha palette has no colours to edit here.
void TDlgFloatingPalette::gridDoubleClick()
{
    const TFloatingPaletteEditorHooks &hooks = floatingPaletteEditorHooks();
    if (!hooks.editColor || (FEditArea.project() && FEditArea.alphaPaletteMode()))
        return;
    cancelPendingOperations();
    FEditArea.commitPaletteChange();
    // Set while the dialog is open. settleWaitingEdit() then keeps its hands off, and
    // FormActivate() does not replace the undo snapshot that a declined edit needs.
    FEditArea.colorEditingInProgress = true;
    // Guards the palette access against a remembered index outside the 256 slots.
    const int32_t index = std::clamp(FLatestColorClicked, 0, 255);
    const bool accepted = hooks.editColor(
        this, FEditArea.project(), index, FEditArea.currentPalette().getColorRGB(uint8_t(index)),
        [this](int32_t r, int32_t g, int32_t b, int32_t i) {
            // Runs for each change in the dialog: the colour goes to FEditArea, the grid is
            // repainted and the timer delays the costlier preview until the user pauses.
            FEditArea.colorEditorUpdate(r, g, b, i);
            paintPalette();
            UpdateTimer->start();
        });
    FEditArea.colorEditingInProgress = false;
    // A preview still due would otherwise be written after the colour has been stored or taken
    // back.
    UpdateTimer->stop();
    if (accepted) {
        FEditArea.commitPaletteChange();
    } else {
        cancelPendingOperations();
        // Restores the palette of the snapshot and then gives it to the grid, which holds colours
        // of its own and would go on showing the declined one.
        FEditArea.restoreUndoPalette();
        FEditArea.grid().setPaletteColors(FEditArea.currentPalette().rgbTable());
    }
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(this, TUiUpdateElementsSet{ueColorPalettes}));
    if (PageControlModes->currentIndex() == pgHSL && isEditAreaActive())
        updateHslControls(nullptr, false, false);
    else
        updateRgbControls(nullptr, true);
    // Started again after the stop above, so that the preview is written once more from the
    // palette that now counts.
    UpdateTimer->start();
    render();
}

// Chooses the cursor from mode, page, selection and pending state; it must be called after each
// change of these. A negative x means that no slot is under the mouse.
void TDlgFloatingPalette::updateCursor(int32_t x, int32_t y, bool pressed)
{
    TPaletteEditDisplay &grid = FEditArea.grid();
    const int32_t page = PageControlModes->currentIndex();
    int32_t cursor = 28;
    if (!isEditAreaActive() || page == pgRGB || page == pgHSL) {
        cursor = FEditArea.quickActionPending() != qpaNone ? 35 : 28;
    } else if (page == pgEdit) {
        const int32_t slot = x >= 0 ? grid.getColorIndex(x, y, true) : -1;
        // Being over the selection comes first, so a selected slot shows the same cursor whether
        // or not an edit is pending. The selection mode decides only when neither applies.
        if (slot >= 0 && grid.inSelection(slot))
            cursor = 26;
        else if (FEditArea.isEditPending())
            cursor = pressed ? 26 : 27;
        else
            cursor = grid.getSelectionMode() == csmFloating ? 34 : grid.getSelectionMode() == csmRectangle ? 33 : 25;
    } else if (page == pgContrast) {
        cursor = grid.getSelectionMode() == csmFloating ? 34 : grid.getSelectionMode() == csmRectangle ? 33 : 25;
    } else {
        cursor = 30;
    }
    // Mouse moves call this constantly; the widget is touched only when the cursor really changes.
    if (cursor != FLastCursor) {
        FLastCursor = cursor;
        PaintboxPalette->setCursor(programCursor(cursor));
    }
}

void TDlgFloatingPalette::keyPressEvent(QKeyEvent *event)
{
    // Alt during a drag applies the movement as it stands, without waiting for the button to be
    // released, and lets the timer write the preview.
    if (event->key() == Qt::Key_Alt && FEditArea.colorDragMode() == cdmDrag) {
        FEditArea.grid().applyMovement();
        render();
        UpdateTimer->start();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Handled on release, as the window always did.
        event->accept();
        return;
    }
    TToolingForm::keyPressEvent(event);
}

void TDlgFloatingPalette::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        cancelPendingOperations();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        // Enter stores what is pending. Where the contrast page shows its OK button that one is
        // clicked; otherwise the general store action runs, which also updates the colour field.
        if (btnOkCt->isVisible())
            btnOkCt->click();
        else
            actionFinalizePendingCEOperations->trigger();
        return;
    }
    TToolingForm::keyReleaseEvent(event);
}

// Watches two things: right clicks on the Edit page or a widget inside it, and keys and focus of
// the colour field. What returns true here is used up and does not reach the widget.
bool TDlgFloatingPalette::eventFilter(QObject *watched, QEvent *event)
{
    const auto onEditPage = [this](QObject *object) {
        // The type is checked before the cast, as not every watched object has to be a widget.
        return object == FEditPage ||
               (object->isWidgetType() && FEditPage->isAncestorOf(static_cast<QWidget *>(object)));
    };
    if (event->type() == QEvent::ContextMenu && FEditPage && onEditPage(watched)) {
        PopupMenuColorEdit->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    if (watched == editWebColor) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape) {
                PaintboxPalette->setFocus();
                cancelPendingOperations();
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Enter writes the colour into the field in its regular form and selects it, so
                // that the next one can be typed over it at once. The focus stays in the field.
                updateWebColorEdit();
                editWebColor->selectAll();
                actionFinalizePendingCEOperations->trigger();
                updateActionLists();
                return true;
            }
        } else if (event->type() == QEvent::FocusIn) {
            // Qt moves the focus before it sends FocusIn and FocusOut, so hasFocus() in
            // updateActionLists() already gives the new state in both cases.
            updateActionLists();
        } else if (event->type() == QEvent::FocusOut) {
            updateActionLists();
            // Leaving the field stores a typed colour, so it need not be confirmed with Enter.
            if (FWebCodeChanged)
                FEditArea.commitPaletteChange();
        }
    }
    return TToolingForm::eventFilter(watched, event);
}

void TDlgFloatingPalette::showEvent(QShowEvent *event)
{
    TToolingForm::showEvent(event);
    loadDataFromProject();
    // Keeps the main window's menu item in step however the window was opened. setChecked() does
    // not fire triggered, so the menu command is not run a second time.
    if (auto *item = qobject_cast<QAction *>(findNamedShortCut(QStringLiteral("miShowPaletteWindow")).executionElement))
        item->setChecked(true);
    updatePageState();
}

void TDlgFloatingPalette::hideEvent(QHideEvent *event)
{
    // Hiding stores a pending change, as leaving the window does; only Escape, Cancel, Undo or a
    // page that cannot hold the change drop it.
    finalizePendingOperations();
    if (auto *item = qobject_cast<QAction *>(findNamedShortCut(QStringLiteral("miShowPaletteWindow")).executionElement))
        item->setChecked(false);
    TToolingForm::hideEvent(event);
}

void TDlgFloatingPalette::FormActivate()
{
    TToolingForm::FormActivate();
    // The snapshot is what cancelling goes back to. Taken while a change is pending, it would
    // contain that change and nothing could be taken back any more.
    if (FEditArea.project() && !FEditArea.colorEditingInProgress && !FEditArea.isEditPending()
        && !FEditArea.isHsbcPending() && !FEditArea.isLiveEditWaiting())
        FEditArea.takeUndoSnapshot();
    // The picture may have been painted on while another window was active. Until new statistics
    // exist, the slot details show no count.
    FEditArea.bitmapStatistics().reset();
    applyMainWindowShortcuts();
    // The keys of the switch (and the window's shortcuts, bound to the window) work at once.
    focusKeyTarget();
}

void TDlgFloatingPalette::FormDeactivate()
{
    finalizePendingOperations();
    // The empty list gives the keys back to the main window, whose items carry many of the same
    // ones.
    if (theHostHooks.setWindowSpecificShortcuts)
        theHostHooks.setWindowSpecificShortcuts({});
    TToolingForm::FormDeactivate();
}

void TDlgFloatingPalette::FormClose()
{
    finalizePendingOperations();
    // Storing the settings here keeps page, modes and options for the next window; loadSettings()
    // reads them back under the same names.
    saveSettings();
    TToolingForm::FormClose();
}

// Gives the actions their keys and claims these from the main window while this window is active.
// It runs at each activation, so a key the user changed meanwhile takes effect then. A new action
// needs a row here to get a key.
void TDlgFloatingPalette::applyMainWindowShortcuts()
{
    const std::pair<QAction *, const char *> table[] = {
        {ActionFlipColors, "shortCutFlipcolors"},
        {ActionGrayColors, "shortCutGraycolors"},
        {ActionInvertColors, "shortCutInvertcolors"},
        {ActionRampRgb, "shortCutRampRGB"},
        {ActionRampHsl, "shortCutRampHSV"},
        {ActionSelectUnusedColors, "shortCutSelectunusedcolors"},
        {ActionShowUnusedColors, "shortCutShowunusedcolors"},
        {ActionSortByBrightness, "shortCutSortByBrightness"},
        {ActionSortByHue, "shortCutSortByHue"},
        {ActionSortBySaturation, "shortCutSortBySaturation"},
        {ActionSortByPopularity, "shortCutSortByPopularity"},
        {ActionSortByColor, "shortCutSortByColor"},
        {ActionSortByAppearance, "shortCutSortByAppearance"},
        {ActionSelectAll, "shortCutSelectallColors"},
        {ActionSelectNone, "shortCutSelectNoColors"},
        {ActionInvertSelection, "shortCutInvertColorSelection"},
        {ActionBlacken, "shortCutSetColorsToBlack"},
        {ActionCopyColors, "shortCutCopyColors"},
        {ActionPasteColors, "shortCutPasteColors"},
        {ActionCreateGradient, "shortCutCreateGradientfromSelection"},
        {actionRemapProjectToSelection, "shortCutRemapProjectToSelection"},
        {actionRemapBrushToSelection, "shortCutRemapBrushToSelection"},
        {actionCopyOnDrag, "shortCutCopyColorsOnDrag"},
        {actionMoveOnDrag, "shortCutMoveColorsOnDrag"},
        {actionSwapOnDrag, "shortCutSwapColorsOnDrag"},
        {actionCopyAndBlackenSourceOnDrag, "shortCutCopyColorsAndBlackenSourceOnDrag"},
        {ActionNextFrame, "miNextFrame"},
        {ActionPreviousFrame, "miPreviousFrame"},
        {ActionUndo, "miUndo"},
        {ActionRedo, "miRedo"},
        {actionToggleSelectEditArea, "shortCutToggleSelectEditColorArea"},
        {actionApplyStencilToColorSelection, "shortcutApplyStencilToColorSelection"},
        {actionApplyColorSelectionToStencil, "shortcutApplyColorSelectionToStencil"},
        {ActionQuickRampRGB, "shortCutQuickColorRamp"},
        {ActionQuickRampHSL, "shortCutQuickColorRamp"},
        {ActionQuickColorCopy, "shortCutQuickColorCopy"},
        {ActionQuickColorSwap, "shortCutQuickColorSwap"},
        {actionClearStencil, "shortCutClearStencil"},
        {actionInvertStencil, "shortCutInvertStencil"},
    };
    std::vector<TShortCut> claimed;
    for (const auto &[action, name] : table) {
        const TShortCut key = findNamedShortCut(QString::fromLatin1(name)).shortCut;
        action->setShortcut(shortCutToKeySequence(key));
        // The keys work only while the palette window has the focus.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // Unset keys are skipped, and a key goes in once: both quick ramps have the same name, so
        // the second one finds its key in the list already.
        if (key != scNone && std::find(claimed.begin(), claimed.end(), key) == claimed.end())
            claimed.push_back(key);
    }
    // The main window carries the same keys on its items: while this window is active they are
    // this window's, else the main window would take every one of them.
    if (theHostHooks.setWindowSpecificShortcuts)
        theHostHooks.setWindowSpecificShortcuts(claimed);
}

namespace {

const QString paletteSettingsSection = QStringLiteral("TDlgFloatingPalette\\settings");

// Turns the checked button into the name kept in the settings. The range button is what remains
// when neither of the others is checked.
QString selectionModeName(const QToolButton *single, const QToolButton *rectangle)
{
    if (single->defaultAction()->isChecked())
        return QStringLiteral("singleSelect");
    if (rectangle->defaultAction()->isChecked())
        return QStringLiteral("rectangleSelect");
    return QStringLiteral("rangeSelect");
}

// The reverse of selectionModeName(). An unknown or not yet stored name gives the range button, so
// the result is never null.
QToolButton *selectionButtonOf(const QString &name, QToolButton *single, QToolButton *range, QToolButton *rectangle)
{
    if (name == QLatin1String("singleSelect"))
        return single;
    if (name == QLatin1String("rectangleSelect"))
        return rectangle;
    return range;
}

} // namespace

void TDlgFloatingPalette::loadSettings()
{
    const auto registry = openDialogsRegistry();
    const int32_t page = registry->ReadInteger(paletteSettingsSection, QStringLiteral("area.id"), PageControlModes->currentIndex());
    // Only the first three pages (RGB, HSL, Edit) are restored. A stored 3 or 4, for Contrast or
    // Stencil, is ignored and the current page stays.
    if (page >= 0 && page <= 2)
        PageControlModes->setCurrentIndex(page);
    // Triggered rather than just checked, so that the action's handler passes the mode to
    // FEditArea.
    selectionButtonOf(registry->ReadString(paletteSettingsSection, QStringLiteral("selectionModeCE"), QString()),
                      btnSingleSelectCE, btnRangeSelectionCE, btnRectangleSelectionCE)
        ->defaultAction()
        ->trigger();
    const QString move = registry->ReadString(paletteSettingsSection, QStringLiteral("moveMode"), QString());
    const std::pair<QAction *, TColorTransportMode> moveAction =
        move == QLatin1String("removeColor")  ? std::pair{actionCopyAndBlackenSourceOnDrag, ctmRemove}
        : move == QLatin1String("copyColor")  ? std::pair{actionCopyOnDrag, ctmCopy}
        : move == QLatin1String("swapColor") ? std::pair{actionSwapOnDrag, ctmSwap}
                                              : std::pair{actionMoveOnDrag, ctmMove};
    // Checking does not run the action's handler, so FEditArea gets the mode in the next step.
    moveAction.first->setChecked(true);
    FEditArea.setDragAction(moveAction.second);
    // Checking is enough for the Contrast page: pageChanged() reads the button when that page is
    // opened.
    selectionButtonOf(registry->ReadString(paletteSettingsSection, QStringLiteral("selectionModeCT"), QString()),
                      btnSingleSelectCT, btnRangeSelectionCT, btnRectangleSelectionCT)
        ->defaultAction()
        ->setChecked(true);
    // Turns the switch to Edit if it was stored so and never back to Select; a value not stored
    // yet keeps the present position.
    if (registry->ReadBool(paletteSettingsSection, QStringLiteral("showEditors"), isEditAreaActive()))
        tabControlOverallEditSwitch->setCurrentIndex(1);
    miSwitchAutoColorEditActivation->setChecked(
        registry->ReadBool(paletteSettingsSection, QStringLiteral("autoActivateWebColorEdit"), false));
    miAutoSelectFirstColor->setChecked(registry->ReadBool(paletteSettingsSection, QStringLiteral("autoSelectFirstColor"), true));
    miAutoApplyColorMovementsToPixels->setChecked(
        registry->ReadBool(paletteSettingsSection, QStringLiteral("autoApplyColorMovementsToPixels"), true));
    miAutoCommitMovement->setChecked(registry->ReadBool(paletteSettingsSection, QStringLiteral("autoCommitMovement"), true));
    // From here on saveSettings() may write. A window closed before this point cannot replace the
    // stored settings with its initial values.
    FSettingsLoaded = true;
}

void TDlgFloatingPalette::saveSettings()
{
    if (!FSettingsLoaded)
        return;
    const auto registry = openDialogsRegistry();
    registry->WriteInteger(paletteSettingsSection, QStringLiteral("area.id"), PageControlModes->currentIndex());
    registry->WriteString(paletteSettingsSection, QStringLiteral("selectionModeCE"),
                          selectionModeName(btnSingleSelectCE, btnRectangleSelectionCE));
    // The names must match those in loadSettings(), which takes anything it does not know as
    // moveColor.
    const QString move = actionCopyAndBlackenSourceOnDrag->isChecked() ? QStringLiteral("removeColor")
                         : actionCopyOnDrag->isChecked()               ? QStringLiteral("copyColor")
                         : actionSwapOnDrag->isChecked()               ? QStringLiteral("swapColor")
                                                                       : QStringLiteral("moveColor");
    registry->WriteString(paletteSettingsSection, QStringLiteral("moveMode"), move);
    registry->WriteString(paletteSettingsSection, QStringLiteral("selectionModeCT"),
                          selectionModeName(btnSingleSelectCT, btnRectangleSelectionCT));
    registry->WriteBool(paletteSettingsSection, QStringLiteral("showEditors"), isEditAreaActive());
    registry->WriteBool(paletteSettingsSection, QStringLiteral("autoActivateWebColorEdit"),
                        miSwitchAutoColorEditActivation->isChecked());
    registry->WriteBool(paletteSettingsSection, QStringLiteral("autoSelectFirstColor"), miAutoSelectFirstColor->isChecked());
    registry->WriteBool(paletteSettingsSection, QStringLiteral("autoApplyColorMovementsToPixels"),
                        miAutoApplyColorMovementsToPixels->isChecked());
    registry->WriteBool(paletteSettingsSection, QStringLiteral("autoCommitMovement"), miAutoCommitMovement->isChecked());
}

void registerFloatingPaletteToolHooks()
{
    // Changes a copy of the registered hooks and registers that, so that the pipette's other hooks
    // stay as they are.
    TPipetteHooks hooks = pipetteHooks();
    // The window is looked up at each call instead of being captured, so the hook may outlive it
    // and does nothing while there is none.
    hooks.selectColorInPalette = [](int32_t colorIndex, bool asForeground) {
        if (TDlgFloatingPalette *window = TDlgFloatingPalette::instance())
            window->selectColor(colorIndex, asForeground);
    };
    registerPipetteHooks(hooks);
    setEnsureStencilTabHook([] {
        if (TDlgFloatingPalette *window = TDlgFloatingPalette::instance())
            window->ensureStencilTab();
    });
}

void unregisterFloatingPaletteToolHooks()
{
    // Again only the one member is cleared in a copy; replacing the whole set would remove hooks
    // that were registered by others.
    TPipetteHooks hooks = pipetteHooks();
    hooks.selectColorInPalette = nullptr;
    registerPipetteHooks(hooks);
    setEnsureStencilTabHook(nullptr);
}

// Replaces the whole set: members left empty by the caller are empty afterwards. The shortcut hook
// is next used when a palette window is activated or deactivated.
void registerFloatingPaletteHostHooks(TFloatingPaletteHostHooks hooks)
{
    theHostHooks = std::move(hooks);
}

void registerFloatingPaletteEditorHooks(TFloatingPaletteEditorHooks hooks)
{
    theEditorHooks = std::move(hooks);
}

// Returns a reference to the live set, not a copy, so a later registration is visible through it.
// Callers check the member they need before calling it.
const TFloatingPaletteEditorHooks &floatingPaletteEditorHooks()
{
    return theEditorHooks;
}
