/*
 * Keeps the colour editor's slots and undo list, and computes its channel steps, strips, scales
 * and stored picks. A colour travels either as a TRGBEntry or as an RGB word in an int32_t, and
 * TColorProcessing does the conversions, the bit reduction and the mixing. Only the history holds
 * state between calls; it stores whole slot states, so undo and redo also bring back the selected
 * slot. The other functions work from their arguments alone, except that loading and storing picks
 * go through the registry helpers.
 */
#include "image/ColorEditModel.h"

#include <QRegularExpression>

#include <algorithm>

#include "core/Preferences.h"

// ---- slots and history -------------------------------------------------------------------------

TRGBEntry &TColorEditSlotStates::slot(TColorEditSlot which)
{
    // Values other than the two shade slots fall to the main slot, so a reference is returned for
    // any input.
    switch (which) {
    case cesDarkShadeColor: return darkShadeColorSlot;
    case cesLightShadeColor: return lightShadeColorSlot;
    default: return mainColorSlot;
    }
}

const TRGBEntry &TColorEditSlotStates::slot(TColorEditSlot which) const
{
    // Reuses the mapping of the other overload; the cast is harmless because that overload only
    // picks a field and writes nothing.
    return const_cast<TColorEditSlotStates *>(this)->slot(which);
}

bool TColorEditSlotStates::equals(const TColorEditSlotStates &other) const
{
    return mainColorSlot.equals(other.mainColorSlot) && darkShadeColorSlot.equals(other.darkShadeColorSlot) &&
           lightShadeColorSlot.equals(other.lightShadeColorSlot) && selectedSlot == other.selectedSlot;
}

void TColorEditHistory::pushHistory(const TColorEditSlotStates &state)
{
    // The comparison is with the current entry, not the last one: pushing an unchanged state after
    // an undo keeps the redo entries.
    if (!FHistory.empty() && FHistory[size_t(FHistoryPosition)].equals(state))
        return;
    // With four entries and position 1, the list is cut to two, the push makes three and the
    // position becomes 2.
    if (!FHistory.empty())
        FHistory.resize(size_t(FHistoryPosition) + 1);
    FHistory.push_back(state);
    FHistoryPosition = int32_t(FHistory.size()) - 1;
}

bool TColorEditHistory::undo(TColorEditSlotStates &state)
{
    if (FHistory.empty())
        return false;
    // At the first entry the position stays, yet the call still copies that entry into state and
    // returns true.
    if (FHistoryPosition > 0)
        --FHistoryPosition;
    state = FHistory[size_t(FHistoryPosition)];
    return true;
}

bool TColorEditHistory::redo(TColorEditSlotStates &state)
{
    if (FHistory.empty())
        return false;
    if (FHistoryPosition < count() - 1)
        ++FHistoryPosition;
    state = FHistory[size_t(FHistoryPosition)];
    return true;
}

// ---- channel steps -----------------------------------------------------------------------------

int32_t stepChannelLevel(int32_t oldValue, int32_t newValue, int32_t bits)
{
    // At 8 bits each value is a level of its own, so the proposed value passes through unchanged.
    if (bits >= 8 || bits < 1 || oldValue == newValue)
        return newValue;
    const int32_t shift = 8 - bits;
    // Only the direction of newValue counts, not its distance. With 5 bits the shift is 3: going
    // from 132 to 133 turns level 16 into 17, which is 136 before rebit. The clamp to 0..31 stops
    // the step at both ends.
    int32_t level = oldValue >> shift;
    level += newValue > oldValue ? 1 : -1;
    level = std::clamp(level, 0, (1 << bits) - 1);
    return TColorProcessing::rebit(level << shift, bits);
}

