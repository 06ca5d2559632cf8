/*
 * Keeps an INI file as an in-memory image and writes it back as a whole. Loading decodes the
 * bytes, splits them into lines and lets SetStrings build the sections; UpdateFile goes the other
 * way through GetStrings. FSections and FSectionLines are parallel, so an index found by hashing a
 * section name also selects its lines, and both must change together. Inside a section,
 * THashedStringList finds keys through hash tables that are built on demand. Changes only set
 * FModified; nothing reaches the disk before UpdateFile, which the destructor calls when auto-save
 * is on.
 */
#include "core/MemIniFile.h"

#include "core/SaveFile.h"
#include "core/StringUtils.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// Trimming as the INI parser does it: blanks and control characters at both ends.
QString trimBlanksAndControls(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].unicode() <= 0x20)
        ++start;
    while (end > start && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(start, end - start).toString();
}

// An empty result means the encoding has no mark here: decodeText then skips nothing and
// UpdateFile writes none.
QByteArray byteOrderMark(QStringConverter::Encoding encoding)
{
    switch (encoding) {
    case QStringConverter::Utf8:
        return QByteArrayLiteral("\xEF\xBB\xBF");
    case QStringConverter::Utf16LE:
        return QByteArrayLiteral("\xFF\xFE");
    case QStringConverter::Utf16BE:
        return QByteArrayLiteral("\xFE\xFF");
    default:
        return {};
    }
}

// An explicit encoding wins over whatever mark the bytes carry; only its own mark is cut off.
// Without one, the two UTF-16 marks are tested here and all other content goes to decodeAnsiText.
QString decodeText(const QByteArray &bytes, const TMemIniFile::TEncoding &encoding)
{
    if (encoding) {
        const QByteArray mark = byteOrderMark(*encoding);
        const QByteArray body = !mark.isEmpty() && bytes.startsWith(mark) ? bytes.mid(mark.size()) : bytes;
        return QStringDecoder(*encoding).decode(body);
    }
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    return decodeAnsiText(bytes);
}

// CR LF, a lone CR and a lone LF each end a line. Empty lines are kept, but a line end at the very
// end of the text adds no extra one: "a", CR LF, CR LF, "b" gives "a", "" and "b".
QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
            ++end;
        lines.append(text.mid(start, end - start));
        if (end < n && text[end] == QLatin1Char('\r') && end + 1 < n && text[end + 1] == QLatin1Char('\n'))
            ++end;
        start = end + 1;
    }
    return lines;
}

} // namespace

// --- THashedStringList ---

namespace {

void enterFirst(QHash<QString, int32_t> &hash, const QString &key, int32_t index)
{
    if (hash.constFind(key) == hash.constEnd())
        hash.insert(key, index);
}

} // namespace

// Entries and look-ups must both go through this folding, otherwise a key stored in one case would
// not be found in another.
QString THashedStringList::hashKey(const QString &S) const
{
    return FCaseSensitive ? S : S.toUpper();
}

void THashedStringList::Changed()
{
    FValueHashValid = false;
    FNameHashValid = false;
}

int32_t THashedStringList::Add(const QString &S)
{
    FLines.append(S);
    const int32_t index = Count() - 1;
    // An appended line moves no other line, so valid hashes take it in as it comes instead of
    // being rebuilt: a run of writes of new keys stays linear in the number of keys. An earlier
    // line of the same key keeps its entry (the first line wins).
    if (FValueHashValid)
        enterFirst(FValueHash, hashKey(S), index);
    if (FNameHashValid) {
        const qsizetype equals = S.indexOf(QLatin1Char('='));
        if (equals >= 0)
            enterFirst(FNameHash, hashKey(S.left(equals)), index);
    }
    return index;
}

// An index out of range is ignored. Removing a line shifts all later ones, so both tables become
// stale.
void THashedStringList::Delete(int32_t index)
{
    if (index < 0 || index >= Count())
        return;
    FLines.removeAt(index);
    Changed();
}

void THashedStringList::Clear()
{
    FLines.clear();
    Changed();
}

void THashedStringList::Put(int32_t index, const QString &S)
{
    if (index < 0 || index >= Count())
        return;
    // A new value under the same name (what rewriting a key does) leaves every name where it was.
    const qsizetype oldEquals = FLines[index].indexOf(QLatin1Char('='));
    const qsizetype newEquals = S.indexOf(QLatin1Char('='));
    // The names are compared as the hash sees them: in a list that ignores case, replacing
    // "Width=10" by "width=20" keeps the name table. If either line has no "=", the table is
    // dropped.
    const bool sameName = oldEquals >= 0 && newEquals >= 0 &&
                          hashKey(FLines[index].left(oldEquals)) == hashKey(S.left(newEquals));
    FLines[index] = S;
    // The full text of the line is the key of this table, so it goes stale even when the name
    // stays.
    FValueHashValid = false;
    if (!sameName)
        FNameHashValid = false;
}

void THashedStringList::Assign(const QStringList &lines)
{
    FLines = lines;
    Changed();
}

