#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QString>

// A small streaming JSON writer that keeps members in the order they are written (QJsonObject
// sorts its keys, which the tile-map exports cannot have).
//
// Two layouts:
// - jfCompact: no spaces and no line breaks at all: {"a":1,"b":[]}
// - jfIndented: one member or array element per line, two spaces of indent per level, a space
//   after each colon and CR LF line breaks (as the program's other text exports); an empty object
//   or array stays on its line as {} or []:
//     {
//       "a": 1,
//       "b": {}
//     }
//
// Strings are escaped as JSON requires (quote, backslash, control characters); other characters
// are written as they are and the text is meant to be saved as UTF-8. Writing out of order (a
// value where a member name is due, closing what is not open, a second top-level value) throws
// std::runtime_error.
class TOrderedJsonWriter {
public:
    enum TFormatting : uint8_t { jfCompact, jfIndented };

    explicit TOrderedJsonWriter(TFormatting formatting = jfCompact);

    void writeStartObject();
    void writeEndObject();
    void writeStartArray();
    void writeEndArray();
    void writePropertyName(const QString &name);
    void writeValue(bool value);
    void writeValue(int64_t value);
    void writeValue(int32_t value) { writeValue(int64_t(value)); }
    void writeValue(const QString &value);
    void writeValue(const char *value) { writeValue(QString::fromUtf8(value)); }
    void writeNull();

    // True once one top-level value has been written completely.
    bool isComplete() const { return FComplete; }
    // The text written so far.
    const QString &text() const { return FText; }
    QByteArray toUtf8() const { return FText.toUtf8(); }

    static QString escapeString(const QString &value);

private:
    enum TContainer : uint8_t { jcObject, jcArray };
    struct TLevel {
        TContainer container;
        int32_t count = 0;          // members or elements written so far
        bool nameWritten = false;   // objects: a member name waits for its value
    };

    // Everything a value needs before it: separator, line break and indent, or the check that a
    // member name came first.
    void beginValue();
    void endContainer(TContainer container, QChar closing);
    void newLine(int32_t depth);

    TFormatting FFormatting;
    QString FText;
    std::vector<TLevel> FLevels;
    bool FComplete = false;
};
