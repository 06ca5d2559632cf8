/*
 * Cuts a strip image into one frame per character and looks those frames up by character code to
 * hand out glyphs and measure text. Row 0 of the strip carries the column markers, and the rows
 * below it hold the glyph pixels. Loading fills a colour list and, given a usable alpha strip, a
 * parallel alpha list under the same indices. The frames belong to the font, so pointers handed
 * out by a look-up last only until the next load.
 */
#include "image/BitmapFont.h"

#include "image/Frame.h"

#include <algorithm>

TBitmapFont::TBitmapFont() = default;

TBitmapFont::TBitmapFont(const QString &name, const TFrame &colorFrame, const TFrame *alphaFrame) : FName(name)
{
    setData(colorFrame, alphaFrame);
}

TBitmapFont::~TBitmapFont() = default;

// The two table pointers were obtained from glyph frames, so they are reset together with them.
// FHeight keeps its value.
void TBitmapFont::clearGlyphs()
{
    FCharacterColorBitmaps.clear();
    FCharacterAlphaBitmaps.clear();
    FRGBTable = nullptr;
    FAlphaTable = nullptr;
    FTransparentColor = -1;
}

bool TBitmapFont::setData(const TFrame &colorFrame, const TFrame *alphaFrame)
{
    clearGlyphs();
    const int32_t width = colorFrame.width();
    const int32_t stripHeight = colorFrame.height();
    FHeight = stripHeight - 1;
    // Too small or empty a strip counts as success and leaves a font without glyphs; false is kept
    // for a failed resize.
    if (stripHeight < 2 || width < 1 || !colorFrame.Picture.Address())
        return true;
    // The alpha strip counts only when it covers the colour strip.
    if (alphaFrame && (!alphaFrame->Picture.Address() || alphaFrame->width() < width || alphaFrame->height() < stripHeight))
        alphaFrame = nullptr;

    std::vector<uint8_t> row0(size_t(width) + 1, 0);
    colorFrame.getPixels(0, 0, row0.data(), width);
    const uint8_t marker = row0[0];
    FTransparentColor = width > 1 ? row0[1] : 0;

    // Glyphs span start to end - 1. With width 8 and markers at columns 0, 3 and 6, they cover
    // columns 1-2, 4-5 and 7.
    int32_t start = 1;
    int32_t end = 1;
    while (start < width) {
        while (end < width && row0[size_t(end)] != marker)
            ++end;
        // After the first glyph, end starts one column after start: every later glyph is at
        // least one column wide.
        auto glyph = std::make_unique<TFrame>();
        if (!glyph->resize(end - start, FHeight)) {
            clearGlyphs();
            return false;
        }
        // A strip whose pixel (1, 0) is a marker starts with an empty glyph; it still carries the
        // strip's palette.
        glyph->setPalettes(colorFrame);
        if (end > start)
            colorFrame.copyTo(glyph.get(), start, 1, end - 1, stripHeight - 1, 0, 0);
        if (alphaFrame) {
            auto alphaGlyph = std::make_unique<TFrame>();
            if (!alphaGlyph->resize(end - start, FHeight)) {
                clearGlyphs();
                return false;
            }
            alphaGlyph->setPalettes(*alphaFrame);
            if (end > start)
                alphaFrame->copyTo(alphaGlyph.get(), start, 1, end - 1, stripHeight - 1, 0, 0);
            if (!FAlphaTable)
                FAlphaTable = alphaGlyph->getGrayScalePalette();
            FCharacterAlphaBitmaps.push_back(std::move(alphaGlyph));
        }
        if (!FRGBTable)
            FRGBTable = glyph->getRgbTablePtr();
        FCharacterColorBitmaps.push_back(std::move(glyph));
        start = end + 1;
        end = end + 2;
    }
    return true;
}

// On success alphaFrame may still be null; on failure both are null.
bool TBitmapFont::getChar(uint8_t asciiCode, TFrame *&colorFrame, TFrame *&alphaFrame) const
{
    colorFrame = nullptr;
    alphaFrame = nullptr;
    const int32_t count = getCharCount();
    int32_t index = int32_t(asciiCode) - firstCharacterCode;
    // Lower-case letters fall back to capitals only when the strip ends before their own code.
    if (index >= count) {
        const uint8_t upper = asciiCode >= 'a' && asciiCode <= 'z' ? uint8_t(asciiCode - 32) : asciiCode;
        index = int32_t(upper) - firstCharacterCode;
    }
    if (index < 0 || index >= count)
        return false;
    colorFrame = FCharacterColorBitmaps[size_t(index)].get();
    if (isAlphaEnabled() && size_t(index) < FCharacterAlphaBitmaps.size())
        alphaFrame = FCharacterAlphaBitmaps[size_t(index)].get();
    return true;
}

bool TBitmapFont::getGlyph(QChar character, TFrame *&colorFrame, TFrame *&alphaFrame) const
{
    if (character.unicode() > 0xFF) {
        colorFrame = nullptr;
        alphaFrame = nullptr;
        return false;
    }
    return getChar(uint8_t(character.unicode()), colorFrame, alphaFrame);
}

// Kerning follows every glyph found, the last included: two glyphs 5 wide with kerning 1 give 12.
// Spaces and characters without a glyph add FSpaceWidth alone.
int32_t TBitmapFont::getTextWidth(const QString &text) const
{
    // 64 bits: a long text of wide glyphs must not wrap into a small width.
    int64_t width = 0;
    for (const QChar c : text) {
        TFrame *glyph = nullptr;
        TFrame *alpha = nullptr;
        if (c != QLatin1Char(' ') && getGlyph(c, glyph, alpha))
            width += glyph->width() + FKerning;
        else
            width += FSpaceWidth;
    }
    return int32_t(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
}
