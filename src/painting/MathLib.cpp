/*
 * Keeps a list of paint formulas with one active entry and computes a palette index per pixel from
 * it. The list is read from the settings on construction, completed with the built-in formulas,
 * and written back on destruction. For painting, initActiveFormula must first hand the active
 * expressions to the evaluator; evaluate then runs them for a pixel and either matches the
 * resulting colour to the palette or leaves it in a match record for a gradient search. Evaluator
 * errors end up in one latest text that getLastError hands out once. A single global instance
 * exists between initializeMathLib and finalizeMathLib.
 */
#include "painting/MathLib.h"

#include "core/Preferences.h"
#include "core/TextTable.h"
#include "image/ColorProcessing.h"
#include "image/ColorTable.h"
#include "image/HalftonePattern.h"
#include "core/RegIniFile.h"

#include <algorithm>

namespace {

// The section below the program's preferences key that holds the formulas.
const QString formulasSection = QStringLiteral("Formulas");

// More stored formulas than this are not read: a damaged count must not stall the start-up.
constexpr int32_t maxStoredFormulas = 10000;

// The holder is created on first use, so it does not depend on the initialization order of other
// static objects. It stays empty until initializeMathLib fills it.
std::unique_ptr<TMathLib> &globalMathLib()
{
    static std::unique_ptr<TMathLib> library;
    return library;
}

// Builds the key of one stored value: n = 3 with ".title" gives "formula.3.title". Loading and
// saving both go through it, so a changed pattern would make stored formulas unreachable.
QString formulaKey(int32_t n, const char *suffix)
{
    return QStringLiteral("formula.") + QString::number(n) + QLatin1String(suffix);
}

// The built-in formulas, in the order they are added after loading.
struct TBuiltInFormula {
    const char *titleKey;
    TFormulaType formulaType;
    bool limitToGradient;
    const char *formulaIndexed;
    const char *formulaIndexed2;
    const char *formulaHue;
    const char *formulaSaturation;
    const char *formulaBrightness;
    const char *formulaBrightness2;
};

// The order matters beyond display: the stored "selected" number is a list position, so moving or
// inserting rows can make an old setting pick another formula. As an example of the expressions,
// the first row with gs = 16, ge = 31, x = 10 and y = 9 gives 19 mod 16 + 16 = 19, and its second
// expression gives 1 + 16 = 17.
constexpr TBuiltInFormula builtInFormulas[] = {
    {"STRING_CONST.mathlib.formula.diagonalGradient", ftIndexed, false, "(x+y) mod ((ge-gs)+1) + gs",
     "abs(x-y) mod ((ge-gs)+1) + gs", "", "", "", ""},
    {"STRING_CONST.mathlib.formula.singleStepShade", ftIndexed, false, "if(a>=gs and a<ge, a + 1, a)",
     "if(a>gs and a<=ge, a - 1, a)", "", "", "", ""},
    {"STRING_CONST.mathlib.formula.gradientBrighten", ftHsb, true, "", "", "ah", "as", "ab + 10", "ab - 10"},
    {"STRING_CONST.mathlib.formula.scanline", ftIndexed, false, "if( (y mod 2) == 1, a, b )",
     "if( (y mod 2) == 0, a, b )", "", "", "", ""},
    {"STRING_CONST.mathlib.formula.gradientInvert", ftIndexed, false, "if(a>=gs and a<ge, ge - (a-gs), a)", "", "",
     "", "", ""},
    {"STRING_CONST.mathlib.formula.conditionalPaint", ftIndexed, false, "if( a==b, fg, a )", "if( a==b, bg, a )", "",
     "", "", ""},
    {"STRING_CONST.mathlib.formula.exclusive", ftIndexed, false, "if( a!=bg, fg, a )", "if( a!=fg, bg, a )", "", "",
     "", ""},
};

// The number comes from the settings and may be anything, so a value outside the enum's range
// falls back to ftIndexed before the cast.
TFormulaType toFormulaType(int32_t value)
{
    return value >= ftIndexed && value <= ftHsb ? static_cast<TFormulaType>(value) : ftIndexed;
}

// The same guard for the dither setting: an unknown number means no dithering.
TDitherType toDitherType(int32_t value)
{
    return value >= dtNone && value <= dtRandom ? static_cast<TDitherType>(value) : dtNone;
}

} // namespace

// Loading needs neither the patterns nor the evaluator, but evaluate needs both, so the object is
// usable for painting only once the constructor has finished.
TMathLib::TMathLib()
    : FBayerMatrixDither(std::make_unique<THalftonePattern>()), FRandomDither(std::make_unique<THalftonePattern>())
{
    FBayerMatrixDither->setBayer16();
    FRandomDither->setRandom16();
    loadData();
    FEvaluator.initialize();
}

