/*
 * Builds JSON text piece by piece and checks the order of the calls with a stack of open
 * containers. Values pass through beginValue, which writes the separator and layout due before
 * them; in objects writePropertyName has done that already, so beginValue just uses up the waiting
 * name. Closing the outermost container or writing a lone top-level value marks the text complete.
 * A call out of order throws before text or state changes.
 */
#include "core/OrderedJsonWriter.h"

#include <stdexcept>

namespace {

constexpr int32_t indentWidth = 2;

} // namespace

TOrderedJsonWriter::TOrderedJsonWriter(TFormatting formatting)
    : FFormatting(formatting)
{
}

QString TOrderedJsonWriter::escapeString(const QString &value)
{
    QString result;
    result.reserve(value.size() + 2);
    result += u'"';
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'"': result += QStringLiteral("\\\""); break;
        case u'\\': result += QStringLiteral("\\\\"); break;
        case u'\b': result += QStringLiteral("\\b"); break;
        case u'\f': result += QStringLiteral("\\f"); break;
        case u'\n': result += QStringLiteral("\\n"); break;
        case u'\r': result += QStringLiteral("\\r"); break;
        case u'\t': result += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                result += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QChar(u'0'));
            else
                result += c;
        }
    }
    result += u'"';
    return result;
}

// The depth is the number of open containers: inside two of them a line starts with 4 spaces.
void TOrderedJsonWriter::newLine(int32_t depth)
{
    FText += QStringLiteral("\r\n");
    FText += QString(depth * indentWidth, u' ');
}

void TOrderedJsonWriter::beginValue()
{
    if (FComplete)
        throw std::runtime_error("JSON writer: a second top-level value");
    if (FLevels.empty())
        return;
    TLevel &level = FLevels.back();
    if (level.container == jcObject) {
        if (!level.nameWritten)
            throw std::runtime_error("JSON writer: an object member without a name");
        // Comma and indent were written with the name; clearing the flag makes the next member
        // need a new name.
        level.nameWritten = false;
        return;
    }
    if (level.count > 0)
        FText += u',';
    if (FFormatting == jfIndented)
        newLine(int32_t(FLevels.size()));
    ++level.count;
}

void TOrderedJsonWriter::writePropertyName(const QString &name)
{
    // A name still waiting for its value also refuses a second one.
    if (FLevels.empty() || FLevels.back().container != jcObject || FLevels.back().nameWritten)
        throw std::runtime_error("JSON writer: a member name outside an object");
    TLevel &level = FLevels.back();
    if (level.count > 0)
        FText += u',';
    if (FFormatting == jfIndented)
        newLine(int32_t(FLevels.size()));
    FText += escapeString(name);
    FText += FFormatting == jfIndented ? QStringLiteral(": ") : QStringLiteral(":");
    level.nameWritten = true;
    ++level.count;
}

void TOrderedJsonWriter::writeStartObject()
{
    // Runs before the push, because the comma and indent belong to the enclosing level.
    beginValue();
    FText += u'{';
    FLevels.push_back(TLevel{jcObject});
}

void TOrderedJsonWriter::writeStartArray()
{
    beginValue();
    FText += u'[';
    FLevels.push_back(TLevel{jcArray});
}

void TOrderedJsonWriter::endContainer(TContainer container, QChar closing)
{
    if (FLevels.empty() || FLevels.back().container != container || FLevels.back().nameWritten)
        throw std::runtime_error("JSON writer: closing a container that is not open");
    const bool hasContent = FLevels.back().count > 0;
    // Popped first, so the closing bracket is indented like the line that opened the container.
    FLevels.pop_back();
    if (hasContent && FFormatting == jfIndented)
        newLine(int32_t(FLevels.size()));
    FText += closing;
    if (FLevels.empty())
        FComplete = true;
}

void TOrderedJsonWriter::writeEndObject()
{
    endContainer(jcObject, u'}');
}

void TOrderedJsonWriter::writeEndArray()
{
    endContainer(jcArray, u']');
}

void TOrderedJsonWriter::writeValue(bool value)
{
    beginValue();
    FText += value ? QStringLiteral("true") : QStringLiteral("false");
    // Inside a container this stays false; it cannot undo a complete text, as beginValue throws on
    // one.
    FComplete = FLevels.empty();
}

void TOrderedJsonWriter::writeValue(int64_t value)
{
    beginValue();
    FText += QString::number(value);
    FComplete = FLevels.empty();
}

void TOrderedJsonWriter::writeValue(const QString &value)
{
    beginValue();
    FText += escapeString(value);
    FComplete = FLevels.empty();
}

void TOrderedJsonWriter::writeNull()
{
    beginValue();
    FText += QStringLiteral("null");
    FComplete = FLevels.empty();
}
