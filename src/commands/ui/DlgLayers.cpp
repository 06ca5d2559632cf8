/*
 * Drives the layers tool window, whose controls act on the project last given to
 * loadDataFromProject and do nothing without one. Handlers write into that project's layer stack,
 * record layer edits as undo steps and leave the redrawing to a 100 ms timer. Changes made
 * elsewhere come in through the application event handler, which reloads the window or refreshes
 * parts of it. Opacity takes a longer path: the value reaches the layers at once, while its undo
 * step is made after a pause, from a snapshot taken before the edit. Other code can have that
 * waiting step made early through settleWaitingEdit.
 */
#include "commands/ui/DlgLayers.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QGridLayout>
#include <QVBoxLayout>
#include <QTabBar>
#include <QWheelEvent>

#include <algorithm>

#include "commands/CommandEvents.h"
#include "commands/LayerCommands.h"
#include "commands/LayerMerging.h"
#include "commands/ProcessingUtil.h"
#include "commands/ProjectCommands.h"
#include "commands/ui/DlgLayerRenderOptions.h"
#include "commands/ui/DlgLightTableSettings.h"
#include "commands/ui/EffectRendererOptions.h"
#include "commands/ui/FrameLayerList.h"
#include "core/DialogService.h"
#include "core/Notifications.h"
#include "core/ShortCut.h"
#include "core/TextTable.h"
#include "core/ui/DlgBasicColorPalette.h"
#include "core/ui/SpinEditTrackBar.h"
#include "core/ui/UiUtils.h"
#include "core/ui/VisualResources.h"
#include "fileio/ProjectManager.h"
#include "history/LayerOperation.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "history/PixelSelectionOperation.h"
#include "image/ColorBlend.h"
#include "image/Frame.h"
#include "image/Stencil.h"
#include "painting/DrawingFramework.h"
#include "project/CurrentProject.h"
#include "project/LayerEffects.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectLifetime.h"
#include "shell/KeyboardShortcuts.h"
#include "tilemap/TileMapEngine.h"

namespace {

// Taken by the first window built and cleared by that same window's destructor, so a second window
// does not replace it. It is null before and after, and callers of dlgLayers() have to allow for
// that.
TDlgLayers *theDlgLayers = nullptr;

// A static inside a function is built on first use, so the hook can be set before a window exists
// and whatever the order in which other statics are initialised.
std::function<void(bool)> &layersWindowShownHook()
{
    static std::function<void(bool)> hook;
    return hook;
}

const QString blendSeparatorText = QStringLiteral("-----------------------");

// The true-colour blend modes offered, grouped; a separator precedes each group.
const std::vector<std::vector<const char *>> blendModeGroups = {
    {"darken", "multiply", "colorBurn", "linearBurn"},
    {"brighten", "screen", "colorDodge", "add"},
    {"overlay", "softLight", "hardLight", "vividLight", "pinLight", "linearLight", "hardMix"},
    {"subtract", "subtractAndHalf", "divide", "average"},
    {"difference", "exclusion"},
    {"hue", "saturation", "color", "luminance"},
};

// Item data of the blend-mode box: a mode's id; item 0 carries an empty id, separators nothing.
constexpr int blendIdRole = Qt::UserRole;

// The icon is two pixels smaller than the button, which leaves a one-pixel rim: 16 gives a
// 14-pixel icon, 20 an 18-pixel one.
QToolButton *makeButton(QWidget *parent, const char *name, int32_t size, bool checkable, const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(size, size);
    button->setIconSize(QSize(size - 2, size - 2));
    button->setCheckable(checkable);
    button->setAutoRaise(true);
    button->setToolTip(hint);
    return button;
}

// The size flag has to agree with the size given to makeButton: large picks the 20x20 set,
// otherwise the 16x16 one. Without the resources the button stays usable, just without a picture.
void assignIcon(QToolButton *button, bool large, int32_t index)
{
    TDlgVisualResources *resources = visualResources();
    if (!resources)
        return;
    const std::unique_ptr<TIconHandler> &handler =
        large ? resources->iconHandlerMulti20x20 : resources->iconHandlerMulti16x16;
    if (handler)
        handler->assignIcon(button, index);
}

// Gives the palette of the active layer with frames, or null if there is no such layer or no
// frame. showBackgroundIndex falls back to an empty table then, while the palette chooser does not
// open.
const TRGBTable8 *rootColorTable(const TProject &project)
{
    const TProjectLayer *layer = project.getLayerStack().getActiveLayerWithFrames();
    if (!layer)
        return nullptr;
    const TFrame *frame = layer->getShownFrame(fctIndexedColor, 1);
    return frame ? frame->getRgbTablePtr() : nullptr;
}

} // namespace

TDlgLayers *dlgLayers()
{
    return theDlgLayers;
}

// Replaces the previous hook. It is called with true from showEvent and false from hideEvent; an
// empty function switches it off.
void setLayersWindowShownHook(std::function<void(bool shown)> hook)
{
    layersWindowShownHook() = std::move(hook);
}

// --- event handler -----------------------------------------------------------------------------

bool TDlgLayersAppEventHandler::canProcess(TAppEvent &event)
{
    // These two kinds pass whoever sent them. UI updates sent by this window are dropped below:
    // onSelectedLayerChanged sends one itself, and taking it in again would feed the window its
    // own news.
    if (dynamic_cast<TLayerModificationEvent *>(&event) || dynamic_cast<TShortCutDefinitionUpdateEvent *>(&event))
        return true;
    auto *update = dynamic_cast<TUiUpdateEvent *>(&event);
    if (!update || update->sender() == FDlgLayers)
        return false;
    const TUiUpdateElementsSet elements = update->elements();
    // Has to cover the elements that handleAppEvent reacts to. A reaction added there for another
    // element is not reached until that element is listed here too.
    return elements.contains(ueQuickSigns) || elements.contains(uePixelSelectionChanged) ||
           elements.contains(ueLayers) || elements.contains(ueLayerSelection) || elements.contains(ueColorPalettes) ||
           elements.contains(ueAllProjectElements);
}

void TDlgLayersAppEventHandler::process(TAppEvent &event)
{
    FDlgLayers->handleAppEvent(event);
}

// --- window ------------------------------------------------------------------------------------

