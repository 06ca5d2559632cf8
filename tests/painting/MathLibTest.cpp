/*
 * Exercises the paint formula library: which formulas it lists, how it stores and reloads them,
 * and which palette index a formula yields for a pixel. A typical evaluation test picks or adds a
 * formula, fills in its expressions, calls initActiveFormula with false for the normal set or true
 * for the inverse set, and then calls calculateResult. The settings tests rely on the library
 * loading in its constructor and storing in its destructor, so inner scopes play the part of
 * program runs. These runs share one INI file in the fixture's temporary directory. Gradient
 * lookups go to small recording fakes, so a test can check both the answer and the arguments
 * passed.
 */
#include "painting/MathLib.h"

#include "image/ColorTable.h"
#include "image/HalftonePattern.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <memory>

namespace {

// A gradient collection as the formula library sees it: the selected gradient answers a fixed
// slot and remembers what it was asked.
struct FakeSlot {
    int32_t paletteIndex = 0;
};

// The two slots carry different indexes, 42 and 43, so the result alone tells which lookup was
// used. The recorded arguments start at -1 or null, values that the lookups in these tests do not
// pass, so a field that was never written stands out.
struct FakeGradient {
    FakeSlot slot{42};
    FakeSlot halftoneSlot{43};
    int32_t calls = 0;
    int32_t halftoneCalls = 0;
    int32_t red = -1, green = -1, blue = -1, x = -1, y = -1;
    const THalftonePattern *pattern = nullptr;

    // Returns a pointer into this object, so the fake has to outlive the use of the result. x, y
    // and pattern are left alone here and may still hold values from an earlier halftone lookup.
    FakeSlot *findBestMatchingEntry(int32_t r, int32_t g, int32_t b)
    {
        ++calls;
        red = r;
        green = g;
        blue = b;
        return &slot;
    }
    FakeSlot *findBestMatchingEntryHalftone(int32_t r, int32_t g, int32_t b, int32_t imageX, int32_t imageY,
                                            const THalftonePattern *halftonePattern)
    {
        // The colour fields are shared with the plain lookup and hold the latest call of either
        // kind; the separate counters tell the two apart.
        ++halftoneCalls;
        red = r;
        green = g;
        blue = b;
        x = imageX;
        y = imageY;
        pattern = halftonePattern;
        return &halftoneSlot;
    }
};

// A null selection is the case of a collection that exists but has no gradient selected. The
// pointer is not owned; the gradient belongs to the test.
struct FakeGradients {
    FakeGradient *selected = nullptr;
    FakeGradient *selectedGradient() const { return selected; }
};

// The order matters: tests compare this list with formulas() position by position, and pick
// built-in formulas by the same index, such as 2 for "Gradient Brighten" and 3 for "Scanline".
const QStringList builtInTitles = {QStringLiteral("Diagonal Gradient"), QStringLiteral("Single Step Shade"),
                                   QStringLiteral("Gradient Brighten"), QStringLiteral("Scanline"),
                                   QStringLiteral("Gradient Invert"),   QStringLiteral("Conditional Paint"),
                                   QStringLiteral("Exclusive")};

// GoogleTest builds a new fixture for each test, so settings written by one test are not seen by
// the next and palette changes do not leak.
class MathLibTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FConfig.isValid());
        // setPath affects only QSettings objects created afterwards, so this must run before a
        // test constructs its first TMathLib. Otherwise the library would read and overwrite the
        // settings of the user running the tests.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FConfig.path());
    }

    // The stored settings as a plain INI reader sees them.
    std::unique_ptr<QSettings> storedSettings() const
    {
        // The format, scope and both names must match what the library itself uses, or the tests
        // would look at a different file. QSettings objects on the same file in one process see
        // each other's changes at once, so no explicit sync is needed.
        return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vantrel"),
                                           QStringLiteral("Karvello 8"));
    }

    // Adds a user formula and makes it active.
    static TFormula *addFormula(TMathLib &lib, TFormulaType type, const QString &title = QStringLiteral("Mine"))
    {
        // The library takes ownership. The raw pointer is taken before the move and stays valid
        // because moving the unique_ptr does not move the formula; it dangles once the library is
        // destroyed. Callers fill in the expressions through it and then call initActiveFormula.
        auto formula = std::make_unique<TFormula>();
        formula->title = title;
        formula->formulaType = type;
        TFormula *raw = formula.get();
        lib.formulas().push_back(std::move(formula));
        lib.setFormula(raw);
        return raw;
    }

    // An indexed formula evaluated at x, y with everything else fixed.
    static int32_t indexedAt(TMathLib &lib, TColorTable &palette, int32_t a, int32_t x, int32_t y, int32_t gs = 16,
                             int32_t ge = 19)
    {
        // The operands stay constant so that only a, the position and the range gs..ge influence
        // the result. The default range 16..19 holds four indexes; 30 is the foreground colour and
        // 40 the background colour.
        return lib.calculateResult(a, 7, x, y, 64, 48, 0, 0, 8, 8, gs, ge, 30, 40, palette, nullptr);
    }

    // Removed together with the fixture. Libraries local to a test body are destroyed earlier, so
    // the directory still exists when their destructors store.
    QTemporaryDir FConfig;
    TColorTable FPalette;
};

