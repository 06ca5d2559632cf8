/*
 * Builds and updates the widgets of one brush slot: a panel with a caption, an image and two
 * corner marks. updateDetails sets what shows for an entry and drawThumbnail paints its picture,
 * at the size resize last gave the image, so resize has to come first. The empty, focused and
 * selected flags together decide the panel's colour, so the methods that change them end in
 * updateColor. A new slot is hidden until setVisible shows it.
 */
#include "tools/ui/BrushContainerImageSlot.h"

#include "core/ui/ReadableColors.h"

#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include "core/TextTable.h"
#include "fileio/BrushContainer.h"
#include "image/ScreenBitmap.h"
#include "painting/BitmapBrush.h"
#include "shell/SharedUiColors.h"

namespace {

// The image starts 6 pixels in and is 14 smaller than the slot, which leaves 8 on the right and
// below: a slot of 78 holds a 64-pixel image spanning 6 to 70.
constexpr int32_t imageOffset = 6;
constexpr int32_t slotBorder = 14;

// Colour words keep red in the low byte.
QColor colorOfWord(uint32_t color)
{
    // 0xFF0000 is therefore blue, not red.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// Scales up only: at 144 dpi 14 becomes 21 and 13 becomes 19 (rounded down), while at 96 dpi or
// less the value is unchanged.
int32_t scaledToScreen(const QWidget *widget, int32_t value)
{
    const int dpi = widget->logicalDpiX();
    return dpi > 96 ? value * dpi / 96 : value;
}

} // namespace

TBrushContainerImageSlot::TBrushContainerImageSlot(QWidget *parent, int32_t number) : FNumber(number)
{
    FPanel = new QFrame(parent); // owned by the scroll box's content widget
    FPanel->setObjectName(QStringLiteral("slotPanel%1").arg(number));
    FPanel->setFrameShape(QFrame::Box);
    FPanel->setFrameShadow(QFrame::Plain);
    FPanel->setLineWidth(1);
    // Makes Qt paint the panel with its palette's Window colour, the one updateColor sets.
    FPanel->setAutoFillBackground(true);
    FPanel->setAcceptDrops(true);
    FPanel->setProperty("slotNumber", number);

    FEmptyCaption = new QLabel(QStringLiteral("+"), FPanel);
    FEmptyCaption->setObjectName(QStringLiteral("emptyCaption"));
    FEmptyCaption->setAlignment(Qt::AlignCenter);
    FEmptyCaption->setWordWrap(true);
    QFont plusFont = FEmptyCaption->font();
    plusFont.setPointSize(30);
    FEmptyCaption->setFont(plusFont);
    // A quiet grey, as dark or as light as the slot's button colour needs for it to read.
    const QColor grey = readableTextColor(QColor(Qt::lightGray), QApplication::palette().color(QPalette::Button));
    FEmptyCaption->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: transparent; }").arg(grey.name()));
    FEmptyCaption->setToolTip(getTextValue(QStringLiteral("STRING_CONST.brushContainer.caption.emptySlot")));

    FImage = new QLabel(FPanel);
    FImage->setObjectName(QStringLiteral("image"));
    FImage->move(imageOffset, imageOffset);
    FImage->setCursor(Qt::PointingHandCursor);
    FImage->setAcceptDrops(true);
    // The panel and the image both accept drops, so both carry the slot's number.
    FImage->setProperty("slotNumber", number);

    // Created after the image, as is the animation mark, so that Qt stacks them above it where
    // they overlap.
    FClearButton = new QLabel(QStringLiteral(" x "), FPanel);
    FClearButton->setObjectName(QStringLiteral("clearButton"));
    QFont bold = FClearButton->font();
    bold.setBold(true);
    FClearButton->setFont(bold);
    FClearButton->setAlignment(Qt::AlignCenter);
    FClearButton->setFixedSize(scaledToScreen(FPanel, 14), scaledToScreen(FPanel, 13));
    FClearButton->setCursor(Qt::PointingHandCursor);

    FAnimBrushFlag = new QLabel(QStringLiteral(" A "), FPanel);
    FAnimBrushFlag->setObjectName(QStringLiteral("animBrushFlag"));
    QFont small(QStringLiteral("Tahoma"));
    small.setPointSize(7);
    FAnimBrushFlag->setFont(small);
    FAnimBrushFlag->setStyleSheet(QStringLiteral("QLabel { color: white; background: blue; }"));
    FAnimBrushFlag->adjustSize();
    FAnimBrushFlag->setToolTip(getTextValue(QStringLiteral("STRING_CONST.brushContainer.caption.animBrushSlot")));

    FClearButton->hide();
    FAnimBrushFlag->hide();
    FPanel->hide();
    updateColor();
}

