#pragma once

#include <QString>

class ITileLibrary;

// The tile settings file: the 16-bit user code of every tile of a library, index 0 first, little
// endian, nothing else. The tile images carry only pixels, so the codes travel in this file and
// are matched by position to a library that already holds the same tiles in the same order.
class TBaseTileSettingsFileIo {
public:
    // Writes to a temporary file that replaces fileName only when complete, so a failed write
    // leaves an existing file as it was. Empty on success, else the error message.
    QString saveToFile(const QString &fileName, const ITileLibrary &library) const;
    // Gives every tile of the library, index 0 first, the next code of the file; a file longer
    // than the library needs is read only that far, and tiles past the end of a shorter one get
    // code 0. Empty on success, else the error message (tiles keep their codes then).
    QString loadFromToFile(const QString &fileName, ITileLibrary &library) const;
};
