/*
 * Builds a vertical column of tool and toggle buttons and keeps it in step with the active tool
 * and the current project. A click or menu choice ends in selectTool(), which tells the tool
 * manager and then marks the matching button; tool changes made elsewhere arrive through the event
 * handler and mark the button the same way. Six groups put several tools behind one button, and
 * the checked item of a group's menu is its remembered tool. The toggles write to the project or
 * the presets, and update() reads the project's state back into the buttons. The constructor
 * creates and connects the widgets, but initialize() has to follow for the layout, shortcuts and
 * event handling.
 */
#include "tools/ui/Toolbox.h"

#include "canvas/CanvasDrawingFramework.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Notifications.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/Symmetry.h"
#include "core/TextTable.h"
#include "core/ui/DelayedSubMenu.h"
#include "history/OperationUtil.h"
#include "history/PixelSelectionOperation.h"
#include "image/Frame.h"
#include "image/FrameUtils.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "project/ui/FrameRangeAndLayerSelection.h"
#include "shell/KeyboardShortcuts.h"
#include "tools/CanvasTool.h"
#include "tools/ToolEvents.h"
#include "tools/ToolManager.h"

#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QFrame>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int buttonSize = 32;
// One button of 32 plus the column's left and right margins of 1 each gives 34. Change it together
// with buttonSize or the margins.
constexpr int panelButtonsWidth = 34;
// The column holds 20 buttons, which take 20 * 32 = 640 pixels and leave 16 for the two bevel
// lines. One more button would need 672, so this limit has to grow with it.
constexpr int panelButtonsMaxHeight = 656;
// Leaves 56 - 34 = 22 pixels beside the button panel, room for the vertical scroll bar when the
// window is too low.
constexpr int toolboxWidth = 56;
constexpr int oneToOneZoomValue = 63;

// The four hooks are shared by all toolboxes in the process and start empty. Without the first,
// the dialog in this file is used; without one of the others, the matching button does nothing
// further.
TFrameRangeDialogHook frameRangeDialogHook;
TTextBrushDialogHook textBrushDialogHook;
TToolboxCommandHook undoHook;
TToolboxCommandHook redoHook;

// One text for both directions of the clash: switching the grid on under symmetry, and switching
// symmetry on under the grid.
const char *const clashTextKey = "STRING_CONST.tool.clash.lockgrid.symmetry";

// The frame-range dialog itself, where no other one is registered.
bool showFrameRangeDialog(QWidget *owner, TFrameRangeRequest &request)
{
    // The dialog lives on the stack, so its answers have to be copied into the request before it
    // goes out of scope.
    TDlgFrameRange dialog(owner);
    dialog.autoSelectRange = request.autoSelectRange;
    dialog.allowLayerSelectionChange = request.allowLayerSelectionChange;
    dialog.allowFrameRangeSelectionChange = request.allowFrameRangeSelectionChange;
    dialog.preferCurrentFrame = request.preferCurrentFrame;
    dialog.layerSelection = request.layerSelection;
    dialog.registryClassifier = request.registryClassifier;
    dialog.firstFrame = request.firstFrame;
    dialog.lastFrame = request.lastFrame;
    // Leaving here keeps the request as the caller filled it, so a cancelled dialog changes
    // nothing.
    if (dialog.ShowModal() != mrOk)
        return false;
    // Just the range and the layer selection travel back. The other fields are input to the
    // dialog.
    request.firstFrame = dialog.firstFrame;
    request.lastFrame = dialog.lastFrame;
    request.layerSelection = dialog.layerSelection;
    return true;
}

void showError(const QString &text)
{
    messageDlg(text, mtError, TMsgDlgButtons{mbOK});
}

// The sender lets a receiver recognise its own events: the toolbox passes itself and later skips
// the symmetry updates it caused. A null sender means that no receiver is exempt.
void dispatchUiUpdate(const void *sender, TUiUpdateElementsSet elements)
{
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(sender, elements));
}

// The caption of a button or menu item while there are no icons: its hint without the shortcut.
QString captionOf(const char *hintKey)
{
    return getTextValueWithShortCut(QString::fromLatin1(hintKey), scNone);
}

} // namespace

// Replaces an earlier hook. Registering an empty one brings back the built-in dialog, since
// openClearRequester() tests the hook on every call.
void registerToolboxFrameRangeDialog(TFrameRangeDialogHook hook)
{
    frameRangeDialogHook = std::move(hook);
}

void registerToolboxTextBrushDialog(TTextBrushDialogHook hook)
{
    textBrushDialogHook = std::move(hook);
}

// Both are replaced together, so passing an empty function for one of them turns that button into
// a no-op.
void registerToolboxUndoRedo(TToolboxCommandHook undo, TToolboxCommandHook redo)
{
    undoHook = std::move(undo);
    redoHook = std::move(redo);
}

// --- event handler -----------------------------------------------------------------------------------

bool TToolboxAppEventHandler::canProcess(TAppEvent &event)
{
    // This list has to match the branches of process(): a type added there but not here would be
    // turned away before it arrives.
    return dynamic_cast<TShortCutDefinitionUpdateEvent *>(&event) || dynamic_cast<TUiUpdateEvent *>(&event) ||
           dynamic_cast<TToolEvent *>(&event) || dynamic_cast<TProjectEvent *>(&event);
}

