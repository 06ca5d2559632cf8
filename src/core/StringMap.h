#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// An ordered dictionary of UTF-16 keys and non-empty values with a plain text form: one
// key=value pair a line, CR LF inside a value written as the four characters "\r\n".
class TStringMap {
public:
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

    // Merges the pairs of a text file into the map (later lines win; an empty value removes the
    // key). A file that cannot be opened leaves the map unchanged and is no error. Answers an
    // error text, empty on success. Reads UTF-8, or Windows-1252 when the bytes are not UTF-8.
    // coded is kept for callers; the escaping always applies.
    QString load(const QString &fileName, bool coded = true);
    // Writes all entries as UTF-8, replacing the file only once it is complete. Answers an
    // error text, empty on success.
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