int32_t scrollChannelLevel(int32_t proposal, TChannelScrollCode code, int32_t bits)
{
    const int32_t step = TColorProcessing::getChannelBitStepSize(bits);
    int32_t result = proposal;
    switch (code) {
    case cscLineUp: result = std::max(proposal - step, 0); break;
    case cscLineDown: result = proposal + step; break;
    // A page moves by 30 unless the depth's own step is larger; a smaller move could fall back to
    // the same level after rebit.
    case cscPageUp: result = std::max(proposal - std::max(step, 30), 0); break;
    case cscPageDown: result = proposal + std::max(step, 30); break;
    case cscOther: break;
    }
    // The downward cases set no upper limit themselves: 250 plus a page of 30 is 280 and becomes
    // 255 here.
    result = std::clamp(result, 0, 255);
    return TColorProcessing::rebit(result, bits);
}

// ---- strips ------------------------------------------------------------------------------------

void renderColorStrip(const std::vector<int32_t> &colors, const TChannelBitDepthSettings &bits, uint32_t *row,
                      int32_t width)
{
    if (!row || width <= 0)
        return;
    if (colors.empty()) {
        std::fill(row, row + width, 0xFF000000u);
        return;
    }
    const int64_t count = int64_t(colors.size());
    for (int32_t i = 0; i < width; ++i) {
        // Three colours over 10 pixels: columns 0..3 take the first, 4..6 the second and 7..9 the
        // third. The product is formed in 64 bits so that wide rows with many colours cannot
        // overflow.
        const size_t index = size_t(std::min<int64_t>(int64_t(i) * count / width, count - 1));
        int32_t r, g, b;
        TColorProcessing::colorRGBToRGB(colors[index], r, g, b);
        TColorProcessing::rebit(bits, r, g, b);
        row[i] = 0xFF000000u | uint32_t(TColorProcessing::RGBToColorRGB(r, g, b));
    }
}

std::vector<int32_t> collectStripColors(const uint32_t *row, int32_t width)
{
    std::vector<int32_t> colors;
    for (int32_t i = 0; row && i < width && int32_t(colors.size()) < maxStripColors; ++i) {
        // The alpha byte is dropped first, so pixels differing only in alpha count as one colour.
        const int32_t color = int32_t(row[i] & 0xFFFFFFu);
        // Only neighbours are compared, so A A B A gives A B A. A null row gives an empty list.
        if (colors.empty() || colors.back() != color)
            colors.push_back(color);
    }
    return colors;
}

// ---- scales ------------------------------------------------------------------------------------

namespace {

void hslOf(int32_t colorRGB, int32_t &h, int32_t &s, int32_t &l)
{
    int32_t r, g, b;
    TColorProcessing::colorRGBToRGB(colorRGB, r, g, b);
    TColorProcessing::RGB2HSL(r, g, b, h, s, l);
}

} // namespace

std::vector<int32_t> lightnessScale(int32_t colorRGB)
{
    int32_t h, s, l;
    hslOf(colorRGB, h, s, l);
    std::vector<int32_t> colors;
    // Clamping keeps the count at seven by repeating the limit: lightness 90 gives 60, 70, 80, 90,
    // 100, 100, 100.
    for (int32_t k = -30; k <= 30; k += 10)
        colors.push_back(TColorProcessing::HSLToColorRGB(h, s, std::clamp(l + k, 0, 100)));
    return colors;
}

std::vector<int32_t> saturationScale(int32_t colorRGB)
{
    int32_t h, s, l;
    hslOf(colorRGB, h, s, l);
    std::vector<int32_t> colors;
    for (int32_t k = -30; k <= 30; k += 10)
        colors.push_back(TColorProcessing::HSLToColorRGB(h, std::clamp(s + k, 0, 100), l));
    return colors;
}

std::vector<int32_t> hueScale(int32_t colorRGB)
{
    int32_t h, s, l;
    hslOf(colorRGB, h, s, l);
    const int32_t ryb = TColorProcessing::RGBHueToRYBHue(h);
    std::vector<int32_t> colors;
    // The offsets 315, 330 and 345 stand for -45, -30 and -15; being positive, they keep the
    // operand of % from going negative.
    for (const int32_t k : {315, 330, 345, 0, 15, 30, 45})
        colors.push_back(TColorProcessing::HSLToColorRGB(TColorProcessing::RYBHueToRGBHue((ryb + k) % 360), s, l));
    return colors;
}

