/*
 * Checks the formula evaluator by handing it expression text, running the prepared program on
 * known numbers and comparing both the value and the error text. Most tests loop over a table of
 * cases, and a failing row is named by its trace text. There are three kinds of expression:
 * dynamic ones return a double and read named values from a table that the caller owns, while
 * indexed and RGB/HSB ones return integers and take their values as positional arguments. Each
 * kind has to be prepared before it is calculated. Failures show as a result of 0 plus an error
 * text that stays until it is reset, so the tests read the error as well as the value and reset it
 * between steps.
 */
#include "platform/FormulaEvaluator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Builds one entry of the table that dynamic expressions read. The entry is zeroed first, so a
// short name ends in zero bytes.
TFormulaVariable variable(const char *name, double value)
{
    TFormulaVariable result{};
    // The bound is the size of the whole name field, so a name that fills it is kept complete but
    // gets no terminating zero. Code reading the field must stop at its size.
    std::strncpy(result.name, name, sizeof(result.name));
    result.value = value;
    return result;
}

// An evaluator prepared over the two variables a and b, as the blend-mode tables use it.
class DynamicFormula {
public:
    // Hands over the address of the member array, whose values are read again at each calculation.
    // The object must therefore stay alive and in place between this call and at(). A refused
    // expression returns false and leaves the reason in getError().
    bool prepare(const QString &expression) { return evaluator.prepareDynamicFloat(expression, variables, 2); }
    // Stores the two values in the shared table before calculating, so one prepared program can be
    // run at many points without parsing again. It may also be called after a refused prepare; the
    // answer is then 0 with an error set.
    double at(double a, double b)
    {
        variables[0].value = a;
        variables[1].value = b;
        return evaluator.calculateDynamicFloat();
    }

    TFormulaEvaluator evaluator;
    // Expressions find these entries by name. The count of 2 passed in prepare() has to match this
    // array.
    TFormulaVariable variables[2] = {variable("a", 0), variable("b", 0)};
};

// One expression, the values for a and b, and the result. Rows that use no variable pass 0 for
// both. For example, "1 + 7 mod 4 * 2" is 1 + ((7 mod 4) * 2) = 1 + 3 * 2 = 7, which holds only if
// mod and "*" have equal rank and group from the left.
struct ValueCase {
    const char *expression;
    double a;
    double b;
    double expected;
};

// Values worked out by hand from the language's rules.
const ValueCase valueCases[] = {
    // arithmetic and precedence
    {"1 + 2 * 3", 0, 0, 7},
    {"(1 + 2) * 3", 0, 0, 9},
    {"10 - 4 - 3", 0, 0, 3},
    {"12 / 4 / 3", 0, 0, 1},
    {"7 / 2", 0, 0, 3.5},
    {".25 + 0.5", 0, 0, 0.75},
    {"-a + +b", 2, 5, 3},
    {"--a", 4, 0, 4},
    {"-a * b", 2, 3, -6},
    {"2 * -b", 0, 3, -6},
    {"a+b*2-1", 0.5, 0.25, 0},
    // mod truncates toward zero and takes the dividend's sign; binds like "*"
    {"7 mod 3", 0, 0, 1},
    {"-7 mod 3", 0, 0, -1},
    {"7 mod -3", 0, 0, 1},
    {"5.5 mod 2", 0, 0, 1.5},
    {"1 + 7 mod 4 * 2", 0, 0, 7},
    // comparisons answer 1 or 0 and bind weaker than arithmetic
    {"a == b", 3, 3, 1},
    {"a != b", 3, 3, 0},
    {"a < b", 2, 3, 1},
    {"a <= b", 3, 3, 1},
    {"a > b", 3, 3, 0},
    {"a >= b", 3, 4, 0},
    {"a + 1 == b", 2, 3, 1},
    // logic: any non-zero value is true; and binds stronger than or
    {"a and b", 2, 5, 1},
    {"a and b", 2, 0, 0},
    {"a or b", 0, 0, 0},
    {"a or b", 0, -3, 1},
    {"not a", 0, 0, 1},
    {"not a", 0.5, 0, 0},
    {"1 or 0 and 0", 0, 0, 1},
    {"(1 or 0) and 0", 0, 0, 0},
    {"a > 1 and a < 5", 3, 0, 1},
    // functions
    {"abs(a - b)", 0.2, 0.6, 0.4},
    {"sqrt(a)", 2.25, 0, 1.5},
    {"min(a, b)", 0.3, 0.6, 0.3},
    {"max(a, b)", 0.3, 0.6, 0.6},
    {"min(4, a, b, 9)", 7, 2, 2},
    {"max(4, a, b, 9)", 7, 2, 9},
    {"if(a, 10, 20)", 1, 0, 10},
    {"if(a, 10, 20)", 0, 0, 20},
    {"if(a > 0, if(b > 0, 1, 2), 3)", 1, 0, 2},
    // names and keywords ignore case; blanks and line breaks are skipped
    {"IF( A >= B AND NOT 0, Max(A, B), 0 )", 3, 2, 3},
    {"  a\t+\r\n b ", 1, 2, 3},
    // only the chosen branch runs: no division by zero here
    {"if(b > 0, a / b, a)", 0.3, 0, 0.3},
    {"b != 0 and a / b > 1", 1, 0, 0},
    {"b == 0 or a / b > 1", 1, 0, 1},
};