void TToolboxAppEventHandler::process(TAppEvent &event)
{
    if (dynamic_cast<TShortCutDefinitionUpdateEvent *>(&event)) {
        FToolbox->updateHints();
    } else if (auto *uiUpdate = dynamic_cast<TUiUpdateEvent *>(&event)) {
        // This event carries no project, so the global one is read. Events from the toolbox itself
        // are not skipped: btnSelectionStateClick() relies on this round trip to put its button
        // right after the user declines.
        if (uiUpdate->elements().contains(uePixelSelectionChanged))
            FToolbox->update(currentProject);
        // btnSymmetryClick() sends this element with its button already in the final state, so the
        // toolbox's own event needs no second pass.
        if (uiUpdate->elements().contains(ueSymmetrySettings) && uiUpdate->sender() != FToolbox)
            FToolbox->update(currentProject);
    } else if (auto *toolEvent = dynamic_cast<TToolEvent *>(&event)) {
        // Tool events also carry settings requests, such as those from sendToolEvent(). Those
        // leave the active tool alone and must not touch the buttons.
        if (!toolEvent->elements().contains(teToolChanged))
            return;
        TToolManager *manager = FToolbox->usedToolManager();
        // While a temporary tool is active the buttons go on showing the tool that was chosen
        // before it.
        if (!manager || manager->isTemporaryToolActive())
            return;
        if (TCanvasTool *active = manager->getActiveTool(true))
            FToolbox->updateSelectedToolIndication(active->getId());
    } else if (auto *projectEvent = dynamic_cast<TProjectEvent *>(&event)) {
        // Takes the project from the event instead of the global. It may be null, in which case
        // update() releases the project's toggles.
        if (projectEvent->elements().contains(peProjectChanged))
            FToolbox->update(projectEvent->project());
    }
}

// --- construction --------------------------------------------------------------------------------------

