#include "core/StringMap.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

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

// Windows-1252 code points of the bytes 0x80-0x9F; the undefined ones map to the C1 control of
// the same value, as the system's conversion does.
constexpr char16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Text files from older versions are in the Western ANSI code page; current ones are UTF-8.
QString decodeText(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    text.clear();
    text.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text.append(QChar(b >= 0x80 && b < 0xA0 ? cp1252High[b - 0x80] : char16_t(b)));
    }
    return text;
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
    QString text = decodeText(bytes);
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
