#pragma once

#include <QByteArray>

#include <cstdint>

// Where a member's compressed data lies in a ZIP archive, found the way a reader finds it: from
// the end-of-central-directory record through the member's central directory entry to its local
// header. For damaging the data of one member by hand, as a bad sector would.

struct TZipMemberData {
    qsizetype offset = -1; // of the first byte of the compressed data in the file; -1: not found
    qsizetype size = 0;    // compressed bytes
    int method = -1;       // 0 stored, 8 deflated
};

namespace zipMembersDetail {

inline uint32_t readLe(const QByteArray &bytes, qsizetype at, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | uint8_t(bytes[at + i]);
    return value;
}

} // namespace zipMembersDetail

// The member named name of the archive that ends the file. The archive may stand behind other
// bytes (a project's thumbnail): its own offsets count from its first byte, archiveStart in the
// file.
inline TZipMemberData zipMemberData(const QByteArray &file, const QByteArray &name, qsizetype archiveStart = 0)
{
    using zipMembersDetail::readLe;
    TZipMemberData found;
    const qsizetype end = file.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
    if (end < 0 || end + 22 > file.size())
        return found;
    const uint32_t entries = readLe(file, end + 10, 2);
    qsizetype at = archiveStart + qsizetype(readLe(file, end + 16, 4));
    for (uint32_t i = 0; i < entries; ++i) {
        if (at + 46 > file.size() || file.mid(at, 4) != QByteArrayLiteral("PK\x01\x02"))
            return found;
        const qsizetype nameLength = readLe(file, at + 28, 2);
        const qsizetype extraLength = readLe(file, at + 30, 2);
        const qsizetype commentLength = readLe(file, at + 32, 2);
        if (file.mid(at + 46, nameLength) == name) {
            const qsizetype local = archiveStart + qsizetype(readLe(file, at + 42, 4));
            if (local + 30 > file.size() || file.mid(local, 4) != QByteArrayLiteral("PK\x03\x04"))
                return found;
            found.method = int(readLe(file, at + 10, 2));
            found.size = qsizetype(readLe(file, at + 20, 4));
            found.offset = local + 30 + qsizetype(readLe(file, local + 26, 2)) + qsizetype(readLe(file, local + 28, 2));
            return found;
        }
        at += 46 + nameLength + extraLength + commentLength;
    }
    return found;
}

// Where the damage goes in the member's compressed data.
enum TZipDamage : uint8_t {
    // Its first bytes all ones: a deflate block of the reserved type, which the inflater refuses.
    zdStreamStart,
    // Four bytes in its middle inverted: what inflates, if anything, fails the checksum.
    zdMiddle,
};

// Damages the compressed data of the member; false when the member is not there or holds too
// little data to damage.
inline bool damageZipMember(QByteArray &file, const QByteArray &name, TZipDamage damage, qsizetype archiveStart = 0)
{
    const TZipMemberData data = zipMemberData(file, name, archiveStart);
    if (data.offset < 0 || data.size < 8 || data.offset + data.size > file.size())
        return false;
    const qsizetype from = damage == zdStreamStart ? data.offset : data.offset + data.size / 2 - 2;
    for (qsizetype i = from; i < from + 4; ++i)
        file[i] = damage == zdStreamStart ? char(0xFF) : char(~uint8_t(file[i]));
    return true;
}