TEST_F(MathLibTest, WithNothingStoredTheBuiltInFormulasAreListedAndTheFirstIsActive)
{
    TMathLib lib;
    // An ASSERT, not an EXPECT, because the code below indexes the list up to 6.
    ASSERT_EQ(lib.formulas().size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(lib.formulas()[i]->title, builtInTitles[qsizetype(i)]);
        EXPECT_TRUE(lib.formulas()[i]->builtIn);
    }
    EXPECT_EQ(lib.formula(), lib.formulas()[0].get());
    const TFormula &brighten = *lib.formulas()[2];
    EXPECT_EQ(brighten.formulaType, ftHsb);
    EXPECT_TRUE(brighten.limitToGradient);
    EXPECT_EQ(brighten.formulaBrightness, QStringLiteral("ab + 10"));
    EXPECT_EQ(brighten.formulaBrightness2, QStringLiteral("ab - 10"));
    EXPECT_TRUE(brighten.formulaHue2.isEmpty());
}

TEST_F(MathLibTest, StoresOnlyUserFormulasUnderTheirKeys)
{
    {
        TMathLib lib;
        TFormula *mine = addFormula(lib, ftRgb);
        mine->formulaRed = QStringLiteral("255 - ar");
        mine->formulaGreen2 = QStringLiteral("bg");
        mine->limitToGradient = true;
        mine->ditherType = dtRandom;
    } // the library stores on destruction

    auto settings = storedSettings();
    settings->beginGroup(QStringLiteral("Formulas"));
    // The library holds eight formulas at this point, but the seven built-in ones are not written,
    // so the count is 1.
    EXPECT_EQ(settings->value(QStringLiteral("count")).toString(), QStringLiteral("1"));
    EXPECT_EQ(settings->value(QStringLiteral("formula.0.title")).toString(), QStringLiteral("Mine"));
    // Enumerations are stored as numbers: ftRgb as 1 here and dtRandom as 2 below. Renumbering an
    // enumerator would change the meaning of presets that users already have.
    EXPECT_EQ(settings->value(QStringLiteral("formula.0.type")).toString(), QStringLiteral("1"));
    EXPECT_EQ(settings->value(QStringLiteral("formula.0.formulaRed")).toString(), QStringLiteral("255 - ar"));
    EXPECT_EQ(settings->value(QStringLiteral("formula.0.formulaGreen2")).toString(), QStringLiteral("bg"));
    EXPECT_EQ(settings->value(QStringLiteral("formula.0.limitToGradient")).toString(), QStringLiteral("1"));
    EXPECT_EQ(settings->value(QStringLiteral("formula.0.ditherType")).toString(), QStringLiteral("2"));
    EXPECT_FALSE(settings->contains(QStringLiteral("formula.1.title")));
    // Loading puts the stored formula first, so that is where the active one will be.
    EXPECT_EQ(settings->value(QStringLiteral("selected")).toString(), QStringLiteral("0"));
    settings->endGroup();

    TMathLib reloaded;
    // One stored formula plus the seven built-in ones. The stored one moves from the last
    // position, where addFormula put it, to the first.
    ASSERT_EQ(reloaded.formulas().size(), 8u);
    const TFormula &mine = *reloaded.formulas()[0];
    EXPECT_EQ(reloaded.formula(), &mine);
    EXPECT_FALSE(mine.builtIn);
    EXPECT_EQ(mine.formulaType, ftRgb);
    EXPECT_EQ(mine.formulaRed, QStringLiteral("255 - ar"));
    EXPECT_EQ(mine.formulaGreen2, QStringLiteral("bg"));
    EXPECT_TRUE(mine.limitToGradient);
    EXPECT_EQ(mine.ditherType, dtRandom);
    for (size_t i = 1; i < 8; ++i)
        EXPECT_EQ(reloaded.formulas()[i]->title, builtInTitles[qsizetype(i - 1)]);
}