TEST(FormulaEvaluatorTest, ComputesTheTableOfExpressions)
{
    for (const ValueCase &c : valueCases) {
        SCOPED_TRACE(c.expression);
        // A fresh evaluator for each row, because an error left by one row would otherwise still
        // be there in the next.
        DynamicFormula formula;
        ASSERT_TRUE(formula.prepare(QString::fromLatin1(c.expression))) << formula.evaluator.getError().toStdString();
        // The small tolerance covers decimals such as 0.2 and 0.6, which have no exact binary
        // form.
        EXPECT_NEAR(formula.at(c.a, c.b), c.expected, 1e-12);
        // A failed calculation also returns 0, so the value alone cannot prove rows that expect 0.
        // With b = 0, "b != 0 and a / b > 1" gives 0 whether the division is skipped or fails; the
        // empty error shows that it was skipped.
        EXPECT_TRUE(formula.evaluator.getError().isEmpty()) << formula.evaluator.getError().toStdString();
    }
}

// An expression may appear in several rows so that its branches are each reached. In the formula
// with sqrt, a = 0.25 and b = 0.25 take the first branch: -0.5 * (0.25 - 0.0625) + 0.25 = 0.15625.
// With b = 0.75 the second runs: 0.5 * (0.5 - 0.25) + 0.25 = 0.375.
struct BlendFormulaCase {
    const char *expression;
    double a;
    double b;
    double expected;
};

