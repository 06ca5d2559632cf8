/*
 * Shows a project's layer stack as a scrolling column of rows, and turns clicks and drags on those
 * rows into changes of the stack. The list pairs each layer with a row, recycles rows through a
 * cache and places them by the fold state of the groups. Event filters carry the input: a row
 * watches its hit area and toggles, while the list watches the rows, the content and the drop
 * line. Changes of the stack's structure need redrawList(), which pairs the rows anew and then
 * repaints them; changes of a layer's state need only updateEntryVisualizations().
 */
#include "commands/ui/FrameLayerList.h"
#include "core/LanguageFile.h"
#include "core/ui/ReadableColors.h"
#include "core/ui/UiUtils.h"

#include <QApplication>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

#include "commands/CommandEvents.h"
#include "commands/LayerCommands.h"
#include "commands/ui/DlgLayerRenderOptions.h"
#include "commands/ui/DlgReduceColors.h"
#include "core/DialogService.h"
#include "core/GlobalDefinitions.h"
#include "core/TextTable.h"
#include "core/ui/VisualResources.h"
#include "history/LayerOperation.h"
#include "history/OperationHistory.h"
#include "history/SelectionUtils.h"
#include "image/FrameContainer.h"
#include "image/FramePlanes.h"
#include "project/ItemSelection.h"
#include "project/LayerEffects.h"
#include "project/LayerUtils.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

