/*
 * Checks the text helpers of core/StringUtils.h for splitting, colour texts, hex in both
 * directions, zero padding, shortcut captions and byte decoding. The table-driven tests run each
 * row through one helper and stream a text of that row into the failure message, so a broken row
 * can be told from its neighbours. A round trip ties the two hex directions together, because what
 * bytesToHexText writes must be readable by hexTextToBytes.
 */
#include <gtest/gtest.h>

#include "core/StringUtils.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace {

TEST(StringUtilsSplit, StrictDelimiterAndQuotedParts)
{
    struct Case {
        QString text;
        QChar delimiter;
        QStringList expected;
    };
    // Two delimiters in a row, or one at either end, yield an empty part, while an empty text
    // yields no part at all. Inside quotes the delimiter is plain text and a doubled quote stands
    // for a single one.
    const std::vector<Case> cases = {
        {"a,b,c", ',', {"a", "b", "c"}},
        {" a , b", ',', {" a ", " b"}}, // blanks neither split nor get trimmed
        {"a b", ',', {"a b"}},
        {"", ',', {}},
        {"a,", ',', {"a", ""}},
        {",a", ',', {"", "a"}},
        {"a,,b", ',', {"a", "", "b"}},
        {"\"x,y\",z", ',', {"x,y", "z"}},
        {"\"say \"\"hi\"\"\",2", ',', {"say \"hi\"", "2"}},
        {"\"ab\"cd,e", ',', {"ab", "cd", "e"}}, // text after the closing quote is a part of its own
        {"\"open,end", ',', {"open,end"}},      // an unclosed quote runs to the end
        {"\"\",x", ',', {"", "x"}},
        {"proxy.local:8080", ':', {"proxy.local", "8080"}},
        {"http=a:1;https=b:2", ':', {"http=a", "1;https=b", "2"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(splitToStringList(c.text, c.delimiter), c.expected) << c.text.toStdString();
}

TEST(StringUtilsColorInfo, ColourAndAlphaPlaneTexts)
{
    struct Case {
        int32_t index, r, g, b;
        bool alphaPlane;
        int32_t alpha;
        QString expected;
    };
    // An alpha of -1 leaves the alpha part out, whereas 0 is a real value and is shown. The
    // percentage is alpha * 100 div 255, so 128 gives 12800 div 255 = 50.
    const std::vector<Case> cases = {
        {5, 255, 128, 0, false, -1, "5/255,128,0 #FF8000"},
        {5, 255, 128, 0, false, 128, "5/255,128,0 #FF8000, 50 $80"},
        {0, 0, 0, 0, false, 0, "0/0,0,0 #000000, 0 $00"},
        {255, 1, 2, 3, false, 255, "255/1,2,3 #010203, 100 $FF"},
        {9, 10, 11, 12, false, 5, "9/10,11,12 #0A0B0C, 1 $05"}, // 500 div 255 = 1
        {7, 200, 99, 99, true, -1, "7/200 #C8"},                 // green and blue are ignored
        {7, 200, 0, 0, true, 64, "7/200 #C8, 25 $40"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(getColorInfoText(c.index, c.r, c.g, c.b, c.alphaPlane, c.alpha), c.expected)
            << c.expected.toStdString();
}

TEST(StringUtilsHex, IntToHexText)
{
    struct Case {
        int32_t value, byteCount;
        QString expected;
    };
    // The low byteCount bytes are written, highest first: 6699 is 0x1A2B, so one byte keeps 2B.
    // Negative values show their two's complement, and a count of zero or less gives an empty
    // text.
    const std::vector<Case> cases = {
        {6699, 2, "1A2B"},  {6699, 1, "2B"},       {6699, 0, ""},       {255, -1, ""},
        {-1, 4, "FFFFFFFF"}, {-2, 2, "FFFE"},      {0xABCDEF, 3, "ABCDEF"},
        {0x12345678, 6, "000012345678"}, // bytes above the value read as zero
    };
    for (const Case &c : cases)
        EXPECT_EQ(intToHexText(c.value, c.byteCount), c.expected) << c.value << " " << c.byteCount;
}

TEST(StringUtilsHex, BytesToHexTextReplacesTheText)
{
    const uint8_t bytes[] = {0, 15, 255, 0xA5};
    QString text = QStringLiteral("old");
    bytesToHexText(bytes, 3, text);
    EXPECT_EQ(text, "000FFF");
    bytesToHexText(bytes + 3, 1, text);
    EXPECT_EQ(text, "A5");
    bytesToHexText(bytes, 0, text);
    EXPECT_EQ(text, "");
}

TEST(StringUtilsHex, HexTextToBytesReadsPairsAndStopsAtCapacity)
{
    struct Case {
        QString text;
        int32_t capacity;
        std::vector<uint8_t> expected;
    };
    const std::vector<Case> cases = {
        {"0aff", 8, {10, 255}},
        {"abc", 8, {171}},         // the last single character is dropped
        {"zz", 8, {83}},           // unchecked: 'Z' gives 35, 35 * 16 + 35 = 595, kept to 8 bits
        {"01020304", 2, {1, 2}},   // a longer stored text does not overrun the buffer
        {"", 8, {}},
        {"ff", 0, {}},
    };
    for (const Case &c : cases) {
        // The buffer is larger than the biggest capacity used, and 0xEE occurs in no expected
        // result, so a byte written too far shows up in the second loop.
        std::array<uint8_t, 10> buffer;
        buffer.fill(0xEE);
        const int32_t written = hexTextToBytes(c.text, buffer.data(), c.capacity);
        ASSERT_EQ(written, static_cast<int32_t>(c.expected.size())) << c.text.toStdString();
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(buffer[i], c.expected[i]) << c.text.toStdString() << " byte " << i;
        for (size_t i = c.expected.size(); i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], 0xEE) << c.text.toStdString() << " wrote past byte " << i;
    }
}

TEST(StringUtilsHex, BytesRoundTripThroughText)
{
    std::array<uint8_t, 256> bytes;
    // Descending values cover each byte value once and differ from their index everywhere.
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<uint8_t>(255 - i);
    QString text;
    bytesToHexText(bytes.data(), 256, text);
    ASSERT_EQ(text.size(), 512);
    std::array<uint8_t, 256> back{};
    // The text was written with upper-case digits, so lowering it checks that reading accepts both
    // cases.
    ASSERT_EQ(hexTextToBytes(text.toLower(), back.data(), 256), 256);
    EXPECT_EQ(back, bytes);
}

TEST(StringUtilsPadding, IntToZeroPaddedText)
{
    // The zeros go in front of the finished number text: -5 has two characters, so two zeros land
    // before its sign. A width that is too small cuts nothing off.
    EXPECT_EQ(intToZeroPaddedText(42, 4), "0042");
    EXPECT_EQ(intToZeroPaddedText(12345, 4), "12345");
    EXPECT_EQ(intToZeroPaddedText(-5, 4), "00-5");
    EXPECT_EQ(intToZeroPaddedText(7, 0), "7");
    EXPECT_EQ(intToZeroPaddedText(0, 3), "000");
}

TEST(StringUtilsCaption, SetCaptionShortCut)
{
    const TShortCut ctrlS = scCtrl + 'S';
    struct Case {
        QString caption;
        TShortCut shortCut;
        QString expected;
    };
    // A code of 0 takes the bracketed part away but leaves the blank before it, and a caption
    // without brackets gains that blank too.
    const std::vector<Case> cases = {
        {"Save (Ctrl+O)", ctrlS, "Save (Ctrl+S)"},
        {"Save", ctrlS, "Save (Ctrl+S)"},
        {"Save (Ctrl+O)", 0, "Save "},
        {"Save", 0, "Save "},
        {"Play (loop) now (Ctrl+O)", ctrlS, "Play (loop) now (Ctrl+S)"}, // the last part is replaced
        {"Cost (Ctrl+O) more", ctrlS, "Cost (Ctrl+S) more"},
        {"Price $1 (Ctrl+O)", ctrlS, "Price $1 (Ctrl+S)"}, // "$" in the caption is no group reference
        {"Grüße ()", ctrlS, "Grüße (Ctrl+S)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(setCaptionShortCut(c.caption, c.shortCut), c.expected) << c.caption.toStdString();
}

TEST(StringUtilsAnsiText, Utf8ElseWindows1252)
{
    // The literal is split before the e because a C++ hex escape takes in every hex digit that
    // follows, so \x9Fe would be read as one escape.
    EXPECT_EQ(decodeAnsiText(QByteArray("Gr\xC3\xBC\xC3\x9F" "e")), QString::fromUtf8("Grüße"));
    EXPECT_EQ(decodeAnsiText(QByteArray("\xEF\xBB\xBFok")), "ok"); // byte-order mark skipped
    // Not valid UTF-8: every byte is one Windows-1252 character.
    EXPECT_EQ(decodeAnsiText(QByteArray("\x80 \xE9 \x9F \x81")),
              QString(QChar(0x20AC)) + ' ' + QChar(0xE9) + ' ' + QChar(0x178) + ' ' + QChar(0x81));
    EXPECT_EQ(decodeAnsiText(QByteArray()), "");
}

} // namespace