// Every formula of the channel blend modes, each at points that pass through its branches.
const BlendFormulaCase blendFormulaCases[] = {
    {"a + b", 0.2, 0.3, 0.5},
    {"a - b", 0.2, 0.3, -0.1},
    {"(a - b)/2", 0.6, 0.2, 0.2},
    {"abs(a - b)", 0.2, 0.6, 0.4},
    {"(a + b)/2", 0.2, 0.6, 0.4},
    {"a * b", 0.5, 0.5, 0.25},
    {"if( b > 0, a / max(0.000001, b), a)", 0.3, 0, 0.3},
    {"if( b > 0, a / max(0.000001, b), a)", 0.3, 0.6, 0.5},
    {"min(a, b)", 0.3, 0.6, 0.3},
    {"max(a, b)", 0.3, 0.6, 0.6},
    {"if( b <= 0.5, 2*a*b, 1 - 2*(1-b)*(1-a) )", 0.5, 0.25, 0.25},
    {"if( b <= 0.5, 2*a*b, 1 - 2*(1-b)*(1-a) )", 0.5, 0.75, 0.75},
    {"if( b <= 0.5, (2*b-1)*(a-a*a)+a, (2*b-1)*(sqrt(a)-a)+a )", 0.25, 0.25, 0.15625},
    {"if( b <= 0.5, (2*b-1)*(a-a*a)+a, (2*b-1)*(sqrt(a)-a)+a )", 0.25, 0.75, 0.375},
    {"if( b <= 0.5, 1-(1-a)/(2*max(0.000001,b)), a/(2*(1-min(0.999999,b))) )", 0.5, 0.25, 0},
    {"if( b <= 0.5, 1-(1-a)/(2*max(0.000001,b)), a/(2*(1-min(0.999999,b))) )", 0.5, 0.75, 1},
    {"a+2*b-1", 0.5, 0.25, 0},
    {"if( a < (2*b-1), 2*b-1, if( a > 2*b, 2*b, a ) )", 0.1, 0.9, 0.8},
    {"if( a < (2*b-1), 2*b-1, if( a > 2*b, 2*b, a ) )", 0.9, 0.2, 0.4},
    {"if( a < (2*b-1), 2*b-1, if( a > 2*b, 2*b, a ) )", 0.5, 0.5, 0.5},
    {"1-(1-b)*(1-a)", 0.5, 0.5, 0.75},
    {"if(a<=0.5, 2*b*a, 1-2*(1-b)*(1-a))", 0.25, 0.5, 0.25},
    {"if(a<=0.5, 2*b*a, 1-2*(1-b)*(1-a))", 0.75, 0.5, 0.75},
    {"if(a<(1-b),0,1)", 0.2, 0.5, 0},
    {"if(a<(1-b),0,1)", 0.6, 0.5, 1},
    {"a / ( 1 - min(0.999999, b ) )", 0.25, 0.5, 0.5},
    {"1-(1-a)/max(0.000001,b)", 0.75, 0.5, 0.5},
    {"a + b - 1", 0.75, 0.5, 0.25},
    {"b+a-2*b*a", 0.5, 0.5, 0.5},
};

TEST(FormulaEvaluatorTest, AcceptsEveryBlendModeFormula)
{
    for (const BlendFormulaCase &c : blendFormulaCases) {
        SCOPED_TRACE(c.expression);
        DynamicFormula formula;
        ASSERT_TRUE(formula.prepare(QString::fromLatin1(c.expression))) << formula.evaluator.getError().toStdString();
        EXPECT_NEAR(formula.at(c.a, c.b), c.expected, 1e-9);
        // Division by zero and similar errors appear only while calculating, so the error is read
        // again after the value.
        EXPECT_TRUE(formula.evaluator.getError().isEmpty());
    }
}

// Changes the table after preparing and calculates again without a second prepare: 2 * 10 + 1 = 21
// becomes 5 * 10 - 0.5 = 49.5. The third entry shows that a table may hold names the expression
// does not use.
TEST(FormulaEvaluatorTest, ReadsTheCallersVariableTableAtEveryCalculation)
{
    TFormulaVariable table[3] = {variable("weight", 2), variable("offset", 1), variable("unused", 0)};
    TFormulaEvaluator evaluator;
    ASSERT_TRUE(evaluator.prepareDynamicFloat(QStringLiteral("weight * 10 + offset"), table, 3));
    EXPECT_DOUBLE_EQ(evaluator.calculateDynamicFloat(), 21);
    table[0].value = 5;
    table[1].value = -0.5;
    EXPECT_DOUBLE_EQ(evaluator.calculateDynamicFloat(), 49.5);

    // A name that fills all 32 bytes has no terminating zero; it is still matched whole.
    TFormulaVariable longName = variable("", 3);
    // Overwrites the whole field, including the zeros from variable(), while the value 3 stays.
    std::memset(longName.name, 'q', sizeof(longName.name));
    // Preparing again on the same evaluator replaces both the program and the table it reads, so
    // the result is now 3 * 2 = 6.
    ASSERT_TRUE(evaluator.prepareDynamicFloat(QString(32, QLatin1Char('q')) + QStringLiteral(" * 2"), &longName, 1));
    EXPECT_DOUBLE_EQ(evaluator.calculateDynamicFloat(), 6);
}

