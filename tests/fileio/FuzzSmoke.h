#pragma once

// Deterministic mutations of small seed files, for smoke tests that run damaged input through the
// format readers (no crash, no hang, no sanitizer finding). The same seed and salt give the same
// mutations on every run, so a failure can be reproduced from the case number alone.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// A small xorshift generator: reproducible everywhere, unlike the standard distributions.
class TFuzzRandom {
public:
    explicit TFuzzRandom(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // 0 .. n - 1; 0 when n is 0.
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }

private:
    uint32_t state;
};

// Reads a seed of the corpus; empty when it is missing (the caller asserts).
inline QByteArray readFuzzSeed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Mutation number index of seed. Kinds rotate: bit flips, truncation, inserted bytes, an extreme
// value in a header field, and a mix of the others. fieldOffsets lists where the format keeps its
// numbers (sizes, counts, lengths); without it, fields land in the first 32 bytes.
inline QByteArray fuzzMutation(const QByteArray &seed, int index, uint32_t salt,
                               const std::vector<int> &fieldOffsets = {})
{
    TFuzzRandom random(salt * 2654435761u + static_cast<uint32_t>(index) * 40503u + 1u);
    QByteArray data = seed;
    const auto flipBits = [&] {
        if (data.isEmpty())
            return;
        const uint32_t flips = 1 + random.below(4);
        for (uint32_t i = 0; i < flips; ++i) {
            const auto at = static_cast<qsizetype>(random.below(static_cast<uint32_t>(data.size())));
            data[at] = static_cast<char>(static_cast<uint8_t>(data[at]) ^ (1u << random.below(8)));
        }
    };
    const auto truncate = [&] {
        data.truncate(static_cast<qsizetype>(random.below(static_cast<uint32_t>(data.size()) + 1)));
    };
    const auto insertBytes = [&] {
        // Half of the time bytes that steer text and record parsers (line breaks, blanks, signs,
        // digits, markers), else anything.
        static const char textBytes[] = "\r\n\t -+#0123456789$xRIFPAL";
        const uint32_t count = 1 + random.below(16);
        QByteArray inserted;
        for (uint32_t i = 0; i < count; ++i)
            inserted += random.below(2) ? textBytes[random.below(sizeof(textBytes) - 1)]
                                        : static_cast<char>(random.below(256));
        data.insert(static_cast<qsizetype>(random.below(static_cast<uint32_t>(data.size()) + 1)), inserted);
    };
    const auto extremeField = [&] {
        static const uint32_t values[] = {0u, 1u, 0x7Fu, 0x80u, 0xFFu, 0x7FFFu, 0x8000u, 0xFFFFu,
                                          0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFF8u};
        if (data.isEmpty())
            return;
        const int offset = fieldOffsets.empty()
                               ? static_cast<int>(random.below(32))
                               : fieldOffsets[random.below(static_cast<uint32_t>(fieldOffsets.size()))];
        const uint32_t value = values[random.below(sizeof(values) / sizeof(values[0]))];
        const int width = 1 << random.below(3); // 1, 2 or 4 bytes
        const bool bigEndian = random.below(2) != 0;
        for (int i = 0; i < width; ++i) {
            const int at = offset + i;
            if (at < 0 || at >= data.size())
                break;
            const int shift = 8 * (bigEndian ? width - 1 - i : i);
            data[at] = static_cast<char>((value >> shift) & 0xFFu);
        }
    };
    switch (index % 5) {
    case 0:
        flipBits();
        break;
    case 1:
        truncate();
        break;
    case 2:
        insertBytes();
        break;
    case 3:
        extremeField();
        break;
    default:
        for (uint32_t steps = 2 + random.below(3); steps > 0; --steps) {
            switch (random.below(4)) {
            case 0:
                flipBits();
                break;
            case 1:
                truncate();
                break;
            case 2:
                insertBytes();
                break;
            default:
                extremeField();
                break;
            }
        }
        break;
    }
    return data;
}

// Calls visit with mutations 0 .. count - 1 of seed.
inline void forEachFuzzMutation(const QByteArray &seed, int count, uint32_t salt, const std::vector<int> &fieldOffsets,
                                const std::function<void(const QByteArray &mutated, int index)> &visit)
{
    for (int i = 0; i < count; ++i)
        visit(fuzzMutation(seed, i, salt, fieldOffsets), i);
}
