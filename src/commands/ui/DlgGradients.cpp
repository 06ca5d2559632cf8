/*
 * Runs a modal gradient manager around one shared list widget, which is borrowed from
 * TFrameGradientList::getInstance and handed back on closing. Adding, duplicating and removing
 * change the collection directly, record a step if there is a history, and then redraw the list
 * and set its selection. A click in the list comes back through a callback into selectionChanged,
 * which sets the buttons and the speed bar. Changes take effect at once and closing does not
 * revert them. done releases the list but keeps the pointer, so that the selection can still be
 * read after exec.
 */
#include "commands/ui/DlgGradients.h"

#include "canvas/ProjectPlayback.h"
#include "commands/ui/DlgEditGradient.h"
#include "commands/ui/FrameGradientList.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "core/ui/UiUtils.h"
#include "history/FrameOperation.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/DrawingFramework.h"
#include "project/Project.h"
#include "tilemap/TileMapEngine.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

void showError(const char *key)
{
    messageDlg(getTextValue(QLatin1String(key)), mtError, TMsgDlgButtons{mbOK});
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

// Collection, history and palette come from the project; if the active frame has no plane of the
// gradients' type, FRGBTable stays zeroed. With a null project FGradients stays null too, which
// the add, duplicate and remove handlers check first.
TDlgGradients::TDlgGradients(QWidget *owner, TProject *project) : TBaseForm(owner), FProject(project)
{
    if (FProject) {
        FGradients = FProject->getGradients();
        FOperationHistory = FProject->operationHistory();
        if (const TFrame *frame = FProject->getFramePlane(FProject->getActiveFrameIndex(), FGradients->planeType()))
            FRGBTable = *frame->getRgbTablePtr();
    }
    createControls();
}

// FProject stays null here, and that decides later behaviour: FormShow hides Play and Select,
// GradPlayBtnDown does nothing, and runEditor opens the editor on the copied palette. The
// collection and the history are borrowed and must outlive the dialog.
TDlgGradients::TDlgGradients(QWidget *owner, TGradientCollection *gradients, const TRGBTable8 &rgbTable,
                             TOperationHistory *operationHistory)
    : TBaseForm(owner), FOperationHistory(operationHistory), FGradients(gradients), FRGBTable(rgbTable)
{
    createControls();
}

// done normally has released the list already; this covers a dialog that is destroyed without
// passing through it.
TDlgGradients::~TDlgGradients()
{
    releaseList();
}

// Both constructors call this last, because the list is initialised with FGradients at the end.
// The other widgets belong to the dialog and go with it; the list must not, so releaseList takes
// it out again.
void TDlgGradients::createControls()
{
    setObjectName(QStringLiteral("DlgGradients"));
    setBorderStyle(bsSizeable);
    setWindowTitle(QStringLiteral("Gradients"));

    panelGradientList = new QWidget(this);
    panelGradientList->setObjectName(QStringLiteral("panelGradientList"));
    panelGradientList->setMinimumSize(380, 320);
    panelBottom = new QWidget(this);
    panelBottom->setObjectName(QStringLiteral("panelBottom"));
    btnAddGradient = makeButton(panelBottom, "btnAddGradient", QStringLiteral("Add"));
    btnEdit = makeButton(panelBottom, "btnEdit", QStringLiteral("Edit"));
    btnDuplicate = makeButton(panelBottom, "btnDuplicate", QStringLiteral("Duplicate"));
    btnRemove = makeButton(panelBottom, "btnRemove", QStringLiteral("Remove"));
    Label1 = new QLabel(QStringLiteral("Cycling speed"), panelBottom);
    Label1->setObjectName(QStringLiteral("Label1"));
    speedScrollbar = new QScrollBar(Qt::Horizontal, panelBottom);
    speedScrollbar->setObjectName(QStringLiteral("speedScrollbar"));
    speedScrollbar->setRange(0, 100);
    labelCycleSpeed = new QLabel(QStringLiteral("0"), panelBottom);
    labelCycleSpeed->setObjectName(QStringLiteral("labelCycleSpeed"));
    labelCycleSpeed->setMinimumWidth(28);
    GradPlayBtn = new QToolButton(panelBottom);
    GradPlayBtn->setObjectName(QStringLiteral("GradPlayBtn"));
    GradPlayBtn->setText(QStringLiteral("Play"));
    GradPlayBtn->setToolTip(QStringLiteral("Hold to cycle the gradient's colours in the image views"));
    OKBtn = makeButton(panelBottom, "OKBtn", QStringLiteral("Select"));
    BitBtn2 = makeButton(panelBottom, "BitBtn2", QStringLiteral("Close"));

    auto *listLayout = new QVBoxLayout(panelGradientList);
    listLayout->setContentsMargins(0, 0, 0, 0);
    auto *editRow = new QHBoxLayout;
    editRow->addWidget(btnAddGradient);
    editRow->addWidget(btnEdit);
    editRow->addWidget(btnDuplicate);
    editRow->addWidget(btnRemove);
    editRow->addStretch(1);
    auto *speedRow = new QHBoxLayout;
    speedRow->addWidget(Label1);
    speedRow->addWidget(speedScrollbar, 1);
    speedRow->addWidget(labelCycleSpeed);
    speedRow->addWidget(GradPlayBtn);
    auto *closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(OKBtn);
    closeRow->addWidget(BitBtn2);
    auto *bottomLayout = new QVBoxLayout(panelBottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addLayout(editRow);
    bottomLayout->addLayout(speedRow);
    bottomLayout->addLayout(closeRow);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panelGradientList, 1);
    layout->addWidget(panelBottom);

    connect(btnAddGradient, &QPushButton::clicked, this, &TDlgGradients::btnAddGradientClick);
    connect(btnEdit, &QPushButton::clicked, this, [this] { editGradient(getSelectedGradient()); });
    connect(btnDuplicate, &QPushButton::clicked, this, &TDlgGradients::btnDuplicateClick);
    connect(btnRemove, &QPushButton::clicked, this, &TDlgGradients::btnRemoveClick);
    connect(speedScrollbar, &QScrollBar::valueChanged, this, [this](int) { speedScrollbarChange(); });
    // Pressed and released are used in place of clicked, because cycling runs for as long as the
    // button is down.
    connect(GradPlayBtn, &QToolButton::pressed, this, &TDlgGradients::GradPlayBtnDown);
    connect(GradPlayBtn, &QToolButton::released, this, &TDlgGradients::GradPlayBtnUp);
    connect(OKBtn, &QPushButton::clicked, this, [this] { setModalResult(mrOk); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    // The shared list moves into this dialog until it closes.
    FFrameGradientList = TFrameGradientList::getInstance();
    listLayout->addWidget(FFrameGradientList);
    FFrameGradientList->show();
    // Both callbacks capture this in a list that outlives the dialog, so releaseList must clear
    // them; otherwise a later click would call into a destroyed dialog.
    FFrameGradientList->setOnGradientDoubleClickCallback([this](TGradient *gradient) { editGradient(gradient); });
    FFrameGradientList->setOnGradientSelectCallback(
        [this](TGradient *gradient, Qt::MouseButton, const TShiftState &) { selectionChanged(gradient); });
    FFrameGradientList->initialize(FGradients);
    // The wheel scrolls the list wherever the pointer is in the dialog, also over the controls
    // that would take it themselves (the speed bar). Removed with the dialog.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

// The filter sits on the application and also sees events for objects outside this dialog, so type
// and ancestry are tested first; isWidgetType makes the cast below valid. isAncestorOf is false
// across window borders, so an editor opened above the dialog keeps its own wheel.
bool TDlgGradients::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && watched->isWidgetType() && isVisible() && FFrameGradientList) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget == this || isAncestorOf(widget)) {
            // One list step per notch (120); finer wheels add up until they make one.
            FWheelRemainder += static_cast<QWheelEvent *>(event)->angleDelta().y();
            // Division truncates towards zero, so both directions add up alike: three turns of 50
            // make 150, which is one notch with 30 left over; a single -180 is one notch the other
            // way with -60 left over.
            const int32_t notches = FWheelRemainder / 120;
            FWheelRemainder -= notches * 120;
            if (notches < 0)
                FFrameGradientList->scrollUpGradients(-notches);
            else if (notches > 0)
                FFrameGradientList->scrollDownGradients(notches);
            // Accepted, so that it does not go on to the parent widgets and scroll again.
            event->accept();
            return true;
        }
    }
    return TBaseForm::eventFilter(watched, event);
}

