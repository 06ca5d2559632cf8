/*
 * Runs a tool window that swaps option panels through one scroll box. The constructor builds the
 * panels once and parks them in a hidden store. A tool change picks and configures the tool's
 * panel, while the tab strip decides whether that panel or an overall one is in view. Panels are
 * swapped in showTabPanel, which does nothing while the window is hidden, so showEvent catches up
 * with the tab and tool chosen meanwhile. Application events arrive through a handler that keeps a
 * plain pointer to the window and is therefore removed in the destructor.
 */
#include "tools/ui/DlgToolOptions.h"

#include "core/AppEvents.h"
#include "core/ui/UiUtils.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tools/CanvasTool.h"
#include "tools/ToolEvents.h"
#include "tools/ToolManager.h"
#include "tools/ui/DialogHooks.h"
#include "tools/ui/FrameFourPointTransformation.h"
#include "tools/ui/FramePaintModeOptions.h"
#include "tools/ui/FramePenTabletSettings.h"
#include "tools/ui/OverallSettingsPanels.h"
#include "tools/ui/ToolOptionPanels.h"

#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The static is built on first use, so a hook can be registered before any window exists. Until
// then it is an empty function, which showEvent and hideEvent test before calling.
TToolOptionsVisibilityHook &visibilityHook()
{
    static TToolOptionsVisibilityHook hook;
    return hook;
}

} // namespace

// There is one hook for the whole process: a later registration replaces the earlier one, and an
// empty function switches it off.
void registerToolOptionsVisibilityHook(TToolOptionsVisibilityHook hook)
{
    visibilityHook() = std::move(hook);
}

