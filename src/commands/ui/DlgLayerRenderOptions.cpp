/*
 * Edits the effects of one layer in place, so that the views can show the result while the dialog
 * is open. initialize must run first: it fills the list and copies the layer's settings as they
 * were at the start. Row i of the list stands for effect i of the stack, and adding, removing and
 * dragging keep the two in step. The settings panel belongs to one effect and is freed before that
 * effect can go. done settles the outcome: Cancel puts the starting copy back, while OK records
 * the change as one history step.
 */
#include "commands/ui/DlgLayerRenderOptions.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "commands/ui/EffectRendererOptions.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "history/LayerOperation.h"
#include "history/OperationHistory.h"
#include "painting/DrawingFramework.h"
#include "project/LayerEffects.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

namespace {

// The identifier is a reference and not a copy, so the string it names must outlive the table.
struct TEffectKind {
    const char *captionKey;
    const QString &identifier;
};

// The order here is the order in the combo box, and the first entry is preselected. btnAddClick
// reads the identifier back from the item's data, so a new row needs an identifier that
// addEffectRenderer can handle.
const TEffectKind effectKinds[] = {
    {"STRING_CONST.layers.effectRenderer.caption.strokeEffectRenderer", TLayerEffectTypeIds::stroke},
    {"STRING_CONST.layers.effectRenderer.caption.externalProjectEffectRenderer", TLayerEffectTypeIds::externalProject},
    {"STRING_CONST.layers.effectRenderer.caption.indexAddEffectRenderer", TLayerEffectTypeIds::indexAdd},
    {"STRING_CONST.layers.effectRenderer.caption.dropShadowEffectRenderer", TLayerEffectTypeIds::dropShadow},
};

} // namespace

// --- effect list -------------------------------------------------------------------------------

TEffectCheckList::TEffectCheckList(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
}

// The drop event tells only where a drag ends, so the place where it began is remembered here.
// Both points are in viewport coordinates, as itemAt expects.
void TEffectCheckList::mousePressEvent(QMouseEvent *event)
{
    FDragStartPoint = event->position().toPoint();
    QListWidget::mousePressEvent(event);
}

void TEffectCheckList::dragEnterEvent(QDragEnterEvent *event)
{
    // Only the list itself is a source.
    if (event->source() == this)
        QListWidget::dragEnterEvent(event);
    else
        event->ignore();
}

void TEffectCheckList::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->source() == this)
        QListWidget::dragMoveEvent(event);
    else
        event->ignore();
}

