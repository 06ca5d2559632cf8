/*
 * Runs one modal pick from a palette. selectEntry copies the table and the start index into a
 * pop-up on the stack and blocks in exec(). Showing the pop-up fixes its layout, seeds the
 * keyboard position from colorIndex and takes the mouse grab; hiding it gives the grab back. Mouse
 * releases and the confirming keys meet in choose, which ends exec() through done(), while pointer
 * moves and arrow keys refresh the label through showColorInfo.
 */
#include "core/ui/DlgBasicColorPalette.h"

#include "core/DialogService.h"
#include "core/StringUtils.h"
#include "core/ui/VisualResources.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int32_t pickerCursor = 28;
// The label sits just below the grid.
constexpr int32_t labelTop = TDlgBasicColorPalette::gridSize + 2;
constexpr int32_t labelLeft = 4;

} // namespace

TDlgBasicColorPalette::TDlgBasicColorPalette(QWidget *parent)
    : TBaseForm(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("DlgBasicColorPalette"));
    setBorderStyle(bsNone);
    // Without tracking, moves arrive only while a button is held, and the label would not follow a
    // hovering pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(programCursor(pickerCursor));

    LabelColorIdx = new QLabel(QStringLiteral("---"), this);
    LabelColorIdx->setObjectName(QStringLiteral("LabelColorIdx"));
    // Mouse events over the label go to the window instead, where indexAt answers -1 for them
    // because the label lies below the grid.
    LabelColorIdx->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Provisional; showEvent sets the real size once the label's height is known.
    resize(168, 190);
}

TDlgBasicColorPalette::~TDlgBasicColorPalette() = default;

int32_t TDlgBasicColorPalette::indexAt(const QPoint &position)
{
    // Tested before dividing, since integer division rounds towards zero: x = -5 would give column
    // 0. Inside the grid, (35, 20) is column 2 of row 1, entry 18.
    if (position.x() < 0 || position.x() >= gridSize || position.y() < 0 || position.y() >= gridSize)
        return -1;
    return (position.y() / cellSize) * 16 + position.x() / cellSize;
}

bool TDlgBasicColorPalette::selectEntry(QWidget *parent, const TRGBTable8 &rgbTable, const QPoint &screenTopLeft,
                                        int32_t &colorIndex)
{
    TDlgBasicColorPalette popup(parent);
    popup.palette = rgbTable;
    // Clamped before the cast, which would wrap: -1 starts at square 0 here, not at 255.
    popup.colorIndex = uint8_t(std::clamp(colorIndex, 0, 255));
    popup.move(screenTopLeft);
    if (popup.exec() != mrOk)
        return false;
    colorIndex = popup.colorIndex;
    return true;
}

void TDlgBasicColorPalette::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    const int32_t labelHeight = LabelColorIdx->sizeHint().height();
    LabelColorIdx->setGeometry(labelLeft, labelTop, gridSize - labelLeft, labelHeight);
    // The label starts 2 pixels below the grid, so the extra 4 leave 2 more beneath it.
    resize(gridSize, labelHeight + gridSize + 4);
    FKeyboardIndex = colorIndex;
    FKeyboardUsed = false;
    showColorInfo(FKeyboardIndex);
    setFocus(Qt::PopupFocusReason);
    // Every release, also one outside the window, must come here to choose or cancel.
    grabMouse();
}

void TDlgBasicColorPalette::hideEvent(QHideEvent *event)
{
    // A window that is gone must never keep the mouse.
    if (mouseGrabber() == this)
        releaseMouse();
    TBaseForm::hideEvent(event);
}

void TDlgBasicColorPalette::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (int32_t row = 0; row < 16; ++row)
        for (int32_t column = 0; column < 16; ++column) {
            const TRGBTableEntry &entry = palette[size_t(row * 16 + column)];
            painter.fillRect(column * cellSize, row * cellSize, cellSize, cellSize,
                             QColor(entry.red, entry.green, entry.blue));
        }
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen covers one pixel more than the given width and height, hence the -1 here and
    // in the frames below.
    painter.drawRect(0, 0, gridSize - 1, gridSize - 1);

    // The square the arrow keys reached: white outside, black inside, visible on any colour.
    if (FKeyboardUsed && FKeyboardIndex >= 0 && FKeyboardIndex <= 255) {
        const QRect cell((FKeyboardIndex % 16) * cellSize, (FKeyboardIndex / 16) * cellSize, cellSize, cellSize);
        painter.setPen(Qt::white);
        painter.drawRect(cell.adjusted(0, 0, -1, -1));
        painter.setPen(Qt::black);
        painter.drawRect(cell.adjusted(1, 1, -2, -2));
    }
}

void TDlgBasicColorPalette::showColorInfo(int32_t index)
{
    if (index < 0 || index > 255) {
        LabelColorIdx->setText(QStringLiteral("---"));
        return;
    }
    const TRGBTableEntry &entry = palette[size_t(index)];
    LabelColorIdx->setText(getColorInfoText(index, entry.red, entry.green, entry.blue, false, -1));
}

void TDlgBasicColorPalette::mouseMoveEvent(QMouseEvent *event)
{
    showColorInfo(indexAt(event->position().toPoint()));
}

void TDlgBasicColorPalette::mouseReleaseEvent(QMouseEvent *event)
{
    choose(indexAt(event->position().toPoint()));
}

void TDlgBasicColorPalette::choose(int32_t index)
{
    if (index < 0) {
        done(mrCancel);
        return;
    }
    // Stored before done(), because selectEntry reads it as soon as exec() returns; the cancelling
    // branch leaves it alone.
    colorIndex = uint8_t(index);
    done(mrOk);
}

void TDlgBasicColorPalette::keyPressEvent(QKeyEvent *event)
{
    int32_t column = FKeyboardIndex % 16;
    int32_t row = FKeyboardIndex / 16;
    switch (event->key()) {
    case Qt::Key_Escape:
        done(mrCancel);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        choose(FKeyboardIndex);
        return;
    // Each arrow stops at the edge instead of wrapping into the next row: Right on 31 (row 1,
    // column 15) stays at 31. This also keeps the index within 0..255.
    case Qt::Key_Left: column = std::max(column - 1, 0); break;
    case Qt::Key_Right: column = std::min(column + 1, 15); break;
    case Qt::Key_Up: row = std::max(row - 1, 0); break;
    case Qt::Key_Down: row = std::min(row + 1, 15); break;
    default: TBaseForm::keyPressEvent(event); return;
    }
    FKeyboardIndex = row * 16 + column;
    FKeyboardUsed = true;
    showColorInfo(FKeyboardIndex);
    update();
}
