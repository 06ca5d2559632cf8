#include "core/StringMap.h"
#include "core/StringUtils.h"

#include <QFile>
#include <QSaveFile>

#include <stdexcept>

namespace {

// Ordinal comparison of UTF-16 code units, the strings taken as zero-terminated.
int compareKeys(const QString &a, const QString &b)
{
    const qsizetype na = a.size();
    const qsizetype nb = b.size();
    for (qsizetype i = 0;; ++i) {
        const char16_t ca = i < na ? a.at(i).unicode() : 0;
        const char16_t cb = i < nb ? b.at(i).unicode() : 0;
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
    for (int32_t i = 0; i < other.getNumberOfItems(); ++i)
        put(other.keys.at(i), other.values.at(i));
}

QString TStringMap::getKeyByValue(int32_t &index, const QString &value) const
{
    for (int32_t i = index < 0 ? 0 : index; i < values.size(); ++i) {
        if (values.at(i) == value) {
            index = i;
            return keys.at(i);
        }
    }
    index = -1;
    return QString();
}

QString TStringMap::load(const QString &fileName, bool)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    QString result;
    if (file.error() != QFileDevice::NoError)
        result = failure(file.errorString(), fileName);
    file.close();

    // What was read before a failure is still used.
    QString text = decodeAnsiText(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Lines end with LF, normally preceded by CR; a CR elsewhere belongs to the text.
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QChar('\n'), start);
        if (end < 0)
            end = text.size();
        qsizetype lineEnd = end;
        if (lineEnd > start && text.at(lineEnd - 1) == QChar('\r'))
            --lineEnd;
        const QStringView line = QStringView(text).mid(start, lineEnd - start);
        const qsizetype eq = line.indexOf(QChar('='));
        if (eq >= 0) {
            QString value = line.mid(eq + 1).toString();
            value.replace(escapedLineBreak, lineBreak);
            put(line.left(eq).toString(), value);
        }
        start = end + 1;
    }
    return result;
}

QString TStringMap::save(const QString &fileName, bool) const
{
    // The old file stays untouched until the new one is complete.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return failure(file.errorString(), fileName);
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
    if (!file.commit())
        return failure(file.errorString(), fileName);
    return QString();
}