TDlgLayers::TDlgLayers(QWidget *parent) : TToolingForm(parent)
{
    setObjectName(QStringLiteral("DlgLayers"));
    setCaption(tr("Layers"));
    setBorderStyle(bsSizeToolWin);
    setMinimumSize(50, 50);
    resize(422, 444 + getHeaderHeight());
    // The wheel anywhere over the window scrolls the layer list.
    setOwnWheelHandling(this, true);

    auto *clientLayout = new QVBoxLayout(clientArea());
    clientLayout->setContentsMargins(0, 0, 0, 0);
    pageControl = new QTabWidget(clientArea());
    pageControl->setObjectName(QStringLiteral("pageControl"));
    clientLayout->addWidget(pageControl);

    // Layers tab.
    tabSheetLayers = new QWidget;
    tabSheetLayers->setObjectName(QStringLiteral("tabSheetLayers"));
    auto *layersLayout = new QVBoxLayout(tabSheetLayers);
    layersLayout->setContentsMargins(2, 2, 2, 2);
    layersLayout->setSpacing(2);
    auto *upper = new QHBoxLayout;
    upper->setSpacing(2);
    comboBoxBlendMode = new QComboBox(tabSheetLayers);
    comboBoxBlendMode->setObjectName(QStringLiteral("comboBoxBlendMode"));
    comboBoxBlendMode->setFixedWidth(114);
    comboBoxBlendMode->setMaxVisibleItems(50);
    // Item 0 stays for the life of the box. rebuildBlendModeList removes from index 1 on, and the
    // empty id here is what a layer without a special mode is given.
    comboBoxBlendMode->addItem(tr("Normal"), QString());
    spinEditOpacity = new QSpinBox(tabSheetLayers);
    spinEditOpacity->setObjectName(QStringLiteral("spinEditOpacity"));
    spinEditOpacity->setRange(0, 100);
    spinEditOpacity->setValue(100);
    spinEditOpacity->setSuffix(QStringLiteral("%"));
    btnLayerTransparency =
        makeButton(tabSheetLayers, "btnLayerTransparency", 16, false, tr("One transparent colour for all layers"));
    // These four get no hint here, because updateQuickSigns sets hint and pressed state together
    // from the project.
    btnAlphaPlane = makeButton(tabSheetLayers, "btnAlphaPlane", 16, true, QString());
    btnStencil = makeButton(tabSheetLayers, "btnStencil", 16, true, QString());
    btnSpareFrame = makeButton(tabSheetLayers, "btnSpareFrame", 16, true, QString());
    btnGlobalPalette = makeButton(tabSheetLayers, "btnGlobalPalette", 16, true, QString());
    upper->addWidget(comboBoxBlendMode);
    upper->addWidget(spinEditOpacity);
    upper->addWidget(btnLayerTransparency);
    upper->addStretch(1);
    upper->addWidget(btnAlphaPlane);
    upper->addWidget(btnStencil);
    upper->addWidget(btnSpareFrame);
    upper->addWidget(btnGlobalPalette);
    layersLayout->addLayout(upper);

    panelLayerList = new QWidget(tabSheetLayers);
    panelLayerList->setObjectName(QStringLiteral("panelLayerList"));
    auto *listLayout = new QVBoxLayout(panelLayerList);
    listLayout->setContentsMargins(0, 0, 0, 0);
    FFrameLayerList = new TFrameLayerList(panelLayerList);
    listLayout->addWidget(FFrameLayerList);
    layersLayout->addWidget(panelLayerList, 1);

    auto *lower = new QHBoxLayout;
    lower->setSpacing(2);
    BtnAddLayer = makeButton(tabSheetLayers, "BtnAddLayer", 20, false, tr("New animation layer"));
    btnAddImageLayer = makeButton(tabSheetLayers, "btnAddImageLayer", 20, false, tr("New layer of a chosen type"));
    btnDeleteLayer = makeButton(tabSheetLayers, "btnDeleteLayer", 20, false, tr("Delete the selected layers"));
    BtnEdit = makeButton(tabSheetLayers, "BtnEdit", 20, false, tr("Layer settings"));
    BtnLightTableSettings = makeButton(tabSheetLayers, "BtnLightTableSettings", 20, false, tr("Light table settings"));
    btnColorPlaneVisibility =
        makeButton(tabSheetLayers, "btnColorPlaneVisibility", 16, true, tr("Show the colour plane"));
    btnAlphaPlaneVisibility =
        makeButton(tabSheetLayers, "btnAlphaPlaneVisibility", 16, true, tr("Show the alpha plane"));
    ComboBoxLayerEditSelect = new QComboBox(tabSheetLayers);
    ComboBoxLayerEditSelect->setObjectName(QStringLiteral("ComboBoxLayerEditSelect"));
    // The order is a contract with two other methods: refreshPlaneControls computes these indexes
    // and ComboBoxLayerEditSelectChange turns them back into edit modes. Entry 0 is both planes, 1
    // colour, 2 alpha.
    ComboBoxLayerEditSelect->addItems({tr("Edit colour and alpha"), tr("Edit colour only"), tr("Edit alpha only")});
    for (QWidget *widget : std::initializer_list<QWidget *>{BtnAddLayer, btnAddImageLayer, btnDeleteLayer, BtnEdit,
                                                            BtnLightTableSettings, btnColorPlaneVisibility,
                                                            btnAlphaPlaneVisibility, ComboBoxLayerEditSelect})
        lower->addWidget(widget);
    lower->addStretch(1);
    layersLayout->addLayout(lower);
    pageControl->addTab(tabSheetLayers, tr("Layers"));

    // Background tab.
    tabSheetBackgroundSettings = new QWidget;
    tabSheetBackgroundSettings->setObjectName(QStringLiteral("tabSheetBackgroundSettings"));
    auto *background = new QGridLayout(tabSheetBackgroundSettings);
    RadioButtonBackgroundPattern = new QRadioButton(tr("Transparency pattern"), tabSheetBackgroundSettings);
    RadioButtonBackgroundPattern->setObjectName(QStringLiteral("RadioButtonBackgroundPattern"));
    RadioButtonBackgroundPattern->setChecked(true);
    RadioButtonBackgroundColor = new QRadioButton(tr("Colour"), tabSheetBackgroundSettings);
    RadioButtonBackgroundColor->setObjectName(QStringLiteral("RadioButtonBackgroundColor"));
    RadioButtonBackgroundColorIndex = new QRadioButton(tr("Palette colour"), tabSheetBackgroundSettings);
    RadioButtonBackgroundColorIndex->setObjectName(QStringLiteral("RadioButtonBackgroundColorIndex"));
    ShapeBackgroundColor = new TColorSwatch(tabSheetBackgroundSettings);
    ShapeBackgroundColor->setObjectName(QStringLiteral("ShapeBackgroundColor"));
    labelBackgroundColor = new QLabel(tabSheetBackgroundSettings);
    labelBackgroundColor->setObjectName(QStringLiteral("labelBackgroundColor"));
    ShapeBackgroundColorIndex = new TColorSwatch(tabSheetBackgroundSettings);
    ShapeBackgroundColorIndex->setObjectName(QStringLiteral("ShapeBackgroundColorIndex"));
    labelBackgroundColorIndex = new QLabel(tabSheetBackgroundSettings);
    labelBackgroundColorIndex->setObjectName(QStringLiteral("labelBackgroundColorIndex"));
    background->addWidget(RadioButtonBackgroundPattern, 0, 0, 1, 3);
    background->addWidget(RadioButtonBackgroundColor, 1, 0);
    background->addWidget(ShapeBackgroundColor, 1, 1);
    background->addWidget(labelBackgroundColor, 1, 2);
    background->addWidget(RadioButtonBackgroundColorIndex, 2, 0);
    background->addWidget(ShapeBackgroundColorIndex, 2, 1);
    background->addWidget(labelBackgroundColorIndex, 2, 2);
    background->setRowStretch(3, 1);
    background->setColumnStretch(2, 1);
    pageControl->addTab(tabSheetBackgroundSettings, tr("Background"));

    // Warnings tab (shown only while there is a warning).
    tabSheetWarning = new QWidget;
    tabSheetWarning->setObjectName(QStringLiteral("tabSheetWarning"));
    auto *warnings = new QVBoxLayout(tabSheetWarning);
    labelWarnings = new QLabel(tabSheetWarning);
    labelWarnings->setObjectName(QStringLiteral("labelWarnings"));
    labelWarnings->setWordWrap(true);
    // Warnings quote layer names. Plain text shows a name that contains markup as it was typed,
    // instead of letting the label interpret it.
    labelWarnings->setTextFormat(Qt::PlainText);
    labelWarnings->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    BtnLoadProjects = new QPushButton(tr("Load the projects"), tabSheetWarning);
    BtnLoadProjects->setObjectName(QStringLiteral("BtnLoadProjects"));
    BtnLoadProjects->hide();
    warnings->addWidget(labelWarnings, 1);
    warnings->addWidget(BtnLoadProjects, 0, Qt::AlignLeft);

    // Both timers repeat by default, so their handlers stop them first. The short one gathers
    // redraws; the long one measures the pause after which an opacity change becomes an undo step.
    UpdateTimer = new QTimer(this);
    UpdateTimer->setInterval(100);
    timerFinalizeOpacityChange = new QTimer(this);
    timerFinalizeOpacityChange->setInterval(1000);

    assignIcon(btnDeleteLayer, true, 56);
    assignIcon(btnAddImageLayer, true, 48);
    assignIcon(BtnAddLayer, true, 52);
    assignIcon(BtnEdit, true, 132);
    assignIcon(BtnLightTableSettings, true, 136);
    assignIcon(btnGlobalPalette, false, 12);
    assignIcon(btnSpareFrame, false, 20);
    assignIcon(btnStencil, false, 24);
    assignIcon(btnAlphaPlane, false, 32);
    assignIcon(btnAlphaPlaneVisibility, false, 32);
    assignIcon(btnColorPlaneVisibility, false, 28);
    assignIcon(btnLayerTransparency, false, 80);

    // Comes before the button connections, setActionsActive and loadShortcuts, since they use the
    // menus and actions made here.
    buildMenus();

    addSpinEditTrackBar(spinEditOpacity);
    allowPin(true);
    setAllowOnTopPin(true);
    loadPinnedState();
    updatePinButton();

    connect(BtnAddLayer, &QToolButton::clicked, this, [this] { actionNewAnimationLayerExecute(); });
    connect(btnAddImageLayer, &QToolButton::clicked, this, [this] {
        if (FProject)
            popupMenuNewLayer->popup(btnAddImageLayer->mapToGlobal(QPoint(0, btnAddImageLayer->height())));
    });
    connect(btnDeleteLayer, &QToolButton::clicked, this, [this] { actionDeleteLayerExecute(); });
    connect(BtnEdit, &QToolButton::clicked, this, [this] { actionEditLayerExecute(); });
    connect(BtnLightTableSettings, &QToolButton::clicked, this, &TDlgLayers::BtnLightTableSettingsClick);
    connect(btnColorPlaneVisibility, &QToolButton::clicked, this, &TDlgLayers::btnColorPlaneVisibilityClick);
    connect(btnAlphaPlaneVisibility, &QToolButton::clicked, this, &TDlgLayers::btnAlphaPlaneVisibilityClick);
    // The activated signal comes from a choice by the user and not from setCurrentIndex.
    // refreshPlaneControls can therefore set the box without being called back through this
    // handler. The blend-mode box below relies on the same rule.
    connect(ComboBoxLayerEditSelect, &QComboBox::activated, this,
            [this](int index) { ComboBoxLayerEditSelectChange(index); });
    connect(btnAlphaPlane, &QToolButton::clicked, this, &TDlgLayers::btnAlphaPlaneClick);
    connect(btnStencil, &QToolButton::clicked, this, &TDlgLayers::btnStencilClick);
    connect(btnSpareFrame, &QToolButton::clicked, this, &TDlgLayers::btnSpareFrameClick);
    connect(btnGlobalPalette, &QToolButton::clicked, this, &TDlgLayers::btnGlobalPaletteClick);
    connect(btnLayerTransparency, &QToolButton::clicked, this, &TDlgLayers::btnLayerTransparencyClick);
    connect(BtnLoadProjects, &QPushButton::clicked, this, &TDlgLayers::BtnLoadProjectsClick);
    connect(comboBoxBlendMode, &QComboBox::activated, this, [this](int index) { comboBoxBlendModeChange(index); });
    // Unlike the combo boxes' activated, valueChanged also fires when code sets the value. That is
    // why setOpacityFromLayer goes through setSpinEditWithoutEvent.
    connect(spinEditOpacity, &QSpinBox::valueChanged, this, [this](int value) { spinEditOpacityChange(value); });
    connect(timerFinalizeOpacityChange, &QTimer::timeout, this, &TDlgLayers::timerFinalizeOpacityChangeTimer);
    connect(UpdateTimer, &QTimer::timeout, this, &TDlgLayers::UpdateTimerTimer);
    // Passing true makes backgroundRadioClick send the brush update itself; the swatch handlers
    // pass false and send it when they have finished.
    connect(RadioButtonBackgroundPattern, &QRadioButton::clicked, this,
            [this] { backgroundRadioClick(lbmTransparencyPattern, true); });
    connect(RadioButtonBackgroundColor, &QRadioButton::clicked, this,
            [this] { backgroundRadioClick(lbmColor, true); });
    connect(RadioButtonBackgroundColorIndex, &QRadioButton::clicked, this,
            [this] { backgroundRadioClick(lbmPaletteIndex, true); });
    connect(ShapeBackgroundColor, &TColorSwatch::clicked, this, &TDlgLayers::ShapeBackgroundColorClick);
    connect(ShapeBackgroundColorIndex, &TColorSwatch::clicked, this, &TDlgLayers::ShapeBackgroundColorIndexClick);
    // The spin box and the line edit inside it are both watched, as eventFilter treats the two as
    // one field.
    spinEditOpacity->installEventFilter(this);
    if (QLineEdit *edit = spinEditOpacity->findChild<QLineEdit *>())
        edit->installEventFilter(this);
    comboBoxBlendMode->installEventFilter(this);
    // The list's own scrolling by wheel gives way to the window's step.
    FFrameLayerList->ScrollBoxLayers->viewport()->installEventFilter(this);
    // The wheel anywhere over the window scrolls the list: the controls that would take it for
    // themselves (a turn would change the blend mode or the opacity) hand it on.
    ComboBoxLayerEditSelect->installEventFilter(this);
    pageControl->tabBar()->installEventFilter(this);

    // The actions stay off until loadDataFromProject gets a project.
    setActionsActive(false);
    // Joined late, because an event may lead straight into handleAppEvent, which touches the list,
    // the boxes and the labels. Without a queue the window still works but gets no news from
    // outside.
    if (isAppEventQueueInitialized())
        FEventHandler = appEventQueue().addHandler(std::make_unique<TDlgLayersAppEventHandler>(this));
    // FProject is a plain pointer. Letting go of it when the project is freed keeps later events
    // and timer ticks from using a dead object.
    FProjectFreed = std::make_unique<TProjectFreedSubscription>([this](TProject &project) {
        if (FProject == &project)
            loadDataFromProject(nullptr, false);
    });
    loadShortcuts();
    if (!theDlgLayers)
        theDlgLayers = this;
    // Comes last, when the timer and the snapshot that holdsWaitingEdit and settleWaitingEdit work
    // with are ready. The destructor drops it first for the same reason.
    FWaitingEditRegistration = std::make_unique<TWaitingEditRegistration>(*this);
}

