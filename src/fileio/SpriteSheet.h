#pragma once

#include <QString>

#include <cstdint>
#include <functional>

#include "core/PlaneTypes.h"

class TBaseBitmap;
class TFrame;
class TFramePlanes;

// The grid of a sprite sheet: equal cells filled row by row from the top-left corner. Cell k lies
// at column k mod columns, row k div columns. A sheet is at most maxSheetSize pixels wide (the
// column count is limited to fit) and, as every frame, at most maxSheetHeight pixels high.
class TBaseSpriteSheet {
public:
    static constexpr int32_t maxSheetSize = 32767;
    static constexpr int32_t maxSheetHeight = 32768;

    TBaseSpriteSheet(int32_t frameWidth, int32_t frameHeight);

    // frameCount frames in rows rows (columns rounded up); fewer columns (and so more rows) when
    // the sheet would reach 32,768 pixels in width. False, the grid left empty, when no sheet
    // can hold the frames: a frame too wide for a single column, or the rows too high.
    bool setSizeByRows(int32_t frameCount, int32_t rows);
    // The same by columns (limited to the width as above).
    bool setSizeByColumns(int32_t frameCount, int32_t columns);

    // A grid as a layout file gives it, with its own cell size.
    void setGrid(int32_t frameCount, int32_t columns, int32_t rows, int32_t frameWidth, int32_t frameHeight);

    int32_t rows() const { return FRows; }
    int32_t columns() const { return FColumns; }
    int32_t frameCount() const { return FFrameCount; }
    int32_t frameWidth() const { return FFrameWidth; }
    int32_t frameHeight() const { return FFrameHeight; }
    int64_t getWidth() const { return int64_t(FFrameWidth) * FColumns; }
    int64_t getHeight() const { return int64_t(FFrameHeight) * FRows; }

    // Rows for numFrames frames: numRows when it divides numFrames, else the user's choice in the
    // layout dialog (0 when cancelled or when no dialog is registered).
    static int32_t requestFrameRowsByDialog(int32_t numFrames, int32_t numRows);

protected:
    bool fits();

    int32_t FRows = 0;
    int32_t FColumns = 0;
    int32_t FFrameCount = 0;
    int32_t FFrameWidth = 0;
    int32_t FFrameHeight = 0;
};

// Copies indexed frames into and out of a sheet; the cell size is the frame planes' size.
class TSpriteSheet : public TBaseSpriteSheet {
public:
    explicit TSpriteSheet(TFramePlanes &framePlanes);

    // Resizes the given sheet frames to the sheet's size, gives them the planes' colour table and
    // copies frames startFrame.. into cells 0.. (an empty restriction: both planes). Cells without
    // a frame are transparentColor (index 0 when -1) in the colour sheet and 0 in the alpha sheet.
    // False when a sheet frame cannot be sized.
    bool applyFramesToSheet(TFrame *colorFrame, TFrame *alphaFrame, TPlaneTypeSet planeRestriction,
                            int32_t startFrame, int32_t transparentColor = -1);
    // Copies cells 0.. into frames startFrame.. while there are frames to take, cells on the
    // sheet and frames in the planes; parts of a cell outside the sheet frame stay as they were.
    void readFramesFromSheet(TFrame *colorFrame, TFrame *alphaFrame, int32_t startFrame);

private:
    TFramePlanes &FFramePlanes; // not owned
};

// Places 32-bit frames into a 32-bit sheet.
class TSpriteSheet32 : public TBaseSpriteSheet {
public:
    using TBaseSpriteSheet::TBaseSpriteSheet;
    // The whole frame into cell frameIndex (from 0), 1:1.
    void applyFrameToSheet(TBaseBitmap &sheet, const TBaseBitmap &trueColorFrame, int32_t frameIndex) const;
};

// --- the layout dialogs, registered by the window layer
struct TAnimStripLayoutRequest {
    int32_t frameCount = 1;
    int32_t frameRows = 1; // given in and answered
};
struct TAnimStripSizeRequest {
    int32_t animStripWidth = 1;
    int32_t animStripHeight = 1;
    // --- answered
    int32_t frameWidth = 1;
    int32_t frameHeight = 1;
};
struct TSpriteSheetDialogs {
    // Each shows its dialog modally and answers the modal result (mrOk to go ahead).
    std::function<int32_t(TAnimStripLayoutRequest &request)> showAnimStripLayout;
    std::function<int32_t(TAnimStripSizeRequest &request)> showAnimStripSize;
};
// Replaces the dialogs; empty ones remove them (a missing dialog counts as cancelled).
void registerSpriteSheetDialogs(TSpriteSheetDialogs dialogs);
const TSpriteSheetDialogs &spriteSheetDialogs();
