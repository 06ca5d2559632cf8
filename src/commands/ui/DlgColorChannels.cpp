/*
 * Carries four channel depths from a caller's settings into spin boxes and back.
 * editChannelBitDepths copies the settings into the dialog, showing it loads the spin boxes, and
 * OK writes them back into the dialog's copy. The caller's object is assigned only when the dialog
 * ends with mrOk, so cancelling leaves it as it was.
 */
#include "commands/ui/DlgColorChannels.h"

#include "core/DialogService.h"
#include "core/ui/SpinEditTrackBar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The value 8 set here is only a start value, because FormShow replaces it when the dialog
// appears.
QSpinBox *makeBitSpin(QWidget *parent, const char *name)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(1, 8);
    spin->setValue(8);
    // One digit is all a depth of 1 to 8 needs.
    if (auto *edit = spin->findChild<QLineEdit *>())
        edit->setMaxLength(1);
    return spin;
}

} // namespace

TDlgColorChannels::TDlgColorChannels(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgColorChannels"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Color channels"));

    auto *labelInfo = new QLabel(QStringLiteral("Bits per color channel (1 to 8):"), this);
    labelInfo->setObjectName(QStringLiteral("labelInfo"));
    RedBitSpin = makeBitSpin(this, "RedBitSpin");
    GreenBitSpin = makeBitSpin(this, "GreenBitSpin");
    BlueBitSpin = makeBitSpin(this, "BlueBitSpin");
    AlphaBitSpin = makeBitSpin(this, "AlphaBitSpin");
    BtnOk = new QPushButton(QStringLiteral("OK"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    connect(BtnOk, &QPushButton::clicked, this, &TDlgColorChannels::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *grid = new QGridLayout;
    int32_t row = 0;
    for (auto [caption, spin] : {std::pair{QStringLiteral("Red"), RedBitSpin},
                                 std::pair{QStringLiteral("Green"), GreenBitSpin},
                                 std::pair{QStringLiteral("Blue"), BlueBitSpin},
                                 std::pair{QStringLiteral("Alpha"), AlphaBitSpin}}) {
        auto *label = new QLabel(caption, this);
        label->setBuddy(spin);
        grid->addWidget(label, row, 0);
        grid->addWidget(spin, row, 1);
        ++row;
    }
    // Column 2 gets no widget here and takes the spare width, which keeps captions and spin boxes
    // together at the left.
    grid->setColumnStretch(2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(labelInfo);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    for (QSpinBox *spin : {RedBitSpin, GreenBitSpin, BlueBitSpin, AlphaBitSpin})
        addSpinEditTrackBar(spin);
}

// A spontaneous show comes from the window system, for example when a minimised window is
// restored. Loading the fields then would throw away what the user has typed, so only a show made
// by the program does it.
void TDlgColorChannels::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TDlgColorChannels::FormShow()
{
    // The spin boxes clamp what the caller gives into 1..8.
    RedBitSpin->setValue(channelBitDepthSettings.redBits);
    GreenBitSpin->setValue(channelBitDepthSettings.greenBits);
    BlueBitSpin->setValue(channelBitDepthSettings.blueBits);
    AlphaBitSpin->setValue(channelBitDepthSettings.alphaBits);
}

// Enter can trigger OK while a field is still being edited. interpretText first turns the typed
// text into a value; an emptied field falls back to its previous value. Only then are the values
// read.
void TDlgColorChannels::BtnOkClick()
{
    for (QSpinBox *spin : {RedBitSpin, GreenBitSpin, BlueBitSpin, AlphaBitSpin})
        spin->interpretText();
    // The clamp repeats the spin boxes' range, so the stored depths stay within 1 to 8 even if
    // that range is changed later.
    channelBitDepthSettings.redBits = std::clamp(RedBitSpin->value(), 1, 8);
    channelBitDepthSettings.greenBits = std::clamp(GreenBitSpin->value(), 1, 8);
    channelBitDepthSettings.blueBits = std::clamp(BlueBitSpin->value(), 1, 8);
    channelBitDepthSettings.alphaBits = std::clamp(AlphaBitSpin->value(), 1, 8);
    setModalResult(mrOk);
}

// Enter in any field acts as OK. The key is consumed even when OK is disabled, so the base form
// does not see it.
void TDlgColorChannels::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (BtnOk->isEnabled())
            BtnOk->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

bool editChannelBitDepths(QWidget *owner, TChannelBitDepthSettings &settings)
{
    TDlgColorChannels dialog(owner);
    dialog.channelBitDepthSettings = settings;
    if (dialog.exec() != mrOk)
        return false;
    settings = dialog.channelBitDepthSettings;
    return true;
}