TDlgLayers::~TDlgLayers()
{
    // The ways in from outside are closed before the rest is taken down, so no callback finds a
    // half-destroyed window.
    FWaitingEditRegistration.reset();
    FProjectFreed.reset();
    if (theDlgLayers == this)
        theDlgLayers = nullptr;
    // At shutdown the queue may already be gone. The handler is then just forgotten, since there
    // is nothing left to remove it from.
    if (FEventHandler && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FEventHandler);
    FEventHandler = nullptr;
    removeSpinEditTrackBar(spinEditOpacity);
}

// The shortcut context limits the key to times when the focus is in this window, so the same key
// can serve another command elsewhere. Adding the action to the window is what makes the shortcut
// work at all, and the entry in FActions lets setActionsActive reach it.
QAction *TDlgLayers::makeAction(const QString &caption, void (TDlgLayers::*handler)())
{
    auto *action = new QAction(caption, this);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    addAction(action);
    FActions.push_back(action);
    return action;
}

void TDlgLayers::buildMenus()
{
    actionSelectAllLayers = makeAction(tr("Select all"), &TDlgLayers::actionSelectAllLayersExecute);
    actionSelectCurrentLayerOnly =
        makeAction(tr("Select the current layer only"), &TDlgLayers::actionSelectCurrentLayerOnlyExecute);
    actionSelectVisibleLayers = makeAction(tr("Select visible"), &TDlgLayers::actionSelectVisibleLayersExecute);
    actionSelectLockedLayers = makeAction(tr("Select locked"), &TDlgLayers::actionSelectLockedLayersExecute);
    actionInvertLayerSelection =
        makeAction(tr("Invert selection"), &TDlgLayers::actionInvertLayerSelectionExecute);
    actionNewAnimationLayer = makeAction(tr("Animation layer"), &TDlgLayers::actionNewAnimationLayerExecute);
    actionNewImageLayer = makeAction(tr("Image layer"), &TDlgLayers::actionNewImageLayerExecute);
    actionNewLayerGroup = makeAction(tr("Layer group"), &TDlgLayers::actionNewLayerGroupExecute);
    actionEditLayer = makeAction(tr("Settings..."), &TDlgLayers::actionEditLayerExecute);
    actionDeleteLayer = makeAction(tr("Delete"), &TDlgLayers::actionDeleteLayerExecute);
    actionDuplicateLayer = makeAction(tr("Duplicate"), &TDlgLayers::actionDuplicateLayerExecute);
    actionEditEffectSettings = makeAction(tr("Effects..."), &TDlgLayers::actionEditEffectSettingsExecute);
    actionFlattenEffects = makeAction(tr("Flatten effects"), &TDlgLayers::actionFlattenEffectsExecute);
    actionMergeDown = makeAction(tr("Merge with the layer below"), &TDlgLayers::actionMergeDownExecute);
    actionMergeSelected = makeAction(tr("Merge selected"), &TDlgLayers::actionMergeSelectedExecute);
    actionTurnIntoAnimation =
        makeAction(tr("Turn into an animation layer"), &TDlgLayers::actionTurnIntoAnimationExecute);
    actionTurnIntoImage = makeAction(tr("Turn into an image layer"), &TDlgLayers::actionTurnIntoImageExecute);
    actionUngroupSelected = makeAction(tr("Ungroup"), &TDlgLayers::actionUngroupSelectedExecute);
    actionGroupSelected = makeAction(tr("Group"), &TDlgLayers::actionGroupSelectedExecute);

    popupMenuLayerEntries = new QMenu(this);
    popupMenuLayerEntries->setObjectName(QStringLiteral("popupMenuLayerEntries"));
    QMenu *miNew = popupMenuLayerEntries->addMenu(tr("New"));
    miNew->setObjectName(QStringLiteral("miNew"));
    miNew->addAction(actionNewAnimationLayer);
    miNew->addAction(actionNewImageLayer);
    miNew->addAction(actionNewLayerGroup);
    popupMenuLayerEntries->addSeparator();
    popupMenuLayerEntries->addActions({actionEditLayer, actionDeleteLayer, actionDuplicateLayer});
    popupMenuLayerEntries->addSeparator();
    popupMenuLayerEntries->addActions({actionGroupSelected, actionUngroupSelected});
    popupMenuLayerEntries->addSeparator();
    popupMenuLayerEntries->addActions({actionSelectAllLayers, actionSelectCurrentLayerOnly, actionSelectVisibleLayers,
                                       actionSelectLockedLayers, actionInvertLayerSelection});
    popupMenuLayerEntries->addSeparator();
    popupMenuLayerEntries->addActions({actionEditEffectSettings, actionFlattenEffects});
    popupMenuLayerEntries->addSeparator();
    popupMenuLayerEntries->addActions({actionMergeDown, actionMergeSelected});
    popupMenuLayerEntries->addSeparator();
    popupMenuLayerEntries->addActions({actionTurnIntoAnimation, actionTurnIntoImage});

    // This menu shares its three actions with the New submenu above, so enabling or disabling one
    // shows in both places.
    popupMenuNewLayer = new QMenu(this);
    popupMenuNewLayer->setObjectName(QStringLiteral("popupMenuNewLayer"));
    popupMenuNewLayer->addActions({actionNewAnimationLayer, actionNewImageLayer, actionNewLayerGroup});

    // States are worked out just before a menu opens, not on each change of layer.
    connect(popupMenuLayerEntries, &QMenu::aboutToShow, this, &TDlgLayers::updateActionStates);
    connect(popupMenuNewLayer, &QMenu::aboutToShow, this, &TDlgLayers::updateActionStates);
}

void TDlgLayers::loadShortcuts()
{
    // The strings are keys for findByName and must match the names in the shortcut table exactly.
    // The whole set is assigned again after each shortcut definition event, so a key that was
    // taken away disappears here as well. Actions missing from this list get no key.
    const std::pair<QAction *, const char *> bindings[] = {
        {actionSelectAllLayers, "shortCutSelectAllLayers"},
        {actionSelectCurrentLayerOnly, "shortCutSelectCurrentLayerOnly"},
        {actionSelectVisibleLayers, "shortCutSelectVisibleLayers"},
        {actionSelectLockedLayers, "shortCutSelectLockedLayers"},
        {actionInvertLayerSelection, "shortCutInvertLayerSelection"},
        {actionDeleteLayer, "shortCutDeleteLayer"},
        {actionDuplicateLayer, "miDuplicateLayer"},
        {actionMergeDown, "miMergeLayerDown"},
        {actionMergeSelected, "miMergeSelectedLayers"},
        {actionGroupSelected, "shortCutGroupSelectedLayers"},
        {actionUngroupSelected, "shortCutUngroupSelectedLayers"},
    };
    TKeyboardShortcuts *shortcuts = keyboardShortcuts();
    for (const auto &[action, name] : bindings) {
        const TShortCut key = shortcuts ? shortcuts->findByName(QLatin1String(name)).shortCut : scNone;
        action->setShortcut(shortCutToKeySequence(key));
    }
}

void TDlgLayers::setActionsActive(bool active)
{
    for (QAction *action : FActions)
        action->setEnabled(active);
}