// One faulty expression, the stage at which the fault is found, and part of its message.
struct ErrorCase {
    const char *expression;
    // True for faults visible in the text itself, false for valid expressions that fail only with
    // certain values.
    bool refusedByPrepare;
    const char *errorPart; // a piece of the expected error text
};

// Positions in the messages count from 1 and include blanks: in "a + b)" the extra parenthesis is
// the sixth character. The last three rows fail at a = 1, b = 0, through 1 / 0, 1 mod 0 and the
// square root of -1.
const ErrorCase errorCases[] = {
    {"", true, "empty"},
    {"   ", true, "empty"},
    {"a +", true, "missing"},
    {"(a + b", true, "\")\""},
    {"a + b)", true, "Unexpected \")\" at position 6"},
    {"a b", true, "Unexpected \"b\" at position 3"},
    {"c + 1", true, "Unknown name \"c\" at position 1"},
    {"foo(a)", true, "Unknown function \"foo\""},
    {"a(1)", true, "Unknown function \"a\""},
    {"abs", true, "parentheses"},
    {"abs(a, b)", true, "1 argument"},
    {"min(a)", true, "2 or more"},
    {"if(a, b)", true, "3 arguments"},
    {"if(a, b, 1, 2)", true, "3 arguments"},
    {"sqrt()", true, "needs arguments"},
    {"a # b", true, "Unexpected character \"#\" at position 3"},
    {"a = b", true, "Unexpected character \"=\""},
    {"1.2.3", true, "Unexpected"},
    {"a \u00e4 b", true, "Unexpected character"},
    {"and", true, "Unexpected"},
    {"a / b", false, "Division by zero"},
    {"a mod b", false, "\"mod\" by zero"},
    {"sqrt(b - 1)", false, "negative"},
};

TEST(FormulaEvaluatorTest, ReportsErrorsInsteadOfFailing)
{
    for (const ErrorCase &c : errorCases) {
        SCOPED_TRACE(c.expression);
        DynamicFormula formula;
        // UTF-8 rather than Latin-1, because one row holds a non-ASCII letter that takes two bytes
        // in UTF-8 and must arrive as a single character.
        const bool accepted = formula.prepare(QString::fromUtf8(c.expression));
        EXPECT_EQ(accepted, !c.refusedByPrepare);
        if (c.refusedByPrepare) {
            EXPECT_TRUE(formula.evaluator.getError().contains(QString::fromUtf8(c.errorPart)))
                << formula.evaluator.getError().toStdString();
            // Without this reset, the check after the calculation would pass on the message left
            // by prepare and would not show that calculating reports the error again.
            formula.evaluator.resetError();
        } else {
            EXPECT_TRUE(formula.evaluator.getError().isEmpty());
        }
        // Runtime errors need b = 0; a refused expression answers 0 with its error again.
        EXPECT_EQ(formula.at(1, 0), 0.0);
        EXPECT_TRUE(formula.evaluator.getError().contains(QString::fromUtf8(c.errorPart)))
            << formula.evaluator.getError().toStdString();
    }
}