std::vector<int32_t> shadeScaleColors(const TRGBEntry &mainColor, const TRGBEntry &darkShade,
                                      const TRGBEntry &lightShade, int32_t darkOpacity, int32_t lightOpacity,
                                      int32_t steps, TColorSpace colorSpace)
{
    steps = std::max(steps, 0);
    // The entries left at -1 are the gaps for ramp to fill. With steps = 2 there are seven
    // entries: dark at 0, main at 3, light at 6.
    std::vector<int32_t> list(size_t(2 * steps + 3), -1);
    list.front() = TColorProcessing::RGBToColorRGB(TColorProcessing::mix(mainColor, darkShade, darkOpacity / 100.0f));
    list[size_t(steps) + 1] = TColorProcessing::RGBToColorRGB(mainColor);
    list.back() = TColorProcessing::RGBToColorRGB(TColorProcessing::mix(mainColor, lightShade, lightOpacity / 100.0f));
    return TColorProcessing::ramp(list, colorSpace);
}

// ---- hex texts and picks -----------------------------------------------------------------------

int32_t readHexColorText(const QString &text)
{
    // "F8" becomes "F80000", so a short text sets red first; anything after the sixth character is
    // cut off.
    QString padded = text.toUpper();
    while (padded.size() < 6)
        padded += QLatin1Char('0');
    return hexTextToInt(padded.left(6)) & 0xFFFFFF;
}

QString hexColorText(const TRGBEntry &color)
{
    return QStringLiteral("%1").arg(TColorProcessing::RGBToColorRGB(color), 6, 16, QLatin1Char('0')).toUpper();
}

QStringList defaultPickedColors()
{
    return {QStringLiteral("FF8080"), QStringLiteral("FFB080"), QStringLiteral("FFE080"), QStringLiteral("E8FF80"),
            QStringLiteral("B0FF80"), QStringLiteral("80FFE0"), QStringLiteral("80E8FF"), QStringLiteral("80B8FF"),
            QStringLiteral("8080FF"), QStringLiteral("B080FF"), QStringLiteral("FF80B8"), QStringLiteral("000000"),
            QStringLiteral("606060"), QStringLiteral("909090"), QStringLiteral("c0c0c0"), QStringLiteral("ffffff"),
            QStringLiteral("c04040"), QStringLiteral("40c040"), QStringLiteral("4040c0"), QStringLiteral("40c0c0"),
            QStringLiteral("c040c0"), QStringLiteral("c0c040"), QStringLiteral("000000"), QStringLiteral("000000")};
}

void normalizePickedColors(QStringList &picks)
{
    while (picks.size() < pickedColorCount)
        picks.append(QStringLiteral("808080"));
    while (picks.size() > pickedColorCount)
        picks.removeLast();
}

QStringList loadPickedColors(const QString &registryIdentifier)
{
    // The defaults are joined just as storePickedColors writes them, so both sources take the same
    // parsing path.
    const QString defaults = defaultPickedColors().join(QLatin1Char('\n'));
    const QString text = readRegistryString(QStringLiteral("Presets"), registryIdentifier, defaults);
    // The pair \r\n stands first in the pattern; otherwise it would match as two breaks and leave
    // an empty pick between lines.
    QStringList picks = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    // A text ending with a line break leaves one empty entry behind it, as a string list would not.
    if (!picks.isEmpty() && picks.constLast().isEmpty())
        picks.removeLast();
    // Runs after the empty tail is gone, so 23 lines with a final break get "808080" as the last
    // pick, not an empty text.
    normalizePickedColors(picks);
    return picks;
}

void storePickedColors(const QString &registryIdentifier, const QStringList &picks)
{
    // The count is not adjusted here; loadPickedColors brings it to the fixed number when reading.
    writeRegistryString(QStringLiteral("Presets"), registryIdentifier, picks.join(QLatin1Char('\n')));
}
