#include "commands/ui/DlgFloatingPalette.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/ClipboardUtils.h"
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

TDlgFloatingPalette *theInstance = nullptr;

// Render options of the pages: markers + transparent colour (17), + selection and marks (27).
constexpr int32_t pickRenderOptions = 17;
constexpr int32_t editRenderOptions = 27;
constexpr int32_t stencilRenderOptions = 21;

class TDlgFloatingPaletteAppEventHandler : public TAppEventHandler {
public:
    explicit TDlgFloatingPaletteAppEventHandler(TDlgFloatingPalette &window) : FWindow(window) {}
    bool canProcess(TAppEvent &event) override
    {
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
    setMouseTracking(true);
    setMinimumSize(48, 48);
}

void TPaletteBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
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

void TPaletteBox::leaveEvent(QEvent *)
{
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

    PageControlModes = new QTabWidget(clientArea());
    const char *pageNames[] = {"RGB", "HSL", "Edit", "Contrast", "Stencil"};
    for (int32_t i = 0; i < 5; ++i) {
        auto *page = new QWidget(PageControlModes);
        if (i == pgEdit)
            buildEditPage(page);
        PageControlModes->addTab(page, QString::fromLatin1(pageNames[i]));
    }
    layout->addWidget(PageControlModes);

    auto *lower = new QWidget(clientArea());
    auto *lowerLayout = new QHBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    btnRemapColors = new QPushButton(QStringLiteral("Remap"), lower);
    editWebColor = new QLineEdit(QStringLiteral("FFFFFF"), lower);
    editWebColor->setMaxLength(6);
    editWebColor->setEnabled(false);
    tabControlOverallEditSwitch = new QTabBar(lower);
    tabControlOverallEditSwitch->addTab(QStringLiteral("Select"));
    tabControlOverallEditSwitch->addTab(QStringLiteral("Edit"));
    lowerLayout->addWidget(btnRemapColors);
    lowerLayout->addWidget(editWebColor);
    lowerLayout->addWidget(tabControlOverallEditSwitch);
    layout->addWidget(lower);

    auto *extraMenu = new QMenu(this);
    auto addCheck = [extraMenu](const QString &text, bool checked) {
        QAction *action = extraMenu->addAction(text);
        action->setCheckable(true);
        action->setChecked(checked);
        return action;
    };
    miAutoSelectFirstColor = addCheck(QStringLiteral("Pick the drawing colour on every page"), true);
    miAutoApplyColorMovementsToPixels = addCheck(QStringLiteral("Pixels follow moved colours"), true);
    miAutoCommitMovement = addCheck(QStringLiteral("Store a movement on release"), true);
    connect(miAutoApplyColorMovementsToPixels, &QAction::toggled, this,
            [this](bool on) { FEditArea.autoApplyColorMovementsToPixels = on; });
    connect(miAutoCommitMovement, &QAction::toggled, this, [this](bool on) { FEditArea.autoCommitMovement = on; });
    setExtraFunctions(extraMenu);

    UpdateTimer = new QTimer(this);
    UpdateTimer->setSingleShot(true);
    UpdateTimer->setInterval(100);
    connect(UpdateTimer, &QTimer::timeout, this, [this] {
        FEditArea.writePreviewPalette();
        dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(this, TUiUpdateElementsSet{ueColorPalettes}));
    });
    FEditArea.onPreviewChanged = [this] { UpdateTimer->start(); };

    connect(tabControlOverallEditSwitch, &QTabBar::currentChanged, this, [this](int) { applyAreaSwitch(); });
    connect(PageControlModes, &QTabWidget::currentChanged, this, [this](int index) { pageChanged(index); });

    if (isAppEventQueueInitialized())
        FEventHandler = appEventQueue().addHandler(std::make_unique<TDlgFloatingPaletteAppEventHandler>(*this));
    theInstance = this;
    applyAreaSwitch();
}