namespace {

// The list's highlight colours (0x00RRGGBB).
constexpr uint32_t activeItemRgb = 0x3784A8;   // RGB 55, 132, 168
constexpr uint32_t selectedItemRgb = 0x3F5A6E; // RGB 63, 90, 110

QColor rgbColor(uint32_t rgb)
{
    return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

// The button belongs to its parent, and its icon leaves a one-pixel margin on each side, so a
// 20-pixel button gets an 18-pixel icon. It takes no focus, so a click on it leaves the keyboard
// focus where it was.
QToolButton *makeToggle(QWidget *parent, const char *name, int32_t size)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFixedSize(size, size);
    button->setIconSize(QSize(size - 2, size - 2));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Without the resources or the wanted icon handler the button simply stays without an icon. The
// large set serves the 20-pixel buttons, the small one the 16-pixel buttons on panelOptions.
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

// The palette is copied, changed and set again, because palette() only gives read access. Without
// the auto fill a plain QWidget would not paint its own Window colour, and the highlight would not
// show.
void setRowColor(QWidget *row, const QColor &color)
{
    QPalette palette = row->palette();
    palette.setColor(QPalette::Window, color);
    row->setPalette(palette);
    row->setAutoFillBackground(true);
}

// QLabel draws its text in the WindowText role, so this role has to change, not Text or
// ButtonText.
void setLabelColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

// --- row ---------------------------------------------------------------------------------------

TFrameLayerListEntry::TFrameLayerListEntry(TFrameLayerList *frameLayerList, QWidget *parent)
    : QWidget(parent), FFrameLayerList(frameLayerList)
{
    // An option panel: its components' language-file keys carry its class name.
    setProperty(languageTextRootProperty, true);
    setObjectName(QStringLiteral("FrameLayerListEntry"));
    setFixedHeight(rowHeight);
    // The row takes drops and none of its children does, so Qt sends drag events over a child to
    // the row itself. They are handled by the event filter that the list installs in takeEntry().
    setAcceptDrops(true);

    labelTitle = new QLabel(this);
    labelTitle->setObjectName(QStringLiteral("labelTitle"));
    labelTitle->setTextFormat(Qt::PlainText);
    labelAdditionalInfo = new QLabel(this);
    labelAdditionalInfo->setObjectName(QStringLiteral("labelAdditionalInfo"));
    labelAdditionalInfo->setTextFormat(Qt::PlainText);
    QFont small = labelAdditionalInfo->font();
    small.setPixelSize(9);
    labelAdditionalInfo->setFont(small);
    bevelBottom = new QFrame(this);
    bevelBottom->setObjectName(QStringLiteral("bevelBottom"));
    bevelBottom->setFrameShape(QFrame::HLine);
    bevelBottom->setFrameShadow(QFrame::Sunken);
    // A transparent widget over the whole row collects the mouse input, so that a press on the
    // title, the info text or the bare background is handled in one place. The stacking order set
    // further down keeps the buttons clickable above it.
    labelDummyForOverallAccess = new QWidget(this);
    labelDummyForOverallAccess->setObjectName(QStringLiteral("labelDummyForOverallAccess"));
    labelDummyForOverallAccess->setAttribute(Qt::WA_TranslucentBackground);
    labelDummyForOverallAccess->setMouseTracking(false);

    // The two visibility toggles share one spot, as do the two lock buttons below.
    // updateVisualization() shows one of each pair, depending on whether a parent group is hidden
    // or locked.
    btnToggleVisibility = makeToggle(this, "btnToggleVisibility", 20);
    btnToggleVisibilityInactive = makeToggle(this, "btnToggleVisibilityInactive", 20);
    btnGroup = makeToggle(this, "btnGroup", 20);
    btnToggleVisibility->move(3, 3);
    btnToggleVisibilityInactive->move(3, 3);

    panelOptions = new QWidget(this);
    panelOptions->setObjectName(QStringLiteral("panelOptions"));
    panelOptions->setFixedSize(74, 22);
    btnLock = makeToggle(panelOptions, "btnLock", 16);
    btnLockInactive = makeToggle(panelOptions, "btnLockInactive", 16);
    btnEffects = makeToggle(panelOptions, "btnEffects", 16);
    btnLightTable = makeToggle(panelOptions, "btnLightTable", 16);
    btnGlobalPalette = makeToggle(panelOptions, "btnGlobalPalette", 16);
    btnLock->move(1, 2);
    btnLockInactive->move(1, 2);
    btnEffects->move(19, 2);
    btnLightTable->move(37, 2);
    btnGlobalPalette->move(55, 2);

    assignIcon(btnToggleVisibility, true, 140);
    assignIcon(btnToggleVisibilityInactive, true, 144);
    assignIcon(btnGroup, true, 60);
    assignIcon(btnLock, false, 56);
    assignIcon(btnLockInactive, false, 60);
    assignIcon(btnLightTable, false, 16);
    assignIcon(btnGlobalPalette, false, 12);
    assignIcon(btnEffects, false, 76);

    const QString visibilityHint =
        tr("Show or hide the layer.\nAlt: show this layer alone (solo), again: restore.\nCtrl: select its "
           "opaque pixels (Shift adds, Alt removes, Shift+Alt intersects).\nCtrl + right button: clear the "
           "selection.");
    btnToggleVisibility->setToolTip(visibilityHint);
    btnToggleVisibilityInactive->setToolTip(visibilityHint);
    btnLock->setToolTip(tr("Lock the layer"));
    btnLockInactive->setToolTip(btnLock->toolTip());
    btnEffects->setToolTip(tr("Layer effects on or off"));
    btnLightTable->setToolTip(tr("Show this layer on the light table"));
    btnGlobalPalette->setToolTip(tr("One palette for all frames of this layer"));
    btnGroup->setToolTip(tr("Fold or unfold the group"));

    setRowColor(this, palette().color(QPalette::Button));

    // Buttons above the hit area, the hit area above the labels.
    labelDummyForOverallAccess->raise();
    panelOptions->raise();
    btnToggleVisibility->raise();
    btnToggleVisibilityInactive->raise();
    btnGroup->raise();

    // panelOptions is watched too, so that the gaps between its buttons act like the rest of the
    // row. The visibility toggles are watched because their action depends on the mouse button and
    // modifiers, which the clicked signal does not carry.
    for (QObject *target : {static_cast<QObject *>(labelDummyForOverallAccess), static_cast<QObject *>(panelOptions),
                            static_cast<QObject *>(btnToggleVisibility),
                            static_cast<QObject *>(btnToggleVisibilityInactive)})
        target->installEventFilter(this);

    connect(btnLock, &QToolButton::clicked, this, [this] { lockClick(false); });
    connect(btnLockInactive, &QToolButton::clicked, this, [this] { lockClick(true); });
    connect(btnLightTable, &QToolButton::clicked, this, [this] { lightTableClick(); });
    connect(btnGroup, &QToolButton::clicked, this, [this] { groupMouseUp(); });
    connect(btnEffects, &QToolButton::clicked, this, [this] { effectsClick(); });
    connect(btnGlobalPalette, &QToolButton::clicked, this, [this] { globalPaletteClick(); });
}

TFrameLayerListEntry::~TFrameLayerListEntry() = default;

TProject *TFrameLayerListEntry::project() const
{
    return FFrameLayerList ? FFrameLayerList->project() : nullptr;
}

TProjectLayerStack *TFrameLayerListEntry::layerStack() const
{
    return FFrameLayerList ? FFrameLayerList->layerStack() : nullptr;
}

// Returns the layer this row stands for, or null when the row is unassigned or the layer is no
// longer on the stack. Callers have to test the result, and fetch it again after anything that
// runs an event loop. With an id the answer may be a newer object than FLayer.
TProjectLayer *TFrameLayerListEntry::layerEntry() const
{
    TProjectLayerStack *stack = layerStack();
    if (!FLayer || !stack)
        return nullptr;
    // Looked up on the stack: a layer that left it may be freed before the list is told.
    if (!FLayerId.isEmpty())
        return stack->getLayerById(FLayerId);
    return stack->getLayerPosition(FLayer) >= 0 ? FLayer : nullptr;
}

// The id is copied at once, so that later lookups do not have to read the layer through a pointer
// that may have gone stale. Null clears both values, and the row then matches no layer in shows().
void TFrameLayerListEntry::setLayerEntry(TProjectLayer *layer)
{
    FLayer = layer;
    FLayerId = layer ? layer->id() : QString();
}

// The id is compared first, so a row still matches after its layer was replaced by another object
// with the same id. The address decides only when the row has no id.
bool TFrameLayerListEntry::shows(const TProjectLayer &layer) const
{
    return FLayerId.isEmpty() ? FLayer == &layer : FLayerId == layer.id();
}

void TFrameLayerListEntry::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    labelDummyForOverallAccess->setGeometry(0, 0, width(), rowHeight);
    bevelBottom->setGeometry(-1, 26, width() + 2, 2);
    panelOptions->move(width() - panelOptions->width() - 2, 3);
    layoutTitle();
}

// Indents the title by the layer's nesting. At level 2 the content starts two groupIndent steps to
// the right; on a group the fold button takes that place and the title moves one step further. The
// width is what remains before the options: a row of 300 with left at 30 gives 300 - 30 - 74 - 4 =
// 192. A narrow or deeply nested row keeps at least 10 pixels.
void TFrameLayerListEntry::layoutTitle()
{
    int32_t left = contentLeft;
    if (const TProjectLayer *layer = layerEntry()) {
        const int32_t level = layer->getGroupingLevel();
        left = contentLeft + groupIndent * level;
        btnGroup->move(left, 3);
        if (layer->layerType() == TProjectLayer::ltGroup)
            left += groupIndent;
    }
    // 275 of 352 at design: the title stretches with the row and stops before the options.
    const int32_t titleWidth = std::max(10, width() - left - panelOptions->width() - 4);
    labelTitle->setGeometry(left, 1, titleWidth, 14);
    labelAdditionalInfo->setGeometry(left, 14, titleWidth, 12);
}

// Copies the layer's present state into the row and leaves the layer unchanged. The checkable
// buttons flip themselves when clicked, so the click handlers call this at their end to bring the
// buttons back to what the layer really holds. A row without a layer is left as it is.
void TFrameLayerListEntry::updateVisualization()
{
    TProjectLayer *layer = layerEntry();
    TProjectLayerStack *stack = layerStack();
    if (!layer || !stack)
        return;
    const bool active = layer->isActive();
    const bool visible = layer->isEffectivelyVisible();
    QFont font = labelTitle->font();
    font.setBold(active);
    labelTitle->setFont(font);
    const QPalette styled = QApplication::palette();
    QColor rowColor = styled.color(QPalette::Button);
    // The active row gets the strong colour when it is part of the selection or when nothing is
    // selected. If only other layers are selected, it keeps the plain button colour and is marked
    // by its bold title alone.
    if (active && (layer->isSelected() || stack->selection().isEmpty()))
        rowColor = rgbColor(activeItemRgb);
    else if (layer->isSelected())
        rowColor = rgbColor(selectedItemRgb);
    setRowColor(this, rowColor);

    // The name reads on its row's colour (the active row's blue is too light for white text); an
    // inactive hidden layer's name is greyed on purpose.
    QColor titleColor;
    if (active)
        titleColor = visible ? styled.color(QPalette::HighlightedText) : styled.color(QPalette::ButtonText);
    else
        titleColor = visible ? styled.color(QPalette::ButtonText)
                             : styled.color(QPalette::Disabled, QPalette::WindowText);
    if (active || visible)
        titleColor = readableTextColor(titleColor, rowColor);
    setLabelColor(labelTitle, titleColor);
    setLabelColor(labelAdditionalInfo, titleColor);

    labelTitle->setText(layer->caption());
    // The parts are joined only where they exist: opacity 50 with a blend mode gives "50% " and
    // the mode's name, and a single-image layer adds its caption after " - ". A fully opaque layer
    // shows no percentage.
    QString info;
    if (layer->opacity != 100)
        info = QString::number(layer->opacity) + QLatin1Char('%');
    if (layer->hasBlendMode()) {
        if (!info.isEmpty())
            info += QLatin1Char(' ');
        info += getTextValue(QStringLiteral("STRING_CONST.layers.blendMode.") + layer->blendModeId());
    }
    if (layer->layerType() == TProjectLayer::ltSingleFrame) {
        if (!info.isEmpty())
            info += QStringLiteral(" - ");
        info += getTextValue(QStringLiteral("STRING_CONST.layers.singleImageLayerType.caption"));
    }
    labelAdditionalInfo->setText(info);

    // Both toggles of a pair get the layer's own state, not the one inherited from its parents.
    // The shown button is thus right whichever it is, and lockClick() can rely on the two lock
    // buttons agreeing.
    const bool invisibleParent = layer->hasInvisibleParent();
    btnToggleVisibilityInactive->setVisible(invisibleParent);
    btnToggleVisibility->setVisible(!invisibleParent);
    btnToggleVisibility->setChecked(layer->isVisible());
    btnToggleVisibilityInactive->setChecked(layer->isVisible());
    const bool lockedParent = layer->hasLockedParent();
    btnLockInactive->setVisible(lockedParent);
    btnLock->setVisible(!lockedParent);
    btnLock->setChecked(layer->isLocked());
    btnLockInactive->setChecked(layer->isLocked());

    const bool group = layer->layerType() == TProjectLayer::ltGroup;
    btnGroup->setVisible(group);
    btnGroup->setChecked(group && layer->isOpened());

    // Layers without frames hide these three buttons and also uncheck the palette and light table
    // ones, so that a recycled row keeps nothing from the layer it showed before.
    const bool frames = layer->hasFrames();
    btnGlobalPalette->setVisible(frames);
    btnLightTable->setVisible(frames);
    btnEffects->setVisible(frames);
    btnGlobalPalette->setChecked(frames && layer->isIndexedColorTablesEqual());
    btnLightTable->setChecked(frames && layer->enableOnionSkin);
    TLayerEffectStack *effects = layer->effectStack();
    // The button is lit only when the layer's effects switch is on and at least one effect is
    // enabled. A switch that is on with no enabled effect therefore shows as off, and the next
    // click asks for the options dialog.
    btnEffects->setChecked(layer->supportsEffects() && effects && effects->enableEffects() &&
                           effects->isAnyEffectEnabled());
    layoutTitle();
}

void TFrameLayerListEntry::showDropIndicator(bool showOnTopEdge, int32_t targetGroupingLevel)
{
    if (FFrameLayerList)
        FFrameLayerList->showDropIndicator(this, showOnTopEdge, contentLeft + groupIndent * targetGroupingLevel);
}

// Translates a height within the row into a stack position, a parent group and the place of the
// drop line. On an ordinary row at position 3 the upper half gives position 3 and the lower half
// position 4, both within the row's own parent. On a group the lower half means into the group:
// position p + 1, with the group as parent and the line one level deeper. A row without a layer
// yields a default target.
TLayerDropTarget TFrameLayerListEntry::dropTargetAt(int32_t y) const
{
    TLayerDropTarget target;
    TProjectLayer *layer = layerEntry();
    TProjectLayerStack *stack = layerStack();
    if (!layer || !stack)
        return target;
    const int32_t h = rowHeight;
    const int32_t p = stack->getLayerPosition(layer);
    const int32_t n = stack->count();
    const int32_t level = layer->getGroupingLevel();
    if (layer->layerType() == TProjectLayer::ltGroup) {
        if (y < h / 2)
            return {p, layer->parentId(), true, level};
        // The lowest 5 pixels of a group that is the last accessible layer mean the end of the
        // stack at the top level. Otherwise the whole lower half would drop into the group,
        // leaving no spot on this row for a drop behind it.
        if (y > h - 6 && layer->isLastAccessibleLayer())
            return {n, QString(), false, 0};
        return {p + 1, layer->id(), false, level + 1};
    }
    if (p == 0 && y < h / 2)
        return {0, QString(), true, 0};
    if (y < h / 2)
        return {p, layer->parentId(), true, level};
    // On the last row of the stack the lowest 3 pixels target the end at the top level, outside
    // any group. This matters when that row sits in a group, since a drop on the empty part of the
    // list is refused.
    if (p == n - 1 && y > h - 4)
        return {n, QString(), false, 0};
    return {p + 1, layer->parentId(), false, level};
}

// Runs for each drag move over the row: it places the line where a drop would land, then scrolls
// if the row lies near an edge of the view. The names speak of the content: "scroll down" lowers
// the scroll position and brings earlier rows into view.
void TFrameLayerListEntry::dragOverAt(int32_t y)
{
    if (!FFrameLayerList)
        return;
    const TLayerDropTarget target = dropTargetAt(y);
    showDropIndicator(target.indicatorOnTopEdge, target.indicatorLevel);
    if (FFrameLayerList->isUpperLayerVisibleInScrollbox(this))
        FFrameLayerList->scrollDownOneLayerForDragging();
    else if (FFrameLayerList->isLowerLayerVisibleInScrollbox(this))
        FFrameLayerList->scrollUpOneLayerForDragging();
}

// Moves the selected layers, or copies of them, to the place under the pointer, as one step of the
// history. The source row only says whether to copy; what travels is the stack's selection, so the
// dragged row has to be selected before the drag starts, which hitAreaMouseMove() sees to.
void TFrameLayerListEntry::dragDropAt(int32_t y, TFrameLayerListEntry *source)
{
    TProject *target = project();
    TProjectLayerStack *stack = layerStack();
    if (!target || !stack || !layerEntry() || !source) {
        if (FFrameLayerList)
            FFrameLayerList->removeDropIndicator();
        return;
    }
    const TProjectLayer *activeBefore = stack->getActiveLayer();
    TOperationHistory *history = target->operationHistory();
    // The result tells whether this call opened the combined step. Only then is it closed or
    // rolled back below; a step opened further out stays in the hands of its opener.
    const bool opened = history->openCombinedOperation();
    auto structure = std::make_unique<TLayerStructureChangeOperation>(history, QString());
    // The structure has to be stored before the first copy or move, otherwise the step would hold
    // the changed stack instead of the one to return to.
    structure->store();
    history->append(std::move(structure));
    bool changed = false;
    if (source->dragCreatesCopies())
        changed = TLayerUtils::duplicateSelectedLayers(*target, true);
    // The zones are taken after the copies are in, so that the target counts them.
    const TLayerDropTarget drop = dropTargetAt(y);
    // The move stands before the "||" on purpose: with the operands swapped, a successful copy
    // would short-circuit the expression and the copies would never be moved to the drop point.
    changed = TLayerUtils::moveSelectedLayers(*stack, drop.targetPosition, drop.parentId) || changed;
    if (opened) {
        // A drop that moved and copied nothing leaves no step behind.
        if (changed)
            history->closeCombinedOperation();
        else
            history->rollbackCombinedOperation();
    }
    TFrameLayerList *list = FFrameLayerList;
    list->redrawList();
    list->removeDropIndicator();
    // A move may leave another layer active: the window shows the values of the one it edits.
    if (TProjectLayer *active = stack->getActiveLayer(); active != activeBefore && list->onSelectedLayerChangedCallback())
        list->onSelectedLayerChangedCallback()(active);
    dispatchUiUpdate(TUiUpdateElementsSet{ueActiveFramePixelDisplay});
}

// A start height of -1 means that no drag can begin, and only a left press arms it. Whether Alt
// was down is remembered here, so releasing the key during the drag does not turn a copy into a
// move. A double click without modifiers opens the layer settings and leaves the drag unarmed, so
// that the pointer's next move cannot start one.
void TFrameLayerListEntry::hitAreaMouseDown(Qt::MouseButton button, TShiftState shift, int32_t y, bool doubleClick)
{
    FMouseStartDragY = -1;
    FDragCreatesCopies = shift.contains(ssAlt);
    if (button != Qt::LeftButton)
        return;
    if (doubleClick && !shift.contains(ssShift) && !shift.contains(ssAlt) && !shift.contains(ssCtrl)) {
        if (TProject *target = project(); target && layerEntry())
            TLayerUtils::editLayerSettings(*target, layerEntry());
        return;
    }
    FMouseStartDragY = y;
}

// Starts a drag once the pointer has moved vertically by more than dragThreshold with the left
// button held; sideways movement does not count. The start height is reset first, so that one
// press starts at most one drag.
void TFrameLayerListEntry::hitAreaMouseMove(Qt::MouseButtons buttons, TShiftState shift, int32_t y)
{
    const TProjectLayer *layer = layerEntry();
    if (!(buttons & Qt::LeftButton) || FMouseStartDragY < 0 || !layer)
        return;
    if (std::abs(y - FMouseStartDragY) <= dragThreshold)
        return;
    FMouseStartDragY = -1;
    // A row that is already selected is left alone, so that a selection of several layers is
    // dragged as a whole.
    if (!layer->isSelected()) {
        // The held button is no modifier: the row is taken as a click takes it, as the active
        // layer, so that the window shows the values its edits now go to.
        shift.exclude(ssLeft);
        shift.exclude(ssRight);
        shift.exclude(ssMiddle);
        FFrameLayerList->selectLayer(shift, this);
    }
    FFrameLayerList->startDrag(this, FDragCreatesCopies);
}

// A release selects the row. Qt no longer lists the released button among the held ones, so a
// plain left click arrives with an empty shift state, which selectLayer() takes as "make active".
// The right button is added by hand to keep the two apart.
void TFrameLayerListEntry::hitAreaMouseUp(Qt::MouseButton button, TShiftState shift)
{
    FMouseStartDragY = -1;
    if (button == Qt::RightButton)
        shift.include(ssRight);
    if (FFrameLayerList && layerEntry())
        FFrameLayerList->selectLayer(shift, this);
}

// The row is selected before the menu opens, so that the menu's commands meet a selection that
// already took this click into account.
void TFrameLayerListEntry::hitAreaContextMenu(const QPoint &globalPosition)
{
    if (!FFrameLayerList || !layerEntry())
        return;
    FFrameLayerList->selectLayer(TShiftState{ssRight}, this);
    if (QMenu *menu = FFrameLayerList->popupMenu())
        menu->popup(globalPosition);
}

// Ctrl works on the pixel selection, Alt on solo mode, and a plain left click on visibility; Ctrl
// is tested first, so Ctrl with Alt removes from the selection instead of toggling solo. Without
// Ctrl, other buttons do nothing, except the right button together with Alt. Both visibility
// toggles behave the same here.
void TFrameLayerListEntry::visibilityMouseUp(Qt::MouseButton button, TShiftState shift, bool inactiveButton)
{
    Q_UNUSED(inactiveButton);
    TProject *target = project();
    TProjectLayerStack *stack = layerStack();
    TProjectLayer *layer = layerEntry();
    if (!target || !stack || !layer)
        return;
    if (shift.contains(ssCtrl)) {
        if (button == Qt::RightButton) {
            target->enablePixelSelection(false);
            dispatchUiUpdate(
                TUiUpdateElementsSet{ueCanvasOverlaysChanged, uePixelSelectionChanged, ueEnablePixelSelectionDisplay});
        } else if (button == Qt::LeftButton) {
            const bool withShift = shift.contains(ssShift);
            const bool withAlt = shift.contains(ssAlt);
            const TSelectionModificationMode mode = withShift && withAlt ? smmAnd
                                                    : withShift          ? smmAdd
                                                    : withAlt            ? smmRemove
                                                                         : smmSet;
            TSelectionUtilsUI::selectByTransparency(*target, *layer, mode);
        }
    } else if (button != Qt::LeftButton && !(button == Qt::RightButton && shift.contains(ssAlt))) {
        return;
    } else if (shift.contains(ssAlt)) {
        // Alt with either button shows only this layer, or brings the others back.
        if (stack->isSoloModeEnabled(layer->id()))
            stack->restoreSoloModeLayers(layer->id());
        else
            stack->enableSoloMode(layer->id());
        FFrameLayerList->updateEntryVisualizations();
    } else {
        // The stored solo state is dropped before visibility is changed by hand; kept, it could
        // later bring back a visibility that the user has since changed. The new state is the
        // opposite of the clicked layer's own, and setSelectedVisible() gets it together with that
        // layer.
        stack->emptySoloModeLayerStore();
        stack->setSelectedVisible(!layer->isVisible(), layer);
        FFrameLayerList->updateEntryVisualizations();
    }
    dispatchUiUpdate(TUiUpdateElementsSet{ueActiveFramePixelDisplay});
    updateVisualization();
}

void TFrameLayerListEntry::notifySettingsChanged(TProjectLayer *layer, bool projectChanged)
{
    if (FOnLayerSettingsChangedCallback)
        FOnLayerSettingsChangedCallback(layer, projectChanged);
}

// By the time clicked arrives, the pressed button has already flipped. A click on btnLockInactive
// leaves the hidden btnLock at its old state, so that one is flipped here and then carries the
// wanted state for both cases: an unlocked layer under a locked parent goes from false to true.
void TFrameLayerListEntry::lockClick(bool inactiveButton)
{
    TProjectLayerStack *stack = layerStack();
    TProjectLayer *layer = layerEntry();
    if (!stack || !layer)
        return;
    if (inactiveButton)
        btnLock->setChecked(!btnLock->isChecked());
    stack->lockSelected(btnLock->isChecked(), layer);
    // A lock guards the user's own work and records no step, like the lock command: the project
    // does not count as changed by it.
    notifySettingsChanged(layer, false);
    updateVisualization();
}

void TFrameLayerListEntry::lightTableClick()
{
    TProjectLayerStack *stack = layerStack();
    TProjectLayer *layer = layerEntry();
    if (!stack || !layer)
        return;
    stack->enableOnionSkinForSelected(btnLightTable->isChecked(), layer);
    notifySettingsChanged(layer);
    updateVisualization();
}

void TFrameLayerListEntry::groupMouseUp()
{
    if (TProject *target = project(); target && layerEntry())
        TLayerUtils::toggleLayerCollapseState(*target, layerEntry());
}

// Switching on a layer that has no enabled effect opens the options dialog first, because the
// switch alone would show nothing. In the other cases the click just sets the layer's effects
// switch to the button's new state.
void TFrameLayerListEntry::effectsClick()
{
    TProject *target = project();
    TProjectLayer *layer = layerEntry();
    if (!target || !layer || !layer->supportsEffects())
        return;
    const bool down = btnEffects->isChecked();
    TLayerEffectStack *effects = layer->effectStack();
    if (down && !effects->isAnyEffectEnabled()) {
        // The inner block destroys the dialog before the callbacks run, so they do not meet a
        // dialog that is still alive.
        int32_t result = mrCancel;
        {
            TDlgLayerRenderOptions dialog(window());
            dialog.initialize(target, layer);
            result = dialog.exec();
        }
        // OK recorded its step, which marks the project; Cancel put everything back.
        notifySettingsChanged(nullptr, false);
        if (result != mrOk) {
            // Nothing was chosen: the layer keeps its switch, the row shows it again.
            updateVisualization();
            notifySettingsChanged(layer, false);
            return;
        }
    }
    // The dialog's loop may have changed the stack meanwhile: the layer is looked up again.
    layer = layerEntry();
    if (!layer)
        return;
    effects = layer->effectStack();
    const bool enabledBefore = effects && effects->enableEffects();
    // OK with no effect enabled still leaves the switch off: down is true, but
    // isAnyEffectEnabled() is false.
    if (effects)
        effects->setEnableEffects(down && effects->isAnyEffectEnabled());
    updateVisualization();
    // The project counts as changed only if the switch really moved. The dialog's own changes are
    // already covered by the step it recorded.
    notifySettingsChanged(layer, effects && effects->enableEffects() != enabledBefore);
}

// Turns the shared palette of a layer's frames off if it is on. Otherwise it turns it on, and
// frames whose palettes really differ first go through the colour reduction dialog. The refusals,
// too, end in updateVisualization(), since the clicked button has already flipped and has to go
// back.
void TFrameLayerListEntry::globalPaletteClick()
{
    TProject *target = project();
    TProjectLayerStack *stack = layerStack();
    TProjectLayer *layer = layerEntry();
    if (!target || !stack || !layer || !layer->hasFrames()) {
        updateVisualization();
        return;
    }
    if (target->isTileMappingEnabled()) {
        showMessage(getTextValue(QStringLiteral("STRING_CONST.tileMapping.info.globalPaletteRequired")));
    } else if (!layer->framePlanes()->singleFrameInstance()) {
        TFrameContainer *colors = layer->framePlanes()->getPlane(fctIndexedColor);
        if (colors && colors->isPalettesEqual()) {
            layer->setIndexedColorTablesEqual(false);
            stack->setLayerColorPalettesEqual(false);
        } else {
            // isPalettesEqual() above is the state as set, while the scan compares what is there.
            // Palettes that already match need no reduction, and the dialog is skipped.
            if (colors && !colors->scanIfPalettesEqual()) {
                TDlgReduceColors dialog(window());
                dialog.project = target;
                dialog.layerSelection = flsCurrent;
                dialog.allowLayerSelectionChange = false;
                const int32_t result = dialog.exec();
                // The dialog's loop may have changed the stack meanwhile.
                if (layerEntry() != layer) {
                    updateVisualization();
                    return;
                }
                if (result == mrOk) {
                    target->reduceColors(flsCurrent, 0, layer->framePlanes()->getFrameCount(),
                                         dialog.colorPaletteSelectionMode, dialog.dither, dialog.numColorsToReduceTo);
                    target->backupActiveFrameData();
                }
            }
            // The flags come from a fresh scan and not from the click. A cancelled dialog leaves
            // the palettes different, so the layer's flag stays off and the button goes back up.
            layer->setIndexedColorTablesEqual(layer->scanIfIndexedColorTablesEqual());
            stack->setLayerColorPalettesEqual(stack->scanIfLayerColorPalettesEqual());
        }
        notifySettingsChanged(layer);
    }
    updateVisualization();
}

// Feeds the mouse events of the watched children to the row's handlers. Positions are mapped to
// row coordinates first, because the drag and drop heights are measured from the top of the row.
// Handled events return true and go no further: they neither flip the visibility toggles nor reach
// the content below, where a release would count as a click on the empty area.
bool TFrameLayerListEntry::eventFilter(QObject *watched, QEvent *event)
{
    const bool visibility = watched == btnToggleVisibility || watched == btnToggleVisibilityInactive;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (visibility)
            return true; // the toggle acts on the release, with its modifiers
        const QPoint rowPoint = static_cast<QWidget *>(watched)->mapTo(this, mouse->position().toPoint());
        hitAreaMouseDown(mouse->button(), shiftStateOf(mouse->modifiers(), mouse->buttons()), rowPoint.y(),
                         event->type() == QEvent::MouseButtonDblClick);
        return true;
    }
    case QEvent::MouseMove: {
        if (visibility)
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint rowPoint = static_cast<QWidget *>(watched)->mapTo(this, mouse->position().toPoint());
        hitAreaMouseMove(mouse->buttons(), shiftStateOf(mouse->modifiers(), mouse->buttons()), rowPoint.y());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const TShiftState shift = shiftStateOf(mouse->modifiers(), mouse->buttons());
        if (visibility) {
            // A release outside the button cancels the click, as it does on ordinary buttons. The
            // release is swallowed either way.
            if (static_cast<QWidget *>(watched)->rect().contains(mouse->position().toPoint()))
                visibilityMouseUp(mouse->button(), shift, watched == btnToggleVisibilityInactive);
            return true;
        }
        hitAreaMouseUp(mouse->button(), shift);
        return true;
    }
    case QEvent::ContextMenu:
        if (visibility)
            return true;
        hitAreaContextMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// --- list --------------------------------------------------------------------------------------

namespace {

// The dragged row travels as the list's and the row's addresses; only this process reads them.
QByteArray encodeDragSource(const TFrameLayerList *list, const TFrameLayerListEntry *entry)
{
    return QByteArray::number(quintptr(list)) + ' ' + QByteArray::number(quintptr(entry));
}

// The address from the drag data is never followed, only compared with the rows now in use. A drag
// from another list, a malformed text or a row that has gone back to the cache gives null, and the
// event filter then ignores the drag.
TFrameLayerListEntry *decodeDragSource(const QMimeData *data, const TFrameLayerList *list)
{
    if (!data || !data->hasFormat(QLatin1String(layerRowMimeType)))
        return nullptr;
    const QList<QByteArray> parts = data->data(QLatin1String(layerRowMimeType)).split(' ');
    if (parts.size() != 2 || parts[0].toULongLong() != quintptr(list))
        return nullptr;
    const quintptr address = parts[1].toULongLong();
    for (TFrameLayerListEntry *entry : list->entries())
        if (quintptr(entry) == address)
            return entry;
    return nullptr;
}

} // namespace

TFrameLayerList::TFrameLayerList(QWidget *parent) : QWidget(parent)
{
    // An option panel: its components' language-file keys carry its class name.
    setProperty(languageTextRootProperty, true);
    setObjectName(QStringLiteral("FrameLayerList"));
    ScrollBoxLayers = new QScrollArea(this);
    ScrollBoxLayers->setObjectName(QStringLiteral("ScrollBoxLayers"));
    ScrollBoxLayers->setFrameShape(QFrame::NoFrame);
    ScrollBoxLayers->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBoxLayers->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content is sized by hand from the number of visible rows, so the scroll area must not
    // stretch it.
    ScrollBoxLayers->setWidgetResizable(false);
    FContent = new QWidget;
    FContent->setObjectName(QStringLiteral("layerRows"));
    FContent->setAcceptDrops(true);
    ScrollBoxLayers->setWidget(FContent);
    ScrollBoxLayers->viewport()->installEventFilter(this);
    FContent->installEventFilter(this);

    panelDropIndicator = new QWidget(FContent);
    panelDropIndicator->setObjectName(QStringLiteral("panelDropIndicator"));
    panelDropIndicator->setFixedHeight(3);
    panelDropIndicator->setAutoFillBackground(true);
    QPalette lime = panelDropIndicator->palette();
    lime.setColor(QPalette::Window, QColor(0, 255, 0));
    panelDropIndicator->setPalette(lime);
    // The line lies above the rows and can end up right under the pointer. It takes drops and is
    // watched by the list, so that a drop on it still reaches the row it marks.
    panelDropIndicator->setAcceptDrops(true);
    panelDropIndicator->installEventFilter(this);
    panelDropIndicator->hide();

    dragScrollTimer = new QTimer(this);
    // The timer runs from construction on, not just during a drag. Scrolling at the edges is paced
    // by FDragScrollGranted and not by the rate at which drag moves arrive.
    dragScrollTimer->setInterval(100);
    connect(dragScrollTimer, &QTimer::timeout, this, &TFrameLayerList::dragScrollTimerTimer);
    dragScrollTimer->start();
}

TFrameLayerList::~TFrameLayerList()
{
    releaseEntries();
    // The rows are children of the content, which the scroll area frees.
}

void TFrameLayerList::setOnLayerSettingsChangedCallback(TLayerSettingsChangedCallback callback)
{
    FOnLayerSettingsChangedCallback = std::move(callback);
}

// A project is only stored here; the rows stay as they are until redrawList() pairs them with the
// new stack. Null gives all rows back to the cache before the stack pointer goes. The list does
// not own the project.
void TFrameLayerList::initialize(TProject *project)
{
    if (project) {
        FProject = project;
        FProjectLayerStack = &project->getLayerStack();
        return;
    }
    releaseEntries();
    FProject = nullptr;
    FProjectLayerStack = nullptr;
}

// Takes all rows out of use but keeps the widgets for takeEntry(). Clearing their layer is what
// stops a cached row from answering for its former one.
void TFrameLayerList::releaseEntries()
{
    for (TFrameLayerListEntry *entry : FLayerListEntries) {
        entry->hide();
        entry->setLayerEntry(nullptr);
        FListEntryCache.push_back(entry);
    }
    FLayerListEntries.clear();
    FLayerListEntryDropIndicatorTarget = nullptr;
    if (panelDropIndicator)
        panelDropIndicator->hide();
    setScrollPosition(0);
}

// Prefers a cached row and creates one only when the cache is empty. The caller has to assign the
// layer and the geometry, since a cached row comes back hidden and without a layer.
TFrameLayerListEntry *TFrameLayerList::takeEntry()
{
    if (!FListEntryCache.empty()) {
        TFrameLayerListEntry *entry = FListEntryCache.back();
        FListEntryCache.pop_back();
        return entry;
    }
    auto *entry = new TFrameLayerListEntry(this, FContent);
    entry->installEventFilter(this);
    // The list's callback is looked up at the time of the call, so rows created before it was set,
    // or before it was replaced, use the present one.
    entry->setOnLayerSettingsChangedCallback(
        [this](TProjectLayer *layer, bool projectChanged) {
            if (FOnLayerSettingsChangedCallback)
                FOnLayerSettingsChangedCallback(layer, projectChanged);
        });
    ++FCreatedEntryCount;
    return entry;
}

int32_t TFrameLayerList::scrollPosition() const
{
    return ScrollBoxLayers->verticalScrollBar()->value();
}

// Negative positions become 0, and the scroll bar itself limits the upper end to its current
// range. A position therefore has to be set after the content has its new height.
void TFrameLayerList::setScrollPosition(int32_t position)
{
    ScrollBoxLayers->verticalScrollBar()->setValue(std::max(0, position));
}

void TFrameLayerList::updateContentSize(int32_t visibleRows)
{
    FContent->resize(ScrollBoxLayers->viewport()->width(), visibleRows * TFrameLayerListEntry::rowHeight);
}

// Pairs rows with layers in stack order, keeping the row a layer already has. If the rows show A,
// B, C and the stack now holds C, A, D, then C and A keep their rows, D gets a cached or new one,
// and B's row goes to the cache after the loop.
void TFrameLayerList::refillEntries()
{
    // Resizing the content can resize the viewport, whose event calls updateEntryArrangements().
    // The flag holds that call off while the rows are only half rebuilt.
    FRefillInProgess = true;
    FContent->setUpdatesEnabled(false);
    const int32_t remembered = scrollPosition();
    // This copy shrinks as rows are claimed, so no row is given to two layers; what is left at the
    // end belongs to layers that are gone.
    std::vector<TFrameLayerListEntry *> unclaimed = FLayerListEntries;
    std::vector<TFrameLayerListEntry *> rows;
    int32_t visibleRows = 0;
    const int32_t width = ScrollBoxLayers->viewport()->width();
    if (FProjectLayerStack)
        for (const std::unique_ptr<TProjectLayer> &layer : FProjectLayerStack->layers()) {
            TFrameLayerListEntry *entry = nullptr;
            const auto found = std::find_if(unclaimed.begin(), unclaimed.end(),
                                            [&](TFrameLayerListEntry *e) { return e->shows(*layer); });
            if (found != unclaimed.end()) {
                entry = *found;
                unclaimed.erase(found);
            } else {
                entry = takeEntry();
            }
            // A row kept by identity may have shown an earlier object of the same layer.
            entry->setLayerEntry(layer.get());
            rows.push_back(entry);
            // Layers in a closed group keep a hidden row that takes up no height. With a closed
            // group in slot 0, its child is placed at slot 1 but hidden, and the next layer
            // outside is placed at slot 1 as well.
            const bool visible = layer->isAllParentFoldersOpened();
            entry->setGeometry(0, visibleRows * TFrameLayerListEntry::rowHeight, width,
                               TFrameLayerListEntry::rowHeight);
            entry->setVisible(visible);
            if (visible)
                ++visibleRows;
        }
    for (TFrameLayerListEntry *entry : unclaimed) {
        entry->hide();
        entry->setLayerEntry(nullptr);
        // A released row must not stay the target of the drop line, or a drop on the line would go
        // to a row without a layer.
        if (entry == FLayerListEntryDropIndicatorTarget)
            FLayerListEntryDropIndicatorTarget = nullptr;
        FListEntryCache.push_back(entry);
    }
    FLayerListEntries = std::move(rows);
    updateContentSize(visibleRows);
    // The scroll bar comes or goes with the new height; lay the area out now, so that the rows
    // below can follow the view's new width at once.
    QCoreApplication::sendPostedEvents(ScrollBoxLayers);
    QCoreApplication::sendPostedEvents(ScrollBoxLayers, QEvent::LayoutRequest);
    FContent->setUpdatesEnabled(true);
    // Only now does the scroll range match the new content; set earlier, the old position could be
    // cut to the old range.
    setScrollPosition(remembered);
    // A vertical scroll bar that came up narrows the view: the rows follow, so that their option
    // buttons stay visible.
    const int32_t clientWidth = ScrollBoxLayers->viewport()->width();
    if (!FLayerListEntries.empty() && clientWidth < FLayerListEntries.front()->width()) {
        for (TFrameLayerListEntry *entry : FLayerListEntries)
            entry->resize(clientWidth, TFrameLayerListEntry::rowHeight);
        FContent->resize(clientWidth, FContent->height());
    }
    FRefillInProgess = false;
}

// The order matters: the rows need their layers before they can show them.
void TFrameLayerList::redrawList()
{
    refillEntries();
    updateEntryVisualizations();
}

void TFrameLayerList::updateEntryVisualizations()
{
    for (TFrameLayerListEntry *entry : FLayerListEntries)
        entry->updateVisualization();
}

// Places the existing rows again after the view's width has changed, without pairing them anew. A
// row whose layer has left the stack is hidden and takes no space until the next refill.
void TFrameLayerList::updateEntryArrangements()
{
    if (FRefillInProgess)
        return;
    const int32_t remembered = scrollPosition();
    const int32_t width = ScrollBoxLayers->viewport()->width();
    int32_t visibleRows = 0;
    for (TFrameLayerListEntry *entry : FLayerListEntries) {
        const TProjectLayer *layer = entry->layerEntry();
        const bool visible = layer && layer->isAllParentFoldersOpened();
        entry->setGeometry(0, visibleRows * TFrameLayerListEntry::rowHeight, width, TFrameLayerListEntry::rowHeight);
        entry->setVisible(visible);
        if (visible)
            ++visibleRows;
    }
    FContent->resize(width, visibleRows * TFrameLayerListEntry::rowHeight);
    setScrollPosition(remembered);
}

void TFrameLayerList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ScrollBoxLayers->setGeometry(rect());
}

