#pragma once

#include <cstdint>
#include <memory>

#include <QString>
#include <QStringList>

#include "core/GlobalDefinitions.h"
#include "image/BitmapFont.h"

class TBaseBitmap;
class TFrame;

// Measures and draws text in a bitmap font: into 32-bit bitmaps (the text-brush preview, tile
// labels on the canvas) and into indexed frames (text brushes). Stateless.
class TBitmapFontRenderer {
public:
    // Texts wider or higher than this make no frames: a brush is at most this large.
    static constexpr int32_t maxTextSize = 32768;

    // Draws the lines from the top, padding pixels in from the edges, each line aligned on its
    // own; lines that would start padding pixels above the bottom or lower are left out.
    static void renderText(const TBitmapFont &font, TBaseBitmap &destinationBitmap, int32_t padding,
                           const QStringList &text, TAlignment textAlign);
    // Draws one line with its top-left at (x, y), clipped to the bitmap. palette (null: the
    // font's) gives the glyph colours, so that a caller can recolour entries.
    static void renderText(const TBitmapFont &font, TBaseBitmap &destinationBitmap, const QString &text, int32_t x,
                           int32_t y, const TRGBTable8 *palette = nullptr);
    // line count x height + the line distances between them; 0 without lines.
    static int32_t getTextHeight(const TBitmapFont &font, const QStringList &text);
    // The widest line, glyphs without kerning; 0 without lines.
    static int32_t getTextWidth(const TBitmapFont &font, const QStringList &text);
    // New frames holding the lines (the colour frame filled with the font's transparent colour,
    // with the font's palette; the alpha frame only for a font with alpha, filled with 0, with
    // its grey table); they belong to the caller. The error text, empty on success; after an
    // error both frames are null: a text wider or higher than maxTextSize, an empty text or one
    // that cannot be had in memory makes none.
    static QString createTextFrames(const TBitmapFont &font, std::unique_ptr<TFrame> &destinationColorFrame,
                                    std::unique_ptr<TFrame> &destinationAlphaFrame, const QStringList &text,
                                    TAlignment textAlign);
};