TDlgFloatingPalette::~TDlgFloatingPalette()
{
    if (theInstance == this)
        theInstance = nullptr;
    if (FEventHandler && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FEventHandler);
    FEditArea.onPreviewChanged = nullptr;
}

TDlgFloatingPalette *TDlgFloatingPalette::instance()
{
    return theInstance;
}

void TDlgFloatingPalette::buildEditPage(QWidget *page)
{
    auto *layout = new QHBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    auto makeButton = [page, layout](const QString &text) {
        auto *button = new QToolButton(page);
        button->setText(text);
        button->setAutoRaise(true);
        layout->addWidget(button);
        return button;
    };
    btnSingleSelectCE = makeButton(QStringLiteral("1"));
    btnRangeSelectionCE = makeButton(QStringLiteral("-"));
    btnRectangleSelectionCE = makeButton(QStringLiteral("#"));
    const std::pair<QToolButton *, TColorSelectionMode> selectionButtons[] = {
        {btnSingleSelectCE, csmSingle}, {btnRangeSelectionCE, csmFloating}, {btnRectangleSelectionCE, csmRectangle}};
    auto *selectionGroup = new QActionGroup(this);
    for (const auto &[button, mode] : selectionButtons) {
        auto *action = new QAction(button->text(), selectionGroup);
        action->setCheckable(true);
        button->setDefaultAction(action);
        connect(action, &QAction::triggered, this, [this, mode = mode] {
            FEditArea.selectionModeChanged(mode);
            render();
            updateEditActions();
        });
    }
    btnSingleSelectCE->defaultAction()->setChecked(true);

    // One check group that may also be all unchecked.
    auto *dragGroup = new QActionGroup(this);
    dragGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    auto makeDragAction = [this, dragGroup, &makeButton](const QString &text, TColorTransportMode mode) {
        auto *action = new QAction(text, dragGroup);
        action->setCheckable(true);
        makeButton(text)->setDefaultAction(action);
        connect(action, &QAction::triggered, this, [this, action, mode] {
            FEditArea.setDragAction(action->isChecked() ? mode : ctmRemove);
            updateEditActions();
        });
        return action;
    };
    actionCopyAndBlackenSourceOnDrag = makeDragAction(QStringLiteral("Cut"), ctmRemove);
    actionCopyOnDrag = makeDragAction(QStringLiteral("Copy"), ctmCopy);
    actionSwapOnDrag = makeDragAction(QStringLiteral("Swap"), ctmSwap);
    actionMoveOnDrag = makeDragAction(QStringLiteral("Move"), ctmMove);
    actionMoveOnDrag->setChecked(true);
    FEditArea.setDragAction(ctmMove);

    PopupMenuColorEdit = new QMenu(this);
    auto addAction = [this](const QString &text, std::function<void()> run) {
        QAction *action = PopupMenuColorEdit->addAction(text);
        connect(action, &QAction::triggered, this, std::move(run));
        return action;
    };
    ActionFlipColors = addAction(QStringLiteral("Mirror"), [this] { runStoring(&TPaletteEditArea::flipColors); });
    ActionGrayColors = addAction(QStringLiteral("Grey"), [this] { runStoring(&TPaletteEditArea::grayColors); });
    ActionInvertColors = addAction(QStringLiteral("Invert"), [this] { runStoring(&TPaletteEditArea::invertColors); });
    ActionBlacken = addAction(QStringLiteral("Black"), [this] { runStoring(&TPaletteEditArea::blackenColors); });
    ActionRampRgb = addAction(QStringLiteral("Ramp RGB"), [this] {
        FEditArea.rampSelection(false);
        render();
        updateEditActions();
    });
    ActionRampHsl = addAction(QStringLiteral("Ramp HSL"), [this] {
        FEditArea.rampSelection(true);
        render();
        updateEditActions();
    });
    QMenu *sortMenu = PopupMenuColorEdit->addMenu(QStringLiteral("Sort"));
    QAction **sortActions[] = {&ActionSortByBrightness, &ActionSortByHue,        &ActionSortBySaturation,
                               &ActionSortByColor,      &ActionSortByPopularity, &ActionSortByAppearance};
    const char *sortNames[] = {"By brightness", "By hue", "By saturation", "By colour", "By popularity", "By appearance"};
    for (int32_t kind = 0; kind < 6; ++kind) {
        *sortActions[kind] = sortMenu->addAction(QString::fromLatin1(sortNames[kind]));
        connect(*sortActions[kind], &QAction::triggered, this, [this, kind] {
            FEditArea.sortSelection(kind);
            render();
            updateEditActions();
        });
    }
    PopupMenuColorEdit->addSeparator();
    ActionShowUnusedColors = addAction(QStringLiteral("Show unused colours"), [this] {
        FEditArea.showUnusedColors(ActionShowUnusedColors->isChecked());
        render();
    });
    ActionShowUnusedColors->setCheckable(true);
    ActionSelectUnusedColors = addAction(QStringLiteral("Select unused colours"), [this] {
        btnSingleSelectCE->defaultAction()->setChecked(true);
        FEditArea.selectUnusedColors();
        render();
        updateEditActions();
    });
    ActionSelectAll = addAction(QStringLiteral("Select all"), [this] {
        FEditArea.selectAll();
        render();
        updateEditActions();
    });
    ActionSelectNone = addAction(QStringLiteral("Select none"), [this] {
        FEditArea.selectNone();
        render();
        updateEditActions();
    });
    ActionInvertSelection = addAction(QStringLiteral("Invert selection"), [this] {
        FEditArea.invertSelection();
        render();
        updateEditActions();
    });
    PopupMenuColorEdit->addSeparator();
    ActionCopyColors = addAction(QStringLiteral("Copy colours"), [this] { FEditArea.copyColorsToClipboard(); });
    ActionPasteColors = addAction(QStringLiteral("Paste colours"), [this] {
        FEditArea.pasteColorsFromClipboard();
        render();
        updateEditActions();
    });
    // The window's shortcuts reach the actions only while they belong to it.
    addActions(PopupMenuColorEdit->actions());

    btnMenuColorEdit = makeButton(QStringLiteral("..."));
    btnMenuColorEdit->setMenu(PopupMenuColorEdit);
    btnMenuColorEdit->setPopupMode(QToolButton::InstantPopup);
    layout->addStretch(1);
    btnOkCE = new QPushButton(QStringLiteral("OK"), page);
    btnCancelCE = new QPushButton(QStringLiteral("Cancel"), page);
    layout->addWidget(btnOkCE);
    layout->addWidget(btnCancelCE);
    connect(btnOkCE, &QPushButton::clicked, this, [this] {
        FEditArea.actionFinalizePendingCEOperations();
        render();
        updateEditActions();
    });
    connect(btnCancelCE, &QPushButton::clicked, this, [this] {
        FEditArea.cancelEditOperations();
        render();
        updateEditActions();
    });
}

