/*
 * Shows a 256-colour palette as a grid in an image and previews what moving or adjusting the
 * selected colours would do. A selection change goes into FItemSelection, is copied to
 * FSelectedEntries, and applyMovement shifts that by FMovement into FMovedEntries and builds the
 * preview in FRenderPalette. FPalette keeps the unchanged colours, so a preview can be rebuilt or
 * dropped without loss. applyHsbc writes its preview to the same FRenderPalette, so it and a
 * movement preview replace each other. render paints from FRenderPalette and has to be called
 * after a change before the image shows it.
 */
#include "commands/PaletteEditDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <utility>

#include <QColor>
#include <QPainter>
#include <QPolygon>

#include "core/Preferences.h"
#include "image/ColorProcessing.h"
#include "image/ColorTable.h"
#include "image/Stencil.h"
#include "project/ItemSelection.h"

namespace {

// Slots per row and per column. The loops over 256 entries rely on 16 x 16 covering the palette
// exactly.
constexpr int32_t gridSize = 16;

QColor entryColor(TRGBTableEntry e)
{
    return QColor(e.red, e.green, e.blue);
}

// The preferences keep their colours as words with red in the lowest byte.
QColor preferenceColor(uint32_t colorWord)
{
    // For example, 0x00FF8000 gives red 0, green 128 and blue 255.
    return QColor(int(colorWord & 0xFF), int((colorWord >> 8) & 0xFF), int((colorWord >> 16) & 0xFF));
}

// Outline of the pixels [left, right) x [top, bottom), one pixel wide.
void frameRect(QPainter &painter, int32_t left, int32_t top, int32_t right, int32_t bottom, const QColor &color)
{
    if (right <= left || bottom <= top)
        return;
    painter.setPen(color);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen covers one pixel more than the rectangle's size, hence the -1: left 0 and
    // right 10 draw on pixels 0 to 9.
    painter.drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
}

} // namespace

TPaletteEditDisplay::TPaletteEditDisplay()
    : FDisplayBitmap(1, 1, QImage::Format_RGB32), FPalette(std::make_unique<TColorTable>()),
      FRenderPalette(std::make_unique<TColorTable>()), FItemSelection(std::make_unique<TItemSelection>(256))
{
    FDisplayBitmap.fill(Qt::black);
    FItemSelection->clear();
    FMovedEntries.fill(-1);
    FOverallMoveMap.fill(-1);
    // Comes last because it runs applyMovement, which needs both palettes. It also fills
    // FSelectedEntries with -1.
    clearSelection();
}

TPaletteEditDisplay::~TPaletteEditDisplay() = default;

// Starts a new black image, so the old drawing is lost until render runs. The minimum of one pixel
// keeps getColorIndex from dividing by zero.
void TPaletteEditDisplay::resize(int32_t width, int32_t height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    FDisplayBitmap = QImage(width, height, QImage::Format_RGB32);
    FDisplayBitmap.fill(Qt::black);
    // Kept as a fraction, since the size need not divide by 16: a width of 200 gives slots of 12.5
    // pixels.
    FColorSlotWidth = float(width) / gridSize;
    FColorSlotHeight = float(height) / gridSize;
}

// The rectangle's right and bottom edges are exclusive: x() + width() is the slot's right edge.
QRect TPaletteEditDisplay::getColorSlotRect(int32_t x, int32_t y) const
{
    // Each edge is cut from its own product, so neighbours share an edge without a gap or overlap.
    // With 12.5 pixels per slot, column 0 covers 0 to 12 and column 1 covers 12 to 25, making it
    // one pixel wider.
    const int32_t left = int32_t(std::trunc(float(x) * FColorSlotWidth));
    const int32_t top = int32_t(std::trunc(float(y) * FColorSlotHeight));
    const int32_t right = int32_t(std::trunc(float(x + 1) * FColorSlotWidth));
    const int32_t bottom = int32_t(std::trunc(float(y + 1) * FColorSlotHeight));
    return QRect(left, top, right - left, bottom - top);
}

QRect TPaletteEditDisplay::getColorSlotRect(int32_t colorIndex) const
{
    // Index 37 is column 5 in row 2.
    return getColorSlotRect(colorIndex % gridSize, colorIndex / gridSize);
}