// The order matters: widgets and panels first, then the signals, then the event handler, and last
// the active tool. The window is still hidden here, so selectToolPanel just records the panel and
// the scroll box stays empty until the first showEvent.
TDlgToolOptions::TDlgToolOptions(QWidget *parent, TToolManager *toolManager)
    : TToolingForm(parent), FToolManager(toolManager)
{
    setObjectName(QStringLiteral("DlgToolOptions"));
    setCaption(tr("Tool options"));
    setBorderStyle(bsSizeToolWin);
    setAllowOnTopPin(true);
    loadPinnedState();
    updatePinButton();
    setMinimumSize(50, 50);

    auto *layout = new QVBoxLayout(clientArea());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    panelFloatingSelection = new QWidget(clientArea());
    panelFloatingSelection->setObjectName(QStringLiteral("panelFloatingSelection"));
    auto *strip = new QHBoxLayout(panelFloatingSelection);
    strip->setContentsMargins(4, 2, 4, 2);
    labelHeader = new QLabel(tr("Floating pixels"), panelFloatingSelection);
    labelHeader->setObjectName(QStringLiteral("labelHeader"));
    QFont small = labelHeader->font();
    small.setBold(true);
    // One point smaller than the default, but at least 6: 9 becomes 8 and 6.5 becomes 6. A font
    // sized in pixels reports -1, which also ends at 6.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1));
    labelHeader->setFont(small);
    btnFixateFloatingSelection = new QToolButton(panelFloatingSelection);
    btnFixateFloatingSelection->setObjectName(QStringLiteral("btnFixateFloatingSelection"));
    btnFixateFloatingSelection->setText(tr("Fixate"));
    // Without a focus policy, a click on the button leaves the keyboard focus where it was.
    btnFixateFloatingSelection->setFocusPolicy(Qt::NoFocus);
    btnCancelFloatingSelection = new QToolButton(panelFloatingSelection);
    btnCancelFloatingSelection->setObjectName(QStringLiteral("btnCancelFloatingSelection"));
    btnCancelFloatingSelection->setText(tr("Cancel"));
    btnCancelFloatingSelection->setFocusPolicy(Qt::NoFocus);
    strip->addWidget(labelHeader, 1);
    strip->addWidget(btnFixateFloatingSelection);
    strip->addWidget(btnCancelFloatingSelection);
    panelFloatingSelection->hide();
    layout->addWidget(panelFloatingSelection);

    scrollBox = new QScrollArea(clientArea());
    scrollBox->setObjectName(QStringLiteral("scrollBox"));
    scrollBox->setWidgetResizable(true);
    scrollBox->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scrollBox, 1);

    tabControlOverallEditSwitch = new QTabBar(clientArea());
    tabControlOverallEditSwitch->setObjectName(QStringLiteral("tabControlOverallEditSwitch"));
    tabControlOverallEditSwitch->setShape(QTabBar::RoundedSouth);
    tabControlOverallEditSwitch->setExpanding(false);
    // The titles must stand in the order of TTab, because the tab index is passed as a TTab value:
    // "Tool" is 0 and "Pen" is 5.
    for (const QString &title : {tr("Tool"), tr("Paint mode"), tr("Lock grid"), tr("Symmetry"), tr("Control"),
                                 tr("Pen")})
        tabControlOverallEditSwitch->addTab(title);
    // Set before currentChanged is connected, so this starts no panel switch.
    tabControlOverallEditSwitch->setCurrentIndex(tabTool);
    layout->addWidget(tabControlOverallEditSwitch);

    // Panels not shown live here, hidden, so that the window owns them all the time.
    FPanelStore = new QWidget(this);
    // Children of a hidden widget stay invisible, whatever their own state.
    FPanelStore->hide();
    panelNoToolOptionsAvailable = new QLabel(tr("The current tool has no options."), FPanelStore);
    panelNoToolOptionsAvailable->setObjectName(QStringLiteral("panelNoToolOptionsAvailable"));
    panelNoToolOptionsAvailable->setAlignment(Qt::AlignCenter);

    // Each panel gets its owner before initialize() runs, so the window's widget tree deletes it
    // even if it is never shown.
    auto create = [this](auto *panel) {
        panel->setParent(FPanelStore);
        panel->initialize();
        return panel;
    };
    FFrameLockGridSettings = create(new TFrameLockGridSettings(nullptr));
    FFrameSymmetrySettings = create(new TFrameSymmetrySettings(nullptr));
    FFramePaintModeOptions = create(new TFramePaintModeOptions(nullptr));
    FFrameFourPointTransformation = create(new TFrameFourPointTransformation(nullptr));
    FFrameBrushPickup = create(new TFrameBrushPickup(nullptr));
    FFramePipette = create(new TFramePipette(nullptr));
    FFrameContinuousPaintSettings = create(new TFrameContinuousPaintSettings(nullptr));
    FFrameSpraySettings = create(new TFrameSpraySettings(nullptr));
    FFrameSingleDotSpacing = create(new TFrameSingleDotSpacing(nullptr));
    FFrameMagicWandBrushPickup = create(new TFrameMagicWandBrushPickup(nullptr));
    FFrameLineSettings = create(new TFrameLineSettings(nullptr));
    FFrameFillSettings = create(new TFrameFillSettings(nullptr));
    FFrameMouseControl = create(new TFrameMouseControl(nullptr));
    FFramePenTabletSettings = create(new TFramePenTabletSettings(nullptr));
    FFrameShapeSelectionSettings = create(new TFrameShapeSelectionSettings(nullptr));
    FFramePolygonSelectionSettings = create(new TFramePolygonSelectionSettings(nullptr));
    FFrameMagnifySettings = create(new TFrameMagnifySettings(nullptr));
    FFrameMagicWandSelectionSettings = create(new TFrameMagicWandSelectionSettings(nullptr));
    FFrameMoveLayerSettings = create(new TFrameMoveLayerSettings(nullptr));
    FFrameCropSettings = create(new TFrameCropSettings(nullptr));
    // The crop panel receives the constructor argument as given, null included, not the result of
    // toolManager().
    FFrameCropSettings->toolManager = FToolManager;

    // Covers tab changes by the user; showTab blocks this signal and calls showTabPanel itself.
    connect(tabControlOverallEditSwitch, &QTabBar::currentChanged, this, [this](int tab) { showTabPanel(tab); });
    connect(btnFixateFloatingSelection, &QToolButton::clicked, this,
            &TDlgToolOptions::btnFixateFloatingSelectionClick);
    connect(btnCancelFloatingSelection, &QToolButton::clicked, this,
            &TDlgToolOptions::btnCancelFloatingSelectionClick);

    // The queue takes ownership of the handler, and FHandler keeps the address for its removal.
    // Without a queue FHandler stays null and the window receives no events.
    if (isAppEventQueueInitialized())
        FHandler = appEventQueue().addHandler(std::make_unique<TDlgToolOptionsAppEventHandler>(this));
    TToolManager *tools = this->toolManager();
    TCanvasTool *active = tools != nullptr ? tools->getActiveTool(false) : nullptr;
    // The handler hears of later tool changes alone, so the tool that is already active is read
    // once here. No manager or no tool gives tlUndefined, which has no panel.
    selectToolPanel(active != nullptr ? active->getId() : tlUndefined);
    setClientWidth(419);
    setClientHeight(232);
}