TToolbox::TToolbox(QWidget *parent, TToolManager *toolManager) : QWidget(parent), FToolManager(toolManager)
{
    setObjectName(QStringLiteral("toolbox"));
    pageScroller = new QScrollArea(this);
    pageScroller->setObjectName(QStringLiteral("pageScroller"));
    pageScroller->setFrameShape(QFrame::NoFrame);
    pageScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageScroller->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The panel keeps the height that adjustSize() gives it below. If the scroll area resized it
    // to the viewport instead, the buttons could be squeezed rather than scrolled.
    pageScroller->setWidgetResizable(false);
    // Created without a parent because setWidget() further down hands it to the scroll area, which
    // then owns it.
    panelButtons = new QWidget;
    panelButtons->setObjectName(QStringLiteral("panelButtons"));
    panelButtons->setFixedWidth(panelButtonsWidth);
    auto *column = new QVBoxLayout(panelButtons);
    column->setContentsMargins(1, 0, 1, 0);
    column->setSpacing(0);

    // Only the tool buttons form one set; the set may also have none down (a tool without a
    // button), which an exclusive QButtonGroup cannot show, so exclusivity is kept by hand.
    toolButtonGroup = new QButtonGroup(this);
    toolButtonGroup->setExclusive(false);

    // addButton() appends to the column, so the order of these calls is the order on screen. The
    // last argument is false for buttons that run a command once and have no state to show.
    btnMoveTool = addButton("btnMoveTool", 156, true);
    btnSelectionTools = addButton("btnSelectionTools", 136, true);
    btnFreehandPaintTools = addButton("btnFreehandPaintTools", 4, true);
    btnLineTools = addButton("btnLineTools", 8, true);
    btnRectangleTools = addButton("btnRectangleTools", 28, true);
    btnCircleTools = addButton("btnCircleTools", 36, true);
    btnFillTool = addButton("btnFillTool", 60, true);
    btnBrushPickTools = addButton("btnBrushPickTools", 44, true);
    btnTextBrush = addButton("btnTextBrush", 80, false);
    btnColorPickerTool = addButton("btnColorPickerTool", 100, true);
    btnCropTool = addButton("btnCropTool", 112, true);
    btnMagnifyTool = addButton("btnMagnifyTool", 64, true);
    btnMoveCanvasTool = addButton("btnMoveCanvasTool", 92, true);
    auto addBevel = [&] {
        auto *bevel = new QFrame(panelButtons);
        bevel->setFrameShape(QFrame::HLine);
        bevel->setFrameShadow(QFrame::Sunken);
        column->addWidget(bevel);
    };
    addBevel();
    btnSnapGrid = addButton("btnSnapGrid", 68, true);
    btnSymmetry = addButton("btnSymmetry", 120, true);
    btnFixBackground = addButton("btnFixBackground", 104, true);
    btnSelectionState = addButton("btnSelectionState", 108, true);
    btnAntiAliasing = addButton("btnAntiAliasing", 96, true);
    addBevel();
    btnUndo = addButton("btnUndo", 84, false);
    btnRedo = addButton("btnRedo", 88, false);
    // Made without addButton(), so it stays out of the column, and it is hidden as well. Calling
    // click() on it still opens the clear dialog, and updateHints() gives it a text like the
    // others.
    btnClear = new QToolButton(this);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    btnClear->hide();
    column->addStretch(1);
    // The toggles must stay out of this group, because setToolButtonDown() unchecks every member
    // but one and would switch off their display. The text brush is left out too, since it cannot
    // be checked.
    for (QToolButton *button : {btnMoveTool, btnSelectionTools, btnFreehandPaintTools, btnLineTools,
                                btnRectangleTools, btnCircleTools, btnFillTool, btnBrushPickTools,
                                btnColorPickerTool, btnCropTool, btnMagnifyTool, btnMoveCanvasTool})
        toolButtonGroup->addButton(button);
    // Has to come after the last button has been added and before the scroll area takes the panel,
    // because the scroll area does not resize it afterwards.
    panelButtons->adjustSize();
    panelButtons->setMaximumHeight(panelButtonsMaxHeight);
    pageScroller->setWidget(panelButtons);

    // The null in each entry is the menu item, which createToolGroup() fills in. The order of
    // entries is the order in the menu and the order in which a shared shortcut cycles, and the
    // first entry is the initial tool.
    createToolGroup(tgSelection, btnSelectionTools, "popupMenuSelectionTools",
                    {{nullptr, tlRectangleSelection, 136, "STRING_CONST.tool.rectangularSelection.toolbox.hint",
                      "shortCutRectangularSelection"},
                     {nullptr, tlOvalSelection, 140, "STRING_CONST.tool.ovalSelection.toolbox.hint",
                      "shortCutOvalSelection"},
                     {nullptr, tlPolygonSelection, 148, "STRING_CONST.tool.polygonSelection.toolbox.hint",
                      "shortCutPolygonSelection"},
                     {nullptr, tlMagicWandSelection, 152, "STRING_CONST.tool.magicWandSelection.toolbox.hint",
                      "shortCutMagicWandSelection"},
                     {nullptr, tlTileSelection, 72, "STRING_CONST.tool.tileSelection.toolbox.hint",
                      "shortCutTileSelectionTool"}});
    createToolGroup(tgFreehandPaint, btnFreehandPaintTools, "popupMenuFreeDrawTools",
                    {{nullptr, tlPaintContinuous, 4, "STRING_CONST.tool.paintContinuous.toolbox.hint",
                      "shortCutPaintContinuous"},
                     {nullptr, tlPaintDotted, 0, "STRING_CONST.tool.paintDotted.toolbox.hint", "shortCutPaintDotted"},
                     {nullptr, tlSpray, 24, "STRING_CONST.tool.airBrush.toolbox.hint", "shortCutAirBrush"}});
    createToolGroup(tgLine, btnLineTools, "popupMenuLineTools",
                    {{nullptr, tlline, 8, "STRING_CONST.0220", "shortCutDrawLine"},
                     {nullptr, tlCurve, 20, "STRING_CONST.0223", "shortCutDrawCurve"},
                     {nullptr, tlPolygon, 12, "STRING_CONST.0221", "shortCutDrawPolygon"},
                     {nullptr, tlFilledPolygon, 16, "STRING_CONST.0222", "shortCutDrawFilledPolygon"}});
    createToolGroup(tgRectangle, btnRectangleTools, "popupMenuRectangleTools",
                    {{nullptr, tlRectangle, 28, "STRING_CONST.0224", "shortCutDrawRectangle"},
                     {nullptr, tlFilledRectangle, 32, "STRING_CONST.0225", "shortCutDrawFilledRectangle"}});
    createToolGroup(tgCircle, btnCircleTools, "popupMenuCircleTools",
                    {{nullptr, tlOval, 36, "STRING_CONST.0226", "shortCutDrawOval"},
                     {nullptr, tlFilledOval, 40, "STRING_CONST.tool.filledOval.toolbox.hint", "shortCutDrawFilledOval"}});
    createToolGroup(tgBrushPickup, btnBrushPickTools, "popupMenuBrushPickupTools",
                    {{nullptr, tlRectangularBrushPickup, 44, "STRING_CONST.tool.rectangularBrushPickup.toolbox.hint",
                      "shortCutPickBrushRectangleSelection"},
                     {nullptr, tlPolygonalBrushPickup, 52, "STRING_CONST.022C", "shortCutPickBrushPolygonSelection"},
                     {nullptr, tlMagicWandBrushPickup, 56, "STRING_CONST.1007", "shortCutPickBrushMagicWand"}});
    // A right press on the oval group opens no settings; only a double click does.
    FToolGroups[tgCircle].rightPressRequestsSettings = false;

    auto onClick = [this](QToolButton *button, std::function<void()> action) {
        connect(button, &QToolButton::clicked, this, std::move(action));
    };
    // The group buttons pass false and no shortcut, so a click picks the group's remembered tool
    // again and does not move on to the next member.
    onClick(btnMoveTool, [this] { selectTool(tlMoveLayer); });
    onClick(btnSelectionTools, [this] { selectActiveSelectionTool(false, scNone); });
    onClick(btnFreehandPaintTools, [this] { selectActiveFreePaintTool(false, scNone); });
    onClick(btnLineTools, [this] { selectActiveLineTool(false, scNone); });
    onClick(btnRectangleTools, [this] { selectActiveRectangleTool(false, scNone); });
    onClick(btnCircleTools, [this] { selectActiveCircleTool(false, scNone); });
    onClick(btnFillTool, [this] { selectTool(tlfloodfill); });
    onClick(btnBrushPickTools, [this] { selectActiveBrushPickupTool(false, scNone); });
    onClick(btnColorPickerTool, [this] { selectTool(tlPipette); });
    onClick(btnCropTool, [this] { selectTool(tlCrop); });
    onClick(btnMagnifyTool, [this] { selectTool(tlMagnify); });
    onClick(btnMoveCanvasTool, [this] { selectTool(tlMoveCanvas); });
    // A checkable button has already flipped when clicked is emitted, so the grid and symmetry
    // handlers read isChecked() as the state the user wants. The background, selection and
    // anti-aliasing handlers decide from the stored state instead.
    onClick(btnSnapGrid, [this] { btnSnapGridClick(); });
    onClick(btnSymmetry, [this] { btnSymmetryClick(); });
    onClick(btnFixBackground, [this] { toggleFixedBackground(); });
    onClick(btnSelectionState, [this] { btnSelectionStateClick(); });
    onClick(btnAntiAliasing, [this] { toggleAntiAliasing(); });
    // The hook is looked up at the moment of the click, so it can be registered after the toolbox
    // has been built.
    onClick(btnUndo, [] {
        if (undoHook)
            undoHook();
    });
    onClick(btnRedo, [] {
        if (redoHook)
            redoHook();
    });
    onClick(btnClear, [this] { openClearRequester(); });

    // The tool buttons with a right-button or double-click meaning, and the text brush (which acts
    // on the release), are watched for raw mouse events.
    for (QToolButton *button : {btnSelectionTools, btnFreehandPaintTools, btnLineTools, btnRectangleTools,
                                btnCircleTools, btnBrushPickTools, btnFillTool, btnColorPickerTool, btnCropTool,
                                btnMagnifyTool, btnSnapGrid, btnSymmetry, btnTextBrush})
        button->installEventFilter(this);
}

TToolbox::~TToolbox()
{
    // The handler belongs to the queue and holds a pointer to this toolbox, so it has to be
    // removed before the toolbox is gone. If the queue has been shut down or another one is in
    // place, the stored pointer may no longer be valid, so it is left alone.
    if (FAppEventHandler && isAppEventQueueInitialized() && &appEventQueue() == FAppEventQueue)
        appEventQueue().removeHandler(FAppEventHandler);
    FAppEventHandler = nullptr;
}