// Turns a pixel into a palette index. At 200 x 200, the point (30, 26) is column 2, row 2, so 34.
// With limit, points outside go to the nearest edge slot. Without it the caller must check the
// point: x = 200 in row 0 gives 16, which is the first slot of the next row.
int32_t TPaletteEditDisplay::getColorIndex(int32_t x, int32_t y, bool limit) const
{
    const int32_t width = FDisplayBitmap.width();
    const int32_t height = FDisplayBitmap.height();
    if (limit) {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
    }
    const double slotWidth = double(width) / gridSize;
    const double slotHeight = double(height) / gridSize;
    return int32_t(std::trunc(double(y) / slotHeight)) * gridSize + int32_t(std::trunc(double(x) / slotWidth));
}

// Sets the preview as well, so a movement or adjustment preview disappears until it is built
// again. Null leaves both palettes as they are.
void TPaletteEditDisplay::setPaletteColors(const TRGBTable8 *palette)
{
    if (!palette)
        return;
    FPalette->setPalette(palette);
    FRenderPalette->setPalette(palette);
}

// Replaces the whole option set. Each option's enum value is the position of its bit, and bits
// with no option are ignored.
void TPaletteEditDisplay::setRenderOptions(int32_t renderOptionBits)
{
    FRenderOptions.clear();
    for (TRenderOption option : {roSingleColor, roSelection, roStencil, roMarks, roTransparentColor})
        if (renderOptionBits & (1 << int(option)))
            FRenderOptions.include(option);
}

// Takes ownership. The overlay supplies the colours of the moved entries in place of FPalette,
// from the next applyMovement on.
void TPaletteEditDisplay::setOverlayPalette(std::unique_ptr<TColorTable> palette)
{
    FOverlayPalette = std::move(palette);
}

void TPaletteEditDisplay::resetOverlayPalette()
{
    FOverlayPalette.reset();
}

// --- selection

void TPaletteEditDisplay::updateSelectedEntries()
{
    // Holds the entry's own index instead of a flag, so that after a shift each value still tells
    // which colour it came from.
    for (int32_t i = 0; i < 256; ++i)
        FSelectedEntries[size_t(i)] = FItemSelection->isSelected(i) ? i : -1;
}

// With nothing selected and no movement, applyMovement yields the plain palette in every transport
// mode.
void TPaletteEditDisplay::clearSelection()
{
    FItemSelection->clear();
    updateSelectedEntries();
    FMovedEntries.fill(-1);
    FMovement = 0;
    applyMovement();
}

// Selecting goes through the modifier keys, so it may affect other entries; deselecting drops only
// this colour. Either way a movement under way is discarded.
void TPaletteEditDisplay::selectSingle(const TShiftState &shiftState, bool select, int32_t color)
{
    if (color < 0 || color > 255)
        return;
    if (select)
        FItemSelection->processSelectAction(shiftState, color);
    else
        FItemSelection->select(color, false);
    updateSelectedEntries();
    FMovement = 0;
    applyMovement();
}

// Replaces the old selection. The ends may come in either order and are clamped to 0..255, and the
// selection mode decides which slots between them count.
void TPaletteEditDisplay::selectRange(int32_t first, int32_t last)
{
    clearSelection();
    first = std::clamp(first, 0, 255);
    last = std::clamp(last, 0, 255);
    if (first > last)
        std::swap(first, last);
    switch (FSelectionMode) {
    case csmFloating:
        FItemSelection->select(first, last, true);
        break;
    // The two ends are opposite corners. The lower index can be the right-hand corner, so the
    // columns need their own ordering: 20 and 50 are (column 4, row 1) and (column 2, row 3),
    // which selects columns 2 to 4 in rows 1 to 3, nine slots.
    case csmRectangle: {
        const int32_t column1 = std::min(first % gridSize, last % gridSize);
        const int32_t column2 = std::max(first % gridSize, last % gridSize);
        const int32_t row1 = first / gridSize;
        const int32_t row2 = last / gridSize;
        for (int32_t row = row1; row <= row2; ++row)
            for (int32_t column = column1; column <= column2; ++column)
                FItemSelection->select(row * gridSize + column, true);
        break;
    }
    // A range selects nothing in this mode, so only the clearing above takes effect.
    case csmSingle:
        break;
    }
    updateSelectedEntries();
    FMovement = 0;
    applyMovement();
}