// The handler points to this window and must leave the queue before the window is gone. If the
// queue was shut down first, there is nothing to remove. The child widgets still exist at this
// point, so the current panel can go back to the store.
TDlgToolOptions::~TDlgToolOptions()
{
    if (FHandler != nullptr && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FHandler);
    detachCurrentPanel();
}

// Looked up on each call, so an application manager set up after this window is still found. The
// result can be null, and callers check it. The leading :: reaches the global function; without it
// the method would call itself.
TToolManager *TDlgToolOptions::toolManager() const
{
    return FToolManager != nullptr ? FToolManager : ::toolManager();
}

// For example, 100 gives 150, 200 stays 200 and 400 gives 270.
int32_t TDlgToolOptions::getPreferredHeight(int32_t precalculated)
{
    return std::clamp(precalculated, 150, 270);
}

// The tool tab falls back to the "no options" label, so it always has something to show. An index
// outside TTab, such as the -1 of an empty tab bar, gives null, which showTabPanel ignores.
QWidget *TDlgToolOptions::tabPanel(int32_t tab) const
{
    switch (tab) {
    case tabTool:
        return FActiveToolSettingsElement != nullptr ? FActiveToolSettingsElement : panelNoToolOptionsAvailable;
    case tabPaintMode:
        return FFramePaintModeOptions;
    case tabLockGrid:
        return FFrameLockGridSettings;
    case tabSymmetry:
        return FFrameSymmetrySettings;
    case tabControl:
        return FFrameMouseControl;
    case tabPen:
        return FFramePenTabletSettings;
    default:
        return nullptr;
    }
}

// The cast gives null for the "no options" label and while nothing is shown. Those cases, and a
// panel whose topic is 0, use the window's own 140.
int32_t TDlgToolOptions::activeHelpContext() const
{
    const auto *panel = qobject_cast<const TFrameOptionPanel *>(FCurrentSettingsElement);
    return panel != nullptr && panel->helpContext() != 0 ? panel->helpContext() : helpContext;
}

