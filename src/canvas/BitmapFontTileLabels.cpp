/*
 * Draws tile index labels in the font manager's system font. Start-up makes one renderer that
 * borrows this font and registers it for the overlay; shutdown withdraws and destroys it before
 * the font manager goes, because the renderer holds a reference into it. A label's colour is
 * written to the ink entry of the renderer's own palette, so the font's table is left alone.
 */
#include "canvas/BitmapFontTileLabels.h"

#include "fileio/FontManager.h"
#include "image/BitmapFont.h"
#include "image/BitmapFontRenderer.h"

#include <memory>

namespace {

std::unique_ptr<TBitmapFontTileIndexTextRenderer> tileLabelRenderer;

} // namespace

TBitmapFontTileIndexTextRenderer::TBitmapFontTileIndexTextRenderer(TBitmapFont &font) : FFont(font)
{
    // The system font serves only the labels, so its spacing is theirs.
    font.setKerning(labelKerning);
    if (font.RGBTable())
        FPalette = *font.RGBTable();
}

int32_t TBitmapFontTileIndexTextRenderer::fontHeight() const
{
    return FFont.height();
}

int32_t TBitmapFontTileIndexTextRenderer::textWidth(const QString &text) const
{
    return FFont.getTextWidth(text);
}

void TBitmapFontTileIndexTextRenderer::renderText(TBaseBitmap &bitmap, int32_t x, int32_t y, const QString &text,
                                                  TPixel color)
{
    TRGBTableEntry &ink = FPalette[size_t(inkColorIndex)];
    ink.red = color.red;
    ink.green = color.green;
    ink.blue = color.blue;
    TBitmapFontRenderer::renderText(FFont, bitmap, text, x, y, &FPalette);
}

void initializeBitmapFonts()
{
    initializeFontManager();
    TFontManager *manager = fontManager();
    // A repeated call keeps the renderer that is already registered.
    if (manager && manager->systemFont() && !tileLabelRenderer) {
        tileLabelRenderer = std::make_unique<TBitmapFontTileIndexTextRenderer>(*manager->systemFont());
        registerTileIndexTextRenderer(tileLabelRenderer.get());
    }
}

void finalizeBitmapFonts()
{
    // Another renderer may have been registered since, and that one must stay.
    if (tileLabelRenderer && tileIndexTextRenderer() == tileLabelRenderer.get())
        registerTileIndexTextRenderer(nullptr);
    tileLabelRenderer.reset();
    finalizeFontManager();
}
