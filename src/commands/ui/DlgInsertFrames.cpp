/*
 * Asks for a number of frames and a copy option, and accepts only a count that still fits into the
 * project. FrameSpinChange holds the rule and shows it through the OK button's enabled state;
 * OKBtnClick applies it once more before closing. The project has to be assigned between
 * construction and exec, as askInsertFrames does.
 */
#include "commands/ui/DlgInsertFrames.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/DialogService.h"
#include "project/CurrentProject.h"
#include "project/Project.h"

namespace {
// A project holds at most this many frames.
constexpr int32_t maxProjectFrames = 9999;
} // namespace

TDlgInsertFrames::TDlgInsertFrames(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgInsertFrames"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Insert frames"));

    auto *label = new QLabel(QStringLiteral("Number of frames to insert:"), this);
    FrameSpin = new QSpinBox(this);
    FrameSpin->setObjectName(QStringLiteral("FrameSpin"));
    // Wider than any valid count, so that a number too large can be typed and is refused by OK.
    FrameSpin->setRange(0, 99999);
    // Set before the signal is connected: FrameSpinChange uses OKBtn, which does not exist yet at
    // this point.
    FrameSpin->setValue(1);
    label->setBuddy(FrameSpin);
    connect(FrameSpin, &QSpinBox::valueChanged, this, [this](int) { FrameSpinChange(); });
    CheckBoxCopy = new QCheckBox(QStringLiteral("Copy the previous frame"), this);
    CheckBoxCopy->setObjectName(QStringLiteral("CheckBoxCopy"));
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TDlgInsertFrames::OKBtnClick);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    connect(BitBtn2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(FrameSpin);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(BitBtn2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(CheckBoxCopy);
    layout->addLayout(buttons);
    // Ties the dialog to its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TDlgInsertFrames::~TDlgInsertFrames() = default;

void TDlgInsertFrames::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    if (!event->spontaneous()) {
        FrameSpin->setFocus();
        FrameSpin->selectAll();
        // The limit is worked out here because the project is assigned only after construction.
        // Selecting the text above lets a typed number replace the 1.
        FrameSpinChange();
    }
}

// With 9990 frames in the project, 1 to 9 are accepted; with 9999 nothing is, and OK stays
// disabled. Without any project the count is taken as 0, so up to 9999 pass.
void TDlgInsertFrames::FrameSpinChange()
{
    const TProject *target = project ? project : currentProject;
    const int32_t frameCount = target ? target->getFrameCount() : 0;
    const int32_t n = FrameSpin->value();
    OKBtn->setEnabled(n > 0 && n <= maxProjectFrames - frameCount);
}

void TDlgInsertFrames::OKBtnClick()
{
    // Typed text may not have become the value yet, so it is taken over first and then checked
    // again. Enter also leads here while OK is disabled, so the button's state must be tested.
    FrameSpin->interpretText();
    FrameSpinChange();
    if (!OKBtn->isEnabled())
        return;
    copyPrevious = CheckBoxCopy->isChecked();
    setModalResult(mrOk);
}

void TDlgInsertFrames::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OKBtnClick();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

// Both output arguments are written only after OK; on cancel they keep the caller's values.
bool askInsertFrames(QWidget *parent, TProject *project, int32_t &frameCount, bool &copyPrevious)
{
    TDlgInsertFrames dialog(parent);
    dialog.project = project;
    if (dialog.exec() != mrOk)
        return false;
    frameCount = dialog.FrameSpin->value();
    copyPrevious = dialog.copyPrevious;
    return true;
}
