/*
 * Lays equal-sized frames out in a grid and copies them between frame planes and one large sheet,
 * in both directions. The base class works out columns and rows within the size limits, and the
 * derived classes turn a cell number into a pixel position from that grid. So the grid has to be
 * set, and the sizing to have succeeded, before frames are copied. Indexed and alpha planes are
 * copied byte by byte with clipping, while 32-bit bitmaps go through their own pixel copy. The
 * layout dialogs are reached through one shared slot that other code fills.
 */
#include "fileio/SpriteSheet.h"

#include "core/DialogService.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <algorithm>
#include <cstring>

namespace {

// Relies on one byte per pixel and rows without padding. The product is 64-bit so that large
// frames don't overflow it. The pointer is writable even though the frame is const.
uint8_t *rowOf(const TFrame &frame, int32_t y)
{
    return frame.Picture.Address() + int64_t(y) * frame.width();
}

TSpriteSheetDialogs &dialogSlot()
{
    // Built on first use, so dialogs can be registered at any point of start-up.
    static TSpriteSheetDialogs dialogs;
    return dialogs;
}

// Copies a w x h block between two frames, cut to both.
void copyBlock(const TFrame &source, int32_t sx, int32_t sy, TFrame &target, int32_t tx, int32_t ty, int32_t w,
               int32_t h)
{
    // The part of the block lying left of or above either frame is skipped in both, which keeps
    // the pixels aligned. With sx = -2, w = 8, a source 5 wide and a target 10 wide at tx = 0,
    // cutLeft is 2 and width is min(8, 7, 10) - 2 = 5: source columns 0 to 4 land in target
    // columns 2 to 6.
    const int32_t cutLeft = std::max({0, -sx, -tx});
    const int32_t cutTop = std::max({0, -sy, -ty});
    const int32_t width = std::min({w, source.width() - sx, target.width() - tx}) - cutLeft;
    const int32_t height = std::min({h, source.height() - sy, target.height() - ty}) - cutTop;
    if (width <= 0 || height <= 0)
        return;
    for (int32_t y = cutTop; y < cutTop + height; ++y)
        std::memcpy(rowOf(target, ty + y) + tx + cutLeft, rowOf(source, sy + y) + sx + cutLeft, size_t(width));
}

// Frame index of a plane; null outside the planes.
TFrame *frameAt(const TFramePlanes &planes, TFrameContainerType type, int32_t index)
{
    // Frames count from 1, so index 0 is outside as well.
    if (!planes.contains(type) || index < 1 || index > planes.getFrameCount())
        return nullptr;
    return planes.getFrame(type, index);
}

} // namespace

void registerSpriteSheetDialogs(TSpriteSheetDialogs dialogs)
{
    // Both dialogs are replaced together; one left empty in the argument is no longer registered
    // afterwards.
    dialogSlot() = std::move(dialogs);
}

const TSpriteSheetDialogs &spriteSheetDialogs()
{
    return dialogSlot();
}

// --- TBaseSpriteSheet -----------------------------------------------------------------------------

TBaseSpriteSheet::TBaseSpriteSheet(int32_t frameWidth, int32_t frameHeight)
    : FFrameWidth(frameWidth), FFrameHeight(frameHeight)
{
}

// The last step of both sizing methods. On failure columns and rows become 0, which makes getWidth
// and getHeight 0 too, but the frame count and cell size stay. The products are 64-bit so that
// huge counts can't wrap into the allowed range.
bool TBaseSpriteSheet::fits()
{
    const bool ok = FFrameCount > 0 && FFrameWidth > 0 && FFrameHeight > 0 && FColumns > 0 && FRows > 0 &&
                    int64_t(FColumns) * FFrameWidth <= maxSheetSize &&
                    int64_t(FRows) * FFrameHeight <= maxSheetHeight;
    if (!ok) {
        FRows = 0;
        FColumns = 0;
    }
    return ok;
}