QToolButton *TToolbox::addButton(const char *name, int icon, bool checkable)
{
    auto *button = new QToolButton(panelButtons);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(buttonSize, buttonSize);
    button->setAutoRaise(true);
    button->setCheckable(checkable);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The index into the 32-pixel icon sheet, for when the icon sets exist.
    button->setProperty("iconIndex", icon);
    // The cast relies on the constructor having given panelButtons its QVBoxLayout before the
    // first call.
    static_cast<QVBoxLayout *>(panelButtons->layout())->addWidget(button);
    return button;
}

void TToolbox::createToolGroup(TToolGroupIndex groupIndex, QToolButton *button, const char *menuName,
                               std::vector<TToolGroupMember> members)
{
    TToolGroup &group = FToolGroups[groupIndex];
    group.button = button;
    group.menu = new QMenu(this);
    group.menu->setObjectName(QString::fromLatin1(menuName));
    // Exclusive, so checking one item unchecks the others. checkedGroupItem() depends on this to
    // find a single current tool.
    auto *radioItems = new QActionGroup(group.menu);
    radioItems->setExclusive(true);
    // Moved in before the loop, because the loop writes each new menu item into the stored entry.
    group.members = std::move(members);
    for (std::size_t i = 0; i < group.members.size(); ++i) {
        TToolGroupMember &member = group.members[i];
        member.item = group.menu->addAction(captionOf(member.hintKey));
        member.item->setCheckable(true);
        member.item->setProperty("iconIndex", member.icon);
        radioItems->addAction(member.item);
        // Copied so that the lambda holds the identifier itself and not a reference into the
        // member vector.
        const TToolIdentifier tool = member.tool;
        connect(member.item, &QAction::triggered, this, [this, tool] { selectTool(tool); });
    }
    // Gives the group a current tool from the start, so its button has a caption and a first click
    // has something to select. The shortcuts are still unread here; updateHints() supplies them.
    checkGroupItem(group, 0);
}

TToolManager *TToolbox::usedToolManager() const
{
    // Resolved on each call, so the application's manager may be created after the toolbox. The
    // result can be null, and callers have to test it.
    return FToolManager ? FToolManager : toolManager();
}

void TToolbox::initialize()
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    FDelayedSubMenuHandler = std::make_unique<TDelayedSubMenuHandler>();
    setFixedWidth(toolboxWidth);
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->setPaintMode(PMPaint);
    setWindowTitle(QString());
    // Also loads the shortcuts that selectActiveGroupTool() compares, so key handling in the
    // groups depends on this call.
    updateHints();
    // The second condition prevents a double registration. Without a running queue the toolbox
    // still works, but it does not follow changes made elsewhere.
    if (isAppEventQueueInitialized() && !FAppEventHandler) {
        // Remembered so that the destructor can tell whether the queue of that moment is still the
        // one holding the handler.
        FAppEventQueue = &appEventQueue();
        FAppEventHandler = FAppEventQueue->addHandler(std::make_unique<TToolboxAppEventHandler>(this));
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pageScroller);
    // Qualified because TToolbox::update(TProject *) hides the repaint function of the base class.
    QWidget::update();
    setVisible(true);
}

// --- tools and groups --------------------------------------------------------------------------------

void TToolbox::selectTool(TToolIdentifier newTool)
{
    // The button is marked even without a manager. With one, a tool-changed event may mark it a
    // second time, which does no harm because marking the same tool again gives the same result.
    if (TToolManager *toolManager = usedToolManager())
        toolManager->setActiveTool(newTool);
    updateSelectedToolIndication(newTool);
}

void TToolbox::setToolButtonDown(QToolButton *button)
{
    // Checks the given button and releases the rest in one pass. A button from outside the group
    // would leave them all released.
    for (QAbstractButton *other : toolButtonGroup->buttons())
        other->setChecked(other == button);
}

int TToolbox::checkedGroupItem(const TToolGroup &group) const
{
    for (std::size_t i = 0; i < group.members.size(); ++i)
        if (group.members[i].item->isChecked())
            return int(i);
    // No item is checked, or the group has no members. Callers test for this before they use the
    // result as an index.
    return -1;
}

void TToolbox::checkGroupItem(TToolGroup &group, int index)
{
    // The index is not checked here: it must be at least 0 and below the number of members.
    const TToolGroupMember &member = group.members[std::size_t(index)];
    // A programmatic setChecked() does not emit triggered, so updating the menu does not select
    // the tool again and cannot loop back into selectTool().
    member.item->setChecked(true);
    group.button->setText(captionOf(member.hintKey));
    group.button->setToolTip(member.item->toolTip());
    group.button->setProperty("iconIndex", member.icon);
}

TToolIdentifier TToolbox::currentGroupMember(TToolGroupIndex group) const
{
    const int index = checkedGroupItem(FToolGroups[group]);
    // tlUndefined stands for a group without a checked item.
    return index < 0 ? tlUndefined : FToolGroups[group].members[std::size_t(index)].tool;
}

void TToolbox::updateSelectedToolIndication(TToolIdentifier tool)
{
    // Groups are searched first. A match also becomes the group's checked item, so a tool chosen
    // elsewhere is the one that the next click on the group button brings back.
    for (TToolGroup &group : FToolGroups)
        for (std::size_t i = 0; i < group.members.size(); ++i)
            if (group.members[i].tool == tool) {
                checkGroupItem(group, int(i));
                setToolButtonDown(group.button);
                return;
            }
    // Reached by tools that belong to no group. A new tool with its own button needs a case here,
    // or its button will not go down when the tool becomes active.
    switch (tool) {
    case tlMagnify:
        setToolButtonDown(btnMagnifyTool);
        break;
    case tlPipette:
        setToolButtonDown(btnColorPickerTool);
        break;
    case tlfloodfill:
        setToolButtonDown(btnFillTool);
        break;
    case tlMoveCanvas:
        setToolButtonDown(btnMoveCanvasTool);
        break;
    case tlCrop:
        setToolButtonDown(btnCropTool);
        break;
    case tlMoveLayer:
        setToolButtonDown(btnMoveTool);
        break;
    default:
        break; // a tool without a button leaves every button as it was
    }
}

