/*
 * Lets the user edit one tile's code as a decimal number, with a hexadecimal label that follows
 * each change. The tile is borrowed from the caller and must be set before the dialog is shown,
 * since the show event copies its code into the spin box. The tile itself changes only in
 * btnOkClick, which both the OK button and the Return or Enter key reach; Cancel leaves it as it
 * was.
 */
#include "tilemap/ui/DlgTileSettings.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/DialogService.h"
#include "tilemap/Tile.h"

TDlgTileSettings::TDlgTileSettings(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgTileSettings"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Tile settings"));

    Label1 = new QLabel(QStringLiteral("Code:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    spinEditCode = new QSpinBox(this);
    spinEditCode->setObjectName(QStringLiteral("spinEditCode"));
    // Exactly the range of an unsigned 16-bit number, so the cast in btnOkClick cannot lose bits.
    spinEditCode->setRange(0, 65535);
    connect(spinEditCode, &QSpinBox::valueChanged, this, [this](int) { spinEditCodeChange(); });
    lblHexCode = new QLabel(this);
    lblHexCode->setObjectName(QStringLiteral("lblHexCode"));
    auto *bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &TDlgTileSettings::btnOkClick);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *row = new QHBoxLayout;
    row->addWidget(Label1);
    row->addWidget(spinEditCode, 1);
    row->addWidget(lblHexCode);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(bevel);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setTabOrder(spinEditCode, btnOk);
    // The spin box starts at 0 without having emitted a change, so the label needs this first call
    // to show $0000.
    spinEditCodeChange();
}

TDlgTileSettings::~TDlgTileSettings() = default;

void TDlgTileSettings::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Only a show made by the program loads the tile; a restore by the window system keeps the
    // number being edited.
    if (!event->spontaneous())
        FormShow();
}

void TDlgTileSettings::FormShow()
{
    if (tile)
        spinEditCode->setValue(tile->code());
    // Setting a value equal to the current one emits no valueChanged, so the label is refreshed
    // directly instead of relying on the signal.
    spinEditCodeChange();
    spinEditCode->setFocus();
    // With the whole number selected, the first digit typed replaces the old code.
    spinEditCode->selectAll();
}

void TDlgTileSettings::spinEditCodeChange()
{
    // Pads to four digits in base 16 and then raises the letters: 255 becomes $00FF and 65535
    // becomes $FFFF.
    lblHexCode->setText(QStringLiteral("$") +
                        QStringLiteral("%1").arg(spinEditCode->value(), 4, 16, QLatin1Char('0')).toUpper());
}

void TDlgTileSettings::btnOkClick()
{
    // A code typed but not yet taken by the spin edit counts.
    spinEditCode->interpretText();
    if (tile)
        tile->setCode(uint16_t(spinEditCode->value()));
    setModalResult(mrOk);
}

void TDlgTileSettings::keyPressEvent(QKeyEvent *event)
{
    // Covers the main Return key and the keypad's Enter. The event ends here, so the base form
    // does not act on the same key as well; other keys are passed on to it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        btnOkClick();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

bool editTileSettings(TTile &tile, QWidget *parent)
{
    TDlgTileSettings dialog(parent);
    dialog.tile = &tile;
    return dialog.exec() == mrOk;
}
