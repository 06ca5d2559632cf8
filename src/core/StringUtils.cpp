/*
 * Converts between text and other forms: delimited lists, hexadecimal digits, padded integers,
 * colour descriptions, captions with shortcuts, text bytes and stored reals. The functions keep no
 * state between calls apart from two patterns compiled once for captions. The colour text builds
 * on the hexadecimal one, and the caption function joins the pattern class with the shortcut's
 * text. A failed compile or substitution in the regular-expression library is thrown as
 * std::runtime_error.
 */
#include "core/StringUtils.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QByteArray>
#include <QLocale>
#include <QStringDecoder>

#include <memory>
#include <stdexcept>

namespace {

// A compiled PCRE2 pattern (UTF-8 mode), freed with its owner.
class TPattern {
public:
    explicit TPattern(const char *pattern)
    {
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF,
                              &errorCode, &errorOffset, nullptr);
        if (!FCode)
            throw std::runtime_error("invalid regular expression");
    }
    ~TPattern() { pcre2_code_free(FCode); }
    TPattern(const TPattern &) = delete;
    TPattern &operator=(const TPattern &) = delete;

    bool isMatch(const QString &subject) const
    {
        const QByteArray utf8 = subject.toUtf8();
        std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> matchData(
            pcre2_match_data_create_from_pattern(FCode, nullptr), &pcre2_match_data_free);
        if (!matchData)
            throw std::runtime_error("out of memory for a regular-expression match");
        // The pattern may match anywhere in the subject. Negative results stand for no match as
        // well as for errors, so an error also reads as false.
        return pcre2_match(FCode, reinterpret_cast<PCRE2_SPTR>(utf8.constData()), utf8.size(), 0, 0,
                           matchData.get(), nullptr) >= 0;
    }

    // Replaces every match, the replacement in PCRE2's "$n" syntax.
    QString replaceAll(const QString &subject, const QString &replacement) const
    {
        const QByteArray utf8 = subject.toUtf8();
        const QByteArray repl = replacement.toUtf8();
        // With the overflow option a buffer that is too small makes PCRE2 work out the length
        // needed, its closing zero included, and leave it in outLength. The second attempt
        // therefore fits; on success outLength leaves the zero out.
        const uint32_t options = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
        QByteArray out(utf8.size() + repl.size() + 64, Qt::Uninitialized);
        for (int attempt = 0; attempt < 2; ++attempt) {
            PCRE2_SIZE outLength = static_cast<PCRE2_SIZE>(out.size());
            const int rc = pcre2_substitute(FCode, reinterpret_cast<PCRE2_SPTR>(utf8.constData()), utf8.size(), 0,
                                            options, nullptr, nullptr, reinterpret_cast<PCRE2_SPTR>(repl.constData()),
                                            repl.size(), reinterpret_cast<PCRE2_UCHAR *>(out.data()), &outLength);
            if (rc >= 0)
                return QString::fromUtf8(out.constData(), static_cast<qsizetype>(outLength));
            if (rc != PCRE2_ERROR_NOMEMORY)
                break;
            out.resize(static_cast<qsizetype>(outLength) + 1);
        }
        throw std::runtime_error("regular-expression substitution failed");
    }

private:
    pcre2_code *FCode = nullptr;
};

const char hexDigits[] = "0123456789ABCDEF";

// "$" starts a group reference in a PCRE2 replacement; literal text must double it.
QString escapeReplacement(const QString &text)
{
    QString result = text;
    result.replace(QLatin1Char('$'), QLatin1String("$$"));
    return result;
}

} // namespace

