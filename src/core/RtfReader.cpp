/*
 * Turns RTF bytes into formatted text in a QTextDocument; bold, italic, underline, colours and
 * hyperlinks are kept, while fonts, sizes and layout words have no effect. readRtf checks the
 * header and hands the bytes to a parser made for that one call, which walks them once from front
 * to back. Braces push and pop a stack of group states, control words change the top state, and
 * text goes through addText, which gathers it until the format changes or a paragraph ends. The
 * colour table and the field instruction live outside that stack, since text that comes after
 * their groups have closed still needs them.
 */
#include "core/RtfReader.h"

#include "core/StringUtils.h"

#include <QColor>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace {

// Where a group's text goes: into the document, nowhere, into the colour table's entries, or into
// the instruction that later yields a link.
enum TDestination : uint8_t { dText, dSkip, dColorTable, dFieldInstruction };

// The settings that end with their group. An opening brace copies the whole state and the closing
// one drops the copy, so {\b x}y shows x bold and y normal without a word that switches bold off.
struct TGroupState {
    TDestination destination = dText;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int32_t color = 0; // index into the colour table; 0 is the default colour
    QString link;
    int32_t unicodeSkip = 1;
};

// Control words longer than this are no control words of the format; numbers are cut to fit.
constexpr int maxControlWordLength = 32;
constexpr int maxParameterDigits = 10;

// Good for a single run: run does not reset the stack, the counters or the colours, so each
// document needs a parser of its own.
class TRtfParser {
public:
    TRtfParser(QTextDocument &document, int32_t maxCharacters)
        : FCursor(&document), FMaxCharacters(maxCharacters)
    {
    }

    TRtfReadResult run(const QByteArray &data);

private:
    void controlWord(const QByteArray &word, bool hasParameter, int32_t parameter);
    void addText(const QString &text);
    void addChar(QChar c) { addText(QString(c)); }
    void flush();
    void newParagraph();
    QTextCharFormat currentFormat() const;

    QTextCursor FCursor;
    int32_t FMaxCharacters;
    int32_t FCharacters = 0;
    bool FTruncated = false;
    // Holds one base state from the start, which no closing brace removes, so back() is valid
    // throughout.
    std::vector<TGroupState> FStates{TGroupState{}};
    int32_t FSkippedDepth = 0; // groups opened inside one nested too deep
    // Text gathered but not yet inserted, all of it in FPendingFormat.
    QString FPending;
    QTextCharFormat FPendingFormat;
    // The state FPendingFormat was built from; addText compares new text against it.
    TGroupState FPendingState;
    bool FHasPendingFormat = false;
    std::vector<QColor> FColors;
    int32_t FRed = 0, FGreen = 0, FBlue = 0;
    // Tells an empty table entry (the default colour) from black, as all three components are 0 in
    // both.
    bool FColorComponentSet = false;
    // Not part of the group state: the instruction's group is already closed when the result group
    // asks for the link.
    QString FFieldInstruction;
    int32_t FPendingUnicodeSkip = 0;
    bool FStarredGroup = false; // "\*" seen at the start of the current group
    bool FFirstBlock = true;
};

