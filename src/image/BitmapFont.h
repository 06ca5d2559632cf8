#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

#include "core/GlobalDefinitions.h"

class TFrame;

// Horizontal placement of the lines of a text.
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// The glyphs of one bitmap font, cut from a font strip: an indexed image whose row 0 holds marker
// pixels (the colour of pixel (0, 0)) that end each glyph, with the glyphs in rows 1 and below,
// side by side from column 1, for the character codes 33, 34, ... in order. Pixel (1, 0) gives
// the font's transparent colour. An alpha strip of the same size, when there is one, is cut into
// alpha glyphs with the same columns.
class TBitmapFont {
public:
    // The first character code a strip holds ("!").
    static constexpr int32_t firstCharacterCode = 33;

    // An empty font: no glyphs until setData.
    TBitmapFont();
    TBitmapFont(const QString &name, const TFrame &colorFrame, const TFrame *alphaFrame);
    ~TBitmapFont();
    TBitmapFont(const TBitmapFont &) = delete;
    TBitmapFont &operator=(const TBitmapFont &) = delete;

    // Cuts the glyphs from a strip (alphaFrame may be null). The frames are not kept. False, with
    // no glyphs at all, when a glyph frame could not be made: a font cut short would pass for
    // one whose strip ends there.
    bool setData(const TFrame &colorFrame, const TFrame *alphaFrame);
    // The glyph frames of a character (alpha null when the font has no alpha glyphs). A code past
    // the glyphs is looked up as its upper-case letter, so a font that ends before the lower-case
    // letters shows them with the upper-case glyphs. False when there is no glyph.
    bool getChar(uint8_t asciiCode, TFrame *&colorFrame, TFrame *&alphaFrame) const;
    // The glyph of a character of a text: characters above U+00FF have none (their low byte
    // would name an unrelated glyph), the others are looked up as getChar does.
    bool getGlyph(QChar character, TFrame *&colorFrame, TFrame *&alphaFrame) const;
    bool isAlphaEnabled() const { return !FCharacterAlphaBitmaps.empty(); }
    int32_t getCharCount() const { return int32_t(FCharacterColorBitmaps.size()); }
    // The colour glyph at a position of the strip (0 = code 33); null outside 0 .. count - 1.
    const TFrame *colorGlyph(int32_t index) const
    {
        return index >= 0 && index < getCharCount() ? FCharacterColorBitmaps[size_t(index)].get() : nullptr;
    }
    // The width of one line: a space and a character without glyph add spaceWidth, a glyph its
    // width plus kerning.
    int32_t getTextWidth(const QString &text) const;

    int32_t spaceWidth() const { return FSpaceWidth; }
    void setSpaceWidth(int32_t value) { FSpaceWidth = value; }
    int32_t lineDistance() const { return FLineDistance; }
    void setLineDistance(int32_t value) { FLineDistance = value; }
    int32_t kerning() const { return FKerning; }
    void setKerning(int32_t value) { FKerning = value; }
    const QString &name() const { return FName; }
    void setName(const QString &value) { FName = value; }
    // Glyph height: strip height - 1.
    int32_t height() const { return FHeight; }
    // -1 while no glyphs were cut.
    int32_t transparentColor() const { return FTransparentColor; }
    // The strip's palette as the first glyph carries it; null without glyphs.
    const TRGBTable8 *RGBTable() const { return FRGBTable; }
    // The grey palette of the first alpha glyph; null without alpha glyphs.
    const TByteArray8 *AlphaTable() const { return FAlphaTable; }

private:
    void clearGlyphs();

    std::vector<std::unique_ptr<TFrame>> FCharacterColorBitmaps;
    std::vector<std::unique_ptr<TFrame>> FCharacterAlphaBitmaps;
    int32_t FSpaceWidth = 0;
    int32_t FLineDistance = 0;
    int32_t FKerning = 0;
    QString FName;
    int32_t FHeight = 0;
    int32_t FTransparentColor = -1;
    const TRGBTable8 *FRGBTable = nullptr;   // of the first colour glyph
    const TByteArray8 *FAlphaTable = nullptr; // of the first alpha glyph
};
