/*
 * Feeds small rich-text byte strings to readRtf, each with a QTextDocument of its own, and checks
 * the result flags and what the document then holds. Most tests compare the plain text; one looks
 * at the character formats position by position. The rest cover refused input, deep nesting, the
 * character limit and absurd numbers, where the reader has to end normally and keep the text
 * around the bad parts.
 */
#include <gtest/gtest.h>

#include "core/RtfReader.h"

#include <QCoreApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

namespace {

QTextCharFormat formatAt(QTextDocument &document, int position)
{
    QTextCursor cursor(&document);
    // A cursor reports the format of the character before it, so it has to stand one past the
    // character asked for.
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

TEST(RtfReader, ReadsTheTextOfTheSubset)
{
    struct Case {
        const char *name;
        QByteArray rtf;
        QString text;
    };
    const Case cases[] = {
        {"paragraphs and lines", "{\\rtf1\\ansi First\\par Second\\line Third}", QStringLiteral("First\nSecond\nThird")},
        {"escapes", "{\\rtf1 a\\{b\\}c\\\\d}", QStringLiteral("a{b}c\\d")},
        {"code page bytes", "{\\rtf1 caf\\'e9 \\'80}", QStringLiteral("caf\u00e9 \u20ac")},
        {"unicode with fallback", "{\\rtf1 \\u8364?x\\uc2\\u-10179??\\u-8704??}", QStringLiteral("\u20acx\U0001F600")},
        {"fonts, styles and info skipped",
         "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}\\f0\\fs20 Body}",
         QStringLiteral("Body")},
        {"unknown words and ignorable destinations",
         "{\\rtf1\\madeupword42 Keep{\\*\\unknowndest hidden}\\anotherone -ing}", QStringLiteral("Keep-ing")},
        {"a link shows its result", "{\\rtf1 See {\\field{\\*\\fldinst{HYPERLINK \"https://a.example/\"}}{\\fldrslt{here}}}.}",
         QStringLiteral("See here.")},
        {"unbalanced braces", "{\\rtf1 open {\\b bold", QStringLiteral("open bold")},
        {"a backslash at the end", "{\\rtf1 end\\", QStringLiteral("end")},
        {"a short hex escape", "{\\rtf1 x\\'4", QStringLiteral("x")},
    };
    for (const Case &c : cases) {
        QTextDocument document;
        const TRtfReadResult result = readRtf(c.rtf, document);
        EXPECT_TRUE(result.isRtf) << c.name;
        EXPECT_FALSE(result.truncated) << c.name;
        EXPECT_EQ(document.toPlainText(), c.text) << c.name;
    }
}

TEST(RtfReader, KeepsBoldItalicColoursAndLinks)
{
    QTextDocument document;
    readRtf("{\\rtf1{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green128\\blue0;}"
            "n{\\b b\\i bi}{\\i i\\i0 n}\\cf2 g\\cf1 r\\plain n"
            "{\\field{\\*\\fldinst HYPERLINK \"mailto:a@b.example\"}{\\fldrslt L}}n}",
            document);
    // Fatal because the positions below index into exactly this text.
    ASSERT_EQ(document.toPlainText(), QStringLiteral("nbbiingrnLn"));
    struct Expect {
        int position;
        bool bold;
        bool italic;
        QColor color;
        QString link;
    };
    // An invalid colour stands for no foreground set at all, which is not the same as black.
    const QColor none;
    // The colour table opens with an empty entry 0, so \cf1 is red and \cf2 green. Position 4 is
    // italic but not bold, because the bold ended with its group; position 8 has lost its colour
    // through \plain.
    const Expect expects[] = {
        {0, false, false, none, {}},  {1, true, false, none, {}},  {3, true, true, none, {}},
        {4, false, true, none, {}},   {5, false, false, none, {}}, {6, false, false, QColor(0, 128, 0), {}},
        {7, false, false, QColor(255, 0, 0), {}},                  {8, false, false, none, {}},
        {9, false, false, none, QStringLiteral("mailto:a@b.example")}, {10, false, false, none, {}},
    };
    for (const Expect &e : expects) {
        const QTextCharFormat format = formatAt(document, e.position);
        EXPECT_EQ(format.fontWeight() == QFont::Bold, e.bold) << e.position;
        EXPECT_EQ(format.fontItalic(), e.italic) << e.position;
        if (e.color.isValid())
            EXPECT_EQ(format.foreground().color(), e.color) << e.position;
        else
            EXPECT_FALSE(format.hasProperty(QTextFormat::ForegroundBrush)) << e.position;
        EXPECT_EQ(format.anchorHref(), e.link) << e.position;
        EXPECT_EQ(format.isAnchor(), !e.link.isEmpty()) << e.position;
    }
}

TEST(RtfReader, RefusesDataThatIsNoRichText)
{
    // The signature must stand at the very start: the last sample contains a valid one behind
    // other text and is still refused.
    for (const QByteArray &data : {QByteArray(), QByteArray("plain text"), QByteArray("{\\rtx1 x}"),
                                   QByteArray("<html>{\\rtf1 x}</html>")}) {
        QTextDocument document;
        document.setPlainText(QStringLiteral("kept"));
        EXPECT_FALSE(readRtf(data, document).isRtf) << data.constData();
        EXPECT_EQ(document.toPlainText(), QStringLiteral("kept"));
    }
}

TEST(RtfReader, SkipsGroupsNestedTooDeep)
{
    // Text at the limit's depth is kept; a million nested groups cost nothing but the scan.
    QByteArray rtf = "{\\rtf1 a";
    const int deep = 1000000;
    // The escaped brace inside the skipped part must not count as a closing one. If it did, the
    // outer group would end just before "b" and that letter would be lost.
    rtf += QByteArray(deep, '{') + "hidden\\}{" + QByteArray(deep, '}') + "}b}";
    QTextDocument document;
    const TRtfReadResult result = readRtf(rtf, document);
    EXPECT_TRUE(result.isRtf);
    EXPECT_EQ(document.toPlainText(), QStringLiteral("ab"));

    QByteArray limit = "{\\rtf1 ";
    // Adds one brace fewer than the limit, since the document's own group is already the first
    // level. The text then sits at exactly maxRtfGroupDepth.
    for (int depth = 1; depth < maxRtfGroupDepth; ++depth)
        limit += "{";
    limit += "in" + QByteArray(maxRtfGroupDepth - 1, '}') + "}";
    QTextDocument shallow;
    readRtf(limit, shallow);
    EXPECT_EQ(shallow.toPlainText(), QStringLiteral("in"));
}

TEST(RtfReader, CutsTextBeyondTheLimit)
{
    QByteArray rtf = "{\\rtf1 ";
    const QByteArray line = QByteArray("0123456789").repeated(10);
    // Yields 3,000 times 101 characters, paragraph breaks included. The test needs
    // maxRtfCharacters to be below these 303,000.
    for (int i = 0; i < 3000; ++i)
        rtf += line + "\\par ";
    rtf += "}";
    QTextDocument document;
    const TRtfReadResult result = readRtf(rtf, document);
    EXPECT_TRUE(result.truncated);
    EXPECT_EQ(document.characterCount() - 1, maxRtfCharacters); // without the closing separator
    EXPECT_TRUE(document.toPlainText().startsWith(QString::fromLatin1(line + "\n0123")));

    QTextDocument small;
    EXPECT_TRUE(readRtf("{\\rtf1 abcdef}", small, 4).truncated);
    EXPECT_EQ(small.toPlainText(), QStringLiteral("abcd"));
}

TEST(RtfReader, SurvivesHostileNumbersAndWords)
{
    QByteArray rtf = "{\\rtf1{\\colortbl;\\red99999999999999\\green-5\\blue300;}\\cf99999999999 x\\cf-3 y"
                     "\\uc1 \\u99999999999?z\\u-99999999999?w\\";
    // Together with the digits this forms one control word of 100,000 letters. It vanishes along
    // with the space that ends it, so "q" follows "w" directly.
    rtf += QByteArray(100000, 'a');
    rtf += "123456789012345678901234567890 q\\'zz r}";
    QTextDocument document;
    const TRtfReadResult result = readRtf(rtf, document);
    EXPECT_TRUE(result.isRtf);
    EXPECT_EQ(document.toPlainText(), QStringLiteral("xyzwq r"));
}

} // namespace
