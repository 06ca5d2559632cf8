/*
 * Keeps a dictionary as two parallel lists, the keys in ordinal order and the values at the same
 * positions, and moves it to and from key=value text files. Lookups and single changes go through
 * one binary search, bulk changes through one sort and merge; both must leave the lists equally
 * long and the keys sorted, or later searches miss entries. Loading parses a file into pairs and
 * then merges them; saving writes the entries in key order to a temporary file that replaces the
 * target on commit.
 */
#include "core/StringMap.h"
#include "core/SaveFile.h"
#include "core/StringUtils.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <stdexcept>

namespace {

// Ordinal comparison of UTF-16 code units, the strings taken as zero-terminated.
int compareKeys(const QString &a, const QString &b)
{
    // A string that has ended reads as zero, so a prefix sorts first ("ab" before "abc") and
    // comparing ends at the first zero in both: keys that differ only after an embedded zero
    // character count as equal.
    const qsizetype na = a.size();
    const qsizetype nb = b.size();
    const auto *pa = reinterpret_cast<const char16_t *>(a.constData());
    const auto *pb = reinterpret_cast<const char16_t *>(b.constData());
    for (qsizetype i = 0;; ++i) {
        const char16_t ca = i < na ? pa[i] : 0;
        const char16_t cb = i < nb ? pb[i] : 0;
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

QString failure(const QString &message, const QString &fileName)
{
    return message + "(" + fileName + ")";
}

const QString lineBreak = QStringLiteral("\r\n");
const QString escapedLineBreak = QStringLiteral("\\r\\n");

} // namespace

bool TStringMap::search(const QString &key, int32_t &pos) const
{
    // Keys below lo are smaller than key and those above hi are greater. In a, c, e a search for d
    // tries c at 1, then e at 2, and ends with lo 2 and hi 1, so d belongs at 2.
    int32_t lo = 0;
    int32_t hi = int32_t(keys.size()) - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi + 1) / 2;
        const int c = compareKeys(keys.at(mid), key);
        if (c < 0) {
            lo = mid + 1;
        } else if (c > 0) {
            hi = mid - 1;
        } else {
            pos = mid;
            return true;
        }
    }
    pos = lo;
    return false;
}

void TStringMap::put(const QString &key, const QString &value)
{
    // The search must use the form that is stored, or a lower-case map would gain a second entry
    // for the same key.
    const QString k = FKeyLowerCase ? key.toLower() : key;
    int32_t pos = 0;
    if (search(k, pos)) {
        if (value.isEmpty()) {
            keys.removeAt(pos);
            values.removeAt(pos);
        } else {
            values[pos] = value;
        }
    } else if (!value.isEmpty()) {
        // Both lists change at the same position, which keeps key and value paired.
        keys.insert(pos, k);
        values.insert(pos, value);
    }
}

QString TStringMap::get(const QString &key) const
{
    int32_t pos = 0;
    return search(key, pos) ? values.at(pos) : QString();
}

QString TStringMap::getKey(int32_t index) const
{
    if (index < 0 || index >= keys.size())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return keys.at(index);
}

QString TStringMap::getValue(int32_t index) const
{
    if (index < 0 || index >= values.size())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return values.at(index);
}

void TStringMap::clear()
{
    keys.clear();
    values.clear();
}

void TStringMap::include(const TStringMap &other)
{
    if (&other == this)
        return;
    // The entries go through putAll, so this map's lower-case setting applies to them and a key
    // present in both takes the other map's value.
    TPairs pairs;
    pairs.reserve(size_t(other.keys.size()));
    for (qsizetype i = 0; i < other.keys.size(); ++i)
        pairs.emplace_back(other.keys.at(i), other.values.at(i));
    putAll(pairs);
}

QString TStringMap::getKeyByValue(int32_t &index, const QString &value) const
{
    // To find the next match a caller passes index + 1. An empty answer may also be a stored empty
    // key, so index -1 is what tells a miss.
    for (int32_t i = index < 0 ? 0 : index; i < values.size(); ++i) {
        if (values.at(i) == value) {
            index = i;
            return keys.at(i);
        }
    }
    index = -1;
    return QString();
}

