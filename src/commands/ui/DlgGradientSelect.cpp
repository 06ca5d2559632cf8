/*
 * Runs a modal gradient picker around a list widget that it borrows through getInstance() and does
 * not own. The constructor puts the list into the dialog and fills it from the project, showing
 * the dialog marks the current gradient and installs the click callback, and done() or the
 * destructor detaches the list again. The outcome is left in selectedGradient and
 * gotoGradientEditor, which the caller reads together with the modal result. Adding works directly
 * on the project's collection: the new gradient is inserted first, edited in a nested dialog, then
 * either kept or removed.
 */
#include "commands/ui/DlgGradientSelect.h"

#include "commands/ui/DlgEditGradient.h"
#include "commands/ui/FrameGradientList.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "core/ui/UiUtils.h"
#include "history/FrameOperation.h"
#include "history/OperationHistory.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "project/Project.h"
#include "tilemap/TileMapEngine.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

TDlgGradientSelect::TDlgGradientSelect(QWidget *owner, TProject *project) : TToolingForm(owner), FProject(project)
{
    setObjectName(QStringLiteral("DlgGradientSelect"));
    setWindowTitle(tr("Select gradient"));
    setBorderStyle(bsSizeToolWin);
    setClientWidth(377);
    setClientHeight(600);
    // The wheel over the window scrolls the gradient list.
    setOwnWheelHandling(this, true);

    auto *layout = new QVBoxLayout(clientArea());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    panelGradients = new QWidget(clientArea());
    panelGradients->setObjectName(QStringLiteral("panelGradients"));
    auto *listLayout = new QVBoxLayout(panelGradients);
    listLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panelGradients, 1);
    panelBottom = new QWidget(clientArea());
    panelBottom->setObjectName(QStringLiteral("panelBottom"));
    panelBottom->setFixedHeight(32);
    auto *bottom = new QHBoxLayout(panelBottom);
    bottom->setContentsMargins(4, 2, 4, 2);
    btnAdd = new QPushButton(tr("Add..."), panelBottom);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    // With auto-default off, Enter on a focused button is not a click but travels on to
    // keyPressEvent().
    btnAdd->setAutoDefault(false);
    btnGradientManager = new QPushButton(tr("Gradient manager..."), panelBottom);
    btnGradientManager->setObjectName(QStringLiteral("btnGradientManager"));
    btnGradientManager->setAutoDefault(false);
    bottom->addWidget(btnAdd);
    bottom->addStretch(1);
    bottom->addWidget(btnGradientManager);
    layout->addWidget(panelBottom);

    connect(btnAdd, &QPushButton::clicked, this, &TDlgGradientSelect::btnAddClick);
    connect(btnGradientManager, &QPushButton::clicked, this, [this] {
        // The result is mrCancel here too, so only this flag tells the caller that the manager was
        // asked for rather than a plain cancel.
        gotoGradientEditor = true;
        setModalResult(mrCancel);
    });

    // The shared list moves into this dialog until it closes.
    FFrameGradientList = TFrameGradientList::getInstance();
    listLayout->addWidget(FFrameGradientList);
    FFrameGradientList->show();
    FFrameGradientList->initialize(FProject ? FProject->getGradients() : nullptr);
}

TDlgGradientSelect::~TDlgGradientSelect()
{
    // Covers a dialog that is destroyed without passing through done().
    releaseList();
}

int32_t TDlgGradientSelect::showModal(int32_t left, int32_t top)
{
    // Must come before move(), or the stored position would override the requested one.
    loadPosition();
    move(left, top);
    return exec();
}

void TDlgGradientSelect::showEvent(QShowEvent *event)
{
    TToolingForm::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window, and must not reset the selection and scroll position.
    if (!event->spontaneous())
        FormShow();
}