// Several tools share a panel, so its options are set here on each tool change. That is also
// needed because showTabPanel returns early when the same panel is already in view, as in a switch
// from tlOval to tlRectangle.
void TDlgToolOptions::selectToolPanel(TToolIdentifier tool)
{
    using TOption = TFrameFourPointTransformation::TOption;
    QWidget *panel = nullptr;
    switch (tool) {
    case tlPaintContinuous:
        panel = FFrameContinuousPaintSettings;
        break;
    case tlPaintDotted:
        panel = FFrameSingleDotSpacing;
        break;
    case tlSpray:
        panel = FFrameSpraySettings;
        break;
    case tlOval:
    case tlRectangle:
    case tlline:
    case tlPolygon:
    case tlCurve:
        // The flags must be set before updateAllowedControls(). tlPolygon, for example, allows
        // even stepping and pixel-perfect drawing but no extended edit; tlOval allows extended
        // edit alone.
        FFrameLineSettings->allowExtendedEdit = tool == tlOval || tool == tlRectangle;
        FFrameLineSettings->allowEvenStepping = tool == tlline || tool == tlPolygon || tool == tlCurve;
        FFrameLineSettings->allowPixelPerfectDrawing = tool == tlPolygon;
        FFrameLineSettings->updateAllowedControls();
        panel = FFrameLineSettings;
        break;
    case tlFilledOval:
    case tlFilledRectangle:
    case tlFilledPolygon:
    case tlfloodfill:
        // All five flags are written for each tool, so nothing is left over from the previous one.
        // tlFilledPolygon turns on auto-close and paint mode; tlfloodfill turns on flood fill, the
        // visible-layers stop and paint mode.
        FFrameFillSettings->floodFill = tool == tlfloodfill;
        FFrameFillSettings->stopOnVisibleLayersOptionAvailable = tool == tlfloodfill;
        FFrameFillSettings->autoCloseOptionAvailable = tool == tlFilledPolygon;
        FFrameFillSettings->paintModeAvailable = true;
        FFrameFillSettings->extendedEditModeAvailable = tool == tlFilledOval || tool == tlFilledRectangle;
        FFrameFillSettings->updateAllowedControls();
        panel = FFrameFillSettings;
        break;
    case tlRectangularBrushPickup:
    case tlPolygonalBrushPickup:
        // The two options exclude each other: the rectangular pickup offers the brush handle, the
        // polygonal one auto-close.
        FFrameBrushPickup->assignBrushHandleOptionAvailable = tool == tlRectangularBrushPickup;
        FFrameBrushPickup->autoCloseOptionAvailable = tool == tlPolygonalBrushPickup;
        FFrameBrushPickup->updateAllowedControls();
        panel = FFrameBrushPickup;
        break;
    case tlMagicWandBrushPickup:
        panel = FFrameMagicWandBrushPickup;
        break;
    case tlPipette:
    case tlStencilDefinition:
        panel = FFramePipette;
        break;
    case tlRectangleSelection:
    case tlOvalSelection:
        panel = FFrameShapeSelectionSettings;
        break;
    case tlPolygonSelection:
        panel = FFramePolygonSelectionSettings;
        break;
    case tlMagicWandSelection:
        panel = FFrameMagicWandSelectionSettings;
        break;
    case tlMagnify:
        panel = FFrameMagnifySettings;
        break;
    case tlMoveLayer:
        panel = FFrameMoveLayerSettings;
        break;
    case tlFourPointBrushTransformation:
    case tlFourPointPixelTransformation:
        // These two tools show all five groups, and they alone offer the choice between linear and
        // perspective.
        FFrameFourPointTransformation->setOptions({TFrameFourPointTransformation::fptoTransformationMode,
                                                   TFrameFourPointTransformation::fptoProcessing,
                                                   TFrameFourPointTransformation::fptoReferencePoint,
                                                   TFrameFourPointTransformation::fptoMetaTransform,
                                                   TFrameFourPointTransformation::fptoExtra});
        panel = FFrameFourPointTransformation;
        break;
    case tlRotateBrush:
    case tlRotatePixels:
        FFrameFourPointTransformation->setOptions(
            {TOption::fptoProcessing, TOption::fptoReferencePoint, TOption::fptoMetaTransform, TOption::fptoExtra});
        panel = FFrameFourPointTransformation;
        break;
    case tlSkewBrush:
    case tlSkewPixels:
    case tlScalePixels:
        // Skewing and scaling show neither the reference point nor the handles option.
        FFrameFourPointTransformation->setOptions({TOption::fptoProcessing, TOption::fptoMetaTransform});
        panel = FFrameFourPointTransformation;
        break;
    case tlCrop:
        panel = FFrameCropSettings;
        break;
    // Tools without options end here, tlUndefined among them; the tool tab then shows the label.
    default:
        panel = nullptr;
        break;
    }
    // Stored before the switch, since tabPanel(tabTool) reads it. With another tab in view the new
    // panel waits until the tool tab is chosen.
    FActiveToolSettingsElement = panel;
    if (tabControlOverallEditSwitch->currentIndex() == tabTool)
        showTabPanel(tabTool);
}