TGradient *TDlgGradients::getSelectedGradient() const
{
    return FFrameGradientList ? FFrameGradientList->selectedGradient() : nullptr;
}

void TDlgGradients::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Running FormShow then would reset the user's selection and scroll position.
    if (!event->spontaneous())
        FormShow();
}

// Starts from the collection's own selected gradient. selectionChanged is called directly so that
// the buttons and the speed bar match before the first click, and scrolling comes last, once the
// list is drawn and its selection set.
void TDlgGradients::FormShow()
{
    loadPosition();
    if (FFrameGradientList) {
        FFrameGradientList->redrawList();
        FFrameGradientList->setSelectedGradient(FGradients ? FGradients->selectedGradient() : nullptr);
        selectionChanged(getSelectedGradient());
        FFrameGradientList->updateEntryVisualizations();
        FFrameGradientList->scrollToActiveGradient();
    }
    GradPlayBtn->setVisible(FProject != nullptr);
    OKBtn->setVisible(FProject != nullptr);
}

// Called from done and again from the destructor. By the second call the list no longer lies under
// this dialog, so the reparenting is skipped.
void TDlgGradients::releaseList()
{
    if (!FFrameGradientList)
        return;
    FFrameGradientList->release();
    FFrameGradientList->setOnGradientDoubleClickCallback({});
    FFrameGradientList->setOnGradientSelectCallback({});
    // Hand the list back before this dialog's widgets go, so that it survives the dialog.
    if (isAncestorOf(FFrameGradientList)) {
        FFrameGradientList->hide();
        FFrameGradientList->setParent(nullptr);
    }
}

