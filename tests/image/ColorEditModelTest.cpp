/*
 * The logic behind a colour editor is tested here without any window: stepping a channel value,
 * drawing and reading colour strips, building scales of related colours, converting hex texts,
 * undo and redo, and stored picks. Most tests run a table of inputs against expected numbers.
 * Expected colours are often computed with TColorProcessing, so the tests follow its rounding
 * instead of repeating it. The history test is one long sequence in which each step depends on the
 * entries left by the previous ones, and the picks test writes stored texts before it loads them.
 */
#include <gtest/gtest.h>

#include "ProgramTestHome.h"
#include "core/Preferences.h"
#include "image/ColorEditModel.h"
#include "image/ColorProcessing.h"

namespace {

// Sets the main colour and leaves the other slots at their defaults, so two states made here
// differ in nothing but that colour.
TColorEditSlotStates stateWithMain(int32_t colorRGB)
{
    TColorEditSlotStates state;
    state.mainColorSlot.setColorRGB(colorRGB);
    return state;
}

} // namespace

TEST(ColorEditModelTest, SpinButtonStepsMoveToTheNeighbouringLevel)
{
    struct Case {
        int32_t oldValue, newValue, bits, expected;
    };
    // The 5-bit levels in this table equal level * 255 / 31 rounded down: level 1 gives 8, 30
    // gives 246 and 31 gives 255. With 3 bits the divisor is 7, so 36 is level 1 and 72 is level
    // 2. A one-unit change of the value thus moves a whole level in its direction. An unchanged
    // value is returned even if it is no level itself, like 99 at 3 bits.
    const Case cases[] = {
        {246, 247, 5, 255}, // up from the second highest 5-bit level
        {255, 254, 5, 246}, // and down again
        {0, 1, 5, 8},       // the lowest step
        {8, 7, 5, 0},
        {0, -1, 5, 0},      // never below the first level
        {255, 256, 5, 255}, // nor above the last
        {100, 101, 8, 101}, // full depth: the value as it is
        {99, 99, 3, 99},    // no change: the value as it is
        {36, 37, 3, 72},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stepChannelLevel(c.oldValue, c.newValue, c.bits), c.expected)
            << c.oldValue << " -> " << c.newValue << " at " << c.bits << " bits";
}

