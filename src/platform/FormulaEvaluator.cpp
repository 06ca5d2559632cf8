/*
 * Compiles formula text into postfix code with jumps and runs that code on doubles, so a formula
 * is parsed once and can then be calculated many times. A prepare call sends the text through
 * TCompiler and keeps the resulting TFormulaProgram in the slot for its kind and channel; the
 * matching calculate call lays its numbers out in the order of the name table and hands both to
 * run. Failures end up in FError, which a later success does not clear: resetError or initialize
 * does. Because run works in the program's own stack and writes FError, one evaluator must not
 * calculate on two threads at once.
 */
#include "platform/FormulaEvaluator.h"

#include <QStringView>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The two-operand codes take the left value below the right one and leave their result in the left
// one's place. Comparisons, ocNot and ocToBool leave exactly 1 or 0.
enum TOpCode : uint8_t {
    ocConst,         // push value
    ocArgument,      // push arguments[operand]
    ocVariable,      // push variables[operand].value
    ocNegate,
    ocNot,
    ocToBool,
    ocAdd,
    ocSubtract,
    ocMultiply,
    ocDivide,
    ocModulo,
    ocEqual,
    ocNotEqual,
    ocLess,
    ocLessEqual,
    ocGreater,
    ocGreaterEqual,
    ocAbs,
    ocSqrt,
    ocMin,
    ocMax,
    ocJump,          // continue at operand
    ocJumpIfZero,    // pop; continue at operand when the value is 0
    ocJumpIfNotZero  // pop; continue at operand when the value is not 0
};

// What operand means depends on code: an argument or variable index, or the index of the
// instruction to jump to. Only ocConst uses value.
struct TInstruction {
    TOpCode code;
    int32_t operand;
    double value;
};

// Deeper nesting than this is refused rather than risking the parser's own stack.
constexpr int32_t maxNestingDepth = 200;

// The message texts are function-local statics, built on first use and then shared, so reporting
// an error in run builds no new text.
const QString &divisionByZeroText()
{
    static const QString text = QStringLiteral("Division by zero");
    return text;
}
const QString &moduloByZeroText()
{
    static const QString text = QStringLiteral("\"mod\" by zero");
    return text;
}
const QString &negativeRootText()
{
    static const QString text = QStringLiteral("Square root of a negative number");
    return text;
}
const QString &notFiniteText()
{
    static const QString text = QStringLiteral("The result is not a finite number");
    return text;
}
const QString &notPreparedText()
{
    static const QString text = QStringLiteral("No expression has been prepared");
    return text;
}
const QString &badChannelText()
{
    static const QString text = QStringLiteral("The channel must be 0, 1 or 2");
    return text;
}

// The position of a name becomes the operand of ocArgument, so each table must keep the order of
// the arguments array in its calculate method. The same name can sit elsewhere in another table:
// "bg" is index 13 here but 6 in rgbNames.
constexpr const char *indexedNames[] = {"a",  "b",   "x",   "y",  "wi", "he", "bx",
                                        "by", "bwi", "bhe", "gs", "ge", "fg", "bg"};
constexpr const char *rgbNames[] = {"a",  "b",  "ar", "ag",  "ab",  "br", "bg", "bb",  "x",   "y",   "wi",  "he",
                                    "bx", "by", "bwi", "bhe", "gs", "ge", "fgr", "fgg", "fgb", "bgr", "bgg", "bgb"};
constexpr const char *hsbNames[] = {"a",  "b",  "ah", "as",  "ab",  "bh", "bs", "bb",  "x",   "y",   "wi",  "he",
                                    "bx", "by", "bwi", "bhe", "gs", "ge", "fgh", "fgs", "fgb", "bgh", "bgs", "bgb"};
// The length of the two longer name tables. A name added to either needs this raised and a value
// added at the same place in the calculate method.
constexpr int32_t maxArguments = 24;

} // namespace

// One compiled expression: postfix code with jumps, and the value stack it needs.
struct TFormulaProgram {
    std::vector<TInstruction> code;
    // Sized at compile time to the deepest point the code reaches. It lives in the program so that
    // a run allocates nothing; run does not check its bounds.
    std::vector<double> stack;
    // The caller's table, not a copy: it has to outlive the program and keep its order. Values are
    // read during each run, so the caller can change them between calculations without preparing
    // again.
    const TFormulaVariable *variables = nullptr;
    // Empty when the expression compiled.
    QString error;
};