// Deleting the panel also deletes its child labels and removes it from its Qt parent, which then
// won't delete it again.
TBrushContainerImageSlot::~TBrushContainerImageSlot()
{
    // The panel may outlive the window's slot list only while Qt tears the window down.
    delete FPanel;
}

void TBrushContainerImageSlot::setSelected(bool value)
{
    FSelected = value;
    updateColor();
}

void TBrushContainerImageSlot::setFocused(bool value)
{
    FFocused = value;
    updateColor();
}

bool TBrushContainerImageSlot::visible() const
{
    // Asks for the panel's own hidden state; isVisible would also be false whenever a parent
    // widget is not shown.
    return !FPanel->isHidden();
}

void TBrushContainerImageSlot::setVisible(bool value)
{
    FPanel->setVisible(value);
}

bool TBrushContainerImageSlot::updateDetails(const TBrushContainerEntry &entry)
{
    FEmpty = entry.isEmpty();
    QString hint;
    if (!FEmpty) {
        // Relies on an entry that is not empty having a brush.
        const TBitmapBrush &brush = *entry.brush;
        // A 32 by 16 brush with 4 frames gives "32x16 [4] ", followed by the usage text on a
        // second line.
        hint = QString::number(brush.width()) + QLatin1Char('x') + QString::number(brush.height()) +
               QStringLiteral(" [") + QString::number(brush.getFrameCount()) + QStringLiteral("] ") +
               QLatin1Char('\n') + getTextValue(QStringLiteral("STRING_CONST.brushContainer.hint.operate"));
    } else {
        hint = getTextValue(QStringLiteral("STRING_CONST.brushContainer.caption.emptySlot"));
    }
    // Only the text is compared, so a different brush of the same size and frame count counts as
    // unchanged.
    const bool changed = hint != FImage->toolTip();
    FImage->setToolTip(hint);
    FEmptyCaption->setVisible(FEmpty);
    FImage->setVisible(!FEmpty);
    FClearButton->setVisible(!FEmpty);
    // The test for empty comes first, so the brush is not touched when there may be none.
    FAnimBrushFlag->setVisible(!FEmpty && entry.brush->getFrameCount() > 1);
    if (FEmpty)
        FImage->setPixmap(QPixmap());
    updateColor();
    return changed;
}

void TBrushContainerImageSlot::resize(int32_t slotSize)
{
    // Only the width is compared, which is enough as the panel is kept square here.
    if (FPanel->width() == slotSize)
        return;
    FPanel->resize(slotSize, slotSize);
    FEmptyCaption->setGeometry(0, 0, slotSize, slotSize);
    // Keeps at least one pixel for slots of 14 or less.
    const int32_t imageSize = std::max(slotSize - slotBorder, 1);
    FImage->resize(imageSize, imageSize);
    // The cross sits in the top right corner and the animation mark in the bottom left, each one
    // pixel in to clear the frame line.
    FClearButton->move(FPanel->width() - FClearButton->width() - 1, 1);
    FAnimBrushFlag->move(1, FPanel->height() - FAnimBrushFlag->height() - 1);
}

void TBrushContainerImageSlot::drawThumbnail(const TBrushContainerEntry &entry)
{
    const int32_t size = FImage->width();
    QImage picture(size, size, QImage::Format_RGB32);
    // The format has no transparency, and a thumbnail smaller than the image leaves a strip, which
    // this fill colours like an ordinary slot.
    picture.fill(FPanel->palette().color(QPalette::Button));
    if (entry.thumbnail) {
        QPainter painter(&picture);
        // Cut to fit, not scaled: a 50-pixel image takes 50 pixels of a 64-pixel thumbnail, while
        // a 40-pixel one leaves 10 of the fill showing.
        entry.thumbnail->copyToDc(painter, 0, 0, 0, 0, std::min(size, entry.thumbnail->getWidth()),
                                  std::min(size, entry.thumbnail->getHeight()));
    }
    FImage->setPixmap(QPixmap::fromImage(picture));
    FImage->update();
}

// Empty slots keep the button colour even when focused or selected.
void TBrushContainerImageSlot::updateColor()
{
    QColor color;
    if (FFocused && !FEmpty)
        color = colorOfWord(listCurrentEntryHighlightColor);
    else if (FSelected && !FEmpty)
        color = colorOfWord(frameSelectionHighlightColor);
    else
        color = QApplication::palette().color(QPalette::Button);
    QPalette palette = FPanel->palette();
    // Skips setting a palette that would change nothing, as the callers don't check whether their
    // flag really changed.
    if (palette.color(QPalette::Window) == color)
        return;
    palette.setColor(QPalette::Window, color);
    FPanel->setPalette(palette);
}