TEST_F(MathLibTest, ActiveFormulaSurvivesARestart)
{
    // A built-in formula active while a user formula exists, and the other way round.
    {
        // The new formulas go behind the built-in ones, at indexes 7 and 8. After a reload they
        // come first, so "Scanline" moves from index 3 to 5. Storing the index as it was in memory
        // would therefore select the wrong formula.
        TMathLib lib;
        addFormula(lib, ftIndexed, QStringLiteral("First"));
        addFormula(lib, ftIndexed, QStringLiteral("Second"));
        lib.setFormula(lib.formulas()[3].get()); // "Scanline"
    }
    {
        TMathLib lib;
        ASSERT_NE(lib.formula(), nullptr);
        EXPECT_EQ(lib.formula()->title, QStringLiteral("Scanline"));
        // The list is now in loaded order: "First" at 0, "Second" at 1, then the built-in
        // formulas.
        lib.setFormula(lib.formulas()[1].get()); // "Second"
    }
    TMathLib lib;
    ASSERT_NE(lib.formula(), nullptr);
    EXPECT_EQ(lib.formula()->title, QStringLiteral("Second"));
}

TEST_F(MathLibTest, ReadsHandWrittenPresets)
{
    {
        auto settings = storedSettings();
        settings->beginGroup(QStringLiteral("Formulas"));
        settings->setValue(QStringLiteral("count"), QStringLiteral("3"));
        // The selection counts positions in the loaded list, not entry numbers in the file. Entry
        // 1 is skipped for its missing title, so position 1 is entry 2, "Scanline".
        settings->setValue(QStringLiteral("selected"), QStringLiteral("1"));
        settings->setValue(QStringLiteral("formula.0.title"), QStringLiteral("Plain"));
        settings->setValue(QStringLiteral("formula.0.formulaIndexed"), QStringLiteral("fg"));
        // No title: skipped.
        settings->setValue(QStringLiteral("formula.1.formulaIndexed"), QStringLiteral("bg"));
        // A built-in title: kept as stored and marked built-in, not added twice.
        settings->setValue(QStringLiteral("formula.2.title"), QStringLiteral("Scanline"));
        settings->setValue(QStringLiteral("formula.2.type"), QStringLiteral("2"));
        settings->setValue(QStringLiteral("formula.2.formulaHue"), QStringLiteral("bh"));
        settings->setValue(QStringLiteral("formula.2.ditherType"), QStringLiteral("1"));
        // Beyond the count: not read.
        settings->setValue(QStringLiteral("formula.3.title"), QStringLiteral("Hidden"));
    }
    TMathLib lib;
    // "Plain" and the stored "Scanline", followed by the six built-in formulas that the file does
    // not mention.
    ASSERT_EQ(lib.formulas().size(), 8u);
    EXPECT_EQ(lib.formulas()[0]->title, QStringLiteral("Plain"));
    // No type was stored for this entry, so it gets the indexed type.
    EXPECT_EQ(lib.formulas()[0]->formulaType, ftIndexed);
    EXPECT_EQ(lib.formulas()[0]->formulaIndexed, QStringLiteral("fg"));
    EXPECT_FALSE(lib.formulas()[0]->builtIn);
    const TFormula &scanline = *lib.formulas()[1];
    EXPECT_EQ(scanline.title, QStringLiteral("Scanline"));
    EXPECT_TRUE(scanline.builtIn);
    EXPECT_EQ(scanline.formulaType, ftHsb);
    EXPECT_EQ(scanline.formulaHue, QStringLiteral("bh"));
    EXPECT_EQ(scanline.ditherType, dtOrdered);
    EXPECT_EQ(lib.formula(), &scanline);
    const QStringList expectedRest = {QStringLiteral("Diagonal Gradient"), QStringLiteral("Single Step Shade"),
                                      QStringLiteral("Gradient Brighten"), QStringLiteral("Gradient Invert"),
                                      QStringLiteral("Conditional Paint"), QStringLiteral("Exclusive")};
    for (size_t i = 2; i < 8; ++i)
        EXPECT_EQ(lib.formulas()[i]->title, expectedRest[qsizetype(i - 2)]);
}