// Null has two meanings here: no project is shown, or the project has no active layer. Callers
// treat both alike.
TProjectLayer *TDlgLayers::activeLayer() const
{
    return FProject ? FProject->getLayerStack().getActiveLayer() : nullptr;
}

void TDlgLayers::armUpdateTimer()
{
    // A running timer keeps its interval: a stream of changes renders once per interval.
    if (!UpdateTimer->isActive())
        UpdateTimer->start();
}

void TDlgLayers::onRenderingRequired()
{
    armUpdateTimer();
}

void TDlgLayers::UpdateTimerTimer()
{
    // Stopping first turns the repeating timer into a single tick; the next armUpdateTimer starts
    // it again. A project that went away in the meantime ends the work here.
    UpdateTimer->stop();
    if (!FProject)
        return;
    if (IDrawingFramework *framework = getDrawingFramework())
        framework->updateViews(vumAll);
}

// --- showing a project -------------------------------------------------------------------------

void TDlgLayers::loadDataFromProject(TProject *project, bool focusActiveLayer)
{
    // Without a project the list lets go of its layers, the warnings tab goes and the actions are
    // switched off. The buttons stay enabled, so their handlers check FProject for themselves.
    if (!project) {
        FProject = nullptr;
        FFrameLayerList->initialize(nullptr);
        const int32_t warningTab = pageControl->indexOf(tabSheetWarning);
        if (warningTab >= 0)
            pageControl->removeTab(warningTab);
        setActionsActive(false);
        return;
    }
    // Set before anything else, because the callbacks installed next and the refresh methods below
    // read it.
    FProject = project;
    setActionsActive(true);
    FFrameLayerList->setOnLayerSettingsChangedCallback(
        [this](TProjectLayer *layer, bool projectChanged) { onLayerSettingsChanged(layer, projectChanged); });
    FFrameLayerList->setOnSelectedLayerChangedCallback([this](TProjectLayer *layer) { onSelectedLayerChanged(layer); });
    FFrameLayerList->setOnRenderingRequiredCallback([this] { onRenderingRequired(); });
    FFrameLayerList->setPopupMenu(popupMenuLayerEntries);
    FFrameLayerList->initialize(project);
    FFrameLayerList->redrawList();
    updateWarnings();

    TProjectLayerStack &stack = project->getLayerStack();
    showBackgroundIndex();
    // The mask drops the top byte and leaves red, green and blue: a stored 0xFF336699 is shown as
    // 0x336699. ShapeBackgroundColorClick compares and stores with the same mask.
    TColorDialogUtil::printColor(ShapeBackgroundColor, labelBackgroundColor, stack.backgroundColor & 0xFFFFFF);
    // A mode other than colour or palette index falls through to the transparency pattern. The
    // button is set without its event, since loading must not mark the project as changed.
    QRadioButton *mode = stack.backGroundMode == lbmColor          ? RadioButtonBackgroundColor
                         : stack.backGroundMode == lbmPaletteIndex ? RadioButtonBackgroundColorIndex
                                                                   : RadioButtonBackgroundPattern;
    setRadioButtonWithoutEvent(mode, true);

    // Choosing between colour and alpha makes sense with an alpha plane only, so the three
    // controls vanish without one.
    const bool alpha = project->isAlphaEnabled();
    btnAlphaPlaneVisibility->setVisible(alpha);
    ComboBoxLayerEditSelect->setVisible(alpha);
    btnColorPlaneVisibility->setVisible(alpha);
    refreshPlaneControls();
    setBlendModeFromLayer(activeLayer());
    setOpacityFromLayer(activeLayer());
    updateQuickSigns();
    // Skipped when the sender asked for no focus, so that the list stays where the user scrolled
    // it.
    if (focusActiveLayer)
        FFrameLayerList->scrollToActiveLayer();
}

void TDlgLayers::showBackgroundIndex()
{
    if (!FProject)
        return;
    // Without a palette a zeroed table takes its place, so the swatch and label can still be drawn
    // for the stored index.
    const TRGBTable8 *table = rootColorTable(*FProject);
    const TRGBTable8 empty{};
    TColorDialogUtil::printColorIndexed(ShapeBackgroundColorIndex, labelBackgroundColorIndex, table ? *table : empty,
                                        FProject->getLayerStack().backgroundColorIndex);
}

// Copies the stack's plane state into the controls. Handlers call it also when they refuse a
// click, because Qt has already flipped a checkable button by the time its clicked signal arrives.
void TDlgLayers::refreshPlaneControls()
{
    if (!FProject)
        return;
    const TProjectLayerStack &stack = FProject->getLayerStack();
    btnColorPlaneVisibility->setChecked(stack.visiblePlanes().contains(fctIndexedColor));
    btnAlphaPlaneVisibility->setChecked(stack.visiblePlanes().contains(fctAlpha));
    const int32_t index = stack.planeEditMode() == pemColorOnly ? 1 : stack.planeEditMode() == pemAlphaOnly ? 2 : 0;
    ComboBoxLayerEditSelect->setCurrentIndex(index);
}

void TDlgLayers::setBlendModeFromLayer(TProjectLayer *layer)
{
    if (!layer || !layer->hasBlendMode()) {
        comboBoxBlendMode->setCurrentIndex(0);
        return;
    }
    // The search starts at 1, as item 0 carries the empty id and was dealt with above. Separators
    // hold an invalid value and are passed over by the isValid test.
    for (int32_t i = 1; i < comboBoxBlendMode->count(); ++i) {
        const QVariant id = comboBoxBlendMode->itemData(i, blendIdRole);
        if (id.isValid() && id.toString() == layer->blendModeId()) {
            comboBoxBlendMode->setCurrentIndex(i);
            return;
        }
    }
}

// The silent setter matters: with the normal signal, showing the active layer's value would write
// it into the other selected layers too and start an undo step. With no layer the field keeps its
// number.
void TDlgLayers::setOpacityFromLayer(TProjectLayer *layer)
{
    if (layer)
        setSpinEditWithoutEvent(spinEditOpacity, layer->opacity);
}

void TDlgLayers::rebuildBlendModeList()
{
    // Removing at index 1 again and again works because the later items move up; Normal stays in
    // place.
    while (comboBoxBlendMode->count() > 1)
        comboBoxBlendMode->removeItem(1);
    TColorBlendManager *manager = colorBlendManager();
    for (const std::vector<const char *> &group : blendModeGroups) {
        comboBoxBlendMode->addItem(blendSeparatorText);
        // The invalid value under the id role is how comboBoxBlendModeChange recognises a
        // separator. The second role set here is the one Qt's standard item model uses for item
        // flags, and 0 there makes the entry unselectable.
        comboBoxBlendMode->setItemData(comboBoxBlendMode->count() - 1, QVariant(), blendIdRole);
        // A separator cannot be chosen.
        comboBoxBlendMode->setItemData(comboBoxBlendMode->count() - 1, 0, Qt::UserRole - 1);
        for (const char *id : group) {
            // A mode the blend manager does not know is left out, so the box offers just what can
            // be applied. Without a manager the separators remain with Normal.
            TColorBlend *blend = manager ? manager->getTrueColorBlendMode(QLatin1String(id)) : nullptr;
            if (!blend)
                continue;
            comboBoxBlendMode->addItem(blend->title(), blend->id());
        }
    }
    // Removing the items lost the selection, so it is found again by id.
    setBlendModeFromLayer(activeLayer());
}

// --- events ------------------------------------------------------------------------------------

void TDlgLayers::handleAppEvent(TAppEvent &event)
{
    if (auto *update = dynamic_cast<TUiUpdateEvent *>(&event)) {
        const TUiUpdateElementsSet elements = update->elements();
        // A reload takes the current project, which may be another one than shown so far, or none.
        // It refreshes the selection too, hence the else: a pure selection update is the cheaper
        // path and needs a project already loaded.
        if (elements.contains(ueLayers) || elements.contains(ueAllProjectElements)) {
            loadDataFromProject(currentProject, !elements.contains(ueLayersNoFocus));
        } else if (elements.contains(ueLayerSelection) && FProject) {
            onSelectedLayerChanged(activeLayer());
            FFrameLayerList->scrollToActiveLayer();
        }
        if (elements.contains(ueQuickSigns) || elements.contains(uePixelSelectionChanged))
            updateQuickSigns();
        // A palette change can alter the colour behind the background index and whether the layers
        // still share one palette.
        if (elements.contains(ueColorPalettes)) {
            showBackgroundIndex();
            updateQuickSigns();
        }
        return;
    }
    if (auto *modification = dynamic_cast<TLayerModificationEvent *>(&event)) {
        // Events for other open projects are ignored, since the list shows rows of one project.
        if (!FProject || modification->project() != FProject)
            return;
        // A modified layer keeps its row, so repainting the rows is enough. Other kinds of change
        // may add, remove or move rows and need the list built again.
        if (modification->modificationType() == lmModified)
            FFrameLayerList->updateEntryVisualizations();
        else
            FFrameLayerList->redrawList();
        setBlendModeFromLayer(activeLayer());
        setOpacityFromLayer(activeLayer());
        updateWarnings();
        return;
    }
    if (dynamic_cast<TShortCutDefinitionUpdateEvent *>(&event))
        loadShortcuts();
}