namespace {

// Names an expression may use: either a fixed list bound to argument positions, or the
// caller's variable table.
struct TNameScope {
    // Searched before the variables, so a fixed name would hide a variable of the same name.
    const char *const *fixedNames = nullptr;
    int32_t fixedCount = 0;
    const TFormulaVariable *variables = nullptr;
    int32_t variableCount = 0;
};

// Compares without regard to case for ASCII letters only, so "WI" matches "wi" (87 + 32 = 119).
// The length is passed in because a candidate from the variable table need not end in a zero byte.
bool sameName(QStringView name, const char *candidate, size_t candidateLength)
{
    if (static_cast<size_t>(name.size()) != candidateLength)
        return false;
    for (size_t i = 0; i < candidateLength; ++i) {
        const char16_t c = name[static_cast<qsizetype>(i)].unicode();
        const unsigned char d = static_cast<unsigned char>(candidate[i]);
        const char16_t lowerC = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        const char16_t lowerD = (d >= 'A' && d <= 'Z') ? char16_t(d + 32) : char16_t(d);
        if (lowerC != lowerD)
            return false;
    }
    return true;
}

bool isNameStart(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isNameChar(char16_t c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

enum TTokenKind : uint8_t { tkEnd, tkNumber, tkName, tkSymbol };

struct TToken {
    TTokenKind kind = tkEnd;
    // A view into the expression text, so a copied token stays valid after the compiler has moved
    // on, as long as the expression itself lives.
    QStringView text;
    qsizetype position = 0; // 0-based offset in the expression
    double number = 0;
};

// Recursive-descent compiler from the expression text straight to postfix code.
class TCompiler {
public:
    // Keeps references to all three arguments, so they must outlive the compiler.
    TCompiler(const QString &expression, const TNameScope &scope, TFormulaProgram &program)
        : FText(expression), FScope(scope), FProgram(program)
    {
    }

    bool compile()
    {
        // The result can be ignored: a bad first token is left as a tkSymbol that starts no
        // operand, so parsing fails next, and fail keeps the message already recorded here.
        next();
        if (FToken.kind == tkEnd)
            return fail(QStringLiteral("The expression is empty"));
        if (!parseOr())
            return false;
        // parseOr stops at the first token it cannot use. Anything left over is an error: "1 2"
        // reports "2" at position 3.
        if (FToken.kind != tkEnd)
            return fail(QStringLiteral("Unexpected \"%1\" at position %2").arg(FToken.text).arg(FToken.position + 1));
        // run indexes this stack without checks, so FMaxDepth has to cover each path through the
        // jumps.
        FProgram.stack.assign(static_cast<size_t>(FMaxDepth > 0 ? FMaxDepth : 1), 0.0);
        return true;
    }

private:
    // Keeps the first message, which lies closest to the cause, while the callers unwind. It
    // returns false so that a caller can report and give up in one statement.
    bool fail(const QString &text)
    {
        if (FProgram.error.isEmpty())
            FProgram.error = text;
        return false;
    }

    bool failUnexpected()
    {
        if (FToken.kind == tkEnd)
            return fail(QStringLiteral("Unexpected end of the expression"));
        return fail(QStringLiteral("Unexpected \"%1\" at position %2").arg(FToken.text).arg(FToken.position + 1));
    }

    // Reads the next token into FToken; false after reporting a character that starts none.
    bool next()
    {
        const qsizetype length = FText.size();
        while (FPos < length) {
            const char16_t c = FText[FPos].unicode();
            if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
                break;
            ++FPos;
        }
        FToken = TToken();
        FToken.position = FPos;
        if (FPos >= length) {
            FToken.kind = tkEnd;
            return true;
        }
        const qsizetype start = FPos;
        const char16_t c = FText[FPos].unicode();
        // A number may start with a point if a digit follows. Signs are left to parseUnary, and
        // there are no exponents: "2e3" reads as the number 2 followed by the name "e3", which is
        // then unexpected.
        if (isDigit(c) || (c == u'.' && FPos + 1 < length && isDigit(FText[FPos + 1].unicode()))) {
            while (FPos < length && isDigit(FText[FPos].unicode()))
                ++FPos;
            if (FPos < length && FText[FPos].unicode() == u'.') {
                ++FPos;
                while (FPos < length && isDigit(FText[FPos].unicode()))
                    ++FPos;
            }
            FToken.kind = tkNumber;
            FToken.text = QStringView(FText).mid(start, FPos - start);
            bool ok = false;
            FToken.number = FToken.text.toDouble(&ok); // always the C locale's "."
            // A run of digits too long for a double is refused here, so ocConst holds finite
            // values only.
            if (!ok || !std::isfinite(FToken.number)) {
                FToken.kind = tkSymbol;
                return fail(QStringLiteral("Invalid number \"%1\" at position %2").arg(FToken.text).arg(start + 1));
            }
            return true;
        }
        if (isNameStart(c)) {
            while (FPos < length && isNameChar(FText[FPos].unicode()))
                ++FPos;
            FToken.kind = tkName;
            FToken.text = QStringView(FText).mid(start, FPos - start);
            return true;
        }
        // Tried before the single characters, so that "<=" does not become "<" and a stray "=". A
        // lone "=" or "!" matches neither list and is reported as unexpected.
        static constexpr char16_t twoCharSymbols[][2] = {{u'=', u'='}, {u'!', u'='}, {u'<', u'='}, {u'>', u'='}};
        if (FPos + 1 < length) {
            for (const auto &symbol : twoCharSymbols) {
                if (c == symbol[0] && FText[FPos + 1].unicode() == symbol[1]) {
                    FPos += 2;
                    FToken.kind = tkSymbol;
                    FToken.text = QStringView(FText).mid(start, 2);
                    return true;
                }
            }
        }
        switch (c) {
        case u'+': case u'-': case u'*': case u'/': case u'(': case u')': case u',': case u'<': case u'>':
            ++FPos;
            FToken.kind = tkSymbol;
            FToken.text = QStringView(FText).mid(start, 1);
            return true;
        default:
            FToken.kind = tkSymbol;
            FToken.text = QStringView(FText).mid(start, 1);
            return fail(QStringLiteral("Unexpected character \"%1\" at position %2").arg(FToken.text).arg(start + 1));
        }
    }

    bool isSymbol(const char *symbol) const
    {
        return FToken.kind == tkSymbol && sameName(FToken.text, symbol, std::strlen(symbol));
    }
    bool isKeyword(const char *keyword) const
    {
        return FToken.kind == tkName && sameName(FToken.text, keyword, std::strlen(keyword));
    }

    // Returns the index of the new instruction, which a forward jump needs for patch once its
    // target is known.
    int32_t addInstruction(TOpCode code, int32_t operand = 0, double value = 0)
    {
        FProgram.code.push_back(TInstruction{code, operand, value});
        return static_cast<int32_t>(FProgram.code.size()) - 1;
    }
    // Points an earlier jump at the instruction that will be added next. If none follows, the
    // target equals the code size, which ends the loop in run.
    void patch(int32_t instruction) { FProgram.code[static_cast<size_t>(instruction)].operand = here(); }
    int32_t here() const { return static_cast<int32_t>(FProgram.code.size()); }
    // FDepth follows the height the value stack will have at run time. Each instruction that
    // changes the height needs its push or pop beside it, or the stack gets the wrong size. For "1
    // + 2 * 3" the depth goes 1, 2, 3, then back to 2 and 1, so FMaxDepth is 3.
    void push()
    {
        if (++FDepth > FMaxDepth)
            FMaxDepth = FDepth;
    }
    void pop(int32_t count = 1) { FDepth -= count; }

    // or: a, jump-if-not-zero T, b, to-bool, jump E, T: 1, E:
    bool parseOr()
    {
        if (!parseAnd())
            return false;
        // "2 or 0" becomes 0: push 2, 1: jump-if-not-zero 5, 2: push 0, 3: to-bool, 4: jump 6, 5:
        // push 1. The run goes 0, 1, 5 and yields 1; the right side is skipped, so an error in it,
        // such as a division by zero, does not arise.
        while (isKeyword("or")) {
            // next replaces FToken, so the operator's position is saved first for the message
            // about a missing operand.
            const qsizetype position = FToken.position;
            if (!next())
                return false;
            const int32_t toTrue = addInstruction(ocJumpIfNotZero);
            pop();
            if (!operand(position, &TCompiler::parseAnd))
                return false;
            addInstruction(ocToBool);
            const int32_t toEnd = addInstruction(ocJump);
            patch(toTrue);
            // The count still includes the right side's value, but the code at this target is
            // reached by the jump, with nothing pushed yet. Without this pop the depth would grow
            // by one for each "or".
            pop();
            addInstruction(ocConst, 0, 1.0);
            push();
            patch(toEnd);
        }
        return true;
    }

    // and: a, jump-if-zero F, b, to-bool, jump E, F: 0, E:
    bool parseAnd()
    {
        if (!parseComparison())
            return false;
        // The mirror of parseOr: a zero on the left jumps to the constant 0 and skips the right
        // side, so "b and a / b" does not divide when b is 0.
        while (isKeyword("and")) {
            const qsizetype position = FToken.position;
            if (!next())
                return false;
            const int32_t toFalse = addInstruction(ocJumpIfZero);
            pop();
            if (!operand(position, &TCompiler::parseComparison))
                return false;
            addInstruction(ocToBool);
            const int32_t toEnd = addInstruction(ocJump);
            patch(toFalse);
            // As in parseOr, drops the right side's value from the count, because the jump arrives
            // here without it.
            pop();
            addInstruction(ocConst, 0, 0.0);
            push();
            patch(toEnd);
        }
        return true;
    }

    // Comparisons share one level and group from the left, each giving 1 or 0 to the next: "3 > 2
    // > 1" compares 1 > 1 and yields 0.
    bool parseComparison()
    {
        if (!parseAdditive())
            return false;
        for (;;) {
            TOpCode code;
            if (isSymbol("=="))
                code = ocEqual;
            else if (isSymbol("!="))
                code = ocNotEqual;
            else if (isSymbol("<="))
                code = ocLessEqual;
            else if (isSymbol(">="))
                code = ocGreaterEqual;
            else if (isSymbol("<"))
                code = ocLess;
            else if (isSymbol(">"))
                code = ocGreater;
            else
                return true;
            const qsizetype position = FToken.position;
            if (!next() || !operand(position, &TCompiler::parseAdditive))
                return false;
            addInstruction(code);
            // Two values go in and one comes out, so the count drops by one; the additive and
            // multiplicative levels do the same.
            pop();
        }
    }

    // Looping instead of recursing groups from the left, so "9 - 3 - 2" is 4, and a long chain of
    // terms does not add to the nesting depth.
    bool parseAdditive()
    {
        if (!parseMultiplicative())
            return false;
        for (;;) {
            TOpCode code;
            if (isSymbol("+"))
                code = ocAdd;
            else if (isSymbol("-"))
                code = ocSubtract;
            else
                return true;
            const qsizetype position = FToken.position;
            if (!next() || !operand(position, &TCompiler::parseMultiplicative))
                return false;
            addInstruction(code);
            pop();
        }
    }

    bool parseMultiplicative()
    {
        if (!parseUnary())
            return false;
        for (;;) {
            TOpCode code;
            if (isSymbol("*"))
                code = ocMultiply;
            else if (isSymbol("/"))
                code = ocDivide;
            else if (isKeyword("mod"))
                code = ocModulo;
            else
                return true;
            const qsizetype position = FToken.position;
            if (!next() || !operand(position, &TCompiler::parseUnary))
                return false;
            addInstruction(code);
            pop();
        }
    }

    // The right side of an operator: reports a missing one at the operator.
    bool operand(qsizetype operatorPosition, bool (TCompiler::*parse)())
    {
        // Catches text that stops after an operator: "2 +" reports position 3, the 1-based place
        // of the "+". Other unsuitable tokens are left for parsePrimary to report.
        if (FToken.kind == tkEnd)
            return fail(QStringLiteral("An operand is missing after position %1").arg(operatorPosition + 1));
        return (this->*parse)();
    }

    bool parseUnary()
    {
        // Counts signs, "not", and also parentheses and call arguments, since these come back here
        // through parseOr. The level is not restored on this failure, which ends the whole
        // compilation anyway.
        if (++FNesting > maxNestingDepth)
            return fail(QStringLiteral("The expression is nested too deeply"));
        bool ok;
        // The operand is parsed by this same method, so prefixes stack up: "--3" is 3. They bind
        // tighter than the two-operand operators, so "not 0 == 5" means (not 0) == 5 and yields 0.
        // A plus sign emits nothing.
        if (isSymbol("-") || isSymbol("+") || isKeyword("not")) {
            const bool negate = isSymbol("-");
            const bool logicalNot = isKeyword("not");
            const qsizetype position = FToken.position;
            ok = next() && operand(position, &TCompiler::parseUnary);
            if (ok && negate)
                addInstruction(ocNegate);
            else if (ok && logicalNot)
                addInstruction(ocNot);
        } else {
            ok = parsePrimary();
        }
        --FNesting;
        return ok;
    }

    bool expectSymbol(const char *symbol)
    {
        if (!isSymbol(symbol)) {
            if (FToken.kind == tkEnd)
                return fail(
                    QStringLiteral("\"%1\" is missing at the end of the expression").arg(QLatin1String(symbol)));
            return fail(QStringLiteral("\"%1\" expected at position %2")
                            .arg(QLatin1String(symbol))
                            .arg(FToken.position + 1));
        }
        return next();
    }

    // On success this, like the other parse methods, has added code that leaves exactly one more
    // value on the stack, and FToken is the first token after the operand. The callers' depth
    // counting relies on that.
    bool parsePrimary()
    {
        if (FToken.kind == tkNumber) {
            addInstruction(ocConst, 0, FToken.number);
            push();
            return next();
        }
        if (isSymbol("(")) {
            if (!next() || !parseOr())
                return false;
            return expectSymbol(")");
        }
        if (FToken.kind == tkName) {
            // Operator words are refused before any lookup, so a variable with one of these names
            // cannot be reached.
            if (isKeyword("and") || isKeyword("or") || isKeyword("mod") || isKeyword("not"))
                return failUnexpected();
            // Copied because next overwrites FToken, and only the following token tells a call
            // from a plain name.
            const TToken name = FToken;
            if (!next())
                return false;
            if (isSymbol("("))
                return parseCall(name);
            return emitName(name);
        }
        return failUnexpected();
    }

    // The first match wins if the table repeats a name. Function names are checked last, so a
    // variable called "min" works when no parenthesis follows it, while "min(" is a call.
    bool emitName(const TToken &name)
    {
        for (int32_t i = 0; i < FScope.fixedCount; ++i) {
            if (sameName(name.text, FScope.fixedNames[i], std::strlen(FScope.fixedNames[i]))) {
                addInstruction(ocArgument, i);
                push();
                return true;
            }
        }
        for (int32_t i = 0; i < FScope.variableCount; ++i) {
            const char *variableName = FScope.variables[i].name;
            // The length is limited to the field's size, so a name that fills the field without a
            // closing zero byte is still read correctly.
            if (sameName(name.text, variableName, strnlen(variableName, sizeof(FScope.variables[i].name)))) {
                addInstruction(ocVariable, i);
                push();
                return true;
            }
        }
        if (isFunctionName(name.text))
            return fail(QStringLiteral("\"%1\" at position %2 needs its arguments in parentheses")
                            .arg(name.text)
                            .arg(name.position + 1));
        return fail(QStringLiteral("Unknown name \"%1\" at position %2").arg(name.text).arg(name.position + 1));
    }

    static bool isFunctionName(QStringView name)
    {
        for (const char *function : {"if", "abs", "sqrt", "min", "max"})
            if (sameName(name, function, std::strlen(function)))
                return true;
        return false;
    }

    // Reads "(" already seen as the current token, then arguments up to ")". Each argument is
    // compiled through onArgument(index) so that "if" can place its jumps between them.
    template <typename OnArgument>
    bool parseArguments(const TToken &name, int32_t &count, OnArgument onArgument)
    {
        // onArgument runs twice per argument, with true before its code is added and with false
        // after it. Returning false stops the compilation, so the callback must have reported the
        // error.
        count = 0;
        if (!next())
            return false;
        if (isSymbol(")"))
            return fail(QStringLiteral("\"%1\" at position %2 needs arguments").arg(name.text).arg(name.position + 1));
        for (;;) {
            if (!onArgument(count, true) || !parseOr())
                return false;
            ++count;
            if (!onArgument(count - 1, false))
                return false;
            // After a comma another argument is required: "min(1,)" fails at the ")" in position
            // 7.
            if (isSymbol(",")) {
                if (!next())
                    return false;
                continue;
            }
            return expectSymbol(")");
        }
    }

    bool wrongArgumentCount(const TToken &name, const char *expected)
    {
        return fail(QStringLiteral("\"%1\" at position %2 takes %3")
                        .arg(name.text)
                        .arg(name.position + 1)
                        .arg(QLatin1String(expected)));
    }

    bool parseCall(const TToken &name)
    {
        int32_t count = 0;
        if (sameName(name.text, "if", 2)) {
            // c, jump-if-zero ELSE, t, jump END, ELSE: e, END:
            int32_t toElse = -1;
            int32_t toEnd = -1;
            const int32_t depthBefore = FDepth;
            // "if(0, 7, 9)" becomes 0: push 0, 1: jump-if-zero 4, 2: push 7, 3: jump 5, 4: push 9.
            // The run goes 0, 1, 4 and yields 9. Only the chosen branch runs, so "if(b, a / b, 0)"
            // does not divide when b is 0.
            const bool ok = parseArguments(name, count, [&](int32_t index, bool before) {
                if (index > 2)
                    return before ? wrongArgumentCount(name, "3 arguments") : false;
                if (before && index == 2) {
                    // The jump that ends the then branch has to be added before toElse is patched,
                    // so that the else branch starts behind it.
                    toEnd = addInstruction(ocJump);
                    patch(toElse);
                    FDepth = depthBefore; // the else branch starts where the then branch did
                } else if (!before && index == 0) {
                    toElse = addInstruction(ocJumpIfZero);
                    pop();
                } else if (!before && index == 2) {
                    patch(toEnd);
                }
                return true;
            });
            if (!ok)
                return false;
            // With fewer arguments a jump may still lack its target; failing here makes
            // compileProgram discard that code.
            if (count != 3)
                return wrongArgumentCount(name, "3 arguments");
            return true;
        }
        TOpCode code;
        int32_t minCount, maxCount;
        if (sameName(name.text, "abs", 3)) {
            code = ocAbs;
            minCount = maxCount = 1;
        } else if (sameName(name.text, "sqrt", 4)) {
            code = ocSqrt;
            minCount = maxCount = 1;
        } else if (sameName(name.text, "min", 3)) {
            code = ocMin;
            minCount = 2;
            maxCount = std::numeric_limits<int32_t>::max();
        } else if (sameName(name.text, "max", 3)) {
            code = ocMax;
            minCount = 2;
            maxCount = std::numeric_limits<int32_t>::max();
        } else {
            return fail(QStringLiteral("Unknown function \"%1\" at position %2").arg(name.text).arg(name.position + 1));
        }
        const char *expected = minCount == 1 ? "1 argument" : "2 or more arguments";
        const bool ok = parseArguments(name, count, [&](int32_t index, bool before) {
            if (before && index >= maxCount)
                return wrongArgumentCount(name, expected);
            // min and max fold their arguments pairwise as they come.
            if (!before && index >= 1 && minCount == 2) {
                // "min(4, 2, 3)" becomes push 4, push 2, min, push 3, min. Folding at once keeps
                // the stack two deep for plain numbers, however many arguments there are.
                addInstruction(code);
                pop();
            }
            return true;
        });
        if (!ok)
            return false;
        if (count < minCount)
            return wrongArgumentCount(name, expected);
        // min and max have already been folded; abs and sqrt add their instruction once their
        // single argument is complete.
        if (minCount == 1)
            addInstruction(code);
        return true;
    }

    const QString &FText;
    const TNameScope &FScope;
    TFormulaProgram &FProgram;
    qsizetype FPos = 0;
    TToken FToken;
    int32_t FDepth = 0;
    int32_t FMaxDepth = 0;
    int32_t FNesting = 0;
};

// Returns a program even on failure, marked by a non-empty error, so that run can report why the
// formula is unusable each time it is calculated.
std::unique_ptr<TFormulaProgram> compileProgram(const QString &expression, const TNameScope &scope)
{
    auto program = std::make_unique<TFormulaProgram>();
    program->variables = scope.variables;
    TCompiler compiler(expression, scope, *program);
    if (!compiler.compile()) {
        // Code from a failed parse may contain jumps without a target, so none of it is kept.
        program->code.clear();
        program->stack.clear();
        if (program->error.isEmpty())
            program->error = QStringLiteral("The expression cannot be read");
    }
    return program;
}

// Rounds to the nearest integer, ties to even, and keeps the value inside 32 bits.
int32_t toInteger(double value)
{
    const double rounded = std::nearbyint(value);
    // The limits are tested before the cast, because converting a double outside the int32_t range
    // is undefined. NaN does not get here, since run returns finite values only.
    if (rounded >= 2147483647.0)
        return 2147483647;
    // The lowest value is written as a subtraction because 2147483648 does not fit an int, so
    // negating that literal would not give an int constant.
    if (rounded <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(rounded);
}

int32_t clip(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : (value > high ? high : value);
}

} // namespace

TFormulaEvaluator::TFormulaEvaluator() = default;

// Defined here, where TFormulaProgram is complete, because destroying the programs needs the full
// type.
TFormulaEvaluator::~TFormulaEvaluator() = default;

void TFormulaEvaluator::initialize()
{
    FIndexed.reset();
    for (auto &program : FRgb)
        program.reset();
    for (auto &program : FHsb)
        program.reset();
    FDynamic.reset();
    FError.clear();
}

void TFormulaEvaluator::resetError()
{
    FError.clear();
}

// The new program replaces the old one even when it fails to compile, so the previous formula is
// gone and calculateIndexed returns 0 with the error.
void TFormulaEvaluator::prepareIndexed(const QString &expression)
{
    TNameScope scope;
    scope.fixedNames = indexedNames;
    scope.fixedCount = static_cast<int32_t>(std::size(indexedNames));
    FIndexed = compileProgram(expression, scope);
    if (!FIndexed->error.isEmpty())
        FError = FIndexed->error;
}

void TFormulaEvaluator::prepareRgb(int32_t channel, const QString &expression)
{
    // A wrong channel is reported without touching the three stored programs.
    if (channel < 0 || channel > 2) {
        FError = badChannelText();
        return;
    }
    TNameScope scope;
    scope.fixedNames = rgbNames;
    scope.fixedCount = static_cast<int32_t>(std::size(rgbNames));
    FRgb[static_cast<size_t>(channel)] = compileProgram(expression, scope);
    if (!FRgb[static_cast<size_t>(channel)]->error.isEmpty())
        FError = FRgb[static_cast<size_t>(channel)]->error;
}

void TFormulaEvaluator::prepareHsb(int32_t channel, const QString &expression)
{
    if (channel < 0 || channel > 2) {
        FError = badChannelText();
        return;
    }
    TNameScope scope;
    scope.fixedNames = hsbNames;
    scope.fixedCount = static_cast<int32_t>(std::size(hsbNames));
    FHsb[static_cast<size_t>(channel)] = compileProgram(expression, scope);
    if (!FHsb[static_cast<size_t>(channel)]->error.isEmpty())
        FError = FHsb[static_cast<size_t>(channel)]->error;
}

// A null table or a count of 0 or less leaves no names, so only formulas made of constants
// compile. The table is kept by pointer and must stay alive until the formula is replaced or
// dropped.
bool TFormulaEvaluator::prepareDynamicFloat(const QString &expression, const TFormulaVariable *variables,
                                            int32_t count)
{
    TNameScope scope;
    if (variables && count > 0) {
        scope.variables = variables;
        scope.variableCount = count;
    }
    FDynamic = compileProgram(expression, scope);
    if (!FDynamic->error.isEmpty()) {
        FError = FDynamic->error;
        return false;
    }
    return true;
}

// Each failure returns 0, which is also a valid result, so only FError tells them apart. A program
// that failed to compile sets its error again on each call, even after resetError.
double TFormulaEvaluator::run(TFormulaProgram *program, const double *arguments)
{
    if (!program) {
        FError = notPreparedText();
        return 0;
    }
    if (!program->error.isEmpty()) {
        FError = program->error;
        return 0;
    }
    // The stack was sized for this program when it was compiled.
    double *stack = program->stack.data();
    const TInstruction *code = program->code.data();
    const int32_t codeSize = static_cast<int32_t>(program->code.size());
    // Starting from an empty stack makes values left by an earlier or aborted run harmless,
    // because each slot is written before it is read.
    int32_t top = -1;
    int32_t pc = 0;
    while (pc < codeSize) {
        const TInstruction &instruction = code[pc++];
        switch (instruction.code) {
        case ocConst:
            stack[++top] = instruction.value;
            break;
        case ocArgument:
            stack[++top] = arguments[instruction.operand];
            break;
        case ocVariable:
            stack[++top] = program->variables[instruction.operand].value;
            break;
        case ocNegate:
            stack[top] = -stack[top];
            break;
        case ocNot:
            stack[top] = stack[top] == 0 ? 1.0 : 0.0;
            break;
        case ocToBool:
            stack[top] = stack[top] != 0 ? 1.0 : 0.0;
            break;
        case ocAdd:
            --top;
            stack[top] += stack[top + 1];
            break;
        case ocSubtract:
            --top;
            stack[top] -= stack[top + 1];
            break;
        case ocMultiply:
            --top;
            stack[top] *= stack[top + 1];
            break;
        case ocDivide:
            --top;
            // Tested first because dividing doubles by zero would give an infinity or NaN instead
            // of stopping, and the message would then be less exact.
            if (stack[top + 1] == 0) {
                FError = divisionByZeroText();
                return 0;
            }
            stack[top] /= stack[top + 1];
            break;
        case ocModulo:
            --top;
            if (stack[top + 1] == 0) {
                FError = moduloByZeroText();
                return 0;
            }
            // The result takes the sign of the left value and keeps fractions: -7 mod 3 is -1 and
            // 5.5 mod 2 is 1.5.
            stack[top] = std::fmod(stack[top], stack[top + 1]);
            break;
        case ocEqual:
            --top;
            stack[top] = stack[top] == stack[top + 1] ? 1.0 : 0.0;
            break;
        case ocNotEqual:
            --top;
            stack[top] = stack[top] != stack[top + 1] ? 1.0 : 0.0;
            break;
        case ocLess:
            --top;
            stack[top] = stack[top] < stack[top + 1] ? 1.0 : 0.0;
            break;
        case ocLessEqual:
            --top;
            stack[top] = stack[top] <= stack[top + 1] ? 1.0 : 0.0;
            break;
        case ocGreater:
            --top;
            stack[top] = stack[top] > stack[top + 1] ? 1.0 : 0.0;
            break;
        case ocGreaterEqual:
            --top;
            stack[top] = stack[top] >= stack[top + 1] ? 1.0 : 0.0;
            break;
        case ocAbs:
            stack[top] = std::fabs(stack[top]);
            break;
        case ocSqrt:
            if (stack[top] < 0) {
                FError = negativeRootText();
                return 0;
            }
            stack[top] = std::sqrt(stack[top]);
            break;
        case ocMin:
            --top;
            if (stack[top + 1] < stack[top])
                stack[top] = stack[top + 1];
            break;
        case ocMax:
            --top;
            if (stack[top + 1] > stack[top])
                stack[top] = stack[top + 1];
            break;
        case ocJump:
            pc = instruction.operand;
            break;
        case ocJumpIfZero:
            // The condition is popped whether or not the jump is taken, which matches the single
            // pop counted by the compiler.
            if (stack[top--] == 0)
                pc = instruction.operand;
            break;
        case ocJumpIfNotZero:
            if (stack[top--] != 0)
                pc = instruction.operand;
            break;
        }
    }
    // Each path through the code leaves one value, in the lowest slot. Only this final value is
    // tested, so an overflow along the way is reported only if it still shows in the result.
    const double result = stack[0];
    if (!std::isfinite(result)) {
        FError = notFiniteText();
        return 0;
    }
    return result;
}

int32_t TFormulaEvaluator::calculateIndexed(int32_t a, int32_t b, int32_t x, int32_t y, int32_t wi, int32_t he,
                                            int32_t bx, int32_t by, int32_t bwi, int32_t bhe, int32_t gs, int32_t ge,
                                            int32_t fg, int32_t bg)
{
    // The order must match indexedNames, since ocArgument reads by position.
    const double arguments[] = {double(a),   double(b),  double(x),  double(y),  double(wi), double(he), double(bx),
                                double(by),  double(bwi), double(bhe), double(gs), double(ge), double(fg), double(bg)};
    return toInteger(run(FIndexed.get(), arguments));
}

int32_t TFormulaEvaluator::calculateRgb(int32_t channel, int32_t a, int32_t b, int32_t ar, int32_t ag, int32_t ab,
                                        int32_t br, int32_t bg, int32_t bb, int32_t x, int32_t y, int32_t wi,
                                        int32_t he, int32_t bx, int32_t by, int32_t bwi, int32_t bhe, int32_t gs,
                                        int32_t ge, int32_t fgr, int32_t fgg, int32_t fgb, int32_t bgr, int32_t bgg,
                                        int32_t bgb)
{
    if (channel < 0 || channel > 2) {
        FError = badChannelText();
        return 0;
    }
    const double arguments[maxArguments] = {
        double(a),  double(b),  double(ar),  double(ag),  double(ab), double(br), double(bg),  double(bb),
        double(x),  double(y),  double(wi),  double(he),  double(bx), double(by), double(bwi), double(bhe),
        double(gs), double(ge), double(fgr), double(fgg), double(fgb), double(bgr), double(bgg), double(bgb)};
    // Rounding comes before clipping: 254.5 goes to the even 254, 300 becomes 255 and -4 becomes
    // 0. A failed run also gives 0.
    return clip(toInteger(run(FRgb[static_cast<size_t>(channel)].get(), arguments)), 0, 255);
}

int32_t TFormulaEvaluator::calculateHsb(int32_t channel, int32_t a, int32_t b, int32_t ah, int32_t as, int32_t ab,
                                        int32_t bh, int32_t bs, int32_t bb, int32_t x, int32_t y, int32_t wi,
                                        int32_t he, int32_t bx, int32_t by, int32_t bwi, int32_t bhe, int32_t gs,
                                        int32_t ge, int32_t fgh, int32_t fgs, int32_t fgb, int32_t bgh, int32_t bgs,
                                        int32_t bgb)
{
    if (channel < 0 || channel > 2) {
        FError = badChannelText();
        return 0;
    }
    const double arguments[maxArguments] = {
        double(a),  double(b),  double(ah),  double(as),  double(ab), double(bh), double(bs),  double(bb),
        double(x),  double(y),  double(wi),  double(he),  double(bx), double(by), double(bwi), double(bhe),
        double(gs), double(ge), double(fgh), double(fgs), double(fgb), double(bgh), double(bgs), double(bgb)};
    const int32_t value = toInteger(run(FHsb[static_cast<size_t>(channel)].get(), arguments));
    // Channel 0 is an angle and wraps instead of being clipped: 725 becomes 5, and -30, whose
    // remainder is still -30, becomes 330. The other two channels are limited to 0..100.
    if (channel == 0) {
        const int32_t hue = value % 360;
        return hue < 0 ? hue + 360 : hue;
    }
    return clip(value, 0, 100);
}

double TFormulaEvaluator::calculateDynamicFloat()
{
    // No arguments are needed: prepareDynamicFloat compiles without fixed names, so the code
    // contains no ocArgument. The result is returned without rounding or clipping.
    return run(FDynamic.get(), nullptr);
}