bool TDlgFloatingPalette::isEditAreaActive() const
{
    return tabControlOverallEditSwitch->currentIndex() == 1;
}

void TDlgFloatingPalette::runStoring(bool (TPaletteEditArea::*operation)())
{
    (FEditArea.*operation)();
    render();
    updateEditActions();
}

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
    FEditArea.grid().resize(std::max(PaintboxPalette->width(), 48), std::max(PaintboxPalette->height(), 48));
    render();
}

void TDlgFloatingPalette::applyAreaSwitch()
{
    const bool edit = isEditAreaActive();
    PageControlModes->setVisible(edit);
    pageChanged(edit ? PageControlModes->currentIndex() : pgRGB);
}

void TDlgFloatingPalette::pageChanged(int index)
{
    if (FPreviousPage != index && FEditArea.project())
        FEditArea.finalizePendingOperations();
    FPreviousPage = index;
    const bool edit = isEditAreaActive();
    TPaletteEditDisplay &grid = FEditArea.grid();
    if (!edit || index == pgRGB || index == pgHSL) {
        grid.setRenderOptions(pickRenderOptions);
        editWebColor->setEnabled(true);
    } else if (index == pgStencil) {
        grid.setRenderOptions(stencilRenderOptions);
        grid.setSelectionMode(csmSingle);
        editWebColor->setEnabled(false);
    } else {
        grid.setRenderOptions(editRenderOptions);
        editWebColor->setEnabled(false);
    }
    showTabHint();
    render();
    updateEditActions();
}