void TPaletteEditDisplay::setBooleanSelection(const TBoolArray8 &selection)
{
    // Writes all 256 flags, so entries selected before do not survive unless they are set here
    // too.
    for (int32_t i = 0; i < 256; ++i)
        FItemSelection->select(i, selection[size_t(i)]);
    updateSelectedEntries();
    setMovement(0);
}

void TPaletteEditDisplay::selectAll()
{
    FItemSelection->selectAll();
    updateSelectedEntries();
    setMovement(0);
}

void TPaletteEditDisplay::invertSelection()
{
    FItemSelection->invert();
    updateSelectedEntries();
    setMovement(0);
}

// Follows the moved positions, so during a movement the flags mark where the colours land, not
// where they came from.
TBoolArray8 TPaletteEditDisplay::getBooleanSelection() const
{
    TBoolArray8 result{};
    for (int32_t i = 0; i < 256; ++i)
        result[size_t(i)] = inSelection(i);
    return result;
}

int32_t TPaletteEditDisplay::getSelectionSize() const
{
    int32_t count = 0;
    for (int32_t i = 0; i < 256; ++i)
        count += inSelection(i) ? 1 : 0;
    return count;
}

bool TPaletteEditDisplay::isSelectionActive() const
{
    for (int32_t i = 0; i < 256; ++i)
        if (inSelection(i))
            return true;
    return false;
}

// A moved entry holds the index of its source colour, and -1 marks a slot outside the selection.
// Indexes out of range are simply not selected.
bool TPaletteEditDisplay::inSelection(int32_t index) const
{
    return index >= 0 && index < 256 && FMovedEntries[size_t(index)] >= 0;
}

bool TPaletteEditDisplay::inStencil(int32_t index) const
{
    return FStencil && index >= 0 && index < 256 && FStencil->getStencil(uint8_t(index));
}

// Reads the selection as it was before a movement, unlike inSelection, until
// applyMovementToSelection brings the two together.
int32_t TPaletteEditDisplay::firstSelected() const
{
    return FItemSelection->getFirstSelected();
}

int32_t TPaletteEditDisplay::lastSelected() const
{
    return FItemSelection->getLastSelected();
}

// True for a single selected entry as well. A first or last index outside 0..255 gives false.
bool TPaletteEditDisplay::isConsecutiveRangeSelected() const
{
    const int32_t first = firstSelected();
    const int32_t last = lastSelected();
    if (first < 0 || first > 255 || last < 0 || last > 255)
        return false;
    for (int32_t i = first; i <= last; ++i)
        if (!FItemSelection->isSelected(i))
            return false;
    return true;
}

// --- movement

void TPaletteEditDisplay::setMovement(int32_t movement)
{
    if (movement > 255 || movement < -255) {
        // applyMovement corrects a target by 256 only once, so the distance must stay within
        // -255..255: 300 becomes 44, -300 becomes -44 and 256 becomes 0. The 64-bit step is there
        // because the lowest 32-bit value has no positive counterpart.
        const int32_t reduced = int32_t(std::abs(int64_t(movement)) % 256);
        movement = movement < 0 ? -reduced : reduced;
    }
    FMovement = movement;
    applyMovement();
}

void TPaletteEditDisplay::copyPaletteToRenderPalette()
{
    FRenderPalette->setPalette(FPalette->rgbTable());
}

