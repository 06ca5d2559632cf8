/*
 * Lets the user pick one of 256 palette indices, with the scroll bar holding the working choice.
 * Dragging, guessing and the palette pop-up all end in a new scroll bar value, and its change
 * signal refreshes the swatch and the text through ColScrollChange. The public colorIndex is read
 * when the dialog is shown and written when OK is pressed, so both it and frame must be set before
 * showing.
 */
#include "commands/ui/DlgTransparentColor.h"

#include "core/DialogService.h"
#include "core/StringUtils.h"
#include "core/ui/UiUtils.h"
#include "image/Frame.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

TDlgTransparentColor::TDlgTransparentColor(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgTransparentColor"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Transparent color"));

    LabelDescr = new QLabel(QStringLiteral("Index / red, green, blue and the web colour of the transparent colour:"),
                            this);
    LabelDescr->setObjectName(QStringLiteral("LabelDescr"));
    ColScroll = new QScrollBar(Qt::Horizontal, this);
    ColScroll->setObjectName(QStringLiteral("ColScroll"));
    ColScroll->setRange(0, 255);
    ColScroll->setPageStep(16);
    ColScroll->setMinimumWidth(256);
    connect(ColScroll, &QScrollBar::valueChanged, this, [this](int) { ColScrollChange(); });

    ShapeTransparentColor = new QFrame(this);
    ShapeTransparentColor->setObjectName(QStringLiteral("ShapeTransparentColor"));
    ShapeTransparentColor->setFixedSize(16, 16);
    ShapeTransparentColor->setFrameShape(QFrame::Box);
    ShapeTransparentColor->setAutoFillBackground(true);
    ShapeTransparentColor->setCursor(Qt::PointingHandCursor);
    // A plain QFrame has no click signal, so eventFilter below turns a mouse release on the swatch
    // into the palette pop-up.
    ShapeTransparentColor->installEventFilter(this);
    LabelColorInfo = new QLabel(this);
    LabelColorInfo->setObjectName(QStringLiteral("LabelColorInfo"));

    BtnGuess = new QPushButton(QStringLiteral("Guess"), this);
    BtnGuess->setObjectName(QStringLiteral("BtnGuess"));
    BtnGuess->setToolTip(QStringLiteral("Take the colour that all four corners of the frame share"));
    connect(BtnGuess, &QPushButton::clicked, this, &TDlgTransparentColor::BtnGuessClick);
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, &TDlgTransparentColor::OkBtnClick);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *infoRow = new QHBoxLayout;
    infoRow->addWidget(ShapeTransparentColor);
    infoRow->addWidget(LabelColorInfo, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BtnGuess);
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LabelDescr);
    layout->addWidget(ColScroll);
    layout->addLayout(infoRow);
    layout->addLayout(buttons);
    // Ties the window to the layout's size hint: it cannot be resized by hand, and it follows when
    // the text grows or the Guess button is hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TDlgTransparentColor::~TDlgTransparentColor() = default;

void TDlgTransparentColor::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // A show event from the window system, such as after minimising, must not reset the scroll bar
    // to colorIndex and lose the current choice.
    if (!event->spontaneous())
        FormShow();
}

void TDlgTransparentColor::FormShow()
{
    setScrollBarWithoutEvent(ColScroll, colorIndex);
    // Called directly because a bar that already stands at colorIndex would send no signal. With
    // index 0 on first opening the text and the swatch would otherwise stay unset.
    ColScrollChange();
    BtnGuess->setVisible(frame != nullptr);
}

void TDlgTransparentColor::ColScrollChange()
{
    const int32_t index = ColScroll->value();
    // Without a frame the default entry supplies the swatch colour, and the text below falls back
    // to the bare number.
    const TRGBTableEntry entry = frame ? frame->getRgbTableEntry(index) : TRGBTableEntry{};
    LabelColorInfo->setText(frame ? getColorInfoText(index, entry.red, entry.green, entry.blue, false, -1)
                                  : QString::number(index));
    QPalette palette = ShapeTransparentColor->palette();
    palette.setColor(QPalette::Window, QColor(entry.red, entry.green, entry.blue));
    ShapeTransparentColor->setPalette(palette);
}

void TDlgTransparentColor::BtnGuessClick()
{
    if (!frame)
        return;
    const int32_t guessed = frame->guessBackgroundColor();
    // A negative answer means that no colour was found, and the current choice stays. Index 0 is a
    // valid guess, hence >= and not >.
    if (guessed >= 0)
        ColScroll->setValue(guessed);
}

void TDlgTransparentColor::ShapeTransparentColorMouseUp()
{
    if (!frame)
        return;
    // The pop-up starts at this index and changes it in place. Working on a copy leaves the scroll
    // bar alone when nothing is chosen.
    int32_t index = ColScroll->value();
    if (TColorDialogUtil::selectColorPaletteEntry(ShapeTransparentColor, *frame->getRgbTablePtr(), index))
        ColScroll->setValue(index);
}

void TDlgTransparentColor::OkBtnClick()
{
    // The bar's range of 0 to 255 makes the narrowing to uint8_t lossless.
    colorIndex = uint8_t(ColScroll->value());
    setModalResult(mrOk);
}

bool TDlgTransparentColor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ShapeTransparentColor && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // A release outside the swatch, after dragging away from it, opens nothing but is consumed
        // all the same.
        if (ShapeTransparentColor->rect().contains(mouse->position().toPoint()))
            ShapeTransparentColorMouseUp();
        return true;
    }
    return TBaseForm::eventFilter(watched, event);
}

void TDlgTransparentColor::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The key is swallowed even while OK is disabled, so it cannot reach the base form.
        if (OkBtn->isEnabled())
            OkBtn->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}