// Groups left open at the end of the data are accepted: what was gathered is flushed and shown.
// Once the character limit is hit the walk goes on, but addText and newParagraph insert nothing
// more.
TRtfReadResult TRtfParser::run(const QByteArray &data)
{
    TRtfReadResult result;
    QTextDocument &document = *FCursor.document();
    document.clear();
    // The news is shown read-only: no undo steps, and one edit block for the whole text.
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    FCursor = QTextCursor(&document);
    FCursor.beginEditBlock();
    const qsizetype n = data.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = data[i];
        if (FSkippedDepth > 0) {
            // Inside a group nested too deep: only the braces count (escaped ones are text).
            if (c == '\\' && i + 1 < n)
                i += 2;
            else {
                if (c == '{')
                    ++FSkippedDepth;
                else if (c == '}')
                    --FSkippedDepth;
                ++i;
            }
            continue;
        }
        if (c == '{') {
            ++i;
            // The rtf group itself is depth 1.
            if (int32_t(FStates.size()) > maxRtfGroupDepth) {
                FSkippedDepth = 1;
                continue;
            }
            // The copy includes the destination, so groups nested in a skipped one are skipped as
            // well.
            FStates.push_back(FStates.back());
            FStarredGroup = false;
            FPendingUnicodeSkip = 0;
            continue;
        }
        if (c == '}') {
            ++i;
            FPendingUnicodeSkip = 0;
            // A surplus closing brace is ignored. Pending text need not be flushed here, because
            // it carries its own format and the next addText compares that with the restored
            // state.
            if (FStates.size() > 1)
                FStates.pop_back();
            continue;
        }
        if (c == '\\') {
            ++i;
            if (i >= n)
                break;
            const char next = data[i];
            if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) {
                const qsizetype start = i;
                while (i < n && ((data[i] >= 'a' && data[i] <= 'z') || (data[i] >= 'A' && data[i] <= 'Z')))
                    ++i;
                QByteArray word = data.mid(start, std::min<qsizetype>(i - start, maxControlWordLength));
                bool hasParameter = false;
                bool negative = false;
                int64_t parameter = 0;
                // A minus is a sign when a digit follows; in \b-x it stays behind as text.
                if (i < n && data[i] == '-' && i + 1 < n && data[i + 1] >= '0' && data[i + 1] <= '9') {
                    negative = true;
                    ++i;
                }
                int digits = 0;
                while (i < n && data[i] >= '0' && data[i] <= '9') {
                    if (digits++ < maxParameterDigits)
                        parameter = parameter * 10 + (data[i] - '0');
                    hasParameter = true;
                    ++i;
                }
                if (i < n && data[i] == ' ')
                    ++i; // the delimiter belongs to the control word
                parameter = std::clamp<int64_t>(negative ? -parameter : parameter, INT32_MIN, INT32_MAX);
                controlWord(word, hasParameter, int32_t(parameter));
                continue;
            }
            ++i;
            switch (next) {
            case '\'': {
                if (i + 2 <= n) {
                    bool ok = false;
                    const int byte = data.mid(i, 2).toInt(&ok, 16);
                    i += 2;
                    if (ok) {
                        if (FPendingUnicodeSkip > 0)
                            --FPendingUnicodeSkip;
                        else
                            addText(decodeAnsiText(QByteArray(1, char(byte))));
                    }
                } else {
                    i = n;
                }
                break;
            }
            case '*':
                // The control word that follows names an ignorable destination.
                FStarredGroup = true;
                break;
            case '~':
                addChar(QChar(0x00A0));
                break;
            case '-':
                break; // optional hyphen
            case '_':
                addChar(QChar(0x2011));
                break;
            case '\\':
            case '{':
            case '}':
                addChar(QLatin1Char(next));
                break;
            case '\r':
            case '\n':
                // A backslash before a line break means \par. Of a CR LF pair the LF is left for
                // the next turn, which ignores it, so one paragraph results.
                newParagraph();
                break;
            default:
                break;
            }
            continue;
        }
        ++i;
        if (c == '\r' || c == '\n' || c == '\0')
            continue;
        if (FPendingUnicodeSkip > 0) {
            --FPendingUnicodeSkip;
            continue;
        }
        if (FStates.back().destination == dColorTable) {
            if (c == ';') {
                // Each semicolon ends an entry. \colortbl;\red255; stores an invalid colour at
                // index 0 and red at index 1, so \cf1 selects red.
                FColors.push_back(FColorComponentSet ? QColor(FRed, FGreen, FBlue) : QColor());
                FRed = FGreen = FBlue = 0;
                FColorComponentSet = false;
            }
            continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            addText(decodeAnsiText(QByteArray(1, c)));
            continue;
        }
        // A run of plain ASCII goes in at once.
        const qsizetype start = i - 1;
        while (i < n && static_cast<unsigned char>(data[i]) < 0x80 && data[i] != '\\' && data[i] != '{' &&
               data[i] != '}' && data[i] != '\r' && data[i] != '\n' && data[i] != '\0')
            ++i;
        addText(QString::fromLatin1(data.constData() + start, i - start));
    }
    flush();
    FCursor.endEditBlock();
    document.setUndoRedoEnabled(undo);
    result.isRtf = true;
    result.truncated = FTruncated;
    return result;
}