// Builds the preview from FPalette and FSelectedEntries and changes neither, so calls with growing
// distances do not add up. FOverallMoveMap tells for each slot which entry its colour comes from,
// with -1 where the transport mode assigned none.
void TPaletteEditDisplay::applyMovement()
{
    FOverallMoveMap.fill(-1);
    TIntArray8 work = FSelectedEntries;

    // Closes the gaps in the selection, starting at its first entry. Entries 3, 7 and 9 are lined
    // up at 3, 4 and 5, and a movement of 2 puts them at 5, 6 and 7. At distance 0 this is
    // skipped, so a scattered selection stays put until it is moved.
    if (FCompactWhenMoving && FMovement != 0) {
        TIntArray8 compacted;
        compacted.fill(-1);
        int32_t start = -1;
        int32_t next = 0;
        for (int32_t i = 0; i < 256; ++i) {
            if (work[size_t(i)] < 0)
                continue;
            if (start < 0) {
                start = i;
                next = i;
            }
            compacted[size_t(next++)] = work[size_t(i)];
        }
        work = compacted;
    }

    FMovedEntries.fill(-1);
    for (int32_t i = 0; i < 256; ++i) {
        // Runs off one end and in at the other: entry 250 moved by 10 lands on 4. Different
        // entries get different targets, so none is overwritten.
        int32_t target = i + FMovement;
        if (target < 0)
            target += 256;
        else if (target > 255)
            target -= 256;
        if (work[size_t(i)] >= 0)
            FMovedEntries[size_t(target)] = work[size_t(i)];
    }

    const TColorTable &source = FOverlayPalette ? *FOverlayPalette : *FPalette;
    const TRGBTable8 &palette = *FPalette->rgbTable();
    // Starts as a copy, so slots that the mode does not write keep their colour.
    TRGBTable8 result = palette;
    switch (FTransportMode) {
    // The selected colours take their targets and the rest fill the remaining slots in their old
    // order. With entry 0 moved by 2, slots 0, 1 and 2 show entries 1, 2 and 0, and slot 3 onwards
    // is unchanged. There are as many free slots as unselected entries, so each entry appears
    // exactly once in the map.
    case ctmMove: {
        std::deque<int32_t> unselected;
        for (int32_t i = 0; i < 256; ++i)
            if (FSelectedEntries[size_t(i)] < 0)
                unselected.push_back(i);
        for (int32_t slot = 0; slot < 256; ++slot) {
            const int32_t moved = FMovedEntries[size_t(slot)];
            if (moved >= 0) {
                result[size_t(slot)] = source.getColorEntry(uint8_t(moved));
                FOverallMoveMap[size_t(slot)] = moved;
            } else if (!unselected.empty()) {
                const int32_t old = unselected.front();
                unselected.pop_front();
                result[size_t(slot)] = palette[size_t(old)];
                FOverallMoveMap[size_t(slot)] = old;
            }
        }
        break;
    }
    // The targets are overwritten and the source slots keep their colours.
    case ctmCopy:
    case ctmFloating:
        for (int32_t slot = 0; slot < 256; ++slot) {
            const int32_t moved = FMovedEntries[size_t(slot)];
            if (moved >= 0) {
                result[size_t(slot)] = source.getColorEntry(uint8_t(moved));
                FOverallMoveMap[size_t(slot)] = moved;
            }
        }
        break;
    // Blackens the old slots, then writes the new ones. This needs two passes, as a slot can be
    // both: with 4 and 5 moved by 1, slot 5 loses its colour and then receives that of 4. In a
    // single pass, handling slot 6 would blacken slot 5 again.
    case ctmRemove:
        for (int32_t slot = 0; slot < 256; ++slot) {
            const int32_t moved = FMovedEntries[size_t(slot)];
            if (moved >= 0)
                result[size_t(moved)] = TRGBTableEntry{0, 0, 0, result[size_t(moved)].padder};
        }
        for (int32_t slot = 0; slot < 256; ++slot) {
            const int32_t moved = FMovedEntries[size_t(slot)];
            if (moved >= 0) {
                result[size_t(slot)] = source.getColorEntry(uint8_t(moved));
                FOverallMoveMap[size_t(slot)] = moved;
            }
        }
        break;
    // The colours at the targets go back to the source slots first, then the moved ones are
    // placed. With entry 4 moved by 3, slot 4 shows 7 and slot 7 shows 4. The first pass reads
    // from the unchanged palette, so its own writes do not affect it.
    case ctmSwap:
        for (int32_t slot = 0; slot < 256; ++slot) {
            const int32_t moved = FMovedEntries[size_t(slot)];
            if (moved >= 0) {
                result[size_t(moved)] = palette[size_t(slot)];
                FOverallMoveMap[size_t(moved)] = slot;
            }
        }
        for (int32_t slot = 0; slot < 256; ++slot) {
            const int32_t moved = FMovedEntries[size_t(slot)];
            if (moved >= 0) {
                result[size_t(slot)] = source.getColorEntry(uint8_t(moved));
                FOverallMoveMap[size_t(slot)] = moved;
            }
        }
        break;
    }
    FRenderPalette->setPalette(&result);
}

