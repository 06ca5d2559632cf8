#pragma once

#include <cstdint>
#include <vector>

#include <QString>

#include "core/GlobalDefinitions.h"

// The palette-selection text that carries colours between palettes, frames, projects and the
// colour editor on the system clipboard (plain text only):
// "PALETTE-SELECTION:" followed by entries "index=#RRGGBB;".
class TClipboardUtils {
public:
    TClipboardUtils() = delete;

    static const QString paletteSelectionPrefix;

    // One entry per colour, numbered from 0; colours are words $00RRGGBB (higher bits ignored).
    static QString rgbColorsText(const std::vector<int32_t> &colors);
    // Puts rgbColorsText on the clipboard, replacing its contents.
    static void storeRGBColors(const std::vector<int32_t> &colors);
    // The flagged entries of the table in ascending order; empty when none is flagged.
    static QString paletteSelectionText(const TRGBTable8 &table, const TBoolArray8 &selection);
    // Plain text on the clipboard to the clipboard, unless text is empty (the old contents stay).
    static void putText(const QString &text);
    static QString clipboardText();
    // The clipboard holds text that starts with the prefix; any failure reads as false.
    static bool clipboardHasPaletteSelection();

    // Reads the text onto a copy of basePalette: every usable entry sets its colour and its
    // flag. Entries without "=#", with more than one, with an index that is no number or lies
    // outside 0..255 are skipped. False when the prefix is missing or no entry was usable.
    static bool parsePaletteSelection(const QString &text, const TRGBTable8 &basePalette, TRGBTable8 &palette,
                                      TBoolArray8 &selection);
    // Six hexadecimal digits RRGGBB, padded on the right with "0"; a character that is not a
    // hexadecimal digit counts as 0. Answers $00RRGGBB.
    static int32_t parseWebColor(const QString &text);
};