QStringList splitToStringList(const QString &text, QChar delimiter)
{
    QStringList result;
    const qsizetype n = text.size();
    qsizetype p = 0;
    // With a comma as delimiter, a,"b,c", gives three parts: a, then b,c and then an empty one.
    // Every pass moves p forward over a part, a delimiter or both, so the loop ends; an empty text
    // gives an empty list, not one empty part.
    while (p < n) {
        QString part;
        if (text[p] == QLatin1Char('"')) {
            // Quoted part: up to the closing quote (or the end), "" standing for one quote. Text
            // after the closing quote and before the next delimiter makes a part of its own.
            ++p;
            while (p < n) {
                if (text[p] == QLatin1Char('"')) {
                    if (p + 1 < n && text[p + 1] == QLatin1Char('"')) {
                        part += QLatin1Char('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                part += text[p++];
            }
        } else {
            const qsizetype start = p;
            while (p < n && text[p] != delimiter)
                ++p;
            part = text.mid(start, p - start);
        }
        result.append(part);
        if (p < n && text[p] == delimiter) {
            if (p + 1 == n)
                result.append(QString()); // a trailing delimiter leaves an empty last part
            ++p;
        }
    }
    return result;
}

QString getColorInfoText(int32_t index, int32_t r, int32_t g, int32_t b, bool alphaPlane, int32_t alpha)
{
    QString result = QString::number(index) + QLatin1Char('/');
    if (!alphaPlane) {
        result += QString::number(r) + QLatin1Char(',') + QString::number(g) + QLatin1Char(',') + QString::number(b) +
                  QLatin1String(" #") + intToHexText(r, 1) + intToHexText(g, 1) + intToHexText(b, 1);
    } else {
        result += QString::number(r) + QLatin1String(" #") + intToHexText(r, 1);
    }
    if (alpha != -1) {
        // The division drops the fraction: 128 * 100 / 255 gives 50, and the hexadecimal digits of
        // 128 are 80.
        result += QLatin1String(", ") + QString::number(alpha * 100 / 255) + QLatin1String(" $") +
                  QString::number(static_cast<uint32_t>(alpha), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return result;
}

QString intToHexText(int32_t value, int32_t byteCount)
{
    QString result;
    if (byteCount <= 0)
        return result;
    result.reserve(byteCount * 2);
    // 64-bit shifts: bytes above the 32-bit value read as zero instead of wrapping the shift count.
    const uint64_t v = static_cast<uint32_t>(value);
    // For -2 and two bytes the passes take FF and then FE, giving FFFE. Five bytes of -1 give
    // 00FFFFFFFF, as v is widened without its sign.
    for (int32_t i = byteCount - 1; i >= 0; --i) {
        const unsigned byte = i < 8 ? static_cast<unsigned>((v >> (8 * i)) & 0xFF) : 0u;
        result += QLatin1Char(hexDigits[byte >> 4]);
        result += QLatin1Char(hexDigits[byte & 0x0F]);
    }
    return result;
}

void bytesToHexText(const uint8_t *buffer, int32_t count, QString &text)
{
    text.clear();
    if (count <= 0 || !buffer)
        return;
    text.resize(static_cast<qsizetype>(count) * 2);
    QChar *out = text.data();
    for (int32_t i = 0; i < count; ++i) {
        *out++ = QLatin1Char(hexDigits[buffer[i] >> 4]);
        *out++ = QLatin1Char(hexDigits[buffer[i] & 0x0F]);
    }
}

int32_t hexTextToBytes(const QString &text, uint8_t *buffer, int32_t capacity)
{
    if (!buffer || capacity <= 0)
        return 0;
    const QString upper = text.toUpper();
    // Counted after upper-casing, which can change the length of a text (ß becomes SS), so that
    // the indices below stay inside upper.
    const qsizetype pairs = upper.size() / 2;
    const int32_t count = pairs < capacity ? static_cast<int32_t>(pairs) : capacity;
    auto digit = [](QChar c) -> uint32_t {
        const uint32_t code = c.unicode();
        return code <= 64 ? code - 48 : code - 55;
    };
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t high = digit(upper[2 * i]);
        const uint32_t low = digit(upper[2 * i + 1]);
        // "7f" becomes 7 * 16 + 15 = 127. Characters that are no hexadecimal digits give a value
        // too, not an error: "4G" is 4 * 16 + 16 = 80. The cast keeps the low eight bits.
        buffer[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return count;
}

QString intToZeroPaddedText(int32_t value, int32_t minimumLength)
{
    return QString::number(value).rightJustified(minimumLength, QLatin1Char('0'));
}

QString setCaptionShortCut(const QString &caption, TShortCut shortCut)
{
    static const TPattern parenthesisedPart(R"(\([^\)]*\))");
    // The greedy first group reaches as far as it can, so the second one holds the last
    // parenthesised part: in "Zoom (in) (Ctrl+I)" that is "(Ctrl+I)", and the first keeps "Zoom
    // (in) ". Both patterns are static and so compiled on the first call only.
    static const TPattern lastParenthesisedPart(R"((.*)(\([^\)]*\))(.*))");

    QString s;
    if (shortCut != 0)
        s = QLatin1Char('(') + shortCutToText(shortCut) + QLatin1Char(')');
    // Groups 1 and 3 put back the text before and after the old part; with shortcut 0 s is empty,
    // so only they remain.
    if (parenthesisedPart.isMatch(caption))
        return lastParenthesisedPart.replaceAll(caption, QLatin1String("${1}") + escapeReplacement(s) +
                                                              QLatin1String("${3}"));
    return caption + QLatin1Char(' ') + s;
}

QString decodeAnsiText(const QByteArray &bytes)
{
    // Stateless: a multi-byte sequence cut off at the end counts as an error, not as pending input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Windows-1252: Latin-1 except for 0x80-0x9F; the five unassigned codes keep their value.
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // Decoding starts again from the bytes, one character for each, replacing what the UTF-8
    // attempt left in text. A lone 0xE9 at the end of the bytes, for instance, fails as UTF-8 and
    // becomes U+00E9 here.
    text.resize(bytes.size());
    QChar *out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        *out++ = (byte >= 0x80 && byte < 0xA0) ? QChar(high[byte - 0x80]) : QChar(byte);
    }
    return text;
}

QString storedRealText(double value)
{
    // The shortest text that reads back as the same double, so 0.1 is stored as 0.1 and not with
    // 17 digits.
    return QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest);
}

bool readStoredReal(const QString &text, double &value)
{
    // "1,5" becomes "1.5" and "1,234" becomes "1.234". "1,234.5" and "1,2,3" keep their commas,
    // which the C locale would take for group separators; the number option below makes them fail
    // instead.
    QString c = text.trimmed();
    if (c.count(QLatin1Char(',')) == 1 && !c.contains(QLatin1Char('.')))
        c.replace(QLatin1Char(','), QLatin1Char('.'));
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double read = locale.toDouble(c, &ok);
    if (ok)
        value = read;
    return ok;
}