void TPaletteEditDisplay::resetMovement()
{
    FMovement = 0;
    FMovedEntries = FSelectedEntries;
    copyPaletteToRenderPalette();
}

// Makes the moved positions the new selection, each entry again holding its own index. No colours
// are written and FMovement keeps its value, so it must be reset before applyMovement runs again,
// or the selection is shifted a second time.
void TPaletteEditDisplay::applyMovementToSelection()
{
    if (FMovement == 0)
        return;
    for (int32_t slot = 0; slot < 256; ++slot) {
        const bool moved = FMovedEntries[size_t(slot)] >= 0;
        FSelectedEntries[size_t(slot)] = moved ? slot : -1;
        FMovedEntries[size_t(slot)] = moved ? slot : -1;
        FItemSelection->select(slot, moved);
    }
}

// --- colour adjustment preview

void TPaletteEditDisplay::applyHsbc()
{
    // Every call starts again from the original colours, so the four deltas are totals, not steps
    // added to the last preview.
    copyPaletteToRenderPalette();
    for (int32_t i = 0; i < 256; ++i) {
        if (!inSelection(i))
            continue;
        const uint8_t index = uint8_t(i);
        int32_t h, s, l;
        FPalette->getColorHSL(index, h, s, l);
        if (hueDelta != 0) {
            h += hueDelta;
            // Brings the hue back into 0..359: 350 + 30 gives 20, and 10 - 30 gives 340.
            while (h >= 360)
                h -= 360;
            while (h < 0)
                h += 360;
        }
        // 99, not 100: full saturation would lose the hue on the way back through HSL.
        if (saturationDelta != 0)
            s = std::clamp(s + saturationDelta, 0, 99);
        FRenderPalette->setColorHSL(index, h, s, l);
        int32_t r, g, b;
        // Brightness and contrast work on single channels, so the adjusted colour is read back as
        // RGB. Contrast is applied to the already brightened values.
        FRenderPalette->getColorRGB(index, r, g, b);
        if (brightnessDelta != 0) {
            r = TColorProcessing::brightenChannel(r, brightnessDelta);
            g = TColorProcessing::brightenChannel(g, brightnessDelta);
            b = TColorProcessing::brightenChannel(b, brightnessDelta);
        }
        if (contrastDelta != 0) {
            r = TColorProcessing::contrastChannel(r, contrastDelta);
            g = TColorProcessing::contrastChannel(g, contrastDelta);
            b = TColorProcessing::contrastChannel(b, contrastDelta);
        }
        FRenderPalette->setColorRGB(index, r, g, b);
    }
}

void TPaletteEditDisplay::clearHSBC()
{
    hueDelta = 0;
    saturationDelta = 0;
    brightnessDelta = 0;
    contrastDelta = 0;
    copyPaletteToRenderPalette();
}

// --- drawing