// Applies a click to the selection and, without any modifier or button in shift, makes the layer
// active as well. A right click thus selects without this method changing the active layer.
void TFrameLayerList::selectLayer(TShiftState shift, TFrameLayerListEntry *layerListEntry)
{
    if (!FProjectLayerStack || !layerListEntry || !layerListEntry->layerEntry())
        return;
    TProjectLayer *layer = layerListEntry->layerEntry();
    FProjectLayerStack->selection().processSelectAction(shift, FProjectLayerStack->getLayerPosition(layer));
    // The rows read isSelected() from their layers, so the new selection has to be copied there
    // before they are repainted.
    FProjectLayerStack->storeSelectionStatesToLayers();
    if (shift.isEmpty()) {
        FProjectLayerStack->setActiveLayer(layer, false);
        // With a callback set, the rows are not repainted here; refreshing the list is then up to
        // the receiver.
        if (FOnSelectedLayerChangedCallback)
            FOnSelectedLayerChangedCallback(layer);
        else
            updateEntryVisualizations();
    } else {
        updateEntryVisualizations();
    }
}

void TFrameLayerList::emptyAreaClick()
{
    if (!FProjectLayerStack)
        return;
    FProjectLayerStack->selectNone();
    updateEntryVisualizations();
}

// A row hidden in a closed group is not scrolled to, because its position is also that of the next
// visible row.
void TFrameLayerList::scrollToActiveLayer()
{
    if (TFrameLayerListEntry *entry = getActiveLayer())
        if (entry->isVisibleTo(FContent))
            ScrollBoxLayers->ensureWidgetVisible(entry, 0, 0);
    ScrollBoxLayers->viewport()->update();
}