void TToolbox::selectActiveGroupTool(TToolGroupIndex groupIndex, bool rotateIfSelected, TShortCut shortCut)
{
    // Works in two steps: a shortcut may first move the check mark to another member, then
    // whichever member is checked becomes the active tool. Without rotation the first step is
    // skipped.
    TToolGroup &group = FToolGroups[groupIndex];
    const int count = int(group.members.size());
    if (rotateIfSelected) {
        TToolManager *toolManager = usedToolManager();
        TCanvasTool *active = toolManager ? toolManager->getActiveTool(true) : nullptr;
        // Stays false when there is no manager or no active tool, so such a key press is treated
        // like one that comes from outside the group.
        bool isMember = false;
        if (active) {
            const TToolIdentifier activeId = active->getId();
            for (const TToolGroupMember &member : group.members)
                isMember = isMember || member.tool == activeId;
        }
        const int checked = checkedGroupItem(group);
        // Finds the first member carrying the key, or -1. The comparison uses the shortcuts that
        // updateHints() stored in the members.
        auto firstWithShortCut = [&] {
            for (int i = 0; i < count; ++i)
                if (group.members[std::size_t(i)].shortCut == shortCut)
                    return i;
            return -1;
        };
        int toCheck = -1;
        if (isMember) {
            // Members sharing the key form a cycle: move on to the next one carrying it.
            if (checked >= 0) {
                if (group.members[std::size_t(checked)].shortCut == shortCut) {
                    // The search starts after the checked member and wraps round. With 4 members
                    // where 0 and 2 share the key and 2 is checked, step 1 tries 3 and step 2
                    // tries (2 + 2) % 4 = 0, which matches. If no other member has the key,
                    // toCheck stays -1 and the current tool remains.
                    for (int step = 1; step < count && toCheck < 0; ++step) {
                        const int i = (checked + step) % count;
                        if (group.members[std::size_t(i)].shortCut == shortCut)
                            toCheck = i;
                    }
                } else {
                    // The group is active but its tool answers to a different key, so the key
                    // jumps straight to its first owner.
                    toCheck = firstWithShortCut();
                }
            }
        } else if (checked < 0 || group.members[std::size_t(checked)].shortCut != shortCut) {
            toCheck = firstWithShortCut();
        }
        if (toCheck >= 0)
            checkGroupItem(group, toCheck);
    }
    // Read again because the step above may have moved the check mark. The tool is selected even
    // when the mark did not move, which is what activates a group from outside.
    const int checked = checkedGroupItem(group);
    if (checked >= 0)
        selectTool(group.members[std::size_t(checked)].tool);
}

void TToolbox::selectActiveSelectionTool(bool rotateIfSelected, TShortCut shortCut)
{
    // This wrapper and the five after it differ in the group index alone, so a change to the
    // rotation rules belongs in selectActiveGroupTool().
    selectActiveGroupTool(tgSelection, rotateIfSelected, shortCut);
}

void TToolbox::selectActiveFreePaintTool(bool rotateIfSelected, TShortCut shortCut)
{
    selectActiveGroupTool(tgFreehandPaint, rotateIfSelected, shortCut);
}

void TToolbox::selectActiveLineTool(bool rotateIfSelected, TShortCut shortCut)
{
    selectActiveGroupTool(tgLine, rotateIfSelected, shortCut);
}

void TToolbox::selectActiveRectangleTool(bool rotateIfSelected, TShortCut shortCut)
{
    selectActiveGroupTool(tgRectangle, rotateIfSelected, shortCut);
}

void TToolbox::selectActiveCircleTool(bool rotateIfSelected, TShortCut shortCut)
{
    selectActiveGroupTool(tgCircle, rotateIfSelected, shortCut);
}

void TToolbox::selectActiveBrushPickupTool(bool rotateIfSelected, TShortCut shortCut)
{
    selectActiveGroupTool(tgBrushPickup, rotateIfSelected, shortCut);
}

// --- mouse -----------------------------------------------------------------------------------------------

void TToolbox::sendToolEvent(uint8_t element)
{
    TToolManager *toolManager = usedToolManager();
    TCanvasTool *active = toolManager ? toolManager->getActiveTool(false) : nullptr;
    // The event goes out with tlUndefined when there is no active tool, so receivers have to cope
    // with that identifier.
    const TToolIdentifier id = active ? active->getId() : tlUndefined;
    dispatchAppEventIfRunning(
        std::make_unique<TToolEvent>(TToolEventElementsSet{TToolEventElements(element)}, id));
}

void TToolbox::sendSettingsRequest()
{
    sendToolEvent(teToolSettingsRequested);
}

void TToolbox::setMagnifyViewToOneToOne()
{
    IDrawingFramework *framework = getDrawingFramework();
    IDrawingArea *view = framework ? framework->getMagnifyFrame() : nullptr;
    // Changes the zoom and passes the view's own centre back in, so the visible spot stays where
    // it was. Without a framework or a magnify frame nothing happens.
    if (view)
        view->setZoomValueAndCenter(oneToOneZoomValue, view->getZoomCenter());
}

