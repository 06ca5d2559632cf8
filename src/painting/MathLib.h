#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/GlobalDefinitions.h"
#include "platform/FormulaEvaluator.h"

class TColorTable;
class THalftonePattern;

enum TFormulaType : uint8_t { ftIndexed, ftRgb, ftHsb };

// One formula of the formula paint mode: expressions for the normal (left-button) and the
// inverse (right-button) operation over palette indices, RGB channels or HSB channels.
class TFormula {
public:
    QString title;
    TFormulaType formulaType = ftIndexed;
    QString formulaIndexed;
    QString formulaIndexed2;
    QString formulaRed;
    QString formulaGreen;
    QString formulaBlue;
    QString formulaRed2;
    QString formulaGreen2;
    QString formulaBlue2;
    QString formulaHue;
    QString formulaSaturation;
    QString formulaBrightness;
    QString formulaHue2;
    QString formulaSaturation2;
    QString formulaBrightness2;
    // Match the result only against the selected gradient's colours.
    bool limitToGradient = false;
    // How an RGB or HSB result becomes a palette index.
    TDitherType ditherType = dtNone;
    // Built-in formulas are recognised by title and never stored.
    bool builtIn = false;
};

// Where evaluation errors are shown (the window's status label); called with the error text.
using TFormulaErrorLabel = std::function<void(const QString &text)>;

// The formulas of the formula paint mode: the list with the active formula, the stored presets
// (settings section "Formulas") and the evaluator that runs the active formula per pixel.
class TMathLib {
public:
    // Loads the stored formulas (adding the built-in ones) and initialises the evaluator.
    TMathLib();
    // Stores the formulas.
    ~TMathLib();
    TMathLib(const TMathLib &) = delete;
    TMathLib &operator=(const TMathLib &) = delete;

    // The formulas in order; the library owns them. Whoever removes the active formula sets a
    // new one.
    std::vector<std::unique_ptr<TFormula>> &formulas() { return FFormulas; }
    const std::vector<std::unique_ptr<TFormula>> &formulas() const { return FFormulas; }
    // The active formula (null only when the list was emptied).
    TFormula *formula() const { return FFormula; }
    void setFormula(TFormula *value) { FFormula = value; }
    void setErrorLabel(TFormulaErrorLabel errorLabel) { FErrorLabel = std::move(errorLabel); }

    void loadData();
    void saveData();

    // Hands the active formula's expressions to the evaluator; second selects the inverse set
    // (an empty inverse expression falls back to its normal twin).
    void initActiveFormula(bool second);

    // The new palette index for one pixel (callers store its low byte), by the expressions last
    // handed over with initActiveFormula. An evaluation error is caught: its text becomes the
    // latest error, is shown in the error label, and the result is 0.
    //
    // gradients is the project's gradient collection (null when there is none). It is only
    // consulted by formulas limited to the gradient; its type must offer selectedGradient()
    // (null when none is selected), whose gradient offers findBestMatchingEntry(red, green,
    // blue) and findBestMatchingEntryHalftone(red, green, blue, x, y, const THalftonePattern *),
    // both answering a slot with the field paletteIndex. Limited formulas without a selected
    // gradient answer 0 with an error.
    template <typename TGradients>
    int32_t calculateResult(int32_t newA, int32_t newB, int32_t newX, int32_t newY, int32_t newWi, int32_t newHe,
                            int32_t newBX, int32_t newBY, int32_t newBWi, int32_t newBHe, int32_t newGs, int32_t newGe,
                            int32_t newForeground, int32_t newBackground, TColorTable &palette,
                            TGradients *gradients);
    int32_t calculateResult(int32_t newA, int32_t newB, int32_t newX, int32_t newY, int32_t newWi, int32_t newHe,
                            int32_t newBX, int32_t newBY, int32_t newBWi, int32_t newBHe, int32_t newGs, int32_t newGe,
                            int32_t newForeground, int32_t newBackground, TColorTable &palette, std::nullptr_t);

    // The latest evaluation error, or else the evaluator's pending error (which is then reset);
    // either way the latest error is cleared. Empty when nothing failed.
    QString getLastError();

private:
    // An RGB result still to be matched against the selected gradient.
    struct TGradientMatch {
        bool pending = false;
        int32_t red = 0;
        int32_t green = 0;
        int32_t blue = 0;
        int32_t x = 0;
        int32_t y = 0;
        const THalftonePattern *pattern = nullptr;
    };

    // Runs the prepared expressions; answers the palette index, or leaves match pending for a
    // formula limited to the gradient.
    int32_t evaluate(int32_t newA, int32_t newB, int32_t newX, int32_t newY, int32_t newWi, int32_t newHe,
                     int32_t newBX, int32_t newBY, int32_t newBWi, int32_t newBHe, int32_t newGs, int32_t newGe,
                     int32_t newForeground, int32_t newBackground, TColorTable &palette, TGradientMatch &match);
    // True (after catching it) when the evaluator reports an error.
    bool evaluatorFailed();
    void catchError(const QString &text);
    void reportNoGradient();
    void addBuiltInFormulas();

    std::vector<std::unique_ptr<TFormula>> FFormulas;
    TFormula *FFormula = nullptr;
    QString FLatestError;
    TFormulaErrorLabel FErrorLabel;
    std::unique_ptr<THalftonePattern> FBayerMatrixDither;
    std::unique_ptr<THalftonePattern> FRandomDither;
    TFormulaEvaluator FEvaluator;
};

template <typename TGradients>
int32_t TMathLib::calculateResult(int32_t newA, int32_t newB, int32_t newX, int32_t newY, int32_t newWi, int32_t newHe,
                                  int32_t newBX, int32_t newBY, int32_t newBWi, int32_t newBHe, int32_t newGs,
                                  int32_t newGe, int32_t newForeground, int32_t newBackground, TColorTable &palette,
                                  TGradients *gradients)
{
    TGradientMatch match;
    const int32_t result = evaluate(newA, newB, newX, newY, newWi, newHe, newBX, newBY, newBWi, newBHe, newGs, newGe,
                                    newForeground, newBackground, palette, match);
    if (!match.pending)
        return result;
    auto *gradient = gradients ? gradients->selectedGradient() : nullptr;
    if (!gradient) {
        reportNoGradient();
        return 0;
    }
    // The dithered match takes the channels as bytes, the plain match takes them whole.
    if (match.pattern)
        return gradient
            ->findBestMatchingEntryHalftone(match.red & 0xFF, match.green & 0xFF, match.blue & 0xFF, match.x, match.y,
                                            match.pattern)
            ->paletteIndex;
    return gradient->findBestMatchingEntry(match.red, match.green, match.blue)->paletteIndex;
}

// The application-wide formula library: created at start-up (loading the stored formulas) and
// freed at shutdown (storing them). Null outside that time.
void initializeMathLib();
void finalizeMathLib();
TMathLib *mathLib();
