/*
 * Shows a container of brushes as a grid of slots and lets the user pick, store, reorder, copy,
 * load and save them. The tab bar chooses between the current project's container and the
 * program-wide one; ensureContainer checks that choice before an operation and reloads the view
 * when it is outdated. Mouse events of the slot widgets come in through one event filter, which
 * finds the slot and passes them on. A change goes to the container first, then the selection is
 * fitted to the new number of entries, and the slots are redrawn and arranged last. Free functions
 * at the end serve the program-wide container without needing a window.
 */
#include "tools/ui/DlgBrushContainer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QAction>
#include <QActionGroup>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/AdvMsgBox.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "core/ui/UiUtils.h"
#include "fileio/BrushContainer.h"
#include "image/FramePlanes.h"
#include "painting/BitmapBrush.h"
#include "project/CurrentProject.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectLifetime.h"
#include "tilemap/FrameClipboard.h"
#include "tools/CanvasTool.h"
#include "tools/MouseWheelProcessing.h"
#include "tools/ToolManager.h"
#include "tools/ui/BrushContainerImageSlot.h"
#include "tools/ui/MouseWheelForms.h"

namespace {

// The brush of the source slot copied into the target slot, or into a new slot at the end, as the
// container's own copy does; false when the copy cannot be made (nothing changed then).
bool copyBrushEntry(TBrushContainer &container, int32_t source, int32_t target)
{
    // An empty source counts as done and not as a failure, so the caller reports no memory error
    // for it.
    const TBrushContainerEntry *entry = container.getEntry(source);
    if (!entry || !entry->brush)
        return true;
    // The source may be replaced by the store below; it works on its own copy.
    const std::unique_ptr<TBitmapBrush> brush = entry->brush->clone();
    if (!brush)
        return false;
    // The last entry is not overwritten. With 5 entries a target of 3 is stored into, while a
    // target of 4 or more goes to addEntry. The caller checks the maximum number of entries
    // beforehand.
    if (target < container.getNumberOfEntries() - 1)
        return container.storeBrush(target, *brush);
    return container.addEntry(*brush) != nullptr;
}

// Distance in pixels the mouse must exceed on one axis before a press turns into a drag: 7 is
// still a click, 8 starts dragging.
constexpr int32_t dragThreshold = 7;
// Height of the strips at the upper and lower edge of the visible area in which a drag scrolls the
// slots.
constexpr int32_t dragScrollZone = 16;
// Pixels scrolled for each grant of the drag timer. At one grant per 100 ms that is at most about
// 160 pixels a second.
constexpr int32_t dragScrollStep = 16;
// Width left out when the columns and the automatic slot size are computed, so the grid is
// narrower than the client area.
constexpr int32_t layoutMargin = 24;

// The first window constructed while no other is registered here. QPointer turns null by itself
// when the window is destroyed, so brushContainerWindow gives null and not a dangling pointer.
QPointer<TDlgBrushContainer> theWindow;
// The members may be empty; each use tests the one it needs first and otherwise skips the call or
// takes a fallback.
TBrushContainerHostHooks hostHooks;

void showError(const QString &text)
{
    messageDlg(text, mtError, TMsgDlgButtons{mbOK});
}

QString fileFilter()
{
    return QObject::tr("Brush containers (*.brc)");
}

} // namespace

// Marks drag data as slots of a brush container. The format alone is not enough for a drop:
// acceptsDrag also compares the token in the data.
const char *const TDlgBrushContainer::slotMimeType = "application/x-karvello-brush-container-slot";

void setBrushContainerHostHooks(TBrushContainerHostHooks hooks)
{
    hostHooks = std::move(hooks);
}

TDlgBrushContainer *brushContainerWindow()
{
    return theWindow.data();
}

// Forwards the application events the window cares about.
class TBrushContainerEventHandler : public TAppEventHandler {
public:
    explicit TBrushContainerEventHandler(TDlgBrushContainer *window) : FWindow(window) {}
    bool canProcess(TAppEvent &event) override { return FWindow->canProcessAppEvent(event); }
    void process(TAppEvent &event) override { FWindow->processAppEvent(event); }

private:
    // Not owned. The window's destructor takes this handler out of the queue, as long as the queue
    // still exists, before the pointer would dangle.
    TDlgBrushContainer *FWindow;
};

// ---- creation -------------------------------------------------------------------------------

QAction *TDlgBrushContainer::makeAction(const char *name, const QString &caption, const QKeySequence &key,
                                        void (TDlgBrushContainer::*handler)())
{
    auto *action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(key);
    // The key works while this window is active; the main window leaves these keys to it then.
    action->setShortcutContext(Qt::WindowShortcut);
    // A shortcut reacts only when its action belongs to a widget, so the action is added to the
    // window itself and not just to the popup menu.
    addAction(action);
    // Without a handler the caller connects the action itself, as the two paste actions do because
    // pasteBrushes takes an argument.
    if (handler)
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return action;
}