// The stored keys were folded under the old setting, so both tables have to be rebuilt.
void THashedStringList::setCaseSensitive(bool value)
{
    if (value == FCaseSensitive)
        return;
    FCaseSensitive = value;
    Changed();
}

// Although const, a look-up may rebuild the mutable table, so simultaneous look-ups from several
// threads need outside locking.
int32_t THashedStringList::IndexOf(const QString &S) const
{
    if (!FValueHashValid) {
        FValueHash.clear();
        FValueHash.reserve(FLines.size());
        // Walking back leaves the first line of each key in the table.
        for (int32_t i = Count() - 1; i >= 0; --i)
            FValueHash.insert(hashKey(FLines[i]), i);
        FValueHashValid = true;
    }
    return FValueHash.value(hashKey(S), -1);
}

int32_t THashedStringList::IndexOfName(const QString &Name) const
{
    if (!FNameHashValid) {
        FNameHash.clear();
        FNameHash.reserve(FLines.size());
        // Runs backwards because insert overwrites: with "A=1", "B=2", "A=3" the entry for A is
        // first 2 and ends as 0, the first line.
        for (int32_t i = Count() - 1; i >= 0; --i) {
            const qsizetype equals = FLines[i].indexOf(QLatin1Char('='));
            if (equals >= 0)
                FNameHash.insert(hashKey(FLines[i].left(equals)), i);
        }
        FNameHashValid = true;
    }
    return FNameHash.value(hashKey(Name), -1);
}

QString THashedStringList::Names(int32_t index) const
{
    const QString &line = FLines.at(index);
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    return equals >= 0 ? line.left(equals) : QString();
}

// Only the first "=" separates, so "k=a=b" yields "a=b". The index must be in range, as at() does
// not tolerate others.
QString THashedStringList::ValueFromIndex(int32_t index) const
{
    const QString &line = FLines.at(index);
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    return equals >= 0 ? line.mid(equals + 1) : QString();
}

// --- TMemIniFile ---

TMemIniFile::TMemIniFile(const QString &FileName) : TMemIniFile(FileName, std::nullopt, false) {}

TMemIniFile::TMemIniFile(const QString &FileName, TEncoding Encoding) : TMemIniFile(FileName, Encoding, false) {}

TMemIniFile::TMemIniFile(const QString &FileName, TEncoding Encoding, bool CaseSensitive)
    : TCustomIniFile(FileName), FSections(CaseSensitive), FEncoding(Encoding)
{
    // Loading comes last because it needs the encoding to decode the file and the case setting of
    // FSections for each section it adds.
    loadValues();
}

// Without auto-save, unsaved changes are dropped. The call runs this class's UpdateFile even for a
// derived object, and its result is ignored, so a caller that must know about a failure has to
// save beforehand.
TMemIniFile::~TMemIniFile()
{
    if (FAutoSave && FModified)
        UpdateFile();
}

void TMemIniFile::loadValues()
{
    QFile file(FileName());
    // A missing or unreadable file leaves an empty image and reports no error.
    if (!FileName().isEmpty() && file.exists() && file.open(QIODevice::ReadOnly))
        SetStrings(splitLines(decodeText(file.readAll(), FEncoding)));
    else
        Clear();
    // SetStrings marks the image as modified, so the flag is reset here: a freshly loaded image
    // equals its file.
    FModified = false;
}

void TMemIniFile::Clear()
{
    // An earlier unsaved change stays recorded, and clearing an image that has no sections is no
    // change.
    FModified = FModified || FSections.Count() > 0;
    FSections.Clear();
    FSectionLines.clear();
}

// Section names and the keys of every section must share one setting; sections added later take
// theirs from FSections.
void TMemIniFile::setCaseSensitive(bool value)
{
    FSections.setCaseSensitive(value);
    for (const auto &lines : FSectionLines)
        lines->setCaseSensitive(value);
}

// The pointer stays valid while sections are added, since each list is a separate heap object, but
// not after its section is erased or the image is cleared.
THashedStringList *TMemIniFile::findSection(const QString &Section) const
{
    const int32_t index = FSections.IndexOf(Section);
    return index >= 0 ? FSectionLines[index].get() : nullptr;
}

// Appends to both parallel containers without looking for an existing section of that name, which
// is how duplicate headers stay separate. Setting FModified is left to the caller.
THashedStringList &TMemIniFile::addSection(const QString &Section)
{
    FSections.Add(Section);
    FSectionLines.push_back(std::make_unique<THashedStringList>(FSections.CaseSensitive()));
    return *FSectionLines.back();
}

QString TMemIniFile::ReadString(const QString &Section, const QString &Ident, const QString &Default) const
{
    const THashedStringList *lines = findSection(Section);
    if (!lines)
        return Default;
    const int32_t index = lines->IndexOfName(Ident);
    // A key with an empty value counts as present: "Name=" returns the empty text, not Default.
    return index >= 0 ? lines->ValueFromIndex(index) : Default;
}