// The values are raw text, which lets a case hold something that is not a number at all.
struct DamagedPresetCase {
    const char *selected;
    const char *type;
    const char *ditherType;
};

TEST_F(MathLibTest, DamagedPresetsFallBackToDefaults)
{
    // One case each for numbers that are too large, negative numbers, and text that does not
    // parse, with an empty dither type in the last.
    const DamagedPresetCase cases[] = {{"99", "7", "9"}, {"-1", "-3", "-1"}, {"x", "type", ""}};
    for (const DamagedPresetCase &c : cases) {
        SCOPED_TRACE(c.selected);
        {
            auto settings = storedSettings();
            // The library of the previous round stored its own keys on destruction, including a
            // count of 1. Without clearing, entry 57 would lie beyond that count and the damaged
            // values of this round would not be read.
            settings->clear();
            settings->beginGroup(QStringLiteral("Formulas"));
            // No count: up to 100 entries are read.
            settings->setValue(QStringLiteral("formula.57.title"), QStringLiteral("Far"));
            settings->setValue(QStringLiteral("formula.57.type"), QString::fromLatin1(c.type));
            settings->setValue(QStringLiteral("formula.57.ditherType"), QString::fromLatin1(c.ditherType));
            settings->setValue(QStringLiteral("selected"), QString::fromLatin1(c.selected));
        }
        auto lib = std::make_unique<TMathLib>();
        // Entry 57 is found although the entries before it are absent: gaps are skipped and do not
        // end the reading.
        ASSERT_EQ(lib->formulas().size(), 8u);
        EXPECT_EQ(lib->formulas()[0]->title, QStringLiteral("Far"));
        EXPECT_EQ(lib->formulas()[0]->formulaType, ftIndexed);
        EXPECT_EQ(lib->formulas()[0]->ditherType, dtNone);
        EXPECT_EQ(lib->formula(), lib->formulas()[0].get());
    }
}

TEST_F(MathLibTest, DiagonalGradientRunsAlongTheRangeGradient)
{
    TMathLib lib;
    lib.initActiveFormula(false);
    // The four indexes 16..19 repeat, so a sum of 4 wraps round to 16.
    const int32_t expected[] = {16, 17, 18, 19, 16};
    for (int32_t sum = 0; sum <= 4; ++sum) {
        EXPECT_EQ(indexedAt(lib, FPalette, 0, sum, 0), expected[sum]) << "x + y = " << sum;
        EXPECT_EQ(indexedAt(lib, FPalette, 0, 0, sum), expected[sum]) << "x + y = " << sum;
    }
    // The inverse operation uses |x - y|.
    lib.initActiveFormula(true);
    // |1 - 6| = 5, and 5 mod 4 = 1 gives 16 + 1 = 17. The normal expression would give 19 here,
    // from 7 mod 4 = 3, so the two operations cannot be confused.
    EXPECT_EQ(indexedAt(lib, FPalette, 0, 1, 6), 17);
    EXPECT_EQ(indexedAt(lib, FPalette, 0, 6, 1), 17);
    EXPECT_TRUE(lib.getLastError().isEmpty());
}

TEST_F(MathLibTest, AnEmptyInverseExpressionFallsBackToTheNormalOne)
{
    TMathLib lib;
    lib.setFormula(lib.formulas()[4].get()); // "Gradient Invert": no inverse expression
    lib.initActiveFormula(true);
    EXPECT_EQ(indexedAt(lib, FPalette, 17, 0, 0), 18); // ge - (a - gs)
    EXPECT_EQ(indexedAt(lib, FPalette, 19, 0, 0), 19);
    EXPECT_TRUE(lib.getLastError().isEmpty());
}