void TStringMap::putAll(const TPairs &pairs)
{
    if (pairs.empty())
        return;
    std::vector<QString> putKeys;
    putKeys.reserve(pairs.size());
    for (const auto &pair : pairs)
        putKeys.push_back(FKeyLowerCase ? pair.first.toLower() : pair.first);
    // The puts ordered by key; puts of the same key keep their order, so the last one decides.
    std::vector<size_t> order(pairs.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return compareKeys(putKeys[a], putKeys[b]) < 0; });

    // New lists are built beside the old ones, which stay readable until the moves at the end.
    // With entries a=1, c=3 and puts c=(empty), b=2, c=4 the runs are b and c: a is copied, b=2
    // added, c removed and then added again as 4.
    QStringList mergedKeys;
    QStringList mergedValues;
    mergedKeys.reserve(keys.size() + qsizetype(pairs.size()));
    mergedValues.reserve(keys.size() + qsizetype(pairs.size()));
    qsizetype e = 0;
    for (size_t run = 0; run < order.size();) {
        const QString &key = putKeys[order[run]];
        while (e < keys.size() && compareKeys(keys.at(e), key) < 0) {
            mergedKeys.append(keys.at(e));
            mergedValues.append(values.at(e));
            ++e;
        }
        // Replay the puts of this key on the entry as put would: a hit keeps the stored key.
        bool present = false;
        QString storedKey;
        QString storedValue;
        if (e < keys.size() && compareKeys(keys.at(e), key) == 0) {
            present = true;
            storedKey = keys.at(e);
            storedValue = values.at(e);
            ++e;
        }
        size_t next = run;
        for (; next < order.size() && compareKeys(putKeys[order[next]], key) == 0; ++next) {
            const QString &value = pairs[order[next]].second;
            if (present && value.isEmpty()) {
                present = false;
            } else if (present) {
                storedValue = value;
            } else if (!value.isEmpty()) {
                present = true;
                storedKey = putKeys[order[next]];
                storedValue = value;
            }
        }
        if (present) {
            mergedKeys.append(storedKey);
            mergedValues.append(storedValue);
        }
        run = next;
    }
    // Entries behind the last put key are already in order and follow unchanged.
    for (; e < keys.size(); ++e) {
        mergedKeys.append(keys.at(e));
        mergedValues.append(values.at(e));
    }
    keys = std::move(mergedKeys);
    values = std::move(mergedValues);
}

QString TStringMap::readPairs(const QString &fileName, TPairs &pairs)
{
    pairs.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    QString result;
    if (file.error() != QFileDevice::NoError)
        result = failure(file.errorString(), fileName);
    file.close();

    // What was read before a failure is still used. The decoder has skipped a byte-order mark;
    // a U+FEFF after it is the first key's own.
    const QString text = decodeAnsiText(bytes);
    // Lines end with LF, normally preceded by CR; a CR elsewhere belongs to the text.
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QChar('\n'), start);
        if (end < 0)
            end = text.size();
        qsizetype lineEnd = end;
        // For an empty first line the test against start keeps the index from becoming -1.
        if (lineEnd > start && text.at(lineEnd - 1) == QChar('\r'))
            --lineEnd;
        const QStringView line = QStringView(text).mid(start, lineEnd - start);
        // The first equals sign splits the line, so a=b=c gives key a and value b=c; a line
        // without one is skipped.
        const qsizetype eq = line.indexOf(QChar('='));
        if (eq >= 0) {
            QString value = line.mid(eq + 1).toString();
            value.replace(escapedLineBreak, lineBreak);
            pairs.emplace_back(line.left(eq).toString(), std::move(value));
        }
        // Without a final LF end is the text size, so start passes it and the loop stops.
        start = end + 1;
    }
    return result;
}

QString TStringMap::load(const QString &fileName, bool)
{
    TPairs pairs;
    const QString result = readPairs(fileName, pairs);
    putAll(pairs);
    return result;
}

QString TStringMap::save(const QString &fileName, bool) const
{
    // The old file stays untouched until the new one is complete.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return failure(file.errorString(), fileName);
    if (!keys.isEmpty() && keys.front().startsWith(QChar(0xFEFF))) {
        const QByteArray mark("\xEF\xBB\xBF");
        if (file.write(mark) != mark.size()) {
            // The message is taken first, since cancelWriting sets an error text of its own; after
            // it the old file is kept.
            const QString message = failure(file.errorString(), fileName);
            file.cancelWriting();
            return message;
        }
    }
    for (int32_t i = 0; i < keys.size(); ++i) {
        QString value = values.at(i);
        value.replace(lineBreak, escapedLineBreak);
        const QByteArray line = (keys.at(i) + "=" + value + lineBreak).toUtf8();
        if (file.write(line) != line.size()) {
            const QString message = failure(file.errorString(), fileName);
            file.cancelWriting();
            return message;
        }
    }
    if (!commitSaveFile(file))
        return failure(file.errorString(), fileName);
    return QString();
}