TFrameLayerListEntry *TFrameLayerList::getActiveLayer() const
{
    const TProjectLayer *active = FProjectLayerStack ? FProjectLayerStack->getActiveLayer() : nullptr;
    return active ? findEntry(active) : nullptr;
}

// The result may be hidden in a closed group. Null means that the layer is not on the stack, or
// that it has no row yet because the list was not redrawn since it was added.
TFrameLayerListEntry *TFrameLayerList::findEntry(const TProjectLayer *layer) const
{
    // Only a layer on the stack is read; another one may be freed.
    if (!layer || !FProjectLayerStack || FProjectLayerStack->getLayerPosition(layer) < 0)
        return nullptr;
    for (TFrameLayerListEntry *entry : FLayerListEntries)
        if (entry->shows(*layer))
            return entry;
    return nullptr;
}

// Counts hidden rows too, so after a refill the index equals the layer's position in the stack. An
// unknown row gives -1.
int32_t TFrameLayerList::getPosition(const TFrameLayerListEntry *layerListEntry) const
{
    const auto found = std::find(FLayerListEntries.begin(), FLayerListEntries.end(), layerListEntry);
    return found == FLayerListEntries.end() ? -1 : int32_t(found - FLayerListEntries.begin());
}

// The line is centred on the row's edge: with a height of 3, half is 1, so for a row at y = 100
// the line covers 99 to 101 at the top edge. It begins at left, which shows the nesting level of
// the drop, and is at least one pixel wide.
void TFrameLayerList::showDropIndicator(TFrameLayerListEntry *atEntry, bool showOnTopEdge, int32_t left)
{
    if (!atEntry)
        return;
    FLayerListEntryDropIndicatorTarget = atEntry;
    const int32_t half = panelDropIndicator->height() / 2;
    const int32_t top = showOnTopEdge ? atEntry->y() - half : atEntry->y() + atEntry->height() - half;
    panelDropIndicator->setGeometry(left, top, std::max(1, atEntry->width() - left), panelDropIndicator->height());
    panelDropIndicator->raise();
    panelDropIndicator->show();
}