// A null layer means the change is not tied to one row, so the whole list is redrawn and the
// fields keep their values. Callers pass false for projectChanged when an undo step has already
// marked the project, or when nothing changed in the end.
void TDlgLayers::onLayerSettingsChanged(TProjectLayer *layer, bool projectChanged)
{
    if (!FProject)
        return;
    if (!layer)
        FFrameLayerList->redrawList();
    if (projectChanged)
        FProject->setUnsavedChanges(true);
    // The two elements are taken out because this update carries no sender and would pass
    // canProcess. Left in, they would make the window reload itself or run its selection change
    // for a mere change of settings.
    dispatchUiUpdate(TUiUpdateElementsSet(layerChangeElements).exclude(ueLayers).exclude(ueLayerSelection));
    dispatchCommandEvent(std::make_unique<TLayerModificationEvent>(FProject, layer, lmModified));
    if (layer) {
        setBlendModeFromLayer(layer);
        setOpacityFromLayer(layer);
    }
    armUpdateTimer();
    updateWarnings();
}

void TDlgLayers::onSelectedLayerChanged(TProjectLayer *layer)
{
    if (!FProject)
        return;
    // The opacity typed for the layers chosen before is their step, before the field turns to
    // the newly chosen ones.
    if (timerFinalizeOpacityChange->isActive())
        timerFinalizeOpacityChangeTimer();
    // Everything from here on shows the new layer, so it has to follow the closing of the old
    // opacity edit above; that step is measured on the layers chosen before.
    updateWarnings();
    armUpdateTimer();
    setOpacityFromLayer(layer);
    setBlendModeFromLayer(layer);
    showBackgroundIndex();
    if (opacityFieldInUse()) {
        // The next opacity edit starts a fresh undo step for the newly active layer.
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        hideAllSpinEditTrackBars();
    }
    FFrameLayerList->updateEntryVisualizations();
    // Sent with this window as the sender, which lets canProcess keep it from coming back here
    // while other listeners still get it.
    if (isAppEventQueueInitialized())
        appEventQueue().process(std::make_unique<TUiUpdateEvent>(this, layerChangeElements));
    TProjectLayer *active = activeLayer();
    // The two conversions exclude each other, so the menu shows the one that fits the active
    // layer: an image layer can become an animation, an animation layer an image, and a group
    // neither.
    actionTurnIntoAnimation->setVisible(active && active->layerType() == TProjectLayer::ltSingleFrame);
    actionTurnIntoImage->setVisible(active && active->layerType() == TProjectLayer::ltMultiFrame);
}

// Builds the text from nothing each time, so a warning goes away by itself once its cause is gone.
// Callers need not know which warning they affect; they call this after a change that could
// matter.
void TDlgLayers::updateWarnings()
{
    QString text;
    BtnLoadProjects->hide();
    if (FProject) {
        const TProjectLayerStack &stack = FProject->getLayerStack();
        const QString breaks = QStringLiteral("\r\n\r\n");
        TProjectLayer *active = stack.getActiveLayer();
        if (active && active->hasFrames() && !active->isEffectivelyVisible())
            text += getTextValue(QStringLiteral("STRING_CONST.layers.warning.activeLayerFrameNotVisible")) + breaks;
        // The last layer is left out, as an opaque one there covers no other layer: of three
        // layers, 0 and 1 are checked and 2 is not. An index of -1 means no transparent colour.
        // With alpha on, transparency does not depend on that colour, so the check is skipped.
        if (stack.count() > 1 && !FProject->isAlphaEnabled())
            for (int32_t i = 0; i < stack.count() - 1; ++i) {
                TProjectLayer *layer = stack.layerAt(i);
                if (layer->hasFrames() && layer->isVisible() && layer->transparentColor() == -1) {
                    text += getTextValueWithArgs(QStringLiteral("STRING_CONST.layers.warning.someLayerNotTransparent"),
                                                 {layer->caption()}) +
                            breaks;
                    // One named layer is enough; fixing it brings up the next one on the following
                    // update.
                    break;
                }
            }
        if (!stack.isAllLayerProjectsLoaded()) {
            text += getTextValue(QStringLiteral("STRING_CONST.layers.warning.layerProjectsNotLoaded")) + breaks;
            BtnLoadProjects->show();
        }
    }
    // Each warning ends with a blank line to separate it from the next, and trimming takes off the
    // last one.
    labelWarnings->setText(text.trimmed());
    labelWarnings->setVisible(!text.isEmpty());
    // indexOf gives -1 while the tab is absent. removeTab takes the page out without deleting it,
    // so the same widget can be added again later. A new warning does not pull the user to its
    // tab, but if that tab is open when the warnings end, the layers tab comes forward.
    const int32_t warningTab = pageControl->indexOf(tabSheetWarning);
    if (!text.isEmpty()) {
        if (warningTab < 0)
            pageControl->addTab(tabSheetWarning, tr("Warnings"));
    } else if (warningTab >= 0) {
        const bool wasActive = pageControl->currentIndex() == warningTab;
        pageControl->removeTab(warningTab);
        if (wasActive)
            pageControl->setCurrentWidget(tabSheetLayers);
    }
}

void TDlgLayers::updateQuickSigns()
{
    if (!FProject)
        return;
    const TProjectLayerStack &stack = FProject->getLayerStack();
    // Sets state and hint in one go, so the two cannot disagree. setChecked does not emit clicked,
    // so no button handler runs from here.
    auto setSign = [](QToolButton *button, bool down, const char *onKey, const char *offKey) {
        button->setChecked(down);
        button->setToolTip(getTextValue(QLatin1String(down ? onKey : offKey)));
    };
    TStencil *stencil = FProject->stencil();
    // The sign is down when a stencil exists, is enabled and the pixel selection is switched on;
    // if one of these is missing the button stands up.
    setSign(btnStencil, stencil && stencil->isEnabled(true) && FProject->isPixelSelectionEnabled(),
            "STRING_CONST.dlgLayers.stencilIcon.on.hint", "STRING_CONST.dlgLayers.stencilIcon.off.hint");
    setSign(btnGlobalPalette, stack.isLayerColorPalettesEqual(), "STRING_CONST.dlgLayers.globalPaletteIcon.on.hint",
            "STRING_CONST.dlgLayers.globalPaletteIcon.off.hint");
    setSign(btnAlphaPlane, FProject->isAlphaEnabled(), "STRING_CONST.dlgLayers.alphaPlaneIcon.on.hint",
            "STRING_CONST.dlgLayers.alphaPlaneIcon.off.hint");
    setSign(btnSpareFrame, FProject->isSpareFrameEnabled(), "STRING_CONST.dlgLayers.spareFrameIcon.on.hint",
            "STRING_CONST.dlgLayers.spareFrameIcon.off.hint");
}

// --- planes ------------------------------------------------------------------------------------

void TDlgLayers::togglePlaneVisibility(bool alphaPlane)
{
    // Without alpha there is just the colour plane, so the click is undone on the button and
    // nothing else happens.
    if (!FProject || !FProject->isAlphaEnabled()) {
        refreshPlaneControls();
        return;
    }
    TProjectLayerStack &stack = FProject->getLayerStack();
    const TFrameContainerType plane = alphaPlane ? fctAlpha : fctIndexedColor;
    // At least one plane stays visible. From both shown, a click on alpha leaves colour; a click
    // on colour then changes nothing; another click on alpha shows both again.
    TPlaneTypeSet visible = stack.visiblePlanes();
    if (!visible.contains(plane))
        visible.include(plane);
    else if (visible.contains(fctIndexedColor) && visible.contains(fctAlpha))
        visible.exclude(plane);
    // Else the plane is the only one shown: it stays.
    stack.setVisiblePlanes(visible);
    // Needed even when the set stayed the same, because the clicked button has already flipped and
    // would show a plane as hidden that is still visible.
    refreshPlaneControls();
    postPlaneUpdate();
}

void TDlgLayers::postPlaneUpdate()
{
    dispatchUiUpdate(TUiUpdateElementsSet{ueActiveFramePixelDisplay, uePlaneEditModeChanged, ueColorPalettes});
}

void TDlgLayers::btnColorPlaneVisibilityClick()
{
    togglePlaneVisibility(false);
}

void TDlgLayers::btnAlphaPlaneVisibilityClick()
{
    togglePlaneVisibility(true);
}

void TDlgLayers::ComboBoxLayerEditSelectChange(int32_t index)
{
    if (!FProject || !FProject->isAlphaEnabled() || index < 0 || index > 2) {
        refreshPlaneControls();
        return;
    }
    // Indexed by the box's entry number, which the check above has limited to 0 to 2; the order
    // must follow the entries added in the constructor.
    const TPlaneEditMode modes[] = {pemColorAndAlpha, pemColorOnly, pemAlphaOnly};
    FProject->getLayerStack().setPlaneEditMode(modes[index]);
    refreshPlaneControls();
    postPlaneUpdate();
}

// --- quick-sign buttons ------------------------------------------------------------------------

void TDlgLayers::btnAlphaPlaneClick()
{
    if (!FProject) {
        btnAlphaPlane->setChecked(false);
        return;
    }
    toggleAlphaChannel(FProject);
    // The button shows what the project reports after the call and not what the click made of it,
    // so it is right even if the toggling did not go through.
    btnAlphaPlane->setChecked(FProject->isAlphaEnabled());
}

void TDlgLayers::btnStencilClick()
{
    if (!FProject) {
        btnStencil->setChecked(false);
        return;
    }
    const TUiUpdateElementsSet elements{ueCanvasOverlaysChanged, uePixelSelectionChanged,
                                        ueEnablePixelSelectionDisplay};
    // The click means one of three things: an active selection is switched off and that is saved
    // as an operation; without a stencil, or with an empty one, an error is shown and the button
    // comes up again; otherwise the stencil becomes the mask.
    if (FProject->isPixelSelectionEnabled()) {
        FProject->enablePixelSelection(false);
        TOperationUtil::saveSimpleOperation(*FProject, sotDisableMask, -1, -1);
        dispatchUiUpdate(elements);
    } else if (!FProject->stencil() || FProject->stencil()->isEmpty()) {
        showCommandError("STRING_CONST.general.hint.noStencilDefined");
        btnStencil->setChecked(false);
        return;
    } else {
        FProject->applyStencilToMask();
        dispatchUiUpdate(elements);
    }
    updateQuickSigns();
}