// Follows one error through its life: set by a failed calculation, kept through a later good one
// (1 / 4 = 0.25), and removed by resetError(). After initialize() there is no program to run, so
// calculating gives 0 and an error.
TEST(FormulaEvaluatorTest, ErrorStaysUntilResetAndInitializeForgetsPrograms)
{
    DynamicFormula formula;
    ASSERT_TRUE(formula.prepare(QStringLiteral("a / b")));
    EXPECT_EQ(formula.at(1, 0), 0.0);
    EXPECT_EQ(formula.evaluator.getError(), QStringLiteral("Division by zero"));
    // A later good value does not hide the failure...
    EXPECT_DOUBLE_EQ(formula.at(1, 4), 0.25);
    EXPECT_EQ(formula.evaluator.getError(), QStringLiteral("Division by zero"));
    // ...until it is reset.
    formula.evaluator.resetError();
    EXPECT_TRUE(formula.evaluator.getError().isEmpty());

    formula.evaluator.initialize();
    EXPECT_EQ(formula.evaluator.calculateDynamicFloat(), 0.0);
    EXPECT_FALSE(formula.evaluator.getError().isEmpty());
    // Needed so that the error found after the indexed call is that call's own. No indexed
    // expression was prepared here, so that call also answers 0.
    formula.evaluator.resetError();
    EXPECT_EQ(formula.evaluator.calculateIndexed(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14), 0);
    EXPECT_FALSE(formula.evaluator.getError().isEmpty());
}

// Feeds in extreme input and expects a refusal or an error text each time, never a crash. Deep
// nesting matters because a parser that calls itself for each level could run out of stack.
TEST(FormulaEvaluatorTest, HostileExpressionsGiveAnErrorWithoutCrashing)
{
    DynamicFormula formula;
    const QString deepParentheses =
        QString(100000, QLatin1Char('(')) + QStringLiteral("1") + QString(100000, QLatin1Char(')'));
    EXPECT_FALSE(formula.prepare(deepParentheses));
    EXPECT_TRUE(formula.evaluator.getError().contains(QStringLiteral("nested too deeply")));
    formula.evaluator.resetError();

    // A chain of signs nests as parentheses do, since each minus applies to the rest of the text,
    // so it has to be bounded too.
    EXPECT_FALSE(formula.prepare(QString(100000, QLatin1Char('-')) + QStringLiteral("1")));
    formula.evaluator.resetError();

    // Nesting just inside the limit still works.
    EXPECT_TRUE(formula.prepare(QString(150, QLatin1Char('(')) + QStringLiteral("a") + QString(150, QLatin1Char(')'))));
    EXPECT_DOUBLE_EQ(formula.at(4, 0), 4);

    // A long flat expression is fine too.
    QString sum = QStringLiteral("0");
    // The sum has 5001 terms on one level. Its length must not count as nesting depth, or this
    // would be refused.
    for (int i = 0; i < 5000; ++i)
        sum += QStringLiteral("+a");
    EXPECT_TRUE(formula.prepare(sum));
    EXPECT_DOUBLE_EQ(formula.at(1, 0), 5000);

    // Bytes that are no expression at all.
    const char garbage[] = "\x01\x7f))(,,if(if(min(\xff\xfe 3..4 mod mod";
    // The explicit length leaves out the literal's terminating zero. Latin-1 turns each byte into
    // one character, so the bytes above 127 reach the parser as well.
    EXPECT_FALSE(formula.prepare(QString::fromLatin1(garbage, sizeof(garbage) - 1)));
    EXPECT_FALSE(formula.evaluator.getError().isEmpty());

    // A number too large for a double is refused; a huge result is reported as not finite.
    formula.evaluator.resetError();
    // 400 nines exceed the largest double, about 1.8e308, so the number is refused while parsing.
    EXPECT_FALSE(formula.prepare(QString(400, QLatin1Char('9'))));
    formula.evaluator.resetError();
    // About 1e300 still fits a double, so prepare accepts it. The product, about 1e600, overflows
    // during the calculation and is answered as 0 with an error.
    const QString big = QString(300, QLatin1Char('9'));
    ASSERT_TRUE(formula.prepare(big + QStringLiteral(" * ") + big));
    EXPECT_EQ(formula.at(0, 0), 0.0);
    EXPECT_TRUE(formula.evaluator.getError().contains(QStringLiteral("finite")));
}