TEST_F(MathLibTest, RgbFormulaFillsEmptyChannelsFromTheRedExpression)
{
    // Entry 5 has different channels on purpose. If green and blue were taken from the pixel
    // itself, the result would be 5 again and not the grey at 7.
    FPalette.setColorRGB(5, 200, 10, 10);
    FPalette.setColorRGB(7, 200, 200, 200);
    FPalette.setColorRGB(20, 255, 255, 0);
    FPalette.setColorRGB(21, 255, 0, 0);
    TMathLib lib;
    TFormula *f = addFormula(lib, ftRgb);
    f->formulaRed = QStringLiteral("ar");
    lib.initActiveFormula(false);
    // Green and blue use "ar" as well: (200, 200, 200).
    EXPECT_EQ(lib.calculateResult(5, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, FPalette, nullptr), 7);

    // The inverse set: an empty green takes the inverse red, not the normal green.
    f->formulaGreen = QStringLiteral("ag");
    f->formulaBlue = QStringLiteral("ab");
    f->formulaRed2 = QStringLiteral("255");
    f->formulaBlue2 = QStringLiteral("0");
    lib.initActiveFormula(true);
    // Inverse red 255 also serves as green, and blue is 0, which makes (255, 255, 0), entry 20.
    // Using the normal green "ag" would give (255, 0, 0) and the answer 21.
    EXPECT_EQ(lib.calculateResult(21, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, FPalette, nullptr), 20);
    // And with no inverse red at all, the normal red.
    f->formulaRed2.clear();
    lib.initActiveFormula(true);
    // Green follows red to the normal "ar", 200, while the inverse blue stays 0. With the normal
    // green "ag" the colour would be (200, 10, 0), which is closest to entry 5.
    EXPECT_EQ(lib.calculateResult(5, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, FPalette, nullptr), 20); // (200,200,0)
    EXPECT_TRUE(lib.getLastError().isEmpty());
}

TEST_F(MathLibTest, HsbFormulaWorksOnThePalettesHsbValues)
{
    FPalette.setColorRGB(1, 255, 0, 0);
    FPalette.setColorRGB(2, 0, 255, 0);
    FPalette.setColorRGB(3, 0, 0, 255);
    FPalette.setColorRGB(4, 255, 255, 255);
    TMathLib lib;
    TFormula *f = addFormula(lib, ftHsb);
    f->formulaHue = QStringLiteral("bh");
    f->formulaSaturation = QStringLiteral("as");
    f->formulaBrightness = QStringLiteral("ab");
    lib.initActiveFormula(false);
    // Hue 240 of blue (b) with red's saturation and brightness: blue.
    EXPECT_EQ(lib.calculateResult(1, 3, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, FPalette, nullptr), 3);
    // Hue 120 of green with white's saturation 0: white.
    EXPECT_EQ(lib.calculateResult(4, 2, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, FPalette, nullptr), 4);
    // The foreground and background channels are bound too.
    f->formulaHue = QStringLiteral("bgh");
    f->formulaSaturation = QStringLiteral("fgs");
    f->formulaBrightness = QStringLiteral("fgb");
    lib.initActiveFormula(false);
    // Foreground 1 is red and background 2 is green: hue 120 with red's full saturation and
    // brightness is green, entry 2. With the two swapped, the answer would be red, entry 1.
    EXPECT_EQ(lib.calculateResult(0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 2, FPalette, nullptr), 2);
    EXPECT_TRUE(lib.getLastError().isEmpty());
}