void TMemIniFile::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    THashedStringList *lines = findSection(Section);
    if (!lines)
        lines = &addSection(Section);
    const QString line = Ident + QLatin1Char('=') + Value;
    const int32_t index = lines->IndexOfName(Ident);
    // Replacing the line in place keeps the key's position and leaves the name table valid for the
    // next write.
    if (index >= 0)
        lines->Put(index, line);
    else
        lines->Add(line);
    FModified = true;
}

void TMemIniFile::WriteSectionValues(const QString &Section, const QStringList &Strings)
{
    THashedStringList *lines = findSection(Section);
    if (!lines)
        lines = &addSection(Section);
    // The lines are stored as given, without the trimming and comment filtering that SetStrings
    // does.
    lines->Assign(Strings);
    FModified = true;
}

void TMemIniFile::ReadSection(const QString &Section, QStringList &Strings) const
{
    Strings.clear();
    if (const THashedStringList *lines = findSection(Section))
        for (const QString &line : lines->lines()) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals >= 0)
                Strings.append(line.left(equals));
        }
}

void TMemIniFile::ReadSections(QStringList &Strings) const
{
    Strings = FSections.lines();
}

void TMemIniFile::ReadSectionValues(const QString &Section, QStringList &Strings) const
{
    Strings.clear();
    if (const THashedStringList *lines = findSection(Section))
        Strings = lines->lines();
}

void TMemIniFile::EraseSection(const QString &Section)
{
    // Every section of the name goes, so that no later duplicate shows through afterwards.
    for (int32_t index = FSections.IndexOf(Section); index >= 0; index = FSections.IndexOf(Section)) {
        // The same index has to leave both containers, or every later section would get its
        // neighbour's lines.
        FSections.Delete(index);
        FSectionLines.erase(FSectionLines.begin() + index);
        FModified = true;
    }
}

void TMemIniFile::DeleteKey(const QString &Section, const QString &Ident)
{
    THashedStringList *lines = findSection(Section);
    if (!lines)
        return;
    // Only the first line of that name is removed; a later duplicate is then the one look-ups
    // find.
    const int32_t index = lines->IndexOfName(Ident);
    if (index >= 0) {
        lines->Delete(index);
        FModified = true;
    }
}

// A section that is empty or holds only lines without "=" counts as not existing, although
// ReadSections lists it.
bool TMemIniFile::SectionExists(const QString &Section) const
{
    const THashedStringList *lines = findSection(Section);
    if (!lines)
        return false;
    for (const QString &line : lines->lines())
        if (line.contains(QLatin1Char('=')))
            return true;
    return false;
}

bool TMemIniFile::ValueExists(const QString &Section, const QString &Ident) const
{
    const THashedStringList *lines = findSection(Section);
    return lines && lines->IndexOfName(Ident) >= 0;
}

void TMemIniFile::GetStrings(QStringList &List) const
{
    List.clear();
    for (int32_t i = 0; i < FSections.Count(); ++i) {
        List.append(QLatin1Char('[') + FSections.Strings(i) + QLatin1Char(']'));
        List.append(FSectionLines[i]->lines());
        List.append(QString());
    }
}

// Lines are trimmed first, so indented headers and comments are recognised. A semicolon starts a
// comment only at the beginning of a line; in "a=1;x" it belongs to the value.
void TMemIniFile::SetStrings(const QStringList &List)
{
    Clear();
    THashedStringList *current = nullptr;
    for (const QString &raw : List) {
        const QString line = trimBlanksAndControls(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        // Tested before the search for "=", so "[a=b]" opens a section named "a=b". Blanks inside
        // the brackets are cut as well: "[ Main ]" becomes "Main".
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = &addSection(trimBlanksAndControls(QStringView(line).mid(1, line.size() - 2)));
            continue;
        }
        if (!current)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Blanks around the "=" are removed so that look-ups by the bare name match: "Key = 5" is
        // stored as "Key=5".
        if (equals >= 0)
            current->Add(trimBlanksAndControls(QStringView(line).left(equals)) + QLatin1Char('=') +
                         trimBlanksAndControls(QStringView(line).mid(equals + 1)));
        else
            current->Add(line);
    }
    FModified = true;
}

bool TMemIniFile::UpdateFile()
{
    if (FileName().isEmpty())
        return false;
    QStringList lines;
    GetStrings(lines);
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1String("\r\n");

    // The whole content is encoded in memory before the file is opened, so the size check below
    // covers all of it.
    QByteArray bytes;
    if (FEncoding) {
        bytes = byteOrderMark(*FEncoding);
        QStringEncoder encoder(*FEncoding);
        bytes += encoder.encode(text);
    } else {
        bytes = text.toUtf8();
    }
    QSaveFile file(FileName());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Returning before the commit discards the temporary file and leaves the old one in place.
    // FModified then stays set, so a later call, or the destructor with auto-save, tries again.
    if (file.write(bytes) != bytes.size() || !commitSaveFile(file))
        return false;
    FModified = false;
    return true;
}