// The members are still intact while the destructor body runs, so the list and the active formula
// can be written before they are released.
TMathLib::~TMathLib()
{
    saveData();
}

void TMathLib::addBuiltInFormulas()
{
    for (const TBuiltInFormula &definition : builtInFormulas) {
        const QString title = getTextValue(QString::fromLatin1(definition.titleKey));
        // Built-in formulas are recognised by their translated title alone. A stored formula with
        // the same title keeps its place and its own expressions for now, but the builtIn mark
        // makes saveData leave it out.
        const auto loaded = std::find_if(FFormulas.begin(), FFormulas.end(),
                                         [&](const std::unique_ptr<TFormula> &f) { return f->title == title; });
        if (loaded != FFormulas.end()) {
            (*loaded)->builtIn = true;
            continue;
        }
        auto formula = std::make_unique<TFormula>();
        formula->title = title;
        // The table has no columns for the RGB expressions or for the second hue and saturation,
        // so these keep their defaults; initActiveFormula falls back to the first hue and
        // saturation when the second ones are empty.
        formula->formulaType = definition.formulaType;
        formula->limitToGradient = definition.limitToGradient;
        formula->formulaIndexed = QString::fromLatin1(definition.formulaIndexed);
        formula->formulaIndexed2 = QString::fromLatin1(definition.formulaIndexed2);
        formula->formulaHue = QString::fromLatin1(definition.formulaHue);
        formula->formulaSaturation = QString::fromLatin1(definition.formulaSaturation);
        formula->formulaBrightness = QString::fromLatin1(definition.formulaBrightness);
        formula->formulaBrightness2 = QString::fromLatin1(definition.formulaBrightness2);
        formula->builtIn = true;
        FFormulas.push_back(std::move(formula));
    }
}

void TMathLib::loadData()
{
    // FFormula points into the objects this list owns, so it has to be reset together with the
    // list. Later growth of the vector does no harm, since the formulas themselves are held
    // through unique_ptr and do not move.
    FFormulas.clear();
    FFormula = nullptr;
    TRegIniFile registry(getRegistryBaseKey());
    // Without a stored count the first 100 numbers are tried, and those without a title are
    // skipped. A negative count simply reads nothing.
    const int32_t count =
        std::min(registry.ReadInteger(formulasSection, QStringLiteral("count"), 100), maxStoredFormulas);
    for (int32_t n = 0; n < count; ++n) {
        // A formula without a title is dropped and leaves no gap: if number 1 of 0, 1 and 2 is
        // untitled, number 2 ends up at list position 1. saveData counts positions in the same
        // way.
        const QString title = registry.ReadString(formulasSection, formulaKey(n, ".title"), QString());
        if (title.isEmpty())
            continue;
        auto formula = std::make_unique<TFormula>();
        formula->title = title;
        formula->formulaType = toFormulaType(registry.ReadInteger(formulasSection, formulaKey(n, ".type"), 0));
        auto readExpression = [&](const char *suffix) {
            return registry.ReadString(formulasSection, formulaKey(n, suffix), QString());
        };
        formula->formulaIndexed = readExpression(".formulaIndexed");
        formula->formulaIndexed2 = readExpression(".formulaIndexed2");
        formula->formulaRed = readExpression(".formulaRed");
        formula->formulaGreen = readExpression(".formulaGreen");
        formula->formulaBlue = readExpression(".formulaBlue");
        formula->formulaRed2 = readExpression(".formulaRed2");
        formula->formulaGreen2 = readExpression(".formulaGreen2");
        formula->formulaBlue2 = readExpression(".formulaBlue2");
        formula->formulaHue = readExpression(".formulaHue");
        formula->formulaSaturation = readExpression(".formulaSaturation");
        formula->formulaBrightness = readExpression(".formulaBrightness");
        formula->formulaHue2 = readExpression(".formulaHue2");
        formula->formulaSaturation2 = readExpression(".formulaSaturation2");
        formula->formulaBrightness2 = readExpression(".formulaBrightness2");
        formula->limitToGradient = registry.ReadBool(formulasSection, formulaKey(n, ".limitToGradient"), false);
        formula->ditherType = toDitherType(registry.ReadInteger(formulasSection, formulaKey(n, ".ditherType"), 0));
        FFormulas.push_back(std::move(formula));
    }
    // This has to come before the selection is read, because the stored position may refer to a
    // built-in formula behind the stored ones.
    addBuiltInFormulas();
    // A missing or out-of-range position selects the first formula.
    const int32_t selected = registry.ReadInteger(formulasSection, QStringLiteral("selected"), -1);
    if (selected >= 0 && selected < static_cast<int32_t>(FFormulas.size()))
        FFormula = FFormulas[static_cast<size_t>(selected)].get();
    else if (!FFormulas.empty())
        FFormula = FFormulas.front().get();
}