TEST_F(MathLibTest, OrderedDitherUsesTheBayerPatternAtThePixel)
{
    // On a grey ramp each index equals its grey value, so the answer shows directly which grey was
    // chosen.
    for (int i = 0; i < 256; ++i)
        FPalette.setColorRGB(uint8_t(i), i, i, i);
    THalftonePattern bayer;
    bayer.setBayer16();
    // A pixel where the Bayer level is high enough to keep the nearest colour.
    int32_t highX = -1;
    // Stops at the first match; highX stays -1 if the row has no such level, which the assertion
    // below catches.
    for (int32_t x = 0; x < 16 && highX < 0; ++x)
        if (bayer.getInt(x, 0) >= 128)
            highX = x;
    ASSERT_GE(highX, 0);
    // A precondition for the check at (0, 0) further down, which needs the lowest level there.
    ASSERT_EQ(bayer.getInt(0, 0), 0);

    TMathLib lib;
    TFormula *f = addFormula(lib, ftRgb);
    f->formulaRed = QStringLiteral("ar");
    lib.initActiveFormula(false);
    EXPECT_EQ(lib.calculateResult(100, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, FPalette, nullptr), 100);
    // The dither type takes effect without another initActiveFormula, since calculateResult looks
    // at it for the pixel.
    f->ditherType = dtOrdered;
    // Level 0 at (0, 0) takes the second nearest grey, a high level the nearest.
    const int32_t atZero = lib.calculateResult(100, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, FPalette, nullptr);
    // 99 and 101 are both one step away from 100, so either may count as the second nearest.
    EXPECT_TRUE(atZero == 99 || atZero == 101) << atZero;
    EXPECT_EQ(lib.calculateResult(100, 0, highX, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, FPalette, nullptr), 100);
}

TEST_F(MathLibTest, FormulasLimitedToTheGradientMatchTheSelectedGradient)
{
    FPalette.setColorRGB(9, 10, 20, 30);
    FPalette.setColorRGB(5, 128, 128, 128);
    FakeGradient gradient;
    FakeGradients gradients{&gradient};
    TMathLib lib;
    TFormula *f = addFormula(lib, ftRgb);
    f->formulaRed = QStringLiteral("br");
    f->formulaGreen = QStringLiteral("bg");
    f->formulaBlue = QStringLiteral("bb");
    f->limitToGradient = true;
    lib.initActiveFormula(false);

    // Palette entry 9 is exactly (10, 20, 30), so a search of the palette would answer 9. The 42
    // shows that the gradient was asked instead.
    EXPECT_EQ(lib.calculateResult(0, 9, 3, 4, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, FPalette, &gradients), 42);
    EXPECT_EQ(gradient.calls, 1);
    EXPECT_EQ((std::array<int32_t, 3>{gradient.red, gradient.green, gradient.blue}),
              (std::array<int32_t, 3>{10, 20, 30}));

    f->ditherType = dtOrdered;
    EXPECT_EQ(lib.calculateResult(0, 9, 3, 4, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, FPalette, &gradients), 43);
    EXPECT_EQ(gradient.halftoneCalls, 1);
    EXPECT_EQ(gradient.x, 3);
    EXPECT_EQ(gradient.y, 4);
    ASSERT_NE(gradient.pattern, nullptr);
    // Kept because the next lookup overwrites gradient.pattern, and the random pattern has to be a
    // different object from the ordered one.
    const THalftonePattern *bayer = gradient.pattern;
    EXPECT_EQ(bayer->width(), 16);
    f->ditherType = dtRandom;
    lib.calculateResult(0, 9, 3, 4, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, FPalette, &gradients);
    ASSERT_NE(gradient.pattern, nullptr);
    EXPECT_NE(gradient.pattern, bayer);
    EXPECT_EQ(gradient.pattern->width(), 16);

    // The built-in "Gradient Brighten": grey 128 (brightness 50) becomes brightness 60, which
    // is (153, 153, 153) in RGB.
    lib.setFormula(lib.formulas()[2].get());
    lib.initActiveFormula(false);
    // The answer is 42 again and not 43: dithering belongs to the formula, and the one now active
    // does not dither.
    EXPECT_EQ(lib.calculateResult(5, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, FPalette, &gradients), 42);
    EXPECT_EQ((std::array<int32_t, 3>{gradient.red, gradient.green, gradient.blue}),
              (std::array<int32_t, 3>{153, 153, 153}));
    // The inverse operation darkens by 10: brightness 40 is 102.
    lib.initActiveFormula(true);
    lib.calculateResult(5, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, FPalette, &gradients);
    EXPECT_EQ(gradient.red, 102);
    EXPECT_TRUE(lib.getLastError().isEmpty());
}

