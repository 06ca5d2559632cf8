#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

// An ordered dictionary of UTF-16 keys and non-empty values with a plain text form: one
// key=value pair a line, CR LF inside a value written as the four characters "\r\n".
class TStringMap {
public:
    // Key/value pairs in the order they are put.
    using TPairs = std::vector<std::pair<QString, QString>>;

    TStringMap() = default;

    bool keyLowerCase() const { return FKeyLowerCase; }
    // When set, put stores its key in lower case (lookups use the key as given).
    void setKeyLowerCase(bool value) { FKeyLowerCase = value; }

    // Stores value under key; an empty value removes the key.
    void put(const QString &key, const QString &value);
    // The value of key, or the empty string.
    QString get(const QString &key) const;
    // Key and value at a position in key order; throw std::out_of_range outside 0..count-1.
    QString getKey(int32_t index) const;
    QString getValue(int32_t index) const;
    int32_t getNumberOfItems() const { return int32_t(keys.size()); }
    void clear();
    // Puts every entry of other into this map.
    void include(const TStringMap &other);
    // The key of the first entry at or after index whose value equals value exactly, with index
    // left at that entry; the empty string and index -1 when there is none.
    QString getKeyByValue(int32_t &index, const QString &value) const;
    // The same as putting every pair in turn, but in one merge: sorting the pairs and merging
    // them with the entries costs O(n + m log m), where one put after another into the middle
    // of the lists would cost O(n) each.
    void putAll(const TPairs &pairs);

    // Merges the pairs of a text file into the map (later lines win; an empty value removes the
    // key). A file that cannot be opened leaves the map unchanged and is no error. Answers an
    // error text, empty on success. Reads UTF-8, or Windows-1252 when the bytes are not UTF-8.
    // coded is kept for callers; the escaping always applies.
    QString load(const QString &fileName, bool coded = true);
    // Reads the pairs of a text file in file order (values unescaped), as load would put them;
    // the same error text as load. For callers that apply one file to more than one map.
    static QString readPairs(const QString &fileName, TPairs &pairs);
    // Writes all entries as UTF-8, replacing the file only once it is complete; a byte-order
    // mark only when the first key begins with U+FEFF, which reading would otherwise take for
    // one. Answers an error text, empty on success.
    QString save(const QString &fileName, bool coded = true) const;
    // The keys are always in order.
    void sort() {}

private:
    // Binary search; true on a hit with pos at it, else pos is the insertion position.
    bool search(const QString &key, int32_t &pos) const;

    QStringList keys;
    QStringList values;
    bool FKeyLowerCase = false;
};
