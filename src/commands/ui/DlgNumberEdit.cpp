/*
 * Prompts modally for one integer. editNumberInRange sets limits, value and position in turn, and
 * copies the number out only after OK. Changes to the number or the limits end in SpinEditChange,
 * which sets the enabled state of OK; OkBtnClick then reads that state as its verdict.
 */
#include "commands/ui/DlgNumberEdit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPoint>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>

#include <limits>

#include "core/DialogService.h"

TDlgNumberEdit::TDlgNumberEdit(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgNumberEdit"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Enter a number"));

    SpinEdit = new QSpinBox(this);
    SpinEdit->setObjectName(QStringLiteral("SpinEdit"));
    // Any number can be typed; OK decides whether it is within the limits.
    SpinEdit->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    SpinEdit->setMinimumWidth(90);
    connect(SpinEdit, &QSpinBox::valueChanged, this, [this](int) { SpinEditChange(); });
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, &TDlgNumberEdit::OkBtnClick);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(SpinEdit, 1);
    layout->addWidget(OkBtn);
    // The layout holds the dialog at its size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TDlgNumberEdit::~TDlgNumberEdit() = default;

void TDlgNumberEdit::setLimits(int32_t minimum, int32_t maximum)
{
    minValue = minimum;
    maxValue = maximum;
    // New limits make the spin edit emit nothing, so the check is run by hand.
    SpinEditChange();
}

int32_t TDlgNumberEdit::value() const
{
    return SpinEdit->value();
}

void TDlgNumberEdit::setValue(int32_t value)
{
    SpinEdit->setValue(value);
    // Setting the number already held emits no valueChanged, for example 0 on a fresh spin edit.
    SpinEditChange();
}

void TDlgNumberEdit::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Spontaneous shows, such as restoring a minimized window, must not select the text again.
    if (!event->spontaneous())
        FormShow();
}

void TDlgNumberEdit::FormShow()
{
    SpinEdit->setFocus();
    SpinEdit->selectAll();
    SpinEditChange();
}

void TDlgNumberEdit::SpinEditChange()
{
    const int32_t v = SpinEdit->value();
    // Both ends count: limits 1 and 10 accept 1 and 10 but not 0 or 11.
    OkBtn->setEnabled(minValue <= v && v <= maxValue);
}

void TDlgNumberEdit::OkBtnClick()
{
    // The typed text counts even when the spin edit has not taken it yet.
    SpinEdit->interpretText();
    SpinEditChange();
    // Enter calls this method directly, so a disabled button would not stop it.
    if (OkBtn->isEnabled())
        setModalResult(mrOk);
}

void TDlgNumberEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OkBtnClick();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

bool editNumberInRange(QWidget *parent, const QPoint &topLeft, int32_t minValue, int32_t maxValue,
                       int32_t &value)
{
    TDlgNumberEdit dialog(parent);
    dialog.setLimits(minValue, maxValue);
    dialog.setValue(value);
    dialog.move(topLeft);
    if (dialog.exec() != mrOk)
        return false;
    value = dialog.value();
    return true;
}