bool TToolbox::handleGroupButtonMouse(TToolGroup &group, QEvent *event)
{
    // The cast holds because eventFilter() passes on just the three mouse button event types.
    auto *mouse = static_cast<QMouseEvent *>(event);
    const Qt::MouseButton button = mouse->button();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A press arms the delayed menu and the left release below disarms it, so a short click
        // selects the tool while holding the button opens the menu. The handler does not exist
        // until initialize() has run.
        if (FDelayedSubMenuHandler)
            FDelayedSubMenuHandler->enableSubMenuDelayedOpen(group.button, group.menu);
        // A double click with any button asks for the settings. A right press does so too, unless
        // the group has that switched off, as the oval group has.
        if (event->type() == QEvent::MouseButtonDblClick ||
            (button == Qt::RightButton && group.rightPressRequestsSettings))
            sendSettingsRequest();
        break;
    case QEvent::MouseButtonRelease:
        if (button == Qt::RightButton) {
            // The index is worked out from the group's position in the array, for example 2 for
            // the third element, so the reference must point into FToolGroups and not at a copy.
            // Selecting comes before the request so that the event carries the newly chosen tool.
            selectActiveGroupTool(TToolGroupIndex(&group - FToolGroups.data()), false, scNone);
            sendSettingsRequest();
        } else if (button == Qt::LeftButton && FDelayedSubMenuHandler) {
            FDelayedSubMenuHandler->disableSubMenuDelayedOpen();
        }
        break;
    default:
        break;
    }
    // False lets the button handle the event as well, which it needs in order to emit clicked for
    // the left button.
    return false;
}

bool TToolbox::handleButtonMouse(QToolButton *button, QEvent *event)
{
    auto *mouse = static_cast<QMouseEvent *>(event);
    // Qt emits clicked for the left button, so whatever the right button should do has to be
    // recognised here from the raw press and release.
    const bool rightPress = event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton;
    const bool rightRelease = event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::RightButton;
    const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;

    if (button == btnFillTool) {
        if (doubleClick)
            sendSettingsRequest();
        if (rightRelease) {
            // An active fill tool is not selected again; its settings are requested in either
            // case.
            if (!btnFillTool->isChecked())
                selectTool(tlfloodfill);
            sendSettingsRequest();
        }
    } else if (button == btnColorPickerTool) {
        if (rightPress || doubleClick)
            sendSettingsRequest();
        if (rightRelease) {
            selectTool(tlPipette);
            sendSettingsRequest();
        }
    } else if (button == btnCropTool) {
        // Selects the tool without a settings request, unlike the fill and pipette buttons.
        if (rightRelease)
            selectTool(tlCrop);
    } else if (button == btnMagnifyTool) {
        // The magnify button gives these gestures a meaning of their own: they reset the zoom and
        // leave the active tool as it is.
        if (rightPress || doubleClick || rightRelease)
            setMagnifyViewToOneToOne();
    } else if (button == btnSnapGrid || button == btnSymmetry) {
        const uint8_t request = button == btnSnapGrid ? teLockGridSettingsRequested : teSymmetrySettingsRequested;
        if (rightPress || doubleClick)
            sendToolEvent(request);
        if (rightRelease) {
            // A right click switches the toggle on and does not switch it off. setChecked() emits
            // no clicked signal, so the handler is called by hand; it may release the button again
            // when grid and symmetry clash, and the settings request follows either way.
            button->setChecked(true);
            if (button == btnSnapGrid)
                btnSnapGridClick();
            else
                btnSymmetryClick();
            sendToolEvent(request);
        }
    } else if (button == btnTextBrush) {
        // The text brush acts on the release, and btnTextBrushMouseUp() sorts out the mouse
        // button.
        if (event->type() == QEvent::MouseButtonRelease)
            btnTextBrushMouseUp(mouse->button());
    }
    return false;
}

bool TToolbox::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Everything but mouse button events takes the normal route, which also makes the casts in the
    // two handlers valid.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return QWidget::eventFilter(watched, event);
    // Groups go first because their buttons are QToolButtons too and would otherwise end up in
    // handleButtonMouse(), which has no branch for them.
    for (TToolGroup &group : FToolGroups)
        if (watched == group.button)
            return handleGroupButtonMouse(group, event);
    if (auto *button = qobject_cast<QToolButton *>(watched))
        return handleButtonMouse(button, event);
    return false;
}

// --- toggles ---------------------------------------------------------------------------------------------

void TToolbox::btnSnapGridClick()
{
    TProject *project = currentProject;
    // The button has already been set to the wanted state, by the click or by the caller.
    if (btnSnapGrid->isChecked()) {
        // Grid and symmetry exclude each other. The request is refused, the button goes back up,
        // and returning here means that neither the project changes nor an event is sent.
        if (project && project->symmetry() && project->symmetry()->enabled()) {
            showError(getTextValue(QString::fromLatin1(clashTextKey)));
            btnSnapGrid->setChecked(false);
            return;
        }
        if (project)
            project->lockGrid().Enabled = true;
    } else if (project) {
        project->lockGrid().Enabled = false;
    }
    if (project) {
        // With pattern drawing enabled, the whole frame area from (0, 0) to the full width and
        // height is restored before the overlays are redrawn.
        if (project->isPatternDrawingEnabled())
            project->restoreFramePlanes(0, 0, project->getWidth(false), project->getHeight(false));
        if (IDrawingFramework *framework = getDrawingFramework())
            framework->updateViews(vumOverlaysOnly);
    }
    // Sent without a project as well, so listeners hear of the button's new state in either case.
    dispatchUiUpdate(this, TUiUpdateElementsSet{ueSnapGridStateChanged});
}

void TToolbox::btnSymmetryClick()
{
    TProject *project = currentProject;
    TSymmetry *symmetry = project ? project->symmetry() : nullptr;
    if (btnSymmetry->isChecked()) {
        // The counterpart of the check in btnSnapGridClick(). Both are needed, since either mode
        // can be the one already switched on.
        if (project && project->lockGrid().Enabled) {
            showError(getTextValue(QString::fromLatin1(clashTextKey)));
            btnSymmetry->setChecked(false);
            return;
        }
        if (symmetry)
            symmetry->setEnabled(true);
    } else if (symmetry) {
        symmetry->setEnabled(false);
    }
    dispatchUiUpdate(this, TUiUpdateElementsSet{ueSymmetrySettings});
    IDrawingFramework *framework = getDrawingFramework();
    if (project && framework) {
        framework->includeForViewUpdate(vumOverlaysOnly, project->getSizeAsRectangle(false));
        framework->processPendingViewUpdates();
    }
}

