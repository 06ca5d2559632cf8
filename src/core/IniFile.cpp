/*
 * Keeps an INI file in memory as sections of ordered lines, so that comments and duplicate names
 * survive a rewrite, with hashes of case-folded names beside them for lookup. load fills the
 * sections once, at construction; after that, reads go through findSection and findKey, and writes
 * change the lines and set FModified. The hashes hold positions in the vectors, so code that
 * removes entries has to rebuild them, while appending just adds an entry. UpdateFile turns the
 * sections back into text, and the destructor calls it when changes are pending.
 */
#include "core/IniFile.h"

#include "core/SaveFile.h"
#include "core/StringUtils.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace {

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The hash key of a section or key name: each code point folded the way the case-insensitive
// comparison above folds it, so two names share a key exactly when sameName holds for them.
QString foldedName(const QString &name)
{
    QString folded;
    folded.reserve(name.size());
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = name.at(i);
        // A pair has to be folded as one code point, since neither half alone has a case mapping;
        // the extra ++i then steps over the low half.
        if (c.isHighSurrogate() && i + 1 < n && name.at(i + 1).isLowSurrogate()) {
            const char32_t folded32 = QChar::toCaseFolded(QChar::surrogateToUcs4(c, name.at(i + 1)));
            folded.append(QChar::highSurrogate(folded32));
            folded.append(QChar::lowSurrogate(folded32));
            ++i;
        } else {
            folded.append(QChar(char16_t(QChar::toCaseFolded(char32_t(c.unicode())))));
        }
    }
    return folded;
}

QString decodeIniText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes);
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes);
    return decodeAnsiText(bytes);
}

} // namespace

// Works in three steps: blanks and sign, then the prefix that picks the base, then the digits. For
// "-$1F" the sign sets negative, "$" gives base 16, and the digits run 1, then 1 * 16 + 15 = 31,
// so the result is -31.
int32_t iniTextToInt(const QString &text, int32_t Default)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    bool hexadecimal = false;
    if (i < n && text[i] == QLatin1Char('$')) {
        hexadecimal = true;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        hexadecimal = true;
        i += 2;
    }
    // Text that ends after the blanks, sign or prefix has no digits, so "-", "$" and "0x" all give
    // Default.
    if (i >= n)
        return Default;
    const uint64_t limit = hexadecimal ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
    const uint64_t base = hexadecimal ? 16 : 10;
    uint64_t value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        uint64_t digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hexadecimal && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (hexadecimal && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return Default;
        // Checking after each digit keeps value at or below limit before the next step, so value *
        // base + digit stays far inside 64 bits however long the text is.
        value = value * base + digit;
        if (value > limit)
            return Default;
    }
    // Going through uint32_t keeps the bit pattern: "$FFFFFFFF" is 4294967295 here and becomes -1.
    const auto result = static_cast<int32_t>(static_cast<uint32_t>(value));
    return negative ? -result : result;
}

bool TCustomIniFile::SectionExists(const QString &Section) const
{
    QStringList names;
    ReadSection(Section, names);
    return !names.isEmpty();
}

bool TCustomIniFile::ValueExists(const QString &Section, const QString &Ident) const
{
    QStringList names;
    ReadSection(Section, names);
    return names.contains(Ident, Qt::CaseInsensitive);
}

int32_t TCustomIniFile::ReadInteger(const QString &Section, const QString &Ident, int32_t Default) const
{
    return iniTextToInt(ReadString(Section, Ident, QString()), Default);
}

void TCustomIniFile::WriteInteger(const QString &Section, const QString &Ident, int32_t Value)
{
    WriteString(Section, Ident, QString::number(Value));
}