void TDlgGradients::done(int r)
{
    // The dialog can be closed while Play is held, because playback handles events as it runs.
    // This stops it, and does nothing when Play is not held.
    GradPlayBtnUp();
    releaseList();
    savePosition();
    TBaseForm::done(r);
}

void TDlgGradients::selectionChanged(TGradient *gradient)
{
    const bool any = gradient != nullptr;
    for (QWidget *control : std::initializer_list<QWidget *>{btnEdit, btnDuplicate, btnRemove, speedScrollbar,
                                                             labelCycleSpeed})
        control->setEnabled(any);
    if (gradient) {
        // A plain setValue would emit valueChanged and run speedScrollbarChange, so merely
        // selecting a gradient could switch its cycling on or show the error for gradients without
        // a range.
        setScrollBarWithoutEvent(speedScrollbar, gradient->speed);
        labelCycleSpeed->setText(QString::number(gradient->speed));
    }
}

// Opens the editor modally and returns true on OK. storeUndoData reaches the editor only with a
// project; it is false for a gradient just added, because editNewGradient records the addition
// itself.
bool TDlgGradients::runEditor(TGradient *gradient, bool storeUndoData)
{
    std::unique_ptr<TDlgEditGradient> editor = FProject
                                                   ? std::make_unique<TDlgEditGradient>(this, FProject, storeUndoData)
                                                   : std::make_unique<TDlgEditGradient>(this, FRGBTable);
    editor->setGradient(gradient);
    return editor->exec() == mrOk;
}

void TDlgGradients::editGradient(TGradient *gradient)
{
    if (!gradient)
        return;
    if (runEditor(gradient, true) && FFrameGradientList)
        FFrameGradientList->redrawList();
}

void TDlgGradients::forwardGradients()
{
    if (FProject && FProject->isTileMappingEnabled() && FProject->tileMapEngine())
        FProject->tileMapEngine()->forwardGradients();
}

// The gradient is already in the collection when the editor opens, so a cancel has to take it out
// again and the caller must not use the pointer after false. Callers check FGradients and the list
// beforehand.
bool TDlgGradients::editNewGradient(TGradient *gradient)
{
    if (!runEditor(gradient, false)) {
        FGradients->removeGradient(gradient);
        return false;
    }
    if (FOperationHistory) {
        auto operation = std::make_unique<TGradientOperation>(FOperationHistory, QString(), gradient->id(),
                                                              FGradients->planeType(), gopAdd);
        // store runs after the editor has closed, with the finished gradient in the collection.
        // The history then takes ownership, so operation must not be used after the move.
        operation->store();
        FOperationHistory->append(std::move(operation));
    }
    FFrameGradientList->redrawList();
    FFrameGradientList->setSelectedGradient(gradient);
    FFrameGradientList->updateEntryVisualizations();
    FFrameGradientList->scrollToActiveGradient();
    return true;
}

void TDlgGradients::btnAddGradientClick()
{
    if (!FGradients || !FFrameGradientList)
        return;
    // The limit is tested before anything is added: with 63 gradients one more is accepted, with
    // 64 the message appears and the collection stays as it is.
    if (FGradients->getCount() >= maxGradients) {
        showError("STRING_CONST.gradient.maxReached");
        return;
    }
    TGradient *gradient = FGradients->addGradient();
    if (editNewGradient(gradient)) {
        selectionChanged(gradient);
        forwardGradients();
    }
}

