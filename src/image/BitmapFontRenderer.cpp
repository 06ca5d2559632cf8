/*
 * Lays out and draws text from the glyph frames of a bitmap font. Text in several lines is
 * composed line by line on a temporary bitmap that is then combined with the destination, while a
 * single label goes glyph by glyph through a blender that works on index bytes and lookup tables.
 * Text for indexed frames is measured first, and then the glyph bytes are copied unchanged into
 * new frames that carry the font's palette. A space or a character without glyph advances by the
 * space width and a glyph by its own width, with kerning added only on the way into 32-bit
 * bitmaps.
 */
#include "image/BitmapFontRenderer.h"

#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/IndexedBitmapAdapter.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The alpha byte is fixed at 255 here, because transparency is looked up in a separate table. Red
// 255, green 128, blue 0 gives 0xFFFF8000.
constexpr uint32_t colorWord(const TRGBTableEntry &entry)
{
    return 0xFF000000u | (uint32_t(entry.red) << 16) | (uint32_t(entry.green) << 8) | entry.blue;
}

// Frame rows are packed: width bytes each.
const uint8_t *frameRow(const TFrame &frame, int64_t y)
{
    // y is 64-bit, so the product with the width is formed in 64 bits too.
    return frame.Picture.Address() + y * frame.width();
}

uint8_t *frameRow(TFrame &frame, int64_t y)
{
    return frame.Picture.Address() + y * frame.width();
}

