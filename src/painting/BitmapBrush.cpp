/*
 * A brush is a set of frame planes, indexed colour with an optional alpha plane, together with its
 * colour, transparent index, kind and handle. The functions that make a new brush go through
 * resize, which dimensions and blanks the planes, and then fill the frames. With an alpha plane,
 * non-zero alpha marks a visible pixel; without one, every index but the transparent one is
 * visible. Frames are numbered from 1, and the current number is brought back into range whenever
 * planes are exchanged. Many methods, const ones included, share the same row buffers, so they
 * must not run on one brush at the same time.
 */
#include "painting/BitmapBrush.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/ShapeCalculator.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectSettings.h"

namespace {

// Owned here and null until initializeBitmapBrush has run, and again after finalizeBitmapBrush.
std::unique_ptr<TBitmapBrush> currentBitmapBrush;
// Borrowed: whoever sets the renderer keeps it alive while it is set.
IBitmapFontTextRenderer *fontTextRenderer = nullptr;

// A text brush is at most this wide: one pixel more than any other brush, still one row buffer.
constexpr int32_t maxTextWidth = 32768;

// Wraps a frame number into 1..count: above the count it continues from 1, 0 and below count
// backwards from the last frame.
int32_t wrapFrameIndex(int32_t index, int32_t count)
{
    // Answers 1 even without frames, so callers must check the count before using the number.
    if (count < 1)
        return 1;
    // Widened so that negating the lowest 32-bit value cannot overflow.
    const int64_t i = index;
    // With 5 frames, 6 becomes 1 and 12 becomes 2.
    if (i > count)
        return int32_t((i - 1) % count + 1);
    // With 5 frames, 0 becomes 5, -1 becomes 4 and -5 becomes 5 again.
    if (i <= 0)
        return int32_t(count - (-i) % count);
    return index;
}

// The palette a brush without frames gives its new frames.
TRGBTable8 currentPalette()
{
    try {
        return *getCurrentColorTable()->getRGBTablePtr();
    } catch (const std::runtime_error &) {
        // Before the shared table exists (and in tools that make brushes of their own) the
        // brush takes the palette the program starts with.
        return defaultColorPalette;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The current brush

TBitmapBrush *bitmapBrush()
{
    return currentBitmapBrush.get();
}

void initializeBitmapBrush()
{
    // A second call frees the former brush, so pointers obtained from bitmapBrush() before it must
    // not be used afterwards.
    currentBitmapBrush = std::make_unique<TBitmapBrush>();
}

void finalizeBitmapBrush()
{
    // Nothing may find the brush while it is being freed.
    std::unique_ptr<TBitmapBrush> brush(currentBitmapBrush.release());
    brush.reset();
}

void setBitmapFontTextRenderer(IBitmapFontTextRenderer *renderer)
{
    fontTextRenderer = renderer;
}

IBitmapFontTextRenderer *bitmapFontTextRenderer()
{
    return fontTextRenderer;
}

// ---------------------------------------------------------------------------------------------
// Construction and copying

TBitmapBrush::TBitmapBrush()
    : FFramePlanes(std::make_unique<TFramePlanes>(false)),
      barray(std::make_unique<uint8_t[]>(rowBufferSize)),
      barray1(std::make_unique<uint8_t[]>(rowBufferSize)),
      barray2(std::make_unique<uint8_t[]>(rowBufferSize)),
      barray3(std::make_unique<uint8_t[]>(rowBufferSize))
{
    // A new brush is a picture of one colour frame that shows nothing, since resize fills it with
    // the transparent index.
    resize(10, 10, 1, TPlaneTypeSet{fctIndexedColor});
}

TBitmapBrush::~TBitmapBrush() = default;

void TBitmapBrush::assignSettings(const TBitmapBrush &other)
{
    // No frames are copied here, and the frame number refers to the other brush's frames, so
    // callers follow up with keepCurrentFrameInRange. The play mode, play step and project stay
    // this brush's own.
    FTransparentColor = other.FTransparentColor;
    FColor = other.FColor;
    FBrushtype = other.FBrushtype;
    FCurrentFrameIndex = other.FCurrentFrameIndex;
    FAlphaBitDepth = other.FAlphaBitDepth;
    FTileNumber = other.FTileNumber;
    handle = other.handle;
}

bool TBitmapBrush::assign(const TBitmapBrush &other)
{
    if (&other == this)
        return true;
    assignSettings(other);
    // The frames are cloned before anything is swapped, so a failure leaves this brush's own
    // pixels in place.
    std::unique_ptr<TFramePlanes> planes = other.FFramePlanes->clone();
    if (!planes) {
        // The settings came across; the frame shown must still exist in our own frames.
        keepCurrentFrameInRange();
        return false;
    }
    // The former pixels are now in the local object and are freed with it.
    FFramePlanes->swapContents(*planes);
    keepCurrentFrameInRange();
    return true;
}

void TBitmapBrush::takeOver(TBitmapBrush &other) noexcept
{
    if (&other == this)
        return;
    assignSettings(other);
    // Swapping copies no pixels; the other brush is left with this one's former frames beside its
    // own settings.
    FFramePlanes->swapContents(*other.FFramePlanes);
    keepCurrentFrameInRange();
}

std::unique_ptr<TBitmapBrush> TBitmapBrush::clone() const
{
    auto brush = std::make_unique<TBitmapBrush>();
    // Null tells the caller that the frames could not be copied; a half-made brush is never handed
    // out.
    if (!brush->assign(*this))
        return nullptr;
    return brush;
}

// ---------------------------------------------------------------------------------------------
// Sizes and frames

int32_t TBitmapBrush::width() const
{
    return FFramePlanes->width();
}

int32_t TBitmapBrush::height() const
{
    return FFramePlanes->height();
}

int32_t TBitmapBrush::getFrameCount() const
{
    return FFramePlanes->getFrameCount();
}

TPoint TBitmapBrush::getSizeAsPoint() const
{
    return TPoint(width(), height());
}

TRectangle TBitmapBrush::getSizeAsRectangle() const
{
    return TRectangle::fromValues(0, 0, width(), height());
}

bool TBitmapBrush::isAnimBrush() const
{
    return getFrameCount() > 1;
}

bool TBitmapBrush::checkBrushSize(int32_t SizeX, int32_t SizeY)
{
    // Not a silent test: a size outside 1..maxBrushSize on either side brings up an error dialog.
    if (SizeX >= 1 && SizeX <= maxBrushSize && SizeY >= 1 && SizeY <= maxBrushSize)
        return true;
    messageDlg(getTextValue(QStringLiteral("STRING_CONST.0214")), mtError, TMsgDlgButtons{mbOK});
    return false;
}

bool TBitmapBrush::resize(int32_t width, int32_t height, int32_t NumFrames, TPlaneTypeSet enabledPlaneTypes)
{
    // The palette has to be copied before setDimensions replaces the frames that this pointer
    // leads into.
    const PRGBTable8 rootPalette = FFramePlanes->getFrameCount() >= 1 ? FFramePlanes->getRootRGBTablePtr() : nullptr;
    const TRGBTable8 palette = rootPalette ? *rootPalette : currentPalette();

    // Each resize turns the brush into a picture, so the functions that make text, rectangles or
    // ovals set their kind after it.
    FBrushtype = BtPicture;
    // Too many frames are cut to the limit and do not count as a failure; fewer than one do.
    const int32_t frames = std::min(NumFrames, maxFrameCount);
    bool result = width >= 1 && height >= 1 && frames >= 1;
    if (result) {
        try {
            result = FFramePlanes->setDimensions(enabledPlaneTypes, width, height, frames);
        } catch (const std::exception &) {
            // A size no frame can take counts as planes that cannot be dimensioned.
            result = false;
        }
    }
    // After a failed request the brush still gets one frame of 16 x 16, so it has usable planes
    // although the answer is false. Only when that fails too is an exception thrown.
    if (!result && !FFramePlanes->setDimensions(enabledPlaneTypes, 16, 16, 1))
        throw std::runtime_error("The brush frames cannot be allocated");

    // Colour frames are filled with the transparent index and alpha frames with 0, so a resized
    // brush starts out invisible either way.
    for (int32_t i = 1; i <= FFramePlanes->getFrameCount(); ++i) {
        if (TFrame *frame = FFramePlanes->getFrame(fctIndexedColor, i)) {
            frame->setPalette(&palette, fpsOverrideBackup);
            frame->fill(FTransparentColor);
        }
        if (TFrame *frame = FFramePlanes->getFrame(fctAlpha, i)) {
            frame->setGrayPalette(8);
            frame->fill(0);
        }
    }
    FCurrentFrameIndex = 1;
    FUnscaledSize = TPoint(width, height);
    return result;
}

TFrame *TBitmapBrush::getFrame(TFrameContainerType planeType, int32_t index) const
{
    // Null when the brush lacks that plane, which for alpha is an ordinary case. Any frame number
    // is accepted because it is wrapped: 0 gives the last frame.
    const TFrameContainer *plane = FFramePlanes->getPlane(planeType);
    if (!plane || plane->getFrameCount() < 1)
        return nullptr;
    return plane->getFrame(wrapFrameIndex(index, plane->getFrameCount()));
}

TFrame *TBitmapBrush::getCurrentFrame(TFrameContainerType planeType) const
{
    const TFrameContainer *plane = FFramePlanes->getPlane(planeType);
    if (!plane || plane->getFrameCount() < 1)
        return nullptr;
    // Unlike getFrame this does not wrap, so it relies on the current number being kept in range.
    return plane->getFrame(FCurrentFrameIndex);
}

void TBitmapBrush::setCurrentFrameIndex(int32_t NumFrame)
{
    if (NumFrame == FCurrentFrameIndex)
        return;
    FCurrentFrameIndex = wrapFrameIndex(NumFrame, getFrameCount());
}

void TBitmapBrush::keepCurrentFrameInRange()
{
    const int32_t count = getFrameCount();
    // After a change from 5 to 3 frames, a current frame of 5 becomes 2.
    if (FCurrentFrameIndex < 1 || FCurrentFrameIndex > count)
        FCurrentFrameIndex = wrapFrameIndex(FCurrentFrameIndex, count);
}

void TBitmapBrush::playAnimBrush()
{
    playAnimBrush(FAnimPlayStep, false);
}

void TBitmapBrush::playAnimBrush(int32_t step, bool resetFirst)
{
    const int32_t n = getFrameCount();
    if (n < 2)
        return;
    // The step below is still taken after a reset, so forward play with step 1 goes on to frame 2.
    if (resetFirst) {
        FCurrentFrameIndex = 1;
        FAnimPlayDir = 0;
    }
    const int32_t c = FCurrentFrameIndex;
    auto stepBackward = [&]() {
        int32_t a = c - step;
        // With 5 frames, going back 3 from frame 2 gives -1 and so frame 4; landing on 0 gives
        // frame 5.
        if (a <= 0)
            a = n - std::abs(c - step) % n;
        return a;
    };
    int32_t a = c;
    switch (FAnimPlayMode) {
    case abpBackward:
        a = stepBackward();
        break;
    case abpForward:
        a = c + step;
        // With 5 frames, frame 4 and step 2 give 6 and so frame 1. An exact multiple gives 0,
        // which setCurrentFrameIndex turns into the last frame.
        if (a > n)
            a = a % n;
        break;
    case abpNone:
        return;
    case abpRandom:
        // The upper bound is exclusive, so the draw covers 1..n and may repeat the frame shown.
        a = int32_t(QRandomGenerator::global()->bounded(1, n + 1));
        break;
    case abpPingPong:
        // Direction 0 runs forwards. With 4 frames and step 1, frame 4 is followed by 3 and the
        // direction turns; on the way back, frame 1 is followed by 2 and it turns again. The end
        // frames are thus not shown twice in a row.
        if (FAnimPlayDir == 0) {
            a = c + step;
            if (a > n) {
                a = stepBackward();
                FAnimPlayDir = 1;
            }
        } else {
            a = c - step;
            if (a <= 0) {
                a = c + step;
                if (a > n)
                    a = a % n;
                FAnimPlayDir = 0;
            }
        }
        break;
    }
    setCurrentFrameIndex(a);
}

void TBitmapBrush::clearFrames()
{
    FFramePlanes->clearFrames(FTransparentColor);
}

void TBitmapBrush::getFrameTransparency(TBooleanMap &mask, int32_t index) const
{
    const TFrame *colorFrame = getFrame(fctIndexedColor, index);
    const TFrame *alphaFrame = getFrame(fctAlpha, index);
    const int32_t w = std::min(width(), mask.width());
    const int32_t h = std::min(height(), mask.height());
    // The mask stays as it was when there is nothing to read. Otherwise only the part both sizes
    // share is written, and mask pixels beyond the brush keep their values.
    if (w <= 0 || h <= 0 || (!colorFrame && !alphaFrame))
        return;
    for (int32_t y = 0; y < h; ++y) {
        if (alphaFrame) {
            // Non-zero alpha bytes are exactly the visible pixels.
            alphaFrame->getPixels(0, y, barray.get(), w);
        } else {
            colorFrame->getPixels(0, y, barray1.get(), w);
            for (int32_t x = 0; x < w; ++x)
                barray[x] = barray1[x] != FTransparentColor ? 1 : 0;
        }
        mask.setAsBytes(0, y, w, barray.get());
    }
}

// ---------------------------------------------------------------------------------------------
// Shape and colour

bool TBitmapBrush::createRectangle(int32_t SizeX, int32_t SizeY)
{
    SizeX = std::max(SizeX, 1);
    SizeY = std::max(SizeY, 1);
    disableAlpha();
    if (!resize(SizeX, SizeY, 1, TPlaneTypeSet{fctIndexedColor}))
        return false;
    // The kind must be set before setColors, which chooses its treatment by it. That call also
    // makes sure FColor differs from the transparent index, so the fill after it is visible.
    FBrushtype = BtRectangle;
    FCurrentFrameIndex = 1;
    setColors(foregroundDrawingColor(), backgroundDrawingColor());
    if (TFrame *frame = getFrame(fctIndexedColor, 1))
        frame->fill(FColor);
    return true;
}

bool TBitmapBrush::createCircle(int32_t SizeX, int32_t SizeY)
{
    SizeX = std::max(SizeX, 1);
    SizeY = std::max(SizeY, 1);
    // A size of one pixel in either direction is drawn as a filled rectangle and only labelled an
    // oval.
    if (SizeX < 2 || SizeY < 2) {
        if (!createRectangle(SizeX, SizeY))
            return false;
        FBrushtype = BtOval;
        return true;
    }
    disableAlpha();
    const uint8_t background = backgroundDrawingColor();
    const uint8_t foreground = foregroundDrawingColor();
    TOvalCalculator calculator;
    calculator.setSize(SizeX, SizeY);
    calculator.calculateScanlines();
    if (!resize(SizeX, SizeY, 1, TPlaneTypeSet{fctIndexedColor}))
        return false;

    // The transparent index must differ from the oval's colour.
    const uint8_t t = background == foreground ? uint8_t(background + 1) : background;
    // When both colours are 3, t becomes 4; at 255 the cast wraps it to 0, which still differs.
    TFrame *frame = getFrame(fctIndexedColor, 1);
    // Filling first leaves rows transparent for which the calculator gives no scanline.
    frame->fill(t);
    const TScanlineAreaArray &rows = calculator.scanlineAreas();
    for (int32_t y = 0; y < SizeY && y < int32_t(rows.size()); ++y) {
        std::memset(barray.get(), t, size_t(SizeX));
        // The clamps keep both writes inside the row: offset -2 and width 8 in a row of 5 fill 0
        // to 5. Clamping the end from start upwards keeps the length from going negative.
        const int32_t start = std::clamp(rows[size_t(y)].offset, 0, SizeX);
        const int32_t end = std::clamp(rows[size_t(y)].offset + rows[size_t(y)].width, start, SizeX);
        std::memset(barray.get() + start, foreground, size_t(end - start));
        frame->setPixels(0, y, barray.get(), SizeX);
    }
    // Must be set before setColors, which remaps the pixels just drawn by this index. If both
    // colours were 3, the pixels hold 4 as transparent, and setColors moves it on to 252.
    FTransparentColor = t;
    FBrushtype = BtOval;
    setColors(foreground, background);
    FCurrentFrameIndex = 1;
    return true;
}

// Answers 0 on success, 2 when the bitmap or the frames cannot be made, 3 when the text has no
// width and 4 when it is too wide. Until resize is reached the brush is unchanged.
int32_t TBitmapBrush::createText(const TTextMemo &Memo)
{
    QFont font = Memo.font;
    // A brush is pixel art: every pixel is either the colour or transparent.
    font.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(font);
    const int32_t lineHeight = metrics.size(Qt::TextSingleLine, QStringLiteral("-qrtoT")).height();

    int64_t textWidth = 0;
    for (const QString &line : Memo.lines)
        textWidth = std::max<int64_t>(textWidth, metrics.horizontalAdvance(line));
    if (textWidth <= 0)
        return 3;
    if (textWidth > maxTextWidth)
        return 4;

    // Rounded up to an even width: 7 becomes 8, 8 stays. The 64-bit sums let the limits be checked
    // before anything is narrowed.
    const int64_t bitmapWidth = (textWidth + 1) / 2 * 2;
    const int64_t bitmapHeight = int64_t(Memo.lines.size()) * lineHeight;
    // A brush frame is at most 32768 rows high; such a text cannot become a brush.
    if (bitmapWidth <= 0 || bitmapHeight <= 0 || bitmapWidth > maxTextWidth || bitmapHeight > maxTextWidth)
        return 2;
    // This image is only a mask: black is background, and any other grey becomes the drawing
    // colour.
    QImage bitmap(int(bitmapWidth), int(bitmapHeight), QImage::Format_Grayscale8);
    if (bitmap.isNull())
        return 2;
    bitmap.fill(0);
    {
        // The enclosing block ends the painter before the rows of the image are read.
        QPainter painter(&bitmap);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.setBackgroundMode(Qt::TransparentMode);
        for (qsizetype i = 0; i < Memo.lines.size(); ++i) {
            const QString &line = Memo.lines[i];
            const int32_t lineWidth = metrics.horizontalAdvance(line);
            int32_t x = 0;
            // In a bitmap 100 wide, a line of 60 starts at 40 when right-aligned and at 20 when
            // centred.
            if (Memo.alignment == taRightJustify)
                x = int32_t(bitmapWidth) - lineWidth;
            else if (Memo.alignment == taCenter)
                x = (int32_t(bitmapWidth) - lineWidth) / 2;
            // drawText takes the baseline, so the ascent is added to the top of the line.
            painter.drawText(x, int32_t(i) * lineHeight + metrics.ascent(), line);
        }
    }

    if (!resize(int32_t(bitmapWidth), int32_t(bitmapHeight), 1, TPlaneTypeSet{fctIndexedColor}))
        return 2;
    disableAlpha();
    const uint8_t foreground = foregroundDrawingColor();
    // This can never equal the drawing colour, because 255 is odd: 0 gives 255 and 200 gives 55.
    FTransparentColor = uint8_t(255 - foreground);
    TFrame *frame = getFrame(fctIndexedColor, 1);
    for (int32_t y = 0; y < int32_t(bitmapHeight); ++y) {
        const uchar *source = bitmap.constScanLine(y);
        for (int32_t x = 0; x < int32_t(bitmapWidth); ++x)
            barray[x] = source[x] != 0 ? foreground : FTransparentColor;
        frame->setPixels(0, y, barray.get(), int32_t(bitmapWidth));
    }
    FBrushtype = BtText;
    trim();
    return 0;
}

// An empty string means success; otherwise the text is the message to show.
QString TBitmapBrush::createText(const TTextMemo &Memo, TBitmapFont &font)
{
    IBitmapFontTextRenderer *renderer = bitmapFontTextRenderer();
    if (!renderer)
        return QStringLiteral("Text in bitmap fonts cannot be made: no bitmap-font renderer is available.");
    std::unique_ptr<TFrame> colorFrame;
    std::unique_ptr<TFrame> alphaFrame;
    // The frames are rendered before the brush is touched, so an error from the renderer leaves
    // the old brush as it was.
    const QString error = renderer->createTextFrames(font, colorFrame, alphaFrame, Memo.lines, Memo.alignment);
    if (!error.isEmpty())
        return error;
    const QString noMemory = getTextValue(QStringLiteral("STRING_CONST.022E"));
    // An alpha frame is optional, but when present it must match the colour frame pixel for pixel.
    if (!colorFrame || colorFrame->width() < 1 || colorFrame->height() < 1 ||
        (alphaFrame && (alphaFrame->width() != colorFrame->width() || alphaFrame->height() != colorFrame->height())))
        return noMemory;

    if (!resize(colorFrame->width(), colorFrame->height(), 1, TPlaneTypeSet{fctIndexedColor}))
        return noMemory;
    if (alphaFrame && !enableAlpha(true, getEffectiveAlphaBits()))
        return noMemory;
    // Set only now, since resize filled the frame with the former index and enableAlpha reads the
    // frame by it.
    FTransparentColor = uint8_t(renderer->getTransparentColor(font));
    if (!getFrame(fctIndexedColor, 1)->assign(*colorFrame))
        return noMemory;
    if (alphaFrame && !getFrame(fctAlpha, 1)->assign(*alphaFrame))
        return noMemory;
    FBrushtype = BtPicture;
    return QString();
}

void TBitmapBrush::setColors(uint8_t color, uint8_t transparentColor)
{
    // Equal settings need no work, except when colour and transparent index coincide: then the
    // code below must separate them.
    if (color == FColor && transparentColor == FTransparentColor && FColor != FTransparentColor)
        return;
    uint8_t newTransparentColor = FTransparentColor;
    const int32_t frameCount = getFrameCount();
    switch (FBrushtype) {
    case BtText:
    case BtRectangle:
    case BtOval: {
        // For these kinds the transparent index passed in is not adopted. The present one stays
        // unless there is a clash, which moves it to 255 - color: a colour of 7 gives 248.
        if (color == transparentColor || color == FTransparentColor)
            newTransparentColor = uint8_t(255 - color);
        // Every index except the transparent one is mapped to the new colour. With color and the
        // old transparent index both 0, index 0 becomes 255 and all the others become 0.
        TIntArray8 map;
        map.fill(color);
        map[FTransparentColor] = newTransparentColor;
        for (int32_t i = 1; i <= frameCount; ++i)
            if (TFrame *frame = FFramePlanes->getFrame(fctIndexedColor, i))
                frame->applyMapping(map);
        break;
    }
    case BtPicture:
        // A picture does adopt the index passed in, unless it equals the colour.
        newTransparentColor = color == transparentColor ? findUnusedColor() : transparentColor;
        // With an alpha plane, visibility does not depend on the index, so the pixels are left
        // alone.
        if (!isAlphaEnabled())
            for (int32_t i = 1; i <= frameCount; ++i)
                if (TFrame *frame = FFramePlanes->getFrame(fctIndexedColor, i))
                    frame->replaceColor(FTransparentColor, newTransparentColor);
        break;
    }
    // The fields change only after the loops, which still need the old transparent index to find
    // its pixels.
    FColor = color;
    FTransparentColor = newTransparentColor;
}

void TBitmapBrush::setTransColor(uint8_t Col)
{
    // Only the meaning changes here, not the pixels: without alpha, those with index Col vanish
    // and those with the former index appear. setColors is the one that remaps.
    FTransparentColor = Col;
}

void TBitmapBrush::turnSingleColored()
{
    // Rectangles and ovals already consist of one colour.
    if (FBrushtype != BtText && FBrushtype != BtPicture)
        return;
    // From now on setColors recolours every visible pixel instead of leaving the picture's
    // colours.
    FBrushtype = BtText;
    const int32_t w = width();
    for (int32_t i = 1; i <= getFrameCount(); ++i) {
        TFrame *colorFrame = FFramePlanes->getFrame(fctIndexedColor, i);
        if (!colorFrame)
            continue;
        if (const TFrame *alphaFrame = FFramePlanes->getFrame(fctAlpha, i)) {
            for (int32_t y = 0; y < height(); ++y) {
                colorFrame->getPixels(0, y, barray.get(), w);
                alphaFrame->getPixels(0, y, barray1.get(), w);
                for (int32_t x = 0; x < w; ++x)
                    if (barray1[x] != 0)
                        barray[x] = FColor;
                colorFrame->setPixels(0, y, barray.get(), w);
            }
        } else {
            // Without alpha, the transparent index has to map to itself, or the whole frame would
            // become solid.
            TIntArray8 map;
            map.fill(FColor);
            map[FTransparentColor] = FTransparentColor;
            colorFrame->applyMapping(map);
        }
    }
}

bool TBitmapBrush::isSingleColored()
{
    // More than a query: a picture that passes is turned into a text brush at the end, so that
    // setColors recolours it as a whole. Brushes with several frames never pass.
    if (getFrameCount() != 1)
        return false;
    const TFrame *frame = getCurrentFrame(fctIndexedColor);
    if (!frame)
        return false;
    std::array<bool, 256> used{};
    int32_t count = 0;
    for (int32_t y = 0; y < frame->height(); ++y) {
        frame->getPixels(0, y, barray.get(), frame->width());
        for (int32_t x = 0; x < frame->width(); ++x)
            if (!used[barray[x]]) {
                used[barray[x]] = true;
                ++count;
            }
    }
    // Two indices are allowed, enough for one colour and the transparent background. They are only
    // counted; which ones they are is not checked.
    if (count > 2)
        return false;
    if (FBrushtype == BtPicture)
        FBrushtype = BtText;
    return true;
}

uint8_t TBitmapBrush::findUnusedColor() const
{
    // Only the current frame is searched, and its rows pass through barray, so a caller must not
    // keep a row there across this call.
    const TFrame *frame = getCurrentFrame(fctIndexedColor);
    if (!frame)
        return 0;
    std::array<bool, 256> used{};
    for (int32_t y = 0; y < frame->height(); ++y) {
        frame->getPixels(0, y, barray.get(), frame->width());
        for (int32_t x = 0; x < frame->width(); ++x)
            used[barray[x]] = true;
    }
    // The highest free index wins, so 255 is taken whenever it is unused. A result of 0 can also
    // mean that no index is free.
    for (int32_t i = 255; i >= 0; --i)
        if (!used[size_t(i)])
            return uint8_t(i);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Alpha

bool TBitmapBrush::isAlphaEnabled() const
{
    return FFramePlanes->contains(fctAlpha);
}

bool TBitmapBrush::enableAlpha(bool enable, int32_t alphaBitDepth)
{
    // A request for the present state changes nothing, not even the bit depth.
    if (enable == isAlphaEnabled())
        return true;
    if (enable) {
        if (!FFramePlanes->addAlphaLayerSmart(alphaBitDepth, FTransparentColor)) {
            // Removing the plane after a failure makes isAlphaEnabled answer false again, so the
            // brush goes on using its transparent index.
            FFramePlanes->removePlane(fctAlpha);
            return false;
        }
        FAlphaBitDepth = alphaBitDepth;
        return true;
    }
    // A negative answer means that no index was found under zero alpha.
    int32_t transparentColor = FFramePlanes->findTransparentColorByZeroAlpha();
    if (transparentColor < 0) {
        // No pixel is transparent: 255 unless a visible pixel uses it, then an index none uses.
        transparentColor = 255;
        const int32_t unused = FFramePlanes->findUnusedColorIndex();
        // Counting is only worthwhile when there is another index to switch to. If a visible pixel
        // uses 255 and 12 is free, 12 becomes transparent.
        if (unused >= 0 && unused != 255) {
            bool uses255 = false;
            for (int32_t i = 1; i <= getFrameCount() && !uses255; ++i)
                if (TFrame *frame = FFramePlanes->getFrame(fctIndexedColor, i)) {
                    // RGBCount is read only after this call has counted the frame's pixels.
                    frame->countColorsUsed();
                    uses255 = frame->RGBCount[255] != 0;
                }
            if (uses255)
                transparentColor = unused;
        }
    }
    // Every pixel that was invisible must stay so, whatever index it had under alpha 0.
    FFramePlanes->removeAlphaLayer(transparentColor);
    FTransparentColor = uint8_t(transparentColor);
    return true;
}

bool TBitmapBrush::disableAlpha()
{
    // The bit depth plays no part when alpha is switched off.
    return enableAlpha(false, 8);
}

// ---------------------------------------------------------------------------------------------
// Handle geometry

TPoint TBitmapBrush::getOrigin(TFloatPoint projectPos, bool roundUp) const
{
    return handle.getObjectOrigin(projectPos, width(), height(), roundUp);
}

TFloatPoint TBitmapBrush::getHandlePosition(TPoint brushTopLeft) const
{
    const double x = brushTopLeft.x;
    const double y = brushTopLeft.y;
    switch (handle.handleType) {
    case bhtTopLeft:
        break;
    case bhtCenter:
        // The centre may fall on half a pixel: a width of 5 adds 2.5. The corner handles instead
        // lie on the last pixel, so a width of 10 adds 9.
        return TFloatPoint::from(x + width() / 2.0, y + height() / 2.0);
    case bhtBottomRight:
        return TFloatPoint::from(x + width() - 1, y + height() - 1);
    case bhtCustom:
        return TFloatPoint::from(x + handle.customCenterOffset.x, y + handle.customCenterOffset.y);
    case bhtTopRight:
        return TFloatPoint::from(x + width() - 1, y);
    case bhtBottomLeft:
        return TFloatPoint::from(x, y + height() - 1);
    }
    // Reached for the top-left handle, whose position is the corner itself.
    return TFloatPoint::from(x, y);
}

TRectangle TBitmapBrush::getArea(TPoint brushTopLeft) const
{
    return TRectangle::fromValues(brushTopLeft.x, brushTopLeft.y, width(), height());
}

TRectangle TBitmapBrush::getArea(TFloatPoint handlePosInProject) const
{
    return getArea(getOrigin(handlePosInProject, true));
}

// ---------------------------------------------------------------------------------------------
// Private helpers

TProject *TBitmapBrush::getEffectiveProject() const
{
    // The brush's own project takes precedence over the program's current one; both may be null,
    // so callers check the result.
    return FProject ? FProject : currentProject;
}

uint8_t TBitmapBrush::foregroundDrawingColor()
{
    // Index 0 stands in while the shared values do not exist.
    return sharedGlobalUIValues ? uint8_t(sharedGlobalUIValues->getForegroundDrawingColor()) : 0;
}

uint8_t TBitmapBrush::backgroundDrawingColor()
{
    return sharedGlobalUIValues ? uint8_t(sharedGlobalUIValues->getBackgroundDrawingColor()) : 0;
}

uint8_t TBitmapBrush::getEdgeAlpha()
{
    const int32_t opacity = sharedGlobalUIValues ? sharedGlobalUIValues->getOpacity255(false) : 255;
    // An opacity below 1 counts as full, so the result lies in 1..255: 0 gives 255, 40 stays 40
    // and 300 gives 255.
    return opacity < 1 ? 255 : uint8_t(std::min(opacity, 255));
}

void TBitmapBrush::replacePlanes(std::unique_ptr<TFramePlanes> planes)
{
    // The planes object stays the brush's for the brush's whole life: the transformation tools
    // and their previews read it while the brush is edited under them. The old pixels go with
    // the object they were swapped into.
    FFramePlanes->swapContents(*planes);
    keepCurrentFrameInRange();
}

int32_t TBitmapBrush::getEffectiveAlphaBits() const
{
    const TProject *project = getEffectiveProject();
    if (project && project->projectSettings()) {
        const int32_t bits = project->projectSettings()->channels().alphaBits;
        // A depth outside 1..8 is ignored and 8 used instead, as it is without a project or its
        // settings.
        if (bits >= 1 && bits <= 8)
            return bits;
    }
    return 8;
}