void TPaletteEditDisplay::render()
{
    // Paints in layers: colours, marks, selection, stencil, transparency pattern, then the
    // foreground and background corners. Later ones cover earlier ones.
    QPainter painter(&FDisplayBitmap);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const TRGBTable8 &colors = *FRenderPalette->rgbTable();
    const float w = FColorSlotWidth;
    const float h = FColorSlotHeight;

    // The slots fill the image edge to edge, so it needs no clearing and the previous overlays
    // vanish.
    for (int32_t i = 0; i < 256; ++i)
        painter.fillRect(getColorSlotRect(i), entryColor(colors[size_t(i)]));

    if (FRenderOptions.contains(roMarks)) {
        for (int32_t i = 0; i < 256; ++i) {
            if (!FMarkedEntries[size_t(i)])
                continue;
            const float x = float(i % gridSize);
            const float y = float(i / gridSize);
            // Two diagonals, one white and one black, so that a mark shows on dark slots as well
            // as on light ones.
            painter.setPen(Qt::white);
            painter.drawLine(int(std::lround(x * w)), int(std::lround(y * h)), int(std::lround(x * w + w)),
                             int(std::lround(y * h + h)));
            painter.setPen(Qt::black);
            painter.drawLine(int(std::lround(x * w)), int(std::lround(y * h + h - 1)), int(std::lround(x * w + w)),
                             int(std::lround(y * h - 1)));
        }
    }

    if (FRenderOptions.contains(roSelection)) {
        const QColor outer = FTransportMode == ctmFloating ? QColor(0, 255, 255) : QColor(Qt::white);
        for (int32_t i = 0; i < 256; ++i) {
            if (!inSelection(i))
                continue;
            const QRect r = getColorSlotRect(i);
            // A light frame on the slot's edge and a black one just inside it: in a slot 12 pixels
            // wide they use columns 0 and 11, and 1 and 10. Slots too small for the inner frame
            // get none, as frameRect skips empty areas.
            frameRect(painter, r.x(), r.y(), r.x() + r.width(), r.y() + r.height(), outer);
            frameRect(painter, r.x() + 1, r.y() + 1, r.x() + r.width() - 1, r.y() + r.height() - 1, Qt::black);
        }
    }

    if (FRenderOptions.contains(roStencil) && FStencil) {
        for (int32_t i = 0; i < 256; ++i) {
            if (!FStencil->getStencil(uint8_t(i)))
                continue;
            const QRect r = getColorSlotRect(i);
            const int32_t left = r.x();
            const int32_t top = r.y();
            const int32_t right = r.x() + r.width();
            const int32_t bottom = r.y() + r.height();
            // The black frame and diagonal come first, so where the lines cross, the white ones
            // stay on top.
            frameRect(painter, left + 1, top + 1, right - 1, bottom - 1, Qt::black);
            painter.setPen(Qt::black);
            painter.drawLine(right - 1, top + 1, left + 1, bottom - 1);
            frameRect(painter, left, top, right, bottom, Qt::white);
            painter.setPen(Qt::white);
            painter.drawLine(left, top, right, bottom - 1);
        }
    }

    if (FRenderOptions.contains(roTransparentColor) && FTransparentColor >= 0 && FTransparentColor <= 255) {
        const QRect r = getColorSlotRect(FTransparentColor);
        painter.save();
        // The pattern squares are 5 pixels wide at steps of 4 and can reach past the slot. The
        // clip cuts them off there, and restore() lifts it again for the corner triangles.
        painter.setClipRect(r);
        const QColor color1 = preferenceColor(preferences.transparencyPatternColor1);
        const QColor color2 = preferenceColor(preferences.transparencyPatternColor2);
        int32_t row = 0;
        // Covers the lower left part of the slot. In a slot of 12 x 12 the rows start at 6 and 10
        // and the columns at 0 and 4, with the two colours alternating in both directions.
        for (int32_t yOffset = r.height() / 2; yOffset < r.height(); yOffset += 4, ++row) {
            int32_t column = 0;
            for (int32_t xOffset = 0; xOffset < r.width() / 2; xOffset += 4, ++column) {
                const QColor &color = (column % 2) != (row % 2) ? color1 : color2;
                painter.fillRect(QRect(r.x() + xOffset, r.y() + yOffset, 5, 5), color);
            }
        }
        painter.restore();
    }

    if (FRenderOptions.contains(roSingleColor)) {
        // The foreground takes the top left corner in white and the background the bottom right in
        // black, each with the opposite outline, so both can be seen when they share a slot.
        if (FForegroundColor >= 0 && FForegroundColor <= 255) {
            const QRect r = getColorSlotRect(FForegroundColor);
            const int32_t sw = r.width();
            const int32_t sh = r.height();
            QPolygon triangle;
            triangle << QPoint(r.x(), r.y()) << QPoint(r.x() + sw / 2 + 2, r.y()) << QPoint(r.x(), r.y() + sh / 2 + 2);
            painter.setPen(Qt::black);
            painter.setBrush(Qt::white);
            painter.drawPolygon(triangle);
        }
        if (FBackgroundColor >= 0 && FBackgroundColor <= 255) {
            const QRect r = getColorSlotRect(FBackgroundColor);
            const int32_t right = r.x() + r.width();
            const int32_t bottom = r.y() + r.height();
            QPolygon triangle;
            // The slot's right and bottom edges are exclusive, so the corner is drawn one pixel
            // inside them.
            triangle << QPoint(right - r.width() / 2, bottom - 1) << QPoint(right - 1, bottom - r.height() / 2)
                     << QPoint(right - 1, bottom - 1);
            painter.setPen(Qt::white);
            painter.setBrush(Qt::black);
            painter.drawPolygon(triangle);
        }
    }
}