// The handler must not be null here: unlike in makeAction it is connected without a test. The menu
// owns the new item, and the window is the receiver of its signal.
QAction *TDlgBrushContainer::makeMenuItem(QMenu *menu, const char *name, const QString &caption,
                                          void (TDlgBrushContainer::*handler)(), bool checkable)
{
    QAction *item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    item->setCheckable(checkable);
    connect(item, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return item;
}

// The order matters. Widgets, actions and menus come first, then the slots, then the callbacks and
// the first layout, and event subscriptions last. Until the slots are complete, eventFilter and
// resizeEvent hold back by comparing their number with slotCount. FDragToken is a random id of
// this window which lets acceptsDrag tell its own drags from those of another window or program.
TDlgBrushContainer::TDlgBrushContainer(QWidget *parent)
    : TToolingForm(parent), itemSelection(std::make_unique<TItemSelection>()),
      FDragToken(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    setObjectName(QStringLiteral("DlgBrushContainer"));
    setCaption(tr("Brush container"));
    setBorderStyle(bsSizeToolWin);
    setMinimumSize(100, 100);
    resize(330, 260 + getHeaderHeight());

    auto *layout = new QVBoxLayout(clientArea());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    TabControlBrushContainerSelection = new QTabBar(clientArea());
    TabControlBrushContainerSelection->setObjectName(QStringLiteral("TabControlBrushContainerSelection"));
    TabControlBrushContainerSelection->addTab(tr("Project"));
    TabControlBrushContainerSelection->addTab(tr("Global"));
    // Chosen before currentChanged is connected below; otherwise it would start a load while no
    // slots or selection callbacks exist yet.
    TabControlBrushContainerSelection->setCurrentIndex(1);
    layout->addWidget(TabControlBrushContainerSelection);
    scrollBox = new QScrollArea(clientArea());
    scrollBox->setObjectName(QStringLiteral("scrollBox"));
    scrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content widget keeps the size arrangeSlots computes for it; a resizable one would be
    // stretched to the visible area by the scroll area.
    scrollBox->setWidgetResizable(false);
    scrollBox->setFrameShape(QFrame::NoFrame);
    scrollBoxContent = new QWidget;
    scrollBoxContent->setObjectName(QStringLiteral("scrollBoxContent"));
    scrollBox->setWidget(scrollBoxContent); // the scroll area owns it
    layout->addWidget(scrollBox, 1);
    scrollBox->viewport()->installEventFilter(this);
    connect(scrollBox->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { scrollBoxVerticalScroll(value); });
    connect(TabControlBrushContainerSelection, &QTabBar::currentChanged, this, [this] { loadBrushContainerData(); });

    dragScrollTimer = new QTimer(this);
    dragScrollTimer->setObjectName(QStringLiteral("dragScrollTimer"));
    dragScrollTimer->setInterval(100);
    // The timer does not scroll by itself. It only grants one step, which the next drag move near
    // an edge uses up in slotDragOver, so the speed does not depend on how often move events
    // arrive.
    connect(dragScrollTimer, &QTimer::timeout, this, [this] { FDragScrollGranted = true; });

    actionInsert = makeAction("actionInsert", tr("Insert"), QKeySequence(Qt::Key_Insert),
                              &TDlgBrushContainer::actionInsertExecute);
    actionDelete = makeAction("actionDelete", tr("Delete"), QKeySequence(Qt::Key_Delete),
                              &TDlgBrushContainer::actionDeleteExecute);
    ActionCopy = makeAction("ActionCopy", tr("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C),
                            &TDlgBrushContainer::ActionCopyExecute);
    ActionCut = makeAction("ActionCut", tr("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X),
                           &TDlgBrushContainer::ActionCutExecute);
    ActionPaste = makeAction("ActionPaste", tr("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), nullptr);
    ActionOverwrite = makeAction("ActionOverwrite", tr("Paste overwrite"), QKeySequence(Qt::ALT | Qt::Key_V), nullptr);
    connect(ActionPaste, &QAction::triggered, this, [this] { pasteBrushes(true); });
    connect(ActionOverwrite, &QAction::triggered, this, [this] { pasteBrushes(false); });

    PopupMenuExtra = new QMenu(this);
    PopupMenuExtra->setObjectName(QStringLiteral("PopupMenuExtra"));
    miLoad = makeMenuItem(PopupMenuExtra, "miLoad", tr("Load..."), &TDlgBrushContainer::BtnLoadClick, false);
    miSave = makeMenuItem(PopupMenuExtra, "miSave", tr("Save"), &TDlgBrushContainer::BtnSaveClick, false);
    miSaveAs = makeMenuItem(PopupMenuExtra, "miSaveAs", tr("Save as..."), &TDlgBrushContainer::miSaveAsClick, false);
    PopupMenuExtra->addSeparator();
    // These names point to the same action objects as the keys use. Enabling or disabling one
    // through the menu therefore changes the shortcut too.
    miInsert = actionInsert;
    miDelete = actionDelete;
    miCopy = ActionCopy;
    miCut = ActionCut;
    miPaste = ActionPaste;
    Pasteoverwrite1 = ActionOverwrite;
    for (QAction *item : {actionInsert, actionDelete})
        PopupMenuExtra->addAction(item);
    PopupMenuExtra->addSeparator();
    for (QAction *item : {ActionCopy, ActionCut, ActionPaste, ActionOverwrite})
        PopupMenuExtra->addAction(item);
    PopupMenuExtra->addSeparator();
    Background1 = PopupMenuExtra->addMenu(tr("Background"));
    Background1->setObjectName(QStringLiteral("Background1"));
    miUseTansparencyPattern = makeMenuItem(Background1, "miUseTansparencyPattern", tr("Transparency pattern"),
                                           &TDlgBrushContainer::miUseTansparencyPatternClick, true);
    miProjectBackgroundColor = makeMenuItem(Background1, "miProjectBackgroundColor", tr("Project background colour"),
                                            &TDlgBrushContainer::miProjectBackgroundColorClick, true);
    miUseBackgoundColor = makeMenuItem(Background1, "miUseBackgoundColor", tr("Individual colour"),
                                       &TDlgBrushContainer::miUseIndividualColorClick, true);
    Background1->addSeparator();
    miDefineColor = makeMenuItem(Background1, "miDefineColor", tr("Define colour..."),
                                 &TDlgBrushContainer::miDefineColorClick, false);
    // An action group is exclusive by default, so one background at a time is checked. The item
    // that defines the colour stays outside, as it is a command and not a state.
    auto *backgroundGroup = new QActionGroup(this);
    for (QAction *item : {miUseTansparencyPattern, miProjectBackgroundColor, miUseBackgoundColor})
        backgroundGroup->addAction(item);
    Size1 = PopupMenuExtra->addMenu(tr("Size"));
    Size1->setObjectName(QStringLiteral("Size1"));
    miAutoSize = makeMenuItem(Size1, "miAutoSize", tr("Automatic"), &TDlgBrushContainer::miAutoSizeClick, true);
    miSmallSize = makeMenuItem(Size1, "miSmallSize", tr("Small"), &TDlgBrushContainer::miSmallSizeClick, true);
    miMediumSize = makeMenuItem(Size1, "miMediumSize", tr("Medium"), &TDlgBrushContainer::miMediumSizeClick, true);
    miLargeSize = makeMenuItem(Size1, "miLargeSize", tr("Large"), &TDlgBrushContainer::miLargeSizeClick, true);
    Size1->addSeparator();
    miAutoZoom = makeMenuItem(Size1, "miAutoZoom", tr("Enlarge small brushes"), &TDlgBrushContainer::miAutoZoomClick,
                              true);
    // Automatic zoom is not part of the group because it can be combined with each of the sizes.
    auto *sizeGroup = new QActionGroup(this);
    for (QAction *item : {miAutoSize, miSmallSize, miMediumSize, miLargeSize})
        sizeGroup->addAction(item);
    PopupMenuExtra->addSeparator();
    miClear = makeMenuItem(PopupMenuExtra, "miClear", tr("Clear"), &TDlgBrushContainer::BtnClearAllClick, false);
    connect(PopupMenuExtra, &QMenu::aboutToShow, this, [this] { PopupMenuExtraPopup(); });
    // The menu's enabling is for the menu only: the keys check for themselves.
    connect(PopupMenuExtra, &QMenu::aboutToHide, this, [this] {
        // A disabled action ignores its shortcut. Without this step, opening the menu once with
        // nothing selected would leave Ctrl+C dead after the menu has closed.
        for (QAction *action : {ActionCopy, ActionCut, ActionPaste, ActionOverwrite})
            action->setEnabled(true);
    });

    // Kept in a member, so the way a drag is run can be exchanged. A replacement must take over
    // the data and return only when the drag has ended, because startSlotDrag cleans up right
    // after the call.
    dragRunner = [](QWidget *source, QMimeData *data) {
        auto *drag = new QDrag(source); // freed by Qt when the drag has ended
        drag->setMimeData(data);
        drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    };

    // FormCreate: the program-wide container, the 255 slots, the selection and the menu checks.
    brushContainer = globalBrushContainer();
    imageSlots.reserve(slotCount);
    // The slots are created once and reused for whichever container is shown; updateSlot hides
    // those beyond its last entry. The filter sits on four widgets of a slot because Qt delivers a
    // mouse event to the child under the pointer.
    for (int32_t i = 0; i < slotCount; ++i) {
        auto slot = std::make_unique<TBrushContainerImageSlot>(scrollBoxContent, i);
        for (QWidget *widget : {static_cast<QWidget *>(slot->panel()), static_cast<QWidget *>(slot->image()),
                                static_cast<QWidget *>(slot->emptyCaption()),
                                static_cast<QWidget *>(slot->clearButton())})
            widget->installEventFilter(this);
        imageSlots.push_back(std::move(slot));
    }
    // The selection is the master and the slots follow it through these two callbacks. Both
    // capture this window, so the destructor has to take them away again.
    itemSelection->setOnItemSelection([this](int32_t index, bool value) {
        if (index >= 0 && index < slotCount)
            imageSlots[size_t(index)]->setSelected(value);
    });
    itemSelection->setOnItemFocusChanged([this](int32_t index, bool focused) {
        if (index >= 0 && index < slotCount)
            imageSlots[size_t(index)]->setFocused(focused);
    });
    if (brushContainer)
        itemSelection->resize(brushContainer->getNumberOfEntries());
    // The size comes first since it sets the slot size and the column count that arrangeSlots
    // divides by. The redraw must also precede arrangeSlots, because hidden slots are not
    // positioned.
    applySizeMode();
    refreshAllSlots(true);
    arrangeSlots();
    updateMenuChecks();
    setExtraFunctions(PopupMenuExtra);
    setAllowOnTopPin(true);
    loadPinnedState();
    updatePinButton();
    setOwnWheelHandling(this, true);

    // Without an event queue the window still works but hears of no updates. FEventHandler is kept
    // for removal only; the queue received the object itself.
    if (isAppEventQueueInitialized())
        FEventHandler = appEventQueue().addHandler(std::make_unique<TBrushContainerEventHandler>(this));
    FProjectFreed = std::make_unique<TProjectFreedSubscription>([this](TProject &project) { projectFreed(project); });
    // A second window leaves the registration of the first alone. The wheel callback asks for the
    // window at each call and captures no pointer, so it does nothing once the window is gone.
    if (theWindow == nullptr) {
        theWindow = this;
        registerBrushContainerWheelSelection([](int32_t steps) {
            if (TDlgBrushContainer *window = brushContainerWindow())
                window->cycleSelectedBrush(steps);
        });
    }
}

TDlgBrushContainer::~TDlgBrushContainer()
{
    // Ended first, so that no freed project can call projectFreed on a half dismantled window.
    FProjectFreed.reset();
    // Qt tears the children down after this body: nothing may reach the members any more.
    scrollBox->viewport()->removeEventFilter(this);
    if (FEventHandler != nullptr && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FEventHandler);
    FEventHandler = nullptr;
    // Only the registered window withdraws the wheel callback; the end of another one must not cut
    // off the window still in use.
    if (theWindow == this) {
        registerBrushContainerWheelSelection(nullptr);
        theWindow = nullptr;
    }
    // The callbacks index into imageSlots and must be gone before the slots are.
    itemSelection->setOnItemSelection(nullptr);
    itemSelection->setOnItemFocusChanged(nullptr);
    for (const auto &slot : imageSlots)
        for (QWidget *widget : {static_cast<QWidget *>(slot->panel()), static_cast<QWidget *>(slot->image()),
                                static_cast<QWidget *>(slot->emptyCaption()),
                                static_cast<QWidget *>(slot->clearButton())})
            widget->removeEventFilter(this);
    // Released while scrollBoxContent, the widget they were built on, still exists.
    imageSlots.clear();
}

// ---- application events ---------------------------------------------------------------------

bool TDlgBrushContainer::canProcessAppEvent(TAppEvent &event)
{
    // processAppEvent does not look at the elements again, so this test alone keeps updates meant
    // for other parts of the program from reloading the slots.
    if (auto *update = dynamic_cast<TUiUpdateEvent *>(&event))
        return update->elements().contains(ueBrushContainer);
    return dynamic_cast<TBrushAddToCurrentContainerEvent *>(&event) != nullptr;
}

void TDlgBrushContainer::processAppEvent(TAppEvent &event)
{
    if (dynamic_cast<TUiUpdateEvent *>(&event)) {
        loadBrushContainerData();
    } else if (auto *add = dynamic_cast<TBrushAddToCurrentContainerEvent *>(&event)) {
        if (add->brush()) {
            // The shown container may be outdated when the event comes, for example after a change
            // of the current project, and the brush must go to the one chosen now.
            ensureContainer();
            insertBrushIntoContainer(*add->brush(), add->afterFocused());
        }
    }
}

// ---- container choice -----------------------------------------------------------------------

TBrushContainer *TDlgBrushContainer::containerToShow(TProject **project) const
{
    *project = nullptr;
    // The Project tab counts only while there is a current project that has a container. In the
    // other cases the program-wide container is returned and project stays null, so even the
    // Project tab may show the program-wide brushes. The result can be null.
    if (TabControlBrushContainerSelection->currentIndex() == 0 && currentProject &&
        currentProject->brushContainer()) {
        *project = currentProject;
        return currentProject->brushContainer();
    }
    return globalBrushContainer();
}

void TDlgBrushContainer::projectFreed(TProject &project)
{
    // Projects that are not on display have no pointers here to clear.
    if (FShownProject != &project)
        return;
    // Its container goes with it: no scroll, resize or paint may reach it any more.
    FShownProject = nullptr;
    brushContainer = nullptr;
    // The selection must not keep indexes of entries that are about to vanish; later code uses
    // them to address the container.
    itemSelection->clear();
    itemSelection->resize(0);
    // While the project is still the current one the main window has yet to turn away from it
    // and tells this window then; otherwise show what is to be shown now.
    if (currentProject != &project)
        loadBrushContainerData();
    else
        refreshAllSlots(true);
}

void TDlgBrushContainer::ensureContainer()
{
    // Reloads only when the choice differs from what is shown. loadBrushContainerData clears the
    // selection, so an unconditional call would rob copy, cut and delete of the very entries they
    // are about to work on.
    TProject *project = nullptr;
    if (containerToShow(&project) != brushContainer || project != FShownProject)
        loadBrushContainerData();
}

bool TDlgBrushContainer::hasUnsavedChanges() const
{
    // Looks at the program-wide container whichever one is shown; changes to a project's container
    // are tracked by the project.
    const TBrushContainer *container = globalBrushContainer();
    return container && container->hasUnsavedChanges();
}

uint32_t TDlgBrushContainer::projectBackgroundColor()
{
    // The result is a colour as 0xRRGGBB. Without a project it is 0, which is black.
    if (!currentProject)
        return 0;
    const TProjectLayerStack &stack = currentProject->getLayerStack();
    // In this mode the colour is an index into the palette of the first animation layer. The index
    // is masked to 0 to 255 to stay within the table. An entry with red 255, green 128 and blue 0
    // gives 0xFF8000. A missing layer, missing planes or a missing table gives 0.
    if (stack.backGroundMode == lbmPaletteIndex) {
        const TProjectLayer *layer = stack.getFirstAnimationLayer();
        const TRGBTable8 *table =
            layer != nullptr && layer->framePlanes() != nullptr ? layer->framePlanes()->getRootRGBTablePtr() : nullptr;
        if (table == nullptr)
            return 0;
        const TRGBTableEntry &entry = (*table)[size_t(stack.backgroundColorIndex & 0xFF)];
        return (uint32_t(entry.red) << 16) | (uint32_t(entry.green) << 8) | uint32_t(entry.blue);
    }
    // The top byte is dropped, so both modes return the same 24-bit form.
    return stack.backgroundColor & 0x00FFFFFFu;
}

void TDlgBrushContainer::loadBrushContainerData()
{
    TProject *project = nullptr;
    TBrushContainer *container = containerToShow(&project);
    // Compared before the members are overwritten. The project counts as well as the container,
    // since markProjectChanged depends on it.
    const bool other = container != brushContainer || project != FShownProject;
    brushContainer = container;
    FShownProject = project;
    // With no container updateSlot hides each slot, and there is nothing to select or to scroll
    // to.
    if (!brushContainer) {
        refreshAllSlots(true);
        return;
    }
    // Thumbnails are built anew only when updateSettings reports a difference, so a plain update
    // event costs no more than redrawing the slots.
    const bool changed = brushContainer->updateSettings(preferences.brushContainer, projectBackgroundColor());
    if (changed)
        brushContainer->updateThumbnails();
    itemSelection->clear();
    itemSelection->resize(brushContainer->getNumberOfEntries());
    // applySizeMode redraws the slots itself when the slot size changed and then returns true.
    // Testing its result avoids a second full redraw; several methods below use the same pattern.
    if (changed || other) {
        if (!applySizeMode())
            refreshAllSlots(true);
        arrangeSlots();
    } else {
        refreshAllSlots(true);
    }
    syncSlotStates();
    // Set last, because a scroll bar limits its value to its range, and the range depends on the
    // content size arrangeSlots has just set.
    scrollBox->verticalScrollBar()->setValue(brushContainer->displayPos());
}

void TDlgBrushContainer::scrollBoxVerticalScroll(int value)
{
    // The position is remembered in the container, so each one comes back where it was left when
    // the tabs are switched.
    if (brushContainer)
        brushContainer->setDisplayPos(value);
}

void TDlgBrushContainer::scrollBy(int32_t delta)
{
    QScrollBar *bar = scrollBox->verticalScrollBar();
    // Positive values scroll down. Only the lower limit is enforced here; the scroll bar stops at
    // its own maximum.
    bar->setValue(std::max(bar->value() + delta, 0));
}

// ---- layout ---------------------------------------------------------------------------------

bool TDlgBrushContainer::applySizeMode()
{
    // Also the size used when the stored mode matches none of the cases. The result tells the
    // callers whether the slots were redrawn here.
    int32_t size = 70;
    switch (preferences.brushContainer.sizeMode) {
    case bcsmSmall: size = 40; break;
    case bcsmMedium: size = 70; break;
    case bcsmLarge: size = 100; break;
    case bcsmAuto: {
        // At least 1, as the area is divided by it.
        const int32_t entries = brushContainer ? std::max(brushContainer->getNumberOfEntries(), 1) : 1;
        const int64_t area = int64_t(std::max(getClientWidth() - layoutMargin, 0)) *
                             int64_t(std::max(getClientHeight() - 4, 0));
        // Takes the side of a square when the area is shared evenly, rounds it down to a multiple
        // of 20 and limits it to 30 to 100. For an area of 306 x 260 and 12 entries, 79560 / 12 is
        // 6630, the root 81, and the size 80. With 255 entries the root is 17, which rounds to 0
        // and ends at 30. Rounding in steps keeps small resizes from changing the size, and thus
        // from redrawing, each time.
        size = int32_t(std::sqrt(double(area) / entries));
        size -= size % 20;
        size = std::clamp(size, 30, 100);
        break;
    }
    }
    if (brushContainer)
        brushContainer->setThumbnailSize(size);
    // A slot is 14 pixels larger than its thumbnail. With a thumbnail of 80 the slot takes 94, and
    // a client width of 330 gives (330 - 24) / 94 = 3 columns.
    const int32_t newSlotSize = size + 14;
    const bool changed = newSlotSize != FSlotSize;
    FSlotSize = newSlotSize;
    // Computed even when the size stays the same, since the window may have become wider. The
    // minimum of 1 protects the division and the remainder in positionSlot.
    slotColumns = std::max((getClientWidth() - layoutMargin) / FSlotSize, 1);
    if (changed)
        refreshAllSlots(true);
    return changed;
}

void TDlgBrushContainer::updateSlot(int32_t index, bool force)
{
    if (index < 0 || index >= int32_t(imageSlots.size()))
        return;
    TBrushContainerImageSlot &slot = *imageSlots[size_t(index)];
    // Indexes beyond the last entry are welcome here: after a removal the callers use them to hide
    // the slot that is left over.
    if (!brushContainer || index >= brushContainer->getNumberOfEntries()) {
        slot.setVisible(false);
        return;
    }
    slot.setVisible(true);
    slot.resize(FSlotSize);
    // Dereferenced without a test, which the range check above permits.
    const TBrushContainerEntry &entry = *brushContainer->getEntry(index);
    const bool changed = slot.updateDetails(entry);
    // Forced after changes that updateDetails may not notice, such as a new size or background.
    // Empty entries have no brush to draw.
    if ((force || changed) && !entry.isEmpty())
        slot.drawThumbnail(entry);
}

void TDlgBrushContainer::refreshAllSlots(bool force)
{
    // Painting is held back until the loop is done; otherwise up to 255 slots could repaint one by
    // one.
    scrollBoxContent->setUpdatesEnabled(false);
    for (int32_t i = 0; i < int32_t(imageSlots.size()); ++i)
        updateSlot(i, force);
    scrollBoxContent->setUpdatesEnabled(true);
}

void TDlgBrushContainer::positionSlot(int32_t index, bool keepScroll)
{
    (void)keepScroll; // slots sit in the content widget: its coordinates do not scroll
    if (index < 0 || index >= int32_t(imageSlots.size()))
        return;
    TBrushContainerImageSlot &slot = *imageSlots[size_t(index)];
    // Hidden slots keep their old place. A slot that becomes visible therefore needs arrangeSlots
    // or positionSlot after updateSlot.
    if (!slot.visible())
        return;
    // Slots fill the rows from left to right. With 3 columns and a slot size of 94, index 7 lies
    // in column 1 and row 2, at (94, 188).
    slot.panel()->move(FSlotSize * (index % slotColumns), FSlotSize * (index / slotColumns));
}

void TDlgBrushContainer::arrangeSlots()
{
    QScrollBar *bar = scrollBox->verticalScrollBar();
    // Resizing the content may make the scroll bar cut its value, so the position is saved here
    // and set again at the end.
    const int position = bar->value();
    scrollBoxContent->setUpdatesEnabled(false);
    for (int32_t i = 0; i < int32_t(imageSlots.size()); ++i) {
        if (imageSlots[size_t(i)]->visible())
            imageSlots[size_t(i)]->resize(FSlotSize);
        positionSlot(i, true);
    }
    const int32_t entries = brushContainer ? brushContainer->getNumberOfEntries() : 0;
    // Rounds up, so a partly filled row counts: 10 entries in 3 columns give 12 / 3 = 4 rows.
    const int32_t rows = (entries + slotColumns - 1) / slotColumns;
    scrollBoxContent->resize(std::max(slotColumns * FSlotSize, 1), std::max(rows * FSlotSize, 1));
    scrollBoxContent->setUpdatesEnabled(true);
    bar->setValue(position);
}

void TDlgBrushContainer::applyDisplaySettings()
{
    if (!brushContainer)
        return;
    brushContainer->updateSettings(preferences.brushContainer, projectBackgroundColor());
    // A new background or zoom setting leaves the slot size alone, and then applySizeMode redraws
    // nothing. The thumbnails have to be rebuilt and drawn here.
    if (!applySizeMode()) {
        brushContainer->updateThumbnails();
        refreshAllSlots(true);
    }
    arrangeSlots();
}

void TDlgBrushContainer::resizeEvent(QResizeEvent *event)
{
    TToolingForm::resizeEvent(event);
    // Before the constructor has made the slots there is nothing to lay out.
    if (imageSlots.size() != size_t(slotCount))
        return;
    // FormResize
    applySizeMode();
    arrangeSlots();
}

// ---- selection helpers ----------------------------------------------------------------------

void TDlgBrushContainer::selectSingleSlot(int32_t index)
{
    // Selection and focus are set together, because inserting and pasting take their position from
    // the focus and not from the selection.
    itemSelection->selectSingle(index);
    itemSelection->setFocused(index);
    syncSlotStates();
}

void TDlgBrushContainer::syncSlotStates()
{
    // Brings slots in line whose state changed without a callback, for instance after the
    // selection was resized or its entries moved. Only differences are written.
    for (int32_t i = 0; i < int32_t(imageSlots.size()); ++i) {
        TBrushContainerImageSlot &slot = *imageSlots[size_t(i)];
        const bool selected = itemSelection->isSelected(i);
        const bool focused = itemSelection->focused() == i;
        if (slot.selected() != selected)
            slot.setSelected(selected);
        if (slot.focused() != focused)
            slot.setFocused(focused);
    }
}

void TDlgBrushContainer::markProjectChanged()
{
    // Applies only while the shown project is also the current one; with the program-wide
    // container FShownProject is null and nothing happens.
    if (FShownProject && FShownProject == currentProject)
        FShownProject->setUnsavedChanges(true);
}

void TDlgBrushContainer::markProgramContainerChanged()
{
    // The counterpart for the program-wide container; with a project's container it does nothing.
    // It is called where the container must be told of a change explicitly.
    if (brushContainer && brushContainer == globalBrushContainer())
        brushContainer->markUnsavedChanges();
}

bool TDlgBrushContainer::askOverwrite()
{
    return showExtendedMessageDlg(getTextValue(QStringLiteral("STRING_CONST.confirmation.title")),
                                  getTextValue(QStringLiteral("STRING_CONST.brushContainer.warning.overwrite")),
                                  QStringLiteral("brushContainerOverwrite"), TMsgDlgButtons{mbYes, mbNo},
                                  true) == mrYes;
}

// ---- operations -----------------------------------------------------------------------------

void TDlgBrushContainer::selectBrush(int32_t index)
{
    TBitmapBrush *brush = bitmapBrush();
    if (!brushContainer || !brush || index < 0 || index >= brushContainer->getNumberOfEntries())
        return;
    // Copies the entry into the tool's own brush object. On failure latestSelectedBrush keeps its
    // value, so cycling goes on from the last brush that was really picked.
    if (!brushContainer->getBrush(index, *brush)) {
        showError(getTextValue(QStringLiteral("STRING_CONST.brushContainer.error.notEnoughMemory")));
        return;
    }
    // A brush paints colours: the colour plane's foreground, also while the alpha plane is edited.
    if (sharedGlobalUIValues)
        brush->setColors(uint8_t(sharedGlobalUIValues->foregroundColor()), brush->transparentColor());
    // Starting point for the next cycleSelectedBrush.
    latestSelectedBrush = index;
    // The brush object stays the same and only its contents changed, so users of it learn of the
    // change through this event alone.
    dispatchAppEventIfRunning(std::make_unique<TBrushRedefinitionEvent>(brush));
}

void TDlgBrushContainer::storeCurrentBrush(int32_t index, bool ask)
{
    TBitmapBrush *brush = bitmapBrush();
    if (!brushContainer || !brush || index < 0 || index >= brushContainer->getNumberOfEntries())
        return;
    bool failed = false;
    // The first slot is not overwritten. The brush becomes a new entry at index 1 and later ones
    // move back, which is why no question is asked and the maximum has to be checked.
    if (index == 0) {
        if (brushContainer->getNumberOfEntries() >= TBrushContainer::maxEntries)
            return;
        failed = brushContainer->insertBrush(1, *brush) == nullptr;
        if (!failed) {
            refreshAllSlots(true);
            arrangeSlots();
        }
    } else if (!ask || askOverwrite()) {
        failed = !brushContainer->storeBrush(index, *brush);
    }
    if (failed) {
        showError(getTextValue(QStringLiteral("STRING_CONST.brushContainer.error.notEnoughMemory")));
        return;
    }
    itemSelection->resize(brushContainer->getNumberOfEntries());
    updateSlot(index, true);
    if (index + 1 < int32_t(imageSlots.size()))
        positionSlot(index + 1, true);
    markProjectChanged();
}

void TDlgBrushContainer::swapCurrentBrush(int32_t index)
{
    TBitmapBrush *brush = bitmapBrush();
    if (!brushContainer || !brush || index < 0)
        return;
    if (index >= brushContainer->getNumberOfEntries()) {
        storeCurrentBrush(index, false);
    } else {
        if (!brushContainer->swapBrush(index, *brush)) {
            showError(getTextValue(QStringLiteral("STRING_CONST.01DD")));
            return;
        }
        // The tool's brush took part in the exchange as well as the slot, so its users have to be
        // told.
        dispatchAppEventIfRunning(std::make_unique<TBrushRedefinitionEvent>(brush));
    }
    updateSlot(index, true);
    markProjectChanged();
}

void TDlgBrushContainer::insertBrushIntoContainer(const TBitmapBrush &brush, bool afterFocused)
{
    if (!brushContainer)
        return;
    const int32_t count = brushContainer->getNumberOfEntries();
    if (count >= TBrushContainer::maxEntries)
        return;
    const int32_t focused = itemSelection->focused();
    int32_t position;
    // With the focus on 4 of 10 entries the brush goes to 5 when inserted after it, otherwise to
    // 4, pushing the focused entry back. Without a focus, or with the focus on the first entry, it
    // goes to 1, so an existing first entry stays in front.
    if (afterFocused && focused >= 0)
        position = std::min(focused + 1, count);
    else
        position = focused > 0 ? std::min(focused, count) : 1;
    // Matters for a count of 0, where the fallback 1 would lie beyond the end.
    position = std::min(position, count);
    if (brushContainer->insertBrush(position, brush) == nullptr) {
        showError(getTextValue(QStringLiteral("STRING_CONST.brushContainer.error.notEnoughMemory")));
        return;
    }
    itemSelection->clear();
    itemSelection->insert(position);
    itemSelection->resize(brushContainer->getNumberOfEntries());
    if (!applySizeMode())
        refreshAllSlots(true);
    arrangeSlots();
    // After the layout, so the new entry ends up as the only selected and focused one, and a
    // further insert works relative to it.
    selectSingleSlot(position);
    markProjectChanged();
}

void TDlgBrushContainer::actionInsertExecute()
{
    // Serves the key, the menu and slotMouseUp. The latter focuses the clicked slot first, so the
    // brush lands in front of that slot.
    ensureContainer();
    if (TBitmapBrush *brush = bitmapBrush())
        insertBrushIntoContainer(*brush, false);
}

void TDlgBrushContainer::deleteSlot(int32_t index)
{
    ensureContainer();
    // The empty entry cannot be deleted; it is the slot that takes new brushes.
    if (!brushContainer || index < 0 || index >= brushContainer->getNumberOfEntries() ||
        brushContainer->getEntry(index)->isEmpty())
        return;
    if (showExtendedMessageDlg(getTextValue(QStringLiteral("STRING_CONST.confirmation.title")),
                               getTextValue(QStringLiteral("STRING_CONST.brushContainer.warning.delete")),
                               QStringLiteral("brushContainerRemoveEntries"), TMsgDlgButtons{mbYes, mbNo},
                               true) != mrYes)
        return;
    brushContainer->removeEntry(index);
    const int32_t count = brushContainer->getNumberOfEntries();
    // Later entries move forward by one, so the slots from the removed index on are updated.
    // Removing index 3 of 10 leaves 9 entries; the loop runs from 3 to 9, and updateSlot hides
    // slot 9.
    for (int32_t i = index; i <= count; ++i)
        updateSlot(i, true);
    // Shifts the flags behind the index along with the entries, so the other selected brushes stay
    // selected.
    itemSelection->remove(index);
    arrangeSlots();
    syncSlotStates();
    markProjectChanged();
}

void TDlgBrushContainer::removeBrushEntry(int32_t index)
{
    // The caller must have checked the container and the index. The selection is cleared here, so
    // a caller that removes several entries needs its own copy of it, and it must also redraw the
    // slots.
    brushContainer->removeEntry(index);
    itemSelection->clear();
    itemSelection->resize(brushContainer->getNumberOfEntries());
    markProjectChanged();
}

void TDlgBrushContainer::actionDeleteExecute()
{
    ensureContainer();
    if (!brushContainer)
        return;
    if (showExtendedMessageDlg(getTextValue(QStringLiteral("STRING_CONST.confirmation.title")),
                               getTextValue(QStringLiteral("STRING_CONST.brushContainer.warning.delete")),
                               QStringLiteral("brushContainerRemoveEntries"), TMsgDlgButtons{mbYes, mbNo},
                               true) != mrYes)
        return;
    // Taken as a copy, since removeBrushEntry clears the selection on each call.
    const TBoolArray flags = itemSelection->getSelections();
    itemSelection->clear();
    int32_t position = 0;
    int32_t lastRemoval = -1;
    // original counts the old indexes and position the present ones, which stays put after a
    // removal because the next entry moves up. With entries 1 and 3 of 5 selected, original 1
    // removes position 1, original 2 advances position to 2, and original 3 removes position 2,
    // the former entry 3.
    for (size_t original = 0; original < flags.size(); ++original) {
        if (position >= brushContainer->getNumberOfEntries())
            break;
        // The empty entry stays: a container without it has no slot to add a brush with.
        if (flags[original] && !brushContainer->getEntry(position)->isEmpty()) {
            removeBrushEntry(position);
            lastRemoval = position;
        } else {
            ++position;
        }
    }
    if (!applySizeMode())
        refreshAllSlots(true);
    arrangeSlots();
    // Focuses the entry that moved into the last gap. When the end of the list was removed, it is
    // the new last entry.
    if (lastRemoval >= 0)
        selectSingleSlot(std::min(lastRemoval, brushContainer->getNumberOfEntries() - 1));
    else
        syncSlotStates();
}

std::vector<const TBitmapBrush *> TDlgBrushContainer::selectedBrushes() const
{
    // The container must not be null. The pointers belong to its entries and hold only until those
    // are changed or removed; empty entries are left out.
    std::vector<const TBitmapBrush *> brushes;
    for (int32_t index : itemSelection->getSelectionIndexes(false)) {
        if (index >= brushContainer->getNumberOfEntries())
            break;
        if (const TBrushContainerEntry *entry = brushContainer->getEntry(index); entry->brush)
            brushes.push_back(entry->brush.get());
    }
    return brushes;
}

void TDlgBrushContainer::ActionCopyExecute()
{
    ensureContainer();
    TFrameClipboard *clipboard = frameClipboard();
    if (!brushContainer || !clipboard || itemSelection->isEmpty())
        return;
    const std::vector<const TBitmapBrush *> brushes = selectedBrushes();
    // A selection of nothing but empty entries leaves the clipboard as it was.
    if (!brushes.empty())
        clipboard->storeBrushes(brushes);
}

void TDlgBrushContainer::ActionCutExecute()
{
    ensureContainer();
    TFrameClipboard *clipboard = frameClipboard();
    if (!brushContainer || !clipboard || itemSelection->isEmpty())
        return;
    const std::vector<const TBitmapBrush *> brushes = selectedBrushes();
    // The brushes go to the clipboard before anything is deleted, so a failed store costs no
    // brush. The delete asks for confirmation; after a No the entries stay and the clipboard still
    // has its copy.
    if (!brushes.empty() && clipboard->storeBrushes(brushes))
        actionDeleteExecute();
}

void TDlgBrushContainer::pasteBrushes(bool insert)
{
    ensureContainer();
    TFrameClipboard *clipboard = frameClipboard();
    if (!brushContainer || !clipboard || !clipboard->hasBrushes())
        return;
    // Without a focus pasting starts at the first slot. The start is kept to select the pasted
    // range afterwards.
    const int32_t start = std::max(itemSelection->focused(), 0);
    int32_t position = start;
    itemSelection->clear();
    bool failed = false;
    for (const std::unique_ptr<TBitmapBrush> &brush : clipboard->getStoredBrushes()) {
        const int32_t count = brushContainer->getNumberOfEntries();
        // Overwriting turns into inserting once it reaches the last entry, which thus stays last.
        // Pasting three brushes over position 3 of 5 entries stores the first at 3 and inserts the
        // others at 4 and 5, which gives 7 entries.
        if (insert || position >= count - 1) {
            // A full container ends the paste without a message. Brushes pasted up to then stay,
            // are selected below and mark the project as changed.
            if (count >= TBrushContainer::maxEntries)
                break;
            if (brushContainer->insertBrush(std::min(position, count), *brush) == nullptr) {
                failed = true;
                break;
            }
        } else if (!brushContainer->storeBrush(position, *brush)) {
            failed = true;
            break;
        }
        ++position;
    }
    if (!applySizeMode())
        refreshAllSlots(true);
    arrangeSlots();
    // The selection must know the new number of entries before the pasted range is selected in it.
    itemSelection->resize(brushContainer->getNumberOfEntries());
    if (position > start)
        itemSelection->select(start, position - 1, true);
    syncSlotStates();
    if (position > start)
        markProjectChanged();
    // Reported after the view is up to date, so the message does not stand over outdated slots.
    if (failed)
        showError(getTextValue(QStringLiteral("STRING_CONST.brushContainer.error.notEnoughMemory")));
}

void TDlgBrushContainer::PopupMenuExtraPopup()
{
    // Greys out what would do nothing at the moment. The aboutToHide connection in the constructor
    // enables the actions again.
    const bool selected = !itemSelection->isEmpty();
    ActionCopy->setEnabled(selected);
    ActionCut->setEnabled(selected);
    const bool brushes = frameClipboard() && frameClipboard()->hasBrushes();
    ActionPaste->setEnabled(brushes);
    ActionOverwrite->setEnabled(brushes);
}

void TDlgBrushContainer::BtnClearAllClick()
{
    ensureContainer();
    if (!brushContainer)
        return;
    if (messageDlg(getTextValue(QStringLiteral("STRING_CONST.brushContainer.warning.deleteAll")), mtConfirmation,
                   TMsgDlgButtons{mbYes, mbNo}) != mrYes)
        return;
    // Read before clearing. A single entry does not count as brushes, so clearing such a container
    // does not mark the program-wide one as changed.
    const bool hadBrushes = brushContainer->getNumberOfEntries() > 1;
    brushContainer->clear();
    if (hadBrushes)
        markProgramContainerChanged();
    itemSelection->clear();
    itemSelection->resize(brushContainer->getNumberOfEntries());
    if (!applySizeMode())
        refreshAllSlots(true);
    arrangeSlots();
    syncSlotStates();
    markProjectChanged();
}

void TDlgBrushContainer::BtnLoadClick()
{
    ensureContainer();
    if (!brushContainer)
        return;
    TFileDialogRequest request;
    request.title = tr("Load brush container");
    request.folder = getDocumentsFolder();
    request.filter = fileFilter();
    request.defaultExtension = QStringLiteral("brc");
    if (!dialogService().chooseFileName(request))
        return;
    const QString error = brushContainer->loadFromFile(request.fileName);
    if (!error.isEmpty())
        showError(error);
    else
        markProjectChanged();
    // Done after a failed load as well, so that slots and selection match whatever the container
    // holds then.
    itemSelection->clear();
    itemSelection->resize(brushContainer->getNumberOfEntries());
    if (!applySizeMode())
        refreshAllSlots(true);
    arrangeSlots();
    syncSlotStates();
}

bool TDlgBrushContainer::saveContainerAs()
{
    // Tested here because miSaveAsClick calls without a check of its own. False also stands for a
    // cancelled dialog and for a refused overwrite.
    if (!brushContainer)
        return false;
    TFileDialogRequest request;
    request.title = tr("Save brush container");
    request.folder = getDocumentsFolder();
    request.fileName = brushContainer->latestFilename();
    request.filter = fileFilter();
    request.defaultExtension = QStringLiteral("brc");
    request.saveDialog = true;
    if (!dialogService().chooseFileName(request))
        return false;
    QString fileName = request.fileName;
    // The ending is added, not exchanged: "set.v2" becomes "set.v2.brc", while "SET.BRC" stays
    // because the case is ignored.
    if (QFileInfo(fileName).suffix().compare(QLatin1String("brc"), Qt::CaseInsensitive) != 0)
        fileName += QStringLiteral(".brc");
    // Asks about the completed name, as the file dialog may have seen it without the ending.
    if (!confirmOverwrite(fileName))
        return false;
    const QString error = brushContainer->saveToFile(fileName);
    if (!error.isEmpty()) {
        showError(error);
        return false;
    }
    return true;
}

void TDlgBrushContainer::BtnSaveClick()
{
    ensureContainer();
    if (!brushContainer)
        return;
    // A container that has no file yet needs a name first, so Save then behaves like Save as.
    if (brushContainer->latestFilename().isEmpty()) {
        saveContainerAs();
        return;
    }
    const QString error = brushContainer->saveToFile(brushContainer->latestFilename());
    if (!error.isEmpty())
        showError(error);
}

void TDlgBrushContainer::miSaveAsClick()
{
    ensureContainer();
    saveContainerAs();
}

// ---- display settings -----------------------------------------------------------------------

void TDlgBrushContainer::updateMenuChecks()
{
    // The preferences decide and the checks only mirror them. A click on a checkable item toggles
    // its mark by itself, so the marks are set again after each change.
    const TBrushContainerPreferences &settings = preferences.brushContainer;
    miUseTansparencyPattern->setChecked(settings.backgroundType == bcbtPattern);
    miUseBackgoundColor->setChecked(settings.backgroundType == bcbtIndividualColor);
    miProjectBackgroundColor->setChecked(settings.backgroundType == bcbtProjectBackground);
    miSmallSize->setChecked(settings.sizeMode == bcsmSmall);
    miMediumSize->setChecked(settings.sizeMode == bcsmMedium);
    miLargeSize->setChecked(settings.sizeMode == bcsmLarge);
    miAutoSize->setChecked(settings.sizeMode == bcsmAuto);
    miAutoZoom->setChecked(settings.autoZoom);
}

void TDlgBrushContainer::setBackgroundType(uint8_t type)
{
    // The preference is written first, because updateMenuChecks and applyDisplaySettings read it
    // from there. The value is cast without a range check; the callers pass constants.
    preferences.brushContainer.backgroundType = TBrushContainerBackgroundType(type);
    updateMenuChecks();
    ensureContainer();
    applyDisplaySettings();
}

void TDlgBrushContainer::setSizeMode(uint8_t mode)
{
    preferences.brushContainer.sizeMode = TBrushContainerSizeMode(mode);
    updateMenuChecks();
    ensureContainer();
    applyDisplaySettings();
}

void TDlgBrushContainer::miUseTansparencyPatternClick()
{
    setBackgroundType(bcbtPattern);
}

void TDlgBrushContainer::miUseIndividualColorClick()
{
    setBackgroundType(bcbtIndividualColor);
}

void TDlgBrushContainer::miProjectBackgroundColorClick()
{
    setBackgroundType(bcbtProjectBackground);
}

void TDlgBrushContainer::miDefineColorClick()
{
    uint32_t color = preferences.brushContainer.backgroundColor;
    bool changed = false;
    // A colour editor of the host takes precedence over the standard dialog. Its confirmation
    // counts only when the colour really differs; the dialog's result is taken as it is. Both work
    // on the local copy, so a cancelled choice leaves the preference alone.
    if (hostHooks.editColor)
        changed = hostHooks.editColor(color) && color != preferences.brushContainer.backgroundColor;
    else
        changed = TColorDialogUtil::selectColor(color);
    if (!changed)
        return;
    preferences.brushContainer.backgroundColor = color;
    // A newly defined colour is also put to use: this switches the background to the individual
    // colour and redraws.
    miUseIndividualColorClick();
}

void TDlgBrushContainer::miSmallSizeClick()
{
    setSizeMode(bcsmSmall);
}

void TDlgBrushContainer::miMediumSizeClick()
{
    setSizeMode(bcsmMedium);
}

void TDlgBrushContainer::miLargeSizeClick()
{
    setSizeMode(bcsmLarge);
}

void TDlgBrushContainer::miAutoSizeClick()
{
    setSizeMode(bcsmAuto);
}

void TDlgBrushContainer::miAutoZoomClick()
{
    // Flips the preference itself and does not read the menu's mark, which has already been
    // toggled by the click.
    preferences.brushContainer.autoZoom = !preferences.brushContainer.autoZoom;
    updateMenuChecks();
    ensureContainer();
    applyDisplaySettings();
}

// ---- cycling --------------------------------------------------------------------------------

void TDlgBrushContainer::cycleSelectedBrush(int32_t delta)
{
    ensureContainer();
    if (!brushContainer || delta == 0)
        return;
    const int32_t count = brushContainer->getNumberOfEntries();
    // A single entry leaves nothing to move on to.
    if (count <= 1)
        return;
    // Entries removed since the last pick leave the index past the end; the walk must start
    // inside the list to come back to its start.
    const int32_t start = std::clamp(latestSelectedBrush, 0, count - 1);
    // Only the sign of delta counts, so each call moves to one brush however large the step is.
    const int32_t step = delta > 0 ? 1 : -1;
    int32_t index = start;
    // Walks round the list and skips empty entries. With 5 entries and a start at 4, a step
    // forward wraps to 0; if that entry is empty, 1 is taken. Arriving back at the start means
    // there is no other brush, and the current one stays.
    for (;;) {
        index += step;
        if (index < 0)
            index = count - 1;
        else if (index >= count)
            index = 0;
        if (index == start)
            return;
        if (!brushContainer->getEntry(index)->isEmpty())
            break;
    }
    selectBrush(index);
    selectSingleSlot(index);
    refreshAllSlots(false);
    scrollBox->ensureWidgetVisible(imageSlots[size_t(index)]->panel(), 0, 0);
}

// ---- mouse, keys and dragging ---------------------------------------------------------------

int32_t TDlgBrushContainer::slotIndexOf(QObject *watched) const
{
    auto *widget = qobject_cast<QWidget *>(watched);
    // Events may come from the image, the caption or the button, so the search climbs through the
    // parents to the widget that has the slot number. It stops at the content widget, which
    // belongs to no slot.
    while (widget != nullptr && widget != scrollBoxContent) {
        const QVariant number = widget->property("slotNumber");
        if (number.isValid()) {
            const int32_t index = number.toInt();
            if (index >= 0 && index < int32_t(imageSlots.size()) && imageSlots[size_t(index)]->visible())
                return index;
            // A hidden slot has no entry behind it. The result of -1 makes eventFilter pass the
            // event to the base class.
            return -1;
        }
        widget = widget->parentWidget();
    }
    return -1;
}

bool TDlgBrushContainer::slotMouseDown(int32_t index, QMouseEvent *event)
{
    // An x of -1 means that no drag can start. Both values are reset first, so a press that
    // returns early below leaves nothing of the previous one.
    FMouseStartDrag = QPoint(-1, -1);
    FDragShiftState = TShiftState();
    ensureContainer();
    if (!brushContainer || index >= brushContainer->getNumberOfEntries())
        return true;
    if (event->button() == Qt::LeftButton) {
        const TShiftState shift = shiftStateOf(event->modifiers(), event->buttons());
        itemSelection->processSelectAction(shift, index);
        syncSlotStates();
        FMouseStartDrag = event->globalPosition().toPoint();
        // The keys held at the press, not at the drop, decide in slotDragDrop whether entries are
        // copied or moved.
        FDragShiftState = shift;
        // Remembered for slotMouseUp: a Ctrl click only changes the selection, even when the key
        // is let go before the button.
        FCtrlHoldOnMouseDown = shift.contains(ssCtrl);
    } else if (event->button() == Qt::MiddleButton) {
        deleteSlot(index);
    }
    return true;
}

bool TDlgBrushContainer::slotMouseMove(int32_t index, QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || FMouseStartDrag.x() == -1)
        return false;
    const QPoint distance = event->globalPosition().toPoint() - FMouseStartDrag;
    if (std::abs(distance.x()) > dragThreshold || std::abs(distance.y()) > dragThreshold) {
        // Cleared before the drag, so one press starts no more than one.
        FMouseStartDrag = QPoint(-1, -1);
        startSlotDrag(index);
    }
    return true;
}

void TDlgBrushContainer::startSlotDrag(int32_t index)
{
    TBrushContainerImageSlot &slot = *imageSlots[size_t(index)];
    auto *data = new QMimeData; // handed to the drag, which frees it
    // The data is the window's token, a space and the slot number. acceptsDrag compares only the
    // token; what is moved is decided by the selection at the drop.
    data->setData(QString::fromLatin1(slotMimeType), (FDragToken + QLatin1Char(' ') + QString::number(index)).toUtf8());
    // While this is set slotMouseUp does not take a release on this slot for a click that picks
    // the brush.
    slot.setDragging(true);
    FDragScrollGranted = false;
    dragScrollTimer->start();
    // A drag runs its own event loop, in which the window may be destroyed. The pointer is then
    // null and neither the timer nor the slot may be touched.
    QPointer<TDlgBrushContainer> self(this);
    dragRunner(slot.image(), data);
    if (!self)
        return;
    // End drag.
    dragScrollTimer->stop();
    slot.setDragging(false);
}

bool TDlgBrushContainer::acceptsDrag(const QMimeData *data) const
{
    if (data == nullptr || !data->hasFormat(QString::fromLatin1(slotMimeType)))
        return false;
    const QString text = QString::fromUtf8(data->data(QString::fromLatin1(slotMimeType)));
    // The part before the first space must be this window's token. Slots of another window have
    // the same format but different entries, so they are refused.
    return text.section(QLatin1Char(' '), 0, 0) == FDragToken;
}

bool TDlgBrushContainer::slotDragOver(QObject *watched, QEvent *event)
{
    // Drag enter and drag move events derive from the drop event in Qt, so one cast serves both.
    auto *drag = static_cast<QDropEvent *>(event);
    if (!acceptsDrag(drag->mimeData())) {
        event->ignore();
        return true;
    }
    drag->acceptProposedAction();
    if (event->type() == QEvent::DragMove && FDragScrollGranted) {
        // The position is relative to the widget under the pointer and has to be converted to the
        // visible area before the edges are tested.
        const QPoint position =
            static_cast<QWidget *>(watched)->mapTo(scrollBox->viewport(), drag->position().toPoint());
        const int height = scrollBox->viewport()->height();
        // With a visible height of 200, y from 0 to 15 scrolls up and 184 to 199 scrolls down.
        // Taking back the grant makes the next step wait for the timer.
        if (position.y() >= 0 && position.y() < dragScrollZone) {
            FDragScrollGranted = false;
            scrollBy(-dragScrollStep);
        } else if (position.y() < height && position.y() >= height - dragScrollZone) {
            FDragScrollGranted = false;
            scrollBy(dragScrollStep);
        }
    }
    return true;
}

bool TDlgBrushContainer::slotMouseUp(int32_t index, QObject *watched, QMouseEvent *event)
{
    ensureContainer();
    if (!brushContainer || index >= brushContainer->getNumberOfEntries())
        return true;
    TBrushContainerImageSlot &slot = *imageSlots[size_t(index)];
    const bool empty = brushContainer->getEntry(index)->isEmpty();
    // An empty slot reacts on its whole area, a filled one only on its image; clicks beside the
    // image just select it.
    const bool onImage = empty || watched == slot.image();
    const TShiftState shift = shiftStateOf(event->modifiers(), event->buttons());
    // The right button writes the tool's brush into the container: as a new entry with Alt or on
    // an empty slot, otherwise over the clicked brush after a question. On an empty slot the left
    // button does the same, as there is nothing to pick. The slot is selected first because the
    // insert position comes from the focus.
    if (event->button() == Qt::RightButton || (event->button() == Qt::LeftButton && empty)) {
        selectSingleSlot(index);
        if (shift.contains(ssAlt) || empty)
            actionInsertExecute();
        else if (onImage)
            storeCurrentBrush(index, true);
    } else if (event->button() == Qt::LeftButton && !FCtrlHoldOnMouseDown && !slot.dragging() &&
               !shift.contains(ssShift)) {
        // Without Ctrl or Shift the left button works from the container to the tool: Alt
        // exchanges the two brushes, a plain click picks the slot's brush.
        if (shift.contains(ssAlt)) {
            if (onImage) {
                swapCurrentBrush(index);
                updateSlot(index, true);
            }
        } else if (onImage) {
            selectBrush(index);
        }
        if (preferences.SingleDot) {
            if (TToolManager *manager = toolManager()) {
                TCanvasTool *tool = manager->getActiveTool(true);
                // The tool is switched only when another one is active, so picking several brushes
                // in a row does not activate it again each time.
                if (tool == nullptr || tool->getId() != tlPaintDotted) {
                    manager->setActiveTool(tlPaintDotted);
                    SetFocus();
                }
            }
        }
        selectSingleSlot(index);
    }
    FCtrlHoldOnMouseDown = false;
    return true;
}

void TDlgBrushContainer::slotDragDrop(int32_t targetIndex)
{
    ensureContainer();
    if (!brushContainer)
        return;
    const bool copy = FDragShiftState.contains(ssAlt);
    std::vector<TBrushContainerEntry *> collected;
    // Entries are remembered by pointer, because each move changes the indexes. The present index
    // is looked up just before an entry is used.
    for (int32_t index : itemSelection->getSelectionIndexes(false))
        if (index < brushContainer->getNumberOfEntries())
            collected.push_back(brushContainer->getEntry(index));
    itemSelection->clear();
    const int32_t countBefore = brushContainer->getNumberOfEntries();
    int32_t target = targetIndex;
    bool asked = false;
    std::vector<TBrushContainerEntry *> moved;
    bool reordered = false;
    int32_t copied = 0;
    bool copyFailed = false;
    for (TBrushContainerEntry *entry : collected) {
        const int32_t source = brushContainer->indexOf(entry);
        // An entry that is no longer found in the container is passed over.
        if (source < 0)
            continue;
        const int32_t last = brushContainer->getNumberOfEntries() - 1;
        if (copy) {
            // Before the last entry a copy overwrites, which is asked once for the whole drop.
            // From the last entry on it adds one, which needs room and no question.
            if (target < last) {
                if (!asked) {
                    if (!askOverwrite())
                        break;
                    asked = true;
                }
            } else if (brushContainer->getNumberOfEntries() >= TBrushContainer::maxEntries) {
                break;
            }
            if (!copyBrushEntry(*brushContainer, source, target)) {
                copyFailed = true;
                break;
            }
            ++target;
            ++copied;
        } else {
            target = std::min(target, last);
            // Dropping an entry on its own place changes nothing, so it alone does not mark the
            // program-wide container as changed.
            if (source != target)
                reordered = true;
            brushContainer->moveBrush(source, target);
            moved.push_back(entry);
            // Keeps the dragged entries in order. Moving entries 2 and 3 up to 1 uses the targets
            // 1 and 2. Moving 1 and 2 down to 3 uses 3 twice, since each removal from the front
            // lets the entries already placed move up by one.
            if (source >= target)
                ++target;
        }
    }
    refreshAllSlots(true);
    const int32_t count = brushContainer->getNumberOfEntries();
    if (count != countBefore) {
        itemSelection->resize(count);
        arrangeSlots();
    }
    if (copy) {
        for (int32_t i = targetIndex; i < targetIndex + copied && i < count - 1; ++i)
            itemSelection->select(i, true);
    } else {
        // Looked up only now, as later moves may have shifted entries placed earlier.
        for (TBrushContainerEntry *entry : moved)
            itemSelection->select(brushContainer->indexOf(entry), true);
    }
    itemSelection->setFocused(std::min(targetIndex, count - 1));
    syncSlotStates();
    if (reordered)
        markProgramContainerChanged();
    if (copied > 0 || !moved.empty())
        markProjectChanged();
    // A brush that could not be copied is said, not skipped.
    if (copyFailed)
        showError(getTextValue(QStringLiteral("STRING_CONST.brushContainer.error.notEnoughMemory")));
}

bool TDlgBrushContainer::eventFilter(QObject *watched, QEvent *event)
{
    // The base filters its own widgets from its constructor on, before the slots exist.
    if (scrollBox == nullptr || imageSlots.size() != size_t(slotCount))
        return TToolingForm::eventFilter(watched, event);
    if (watched == scrollBox->viewport()) {
        if (event->type() == QEvent::Wheel) {
            // One slot per notch, not the scroll area's own line steps.
            const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
            if (delta < 0)
                scrollBy(FSlotSize);
            else if (delta > 0)
                scrollBy(-FSlotSize);
            // Consumed, otherwise the scroll area would scroll by its own steps as well.
            return true;
        }
        return TToolingForm::eventFilter(watched, event);
    }
    const int32_t index = slotIndexOf(watched);
    if (index < 0)
        return TToolingForm::eventFilter(watched, event);
    TBrushContainerImageSlot &slot = *imageSlots[size_t(index)];
    // The button acts on release. Its press is swallowed so that it starts neither a selection nor
    // a drag; other events go on to the button itself.
    if (watched == slot.clearButton()) {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            deleteSlot(index);
            return true;
        }
        return event->type() == QEvent::MouseButtonPress;
    }
    const bool paneOrImage = watched == slot.panel() || watched == slot.image();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return slotMouseDown(index, static_cast<QMouseEvent *>(event));
    case QEvent::MouseMove:
        return slotMouseMove(index, static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease:
        return slotMouseUp(index, watched, static_cast<QMouseEvent *>(event));
    // Qt sends this in place of the second press. Swallowing it keeps the base class out, while
    // the release that follows still reaches slotMouseUp as a normal click.
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        return paneOrImage ? slotDragOver(watched, event) : false;
    case QEvent::Drop: {
        // Returning false leaves the drop unhandled here, so foreign data never reaches
        // slotDragDrop.
        auto *drop = static_cast<QDropEvent *>(event);
        if (!paneOrImage || !acceptsDrag(drop->mimeData()))
            return false;
        drop->acceptProposedAction();
        slotDragDrop(index);
        return true;
    }
    default:
        return TToolingForm::eventFilter(watched, event);
    }
}

void TDlgBrushContainer::keyReleaseEvent(QKeyEvent *event)
{
    // The release of Escape ends here and does not reach the base class.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    TToolingForm::keyReleaseEvent(event);
}

// ---- showing and activation -----------------------------------------------------------------

void TDlgBrushContainer::showEvent(QShowEvent *event)
{
    TToolingForm::showEvent(event);
    if (hostHooks.shownChanged)
        hostHooks.shownChanged(true);
    // Loaded on each showing, since the container or the settings may have changed while the
    // window was hidden.
    loadBrushContainerData();
}

void TDlgBrushContainer::hideEvent(QHideEvent *event)
{
    TToolingForm::hideEvent(event);
    if (hostHooks.shownChanged)
        hostHooks.shownChanged(false);
}

void TDlgBrushContainer::updateWindowShortcuts(bool active)
{
    if (!active) {
        // An empty list gives the keys back to the main window once this one is no longer active.
        if (hostHooks.setWindowSpecificShortcuts)
            hostHooks.setWindowSpecificShortcuts({});
        return;
    }
    struct TBinding {
        QAction *action;
        const char *item;
        QKeySequence standard;
    };
    // Pairs each action with the name of the user's setting and its default. The defaults repeat
    // those given to makeAction in the constructor, so a change has to be made in both places.
    const TBinding bindings[] = {
        {actionDelete, "shortCutBrushContainerDelete", QKeySequence(Qt::Key_Delete)},
        {actionInsert, "shortCutBrushContainerInsert", QKeySequence(Qt::Key_Insert)},
        {ActionCopy, "shortCutBrushContainerCopy", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {ActionPaste, "shortCutBrushContainerPaste", QKeySequence(Qt::CTRL | Qt::Key_V)},
        {ActionOverwrite, "shortCutBrushContainerOverwrite", QKeySequence(Qt::ALT | Qt::Key_V)},
        {ActionCut, "shortCutBrushContainerCut", QKeySequence(Qt::CTRL | Qt::Key_X)},
    };
    std::vector<TShortCut> shortcuts;
    for (const TBinding &binding : bindings) {
        const TShortCut key = hostHooks.shortCutOfItem ? hostHooks.shortCutOfItem(binding.item) : scNone;
        // Without a key of the user's the action keeps its own one.
        const QKeySequence sequence = key != scNone ? shortCutToKeySequence(key) : binding.standard;
        binding.action->setShortcut(sequence);
        const TShortCut used = keySequenceToShortCut(sequence);
        // Only keys that can be expressed as a TShortCut are reported to the host; the action
        // keeps its sequence either way.
        if (used != scNone)
            shortcuts.push_back(used);
    }
    if (hostHooks.setWindowSpecificShortcuts)
        hostHooks.setWindowSpecificShortcuts(shortcuts);
}

void TDlgBrushContainer::FormActivate()
{
    TToolingForm::FormActivate();
    updateWindowShortcuts(true);
}

void TDlgBrushContainer::FormDeactivate()
{
    TToolingForm::FormDeactivate();
    updateWindowShortcuts(false);
}

// ---- program-wide entry points --------------------------------------------------------------

namespace {

QString loadIntoGlobalBrushContainer(const std::function<QString(TBrushContainer &)> &load)
{
    TBrushContainer *container = globalBrushContainer();
    // Without a container nothing is loaded and an error text is returned. An empty result means
    // success.
    if (!container)
        return getTextValue(QStringLiteral("STRING_CONST.brushContainer.error.fileLoad"));
    const QString error = load(*container);
    // A window that shows a project's container is left alone, as its brushes have not changed.
    if (TDlgBrushContainer *window = brushContainerWindow(); window && window->brushContainer == container) {
        // Another container object may have been shown meanwhile: show this one afresh.
        window->brushContainer = nullptr;
        window->loadBrushContainerData();
    }
    return error;
}

} // namespace

QString loadBrushContainerFile(const QString &fileName)
{
    // The function runs before this call returns, so capturing the name by reference is enough.
    return loadIntoGlobalBrushContainer([&fileName](TBrushContainer &container) {
        return container.loadFromFile(fileName);
    });
}

QString loadBrushContainerBackup(const QString &fileName, const QString &ownFileName)
{
    return loadIntoGlobalBrushContainer([&](TBrushContainer &container) {
        // Both names are handed to the container: the backup to read and the file the brushes
        // belong to.
        return container.loadBackupFromFile(fileName, ownFileName);
    });
}

void askSaveModifiedBrushContainer()
{
    TBrushContainer *container = globalBrushContainer();
    if (!container || !container->hasUnsavedChanges())
        return;
    // No and Cancel both go on without saving: the container never stops the closing.
    if (messageDlg(getTextValue(QStringLiteral("STRING_CONST.1003")), mtWarning,
                   TMsgDlgButtons{mbYes, mbNo, mbCancel}) != mrYes)
        return;
    TFileDialogRequest request;
    request.title = QObject::tr("Save brush container");
    request.folder = getDocumentsFolder();
    request.fileName = container->latestFilename();
    request.filter = fileFilter();
    request.defaultExtension = QStringLiteral("brc");
    request.saveDialog = true;
    // Cancelling the file dialog, or refusing to overwrite below, likewise goes on without saving.
    if (!dialogService().chooseFileName(request))
        return;
    QString fileName = request.fileName;
    if (QFileInfo(fileName).suffix().compare(QLatin1String("brc"), Qt::CaseInsensitive) != 0)
        fileName += QStringLiteral(".brc");
    if (!confirmOverwrite(fileName))
        return;
    // Works on the container directly, because this question may come when no brush window exists.
    // An error is shown, but the caller is not told of it.
    const QString error = container->saveToFile(fileName);
    if (!error.isEmpty())
        showError(error);
}

QString globalBrushContainerFileName()
{
    const TBrushContainer *container = globalBrushContainer();
    // Empty when there is no container, which the caller cannot tell from a container that has no
    // file yet.
    return container ? container->latestFilename() : QString();
}