void TDlgFloatingPalette::showTabHint()
{
    static const char *hints[] = {"STRING_CONST.floatingPalette.hint.editRGB", "STRING_CONST.floatingPalette.hint.editHSL",
                                  "STRING_CONST.floatingPalette.hint.dragDrop",
                                  "STRING_CONST.floatingPalette.hint.editContrast",
                                  "STRING_CONST.floatingPalette.hint.editStencil"};
    const int32_t page = PageControlModes->currentIndex();
    const QString text = isEditAreaActive() && page >= 0 && page < 5 ? getTextValue(QString::fromLatin1(hints[page]))
                                                                      : QString();
    lblColorDetails->setText(text);
    lblColorDetails->setToolTip(text);
}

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
    TPaletteEditArea &area = const_cast<TPaletteEditArea &>(FEditArea);
    if (area.bitmapStatistics().upToDate) {
        const int32_t count = area.bitmapStatistics().colorCounts()[size_t(index)];
        text += count > 0 ? QStringLiteral(" used:%1").arg(count) : QStringLiteral(" unused");
    }
    return text;
}

void TDlgFloatingPalette::updateEditActions()
{
    const TPaletteEditDisplay &grid = FEditArea.grid();
    const bool pending = FEditArea.isEditPending();
    const bool moving = grid.isMovementActive();
    const bool selected = grid.isSelectionActive();
    btnOkCE->setVisible(pending);
    btnCancelCE->setVisible(pending);
    for (QAction *action : {actionMoveOnDrag, actionCopyOnDrag, actionSwapOnDrag, actionCopyAndBlackenSourceOnDrag,
                            ActionSortByBrightness, ActionSortByHue, ActionSortBySaturation, ActionSortByColor,
                            ActionSortByPopularity, ActionSortByAppearance})
        action->setEnabled(!moving);
    for (QAction *action : {ActionFlipColors, ActionRampRgb, ActionRampHsl})
        action->setEnabled(!moving && grid.firstSelected() >= 0);
    for (QAction *action : {ActionGrayColors, ActionInvertColors, ActionBlacken, ActionCopyColors})
        action->setEnabled(!moving && selected);
}

bool TDlgFloatingPalette::loadDataFromProject()
{
    FEditArea.loadDataFromProject(currentProject);
    if (sharedGlobalUIValues) {
        FEditArea.grid().setForegroundColor(sharedGlobalUIValues->getForegroundDrawingColor());
        FEditArea.grid().setBackgroundColor(sharedGlobalUIValues->getBackgroundDrawingColor());
    }
    updateGridLayout();
    updateEditActions();
    return true;
}

void TDlgFloatingPalette::handleAppEvent(TAppEvent &event)
{
    if (auto *update = dynamic_cast<TUiUpdateEvent *>(&event)) {
        // The window's own announcements must not rebind it (that would drop a pending edit).
        if (update->sender() == this || update->sender() == &FEditArea)
            return;
        if (update->elements().contains(uePixelSelectionChanged) || update->elements().contains(ueColorPalettes))
            loadDataFromProject();
        return;
    }
    if (dynamic_cast<TDrawingColorChangedEvent *>(&event) && sharedGlobalUIValues) {
        const int32_t foreground = sharedGlobalUIValues->getForegroundDrawingColor();
        const int32_t background = sharedGlobalUIValues->getBackgroundDrawingColor();
        TPaletteEditDisplay &grid = FEditArea.grid();
        if (foreground != grid.getForegroundColor() || background != grid.getBackgroundColor()) {
            grid.setForegroundColor(foreground);
            grid.setBackgroundColor(background);
            render();
        }
    }
}