void TDlgGradients::btnDuplicateClick()
{
    if (!FGradients || !FFrameGradientList)
        return;
    if (FGradients->getCount() >= maxGradients) {
        showError("STRING_CONST.gradient.maxReached");
        return;
    }
    TGradient *selected = getSelectedGradient();
    if (!selected)
        return;
    // From here on the copy goes the same way as a new gradient, so cancelling the editor removes
    // it again.
    TGradient *gradient = FGradients->addGradient();
    gradient->assign(*selected);
    // Set after assign, so that it holds whatever assign copies. A gradient titled Fire gives
    // Fire', and duplicating that one gives Fire''.
    gradient->title = selected->title + QLatin1Char('\'');
    if (editNewGradient(gradient))
        forwardGradients();
}

void TDlgGradients::btnRemoveClick()
{
    if (!FGradients || !FFrameGradientList)
        return;
    if (FGradients->getCount() == 1) {
        showError("STRING_CONST.gradient.atLeastOneGradientRequired");
        return;
    }
    TGradient *selected = getSelectedGradient();
    if (!selected)
        return;
    if (FOperationHistory) {
        auto operation = std::make_unique<TGradientOperation>(FOperationHistory, QString(), selected->id(),
                                                              FGradients->planeType(), gopDelete);
        // Must come before removeGradient, while the gradient is still in the collection and the
        // step can record it by its id.
        operation->store();
        FOperationHistory->append(std::move(operation));
    }
    // The collection's selection is first moved to the gradient that goes; after the removal the
    // list follows whatever the collection then reports as selected. The pointer must not be used
    // once removeGradient has run.
    FGradients->setSelectedGradient(selected);
    FGradients->removeGradient(selected);
    FFrameGradientList->redrawList();
    FFrameGradientList->setSelectedGradient(FGradients->selectedGradient());
    FFrameGradientList->updateEntryVisualizations();
    FFrameGradientList->scrollToActiveGradient();
    forwardGradients();
}

// Writes the bar's value unscaled into the selected gradient, so speeds set here run from 0 to
// 100, and switches cycling on if it was off. No history step is made here.
void TDlgGradients::speedScrollbarChange()
{
    TGradient *gradient = getSelectedGradient();
    if (!gradient)
        return;
    // With a stored speed of 20 and the bar dragged to 35, the bar returns to 20 and the label,
    // not yet touched, still says 20. Moving the bar back with its signal on would enter this
    // method again.
    if (!gradient->isRangeGradient()) {
        // Put the bar back on the gradient's speed, so that it shows what holds.
        setScrollBarWithoutEvent(speedScrollbar, gradient->speed);
        showError("STRING_CONST.gradient.colorCyclingRequiresRangeGradient");
        return;
    }
    gradient->speed = speedScrollbar->value();
    labelCycleSpeed->setText(QString::number(gradient->speed));
    if (!gradient->cycleEnabled) {
        gradient->cycleEnabled = true;
        if (TFrameGradientListEntry *entry = FFrameGradientList->getSelectedGradientEntry())
            entry->updateVisualization();
    }
}

// A second press while one is held is ignored. FPlayHeld is set before playback starts because the
// release arrives while playColorCycling is still running, and GradPlayBtnUp acts only when the
// flag is set. Cycling switched on here stays on after the release.
void TDlgGradients::GradPlayBtnDown()
{
    if (!FProject || FPlayHeld)
        return;
    FPlayHeld = true;
    if (TGradient *gradient = getSelectedGradient(); gradient && !gradient->cycleEnabled) {
        gradient->cycleEnabled = true;
        if (TFrameGradientListEntry *entry = FFrameGradientList->getSelectedGradientEntry())
            entry->updateVisualization();
    }
    // Runs (handling events) until the button is released.
    if (TProjectPlayback *playback = FProject->playback())
        playback->playColorCycling();
}

// Reached from the button's release and from done. The flag is cleared first, so that whichever
// comes second finds nothing to stop.
void TDlgGradients::GradPlayBtnUp()
{
    if (!FPlayHeld)
        return;
    FPlayHeld = false;
    if (FProject && FProject->playback())
        FProject->playback()->stopPlayBack(false);
    if (IDrawingFramework *framework = getDrawingFramework())
        framework->updateViews(vumAll);
}

// An Enter that arrives here goes no further. It acts as Select only while that button is shown,
// so without a project it does nothing.
void TDlgGradients::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (OKBtn->isVisibleTo(this) && OKBtn->isEnabled())
            OKBtn->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

// The result tells only whether Select was used: gradients changed in the dialog stay changed
// after Close too. With Select but no selected gradient it still returns true and leaves the
// collection's selection alone.
bool editProjectGradients(QWidget *owner, TProject &project)
{
    TDlgGradients dialog(owner, &project);
    if (dialog.exec() != mrOk)
        return false;
    if (TGradient *selected = dialog.getSelectedGradient())
        project.getGradients()->setSelectedGradient(selected);
    return true;
}
