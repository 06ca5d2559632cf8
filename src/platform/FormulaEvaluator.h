#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

// The expression evaluator behind the formula paint mode and the formula blend modes.
//
// Formula language
// ----------------
// An expression computes one number. All arithmetic is in double precision.
//   numbers      123, 0.5, .25 (a decimal point, no exponent, no sign: "-" is an operator)
//   variables    names bound by position to the arguments of the calculate call (see below);
//                names are letters, digits and "_", starting with a letter or "_"
//   parentheses  ( ... )
//   operators, from the weakest binding to the strongest (left to right within one level):
//                or                         1 when either side is not 0, else 0
//                and                        1 when both sides are not 0, else 0
//                ==  !=  <  <=  >  >=       1 when the comparison holds, else 0
//                +  -
//                *  /  mod                  "/" divides without truncating; "mod" is the
//                                           remainder of the truncated quotient (it takes the
//                                           sign of the left side)
//                -x  +x  not x              unary (not: 1 when x is 0, else 0)
//   functions    if(c, t, e)                t when c is not 0, else e (only the chosen branch
//                                           is evaluated, so "if(b > 0, a / b, a)" is safe)
//                abs(x), sqrt(x)
//                min(x, y, ...), max(x, y, ...)   two or more arguments
// "and" and "or" evaluate their right side only when it decides the result.
// Keywords, function and variable names are matched without regard to case; blanks, tabs and
// line breaks between the parts are ignored.
//
// Errors: a prepare call that cannot compile its expression (syntax, unknown name or function,
// wrong number of arguments, an empty expression) sets the error text; every later calculate
// call on that expression answers 0 and sets the same text again. A calculate call that meets a
// division or "mod" by zero, the square root of a negative number or a result that is not a
// finite number answers 0 and sets the error text. The error text stays until resetError (or
// initialize); getError is empty when nothing failed since then.
//
// Results of the integer routines: the value is rounded to the nearest integer (ties to even).
// calculateIndexed answers it whole (the caller takes the low byte); calculateRgb clips it to
// 0..255; calculateHsb wraps a hue into 0..359 and clips saturation and brightness to 0..100.
//
// Variables of the three integer expression kinds, in the order of the calculate arguments:
//   indexed  a b x y wi he bx by bwi bhe gs ge fg bg
//   RGB      a b ar ag ab br bg bb x y wi he bx by bwi bhe gs ge fgr fgg fgb bgr bgg bgb
//   HSB      a b ah as ab bh bs bb x y wi he bx by bwi bhe gs ge fgh fgs fgb bgh bgs bgb
// (a, b: target and brush index; ar..bb / ah..bb: their channels; x, y: position; wi, he: image
// size; bx, by, bwi, bhe: position in and size of the brush; gs, ge: range gradient ends; fg, bg
// and fg*/bg*: foreground and background colour.)
// A dynamic expression names its own variables in a table the caller keeps in place.
//
// Prepare once, then calculate per pixel: a calculate call runs the compiled program over a
// stack sized at prepare time and allocates nothing. One evaluator is not safe for use by two
// threads at once; give each user its own.

// One variable of a dynamic expression: a zero-padded name and the current value.
struct TFormulaVariable {
    char name[32];
    double value;
};
static_assert(sizeof(TFormulaVariable) == 40, "the variable record is 40 bytes");

struct TFormulaProgram;

class TFormulaEvaluator {
public:
    TFormulaEvaluator();
    ~TFormulaEvaluator();
    TFormulaEvaluator(const TFormulaEvaluator &) = delete;
    TFormulaEvaluator &operator=(const TFormulaEvaluator &) = delete;

    // Forgets every prepared expression and the error.
    void initialize();

    void prepareIndexed(const QString &expression);
    // channel: 0 red, 1 green, 2 blue.
    void prepareRgb(int32_t channel, const QString &expression);
    // channel: 0 hue, 1 saturation, 2 brightness.
    void prepareHsb(int32_t channel, const QString &expression);
    // Compiles the expression over the count variables of the table, which the evaluator keeps
    // reading (by pointer) at every calculateDynamicFloat until the next prepareDynamicFloat or
    // initialize. A name longer than 31 characters uses its first 32 bytes. False when refused.
    bool prepareDynamicFloat(const QString &expression, const TFormulaVariable *variables, int32_t count);

    int32_t calculateIndexed(int32_t a, int32_t b, int32_t x, int32_t y, int32_t wi, int32_t he, int32_t bx, int32_t by,
                             int32_t bwi, int32_t bhe, int32_t gs, int32_t ge, int32_t fg, int32_t bg);
    int32_t calculateRgb(int32_t channel, int32_t a, int32_t b, int32_t ar, int32_t ag, int32_t ab, int32_t br,
                         int32_t bg, int32_t bb, int32_t x, int32_t y, int32_t wi, int32_t he, int32_t bx, int32_t by,
                         int32_t bwi, int32_t bhe, int32_t gs, int32_t ge, int32_t fgr, int32_t fgg, int32_t fgb,
                         int32_t bgr, int32_t bgg, int32_t bgb);
    int32_t calculateHsb(int32_t channel, int32_t a, int32_t b, int32_t ah, int32_t as, int32_t ab, int32_t bh,
                         int32_t bs, int32_t bb, int32_t x, int32_t y, int32_t wi, int32_t he, int32_t bx, int32_t by,
                         int32_t bwi, int32_t bhe, int32_t gs, int32_t ge, int32_t fgh, int32_t fgs, int32_t fgb,
                         int32_t bgh, int32_t bgs, int32_t bgb);
    // The value for the variables' current values; 0 with an error when it cannot be computed.
    double calculateDynamicFloat();

    // The last error's text; empty when none.
    const QString &getError() const { return FError; }
    void resetError();

private:
    double run(TFormulaProgram *program, const double *arguments);

    std::unique_ptr<TFormulaProgram> FIndexed;
    std::array<std::unique_ptr<TFormulaProgram>, 3> FRgb;
    std::array<std::unique_ptr<TFormulaProgram>, 3> FHsb;
    std::unique_ptr<TFormulaProgram> FDynamic;
    QString FError;
};
