/*
 * Lets the user enter a frame count in a modal dialog and hands it back without changing the
 * project. Showing the dialog loads the current project's count, and each change of the value
 * decides whether OK is enabled. The button and the Enter keys both end in OKBtnClick, which
 * checks the value again before closing. askFrameCount then reads the number from the spin edit of
 * the closed dialog.
 */
#include "shell/ui/DlgFrameCount.h"

#include "core/DialogService.h"
#include "project/CurrentProject.h"
#include "project/Project.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

TDlgFrameCount::TDlgFrameCount(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgFrameCount"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Number of frames"));

    auto *label = new QLabel(QStringLiteral("Number of frames:"), this);
    label->setObjectName(QStringLiteral("Label1"));
    FrameSpin = new QSpinBox(this);
    FrameSpin->setObjectName(QStringLiteral("FrameSpin"));
    // No range of its own: a value out of range stays visible, and OK refuses it.
    FrameSpin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    // Set before the signal is connected, because FrameSpinChange uses OKBtn, which does not exist
    // yet.
    FrameSpin->setValue(1);
    FrameSpin->setMinimumWidth(100);
    label->setBuddy(FrameSpin);
    connect(FrameSpin, &QSpinBox::valueChanged, this, [this](int) { FrameSpinChange(); });

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TDlgFrameCount::OKBtnClick);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    connect(BitBtn2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(FrameSpin, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(BitBtn2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    FrameSpinChange();
}

TDlgFrameCount::~TDlgFrameCount() = default;

void TDlgFrameCount::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Only the program's own showing loads the count; a restored window keeps what the user has
    // typed.
    if (!event->spontaneous())
        FormShow();
}

// Without a project the spin edit keeps its value, 1 in a new dialog. setValue sends no signal
// when the number stays the same, so the check is called directly. Selecting the text lets the
// first typed digit replace it.
void TDlgFrameCount::FormShow()
{
    if (currentProject)
        FrameSpin->setValue(currentProject->getFrameCount());
    FrameSpinChange();
    FrameSpin->setFocus();
    FrameSpin->selectAll();
}

// Both limits are allowed: 1 and 9999 enable OK, 0 and 10000 disable it.
void TDlgFrameCount::FrameSpinChange()
{
    const int32_t value = FrameSpin->value();
    OKBtn->setEnabled(value >= minFrameCount && value <= maxFrameCount);
}

// The Enter keys get here even while OK is disabled, so the button's state is refreshed and
// tested; with 10000 the dialog stays open.
void TDlgFrameCount::OKBtnClick()
{
    // A typed number counts even before the spin edit has taken it.
    FrameSpin->interpretText();
    FrameSpinChange();
    if (OKBtn->isEnabled())
        setModalResult(mrOk);
}

void TDlgFrameCount::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OKBtnClick();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

// frameCount is written only after OK; on any other result the caller's value stays as it was.
bool askFrameCount(QWidget *parent, int32_t &frameCount)
{
    TDlgFrameCount dialog(parent);
    if (dialog.exec() != mrOk)
        return false;
    frameCount = dialog.FrameSpin->value();
    return true;
}