// Applies one control word to the innermost group. The order of the tests matters: a skipped group
// ignores all words, and destinations are settled before words that add characters or change the
// format. The reference to the top state holds because nothing called from here pushes onto the
// stack.
void TRtfParser::controlWord(const QByteArray &word, bool hasParameter, int32_t parameter)
{
    TGroupState &state = FStates.back();
    const bool starred = FStarredGroup;
    FStarredGroup = false;
    if (state.destination == dSkip)
        return;
    // Destinations.
    if (word == "fonttbl" || word == "stylesheet" || word == "info" || word == "pict" || word == "object" ||
        word == "header" || word == "footer" || word == "listtable" || word == "listoverridetable" ||
        word == "rsidtbl" || word == "generator" || word == "themedata" || word == "latentstyles" ||
        word == "datastore" || word == "xmlnstbl" || word == "filetbl" || word == "revtbl") {
        state.destination = dSkip;
        return;
    }
    // Has to come before the test for the star: the instruction is commonly written {\*\fldinst
    // ...} and would be skipped along with its link.
    if (word == "fldinst") {
        state.destination = dFieldInstruction;
        return;
    }
    // An ignorable destination this reader does not know.
    if (starred) {
        state.destination = dSkip;
        return;
    }
    if (word == "colortbl") {
        state.destination = dColorTable;
        FColors.clear();
        return;
    }
    // Inside the table no word gets past this block, so none can add text or change a format.
    if (state.destination == dColorTable) {
        const int32_t value = std::clamp(parameter, 0, 255);
        if (word == "red")
            FRed = value;
        else if (word == "green")
            FGreen = value;
        else if (word == "blue")
            FBlue = value;
        else
            return;
        FColorComponentSet = true;
        return;
    }
    if (word == "field") {
        // Without this, a field lacking an instruction would take over the link of the field
        // before it.
        FFieldInstruction.clear();
        return;
    }
    if (word == "fldrslt") {
        state.destination = dText;
        static const QRegularExpression hyperlink(QStringLiteral("HYPERLINK\\s+\"([^\"]*)\""),
                                                  QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = hyperlink.match(FFieldInstruction);
        // Without a quoted target the link becomes empty, which also ends one inherited from an
        // outer group. As part of the group state, the link ends with the result's closing brace.
        state.link = match.hasMatch() ? match.captured(1).trimmed() : QString();
        return;
    }
    // Characters.
    if (word == "par") {
        newParagraph();
    } else if (word == "line") {
        addChar(QChar(QChar::LineSeparator));
    } else if (word == "tab") {
        addChar(QLatin1Char('\t'));
    } else if (word == "emdash") {
        addChar(QChar(0x2014));
    } else if (word == "endash") {
        addChar(QChar(0x2013));
    } else if (word == "bullet") {
        addChar(QChar(0x2022));
    } else if (word == "lquote") {
        addChar(QChar(0x2018));
    } else if (word == "rquote") {
        addChar(QChar(0x2019));
    } else if (word == "ldblquote") {
        addChar(QChar(0x201C));
    } else if (word == "rdblquote") {
        addChar(QChar(0x201D));
    } else if (word == "u" && hasParameter) {
        // A signed 16-bit code unit, followed by its fallback characters; a number out of that
        // range names no character.
        if (parameter >= -32768 && parameter <= 65535)
            addChar(QChar(char16_t(parameter < 0 ? parameter + 65536 : parameter)));
        FPendingUnicodeSkip = state.unicodeSkip;
    } else if (word == "uc") {
        state.unicodeSkip = std::clamp(parameter, 0, 8);
    // Character formats.
    } else if (word == "b") {
        state.bold = !hasParameter || parameter != 0;
    } else if (word == "i") {
        state.italic = !hasParameter || parameter != 0;
    } else if (word == "ul") {
        state.underline = !hasParameter || parameter != 0;
    } else if (word == "ulnone") {
        state.underline = false;
    } else if (word == "cf") {
        state.color = std::max(0, parameter);
    } else if (word == "plain") {
        // The link is left alone, as it belongs to the field and not to the character format.
        state.bold = state.italic = state.underline = false;
        state.color = 0;
    }
    // Every other word (fonts, sizes, paragraph layout, unknown words) changes nothing shown.
}

QTextCharFormat TRtfParser::currentFormat() const
{
    const TGroupState &state = FStates.back();
    QTextCharFormat format;
    format.setFontWeight(state.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(state.italic);
    format.setFontUnderline(state.underline || !state.link.isEmpty());
    if (state.color > 0 && size_t(state.color) < FColors.size() && FColors[size_t(state.color)].isValid())
        format.setForeground(FColors[size_t(state.color)]);
    if (!state.link.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(state.link);
    }
    return format;
}

// Takes all text, decoded or plain, and routes it by the destination of the innermost group.
// Neighbouring pieces of equal format are joined, so the document gets one insertion for them
// instead of one per piece.
void TRtfParser::addText(const QString &text)
{
    const TDestination destination = FStates.back().destination;
    if (destination == dFieldInstruction) {
        // The instruction is short; anything longer is no link of ours.
        if (FFieldInstruction.size() < 4096)
            FFieldInstruction += text;
        return;
    }
    if (destination != dText || FTruncated || text.isEmpty())
        return;
    QString part = text;
    // With a limit of 10 and 8 characters in, "hello" is cut to "he" and the text counts as
    // truncated; text that ends exactly at the limit does not.
    if (FCharacters + part.size() > FMaxCharacters) {
        part.truncate(FMaxCharacters - FCharacters);
        FTruncated = true;
    }
    const TGroupState &state = FStates.back();
    const bool sameFormat = FHasPendingFormat && state.bold == FPendingState.bold &&
                            state.italic == FPendingState.italic && state.underline == FPendingState.underline &&
                            state.color == FPendingState.color && state.link == FPendingState.link;
    if (!sameFormat) {
        // The pending text must go in before its format is replaced.
        flush();
        FPendingFormat = currentFormat();
        FPendingState = state;
        FHasPendingFormat = true;
    }
    FPending += part;
    FCharacters += int32_t(part.size());
}

// The pending format and state survive, so equal text after a paragraph break uses them again.
void TRtfParser::flush()
{
    if (!FPending.isEmpty())
        FCursor.insertText(FPending, FPendingFormat);
    FPending.clear();
}

// A paragraph break counts as one character towards the limit. Pending text is inserted first, or
// it would land in the new paragraph.
void TRtfParser::newParagraph()
{
    if (FStates.back().destination != dText || FTruncated)
        return;
    if (FCharacters + 1 > FMaxCharacters) {
        FTruncated = true;
        return;
    }
    flush();
    FCursor.insertBlock();
    ++FCharacters;
}

} // namespace

// If the first 64 bytes, trimmed, do not begin with the header, the document stays untouched and a
// default result is returned; otherwise its old content is replaced. A negative limit counts as 0,
// so the first text or paragraph already marks the result as truncated.
TRtfReadResult readRtf(const QByteArray &data, QTextDocument &document, int32_t maxCharacters)
{
    // Leading white space before the header is tolerated.
    const QByteArray start = data.left(64).trimmed();
    if (!start.startsWith("{\\rtf"))
        return {};
    TRtfParser parser(document, std::max(0, maxCharacters));
    return parser.run(data);
}