bool TCustomIniFile::ReadBool(const QString &Section, const QString &Ident, bool Default) const
{
    // Default travels as 1 or 0 and back, so text that is no number, such as "true", gives
    // Default, while "2" gives true.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const QString &Section, const QString &Ident, bool Value)
{
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TCustomIniFile::ReadFloat(const QString &Section, const QString &Ident, double Default) const
{
    // Files written under a locale with a decimal comma hold "1,5".
    double value = Default;
    readStoredReal(ReadString(Section, Ident, QString()), value);
    return value;
}

void TCustomIniFile::WriteFloat(const QString &Section, const QString &Ident, double Value)
{
    WriteString(Section, Ident, storedRealText(Value));
}

TIniFile::TIniFile(const QString &fileName) : TCustomIniFile(fileName)
{
    load();
}

// A failed write goes unreported here; call UpdateFile first where the result matters.
TIniFile::~TIniFile()
{
    if (FModified)
        UpdateFile();
}

// Must be called in rising line order, because the entry already present wins: with "a=1" and then
// "A=2", the key "a" stays at the first line.
void TIniFile::TSection::addKeyIndex(size_t line)
{
    const QString key = foldedName(lines[line].name);
    if (!keyIndex.contains(key)) // the first key of a name is the one read
        keyIndex.insert(key, line);
}

// Needed after lines are removed: the later ones shift, so old positions would point at wrong
// lines or past the end.
void TIniFile::TSection::rebuildKeyIndex()
{
    keyIndex.clear();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].isKey)
            addKeyIndex(i);
}

// The returned reference points into FSections and is valid only until the next section is added
// or removed, since the vector may then move its elements. A repeated name gets its own section,
// but the index keeps the first, so later ones are written back yet not read by name.
TIniFile::TSection &TIniFile::addSection(const QString &name)
{
    FSections.push_back(TSection{name, {}, {}});
    const QString key = foldedName(name);
    if (!FSectionIndex.contains(key))
        FSectionIndex.insert(key, FSections.size() - 1);
    return FSections.back();
}

void TIniFile::rebuildSectionIndex()
{
    FSectionIndex.clear();
    for (size_t i = 0; i < FSections.size(); ++i) {
        const QString key = foldedName(FSections[i].name);
        if (!FSectionIndex.contains(key))
            FSectionIndex.insert(key, i);
    }
}

void TIniFile::load()
{
    if (FileName().isEmpty())
        return;
    QFile file(FileName());
    // A file that can't be opened, including one that doesn't exist yet, leaves an empty store
    // that can still be filled and written.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString text = decodeIniText(file.readAll());
    TSection *current = nullptr;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
            ++end;
        const QString line = QStringView(text).mid(start, end - start).trimmed().toString();
        if (end < text.size() && text[end] == QLatin1Char('\r') && end + 1 < text.size() &&
            text[end + 1] == QLatin1Char('\n'))
            ++end;
        start = end + 1;

        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // current is set anew whenever a section is added, so a reallocation in addSection
            // does not leave it pointing at old memory.
            current = &addSection(line.mid(1, line.size() - 2).trimmed());
            continue;
        }
        if (!current) {
            FPreamble.append(line);
            continue;
        }
        // The first "=" splits the line, so "a=b=c" is key "a" with value "b=c"; a leading ";"
        // makes the line a comment even when it holds "=".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals >= 0 && !line.startsWith(QLatin1Char(';'))) {
            current->lines.push_back(TLine{line.left(equals).trimmed(), line.mid(equals + 1).trimmed(), true});
            current->addKeyIndex(current->lines.size() - 1);
        } else {
            current->lines.push_back(TLine{QString(), line, false});
        }
    }
    FModified = false;
}

TIniFile::TSection *TIniFile::findSection(const QString &name)
{
    const auto found = FSectionIndex.constFind(foldedName(name));
    return found == FSectionIndex.cend() ? nullptr : &FSections[found.value()];
}

const TIniFile::TSection *TIniFile::findSection(const QString &name) const
{
    const auto found = FSectionIndex.constFind(foldedName(name));
    return found == FSectionIndex.cend() ? nullptr : &FSections[found.value()];
}

const TIniFile::TLine *TIniFile::findKey(const TSection &section, const QString &ident)
{
    const auto found = section.keyIndex.constFind(foldedName(ident));
    return found == section.keyIndex.cend() ? nullptr : &section.lines[found.value()];
}

