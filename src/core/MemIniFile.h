#pragma once

#include "core/IniFile.h"

#include <QHash>
#include <QString>
#include <QStringConverter>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// A list of text lines with hashed look-ups of whole lines (IndexOf) and of the name part of
// "name=value" lines (IndexOfName). A change that moves or renames lines marks the hashes stale;
// they are rebuilt at the next look-up, so a run of look-ups between changes costs one rebuild.
// Appending a line and giving a named line a new value keep valid hashes valid, so writing n keys
// one by one costs time linear in n. With duplicates the first line wins, as with a plain search
// from the top.
class THashedStringList {
public:
    explicit THashedStringList(bool caseSensitive = false) : FCaseSensitive(caseSensitive) {}

    int32_t Count() const { return static_cast<int32_t>(FLines.size()); }
    const QString &Strings(int32_t index) const { return FLines.at(index); }
    const QStringList &lines() const { return FLines; }

    int32_t Add(const QString &S);
    void Delete(int32_t index);
    void Clear();
    void Put(int32_t index, const QString &S);
    // Replaces all lines in one change.
    void Assign(const QStringList &lines);

    // The index of the line S, -1 when there is none.
    int32_t IndexOf(const QString &S) const;
    // The index of the first line whose name part (text before the first "=") is Name, -1 when
    // there is none; lines without "=" have no name.
    int32_t IndexOfName(const QString &Name) const;
    // The name part of line index, empty when the line has no "=".
    QString Names(int32_t index) const;
    // The text after the first "=" of line index, empty when there is none.
    QString ValueFromIndex(int32_t index) const;

    bool CaseSensitive() const { return FCaseSensitive; }
    void setCaseSensitive(bool value);

private:
    QString hashKey(const QString &S) const;
    void Changed();

    QStringList FLines;
    bool FCaseSensitive;
    mutable QHash<QString, int32_t> FValueHash;
    mutable QHash<QString, int32_t> FNameHash;
    mutable bool FValueHashValid = false;
    mutable bool FNameHashValid = false;
};

// An INI file held wholly in memory: parsed when created, read and changed in memory through
// hashed look-ups, written back in one piece by UpdateFile. Comment lines and lines before the
// first section are dropped on loading; lines without "=" stay in their section unchanged and
// are no keys. Two headers of one section name give two sections (both written back; look-ups
// find the first).
//
// Encoding: when given, a leading byte-order mark of that encoding is skipped and the rest
// decoded with it, and UpdateFile writes the mark (EF BB BF for UTF-8) before the text. Without
// one, a UTF-8 or UTF-16 byte-order mark decides, else UTF-8 (Windows-1252 when the bytes are not
// valid UTF-8), and UTF-8 without a mark is written. Lines end in CR LF.
class TMemIniFile : public TCustomIniFile {
public:
    using TEncoding = std::optional<QStringConverter::Encoding>;

    explicit TMemIniFile(const QString &FileName);
    TMemIniFile(const QString &FileName, TEncoding Encoding);
    TMemIniFile(const QString &FileName, TEncoding Encoding, bool CaseSensitive);
    ~TMemIniFile() override;

    void Clear();
    QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const override;
    void WriteString(const QString &Section, const QString &Ident, const QString &Value) override;
    // The section (added at the end when missing) gets exactly these lines.
    void WriteSectionValues(const QString &Section, const QStringList &Strings);
    // The names of the section's "name=value" lines.
    void ReadSection(const QString &Section, QStringList &Strings) const override;
    // Every section name, duplicates included, in file order.
    void ReadSections(QStringList &Strings) const override;
    // Every line of the section, keys or not.
    void ReadSectionValues(const QString &Section, QStringList &Strings) const override;
    // Removes every section of that name.
    void EraseSection(const QString &Section) override;
    void DeleteKey(const QString &Section, const QString &Ident) override;
    // Writes the image through a temporary file that replaces the old one only when complete;
    // false (old file kept, still modified) when that fails or there is no file name.
    bool UpdateFile() override;
    bool SectionExists(const QString &Section) const override;
    bool ValueExists(const QString &Section, const QString &Ident) const override;

    // The image as lines: per section "[name]", its lines, an empty line.
    void GetStrings(QStringList &List) const;
    // Replaces the image by parsing the lines; marks the object modified.
    void SetStrings(const QStringList &List);

    bool CaseSensitive() const { return FSections.CaseSensitive(); }
    void setCaseSensitive(bool value);
    bool Modified() const { return FModified; }
    bool AutoSave() const { return FAutoSave; }
    void setAutoSave(bool value) { FAutoSave = value; }
    TEncoding Encoding() const { return FEncoding; }
    void setEncoding(TEncoding value) { FEncoding = value; }

private:
    void loadValues();
    THashedStringList *findSection(const QString &Section) const;
    THashedStringList &addSection(const QString &Section);

    // Section names; FSectionLines[i] holds the lines of section i.
    THashedStringList FSections;
    std::vector<std::unique_ptr<THashedStringList>> FSectionLines;
    TEncoding FEncoding;
    bool FModified = false;
    bool FAutoSave = false;
};