void TMathLib::saveData()
{
    TRegIniFile registry(getRegistryBaseKey());
    int32_t n = 0;
    // "selected" is the active formula's position in the list as loading will rebuild it: the
    // stored formulas first (those with a title), then the built-in ones not among them.
    std::vector<QString> reloadedTitles;
    // Stays -1 when no formula is active or the active one has no title; the next load then takes
    // the first formula.
    int32_t selected = -1;
    for (const auto &formula : FFormulas) {
        if (formula->builtIn)
            continue;
        // Untitled formulas are still written and use up a number n, but they get no position,
        // because loading skips them. With "A", an untitled one and an active "B", the numbers are
        // 0, 1 and 2, the count is 3 and selected is 1.
        if (!formula->title.isEmpty()) {
            if (formula.get() == FFormula)
                selected = static_cast<int32_t>(reloadedTitles.size());
            reloadedTitles.push_back(formula->title);
        }
        registry.WriteString(formulasSection, formulaKey(n, ".title"), formula->title);
        registry.WriteInteger(formulasSection, formulaKey(n, ".type"), formula->formulaType);
        auto writeExpression = [&](const char *suffix, const QString &expression) {
            registry.WriteString(formulasSection, formulaKey(n, suffix), expression);
        };
        writeExpression(".formulaIndexed", formula->formulaIndexed);
        writeExpression(".formulaIndexed2", formula->formulaIndexed2);
        writeExpression(".formulaRed", formula->formulaRed);
        writeExpression(".formulaGreen", formula->formulaGreen);
        writeExpression(".formulaBlue", formula->formulaBlue);
        writeExpression(".formulaRed2", formula->formulaRed2);
        writeExpression(".formulaGreen2", formula->formulaGreen2);
        writeExpression(".formulaBlue2", formula->formulaBlue2);
        writeExpression(".formulaHue", formula->formulaHue);
        writeExpression(".formulaSaturation", formula->formulaSaturation);
        writeExpression(".formulaBrightness", formula->formulaBrightness);
        writeExpression(".formulaHue2", formula->formulaHue2);
        writeExpression(".formulaSaturation2", formula->formulaSaturation2);
        writeExpression(".formulaBrightness2", formula->formulaBrightness2);
        registry.WriteBool(formulasSection, formulaKey(n, ".limitToGradient"), formula->limitToGradient);
        registry.WriteInteger(formulasSection, formulaKey(n, ".ditherType"), formula->ditherType);
        ++n;
    }
    for (const TBuiltInFormula &definition : builtInFormulas) {
        const QString title = getTextValue(QString::fromLatin1(definition.titleKey));
        // A built-in title that a stored formula already carries gets no second position, just as
        // addBuiltInFormulas adds no second entry for it.
        if (std::find(reloadedTitles.begin(), reloadedTitles.end(), title) == reloadedTitles.end())
            reloadedTitles.push_back(title);
    }
    if (FFormula && FFormula->builtIn) {
        // With two titled stored formulas and none sharing a built-in title, the third built-in
        // formula is saved as position 2 + 2 = 4.
        const auto found = std::find(reloadedTitles.begin(), reloadedTitles.end(), FFormula->title);
        if (found != reloadedTitles.end())
            selected = static_cast<int32_t>(found - reloadedTitles.begin());
    }
    registry.WriteInteger(formulasSection, QStringLiteral("selected"), selected);
    // Entries are not deleted when the list shrinks; the count is what keeps loading from reading
    // old ones with higher numbers.
    registry.WriteInteger(formulasSection, QStringLiteral("count"), n);
    registry.UpdateFile();
}