void TDlgLayers::btnSpareFrameClick()
{
    if (!FProject) {
        btnSpareFrame->setChecked(false);
        return;
    }
    // The first click fills the spare frame, and later ones swap it with the active frame.
    if (FProject->isSpareFrameEnabled())
        swapWithSpareFrame(FProject);
    else
        copyToSpareFrame(FProject);
    // A swap leaves the spare frame in use, but Qt has raised the button on that click. This
    // presses it down again.
    updateQuickSigns();
}

void TDlgLayers::btnGlobalPaletteClick()
{
    if (!FProject) {
        btnGlobalPalette->setChecked(false);
        return;
    }
    TProjectLayerStack &stack = FProject->getLayerStack();
    // isChecked already tells the state after the click, so unchecked means the user wants
    // separate palettes. Tile mapping needs the shared one, so the button is put back with an
    // explanation.
    if (FProject->isTileMappingEnabled() && !btnGlobalPalette->isChecked()) {
        showMessage(getTextValue(QStringLiteral("STRING_CONST.tileMapping.info.globalPaletteRequired")));
        btnGlobalPalette->setChecked(true);
        return;
    }
    if (btnGlobalPalette->isChecked()) {
        // Colours are reduced over the whole project, and only if the flag is off and a scan finds
        // real differences too. The upper frame bound is at least 1, so a frame count of 0 still
        // gives the range 1 to 1.
        if (!stack.isLayerColorPalettesEqual() && !stack.scanIfLayerColorPalettesEqual())
            reduceProjectColors(flsAll, 1, std::max(1, FProject->getLayerStack().frameCount()), false, false, false);
        // The flag comes from a new scan instead of being assumed. If the reduction did not make
        // the palettes equal, the button rises again.
        stack.setLayerColorPalettesEqual(stack.scanIfLayerColorPalettesEqual());
        btnGlobalPalette->setChecked(stack.isLayerColorPalettesEqual());
        dispatchUiUpdate(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueAnimationSettings, ueQuickSigns, ueLayers,
                                              ueColorPalettes});
    } else if (stack.count() == 1) {
        // One layer always shares its palette with itself.
        showNotification(getTextValue(QStringLiteral("STRING_CONST.layers.hint.singleLayer.globalPalette.switchoff")),
                         nkInfo, false, QString(), QString(), 20000);
        btnGlobalPalette->setChecked(true);
    } else {
        // Only the flag is cleared. The palettes are still equal at this moment and may differ
        // from now on.
        stack.setLayerColorPalettesEqual(false);
    }
    updateQuickSigns();
}

void TDlgLayers::btnLayerTransparencyClick()
{
    if (!FProject)
        return;
    TProjectLayerStack &stack = FProject->getLayerStack();
    // The same index can mean different colours in layers with different palettes, and layers with
    // their own transparent colours would lose them. The user confirms both cases; if everything
    // agrees, no question is asked.
    if ((!stack.isLayerColorPalettesEqual() || !stack.isLayerTransparentColorsEqual(flsAll)) &&
        messageDlg(getTextValue(QStringLiteral(
                       "STRING_CONST.layers.warning.applyingTransparentColorToAllLayersThoughHavingDifferences")),
                   mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) != mrYes)
        return;
    const TFrame *frame = FProject->getFramePlane(FProject->getActiveFrameIndex(), fctIndexedColor);
    if (!frame)
        return;
    TProjectLayer *active = activeLayer();
    // A layer without a transparent colour holds -1, and with no active layer there is none to
    // read; the chooser opens at entry 0 in both cases.
    int32_t index = active ? std::clamp(active->transparentColor(), 0, 255) : 0;
    if (!TDlgBasicColorPalette::selectEntry(this, *frame->getRgbTablePtr(),
                                            btnLayerTransparency->mapToGlobal(QPoint(0, btnLayerTransparency->height())),
                                            index))
        return;
    TOperationHistory *history = FProject->operationHistory();
    // The result tells whether this call opened the bracket. If one was open already, the steps
    // join it and its owner closes it; closing it here would cut that step short.
    const bool opened = history->openCombinedOperation();
    bool changed = false;
    for (const std::unique_ptr<TProjectLayer> &layer : stack.layers()) {
        // Layers without frames keep no transparent colour, and one that has the chosen colour
        // already gets no step: choosing the current colour is no change to ask about on close.
        if (!layer->hasFrames() || layer->transparentColor() == index)
            continue;
        // The old colour is stored before the new one is set. If storing fails the layer keeps its
        // colour, so no change is made that could not be undone.
        auto operation = std::make_unique<TLayerOperation>(history, QString(), layer.get(), lotChangeSettings);
        if (!operation->store())
            continue;
        history->append(std::move(operation));
        layer->setTransparentColor(index);
        changed = true;
    }
    // An empty bracket is rolled back on closing.
    if (opened)
        history->closeCombinedOperation();
    if (!changed)
        return;
    FProject->setUnsavedChanges(true);
    FFrameLayerList->updateEntryVisualizations();
    armUpdateTimer();
    updateWarnings();
}

void TDlgLayers::BtnLoadProjectsClick()
{
    if (!FProject)
        return;
    if (TProjectManager *manager = projectManager())
        manager->loadAdditionalLayerProjects(FProject);
    // Loading can change the rows as well as the reason for the warning, so both are refreshed;
    // the button hides again once no project is left to load.
    FFrameLayerList->redrawList();
    updateWarnings();
    armUpdateTimer();
}

void TDlgLayers::BtnLightTableSettingsClick()
{
    if (!FProject)
        return;
    showLightTableSettingsDialog(this, FProject, getDrawingFramework());
}

// --- blend mode and opacity --------------------------------------------------------------------

void TDlgLayers::comboBoxBlendModeChange(int32_t index)
{
    if (!FProject || index < 0 || index >= comboBoxBlendMode->count())
        return;
    const QVariant data = comboBoxBlendMode->itemData(index, blendIdRole);
    if (index != 0 && !data.isValid()) {
        // A separator: the box shows the active layer's mode again.
        setBlendModeFromLayer(activeLayer());
        return;
    }
    const QString id = index == 0 ? QString() : data.toString();
    if (index == 0)
        comboBoxBlendMode->setCurrentIndex(0);
    TProjectLayerStack &stack = FProject->getLayerStack();
    // Groups are left out by asking for the two layer types with frames. The mode goes to the
    // whole selection, not just the active layer the box shows.
    const TProjectLayer::TLayerList targets =
        stack.getLayers(flsSelected, {TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame}, {});
    TOperationHistory *history = FProject->operationHistory();
    const bool opened = history->openCombinedOperation();
    for (TProjectLayer *layer : targets) {
        // Layers that already have the mode get no step. If this holds for all of them, the
        // bracket closes empty.
        if (layer->blendModeId() == id)
            continue;
        // As with the transparent colour, the step takes the old settings first and a failed store
        // skips the layer.
        auto operation = std::make_unique<TLayerOperation>(history, QString(), layer, lotChangeSettings);
        if (!operation->store())
            continue;
        history->append(std::move(operation));
        layer->setBlendModeId(id);
    }
    if (opened)
        history->closeCombinedOperation();
    FFrameLayerList->updateEntryVisualizations();
    FProject->setUnsavedChanges(true);
    armUpdateTimer();
}

// Called when the box loses the focus, so what it shows goes back to the mode the active layer
// really has.
void TDlgLayers::comboBoxBlendModeExit()
{
    setBlendModeFromLayer(activeLayer());
}

// The slider that pops up for the field counts as part of it. While it is open the edit goes on,
// even if the focus is not in the spin box.
bool TDlgLayers::opacityFieldInUse() const
{
    QWidget *focused = QApplication::focusWidget();
    return (focused && (focused == spinEditOpacity || spinEditOpacity->isAncestorOf(focused))) ||
           isSpinEditTrackBarShown(spinEditOpacity);
}

void TDlgLayers::takeOpacitySnapshot()
{
    // A change still waiting for the pause to end is measured against the snapshot it began
    // with: it becomes its step first, or it would get none and the next one an empty step.
    if (timerFinalizeOpacityChange->isActive())
        timerFinalizeOpacityChangeTimer();
    FSavedLayerOpacities.clear();
    if (!FProject)
        return;
    // Keyed by the layer's id and not by its address. A layer deleted before the step is made is
    // then simply not found, where a kept pointer would be dead.
    for (TProjectLayer *layer : FProject->getLayerStack().getLayers(flsSelected, {}, {}))
        FSavedLayerOpacities.insert(layer->id(), layer->opacity);
}

void TDlgLayers::spinEditOpacityEnter()
{
    takeOpacitySnapshot();
}

void TDlgLayers::spinEditOpacityChange(int32_t value)
{
    if (!FProject)
        return;
    // Stopped before the snapshot check, or takeOpacitySnapshot would take the running timer for a
    // finished edit. It is started again below, so the second counts from the last change: changes
    // at 0, 300 and 700 ms give one step at 1700 ms.
    timerFinalizeOpacityChange->stop();
    if (value < 0) {
        setSpinEditWithoutEvent(spinEditOpacity, 0);
        value = 0;
    }
    // Every change belongs to an undo step: without a snapshot (the field was changed without
    // being entered) the opacities from before this change are taken now.
    if (FSavedLayerOpacities.isEmpty())
        takeOpacitySnapshot();
    const int32_t opacity = std::clamp(value, 0, 100);
    // The same value goes to the whole selection. Layers at 100 and 60 both become 40, and the
    // snapshot keeps what each one had.
    for (TProjectLayer *layer : FProject->getLayerStack().getLayers(flsSelected, {}, {}))
        layer->opacity = opacity;
    FFrameLayerList->updateEntryVisualizations();
    armUpdateTimer();
    timerFinalizeOpacityChange->start();
    // The change waiting for its step marks the project (holdsWaitingEdit); one brought back to
    // where it started leaves no mark, so the project is not declared changed outright.
    FProject->refreshUnsavedState();
}