// Each variable name of an integer expression kind, bound to its argument position.
TEST(FormulaEvaluatorTest, BindsIndexedVariablesByPosition)
{
    // The order is that of the calculateIndexed arguments. "wi" is at index 4, so it must read the
    // fifth argument, 104. Changing that parameter order means changing this list.
    const char *names[] = {"a", "b", "x", "y", "wi", "he", "bx", "by", "bwi", "bhe", "gs", "ge", "fg", "bg"};
    TFormulaEvaluator evaluator;
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(names[i]);
        // The result of prepareIndexed is not used here; success is read from the empty error
        // text. Each pass replaces the previous expression.
        evaluator.prepareIndexed(QString::fromLatin1(names[i]));
        ASSERT_TRUE(evaluator.getError().isEmpty());
        // argument at position p is 100 + p
        EXPECT_EQ(evaluator.calculateIndexed(100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113),
                  100 + i);
    }
}

TEST(FormulaEvaluatorTest, BindsRgbAndHsbVariablesByPosition)
{
    // The two lists share their positions and differ in names only among the colour parts: places
    // 2 to 7 for the two colours and 18 to 23 for foreground and background.
    const char *rgbNames[] = {"a",  "b",  "ar",  "ag",  "ab", "br", "bg",  "bb",  "x",   "y",   "wi",  "he",
                              "bx", "by", "bwi", "bhe", "gs", "ge", "fgr", "fgg", "fgb", "bgr", "bgg", "bgb"};
    const char *hsbNames[] = {"a",  "b",  "ah",  "as",  "ab", "bh", "bs",  "bb",  "x",   "y",   "wi",  "he",
                              "bx", "by", "bwi", "bhe", "gs", "ge", "fgh", "fgs", "fgb", "bgh", "bgs", "bgb"};
    TFormulaEvaluator evaluator;
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(rgbNames[i]);
        // Values 10 + p stay inside every channel's range, so no clipping interferes.
        evaluator.prepareRgb(1, QString::fromLatin1(rgbNames[i]));
        // RGB and HSB programs are prepared side by side in one evaluator, on different channel
        // numbers, before either is calculated.
        evaluator.prepareHsb(2, QString::fromLatin1(hsbNames[i]));
        ASSERT_TRUE(evaluator.getError().isEmpty());
        EXPECT_EQ(evaluator.calculateRgb(1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                         29, 30, 31, 32, 33),
                  10 + i);
        EXPECT_EQ(evaluator.calculateHsb(2, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                         29, 30, 31, 32, 33),
                  10 + i);
    }
    // "bg" is the background index in an indexed expression but brush green in an RGB one.
    evaluator.prepareIndexed(QStringLiteral("bg"));
    EXPECT_EQ(evaluator.calculateIndexed(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 77), 77);
    // "fg" alone is no RGB variable.
    evaluator.prepareRgb(0, QStringLiteral("fg"));
    EXPECT_TRUE(evaluator.getError().contains(QStringLiteral("Unknown name")));
}

TEST(FormulaEvaluatorTest, KeepsOneProgramPerChannel)
{
    TFormulaEvaluator evaluator;
    evaluator.prepareRgb(0, QStringLiteral("ar"));
    evaluator.prepareRgb(1, QStringLiteral("ag + 1"));
    evaluator.prepareRgb(2, QStringLiteral("ab + 2"));
    // Puts 50, 60 and 70 in the places of "ar", "ag" and "ab" for whichever channel is asked.
    // Channel 1 then gives 60 + 1 = 61 and channel 2 gives 70 + 2 = 72, so a mixed-up program
    // would show.
    auto rgb = [&](int channel) {
        return evaluator.calculateRgb(channel, 0, 0, 50, 60, 70, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0);
    };
    EXPECT_EQ(rgb(0), 50);
    EXPECT_EQ(rgb(1), 61);
    EXPECT_EQ(rgb(2), 72);
    EXPECT_TRUE(evaluator.getError().isEmpty());
    // An unknown channel is an error, not a read outside the programs.
    EXPECT_EQ(rgb(3), 0);
    EXPECT_FALSE(evaluator.getError().isEmpty());
    // Clears the error from channel 3, so that the next check can only see the one from preparing
    // channel -1.
    evaluator.resetError();
    evaluator.prepareHsb(-1, QStringLiteral("1"));
    EXPECT_FALSE(evaluator.getError().isEmpty());
}