QString TIniFile::ReadString(const QString &Section, const QString &Ident, const QString &Default) const
{
    const TSection *section = findSection(Section);
    const TLine *line = section ? findKey(*section, Ident) : nullptr;
    return line ? line->value : Default;
}

bool TIniFile::SectionExists(const QString &Section) const
{
    const TSection *section = findSection(Section);
    return section && !section->keyIndex.isEmpty();
}

bool TIniFile::ValueExists(const QString &Section, const QString &Ident) const
{
    const TSection *section = findSection(Section);
    return section && findKey(*section, Ident);
}

void TIniFile::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    TSection *section = findSection(Section);
    if (!section)
        section = &addSection(Section.trimmed());
    const QString value = Value.trimmed();
    // findKey is shared with the const readers and hands out a const line; the section here is not
    // const, so the cast is allowed.
    if (auto *line = const_cast<TLine *>(findKey(*section, Ident))) {
        // Writing the same value again leaves FModified alone, which spares a rewrite of the file.
        if (line->value == value)
            return;
        line->value = value;
    } else {
        section->lines.push_back(TLine{Ident.trimmed(), value, true});
        section->addKeyIndex(section->lines.size() - 1);
    }
    FModified = true;
}

void TIniFile::ReadSection(const QString &Section, QStringList &Strings) const
{
    Strings.clear();
    if (const TSection *section = findSection(Section))
        for (const TLine &line : section->lines)
            if (line.isKey)
                Strings.append(line.name);
}

void TIniFile::ReadSections(QStringList &Strings) const
{
    Strings.clear();
    // Sections of the same name appear once, in the spelling and place of the first.
    QSet<QString> seen;
    for (const TSection &section : FSections)
        if (!seen.contains(foldedName(section.name))) {
            seen.insert(foldedName(section.name));
            Strings.append(section.name);
        }
}

void TIniFile::ReadSectionValues(const QString &Section, QStringList &Strings) const
{
    Strings.clear();
    if (const TSection *section = findSection(Section))
        for (const TLine &line : section->lines)
            if (line.isKey)
                Strings.append(line.name + QLatin1Char('=') + line.value);
}

void TIniFile::EraseSection(const QString &Section)
{
    // All sections of that name go, not just the indexed first one; otherwise the next duplicate
    // would come into view after the rebuild.
    const auto removed = std::erase_if(FSections, [&](const TSection &s) { return sameName(s.name, Section); });
    if (removed > 0) {
        rebuildSectionIndex();
        FModified = true;
    }
}

void TIniFile::DeleteKey(const QString &Section, const QString &Ident)
{
    TSection *section = findSection(Section);
    if (!section)
        return;
    // Duplicates of the key go too, or a later one hidden so far would become the value read.
    const auto removed =
        std::erase_if(section->lines, [&](const TLine &line) { return line.isKey && sameName(line.name, Ident); });
    if (removed > 0) {
        section->rebuildKeyIndex();
        FModified = true;
    }
}

bool TIniFile::UpdateFile()
{
    if (FileName().isEmpty())
        return false;
    QString text;
    // Reading skips one byte-order mark at the start; a text that itself begins with U+FEFF
    // (a first line kept from a file that began with two marks) gets a mark of its own.
    const bool startsWithMark =
        (!FPreamble.isEmpty() && FPreamble.front().startsWith(QChar(0xFEFF)));
    if (startsWithMark)
        text += QChar(0xFEFF);
    for (const QString &line : FPreamble)
        text += line + QLatin1String("\r\n");
    for (const TSection &section : FSections) {
        text += QLatin1Char('[') + section.name + QLatin1String("]\r\n");
        for (const TLine &line : section.lines)
            text += (line.isKey ? line.name + QLatin1Char('=') + line.value : line.value) + QLatin1String("\r\n");
        text += QLatin1String("\r\n");
    }
    QSaveFile file(FileName());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = text.toUtf8();
    // On failure FModified keeps its value, so pending changes are tried again by the next
    // UpdateFile call or by the destructor.
    if (file.write(bytes) != bytes.size() || !commitSaveFile(file))
        return false;
    FModified = false;
    return true;
}
