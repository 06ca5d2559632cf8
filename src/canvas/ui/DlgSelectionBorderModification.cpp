/*
 * Builds a small modal dialog that takes a size and a shape, applies a grow, shrink or border
 * operation to the project's pixel selection and records it for undo.
 * executeSelectionBorderModification puts the mode and the project into the dialog before exec,
 * since showEvent takes the title from the mode and OKBtnClick works on the project. On OK the
 * selection is backed up, running tooling is cancelled, the map is processed and the change is
 * recorded, in that order. The modal result is mrOk when the selection was changed and recorded,
 * and mrCancel otherwise.
 */
#include "canvas/ui/DlgSelectionBorderModification.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/Stencil.h"
#include "project/Project.h"

namespace {

QString titleKey(TSelectionBorderModifcationMode mode)
{
    switch (mode) {
    case sbmmGrow:
        return QStringLiteral("STRING_CONST.dlgSelectionBorderModification.title.grow");
    case sbmmShrink:
        return QStringLiteral("STRING_CONST.dlgSelectionBorderModification.title.shrink");
    case sbmmInsideBorder:
        return QStringLiteral("STRING_CONST.dlgSelectionBorderModification.title.insideBorder");
    case sbmmOutsideBorder:
        return QStringLiteral("STRING_CONST.dlgSelectionBorderModification.title.outsideBorder");
    }
    // Reached by a value that has no case above; a new mode needs its own title key there.
    return QString();
}

} // namespace

TDlgSelectionBorderModification::TDlgSelectionBorderModification(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgSelectionBorderModification"));
    setBorderStyle(bsDialog);

    labelSize = new QLabel(QStringLiteral("Size:"), this);
    labelSize->setObjectName(QStringLiteral("labelSize"));
    spinEditSize = new QSpinBox(this);
    spinEditSize->setObjectName(QStringLiteral("spinEditSize"));
    // The limits are those of the operations, the same ones selectedSize clamps to, so the field
    // and the operation agree on what is allowed.
    spinEditSize->setRange(TShapeBasedOperation::minimumSize, TShapeBasedOperation::maximumSize);
    spinEditSize->setValue(1);
    // An entry outside the range is brought to the nearest limit, not back to the last value.
    spinEditSize->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    labelSize->setBuddy(spinEditSize);

    radioButtonRoundShape = new QRadioButton(QStringLiteral("Round shape"), this);
    radioButtonRoundShape->setObjectName(QStringLiteral("radioButtonRoundShape"));
    // Both radio buttons have the dialog as parent, so Qt makes them exclude each other.
    // OKBtnClick therefore asks this one alone and takes the square when it is off.
    radioButtonRoundShape->setChecked(true);
    radioButtonSquareShape = new QRadioButton(QStringLiteral("Square shape"), this);
    radioButtonSquareShape->setObjectName(QStringLiteral("radioButtonSquareShape"));

    panelButtons = new QFrame(this);
    panelButtons->setObjectName(QStringLiteral("panelButtons"));
    Bevel1 = new QFrame(panelButtons);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    OKBtn = new QPushButton(QStringLiteral("OK"), panelButtons);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    OKBtn->setAutoDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TDlgSelectionBorderModification::OKBtnClick);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), panelButtons);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    // Cancel gives up auto-default, so that moving the focus to it does not take Enter away from
    // OK.
    BitBtn2->setAutoDefault(false);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *fields = new QGridLayout;
    fields->addWidget(labelSize, 0, 0);
    fields->addWidget(spinEditSize, 0, 1);
    fields->addWidget(radioButtonRoundShape, 1, 0, 1, 2);
    fields->addWidget(radioButtonSquareShape, 2, 0, 1, 2);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(OKBtn);
    buttonRow->addWidget(BitBtn2);
    auto *panelLayout = new QVBoxLayout(panelButtons);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(Bevel1);
    panelLayout->addLayout(buttonRow);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addStretch(1);
    layout->addWidget(panelButtons);
}

int32_t TDlgSelectionBorderModification::selectedSize() const
{
    // Enter may confirm a value the field has not taken over yet: read what is typed, so that an
    // out-of-range entry is brought to the nearest limit instead of being lost.
    bool ok = false;
    const QString typed = spinEditSize->text().trimmed();
    const int32_t value = typed.toInt(&ok);
    // Text that is no whole number, such as an empty field or "12a", gives the smallest size and
    // not the last valid value.
    if (!ok)
        return TShapeBasedOperation::minimumSize;
    return std::clamp(value, TShapeBasedOperation::minimumSize, TShapeBasedOperation::maximumSize);
}

void TDlgSelectionBorderModification::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // The title is set here and not in the constructor, because modificationMode still holds its
    // default sbmmGrow while the constructor runs.
    setWindowTitle(getTextValue(titleKey(modificationMode)));
    loadFromRegistry(QString());
}

void TDlgSelectionBorderModification::OKBtnClick()
{
    const int32_t size = selectedSize();
    // Puts the size really used back into the field before storeToRegistry is called, so that the
    // field and the operation hold the same number.
    spinEditSize->setValue(size);
    storeToRegistry(QString());
    TPixelSelection *selection = project ? project->pixelSelection() : nullptr;
    if (!selection || !selection->map()) {
        setModalResult(mrCancel);
        return;
    }

    // The backup comes before the cancelling, so that a change made by the cancelling also lies
    // after it. restoreBackup then goes back to this point when the record fails.
    project->backupPixelSelection();
    TOperationUtil::cancelAnyTooling(*project, true, false, false);
    // The tooling cancelled above may have changed or dropped the selection.
    selection = project->pixelSelection();
    bool changed = false;
    if (selection && selection->map()) {
        std::unique_ptr<TShapeBasedOperation> operation = createSelectionBorderOperation(
            modificationMode, size, radioButtonRoundShape->isChecked() ? stCircle : stSquare);
        // A result that cannot be had leaves the selection as it was.
        if (!TBooleanMapOperations().process(*selection->map(), operation.get())) {
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        } else if (!TOperationUtil::savePixelSelectionData(*project, true, false)) {
            // Recorded from the backup; a record that cannot be written (it said why) takes the
            // change back.
            selection->restoreBackup();
        } else {
            // Set when both the operation and its undo record succeeded; it decides below whether
            // the stencil is cleared and mrOk is answered.
            changed = true;
        }
    }
    // Reached after success and failure alike, so that later edits are not joined to this
    // operation.
    if (TOperationHistory *history = project->operationHistory())
        history->closeCombinedOperation();
    // Takes a new backup of the selection as it now stands, so that the next change starts from
    // this state and not from the one before the dialog.
    project->backupPixelSelection();
    if (changed) {
        if (TStencil *stencil = project->stencil())
            stencil->clear();
    }
    // The tooling cancelled may have changed the selection even when the border did not.
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(
        TUiUpdateElementsSet{ueCanvasOverlaysChanged, uePixelSelectionChanged, ueEnablePixelSelectionDisplay}));
    setModalResult(changed ? mrOk : mrCancel);
}

int32_t executeSelectionBorderModification(TProject *project, TSelectionBorderModifcationMode mode)
{
    if (!project || !project->isPixelSelectionEnabled())
        return mrCancel;
    // The dialog lives on the stack and exec returns when it is closed, so the borrowed project
    // has to stay valid for that long.
    TDlgSelectionBorderModification dialog(applicationMainForm());
    dialog.modificationMode = mode;
    dialog.project = project;
    return dialog.exec();
}
