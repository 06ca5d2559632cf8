/*
 * Checks a writer that builds JSON text in the order of the calls, in a compact and an indented
 * layout. writeSample drives it through nested objects, arrays and scalar values. The layout tests
 * compare the text literally, while the escaping test lets Qt's own parser read it back.
 * Containers are opened and closed in pairs and a value inside an object needs a name before it;
 * breaking this order throws std::runtime_error.
 */
#include <gtest/gtest.h>

#include "core/OrderedJsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <stdexcept>

namespace {

// {"z":1,"a":{"s":"…","t":true,"n":null},"e":[],"o":{},"l":[-5,"x"]} in both layouts.
void writeSample(TOrderedJsonWriter &writer, const QString &text)
{
    writer.writeStartObject();
    // "z" comes before "a" on purpose: a writer that sorted its names would fail the layout tests.
    writer.writePropertyName(QStringLiteral("z"));
    writer.writeValue(1);
    writer.writePropertyName(QStringLiteral("a"));
    writer.writeStartObject();
    writer.writePropertyName(QStringLiteral("s"));
    writer.writeValue(text);
    writer.writePropertyName(QStringLiteral("t"));
    writer.writeValue(true);
    writer.writePropertyName(QStringLiteral("n"));
    writer.writeNull();
    writer.writeEndObject();
    writer.writePropertyName(QStringLiteral("e"));
    // Closing a container straight after opening it must give [] or {} on one line, in the
    // indented layout too.
    writer.writeStartArray();
    writer.writeEndArray();
    writer.writePropertyName(QStringLiteral("o"));
    writer.writeStartObject();
    writer.writeEndObject();
    writer.writePropertyName(QStringLiteral("l"));
    writer.writeStartArray();
    writer.writeValue(int64_t(-5));
    // A character pointer converts to bool more readily than to QString in overload resolution, so
    // this call shows that a literal is written as the text "x" and not as true.
    writer.writeValue("x");
    writer.writeEndArray();
    writer.writeEndObject();
}

TEST(OrderedJsonWriterTest, CompactKeepsMemberOrderAndHasNoWhitespace)
{
    TOrderedJsonWriter writer(TOrderedJsonWriter::jfCompact);
    writeSample(writer, QStringLiteral("v"));
    // The text counts as complete once the outermost object is closed.
    EXPECT_TRUE(writer.isComplete());
    EXPECT_EQ(writer.text(),
              QStringLiteral(R"({"z":1,"a":{"s":"v","t":true,"n":null},"e":[],"o":{},"l":[-5,"x"]})"));
}

TEST(OrderedJsonWriterTest, IndentedUsesTwoSpacesAndCrLf)
{
    TOrderedJsonWriter writer(TOrderedJsonWriter::jfIndented);
    writeSample(writer, QStringLiteral("v"));
    // Each level adds two spaces, so "s" inside "a" stands after four. Lines are parted by CR LF,
    // with none after the last brace.
    const QString expected = QStringLiteral("{\r\n"
                                            "  \"z\": 1,\r\n"
                                            "  \"a\": {\r\n"
                                            "    \"s\": \"v\",\r\n"
                                            "    \"t\": true,\r\n"
                                            "    \"n\": null\r\n"
                                            "  },\r\n"
                                            "  \"e\": [],\r\n"
                                            "  \"o\": {},\r\n"
                                            "  \"l\": [\r\n"
                                            "    -5,\r\n"
                                            "    \"x\"\r\n"
                                            "  ]\r\n"
                                            "}");
    EXPECT_EQ(writer.text(), expected);
}

// Whatever a string holds, another parser reads back exactly that string.
TEST(OrderedJsonWriterTest, EscapedStringsParseBackUnchanged)
{
    // Mixes characters that have short escapes with 0x01 and 0x1F, which have none, text that
    // looks like JSON itself, and two characters that take two and three bytes in UTF-8.
    const QString nasty = QStringLiteral("q\"b\\s/\r\n\t\b\f") + QChar(0x01) + QChar(0x1F) +
                          QStringLiteral(R"({"c2":true})") + QString::fromUtf8("\xC3\xA4\xE2\x82\xAC");
    for (const auto formatting : {TOrderedJsonWriter::jfCompact, TOrderedJsonWriter::jfIndented}) {
        TOrderedJsonWriter writer(formatting);
        writeSample(writer, nasty);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(writer.toUtf8(), &error);
        // Stops here on a parse error, since the checks below would then read an empty document.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        const QJsonObject root = document.object();
        EXPECT_EQ(root.value("a").toObject().value("s").toString(), nasty);
        // toInt answers 0 for anything that is not a number, so -5 proves that a number was
        // written.
        EXPECT_EQ(root.value("l").toArray().at(0).toInt(), -5);
        // A missing member is undefined and not null for Qt, so this also proves that "n" is
        // present.
        EXPECT_TRUE(root.value("a").toObject().value("n").isNull());
    }
}

TEST(OrderedJsonWriterTest, OutOfOrderWritingThrows)
{
    // A throw from any step satisfies the check, so a case should keep its steps legal up to the
    // last one, which is the misuse under test.
    struct Case {
        const char *name;
        std::function<void(TOrderedJsonWriter &)> steps;
    };
    const Case cases[] = {
        {"value without a member name",
         [](TOrderedJsonWriter &w) { w.writeStartObject(); w.writeValue(1); }},
        {"member name in an array",
         [](TOrderedJsonWriter &w) { w.writeStartArray(); w.writePropertyName("a"); }},
        {"member name at top level", [](TOrderedJsonWriter &w) { w.writePropertyName("a"); }},
        {"two names in a row",
         [](TOrderedJsonWriter &w) { w.writeStartObject(); w.writePropertyName("a"); w.writePropertyName("b"); }},
        {"closing a name without value",
         [](TOrderedJsonWriter &w) { w.writeStartObject(); w.writePropertyName("a"); w.writeEndObject(); }},
        {"closing the wrong container", [](TOrderedJsonWriter &w) { w.writeStartObject(); w.writeEndArray(); }},
        {"closing nothing", [](TOrderedJsonWriter &w) { w.writeEndObject(); }},
        {"second top-level value", [](TOrderedJsonWriter &w) { w.writeValue(true); w.writeValue(false); }},
    };
    for (const Case &c : cases) {
        // A new writer for each case keeps the state left by one failed sequence out of the next.
        TOrderedJsonWriter writer;
        EXPECT_THROW(c.steps(writer), std::runtime_error) << c.name;
    }
}

} // namespace
