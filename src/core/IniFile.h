#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The common calls of INI-style stores: string operations are the store's own, typed values
// are built on them. Integers are decimal text (reading also accepts "$" or "0x" hexadecimal),
// flags "1" and "0" (reading: any integer other than 0 is true), reals with "." as the decimal
// separator. A value that is missing or does not convert gives the default.
class TCustomIniFile {
public:
    explicit TCustomIniFile(const QString &fileName) : FFileName(fileName) {}
    virtual ~TCustomIniFile() = default;
    TCustomIniFile(const TCustomIniFile &) = delete;
    TCustomIniFile &operator=(const TCustomIniFile &) = delete;

    const QString &FileName() const { return FFileName; }

    virtual QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const = 0;
    virtual void WriteString(const QString &Section, const QString &Ident, const QString &Value) = 0;
    // Strings receives the names of the section's keys (cleared first).
    virtual void ReadSection(const QString &Section, QStringList &Strings) const = 0;
    // Strings receives the names of all sections (cleared first).
    virtual void ReadSections(QStringList &Strings) const = 0;
    // Strings receives the section's "name=value" lines (cleared first).
    virtual void ReadSectionValues(const QString &Section, QStringList &Strings) const = 0;
    virtual void EraseSection(const QString &Section) = 0;
    virtual void DeleteKey(const QString &Section, const QString &Ident) = 0;
    // Writes what is held in memory to the store; false when that fails (the old file is then kept).
    virtual bool UpdateFile() = 0;

    // True when the section holds at least one key.
    virtual bool SectionExists(const QString &Section) const;
    virtual bool ValueExists(const QString &Section, const QString &Ident) const;

    int32_t ReadInteger(const QString &Section, const QString &Ident, int32_t Default) const;
    void WriteInteger(const QString &Section, const QString &Ident, int32_t Value);
    bool ReadBool(const QString &Section, const QString &Ident, bool Default) const;
    void WriteBool(const QString &Section, const QString &Ident, bool Value);
    double ReadFloat(const QString &Section, const QString &Ident, double Default) const;
    void WriteFloat(const QString &Section, const QString &Ident, double Value);

private:
    QString FFileName;
};

// The integer a stored text gives: optional blanks, an optional sign, then decimal digits, or
// hexadecimal digits after "$" or "0x" (up to 8 digits, read as 32-bit two's complement);
// nothing may follow. Default when the text is not such a number or leaves the 32-bit range.
int32_t iniTextToInt(const QString &text, int32_t Default);

// An INI file held in memory: loaded whole when created, changed in memory, written back by
// UpdateFile through a temporary file that replaces the old one only when complete (and on
// destruction when changed and not yet written). Section and key names compare without regard to
// case; names and values are trimmed of blanks. Comment lines and lines without "=" are kept as
// they are. Read as UTF-8 (a byte-order mark is skipped; Windows-1252 when not valid UTF-8, UTF-16
// with its byte-order mark), written as UTF-8 with CR LF line ends; a byte-order mark is written
// only when the text itself begins with U+FEFF, so that reading it back skips the mark and keeps
// the character. Sections and keys are found through hashes of their case-folded names, so
// reading and writing a key costs the same however large its section is.
class TIniFile : public TCustomIniFile {
public:
    explicit TIniFile(const QString &fileName);
    ~TIniFile() override;

    QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const override;
    void WriteString(const QString &Section, const QString &Ident, const QString &Value) override;
    void ReadSection(const QString &Section, QStringList &Strings) const override;
    void ReadSections(QStringList &Strings) const override;
    void ReadSectionValues(const QString &Section, QStringList &Strings) const override;
    void EraseSection(const QString &Section) override;
    void DeleteKey(const QString &Section, const QString &Ident) override;
    bool UpdateFile() override;
    bool SectionExists(const QString &Section) const override;
    bool ValueExists(const QString &Section, const QString &Ident) const override;

    bool modified() const { return FModified; }

private:
    struct TLine {
        QString name;  // empty for a line that is no key
        QString value; // the value, or the whole line when it is no key
        bool isKey = false;
    };
    struct TSection {
        QString name;
        std::vector<TLine> lines;
        // Case-folded key name -> index in lines of the first key of that name.
        QHash<QString, size_t> keyIndex;
        void addKeyIndex(size_t line);
        void rebuildKeyIndex();
    };

    void load();
    TSection &addSection(const QString &name);
    void rebuildSectionIndex();
    TSection *findSection(const QString &name);
    const TSection *findSection(const QString &name) const;
    static const TLine *findKey(const TSection &section, const QString &ident);

    QStringList FPreamble; // lines before the first section
    std::vector<TSection> FSections;
    // Case-folded section name -> index in FSections of the first section of that name.
    QHash<QString, size_t> FSectionIndex;
    bool FModified = false;
};