void TFrameLayerList::removeDropIndicator()
{
    panelDropIndicator->hide();
}

// True for a row cut by the upper edge of the view and for one that starts less than a row's
// height below it. These are the rows over which a drag scrolls towards the start.
bool TFrameLayerList::isUpperLayerVisibleInScrollbox(const TFrameLayerListEntry *entry) const
{
    const int32_t h = TFrameLayerListEntry::rowHeight;
    const int32_t top = entry->y() - scrollPosition();
    return top > -h && top < h;
}

// True from one and a half row heights above the lower edge of the view down to that edge. In a
// view less than two and a half rows high a row can pass both tests; dragOverAt() asks for the
// upper one first.
bool TFrameLayerList::isLowerLayerVisibleInScrollbox(const TFrameLayerListEntry *entry) const
{
    const int32_t h = TFrameLayerListEntry::rowHeight;
    const int32_t top = entry->y() - scrollPosition();
    const int32_t boxHeight = ScrollBoxLayers->viewport()->height();
    return top >= boxHeight - h - h / 2 && top < boxHeight;
}

// Each grant pays for one step and is used up here. Without it, the stream of drag moves would
// send the list to its end at once.
void TFrameLayerList::scrollDownOneLayerForDragging()
{
    if (!FDragScrollGranted)
        return;
    FDragScrollGranted = false;
    setScrollPosition(scrollPosition() - dragScrollStep);
}