void TEffectCheckList::dropEvent(QDropEvent *event)
{
    // The dialog moves the item together with its effect; the list must not move it on its own.
    if (event->source() == this)
        emit effectDropped(FDragStartPoint, event->position().toPoint());
    // Qt's item views delete the dragged rows when a drag ends as a move. Reporting IgnoreAction
    // prevents that, since the slot behind effectDropped has already put the item in its new
    // place.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

// --- dialog ------------------------------------------------------------------------------------

TDlgLayerRenderOptions::TDlgLayerRenderOptions(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgLayerRenderOptions"));
    setWindowTitle(tr("Layer effects"));
    resize(595, 469);
    setMinimumSize(200, 100);
    setBorderStyle(bsSizeable);

    auto *main = new QGridLayout(this);
    checkListBoxEffects = new TEffectCheckList(this);
    checkListBoxEffects->setObjectName(QStringLiteral("checkListBoxEffects"));
    groupBoxEffectSettings = new QGroupBox(tr("Settings"), this);
    groupBoxEffectSettings->setObjectName(QStringLiteral("groupBoxEffectSettings"));
    settingsScrollbox = new QScrollArea(groupBoxEffectSettings);
    settingsScrollbox->setObjectName(QStringLiteral("settingsScrollbox"));
    settingsScrollbox->setWidgetResizable(true);
    settingsScrollbox->setFrameShape(QFrame::NoFrame);
    auto *groupLayout = new QVBoxLayout(groupBoxEffectSettings);
    groupLayout->addWidget(settingsScrollbox);
    labelNoEffectsYet = new QLabel(tr("This layer has no effects yet.\nChoose one below and click Add."),
                                   groupBoxEffectSettings);
    labelNoEffectsYet->setObjectName(QStringLiteral("labelNoEffectsYet"));
    labelNoEffectsYet->setAlignment(Qt::AlignCenter);
    groupLayout->addWidget(labelNoEffectsYet);

    ComboBoxEffects = new QComboBox(this);
    ComboBoxEffects->setObjectName(QStringLiteral("ComboBoxEffects"));
    for (const TEffectKind &kind : effectKinds)
        ComboBoxEffects->addItem(getTextValue(QLatin1String(kind.captionKey)), kind.identifier);
    ComboBoxEffects->setCurrentIndex(0);
    btnAdd = new QPushButton(tr("Add"), this);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnRemove = new QPushButton(tr("Remove"), this);
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    OKBtn = new QPushButton(tr("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    BtnCancel = new QPushButton(tr("Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));

    auto *addRow = new QHBoxLayout;
    addRow->addWidget(ComboBoxEffects, 1);
    addRow->addWidget(btnAdd);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnRemove);
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(BtnCancel);
    main->addWidget(checkListBoxEffects, 0, 0);
    main->addWidget(groupBoxEffectSettings, 0, 1);
    main->addLayout(addRow, 1, 0);
    main->addLayout(buttons, 2, 0, 1, 2);
    main->setColumnStretch(0, 2);
    main->setColumnStretch(1, 3);

    connect(btnAdd, &QPushButton::clicked, this, &TDlgLayerRenderOptions::btnAddClick);
    connect(btnRemove, &QPushButton::clicked, this, &TDlgLayerRenderOptions::btnRemoveClick);
    connect(OKBtn, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    // itemClicked comes only from the user, so the setCurrentRow inside showEffectSettings does
    // not lead back here.
    connect(checkListBoxEffects, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { showEffectSettings(checkListBoxEffects->row(item)); });
    connect(checkListBoxEffects, &QListWidget::itemChanged, this, [this] { effectCheckChanged(); });
    connect(checkListBoxEffects, &TEffectCheckList::effectDropped, this,
            [this](QPoint start, QPoint drop) { effectListDragDrop(start, drop); });
}

TDlgLayerRenderOptions::~TDlgLayerRenderOptions()
{
    releaseSettingsFrame();
}

// The panel and the copy of an earlier layer are dropped first. If either argument is null no new
// copy is made, and done then neither restores nor records anything.
void TDlgLayerRenderOptions::initialize(TProject *project, TProjectLayer *layerEntry)
{
    FProject = project;
    FLayerEntry = layerEntry;
    releaseSettingsFrame();
    layerCopyFromStartup.reset();
    if (!project || !layerEntry)
        return;
    layerCopyFromStartup = std::make_unique<TProjectLayer>(&project->getLayerStack(), layerEntry->layerType());
    checkListBoxEffects->setSelectionMode(QAbstractItemView::SingleSelection);
    refillEffectList();
    layerCopyFromStartup->assignSettings(*layerEntry, true);
}

void TDlgLayerRenderOptions::showEvent(QShowEvent *event)
{
    loadPosition();
    TBaseForm::showEvent(event);
}

// Remembers the selected effect by its address before the list is cleared. Qt keeps the current
// item and the selected item apart, so a current item that is not selected counts as no selection.
void TDlgLayerRenderOptions::refillEffectList()
{
    QListWidgetItem *selected = checkListBoxEffects->currentItem();
    if (selected && !selected->isSelected())
        selected = nullptr;
    auto *previous = selected ? static_cast<TLayerEffectRenderer *>(selected->data(Qt::UserRole).value<void *>())
                              : nullptr;
    refillEffectList(previous, selected != nullptr);
}

// previous is only compared and never dereferenced. hadSelection with a null previous means that
// the selected effect is gone: nothing is selected afterwards and the panel is cleared. Without an
// earlier selection the first effect is shown, if there is one.
void TDlgLayerRenderOptions::refillEffectList(TLayerEffectRenderer *previous, bool hadSelection)
{
    TLayerEffectStack *stack = FLayerEntry ? FLayerEntry->effectStack() : nullptr;
    // Filling the items emits itemChanged. Without the flag, the setData on the first item would
    // run effectCheckChanged while that item has no check mark yet, and would switch its effect
    // off before FEnabled is read below.
    FFilling = true;
    checkListBoxEffects->clear();
    int32_t count = 0;
    int32_t previousIndex = -1;
    if (stack)
        for (const std::unique_ptr<TLayerEffectRenderer> &effect : stack->getEffectRenderers()) {
            auto *item = new QListWidgetItem(effect->getCaption(), checkListBoxEffects);
            item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void *>(effect.get())));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
            // Items do not accept drops onto themselves, so a dragged effect lands between rows.
            item->setFlags(item->flags() & ~Qt::ItemIsDropEnabled);
            item->setCheckState(effect->FEnabled ? Qt::Checked : Qt::Unchecked);
            effect->backupOptions();
            if (effect.get() == previous)
                previousIndex = count;
            ++count;
        }
    FFilling = false;
    labelNoEffectsYet->setVisible(count == 0);
    // Without a stack, or with maxEffectCount effects, nothing can be added; btnAddClick tests the
    // same limit again.
    btnAdd->setEnabled(stack && count < maxEffectCount);

    if (hadSelection) {
        if (previousIndex >= 0) {
            // The panel of the same effect stays; only the item is selected again.
            checkListBoxEffects->setCurrentRow(previousIndex);
            if (FSelectedRenderer != previous)
                showEffectSettings(previousIndex);
        } else {
            releaseSettingsFrame();
        }
    } else if (count > 0) {
        showEffectSettings(0);
    } else {
        releaseSettingsFrame();
    }
}

