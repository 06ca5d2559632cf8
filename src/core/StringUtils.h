#pragma once

#include "core/ShortCut.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// Small text routines shared by several subsystems. Hexadecimal digits are always upper case.

// The parts of text between delimiters. The delimiter is strict: blanks neither separate parts nor
// are trimmed from them. A part that begins with a double quote runs to its closing double quote,
// with a doubled double quote standing for one, and loses the enclosing quotes.
QStringList splitToStringList(const QString &text, QChar delimiter);

// The one-line colour description of the palette windows and the status bar:
// colour plane "5/255,128,0 #FF8000", alpha plane "7/200 #C8"; an alpha other than -1 adds
// ", " + percentage + " $" + at least two hexadecimal digits ("5/255,128,0 #FF8000, 50 $80").
QString getColorInfoText(int32_t index, int32_t r, int32_t g, int32_t b, bool alphaPlane, int32_t alpha);

// 2 * byteCount hexadecimal digits of the low byteCount bytes of value (two's complement for
// negative values), most significant first; empty for byteCount <= 0.
QString intToHexText(int32_t value, int32_t byteCount);

// text becomes exactly 2 * count hexadecimal digits, high then low digit of every byte.
void bytesToHexText(const uint8_t *buffer, int32_t count, QString &text);

// Reads text two characters at a time into buffer, one byte per pair; a last single character is
// dropped. Characters are not validated (c - 48 up to '@', else c - 55, after upper-casing).
// Writes at most capacity bytes, since stored texts may be longer than the caller's buffer;
// answers the number of bytes written.
int32_t hexTextToBytes(const QString &text, uint8_t *buffer, int32_t capacity);

// The decimal text of value with "0" put in front until it has minimumLength characters
// (the zeros go before a minus sign: -5 with length 4 gives "00-5").
QString intToZeroPaddedText(int32_t value, int32_t minimumLength);

// The caption with the shortcut's text in parentheses: replaces the last parenthesised part, or
// is appended after a blank. Shortcut 0 removes the old part (or leaves a trailing blank).
QString setCaptionShortCut(const QString &caption, TShortCut shortCut);

// Text bytes in "the system's ANSI code page" (downloads, INI files): UTF-8 (a byte-order mark is
// skipped), or Windows-1252 when the bytes are not valid UTF-8.
QString decodeAnsiText(const QByteArray &bytes);

// Reals in the program's own stored texts: written in the C form ("1.5", shortest exact text),
// read with either decimal separator, so that a text written under a locale with a decimal comma
// ("1,5") reads the same. A single comma is never taken for a thousands separator. Surrounding
// blanks are ignored; false (value unchanged) for any other text.
QString storedRealText(double value);
bool readStoredReal(const QString &text, double &value);