// Puts the tab's panel into the scroll box. It does not move the tab strip; showTab does both.
void TDlgToolOptions::showTabPanel(int32_t tab)
{
    // A hidden window keeps its old panel. Qt already reports the window as visible inside
    // showEvent, so the call made there gets past this check.
    if (!isVisible())
        return;
    QWidget *panel = tabPanel(tab);
    if (panel == nullptr || panel == FCurrentSettingsElement)
        return;
    // This must come before setWidget, because QScrollArea deletes the widget it holds when it is
    // given another, and the panels have to last as long as the window.
    detachCurrentPanel();
    panel->show();
    scrollBox->setWidget(panel);
    FCurrentSettingsElement = panel;
    // The focus moves just when this window is the active form, so a tool change made elsewhere
    // does not pull the keyboard away.
    if (getActiveToolingForm() == this)
        focusFirstTabStop(panel);
    fitCurrentPanel();
}

void TDlgToolOptions::showTab(int32_t tab)
{
    // With the signal blocked, showTabPanel runs once, by the direct call. That call is needed
    // anyway, as setCurrentIndex emits nothing when the tab is already current.
    const QSignalBlocker blocker(tabControlOverallEditSwitch);
    tabControlOverallEditSwitch->setCurrentIndex(tab);
    showTabPanel(tab);
}

// Returns the panel in view to the store and leaves the scroll box empty. With no panel in view it
// does nothing, so it can be called repeatedly.
void TDlgToolOptions::detachCurrentPanel()
{
    if (FCurrentSettingsElement == nullptr)
        return;
    try {
        // Takes the focus from a control inside the panel while the panel is still in place, so
        // that control gets its focus-out event before the move.
        if (getActiveToolingForm() == this)
            FCurrentSettingsElement->setFocus();
        // takeWidget gives up the scroll box's ownership without deleting the panel.
        if (scrollBox->widget() == FCurrentSettingsElement)
            scrollBox->takeWidget();
        // Gives the panel an owner again and, as with every QWidget::setParent, hides it.
        FCurrentSettingsElement->setParent(FPanelStore);
    } catch (...) {
        // A failed detach must not stop the switch to the next panel.
    }
    // Cleared after a failure too, so that the next panel can take the place.
    FCurrentSettingsElement = nullptr;
}

void TDlgToolOptions::fitCurrentPanel()
{
    // The scroll box sizes its widget to its viewport, never below the panel's minimum size.
    if (FCurrentSettingsElement != nullptr)
        FCurrentSettingsElement->updateGeometry();
}

// Reads the state from the project instead of from the event. Without a project or a floating
// definition the strip is hidden.
void TDlgToolOptions::updateFloatingSelectionPanel()
{
    bool active = false;
    if (currentProject != nullptr)
        if (TFloatingPixelDefinition *floating = currentProject->floatingPixelDefinition())
            active = floating->isActive();
    panelFloatingSelection->setVisible(active);
}

void TDlgToolOptions::btnFixateFloatingSelectionClick()
{
    TToolManager *tools = toolManager();
    TCanvasTool *tool = tools != nullptr ? tools->getActiveTool(false) : nullptr;
    const TToolIdentifier id = tool != nullptr ? tool->getId() : tlUndefined;
    // These tools complete the pixels through their own finish(). The tool is not null here,
    // because a missing tool has the id tlUndefined.
    if (id == tlFourPointPixelTransformation || id == tlRotatePixels || id == tlScalePixels || id == tlSkewPixels) {
        tool->finish();
        return;
    }
    if (currentProject == nullptr)
        return;
    TFloatingPixelDefinition *floating = currentProject->floatingPixelDefinition();
    // The last argument is false for pixels that came from a paste and true for others.
    if (floating != nullptr && floating->isActive())
        TFloatingSelectionUtils::fixate(*currentProject, false, !floating->createdByPaste());
}