// Also forgets FSelectedRenderer, so that the next showEffectSettings builds a panel even for the
// same effect. An effect without a panel leaves FCurrentSettingsFrame null, and then there is
// nothing to free.
void TDlgLayerRenderOptions::releaseSettingsFrame()
{
    if (FCurrentSettingsFrame) {
        // The scroll area owns the panel it shows; taken back, it is freed here.
        std::unique_ptr<QWidget> frame(settingsScrollbox->takeWidget());
        FCurrentSettingsFrame = nullptr;
    }
    FSelectedRenderer = nullptr;
}

// An index outside the stack or the list, such as -1 for an empty list, clears the panel. If the
// effect is already shown, the method returns early and its panel keeps its state.
void TDlgLayerRenderOptions::showEffectSettings(int32_t index)
{
    TLayerEffectStack *stack = FLayerEntry ? FLayerEntry->effectStack() : nullptr;
    if (!stack || index < 0 || index >= int32_t(stack->getEffectRenderers().size()) ||
        index >= checkListBoxEffects->count()) {
        releaseSettingsFrame();
        return;
    }
    TLayerEffectRenderer *effect = stack->getEffectRenderers()[size_t(index)].get();
    if (effect == FSelectedRenderer)
        return;
    checkListBoxEffects->setCurrentRow(index);
    releaseSettingsFrame();
    FCurrentSettingsFrame = effect->createSettingsFrame();
    // The scroll area takes ownership of the panel here; FCurrentSettingsFrame only points to it
    // until releaseSettingsFrame takes it back.
    if (FCurrentSettingsFrame)
        settingsScrollbox->setWidget(FCurrentSettingsFrame);
    FSelectedRenderer = effect;
}

void TDlgLayerRenderOptions::btnAddClick()
{
    TLayerEffectStack *stack = FLayerEntry ? FLayerEntry->effectStack() : nullptr;
    if (!stack)
        return;
    const int32_t kind = ComboBoxEffects->currentIndex();
    if (kind >= 0 && int32_t(stack->getEffectRenderers().size()) < maxEffectCount)
        if (TLayerEffectRenderer *effect =
                stack->addEffectRenderer(ComboBoxEffects->itemData(kind).toString(), FProject, FLayerEntry))
            effect->FEnabled = true;
    stack->setEnableEffects(true);
    refillEffectList();
    // The refill keeps the earlier selection, so the last row, where the new effect is expected,
    // is chosen afterwards. If the list is still empty this passes -1 and the panel is cleared.
    showEffectSettings(checkListBoxEffects->count() - 1);
    updateAllViews();
}

void TDlgLayerRenderOptions::btnRemoveClick()
{
    TLayerEffectStack *stack = FLayerEntry ? FLayerEntry->effectStack() : nullptr;
    QListWidgetItem *item = checkListBoxEffects->currentItem();
    if (!stack || !item || !item->isSelected())
        return;
    const int32_t index = checkListBoxEffects->row(item);
    // The panel edits the effect that goes: it goes first.
    releaseSettingsFrame();
    stack->removeEffectRenderer(index);
    // Passing null with hadSelection true leaves no row selected after a removal, so another click
    // on Remove does nothing until the user picks an effect.
    refillEffectList(nullptr, true);
    updateAllViews();
}