bool TBaseSpriteSheet::setSizeByRows(int32_t frameCount, int32_t rows)
{
    FFrameCount = frameCount;
    FRows = rows;
    FColumns = 0;
    // The columns are still 0 here, so fits() fails and empties the grid.
    if (frameCount <= 0 || rows <= 0 || FFrameWidth <= 0)
        return fits();
    // Rounds up: 10 frames in 3 rows give (3 + 10 - 1) / 3 = 4 columns.
    FColumns = int32_t((int64_t(rows) + frameCount - 1) / rows);
    if (int64_t(FColumns) * FFrameWidth >= maxSheetSize + 1) {
        // A frame wider than the sheet may be leaves no column at all.
        FColumns = maxSheetSize / FFrameWidth;
        if (FColumns == 0)
            return fits();
        // The requested row count gives way to the width limit. 500 frames 200 wide in 2 rows
        // would need 250 columns, or 50000 pixels; 163 columns fit, and the rows grow to 4.
        FRows = int32_t((int64_t(frameCount) + FColumns - 1) / FColumns);
    }
    return fits();
}

bool TBaseSpriteSheet::setSizeByColumns(int32_t frameCount, int32_t columns)
{
    FFrameCount = frameCount;
    FRows = 0;
    FColumns = 0;
    if (frameCount <= 0 || columns <= 0 || FFrameWidth <= 0)
        return fits();
    // Frames 100 wide in 400 columns would take 40000 pixels, so the columns drop to 327; 1000
    // frames then need 4 rows.
    if (int64_t(columns) * FFrameWidth > maxSheetSize)
        columns = maxSheetSize / FFrameWidth;
    FColumns = columns;
    if (columns == 0)
        return fits();
    FRows = int32_t((int64_t(columns) + frameCount - 1) / columns);
    return fits();
}

void TBaseSpriteSheet::setGrid(int32_t frameCount, int32_t columns, int32_t rows, int32_t frameWidth,
                               int32_t frameHeight)
{
    // Values are stored as given, without the limits of the sizing methods. That is why
    // readFramesFromSheet tests columns and rows before dividing by them.
    FFrameCount = frameCount;
    FColumns = columns;
    FRows = rows;
    FFrameWidth = frameWidth;
    FFrameHeight = frameHeight;
}

int32_t TBaseSpriteSheet::requestFrameRowsByDialog(int32_t numFrames, int32_t numRows)
{
    // 12 frames in 3 rows are accepted at once; 12 in 5 would leave a partly filled row, so the
    // user is asked.
    if (numRows > 0 && numFrames % numRows == 0)
        return numRows;
    const TSpriteSheetDialogs &dialogs = spriteSheetDialogs();
    if (!dialogs.showAnimStripLayout)
        return 0;
    // The request carries the proposed rows in and the chosen rows out; they count only when the
    // dialog answers mrOk.
    TAnimStripLayoutRequest request;
    request.frameCount = numFrames;
    request.frameRows = numRows;
    if (dialogs.showAnimStripLayout(request) != mrOk)
        return 0;
    return request.frameRows;
}

// --- TSpriteSheet ---------------------------------------------------------------------------------

TSpriteSheet::TSpriteSheet(TFramePlanes &framePlanes)
    : TBaseSpriteSheet(framePlanes.width(), framePlanes.height()), FFramePlanes(framePlanes)
{
}

