#pragma once

#include <cstdint>

#include <QString>

#include "canvas/TileIndexOverlay.h"
#include "core/GlobalDefinitions.h"

class TBitmapFont;

// Tile labels in a bitmap font (the system font): glyph pixels of the ink entry take the label's
// colour, other glyph pixels keep theirs.
class TBitmapFontTileIndexTextRenderer : public ITileIndexTextRenderer {
public:
    // The palette entry the system font draws its glyphs in.
    static constexpr int32_t inkColorIndex = 2;
    // Pixels between two glyphs of a label: the digits of the small font would touch without.
    static constexpr int32_t labelKerning = 2;

    // font: borrowed, must outlive the renderer; it takes the labels' kerning.
    explicit TBitmapFontTileIndexTextRenderer(TBitmapFont &font);

    int32_t fontHeight() const override;
    int32_t textWidth(const QString &text) const override;
    void renderText(TBaseBitmap &bitmap, int32_t x, int32_t y, const QString &text, TPixel color) override;

private:
    const TBitmapFont &FFont;
    TRGBTable8 FPalette{};
};

// The start-up and shutdown steps of the bitmap fonts: the font manager with the system font,
// the text-brush renderer and, when the system font loaded, the tile labels.
void initializeBitmapFonts();
void finalizeBitmapFonts();
