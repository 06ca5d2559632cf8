#pragma once

#include <QByteArray>

#include <cstdint>

class QTextDocument;

// Reads the rich text the news file uses into a text document: paragraphs and line breaks, bold,
// italic and underline, the colour table with foreground colours, links ("\field" with a
// HYPERLINK instruction, shown as anchors), "\'hh" bytes (Windows-1252) and "\uN" characters.
// Everything else (fonts, style sheets, pictures, unknown control words and "\*" destinations)
// is skipped. The reader loops over the bytes without recursion: groups nested deeper than
// maxRtfGroupDepth are skipped as a whole, and text beyond maxCharacters is cut off.
constexpr int32_t maxRtfGroupDepth = 64;
constexpr int32_t maxRtfCharacters = 256000;

struct TRtfReadResult {
    bool isRtf = false;     // the data starts with "{\rtf"; the document is untouched otherwise
    bool truncated = false; // text was cut at the character limit
};

// Replaces the document's content with the text of data.
TRtfReadResult readRtf(const QByteArray &data, QTextDocument &document, int32_t maxCharacters = maxRtfCharacters);