// Has to run again whenever the active formula, its expressions or the choice of first or second
// set changes, since evaluate only runs what was prepared here. Empty expressions are replaced by
// a fallback where one exists, and without an active formula the evaluator is left as it was.
void TMathLib::initActiveFormula(bool second)
{
    const TFormula *f = FFormula;
    if (!f)
        return;
    switch (f->formulaType) {
    case ftIndexed:
        FEvaluator.prepareIndexed(second && !f->formulaIndexed2.isEmpty() ? f->formulaIndexed2 : f->formulaIndexed);
        break;
    case ftRgb: {
        QString red, green, blue;
        if (!second) {
            red = f->formulaRed;
            // A single red expression is enough for all three channels; green and blue take it
            // over when they are empty.
            green = f->formulaGreen.isEmpty() ? f->formulaRed : f->formulaGreen;
            blue = f->formulaBlue.isEmpty() ? f->formulaRed : f->formulaBlue;
        } else {
            red = f->formulaRed2.isEmpty() ? f->formulaRed : f->formulaRed2;
            // An empty second green or blue follows the red chosen just above, not the green or
            // blue of the first set.
            green = f->formulaGreen2.isEmpty() ? red : f->formulaGreen2;
            blue = f->formulaBlue2.isEmpty() ? red : f->formulaBlue2;
        }
        FEvaluator.prepareRgb(0, red);
        FEvaluator.prepareRgb(1, green);
        FEvaluator.prepareRgb(2, blue);
        break;
    }
    case ftHsb:
        if (!second) {
            FEvaluator.prepareHsb(0, f->formulaHue);
            FEvaluator.prepareHsb(1, f->formulaSaturation);
            FEvaluator.prepareHsb(2, f->formulaBrightness);
        } else {
            // Unlike RGB, each channel falls back to its own first expression, so a formula may
            // vary only the brightness in its second set, as the built-in gradientBrighten does:
            // "ab + 10" becomes "ab - 10" while hue and saturation stay.
            FEvaluator.prepareHsb(0, f->formulaHue2.isEmpty() ? f->formulaHue : f->formulaHue2);
            FEvaluator.prepareHsb(1, f->formulaSaturation2.isEmpty() ? f->formulaSaturation : f->formulaSaturation2);
            FEvaluator.prepareHsb(2, f->formulaBrightness2.isEmpty() ? f->formulaBrightness : f->formulaBrightness2);
        }
        break;
    }
}

// Keeps only the newest text; an earlier one that was not fetched is overwritten. The label
// callback is optional.
void TMathLib::catchError(const QString &text)
{
    FLatestError = text;
    if (FErrorLabel)
        FErrorLabel(text);
}

// Moves a pending evaluator error to catchError and clears it, so that one failing pixel does not
// make the following ones count as failed too. The text must be passed on before the reset.
bool TMathLib::evaluatorFailed()
{
    if (FEvaluator.getError().isEmpty())
        return false;
    catchError(FEvaluator.getError());
    FEvaluator.resetError();
    return true;
}

void TMathLib::reportNoGradient()
{
    catchError(getTextValue(QStringLiteral("STRING_CONST.gradient.atLeastOneGradientRequired")));
}