bool TSpriteSheet::applyFramesToSheet(TFrame *colorFrame, TFrame *alphaFrame, TPlaneTypeSet planeRestriction,
                                      int32_t startFrame, int32_t transparentColor)
{
    if (planeRestriction.isEmpty())
        planeRestriction = TPlaneTypeSet{fctIndexedColor, fctAlpha};
    const int32_t width = int32_t(getWidth());
    const int32_t height = int32_t(getHeight());
    for (TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
        TFrame *sheet = type == fctIndexedColor ? colorFrame : alphaFrame;
        // A plane that is skipped here leaves its sheet frame untouched, size included.
        if (!sheet || !planeRestriction.contains(type) || !FFramePlanes.contains(type))
            continue;
        if (!sheet->resize(width, height))
            return false;
        // A resized frame holds whatever the allocator left; cells without a frame would carry
        // that into the file.
        sheet->fill(type == fctIndexedColor && transparentColor >= 0 && transparentColor <= 255
                        ? uint8_t(transparentColor)
                        : uint8_t(0));
        if (type == fctIndexedColor) {
            if (const TRGBTable8 *root = FFramePlanes.getRootRGBTablePtr())
                sheet->setPalette(root, fpsOverrideBackup);
        } else if (const TFrame *first = frameAt(FFramePlanes, fctAlpha, 1)) {
            // The table comes from the first alpha frame, whatever startFrame is.
            sheet->setPalette(first->getRgbTablePtr(), fpsOverrideBackup);
        }
        for (int32_t k = 0; k < FFrameCount; ++k) {
            // Cells count from 0 and frames from startFrame. The first missing frame ends the
            // plane, and the remaining cells keep the fill from above.
            const TFrame *frame = frameAt(FFramePlanes, type, startFrame + k);
            if (!frame)
                break;
            // With 4 columns of 16 x 16 cells, k = 6 is column 2, row 1, so the frame lands at
            // (32, 16).
            copyBlock(*frame, 0, 0, *sheet, FFrameWidth * (k % FColumns), FFrameHeight * (k / FColumns),
                      FFrameWidth, FFrameHeight);
        }
    }
    return true;
}

void TSpriteSheet::readFramesFromSheet(TFrame *colorFrame, TFrame *alphaFrame, int32_t startFrame)
{
    if (FColumns <= 0 || FRows <= 0)
        return;
    // Cells past the grid would lie below the sheet.
    const int32_t cells = int32_t(std::min<int64_t>(FFrameCount, int64_t(FColumns) * FRows));
    for (int32_t k = 0; k < cells; ++k) {
        const int32_t x = FFrameWidth * (k % FColumns);
        const int32_t y = FFrameHeight * (k / FColumns);
        for (TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
            const TFrame *sheet = type == fctIndexedColor ? colorFrame : alphaFrame;
            // Planes are handled separately, so a missing alpha sheet doesn't stop the colours
            // from being read.
            if (!sheet || !FFramePlanes.contains(type))
                continue;
            TFrame *frame = frameAt(FFramePlanes, type, startFrame + k);
            if (!frame)
                return;
            copyBlock(*sheet, x, y, *frame, 0, 0, FFrameWidth, FFrameHeight);
            // The frame takes the sheet's whole table, because the copied bytes are indexes into
            // it.
            frame->setPalette(sheet->getRgbTablePtr(), fpsOverrideBackup);
        }
    }
}

// --- TSpriteSheet32 -------------------------------------------------------------------------------

void TSpriteSheet32::applyFrameToSheet(TBaseBitmap &sheet, const TBaseBitmap &trueColorFrame, int32_t frameIndex) const
{
    // Guards the division below. A frame index past the last row needs no test: its y lies below
    // the sheet, the height comes out at 0 or less and nothing is drawn.
    if (FColumns <= 0 || frameIndex < 0)
        return;
    const int32_t x = FFrameWidth * (frameIndex % FColumns);
    const int32_t y = FFrameHeight * (frameIndex / FColumns);
    // The extent comes from the bitmap and is cut only at the sheet's edge, not at the cell's. A
    // bitmap has to be no larger than a cell to leave its neighbours alone.
    const int32_t width = std::min(trueColorFrame.getWidth(), sheet.getWidth() - x);
    const int32_t height = std::min(trueColorFrame.getHeight(), sheet.getHeight() - y);
    if (width > 0 && height > 0)
        sheet.setPixels(x, y, width, height, trueColorFrame, 0, 0);
}
