#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// Detection of a file's format from its first bytes, and the dialog filter texts. The manager's
// determineFileTypeId and determinePaletteFileTypeId (FileAccessorManager.h) run the formats' own
// recognisers first and fall back on these.

// The size of the head that content detection looks at.
constexpr int32_t fileTypeDetectionHeadSize = 4096;

// The type id given by the content tests alone: head holds the first bytes of the file (missing
// bytes count as 0), extension is the file's extension with its dot in lower case, fileSize its
// size. "png" and "tga" are not refined into their true-colour ids here. Empty when none holds.
QString detectFileTypeIdFromContent(const QByteArray &head, const QString &extension, int64_t fileSize);
// The same for palette files.
QString detectPaletteFileTypeIdFromContent(const QByteArray &head, const QString &extension, int64_t fileSize);

// Reads the first min(size, 4096) bytes of filename into a zero-filled buffer of 4096 bytes;
// false with the error text (file cannot be opened, followed by " [" name "]") when the file
// cannot be opened or read in full.
bool readFileHead(const QString &filename, QByteArray &head, int64_t &fileSize, QString &error);

// --- filters: "description|*.ext|description|*.ext|" pairs, patterns separated by ";"
// One entry of a format.
QString fileFilterEntry(const QString &description, const QString &extension);
// The all-files and all-supported-files entries for the pattern list patterns.
QString allFilesFilterHeader(const QString &patterns);

// The same filter as the name filters a QFileDialog takes ("description (*.a *.b)"), one per
// pair, in order; so the dialog's filter index from 1 is the position in this list + 1.
QStringList dialogNameFilters(const QString &filter);
// The filter index (from 1) of selectedNameFilter among the name filters of filter; 0 when it is
// not one of them.
int32_t dialogFilterIndex(const QString &filter, const QString &selectedNameFilter);