void TDlgToolOptions::btnCancelFloatingSelectionClick()
{
    TToolManager *tools = toolManager();
    TCanvasTool *tool = tools != nullptr ? tools->getActiveTool(false) : nullptr;
    // A tool found here implies a manager, so tools needs no check of its own.
    if (tool != nullptr && tool->getId() == tlFourPointPixelTransformation) {
        tools->stopActiveTool();
        return;
    }
    if (currentProject != nullptr)
        TFloatingSelectionUtils::abort(*currentProject);
}

void TDlgToolOptions::showEvent(QShowEvent *event)
{
    TToolingForm::showEvent(event);
    // Qt also sends show events when a minimised window is restored, so the hook can be told true
    // more than once in a row.
    if (visibilityHook())
        visibilityHook()(true);
    // Makes up for tab and tool changes made while hidden. If the right panel is still in the
    // scroll box, nothing happens.
    showTabPanel(tabControlOverallEditSwitch->currentIndex());
}

// The current panel stays in the scroll box while the window is hidden, ready for the next show.
void TDlgToolOptions::hideEvent(QHideEvent *event)
{
    TToolingForm::hideEvent(event);
    if (visibilityHook())
        visibilityHook()(false);
}

void TDlgToolOptions::resizeEvent(QResizeEvent *event)
{
    TToolingForm::resizeEvent(event);
    fitCurrentPanel();
}

void TDlgToolOptions::keyPressEvent(QKeyEvent *event)
{
    // Escape never closes this window.
    if (event->key() == Qt::Key_Escape) {
        // An accepted key event is not passed on to the parent widget.
        event->accept();
        return;
    }
    // Help explains the settings in view, not only the window.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier && showHelpContext(activeHelpContext())) {
        event->accept();
        return;
    }
    TToolingForm::keyPressEvent(event);
}

// --- event handler ------------------------------------------------------------------------------

bool TDlgToolOptionsAppEventHandler::canProcess(TAppEvent &event)
{
    // Lets through tool events with at least one of four elements, and below them project events
    // about the floating selection. process() relies on this filter, so a new event type needs a
    // branch there as well.
    if (auto *tool = dynamic_cast<TToolEvent *>(&event)) {
        const TToolEventElementsSet e = tool->elements();
        return e.contains(teToolChanged) || e.contains(teToolSettingsRequested) ||
               e.contains(teLockGridSettingsRequested) || e.contains(teSymmetrySettingsRequested);
    }
    if (auto *project = dynamic_cast<TProjectEvent *>(&event))
        return project->elements().contains(peFloatingSelectionStateChanged);
    return false;
}

void TDlgToolOptionsAppEventHandler::process(TAppEvent &event)
{
    if (auto *tool = dynamic_cast<TToolEvent *>(&event)) {
        const TToolEventElementsSet e = tool->elements();
        // The tool change is handled before the requests, so an event carrying both opens the
        // window with the new tool's panel.
        if (e.contains(teToolChanged))
            FDialog->selectToolPanel(tool->toolIdentifier());
        // The requests are handled in this order without stopping at the first, so the last one
        // wins: tool settings together with symmetry ends on the symmetry tab.
        const std::pair<TToolEventElements, int32_t> requests[] = {
            {teToolSettingsRequested, TDlgToolOptions::tabTool},
            {teLockGridSettingsRequested, TDlgToolOptions::tabLockGrid},
            {teSymmetrySettingsRequested, TDlgToolOptions::tabSymmetry}};
        for (const auto &[element, tab] : requests)
            if (e.contains(element)) {
                // The window is shown first, because showTabPanel ignores a hidden one.
                FDialog->setVisible(true);
                FDialog->showTab(tab);
            }
        return;
    }
    // Past the filter in canProcess, an event that is not a tool event concerns the floating
    // selection.
    FDialog->updateFloatingSelectionPanel();
}