// Sums are kept in 64 bits and narrowed here, so that an extreme text or spacing gives the nearest
// int32_t bound instead of wrapping round to a number that looks like a small size.
int32_t clampToInt32(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Blends glyphs onto one 32-bit bitmap at full opacity, straight from their index bytes: labels
// are drawn by the thousand, so no adapter or 32-bit copy per glyph.
class TGlyphBlender {
public:
    // Copies the palette and the alpha table into lookup arrays and caches the destination's pixel
    // address, size and stride. The destination therefore has to outlive the blender and must not
    // be resized or given another blend mode while it is in use.
    TGlyphBlender(const TBitmapFont &font, const TRGBTable8 &palette, TBaseBitmap &destination)
        : FDestination(destination), FTransparentColor(font.transparentColor()), FAlpha(font.isAlphaEnabled())
    {
        for (size_t i = 0; i < 256; ++i)
            FColorWords[i] = colorWord(palette[i]);
        // With alpha glyphs the table is indexed by their bytes and holds the font's grey values.
        // Without them it is indexed by colour bytes and holds 255 everywhere except 0 at the
        // transparent index, which lets blend pass the colour row where an alpha row is expected.
        if (FAlpha && font.AlphaTable()) {
            FAlphaValues = *font.AlphaTable();
        } else {
            // Also reached by a font that has alpha glyphs but no grey table; clearing the flag
            // makes blend ignore those glyphs.
            FAlpha = false;
            FAlphaValues.fill(255);
            // The transparent colour is -1 while no glyphs were cut, and the range check keeps
            // that from becoming an array index.
            if (FTransparentColor >= 0 && FTransparentColor < 256)
                FAlphaValues[size_t(FTransparentColor)] = 0;
        }
        TMemory *memory = destination.getMemory();
        FPixels = memory ? reinterpret_cast<uint32_t *>(memory->Address()) : nullptr;
        FWidth = destination.getWidth();
        FHeight = destination.getHeight();
        // Counted in pixels, not bytes, because FPixels is a pointer to 32-bit words.
        FStride = FPixels ? destination.getScanlineByteSize() / int32_t(sizeof(uint32_t)) : 0;
        // An opaque pixel at full opacity replaces what is below it unless a blend mode mixes.
        FDirect = FPixels && !FAlpha && destination.blendMode() == nullptr;
    }

    // Clips the glyph placed at (x, y) to the destination and writes the visible rows by one of
    // three routes: plain replacement of words, the destination's indexed combine on its own pixel
    // memory, or a 32-bit row handed to combinePixels. x and y may be negative or past the edges.
    void blend(const TFrame &glyph, const TFrame *alphaGlyph, int32_t x, int32_t y)
    {
        const int32_t glyphWidth = glyph.width();
        const int32_t glyphHeight = glyph.height();
        if (!glyph.Picture.Address() || glyphWidth <= 0 || glyphHeight <= 0)
            return;
        // Both glyphs are read with the same offset and count, so an alpha glyph is used only when
        // it has pixels and exactly the size of the colour glyph.
        if (alphaGlyph && (!alphaGlyph->Picture.Address() || alphaGlyph->width() != glyphWidth ||
                           alphaGlyph->height() != glyphHeight))
            alphaGlyph = nullptr;
        // The visible part in glyph coordinates, right and bottom exclusive. The sums are 64-bit
        // because -x would overflow for the smallest int32_t. A glyph 10 wide at x = -3 on a
        // bitmap 5 wide gives left 3 and right min(10, 5 + 3) = 8, so five pixels land in columns
        // 0 to 4.
        const int64_t left = std::max<int64_t>(0, -int64_t(x));
        const int64_t right = std::min<int64_t>(glyphWidth, int64_t(FWidth) - x);
        const int64_t top = std::max<int64_t>(0, -int64_t(y));
        const int64_t bottom = std::min<int64_t>(glyphHeight, int64_t(FHeight) - y);
        if (left >= right || top >= bottom)
            return;
        const auto count = int32_t(right - left);
        for (auto row = int32_t(top); row < int32_t(bottom); ++row) {
            const uint8_t *colors = frameRow(glyph, row) + left;
            const uint8_t *alphas = FAlpha && alphaGlyph ? frameRow(*alphaGlyph, row) + left : colors;
            const int32_t destX = x + int32_t(left);
            const int32_t destY = y + row;
            if (FDirect) {
                uint32_t *target = FPixels + int64_t(destY) * FStride + destX;
                // On this route the alpha table holds only 0 and 255, so a pixel is either skipped
                // or replaced and nothing has to be mixed.
                for (int32_t i = 0; i < count; ++i)
                    if (FAlphaValues[colors[i]] != 0)
                        target[i] = FColorWords[colors[i]];
            } else if (FPixels) {
                // Taken for alpha glyphs or when a blend mode is set. The raw index rows go in
                // together with both tables, so no 32-bit row is built here.
                FDestination.combineIndexedPixels(count, FPixels + int64_t(destY) * FStride + destX, colors, alphas,
                                                  FColorWords.data(), FAlphaValues.data(), 255);
            } else {
                // A destination without pixels of its own composes through its row interface.
                FRow.resize(size_t(count));
                // The looked-up alpha replaces the 255 that colorWord put into the top byte.
                for (int32_t i = 0; i < count; ++i)
                    FRow[size_t(i)] = (FColorWords[colors[i]] & 0x00FFFFFFu) | (uint32_t(FAlphaValues[alphas[i]]) << 24);
                FDestination.combinePixels(destX, destY, count, FRow.data(), 255);
            }
        }
    }

private:
    TBaseBitmap &FDestination;
    std::array<uint32_t, 256> FColorWords{};
    // Indexed by alpha glyph bytes for a font with alpha, by colour bytes otherwise.
    std::array<uint8_t, 256> FAlphaValues{};
    // Kept between rows and glyphs, so that the row route reuses its memory.
    std::vector<uint32_t> FRow;
    // Null when the destination has no pixel memory; blend then takes the row route.
    uint32_t *FPixels = nullptr;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FStride = 0;
    int32_t FTransparentColor = -1;
    // True only when the font has both alpha glyphs and a grey table.
    bool FAlpha = false;
    bool FDirect = false;
};

// The part of a glyph row that falls inside a frame row, copied whole (transparent pixels too).
void copyGlyph(const TFrame &glyph, TFrame &destination, int32_t x, int32_t y)
{
    const int32_t glyphWidth = glyph.width();
    if (!glyph.Picture.Address() || !destination.Picture.Address() || glyphWidth <= 0)
        return;
    // Clipped as in TGlyphBlender::blend. left is at least -x, so the destination column x + left
    // cannot be negative.
    const int64_t left = std::max<int64_t>(0, -int64_t(x));
    const int64_t right = std::min<int64_t>(glyphWidth, int64_t(destination.width()) - x);
    const int64_t top = std::max<int64_t>(0, -int64_t(y));
    const int64_t bottom = std::min<int64_t>(glyph.height(), int64_t(destination.height()) - y);
    // The test of left against right inside the loop keeps a negative difference from being turned
    // into a huge size_t.
    for (int64_t row = top; row < bottom; ++row)
        if (left < right)
            std::memcpy(frameRow(destination, y + row) + x + left, frameRow(glyph, row) + left,
                        size_t(right - left));
}

} // namespace