int32_t TMathLib::evaluate(int32_t newA, int32_t newB, int32_t newX, int32_t newY, int32_t newWi, int32_t newHe,
                           int32_t newBX, int32_t newBY, int32_t newBWi, int32_t newBHe, int32_t newGs, int32_t newGe,
                           int32_t newForeground, int32_t newBackground, TColorTable &palette, TGradientMatch &match)
{
    const TFormula *f = FFormula;
    if (!f)
        return 0;
    // Indexed formulas yield the palette index directly: dithering and limitToGradient have no
    // effect on them, and the value is returned without being narrowed to a byte.
    if (f->formulaType == ftIndexed) {
        const int32_t result = FEvaluator.calculateIndexed(newA, newB, newX, newY, newWi, newHe, newBX, newBY, newBWi,
                                                           newBHe, newGs, newGe, newForeground, newBackground);
        return evaluatorFailed() ? 0 : result;
    }

    const THalftonePattern *pattern = f->ditherType == dtOrdered  ? FBayerMatrixDither.get()
                                      : f->ditherType == dtRandom ? FRandomDither.get()
                                                                  : nullptr;
    // Palette indices are bytes.
    const auto index = [](int32_t value) { return static_cast<uint8_t>(value); };
    // These hold red, green and blue or hue, saturation and brightness, depending on the formula
    // type, always in the order of the evaluator's channels 0 to 2.
    int32_t a1, a2, a3, b1, b2, b3, fg1, fg2, fg3, bg1, bg2, bg3;
    int32_t channels[3];
    if (f->formulaType == ftRgb) {
        palette.getColorRGB(index(newA), a1, a2, a3);
        palette.getColorRGB(index(newB), b1, b2, b3);
        palette.getColorRGB(index(newForeground), fg1, fg2, fg3);
        palette.getColorRGB(index(newBackground), bg1, bg2, bg3);
        for (int32_t channel = 0; channel < 3; ++channel) {
            channels[channel] = FEvaluator.calculateRgb(channel, newA, newB, a1, a2, a3, b1, b2, b3, newX, newY, newWi,
                                                        newHe, newBX, newBY, newBWi, newBHe, newGs, newGe, fg1, fg2,
                                                        fg3, bg1, bg2, bg3);
            // Checked after each channel, so the first failure ends the pixel before a half-filled
            // colour is matched; match is still untouched then.
            if (evaluatorFailed())
                return 0;
        }
    } else {
        palette.getColorHSB(index(newA), a1, a2, a3);
        palette.getColorHSB(index(newB), b1, b2, b3);
        palette.getColorHSB(index(newForeground), fg1, fg2, fg3);
        palette.getColorHSB(index(newBackground), bg1, bg2, bg3);
        for (int32_t channel = 0; channel < 3; ++channel) {
            channels[channel] = FEvaluator.calculateHsb(channel, newA, newB, a1, a2, a3, b1, b2, b3, newX, newY, newWi,
                                                        newHe, newBX, newBY, newBWi, newBHe, newGs, newGe, fg1, fg2,
                                                        fg3, bg1, bg2, bg3);
            if (evaluatorFailed())
                return 0;
        }
        // Without the gradient limit the colour is matched as HSB directly. Only the gradient
        // search needs the conversion to RGB below, because the match record carries red, green
        // and blue.
        if (!f->limitToGradient) {
            if (pattern)
                return palette.getNearestColorHsbHalftone(channels[0], channels[1], channels[2], newX, newY, pattern);
            return palette.getNearestColorHsb(channels[0], channels[1], channels[2], -1);
        }
        int32_t red, green, blue;
        TColorProcessing::HSB2RGB(channels[0], channels[1], channels[2], red, green, blue);
        channels[0] = red;
        channels[1] = green;
        channels[2] = blue;
    }

    if (f->limitToGradient) {
        // The search itself is left to the caller, so the 0 returned here is only a placeholder.
        // The pattern is borrowed from this library, is null without dithering, and must not be
        // used after the library is gone.
        match.pending = true;
        match.red = channels[0];
        match.green = channels[1];
        match.blue = channels[2];
        match.x = newX;
        match.y = newY;
        match.pattern = pattern;
        return 0;
    }
    const uint8_t red = index(channels[0]);
    const uint8_t green = index(channels[1]);
    const uint8_t blue = index(channels[2]);
    if (pattern)
        return palette.getNearestColorHalftone(red, green, blue, newX, newY, pattern);
    return palette.getNearestColor(red, green, blue, -1);
}

// The variant for callers without a gradient, chosen by passing nullptr. Formulas that do not ask
// for a gradient work as usual; one that does reports an error for the pixel and yields 0.
int32_t TMathLib::calculateResult(int32_t newA, int32_t newB, int32_t newX, int32_t newY, int32_t newWi, int32_t newHe,
                                  int32_t newBX, int32_t newBY, int32_t newBWi, int32_t newBHe, int32_t newGs,
                                  int32_t newGe, int32_t newForeground, int32_t newBackground, TColorTable &palette,
                                  std::nullptr_t)
{
    TGradientMatch match;
    const int32_t result = evaluate(newA, newB, newX, newY, newWi, newHe, newBX, newBY, newBWi, newBHe, newGs, newGe,
                                    newForeground, newBackground, palette, match);
    if (!match.pending)
        return result;
    reportNoGradient();
    return 0;
}

// Reading clears the text that is returned. A text kept by catchError goes first; an evaluator
// error that evaluate has not picked up is then left for the next call.
QString TMathLib::getLastError()
{
    QString result;
    if (!FLatestError.isEmpty()) {
        result = FLatestError;
    } else {
        result = FEvaluator.getError();
        FEvaluator.resetError();
    }
    FLatestError.clear();
    return result;
}

// Constructing the library already loads the formulas and looks up the translated built-in titles,
// so the settings and the text table must be ready before this is called.
void initializeMathLib()
{
    globalMathLib() = std::make_unique<TMathLib>();
}

// Destroying the library saves the formulas, which again needs the settings and the text table, so
// this has to run before they are shut down. Calling it without a library does nothing.
void finalizeMathLib()
{
    globalMathLib().reset();
}

// Null before initializeMathLib and after finalizeMathLib. The caller does not own the pointer and
// must not keep it past finalizeMathLib.
TMathLib *mathLib()
{
    return globalMathLib().get();
}