void TDlgFloatingPalette::selectColor(int32_t index, bool select)
{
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
    FEditArea.cancelPendingOperations();
    render();
    updateEditActions();
}

void TDlgFloatingPalette::finalizePendingOperations()
{
    FEditArea.finalizePendingOperations();
    render();
    updateEditActions();
}

int32_t TDlgFloatingPalette::getPreferredHeight(int32_t precalculated)
{
    if (precalculated < 250)
        return 250;
    if (precalculated <= 500)
        return 350;
    return 500;
}

void TDlgFloatingPalette::setDrawingColor(int32_t slot, bool foreground)
{
    if (!sharedGlobalUIValues)
        return;
    if (foreground)
        sharedGlobalUIValues->setForegroundDrawingColor(slot);
    else
        sharedGlobalUIValues->setBackgroundDrawingColor(slot);
    dispatchAppEventIfRunning(std::make_unique<TDrawingColorChangedEvent>());
}

void TDlgFloatingPalette::gridMousePress(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    const int32_t slot = FEditArea.grid().getColorIndex(p.x(), p.y(), true);
    const bool left = event->button() == Qt::LeftButton;
    const bool right = event->button() == Qt::RightButton;
    if (miAutoSelectFirstColor->isChecked() && (left || right))
        setDrawingColor(slot, left);
    const int32_t page = PageControlModes->currentIndex();
    if (!isEditAreaActive() || page == pgRGB || page == pgHSL) {
        FEditArea.commitPaletteChange();
        if (left || right)
            setDrawingColor(slot, left);
        FEditArea.grid().setForegroundColor(sharedGlobalUIValues ? sharedGlobalUIValues->getForegroundDrawingColor()
                                                                 : FEditArea.grid().getForegroundColor());
        render();
        return;
    }
    if (page != pgEdit)
        return;
    if (left) {
        TShiftState shift;
        if (event->modifiers() & Qt::ShiftModifier)
            shift.include(ssShift);
        if (event->modifiers() & Qt::ControlModifier)
            shift.include(ssCtrl);
        FEditArea.mouseDownLeft(slot, shift);
        render();
        updateEditActions();
    } else if (right && !miAutoSelectFirstColor->isChecked()) {
        PopupMenuColorEdit->popup(event->globalPosition().toPoint());
    }
}

void TDlgFloatingPalette::gridMouseMove(QMouseEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier)
        return;
    const QPoint p = event->position().toPoint();
    TPaletteEditDisplay &grid = FEditArea.grid();
    const int32_t clamped = grid.getColorIndex(p.x(), p.y(), true);
    lblColorDetails->setText(getSlotDetailsText(clamped));
    if (!isEditAreaActive() || PageControlModes->currentIndex() != pgEdit)
        return;
    if (event->buttons() & Qt::LeftButton) {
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
    if (event->button() != Qt::LeftButton || !isEditAreaActive() || PageControlModes->currentIndex() != pgEdit)
        return;
    FEditArea.mouseUp();
    render();
    updateEditActions();
}

void TDlgFloatingPalette::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        cancelPendingOperations();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        FEditArea.actionFinalizePendingCEOperations();
        render();
        updateEditActions();
        event->accept();
        return;
    }
    TToolingForm::keyPressEvent(event);
}

void TDlgFloatingPalette::showEvent(QShowEvent *event)
{
    TToolingForm::showEvent(event);
    loadDataFromProject();
}

void TDlgFloatingPalette::hideEvent(QHideEvent *event)
{
    finalizePendingOperations();
    TToolingForm::hideEvent(event);
}

void registerFloatingPaletteToolHooks()
{
    TPipetteHooks hooks = pipetteHooks();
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
    TPipetteHooks hooks = pipetteHooks();
    hooks.selectColorInPalette = nullptr;
    registerPipetteHooks(hooks);
    setEnsureStencilTabHook(nullptr);
}