// Each line gets a bitmap of its own, as wide as font.getTextWidth says and as high as the font,
// so alignment comes down to choosing one column for the finished line.
void TBitmapFontRenderer::renderText(const TBitmapFont &font, TBaseBitmap &destinationBitmap, int32_t padding,
                                     const QStringList &text, TAlignment textAlign)
{
    const int32_t destinationWidth = destinationBitmap.getWidth();
    const int32_t destinationHeight = destinationBitmap.getHeight();
    const int32_t height = font.height();
    if (font.getCharCount() == 0 || height <= 0)
        return;
    int64_t y = padding;
    for (const QString &line : text) {
        // With a destination 100 high and padding 10, a line starting at 89 is still drawn and one
        // starting at 90 ends the loop.
        if (y >= int64_t(destinationHeight) - padding)
            break;
        // An empty line has nothing to draw but still moves y on at the end of the loop, so it
        // shows as a blank line.
        const int32_t width = line.isEmpty() ? 0 : font.getTextWidth(line);
        TBaseBitmap lineBitmap;
        // The width can be zero or less when kerning is strongly negative. Such a line is left
        // out, as is one whose bitmap cannot be made, and the lines after it keep their places.
        if (width > 0 && lineBitmap.resize(width, height, true)) {
            int32_t x = 0;
            for (const QChar c : line) {
                TFrame *glyph = nullptr;
                TFrame *alphaGlyph = nullptr;
                if (c == QLatin1Char(' ') || !font.getGlyph(c, glyph, alphaGlyph)) {
                    x += font.spaceWidth();
                    continue;
                }
                // A glyph without pixels draws nothing but still advances x below.
                if (glyph->width() > 0 && glyph->Picture.Address()) {
                    // The alpha adapter needs the glyph's alpha bytes as well as the font's grey
                    // table. If one is missing, the transparent index decides instead.
                    if (alphaGlyph && font.AlphaTable()) {
                        TIndexedBitmapAlphaTransparency adapter;
                        adapter.setDataSource(glyph->Picture.Address(), alphaGlyph->Picture.Address(), glyph->width(),
                                              glyph->height(), glyph->getRgbTablePtr(), font.AlphaTable());
                        lineBitmap.setPixels(x, 0, glyph->width(), glyph->height(), adapter, 0, 0);
                    } else {
                        const TIndexedBitmapSimpleTransparency adapter(*glyph, font.transparentColor());
                        lineBitmap.setPixels(x, 0, glyph->width(), glyph->height(), adapter, 0, 0);
                    }
                }
                x += glyph->width() + font.kerning();
            }
            int32_t column = padding;
            if (textAlign == taRightJustify)
                column = destinationWidth - width - padding;
            else if (textAlign == taCenter)
                // Centred between the two paddings, which comes to the middle of the bitmap.
                column = padding + (destinationWidth - width - 2 * padding) / 2;
            destinationBitmap.combinePixels(column, int32_t(y), width, height, lineBitmap, 0, 0, 255);
        }
        y += int64_t(font.lineDistance()) + height;
    }
}

// Draws straight onto the destination through one blender built for the whole call; only the
// horizontal position changes from glyph to glyph.
void TBitmapFontRenderer::renderText(const TBitmapFont &font, TBaseBitmap &destinationBitmap, const QString &text,
                                     int32_t x, int32_t y, const TRGBTable8 *palette)
{
    if (text.isEmpty() || font.getCharCount() == 0)
        return;
    // Only colours come from this palette. Transparency still follows the font's transparent index
    // or alpha table, so a recoloured entry does not become see-through.
    if (!palette)
        palette = font.RGBTable();
    // Leaves before the blender fills its tables when there are no colours or the line has no
    // positive width.
    if (!palette || font.getTextWidth(text) <= 0)
        return;
    TGlyphBlender blender(font, *palette, destinationBitmap);
    // Kept in 64 bits, so that a long text running far to the right does not wrap round and
    // reappear on the left.
    int64_t position = x;
    for (const QChar c : text) {
        TFrame *glyph = nullptr;
        TFrame *alphaGlyph = nullptr;
        if (c == QLatin1Char(' ') || !font.getGlyph(c, glyph, alphaGlyph)) {
            position += font.spaceWidth();
            continue;
        }
        // A glyph this far out cannot touch the bitmap. It is skipped, but its width still counts
        // for the glyphs after it.
        if (position > INT32_MIN && position < INT32_MAX)
            blender.blend(*glyph, alphaGlyph, int32_t(position), y);
        position += int64_t(glyph->width()) + font.kerning();
    }
}

// Three lines of height 10 with line distance 2 give 3 * 10 + 2 * 2 = 34.
int32_t TBitmapFontRenderer::getTextHeight(const TBitmapFont &font, const QStringList &text)
{
    if (text.isEmpty())
        return 0;
    const int64_t count = text.size();
    return clampToInt32(count * font.height() + (count - 1) * font.lineDistance());
}

