#pragma once

#include <QStringList>

#include <cstdint>
#include <vector>

#include "core/GlobalDefinitions.h"
#include "image/ColorProcessing.h"

// The colour editor's state that does not depend on its window: the three colour slots, the edit
// history, the channel steps of bit-reduced spin edits and scroll bars, the colour strips, the
// harmony scales and the shade scale, and the stored picks.

enum TColorEditSlot : uint8_t { cesMainColor, cesDarkShadeColor, cesLightShadeColor };

// The three slots and which one the controls edit; equal when all four fields are.
struct TColorEditSlotStates {
    TRGBEntry mainColorSlot;
    TRGBEntry darkShadeColorSlot{0, 0, 0};
    TRGBEntry lightShadeColorSlot{255, 255, 255};
    TColorEditSlot selectedSlot = cesMainColor;

    TRGBEntry &slot(TColorEditSlot which);
    const TRGBEntry &slot(TColorEditSlot which) const;
    bool equals(const TColorEditSlotStates &other) const;
};

// The editor's undo list: no size limit, lives as long as the dialog.
class TColorEditHistory {
public:
    // Nothing when the current entry equals the state; else the redo entries go, the state is
    // appended and becomes current.
    void pushHistory(const TColorEditSlotStates &state);
    // Steps back (not below the first entry) and gives the current entry; false, leaving state
    // alone, while the history is empty.
    bool undo(TColorEditSlotStates &state);
    // Steps forward (not past the last entry) and gives the current entry; false while empty.
    bool redo(TColorEditSlotStates &state);

    int32_t count() const { return int32_t(FHistory.size()); }
    int32_t position() const { return FHistoryPosition; }

private:
    std::vector<TColorEditSlotStates> FHistory;
    int32_t FHistoryPosition = 0;
};

// One click of a spin button on a bit-reduced channel: the neighbouring level the depth holds.
int32_t stepChannelLevel(int32_t oldValue, int32_t newValue, int32_t bits);

enum TChannelScrollCode : uint8_t { cscLineUp, cscLineDown, cscPageUp, cscPageDown, cscOther };
// A scroll bar's proposed position after a scroll (already moved by its own line or page step)
// moved on by the channel's bit step (a page by at least 30), kept in 0..255 and reduced.
int32_t scrollChannelLevel(int32_t proposal, TChannelScrollCode code, int32_t bits);

// Fills width pixels of the row with the colours (RGB words) in equal parts, left to right, each
// reduced to the depths; the pixels are opaque (0xFF in the alpha byte).
void renderColorStrip(const std::vector<int32_t> &colors, const TChannelBitDepthSettings &bits, uint32_t *row,
                      int32_t width);
// The colours of a strip row from left to right (RGB words), each colour equal to the one before
// it dropped; at most maxStripColors colours.
inline constexpr int32_t maxStripColors = 255;
std::vector<int32_t> collectStripColors(const uint32_t *row, int32_t width);

// Seven colours of HSL lightness resp. saturation L-30 .. L+30 (limited to 0..100), and of hue
// -45 .. +45 degrees on the red-yellow-blue circle.
std::vector<int32_t> lightnessScale(int32_t colorRGB);
std::vector<int32_t> saturationScale(int32_t colorRGB);
std::vector<int32_t> hueScale(int32_t colorRGB);
// 2 * steps + 3 colours from the main colour mixed towards the dark shade (opacity in per cent)
// through the main colour to the light shade, the runs between filled in the colour space.
std::vector<int32_t> shadeScaleColors(const TRGBEntry &mainColor, const TRGBEntry &darkShade,
                                      const TRGBEntry &lightShade, int32_t darkOpacity, int32_t lightOpacity,
                                      int32_t steps, TColorSpace colorSpace);

// Six hexadecimal digits, red first; six digits padded on the right with "0", other characters
// counting as 0.
int32_t readHexColorText(const QString &text);
QString hexColorText(const TRGBEntry &color);

// The 24 stored picks.
inline constexpr int32_t pickedColorCount = 24;
QStringList defaultPickedColors();
// Appends "808080" up to 24 entries and drops entries beyond.
void normalizePickedColors(QStringList &picks);
// Reads and writes the picks under "Presets" of the settings store; a missing value gives the
// defaults.
QStringList loadPickedColors(const QString &registryIdentifier);
void storePickedColors(const QString &registryIdentifier, const QStringList &picks);