void TDlgGradientSelect::FormShow()
{
    setCaption(windowTitle());
    if (!FFrameGradientList)
        return;
    FFrameGradientList->redrawList();
    TGradientCollection *gradients = FProject ? FProject->getGradients() : nullptr;
    FFrameGradientList->setSelectedGradient(gradients ? gradients->selectedGradient() : nullptr);
    FFrameGradientList->updateEntryVisualizations();
    // The callback captures this dialog, so releaseList() has to clear it before the dialog dies.
    FFrameGradientList->setOnGradientSelectCallback([this](TGradient *gradient, Qt::MouseButton, const TShiftState &) {
        selectedGradient = gradient;
        setModalResult(mrOk);
    });
    FFrameGradientList->scrollToActiveGradient();
}

void TDlgGradientSelect::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter accepts without setting selectedGradient, so a caller can receive mrOk with a null
        // gradient.
        setModalResult(mrOk);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        setModalResult(mrCancel);
        return;
    }
    TToolingForm::keyPressEvent(event);
}

void TDlgGradientSelect::wheelEvent(QWheelEvent *event)
{
    if (FFrameGradientList) {
        // Each event moves the list one step whatever its size: a delta of -120 calls
        // scrollUpGradients(1), and a purely horizontal one does nothing.
        if (event->angleDelta().y() < 0)
            FFrameGradientList->scrollUpGradients(1);
        else if (event->angleDelta().y() > 0)
            FFrameGradientList->scrollDownGradients(1);
    }
    // Accepted even when nothing scrolled, so the wheel does not pass on to a parent widget.
    event->accept();
}

void TDlgGradientSelect::btnAddClick()
{
    TGradientCollection *gradients = FProject ? FProject->getGradients() : nullptr;
    if (!gradients)
        return;
    // Checked before anything is created, so a refusal leaves the collection as it was.
    if (gradients->getCount() >= maxGradients) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.gradient.maxReached")), mtError, TMsgDlgButtons{mbOK});
        return;
    }
    TGradient *gradient = gradients->addGradient();
    bool confirmed = false;
    {
        // The block destroys the editor before the gradient it was given can be removed below.
        TDlgEditGradient editor(this, FProject, false);
        editor.setGradient(gradient);
        confirmed = editor.exec() == mrOk;
    }
    if (confirmed) {
        // Without a history the gradient is still kept, but no operation is recorded for it.
        if (TOperationHistory *history = FProject->operationHistory()) {
            auto operation = std::make_unique<TGradientOperation>(history, QString(), gradient->id(),
                                                                  gradients->planeType(), gopAdd);
            operation->store();
            history->append(std::move(operation));
        }
        selectedGradient = gradient;
        if (FProject->isTileMappingEnabled() && FProject->tileMapEngine())
            FProject->tileMapEngine()->forwardGradients();
    } else {
        gradients->removeGradient(gradient);
    }
    // Sent after a cancelled edit as well, since the collection held the extra gradient for a
    // while.
    if (isAppEventQueueInitialized())
        appEventQueue().enqueue(std::make_unique<TUiUpdateEvent>(this, TUiUpdateElementsSet{ueColorPalettes}));
    // A cancelled edit leaves the picker open for another choice.
    if (confirmed)
        setModalResult(mrOk);
}

void TDlgGradientSelect::releaseList()
{
    // The QPointer turns null if the list is destroyed elsewhere, and then there is nothing to
    // give back.
    if (!FFrameGradientList)
        return;
    FFrameGradientList->release();
    FFrameGradientList->setOnGradientSelectCallback({});
    // Hand the list back before this dialog's widgets go, so that it survives the dialog.
    if (isAncestorOf(FFrameGradientList)) {
        FFrameGradientList->hide();
        FFrameGradientList->setParent(nullptr);
    }
}

void TDlgGradientSelect::done(int r)
{
    // Detaching here, not just in the destructor, frees the shared list for other users while this
    // dialog object still exists.
    releaseList();
    savePosition();
    TToolingForm::done(r);
}
