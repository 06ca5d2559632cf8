#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class TBooleanMap;
class TFile;

// Reads and writes a stencil file (".stn"): exactly 256 bytes, byte i the flag of palette index
// i (1 in the stencil, 0 not), stored and read as they are.
class TStencilFileAccessor {
public:
    static constexpr int32_t stencilFileSize = 256;

    TStencilFileAccessor();
    ~TStencilFileAccessor();
    TStencilFileAccessor(const TStencilFileAccessor &) = delete;
    TStencilFileAccessor &operator=(const TStencilFileAccessor &) = delete;

    // Reads the 256 bytes of file Name into the table at p; error is empty on success. On an
    // error the table is left as it was.
    void load(void *p, const QString &Name, QString &error);
    // Writes the 256-byte table at p to file Name through a temporary file, so that a failed
    // save leaves an old file as it was; error is empty on success.
    void save(const void *p, const QString &Name, QString &error);

private:
    std::unique_ptr<TFile> ZFile;
};

// Reads and writes a selection file (".sel"): a Windows bitmap of 1 bit per pixel the size of
// the selection, a set bit marking a selected pixel (the colour table is ignored on reading).
class TSelectionFileAccessor {
public:
    // The largest width and height a selection file may declare.
    static constexpr int32_t maxSelectionFileSide = 32768;

    TSelectionFileAccessor();
    ~TSelectionFileAccessor();
    TSelectionFileAccessor(const TSelectionFileAccessor &) = delete;
    TSelectionFileAccessor &operator=(const TSelectionFileAccessor &) = delete;

    QString getFileExtension() const { return QStringLiteral("sel"); }
    // Frees the held selection and empties lastError.
    void reset();
    // On success selection() holds the loaded map; on failure it is none and lastError says why.
    bool loadFromFile(const QString &fileName);
    // Writes selection() through a temporary file. False without a selection (no file made) or
    // on failure, which also frees the held selection.
    bool saveToFile(const QString &fileName);

    const QString &lastError() const { return FLastError; }
    const TBooleanMap *selection() const { return FSelection.get(); }
    // Frees the held map and keeps a copy of the given one (none for null). False, holding
    // none, when the copy cannot be made.
    bool setSelection(const TBooleanMap *value);

private:
    QString FLastError;
    std::unique_ptr<TBooleanMap> FSelection;
};