// Leaves kerning out, as createTextFrames does when it advances, and so differs from
// font.getTextWidth: two glyphs 8 wide with kerning -1 measure 16 here and 14 there.
int32_t TBitmapFontRenderer::getTextWidth(const TBitmapFont &font, const QStringList &text)
{
    int64_t widest = 0;
    for (const QString &line : text) {
        int64_t width = 0;
        for (const QChar c : line) {
            TFrame *glyph = nullptr;
            TFrame *alphaGlyph = nullptr;
            if (c != QLatin1Char(' ') && font.getGlyph(c, glyph, alphaGlyph))
                width += glyph->width();
            else
                width += font.spaceWidth();
        }
        widest = std::max(widest, width);
    }
    return clampToInt32(widest);
}

// Checks the measured size first, builds both frames in local pointers and hands them over only at
// the end, so that an early return leaves the caller with two null frames.
QString TBitmapFontRenderer::createTextFrames(const TBitmapFont &font, std::unique_ptr<TFrame> &destinationColorFrame,
                                              std::unique_ptr<TFrame> &destinationAlphaFrame, const QStringList &text,
                                              TAlignment textAlign)
{
    destinationColorFrame.reset();
    destinationAlphaFrame.reset();
    const int32_t width = getTextWidth(font, text);
    const int32_t height = getTextHeight(font, text);
    // A text too large for a brush makes no frames at all: building them first could take
    // gigabytes only to throw them away.
    if (width > maxTextSize)
        return getTextValue(QStringLiteral("STRING_CONST.0230"));
    if (height > maxTextSize)
        return getTextValue(QStringLiteral("STRING_CONST.bitmapFont.error.textTooHigh"));
    if (width <= 0 || height <= 0 || !font.RGBTable())
        return getTextValue(QStringLiteral("STRING_CONST.022F"));
    const QString noMemory = getTextValue(QStringLiteral("STRING_CONST.022E"));

    auto colorFrame = std::make_unique<TFrame>();
    if (!colorFrame->resize(width, height) || !colorFrame->Picture.Address())
        return noMemory;
    // Spaces and the rest of short lines keep this fill. The maximum turns a transparent colour of
    // -1 into index 0.
    colorFrame->fill(uint8_t(std::max(0, font.transparentColor())));
    std::unique_ptr<TFrame> alphaFrame;
    // The same condition TGlyphBlender uses: alpha glyphs count only together with their grey
    // table.
    if (font.isAlphaEnabled() && font.AlphaTable()) {
        alphaFrame = std::make_unique<TFrame>();
        if (!alphaFrame->resize(width, height) || !alphaFrame->Picture.Address())
            return noMemory;
        alphaFrame->fill(0);
        alphaFrame->setGrayPalette(font.AlphaTable());
    }
    colorFrame->setPalette(font.RGBTable(), fpsOverrideBackup);

    int64_t y = 0;
    for (const QString &line : text) {
        if (!line.isEmpty()) {
            const int32_t lineWidth = font.getTextWidth(line);
            int64_t x = 0;
            if (textAlign == taRightJustify)
                x = int64_t(width) - lineWidth;
            else if (textAlign == taCenter)
                x = (int64_t(width) - lineWidth) / 2;
            for (const QChar c : line) {
                TFrame *glyph = nullptr;
                TFrame *alphaGlyph = nullptr;
                if (c == QLatin1Char(' ') || !font.getGlyph(c, glyph, alphaGlyph)) {
                    x += font.spaceWidth();
                    continue;
                }
                // Within these bounds the narrowing to int32_t loses nothing. A glyph starting at
                // maxTextSize or beyond lies outside the frame, and copyGlyph clips the ones that
                // overlap an edge.
                if (x > -maxTextSize && x < maxTextSize && y < maxTextSize) {
                    copyGlyph(*glyph, *colorFrame, int32_t(x), int32_t(y));
                    if (alphaFrame && alphaGlyph)
                        copyGlyph(*alphaGlyph, *alphaFrame, int32_t(x), int32_t(y));
                }
                // No kerning here, in step with the getTextWidth of this class that gave the frame
                // its width.
                x += glyph->width();
            }
        }
        y += int64_t(font.lineDistance()) + font.height();
    }
    destinationColorFrame = std::move(colorFrame);
    destinationAlphaFrame = std::move(alphaFrame);
    return QString();
}