TEST(ColorEditModelTest, ScrollStepsAddTheBitStepToTheScrollBarsOwnStep)
{
    struct Case {
        int32_t proposal;
        TChannelScrollCode code;
        int32_t bits, expected;
    };
    // The proposal already contains the scroll bar's own step of 1 or 10. A line click adds the
    // bit step, 256 divided by the number of levels: 1 at 8 bits and 8 at 5 bits, so 101 becomes
    // 109. A page click adds the larger of 30 and the bit step: 110 + 30 = 140, but 90 - 64 = 26
    // at 2 bits. The result is limited to 0..255 and reduced to the depth; other scroll codes get
    // the reduction alone.
    const Case cases[] = {
        {101, cscLineDown, 8, 102}, // one arrow click from 100: 2 in all
        {99, cscLineUp, 8, 98},
        {110, cscPageDown, 8, 140}, // one page click from 100: 40 in all
        {90, cscPageUp, 8, 60},
        {0, cscLineUp, 8, 0},
        {250, cscPageDown, 8, 255},
        {256, cscLineDown, 8, 255},
        {101, cscLineDown, 5, TColorProcessing::rebit(109, 5)},
        {90, cscPageUp, 2, TColorProcessing::rebit(26, 2)}, // the bit step (64) beats 30
        {137, cscOther, 5, TColorProcessing::rebit(137, 5)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scrollChannelLevel(c.proposal, c.code, c.bits), c.expected)
            << c.proposal << " code " << int(c.code) << " at " << c.bits << " bits";
}

TEST(ColorEditModelTest, StripsShareTheirWidthAndCollectDistinctRuns)
{
    uint32_t row[10];
    renderColorStrip({0xFF0000, 0x00FF00, 0x0000FF}, TChannelBitDepthSettings{}, row, 10);
    // Ten pixels for three colours split into 4, 3 and 3. This matches colour number i * 3 / 10 in
    // integer division: pixel 3 gives 0, pixel 4 gives 1 and pixel 7 gives 2. The top byte is set
    // to FF in the row and is absent from the collected colours.
    const uint32_t expected[10] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFF00FF00,
                                   0xFF00FF00, 0xFF00FF00, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(row[i], expected[i]) << i;
    EXPECT_EQ(collectStripColors(row, 10), (std::vector<int32_t>{0xFF0000, 0x00FF00, 0x0000FF}));

    // Reduced to the depths.
    renderColorStrip({0x7F7F7F}, TChannelBitDepthSettings{1, 2, 3, 8}, row, 1);
    // The three channels start equal but have different depths, so exchanged depths would show up.
    // The mask removes the top byte, which the expected word does not have.
    EXPECT_EQ(row[0] & 0xFFFFFFu, uint32_t(TColorProcessing::RGBToColorRGB(TColorProcessing::rebit(127, 1),
                                                                           TColorProcessing::rebit(127, 2),
                                                                           TColorProcessing::rebit(127, 3))));

    // A repeated colour after another one counts again; more than 255 runs stop at 255.
    const uint32_t aba[] = {1, 1, 2, 1};
    EXPECT_EQ(collectStripColors(aba, 4), (std::vector<int32_t>{1, 2, 1}));
    std::vector<uint32_t> alternating(600);
    for (size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = uint32_t(i % 2);
    // The 600 pixels form 600 runs of one pixel each, so the cap takes effect. The last kept run
    // has the even number 254 and therefore colour 0.
    const std::vector<int32_t> capped = collectStripColors(alternating.data(), int32_t(alternating.size()));
    ASSERT_EQ(capped.size(), 255u);
    EXPECT_EQ(capped[254], 0);
}

TEST(ColorEditModelTest, ScalesAreLimitedToTheirRange)
{
    const int32_t light = TColorProcessing::HSLToColorRGB(200, 60, 90);
    int32_t h, s, l;
    TColorProcessing::RGB2HSL((light >> 16) & 0xFF, (light >> 8) & 0xFF, light & 0xFF, h, s, l);
    // The conversion to RGB and back may round, so the test first makes sure that the lightness is
    // still 90. Entry 3 of the scale is the colour itself, and one step of 10 above it already
    // reaches white, as do the limited steps after it.
    ASSERT_EQ(l, 90);
    const std::vector<int32_t> lightness = lightnessScale(light);
    ASSERT_EQ(lightness.size(), 7u);
    for (size_t i = 4; i < 7; ++i)
        EXPECT_EQ(lightness[i], 0xFFFFFF) << i;
    EXPECT_NE(lightness[3], 0xFFFFFF);

    const int32_t pale = TColorProcessing::HSLToColorRGB(120, 10, 50);
    const std::vector<int32_t> saturation = saturationScale(pale);
    ASSERT_EQ(saturation.size(), 7u);
    EXPECT_EQ(saturation[0], saturation[1]); // 10 - 30 and 10 - 20 both give 0
    // The expected values use the hue, saturation and lightness read back from the RGB colour, not
    // the 120, 10 and 50 it was made from, because rounding may have moved them.
    TColorProcessing::RGB2HSL((pale >> 16) & 0xFF, (pale >> 8) & 0xFF, pale & 0xFF, h, s, l);
    EXPECT_EQ(saturation[0], TColorProcessing::HSLToColorRGB(h, 0, l));
    EXPECT_EQ(saturation[3], TColorProcessing::HSLToColorRGB(h, s, l));

    const int32_t red = 0xFF0000;
    const std::vector<int32_t> hues = hueScale(red);
    ASSERT_EQ(hues.size(), 7u);
    // The hue scale steps by 15 degrees on the red-yellow-blue circle and converts each hue to RGB
    // afterwards. Entry 0 lies three steps below red, at 0 - 45, which wraps to 315; entry 6 lies
    // at 45.
    EXPECT_EQ(hues[3], TColorProcessing::HSLToColorRGB(TColorProcessing::RYBHueToRGBHue(0), 100, 50));
    EXPECT_EQ(hues[0], TColorProcessing::HSLToColorRGB(TColorProcessing::RYBHueToRGBHue(315), 100, 50));
    EXPECT_EQ(hues[6], TColorProcessing::HSLToColorRGB(TColorProcessing::RYBHueToRGBHue(45), 100, 50));
}

TEST(ColorEditModelTest, ShadeScaleRunsFromDarkThroughMainToLight)
{
    const TRGBEntry main{101, 151, 201};
    const TRGBEntry dark{0, 0, 0};
    const TRGBEntry light{255, 255, 255};
    struct Case {
        int32_t steps;
        size_t count;
    };
    // A scale has 2 * steps + 3 colours: both ends, the main colour and the steps on either side
    // of it. The main colour therefore sits at index steps + 1.
    for (const Case c : {Case{1, 5}, Case{2, 7}, Case{10, 23}}) {
        const std::vector<int32_t> colors = shadeScaleColors(main, dark, light, 90, 90, c.steps, csRGB);
        ASSERT_EQ(colors.size(), c.count);
        EXPECT_EQ(colors[size_t(c.steps) + 1], 0x6597C9);
        EXPECT_EQ(colors.front(), TColorProcessing::RGBToColorRGB(10, 15, 20)); // 90 % towards black
        // The light end goes 90 % of the way to white and is rounded: 101 + 0.9 * 154 = 239.6
        // gives 240.
        EXPECT_EQ(colors.back(), TColorProcessing::RGBToColorRGB(240, 245, 250));
        for (const int32_t color : colors)
            EXPECT_GE(color, 0); // every gap filled
    }
    // With 0 % opacity the ends are the main colour itself.
    const std::vector<int32_t> flat = shadeScaleColors(main, dark, light, 0, 0, 2, csHSL);
    EXPECT_EQ(flat.front(), 0x6597C9);
    EXPECT_EQ(flat.back(), 0x6597C9);
}

TEST(ColorEditModelTest, HexTextsArePaddedAndReadLeniently)
{
    // Short texts are filled with zeros on the right, so F0 becomes F00000. Characters that are no
    // hex digits count as 0, and anything after the sixth character is ignored.
    const std::pair<const char *, int32_t> cases[] = {
        {"ABC", 0xABC000}, {"abc", 0xABC000}, {"F0", 0xF00000}, {"GG1234", 0x001234},
        {"", 0},           {"12345678", 0x123456},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(readHexColorText(QString::fromLatin1(text)), value) << text;
    EXPECT_EQ(hexColorText(TRGBEntry{171, 192, 0}), QStringLiteral("ABC000"));
    EXPECT_EQ(hexColorText(TRGBEntry{1, 2, 3}), QStringLiteral("010203"));
}

TEST(ColorEditModelTest, HistoryUndoesAndRedoesWithinItsEnds)
{
    TColorEditHistory history;
    TColorEditSlotStates state = stateWithMain(0x123456);
    EXPECT_FALSE(history.undo(state)); // empty: nothing read, nothing changed
    EXPECT_FALSE(history.redo(state));
    EXPECT_EQ(state.mainColorSlot.getColorRGB(), 0x123456);

    history.pushHistory(stateWithMain(0x000001));
    history.pushHistory(stateWithMain(0x000001)); // equal to the current entry: not recorded
    history.pushHistory(stateWithMain(0x000002));
    history.pushHistory(stateWithMain(0x000003));
    history.pushHistory(stateWithMain(0x000004));
    EXPECT_EQ(history.count(), 4);
    // The four entries are 1, 2, 3 and 4, with 4 current. Undo steps back and delivers the entry
    // it reaches; at the first entry it still succeeds and delivers that entry again. Redo behaves
    // the same way at the last one.
    for (int32_t expected : {3, 2, 1, 1}) {
        ASSERT_TRUE(history.undo(state));
        EXPECT_EQ(state.mainColorSlot.getColorRGB(), expected);
    }
    for (int32_t expected : {2, 3, 4, 4}) {
        ASSERT_TRUE(history.redo(state));
        EXPECT_EQ(state.mainColorSlot.getColorRGB(), expected);
    }
    // After an undo a new step removes the redo steps.
    history.undo(state);
    history.undo(state);
    // Two undos from 4 lead to 2. Pushing there drops 3 and 4 and leaves 1, 2 and AA, hence a
    // count of 3. The redo that follows is already at the end and returns AA.
    history.pushHistory(stateWithMain(0x0000AA));
    EXPECT_EQ(history.count(), 3);
    ASSERT_TRUE(history.redo(state));
    EXPECT_EQ(state.mainColorSlot.getColorRGB(), 0xAA);

    // The edited slot is part of the state.
    TColorEditSlotStates dark = stateWithMain(0xAA);
    // The main colour equals that of the current entry, so the selected slot alone makes this
    // state different enough to be recorded.
    dark.selectedSlot = cesDarkShadeColor;
    history.pushHistory(dark);
    EXPECT_EQ(history.count(), 4);
}

TEST(ColorEditModelTest, PicksAreNormalisedAndKeptPerIdentifier)
{
    TProgramTestHome home;
    ASSERT_TRUE(home.isValid());
    const QString general = QStringLiteral("colorEdit.picks.general");
    const QString rulers = QStringLiteral("colorEdit.picks.rulers");
    QStringList picks = loadPickedColors(general);
    EXPECT_EQ(picks, defaultPickedColors());
    ASSERT_EQ(picks.size(), 24);

    QStringList thirty;
    for (int i = 0; i < 30; ++i)
        thirty.append(QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')));
    // The stored form is one text per line. Thirty lines are more than the fixed 24 places, and
    // loading keeps the first 24.
    writeRegistryString(QStringLiteral("Presets"), general, thirty.join(QLatin1Char('\n')));
    picks = loadPickedColors(general);
    EXPECT_EQ(picks, thirty.mid(0, 24));

    writeRegistryString(QStringLiteral("Presets"), general, QStringLiteral("1\n2\n3\n4\n5"));
    picks = loadPickedColors(general);
    ASSERT_EQ(picks.size(), 24);
    // The short texts come back as they were stored, so loading corrects the length of the list
    // and not the form of its items. Missing places are filled with grey.
    EXPECT_EQ(picks.mid(0, 5), (QStringList{"1", "2", "3", "4", "5"}));
    for (int i = 5; i < 24; ++i)
        EXPECT_EQ(picks[i], QStringLiteral("808080")) << i;

    picks[0] = QStringLiteral("ABCDEF");
    storePickedColors(general, picks);
    EXPECT_EQ(loadPickedColors(general)[0], QStringLiteral("ABCDEF"));
    // The other identifier still returns the defaults after the general picks were changed, so the
    // two lists do not share storage.
    EXPECT_EQ(loadPickedColors(rulers), defaultPickedColors());
}