void TToolbox::toggleSymmetryMode()
{
    // Flips the button first because btnSymmetryClick() reads the wanted state from it. If the
    // grid is locked, that handler flips it back.
    btnSymmetry->setChecked(!btnSymmetry->isChecked());
    btnSymmetryClick();
}

void TToolbox::toggleFixedBackground()
{
    TProject *project = currentProject;
    if (!project)
        return;
    // The project's state decides the direction, not the button's. Fixing can fail, which shows an
    // error; releasing is not tested for failure.
    if (project->isBackgroundFixed())
        project->fixBackGround(false);
    else if (!project->fixBackGround(true))
        showError(getTextValue(QStringLiteral("STRING_CONST.000D")));
    // The click has already flipped the button, so the real state is read back. After a failed
    // attempt this is what releases it again.
    update(project);
}

void TToolbox::btnSelectionStateClick()
{
    TProject *project = currentProject;
    if (!project)
        return;
    if (project->isPixelSelectionEnabled()) {
        project->enablePixelSelection(false);
        // Recorded as an operation after the selection has been disabled.
        TOperationUtil::saveSimpleOperation(*project, sotDisableMask, -1, -1);
    } else {
        project->restorePixelSelection();
        const TPixelSelection *selection = project->pixelSelection();
        // Restoring can leave nothing selected. A floating selection counts as content, so the
        // question is put just when there is neither a selected pixel nor a floating part.
        if ((!selection || selection->isEmpty()) && !project->isFloatingSelectionActive()) {
            const int32_t answer =
                messageDlg(getTextValue(QStringLiteral("STRING_CONST.general.confirmation.pixelSelectionWouldBeEmpty")),
                           mtConfirmation, TMsgDlgButtons{mbYes, mbNo});
            // Any answer but Yes, including a closed dialog, disables the selection again.
            if (answer != mrYes)
                project->enablePixelSelection(false);
        }
    }
    // The second element comes back through the event handler to update(), which sets the button
    // to what the project now says. Without it the button would stay down after the user declines.
    dispatchUiUpdate(this, TUiUpdateElementsSet{ueCanvasOverlaysChanged, uePixelSelectionChanged});
    if (IDrawingFramework *framework = getDrawingFramework())
        framework->updateViews(vumOverlaysOnly);
}

void TToolbox::toggleAntiAliasing()
{
    // The flag lives in the application presets and not in the project, which is why update()
    // leaves this button alone.
    appPresets.antiAlias = !appPresets.antiAlias;
    btnAntiAliasing->setChecked(appPresets.antiAlias);
}

void TToolbox::update(TProject *project)
{
    // With a null project all four conditions are false, so the buttons go up. setChecked() emits
    // no clicked signal, so reading the state back does not run the toggle handlers.
    btnSnapGrid->setChecked(project && project->lockGrid().Enabled);
    btnSymmetry->setChecked(project && project->symmetry() && project->symmetry()->enabled());
    btnSelectionState->setChecked(project && project->isPixelSelectionEnabled());
    btnFixBackground->setChecked(project && project->isBackgroundFixed());
}

// --- dialogs -----------------------------------------------------------------------------------------------

void TToolbox::openClearRequester()
{
    TProject *project = currentProject;
    if (!project)
        return;
    TFrameRangeRequest request;
    request.autoSelectRange = true;
    request.allowLayerSelectionChange = true;
    request.preferCurrentFrame = true;
    // Counts the selected layers of the three listed types. With 0 or 1 the dialog starts on the
    // current layer, with 2 or more on the selected ones.
    const int32_t selectedLayers = project->getLayerStack().getLayerCount(
        flsSelected,
        TProjectLayer::TLayerTypes{TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame, TProjectLayer::ltGroup},
        {});
    request.layerSelection = selectedLayers < 2 ? flsCurrent : flsSelected;
    request.registryClassifier = QStringLiteral("clearFrames");
    // A registered hook receives the toolbox itself, the built-in dialog the top-level window.
    // Both report their choice by changing the request, which is then used for the clearing.
    const bool confirmed =
        frameRangeDialogHook ? frameRangeDialogHook(this, request) : showFrameRangeDialog(window(), request);
    if (!confirmed)
        return;
    // Colour index 0 is the fallback when the shared UI values do not exist.
    const int32_t fillColor = sharedGlobalUIValues ? sharedGlobalUIValues->backgroundColor() : 0;
    TFrameUtils::clearFrames(project, request.firstFrame, request.lastFrame, request.layerSelection, fillColor, true);
    project->setUnsavedChanges(true);
    project->backupActiveFrameData();
    // The events follow the clearing and the backup, so receivers that read the frame find its new
    // content. The null sender in the second means it comes from no particular control.
    dispatchAppEventIfRunning(TFrameModificationEvent::createForActiveFrame(project));
    dispatchUiUpdate(nullptr, TUiUpdateElementsSet{ueActiveFramePixelDisplay});
}