void TFrameLayerList::scrollUpOneLayerForDragging()
{
    if (!FDragScrollGranted)
        return;
    FDragScrollGranted = false;
    setScrollPosition(scrollPosition() + dragScrollStep);
}

// Runs the drag to its end: exec() returns only after the drop or the cancellation, so
// dragDropAt() has already run by then. If a start hook is set, it replaces the drag altogether.
// QDrag takes over the mime data, and its picture is the row at half size.
void TFrameLayerList::startDrag(TFrameLayerListEntry *entry, bool copy)
{
    if (!entry)
        return;
    if (FDragStartHook) {
        FDragStartHook(entry, copy);
        return;
    }
    auto *data = new QMimeData;
    data->setData(QLatin1String(layerRowMimeType), encodeDragSource(this, entry));
    auto *drag = new QDrag(entry);
    drag->setMimeData(data);
    drag->setPixmap(entry->grab().scaled(entry->width() / 2, entry->height() / 2));
    drag->exec(copy ? Qt::CopyAction : Qt::MoveAction, copy ? Qt::CopyAction : Qt::MoveAction);
    // A drag that ended anywhere (cancelled, or dropped where nothing is taken) hides the indicator.
    removeDropIndicator();
}

// Handles what rows, content, viewport and drop line have in common. Events it does not know go on
// to the base class.
bool TFrameLayerList::eventFilter(QObject *watched, QEvent *event)
{
    // Returning false lets the viewport process its own resize as well.
    if (watched == ScrollBoxLayers->viewport() && event->type() == QEvent::Resize) {
        updateEntryArrangements();
        return false;
    }
    if ((watched == FContent || watched == ScrollBoxLayers->viewport()) &&
        event->type() == QEvent::MouseButtonRelease) {
        emptyAreaClick();
        return true;
    }
    const bool rowEvent = event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
                          event->type() == QEvent::Drop || event->type() == QEvent::DragLeave;
    if (!rowEvent)
        return QWidget::eventFilter(watched, event);
    // This has to come before the cast below: a leave event is no QDropEvent and carries neither
    // position nor data. The drop line is not hidden here, since the pointer also leaves a row
    // when it moves onto the line.
    if (event->type() == QEvent::DragLeave)
        return false;
    auto *drag = static_cast<QDropEvent *>(event);
    TFrameLayerListEntry *source = decodeDragSource(drag->mimeData(), this);
    if (!source) {
        drag->ignore();
        return true;
    }
    if (watched == FContent) {
        // Over the empty part of the list: no target.
        removeDropIndicator();
        // Enter and move are accepted so that the drag can go on to a row; only the drop itself is
        // refused.
        if (event->type() == QEvent::Drop)
            drag->ignore();
        else
            drag->acceptProposedAction();
        return true;
    }
    if (watched == panelDropIndicator && FLayerListEntryDropIndicatorTarget) {
        TFrameLayerListEntry *row = FLayerListEntryDropIndicatorTarget;
        // Converts the height within the line to one within the marked row: a line at 99, the
        // pointer 2 pixels into it and a row at 100 give 1. For the top edge this can be -1, which
        // still counts as the upper half. A move over the line leaves it where it is.
        const int32_t y = panelDropIndicator->y() + drag->position().toPoint().y() - row->y();
        drag->acceptProposedAction();
        if (event->type() == QEvent::Drop)
            row->dragDropAt(y, source);
        return true;
    }
    for (TFrameLayerListEntry *entry : FLayerListEntries)
        if (watched == entry) {
            const int32_t y = drag->position().toPoint().y();
            drag->acceptProposedAction();
            if (event->type() == QEvent::Drop)
                entry->dragDropAt(y, source);
            else
                entry->dragOverAt(y);
            return true;
        }
    return QWidget::eventFilter(watched, event);
}