void TDlgLayers::timerFinalizeOpacityChangeTimer()
{
    // Stopped before anything else, because takeOpacitySnapshot at the end looks at this timer and
    // would otherwise call straight back into this method.
    timerFinalizeOpacityChange->stop();
    // Layers whose opacity is back at the snapshot's get no step; with none changed the history
    // is not touched (opening a step would drop what is to be redone).
    const auto changedLayer = [this](QHash<QString, int32_t>::const_iterator it) -> TProjectLayer * {
        // Null covers two cases that need no step: the layer no longer exists, or its opacity is
        // back where it started.
        TProjectLayer *layer = FProject->getLayerStack().getLayerById(it.key());
        return layer && layer->opacity != it.value() ? layer : nullptr;
    };
    bool changed = false;
    // FProject is tested ahead of changedLayer, which uses it unchecked; the step-making below
    // runs only if a change was found, so the project is known to exist there.
    for (auto it = FSavedLayerOpacities.cbegin(); FProject && !changed && it != FSavedLayerOpacities.cend(); ++it)
        changed = changedLayer(it) != nullptr;
    if (changed) {
        TOperationHistory *history = FProject->operationHistory();
        const bool opened = history->openCombinedOperation();
        for (auto it = FSavedLayerOpacities.cbegin(); it != FSavedLayerOpacities.cend(); ++it) {
            TProjectLayer *layer = changedLayer(it);
            if (!layer)
                continue;
            // The operation must store the old value, but the layer already has the new one. With
            // 100 in the snapshot and 40 now, the layer is set to 100, stored, and set to 40
            // again, so undo leads to 100. The value is put back whether or not storing worked; a
            // failure costs the step, not the edit.
            const int32_t current = layer->opacity;
            layer->opacity = it.value();
            auto operation = std::make_unique<TLayerOperation>(history, QString(), layer, lotChangeSettings);
            const bool stored = operation->store();
            layer->opacity = current;
            if (stored)
                history->append(std::move(operation));
        }
        if (opened)
            history->closeCombinedOperation();
    }
    // An empty snapshot tells spinEditOpacityChange to take a new one, so the next edit is not
    // measured from values that have already been recorded.
    FSavedLayerOpacities.clear();
    // No step: the project is as marked as before the edit began.
    if (FProject)
        FProject->refreshUnsavedState();
    // With the user still in the field there will be no new focus event, so the base for the next
    // step is taken now.
    if (opacityFieldInUse())
        takeOpacitySnapshot();
}

// Answers without changing anything. An opacity moved from 100 to 60 and back to 100 within the
// pause gives false, even though the timer is running.
bool TDlgLayers::holdsWaitingEdit(const TProject &project) const
{
    if (FProject != &project || !timerFinalizeOpacityChange->isActive())
        return false;
    TProjectLayerStack &stack = FProject->getLayerStack();
    for (auto it = FSavedLayerOpacities.cbegin(); it != FSavedLayerOpacities.cend(); ++it)
        if (const TProjectLayer *layer = stack.getLayerById(it.key()); layer && layer->opacity != it.value())
            return true;
    return false;
}

// Makes the waiting change into its step at once, without the rest of the pause. A null project
// means whichever one is shown; a project other than the shown one has nothing waiting here.
void TDlgLayers::settleWaitingEdit(TProject *project)
{
    if (FProject && (!project || project == FProject) && timerFinalizeOpacityChange->isActive())
        timerFinalizeOpacityChangeTimer();
}

// --- background --------------------------------------------------------------------------------

void TDlgLayers::backgroundRadioClick(int32_t mode, bool fromUser)
{
    if (!FProject)
        return;
    // The number is cast unchecked, so callers must pass one of the lbm values. The change goes
    // straight into the stack and no undo step is made for it.
    FProject->getLayerStack().backGroundMode = TLayerBackgroundMode(mode);
    FProject->setUnsavedChanges(true);
    armUpdateTimer();
    if (fromUser)
        dispatchUiUpdate(TUiUpdateElementsSet{ueBrushContainer});
}

void TDlgLayers::ShapeBackgroundColorClick()
{
    const TLayerColorChooser &chooser = layerColorChooser();
    // The colour dialog is supplied from outside and may not be set, in which case a click does
    // nothing.
    if (!FProject || !chooser)
        return;
    TProjectLayerStack &stack = FProject->getLayerStack();
    uint32_t rgb = stack.backgroundColor & 0xFFFFFF;
    // Returning with the same colour counts as no change, so the background mode stays as it was
    // too.
    if (!chooser(this, rgb, QString()) || (rgb & 0xFFFFFF) == (stack.backgroundColor & 0xFFFFFF))
        return;
    stack.backgroundColor = rgb & 0xFFFFFF;
    // Picking a colour also switches the background to it. The radio button is set silently and
    // the mode applied by hand, so the brush update goes out once, at the end, when colour and
    // mode are both in place.
    setRadioButtonWithoutEvent(RadioButtonBackgroundColor, true);
    backgroundRadioClick(lbmColor, false);
    TColorDialogUtil::printColor(ShapeBackgroundColor, labelBackgroundColor, stack.backgroundColor);
    dispatchUiUpdate(TUiUpdateElementsSet{ueBrushContainer});
}

void TDlgLayers::ShapeBackgroundColorIndexClick()
{
    if (!FProject)
        return;
    const TRGBTable8 *table = rootColorTable(*FProject);
    if (!table)
        return;
    TProjectLayerStack &stack = FProject->getLayerStack();
    // Clamped to the 256 palette entries before it is used as the chooser's starting point.
    int32_t index = std::clamp(stack.backgroundColorIndex, 0, 255);
    if (!TColorDialogUtil::selectColorPaletteEntry(ShapeBackgroundColorIndex, *table, index))
        return;
    // There is no test for the same index here: confirming the current entry still switches the
    // background to the palette colour.
    stack.backgroundColorIndex = index;
    setRadioButtonWithoutEvent(RadioButtonBackgroundColorIndex, true);
    backgroundRadioClick(lbmPaletteIndex, false);
    showBackgroundIndex();
    dispatchUiUpdate(TUiUpdateElementsSet{ueBrushContainer});
}

// --- actions -----------------------------------------------------------------------------------

void TDlgLayers::updateActionStates()
{
    // Decides just the four actions that depend on the kind of layer; the others stay as
    // setActionsActive left them. Since this runs when a menu opens, a shortcut or button may act
    // on an older state, which is why the handlers below test the same conditions again.
    TProjectLayer *active = activeLayer();
    if (!FProject || !active) {
        setActionsActive(false);
        return;
    }
    TProjectLayer *next = FProject->getLayerStack().getNextLayer(active);
    actionMergeDown->setEnabled(active->hasFrames() && next && next->hasFrames());
    actionEditEffectSettings->setEnabled(active->supportsEffects());
    actionTurnIntoAnimation->setEnabled(active->layerType() == TProjectLayer::ltSingleFrame);
    actionTurnIntoImage->setEnabled(active->layerType() == TProjectLayer::ltMultiFrame);
}

void TDlgLayers::actionSelectAllLayersExecute()
{
    if (!FProject)
        return;
    // The selection handlers repaint the rows and stop there: no undo step and no canvas refresh,
    // because the layers themselves are not altered.
    FProject->getLayerStack().selectAll();
    FFrameLayerList->updateEntryVisualizations();
}

void TDlgLayers::actionSelectCurrentLayerOnlyExecute()
{
    if (!FProject)
        return;
    FProject->getLayerStack().selectNone();
    FFrameLayerList->updateEntryVisualizations();
}

void TDlgLayers::actionSelectVisibleLayersExecute()
{
    if (!FProject)
        return;
    FProject->getLayerStack().selectVisible();
    FFrameLayerList->updateEntryVisualizations();
}

void TDlgLayers::actionSelectLockedLayersExecute()
{
    if (!FProject)
        return;
    FProject->getLayerStack().selectLocked();
    FFrameLayerList->updateEntryVisualizations();
}

void TDlgLayers::actionInvertLayerSelectionExecute()
{
    if (!FProject)
        return;
    FProject->getLayerStack().invertSelection();
    FFrameLayerList->updateEntryVisualizations();
}

void TDlgLayers::actionNewAnimationLayerExecute()
{
    if (FProject)
        TLayerUtils::addLayer(*FProject, TProjectLayer::ltMultiFrame);
}

void TDlgLayers::actionNewImageLayerExecute()
{
    if (FProject)
        TLayerUtils::addLayer(*FProject, TProjectLayer::ltSingleFrame);
}

void TDlgLayers::actionNewLayerGroupExecute()
{
    if (FProject)
        TLayerUtils::addLayer(*FProject, TProjectLayer::ltGroup);
}

void TDlgLayers::actionEditLayerExecute()
{
    if (FProject)
        TLayerUtils::editLayerSettings(*FProject, activeLayer());
}

void TDlgLayers::actionDeleteLayerExecute()
{
    // Works on the selection, while the settings and effects actions take the active layer.
    if (FProject)
        TLayerUtils::deleteSelectedLayers(*FProject);
}

