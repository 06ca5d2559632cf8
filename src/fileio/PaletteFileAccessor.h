#pragma once

#include "core/GlobalDefinitions.h"

#include <QString>

// Readers and writers of the palette file formats. One instance per format lives for the whole
// run and is reused; an accessor keeps nothing between calls except the text of its last error.
// Every load and save empties lastError first and answers false with the reason in lastError.
// A failed load may leave the palette partly filled; the caller must not use it then. A save
// writes a temporary file beside the target and swaps it in, so a failed save leaves an
// existing file as it was.
class TPaletteFileAccessor {
public:
    TPaletteFileAccessor() = default;
    virtual ~TPaletteFileAccessor() = default;

    TPaletteFileAccessor(const TPaletteFileAccessor &) = delete;
    TPaletteFileAccessor &operator=(const TPaletteFileAccessor &) = delete;

    // Without the dot.
    virtual QString getFileExtension() const = 0;
    // The file dialogs' description, from the text table.
    virtual QString getFileBoxDescription() const = 0;
    // The identifier under which the file accessor manager finds the accessor.
    virtual QString getFileTypeId() const = 0;
    virtual bool loadFromFile(const QString &fileName, TRGBTable8 &palette) = 0;
    virtual bool saveToFile(const QString &fileName, const TRGBTable8 &palette) = 0;

    const QString &lastError() const { return FLastError; }
    // The colours of the file the last successful load left out, beyond the 256 a palette holds
    // (0 when the file had no more); the caller tells the user.
    int32_t entriesLeftOut() const { return FEntriesLeftOut; }

protected:
    // The text of key, a line break and the file name.
    void setKeyError(const char *key, const QString &fileName);

    QString FLastError;
    int32_t FEntriesLeftOut = 0;
};

// 768 bytes: 256 triples red, green, blue; no header.
class TRGBPaletteFileAccessor : public TPaletteFileAccessor {
public:
    QString getFileExtension() const override;
    QString getFileBoxDescription() const override;
    QString getFileTypeId() const override;
    bool loadFromFile(const QString &fileName, TRGBTable8 &palette) override;
    bool saveToFile(const QString &fileName, const TRGBTable8 &palette) override;
};

// 512 bytes: 256 little-endian words, red in bits 0-4, green 5-9, blue 10-14, bit 15 unused.
class TRGB555PaletteFileAccessor : public TPaletteFileAccessor {
public:
    QString getFileExtension() const override;
    QString getFileBoxDescription() const override;
    QString getFileTypeId() const override;
    bool loadFromFile(const QString &fileName, TRGBTable8 &palette) override;
    bool saveToFile(const QString &fileName, const TRGBTable8 &palette) override;
};

// The RIFF "PAL " palette: a fixed 24-byte header, then red, green, blue, flags per entry.
class TMSPaletteFileAccessor : public TPaletteFileAccessor {
public:
    QString getFileExtension() const override;
    QString getFileBoxDescription() const override;
    QString getFileTypeId() const override;
    bool loadFromFile(const QString &fileName, TRGBTable8 &palette) override;
    bool saveToFile(const QString &fileName, const TRGBTable8 &palette) override;
};

// Shared by the two text formats: one colour per line, "r<TAB>g<TAB>b<TAB>#RRGGBB".
class TTextPaletteFileAccessor : public TPaletteFileAccessor {
protected:
    // The file's lines (a byte-order mark selects UTF-8 or UTF-16, otherwise UTF-8 with a
    // Windows-1252 fallback; lines end at CR LF, LF or CR). False with lastError set when the file
    // cannot be read.
    bool loadLines(const QString &fileName, QStringList &lines);
    // Fills palette from entry 0 on with the colour lines among lines[firstLine...], at most 256
    // entries; with skipComments, lines beginning with "#" are passed over. False at a colour
    // line that ends before its blue value (a file cut in the middle of a line). leftOut: the
    // colour lines after the 256th.
    static bool readColorLines(const QStringList &lines, int firstLine, bool skipComments, TRGBTable8 &palette,
                               int32_t &leftOut);
    // The colour lines to write: all 256 entries, except that a trailing run of two or more black
    // entries is left out (a reader refills the palette with black). At least one line is written,
    // so that the file reads back as a palette.
    static QStringList colorLines(const TRGBTable8 &palette);
    // Writes the lines, each ended by CR LF, without byte-order mark.
    bool saveLines(const QString &fileName, const QStringList &lines);
};

// "GIMP Palette" text palettes.
class TGimpPaletteFileAccessor : public TTextPaletteFileAccessor {
public:
    QString getFileExtension() const override;
    QString getFileBoxDescription() const override;
    QString getFileTypeId() const override;
    bool loadFromFile(const QString &fileName, TRGBTable8 &palette) override;
    bool saveToFile(const QString &fileName, const TRGBTable8 &palette) override;
};

// "JASC-PAL" text palettes.
class TJascPaletteFileAccessor : public TTextPaletteFileAccessor {
public:
    QString getFileExtension() const override;
    QString getFileBoxDescription() const override;
    QString getFileTypeId() const override;
    bool loadFromFile(const QString &fileName, TRGBTable8 &palette) override;
    bool saveToFile(const QString &fileName, const TRGBTable8 &palette) override;
};

// The integer a palette text field holds: optional sign and decimal digits, nothing else;
// fallback when the text is no such number or does not fit 32 bits.
int32_t paletteTextToInt(const QString &text, int32_t fallback);