// One constant expression and its result under four integer rules: the 32-bit range for an index,
// 0 to 255 for RGB, wrapping into 0 to 359 for hue, and 0 to 100 for saturation. Hue 725 becomes
// 725 - 720 = 5, and -2.5 rounds to -2 and then wraps to 358.
struct IntegerResultCase {
    const char *expression;
    int32_t indexed;
    int32_t rgb;
    // Values are held to the 32-bit range before the hue wraps. 99999999999 becomes 2147483647,
    // which leaves 127 after division by 360; wrapping the full number first would give 279.
    int32_t hue;
    int32_t saturation;
};

// Rounding to the nearest integer with ties to even, then each kind's own range.
const IntegerResultCase integerResultCases[] = {
    {"2.5", 2, 2, 2, 2},
    {"3.5", 4, 4, 4, 4},
    {"-2.5", -2, 0, 358, 0},
    {"300", 300, 255, 300, 100},
    {"725", 725, 255, 5, 100},
    {"-30", -30, 0, 330, 0},
    {"99999999999", 2147483647, 255, 2147483647 % 360, 100},
    {"-99999999999", -2147483647 - 1, 0, 360 - 128, 0},
};

TEST(FormulaEvaluatorTest, IntegerResultsAreRoundedAndClipped)
{
    TFormulaEvaluator evaluator;
    for (const IntegerResultCase &c : integerResultCases) {
        SCOPED_TRACE(c.expression);
        const QString expression = QString::fromLatin1(c.expression);
        evaluator.prepareIndexed(expression);
        evaluator.prepareRgb(0, expression);
        // Channel 0 follows the hue rule and channel 1 the saturation rule, so the same text is
        // prepared for both.
        evaluator.prepareHsb(0, expression);
        evaluator.prepareHsb(1, expression);
        ASSERT_TRUE(evaluator.getError().isEmpty());
        EXPECT_EQ(evaluator.calculateIndexed(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), c.indexed);
        EXPECT_EQ(evaluator.calculateRgb(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                  c.rgb);
        EXPECT_EQ(evaluator.calculateHsb(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                  c.hue);
        EXPECT_EQ(evaluator.calculateHsb(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                  c.saturation);
    }
}

// Palette formulas that keep results within the range gs to ge or swap one index for another. With
// x = 1, y = 6, gs = 16 and ge = 19, the abs formula gives 5 mod 4 + 16 = 17. The stepping
// formulas leave an index at the end of the range unchanged.
struct IndexedFormulaCase {
    const char *expression;
    // The numbers in a row follow this order, which is not the full argument order of
    // calculateIndexed; variables that a formula does not use are 0.
    int32_t a, b, x, y, gs, ge, fg, bg;
    int32_t expected;
};

// The built-in paint-mode formulas over palette indices.
const IndexedFormulaCase indexedFormulaCases[] = {
    {"(x+y) mod ((ge-gs)+1) + gs", 0, 0, 3, 1, 16, 19, 0, 0, 16},
    {"(x+y) mod ((ge-gs)+1) + gs", 0, 0, 2, 1, 16, 19, 0, 0, 19},
    {"abs(x-y) mod ((ge-gs)+1) + gs", 0, 0, 1, 4, 16, 19, 0, 0, 19},
    {"abs(x-y) mod ((ge-gs)+1) + gs", 0, 0, 1, 6, 16, 19, 0, 0, 17},
    {"if(a>=gs and a<ge, a + 1, a)", 18, 0, 0, 0, 16, 19, 0, 0, 19},
    {"if(a>=gs and a<ge, a + 1, a)", 19, 0, 0, 0, 16, 19, 0, 0, 19},
    {"if(a>gs and a<=ge, a - 1, a)", 17, 0, 0, 0, 16, 19, 0, 0, 16},
    {"if(a>gs and a<=ge, a - 1, a)", 16, 0, 0, 0, 16, 19, 0, 0, 16},
    {"if( (y mod 2) == 1, a, b )", 5, 9, 0, 3, 0, 0, 0, 0, 5},
    {"if( (y mod 2) == 1, a, b )", 5, 9, 0, 4, 0, 0, 0, 0, 9},
    {"if( (y mod 2) == 0, a, b )", 5, 9, 0, 4, 0, 0, 0, 0, 5},
    {"if(a>=gs and a<ge, ge - (a-gs), a)", 17, 0, 0, 0, 16, 19, 0, 0, 18},
    {"if(a>=gs and a<ge, ge - (a-gs), a)", 19, 0, 0, 0, 16, 19, 0, 0, 19},
    {"if( a==b, fg, a )", 7, 7, 0, 0, 0, 0, 30, 40, 30},
    {"if( a==b, fg, a )", 7, 8, 0, 0, 0, 0, 30, 40, 7},
    {"if( a==b, bg, a )", 7, 7, 0, 0, 0, 0, 30, 40, 40},
    {"if( a!=bg, fg, a )", 7, 0, 0, 0, 0, 0, 30, 40, 30},
    {"if( a!=bg, fg, a )", 40, 0, 0, 0, 0, 0, 30, 40, 40},
    {"if( a!=fg, bg, a )", 7, 0, 0, 0, 0, 0, 30, 40, 40},
};

TEST(FormulaEvaluatorTest, AcceptsEveryBuiltInPaintFormula)
{
    TFormulaEvaluator evaluator;
    for (const IndexedFormulaCase &c : indexedFormulaCases) {
        SCOPED_TRACE(c.expression);
        evaluator.prepareIndexed(QString::fromLatin1(c.expression));
        ASSERT_TRUE(evaluator.getError().isEmpty()) << evaluator.getError().toStdString();
        // The six fixed numbers fill the places of "wi", "he", "bx", "by", "bwi" and "bhe", which
        // no row's formula reads.
        EXPECT_EQ(evaluator.calculateIndexed(c.a, c.b, c.x, c.y, 64, 48, 0, 0, 8, 8, c.gs, c.ge, c.fg, c.bg),
                  c.expected);
        EXPECT_TRUE(evaluator.getError().isEmpty());
    }

    // The HSB formula: hue "ah", saturation "as", brightness "ab + 10" and "ab - 10".
    evaluator.prepareHsb(0, QStringLiteral("ah"));
    evaluator.prepareHsb(1, QStringLiteral("as"));
    evaluator.prepareHsb(2, QStringLiteral("ab + 10"));
    ASSERT_TRUE(evaluator.getError().isEmpty());
    // Fixes hue at 200 and saturation at 40 and varies brightness alone.
    auto hsb = [&](int channel, int ab) {
        return evaluator.calculateHsb(channel, 0, 0, 200, 40, ab, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0);
    };
    EXPECT_EQ(hsb(0, 50), 200);
    EXPECT_EQ(hsb(1, 50), 40);
    EXPECT_EQ(hsb(2, 50), 60);
    // 95 + 10 = 105 is clipped to 100; below, 5 - 10 = -5 is raised to 0. Neither counts as an
    // error.
    EXPECT_EQ(hsb(2, 95), 100);
    evaluator.prepareHsb(2, QStringLiteral("ab - 10"));
    EXPECT_EQ(hsb(2, 50), 40);
    EXPECT_EQ(hsb(2, 5), 0);
    EXPECT_TRUE(evaluator.getError().isEmpty());
}

} // namespace