void TToolbox::btnTextBrushMouseUp(Qt::MouseButton button)
{
    if (button != Qt::LeftButton)
        return;
    // The event filter runs before the button has seen the release, so the button still looks
    // pressed and would stay that way for as long as the dialog is open.
    btnTextBrush->setDown(false);
    TTextBrushRequest request;
    // Without a hook, or when the dialog is cancelled, the brush and the active tool stay as they
    // are.
    if (!textBrushDialogHook || !textBrushDialogHook(window(), request))
        return;
    IDrawingFramework *framework = getDrawingFramework();
    // The drawing framework's own brush comes first; the global one serves when there is no
    // framework or it has no brush.
    TBitmapBrush *brush = framework && framework->brush() ? framework->brush() : bitmapBrush();
    if (!brush)
        return;
    TToolManager *toolManager = usedToolManager();
    TTextMemo memo;
    memo.lines = request.memoInputText;
    memo.font = request.memoFont;
    memo.alignment = request.memoAlignment;
    // A chosen bitmap font leads to the createText() overload that answers with an error text,
    // where empty means success. Without one, the memo's own font is used and a number comes back.
    if (request.selectedBitmapFont) {
        const QString error = brush->createText(memo, *request.selectedBitmapFont);
        if (!error.isEmpty()) {
            showError(error);
        } else {
            TProject *project = currentProject;
            TFrame *projectFrame = project ? project->getSelectedFramePlane(fctIndexedColor) : nullptr;
            TFrame *brushFrame = brush->getCurrentFrame(fctIndexedColor);
            // Remapping fits the brush to the palette of the project's selected frame. If it was
            // not asked for and the two palettes differ, a notification points this out and the
            // brush keeps its colours.
            if (projectFrame && request.remapBrushColors) {
                brush->remapColors(*projectFrame->getRgbTablePtr());
            } else if (projectFrame && brushFrame && *brushFrame->getRgbTablePtr() != *projectFrame->getRgbTablePtr()) {
                showNotification(getTextValue(QStringLiteral("STRING_CONST.hint.importBrushColorsWhenCreatingBitmapFontBrush")),
                                 nkInfo, false, QStringLiteral("importBrushColorsWhenCreatingBitmapFontBrush"), QString(),
                                 20000);
            }
            // Switches to the dotted paint tool after success, so the new brush can be stamped at
            // once. A failed creation leaves the tool unchanged.
            if (toolManager)
                toolManager->setActiveTool(tlPaintDotted);
        }
    } else {
        // 0 is success, and 2, 3 and 4 have an error text each. Any other number passes silently
        // and does not change the tool.
        switch (brush->createText(memo)) {
        case 0:
            if (toolManager)
                toolManager->setActiveTool(tlPaintDotted);
            break;
        case 2:
            showError(getTextValue(QStringLiteral("STRING_CONST.022E")));
            break;
        case 3:
            showError(getTextValue(QStringLiteral("STRING_CONST.022F")));
            break;
        case 4:
            showError(getTextValue(QStringLiteral("STRING_CONST.0230")));
            break;
        default:
            break;
        }
    }
    // Both routes lead here whatever createText() answered; the early returns above are the ways
    // round it.
    dispatchAppEventIfRunning(std::make_unique<TBrushRedefinitionEvent>(brush));
}

// --- hints -------------------------------------------------------------------------------------------------

void TToolbox::updateHints()
{
    for (TToolGroup &group : FToolGroups) {
        for (TToolGroupMember &member : group.members) {
            // Stored in the member because selectActiveGroupTool() compares key presses with it. A
            // changed shortcut therefore takes effect in the groups once this method has run
            // again, which the shortcut event sees to.
            member.shortCut = findNamedShortCut(QString::fromLatin1(member.shortCutName)).shortCut;
            const QString hint = getTextValueWithShortCut(QString::fromLatin1(member.hintKey), member.shortCut);
            QString caption = captionOf(member.hintKey);
            // Qt menus show the text after a tab in the shortcut column. It is display text and
            // binds no key.
            if (member.shortCut != scNone)
                caption += QLatin1Char('\t') + shortCutToText(member.shortCut);
            member.item->setText(caption);
            member.item->setToolTip(hint);
            // The group's button mirrors its checked member, so it has to be refreshed along with
            // it. Its face shows the plain caption, and the shortcut appears in the tooltip.
            if (member.item->isChecked()) {
                group.button->setText(captionOf(member.hintKey));
                group.button->setToolTip(hint);
            }
        }
    }
    struct TButtonHint {
        QToolButton *button;
        const char *hintKey;
        const char *shortCutName;
    };
    // Covers the buttons without a group, including the hidden clear button. Group buttons are
    // missing on purpose, as the loop above has already set them. A new button outside the groups
    // needs a row here to get its text and tooltip.
    const TButtonHint buttonHints[] = {
        {btnMoveCanvasTool, "STRING_CONST.tool.moveCanvas.toolbox.hint", "shortCutMoveCanvas"},
        {btnMoveTool, "STRING_CONST.tool.movePixelSelection.toolbox.hint", "shortCutMovePixelSelection"},
        {btnFillTool, "STRING_CONST.tool.fill.toolbox.hint", "shortCutFloodFill"},
        {btnMagnifyTool, "STRING_CONST.tool.magnify.toolbox.hint", "shortCutZoomTool"},
        {btnColorPickerTool, "STRING_CONST.tool.pipette.toolbox.hint", "shortCutPipetteTool"},
        {btnSnapGrid, "STRING_CONST.tool.lockGrid.toolbox.hint", "shortCutGridSnap"},
        {btnSymmetry, "STRING_CONST.tool.symmetry.toolbox.hint", "miSymmetryMode"},
        {btnFixBackground, "STRING_CONST.tool.fixBackground.toolbox.hint", "shortCutBackgroundFixed"},
        {btnSelectionState, "STRING_CONST.tool.mask.toolbox.hint", "shortCutToggleSelection"},
        {btnClear, "STRING_CONST.tool.clear.toolbox.hint", "miClearFrame"},
        {btnCropTool, "STRING_CONST.tool.crop.toolbox.hint", "miCrop"},
        {btnTextBrush, "STRING_CONST.tool.text.toolbox.hint", "shortCutTextBrushTool"},
        {btnAntiAliasing, "STRING_CONST.tool.antiAlias.toolbox.hint", "shortCutAntiAlias"},
        {btnUndo, "STRING_CONST.tool.undo.toolbox.hint", "miUndo"},
        {btnRedo, "STRING_CONST.tool.redo.toolbox.hint", "miRedo"},
    };
    for (const TButtonHint &entry : buttonHints) {
        // Looked up and used on the spot: unlike the group members, these buttons do not need
        // their shortcut afterwards.
        const TShortCut shortCut = findNamedShortCut(QString::fromLatin1(entry.shortCutName)).shortCut;
        entry.button->setToolTip(getTextValueWithShortCut(QString::fromLatin1(entry.hintKey), shortCut));
        entry.button->setText(captionOf(entry.hintKey));
    }
}