void TDlgLayers::actionDuplicateLayerExecute()
{
    if (FProject)
        TLayerUtils::duplicateSelectedLayers(*FProject, false);
}

void TDlgLayers::actionEditEffectSettingsExecute()
{
    TProjectLayer *active = activeLayer();
    if (!FProject || !active || !active->supportsEffects())
        return;
    {
        // The inner block destroys the dialog, and with it its copy of the layer, before the list
        // is redrawn below.
        TDlgLayerRenderOptions dialog(this);
        dialog.initialize(FProject, active);
        dialog.exec();
    }
    // OK recorded its step, which marks the project; Cancel put everything back.
    onLayerSettingsChanged(nullptr, false);
}

void TDlgLayers::actionFlattenEffectsExecute()
{
    TProjectLayer *active = activeLayer();
    if (!FProject || !active || !active->supportsEffects())
        return;
    // With tile mapping in sync mode the flattening is refused before anything is touched, so no
    // tool is cancelled for nothing.
    if (FProject->isTileMappingEnabled() && FProject->tileMapEngine() && FProject->tileMapEngine()->syncModeEnabled()) {
        showCommandError("STRING_CONST.tileMapping.error.syncModeNeedsToBeOff");
        return;
    }
    TOperationHistory *history = FProject->operationHistory();
    // Putting down a floating selection leaves its step open for the flattening to join; it is
    // closed here whatever the flattening does, or later steps would join it too.
    TProcessingUtil::cancelAnyTooling(FProject, true, false, false);
    bool merged = false;
    {
        // The block ends the processing object before the history step is closed.
        TProjectLayerProcessing processing(*FProject);
        merged = processing.mergeEffects(active);
    }
    // Cancelled, or the pixels could not take the effects: the effects stay as they are.
    if (!merged) {
        // Closes the step left by putting down a floating selection, which would otherwise stay
        // open.
        history->closeCombinedOperation();
        return;
    }
    FProject->backupActiveFrameData();
    // The effects go only after the pixels have taken them up. Removed earlier, a cancelled merge
    // would lose them; left in place, they would be applied a second time to the flattened pixels.
    // The removal comes before the bracket closes.
    active->effectStack()->removeAllEffects();
    history->closeCombinedOperation();
    onLayerSettingsChanged(active);
    if (TFrameLayerListEntry *row = FFrameLayerList->findEntry(active))
        row->updateVisualization();
}

void TDlgLayers::actionMergeDownExecute()
{
    TProjectLayer *active = activeLayer();
    if (!FProject || !active || !active->hasFrames())
        return;
    // The next layer in the stack is the one below. Both must have frames, so a group on either
    // side stops the merge.
    TProjectLayer *next = FProject->getLayerStack().getNextLayer(active);
    if (next && next->hasFrames())
        TLayerUtils::mergeDown(*FProject, active);
}

void TDlgLayers::actionMergeSelectedExecute()
{
    if (FProject)
        TLayerUtils::mergeSelected(*FProject);
}

void TDlgLayers::actionTurnIntoAnimationExecute()
{
    TProjectLayer *active = activeLayer();
    if (!FProject || !active || active->layerType() != TProjectLayer::ltSingleFrame)
        return;
    TLayerUtils::toggleImageAnimationLayerType(*FProject, active);
    onLayerSettingsChanged(active);
    if (TFrameLayerListEntry *row = FFrameLayerList->findEntry(active))
        row->updateVisualization();
}

void TDlgLayers::actionTurnIntoImageExecute()
{
    TProjectLayer *active = activeLayer();
    if (!FProject || !active || active->layerType() != TProjectLayer::ltMultiFrame)
        return;
    // One animation layer has to remain. When the active layer is the last of its kind it is
    // refused with a message, whereas a layer of the wrong type is passed over silently.
    if (FProject->getLayerStack().getNumberOfAnimationLayers() == 1) {
        showCommandError("STRING_CONST.layers.error.canNotTurnLastAnimationLayerIntoImage");
        return;
    }
    TLayerUtils::toggleImageAnimationLayerType(*FProject, active);
    onLayerSettingsChanged(active);
    if (TFrameLayerListEntry *row = FFrameLayerList->findEntry(active))
        row->updateVisualization();
}

void TDlgLayers::actionUngroupSelectedExecute()
{
    if (!FProject)
        return;
    TLayerUtils::ungroupSelectedLayers(*FProject);
    // Taking a group apart changes which rows there are and how they nest, so repainting the
    // existing ones would not do.
    FFrameLayerList->redrawList();
    dispatchUiUpdate(TUiUpdateElementsSet{ueActiveFramePixelDisplay});
}

void TDlgLayers::actionGroupSelectedExecute()
{
    if (FProject)
        TLayerUtils::groupSelectedLayers(*FProject);
}

// --- window events -----------------------------------------------------------------------------

void TDlgLayers::showEvent(QShowEvent *event)
{
    TToolingForm::showEvent(event);
    // The blend modes are filled in before the project is loaded, as loading looks up the active
    // layer's mode in that box. The current project is read again on each show, since it may have
    // changed since the last one.
    pageControl->setCurrentWidget(tabSheetLayers);
    rebuildBlendModeList();
    loadDataFromProject(currentProject, true);
    if (layersWindowShownHook())
        layersWindowShownHook()(true);
}

void TDlgLayers::hideEvent(QHideEvent *event)
{
    TToolingForm::hideEvent(event);
    if (layersWindowShownHook())
        layersWindowShownHook()(false);
}

void TDlgLayers::FormClose()
{
    TToolingForm::FormClose();
    // The sliders pop up on their own, so they are put away along with the window.
    hideAllSpinEditTrackBars();
}

void TDlgLayers::FormActivate()
{
    TToolingForm::FormActivate();
    if (!FProject)
        return;
    // Only a focus inside this window is taken away. Entering the opacity field afterwards then
    // gives a new focus event, and with it a fresh snapshot.
    if (QWidget *focused = QApplication::focusWidget())
        if (isAncestorOf(focused))
            focused->clearFocus();
    updateWarnings();
}

bool TDlgLayers::eventFilter(QObject *watched, QEvent *event)
{
    // Until these widgets exist there is nothing to compare with, so events go straight to the
    // base class.
    if (!spinEditOpacity || !comboBoxBlendMode || !FFrameLayerList)
        return TToolingForm::eventFilter(watched, event);
    const bool opacityField = watched == spinEditOpacity || watched == spinEditOpacity->findChild<QLineEdit *>();
    // The snapshot is taken on the way in, and the event then goes on as usual, so the field still
    // gets its focus.
    if (opacityField && event->type() == QEvent::FocusIn)
        spinEditOpacityEnter();
    if (opacityField && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Menu &&
        static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
        // The field keeps its keys, as a dialog's text field does. A context menu the key opened
        // would have taken its press; reaching the field, the press tells that the menu was held
        // back for a command on the Menu key, which the field does not run: the key opens the
        // field's own menu, once this press is through.
        QTimer::singleShot(0, spinEditOpacity, [this] {
            QWidget *field = spinEditOpacity->focusProxy() ? spinEditOpacity->focusProxy() : spinEditOpacity;
            if (!field->hasFocus())
                return;
            const QPoint at = field->rect().center();
            QContextMenuEvent menu(QContextMenuEvent::Other, at, field->mapToGlobal(at));
            QCoreApplication::sendEvent(field, &menu);
        });
        return true;
    }
    if (watched == comboBoxBlendMode && event->type() == QEvent::FocusOut)
        comboBoxBlendModeExit();
    const bool wheelTaker = watched == FFrameLayerList->ScrollBoxLayers->viewport() || opacityField ||
                            watched == comboBoxBlendMode || watched == ComboBoxLayerEditSelect ||
                            watched == pageControl->tabBar();
    // Returning true keeps the wheel from the control under the pointer; the step goes to the
    // window's own handler instead.
    if (wheelTaker && event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent *>(event));
        return true;
    }
    return TToolingForm::eventFilter(watched, event);
}

void TDlgLayers::scrollListBy(int32_t delta)
{
    // A position of 10 moved by -40 ends at 0 instead of -30. The lower end is held here; the
    // upper one is left to the list.
    FFrameLayerList->setScrollPosition(std::max(0, FFrameLayerList->scrollPosition() + delta));
}

void TDlgLayers::wheelEvent(QWheelEvent *event)
{
    // 20 pixels a notch of 120; a finer wheel scrolls in proportion, its parts adding up.
    constexpr int32_t notch = 120;
    constexpr int32_t pixelsPerNotch = 20;
    constexpr int32_t deltaPerPixel = notch / pixelsPerNotch;
    // One pixel costs 120 / 20 = 6 units. A full notch gives 20 pixels and no rest; a fine step of
    // 15 gives 2 pixels with 3 left over, and the next 15 makes 18, so 3 pixels and nothing left.
    const int32_t delta = event->angleDelta().y();
    // With 3 units left from turning one way, a step of -6 the other way would come to -3 and move
    // nothing. Starting from 0 it gives one pixel at once.
    if ((delta > 0 && FWheelRemainder < 0) || (delta < 0 && FWheelRemainder > 0))
        FWheelRemainder = 0; // a turn the other way starts afresh
    FWheelRemainder += delta;
    const int32_t pixels = FWheelRemainder / deltaPerPixel;
    FWheelRemainder -= pixels * deltaPerPixel;
    // A positive delta means the wheel was turned away from the user, which should bring up
    // earlier rows; the scroll position has to fall, hence the minus sign.
    if (pixels != 0)
        scrollListBy(-pixels);
    // Accepted even when no whole pixel came out, so that the parent widget does not act on the
    // same turn.
    event->accept();
}