TEST_F(MathLibTest, LimitedFormulaWithoutAGradientGivesZeroAndAnError)
{
    // Declared before the library, and so destroyed after it, because the error callback holds a
    // reference to this list.
    QStringList shown;
    TMathLib lib;
    lib.setErrorLabel([&](const QString &text) { shown << text; });
    lib.setFormula(lib.formulas()[2].get()); // "Gradient Brighten"
    lib.initActiveFormula(false);
    FakeGradients none;
    // A collection without a selected gradient and no collection at all, as in the next call, must
    // be handled alike.
    EXPECT_EQ(lib.calculateResult(5, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, FPalette, &none), 0);
    EXPECT_EQ(lib.calculateResult(5, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, FPalette, nullptr), 0);
    // Each failing call is reported, even when the message repeats.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], QStringLiteral("At least one gradient is required."));
    EXPECT_EQ(lib.getLastError(), QStringLiteral("At least one gradient is required."));
}

TEST_F(MathLibTest, EvaluationErrorsAreCaughtShownAndClearedByReading)
{
    QStringList shown;
    TMathLib lib;
    lib.setErrorLabel([&](const QString &text) { shown << text; });
    TFormula *f = addFormula(lib, ftIndexed);
    // b decides the outcome: 5 makes the divisor 0, while 7 gives 12 / 2 = 6.
    f->formulaIndexed = QStringLiteral("a / (b - 5)");
    lib.initActiveFormula(false);
    // The expression parses without fault; the division only fails once a pixel supplies b.
    EXPECT_TRUE(lib.getLastError().isEmpty());

    EXPECT_EQ(lib.calculateResult(12, 5, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, FPalette, nullptr), 0);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], QStringLiteral("Division by zero"));
    // The stroke goes on: the next pixel is computed.
    EXPECT_EQ(lib.calculateResult(12, 7, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, FPalette, nullptr), 6);
    // The successful pixel in between does not wipe the error. Reading it does, so the second call
    // returns an empty text.
    EXPECT_EQ(lib.getLastError(), QStringLiteral("Division by zero"));
    EXPECT_TRUE(lib.getLastError().isEmpty());
}

TEST_F(MathLibTest, PrepareErrorsWaitForGetLastError)
{
    QStringList shown;
    TMathLib lib;
    lib.setErrorLabel([&](const QString &text) { shown << text; });
    TFormula *f = addFormula(lib, ftHsb);
    f->formulaHue = QStringLiteral("ah");
    // The operator lacks its right operand, so this expression already fails during preparation.
    f->formulaSaturation = QStringLiteral("as +");
    f->formulaBrightness = QStringLiteral("ab");
    lib.initActiveFormula(false);
    // Preparation does not call the label; the caller fetches the message through getLastError.
    EXPECT_TRUE(shown.isEmpty());
    const QString error = lib.getLastError();
    EXPECT_TRUE(error.contains(QStringLiteral("missing"))) << error.toStdString();
    EXPECT_TRUE(lib.getLastError().isEmpty());

    // Painting with it anyway answers 0 and shows the error.
    EXPECT_EQ(lib.calculateResult(1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, FPalette, nullptr), 0);
    // Reading the error cleared the message, not the fault: the formula remains unusable and
    // painting reports the same text again.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], error);
}

TEST_F(MathLibTest, GlobalLibraryLoadsAtStartAndStoresAtShutdown)
{
    // The global library must not exist before initializeMathLib, which in turn has to run after
    // SetUp has redirected the settings path.
    EXPECT_EQ(mathLib(), nullptr);
    initializeMathLib();
    ASSERT_NE(mathLib(), nullptr);
    EXPECT_EQ(mathLib()->formulas().size(), 7u);
    addFormula(*mathLib(), ftIndexed, QStringLiteral("Kept"));
    finalizeMathLib();
    EXPECT_EQ(mathLib(), nullptr);
    // By now the global library is gone, so the value comes from what finalizeMathLib stored. The
    // slash in the key addresses the group, as beginGroup does elsewhere.
    EXPECT_EQ(storedSettings()->value(QStringLiteral("Formulas/formula.0.title")).toString(), QStringLiteral("Kept"));
}

} // namespace