// The signal's item is not used: the check marks of all rows are copied to the effects with the
// same index, which relies on list and stack having the same order.
void TDlgLayerRenderOptions::effectCheckChanged()
{
    TLayerEffectStack *stack = FLayerEntry ? FLayerEntry->effectStack() : nullptr;
    if (FFilling || !stack)
        return;
    const auto &effects = stack->getEffectRenderers();
    for (int32_t i = 0; i < checkListBoxEffects->count() && i < int32_t(effects.size()); ++i)
        effects[size_t(i)]->FEnabled = checkListBoxEffects->item(i)->checkState() == Qt::Checked;
    updateAllViews();
}

void TDlgLayerRenderOptions::effectListDragDrop(const QPoint &dragStartPoint, const QPoint &dropPoint)
{
    TLayerEffectStack *stack = FLayerEntry ? FLayerEntry->effectStack() : nullptr;
    const int32_t count = checkListBoxEffects->count();
    if (!stack || count == 0)
        return;
    QListWidgetItem *sourceItem = checkListBoxEffects->itemAt(dragStartPoint);
    if (!sourceItem)
        return;
    const int32_t source = checkListBoxEffects->row(sourceItem);
    QListWidgetItem *targetItem = checkListBoxEffects->itemAt(dropPoint);
    int32_t target = targetItem ? checkListBoxEffects->row(targetItem) : -1;
    if (!targetItem) {
        // Below the last item: to the end. Anywhere else off the items: nothing.
        const QRect last = checkListBoxEffects->visualItemRect(checkListBoxEffects->item(count - 1));
        // If the last item's rectangle ends at y = 95, a drop at 94 beside the items is ignored,
        // while one at 95 or lower down moves the effect to the end.
        if (dropPoint.y() < last.bottom())
            return;
        target = count - 1;
    }
    if (source == target || source >= int32_t(stack->getEffectRenderers().size()) ||
        target >= int32_t(stack->getEffectRenderers().size()))
        return;
    // List and stack differ in order until moveEffectRenderer has run, so effectCheckChanged is
    // held off in between. takeItem hands the item over and insertItem gives it back to the list.
    FFilling = true;
    QListWidgetItem *moved = checkListBoxEffects->takeItem(source);
    checkListBoxEffects->insertItem(target, moved);
    FFilling = false;
    // target is the index after the item has been taken out, and the stack must move in the same
    // way. Dragging row 0 of A, B, C, D onto row 2 leaves B, C, D and then gives B, C, A, D, with
    // A at index 2.
    stack->moveEffectRenderer(source, target);
    FSelectedRenderer = nullptr;
    releaseSettingsFrame();
    showEffectSettings(target);
    updateAllViews();
}

void TDlgLayerRenderOptions::updateAllViews()
{
    if (IDrawingFramework *framework = getDrawingFramework())
        framework->updateViews(vumAll);
}

// The edits are already in the layer when this runs. After Cancel the starting copy is assigned
// back; after OK without a history they simply stay.
void TDlgLayerRenderOptions::done(int r)
{
    // The panels edit effects that OK and Cancel replace: they go first.
    releaseSettingsFrame();
    if (FLayerEntry && layerCopyFromStartup) {
        if (r == mrOk) {
            updateAllViews();
            TOperationHistory *history = FProject ? FProject->operationHistory() : nullptr;
            if (history) {
                // Only carries the edited settings while the layer is set back, so it belongs to
                // no layer stack.
                TProjectLayer edited(nullptr, TProjectLayer::ltMultiFrame);
                edited.assignSettings(*FLayerEntry, true);
                // store has to see the layer as it was before the dialog, so the starting settings
                // go back in first. Once the step is stored, the edited ones are assigned again.
                FLayerEntry->assignSettings(*layerCopyFromStartup, true);
                const int64_t messages = failureMessagesShownCount();
                auto operation =
                    std::make_unique<TLayerOperation>(history, QString(), FLayerEntry, lotChangeSettings);
                const bool stored = operation->store();
                if (stored) {
                    FLayerEntry->assignSettings(edited, true);
                    history->append(std::move(operation));
                } else {
                    // An edit without its step could not be undone: the layer keeps its effects
                    // as they were, and the user hears why once.
                    updateAllViews();
                    // An unchanged count means that no failure message appeared during store, so
                    // one is shown here; otherwise the user would see two for the same failure.
                    if (failureMessagesShownCount() == messages)
                        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError,
                                   TMsgDlgButtons{mbOK});
                }
            }
        } else {
            FLayerEntry->assignSettings(*layerCopyFromStartup, true);
            updateAllViews();
        }
    }
    savePosition();
    TBaseForm::done(r);
}
