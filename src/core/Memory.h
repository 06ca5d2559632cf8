#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

// How many blocks could not be had since the program started (any thread): a command that
// watched the count grow and said nothing can still tell the user that memory ran short.
int64_t memoryShortfallCount();
// The block that a failed Resize could not have was not needed after all (a placeholder its owner
// sizes again at once): the failure is taken off the count.
void absorbMemoryShortfall();

// An owned, resizable block of bytes: the storage behind pixel planes, bit maps and working
// buffers. A block made by Resize(n) has n + 8 bytes; the spare 8 bytes let row routines touch a
// few bytes past the last requested one with word-sized moves. Contents are neither kept nor
// cleared by a resize, except the spare bytes of a new block, which start at 0. Blocks of 1024 bytes
// or more start on a 64-byte boundary.
//
// The range-checked accessors ignore offsets outside the block; the bit conversions, getPointer
// and the static routines are unchecked and rely on their callers.
class TMemory {
public:
    TMemory() = default;
    // Takes ownership of `mem` (allocated with std::malloc) of `size` bytes; no spare bytes added.
    TMemory(void *mem, int64_t size);
    ~TMemory();

    TMemory(const TMemory &) = delete;
    TMemory &operator=(const TMemory &) = delete;

    // A new block of NewSize + 8 bytes; nothing happens when that is the current size already.
    // False, leaving no block and size 0, when the memory cannot be had.
    bool Resize(int64_t NewSize);

    // Exchanges the blocks of the two (a new block can be made whole before the old one goes).
    void swap(TMemory &other) noexcept
    {
        std::swap(FMPointer, other.FMPointer);
        std::swap(FSize, other.FSize);
    }

    uint8_t *Address() const { return FMPointer; }
    int64_t size() const { return FSize; }

    uint8_t getByte(int64_t position) const;
    void setByte(uint8_t value, int64_t position);
    // Leaves *value unchanged when the four bytes are not all inside the block.
    void getDWord(uint32_t *value, int64_t Offset) const;
    void setDWord(uint32_t value, int64_t Offset);

    // Runs are cut at the end of the block; a negative offset does nothing.
    void getBytes(void *Destination, int64_t Offset, int64_t Count) const;
    void setBytes(const void *Source, int64_t Offset, int64_t Count);
    // Source bytes equal to excludeFromSource (a transparent value) are not written.
    void setBytesExclude(const void *Source, int64_t Offset, int64_t Count, uint8_t excludeFromSource);
    // Byte i is written where mask[i] != 0.
    void setBytesMask(int64_t Offset, const void *Source, const void *mask, int64_t Count);
    // Byte i is written where mask[i] == 0.
    void setBytesInverseMask(int64_t Offset, const void *Source, const void *mask, int64_t Count);
    // Byte i becomes Source[i] where mask[i] != 0, nonMaskReplacement elsewhere.
    void setBytesMask(int64_t Offset, const void *Source, const void *mask, int64_t Count,
                      uint8_t nonMaskReplacement);
    // Byte i is written where mask[i] != 0 and Source[i] != excludeFromSource.
    void setBytesMaskExclude(int64_t Offset, const void *Source, const void *mask, int64_t Count,
                             uint8_t excludeFromSource);
    // Every Step-th byte from Offset (an image column when Step is the row length).
    void getBytesStep(void *Destination, int64_t Offset, int64_t Count, int64_t Step) const;
    void setBytesStep(const void *Source, int64_t Offset, int64_t Count, int64_t Step);
    // Count 32-bit values from a byte offset, clipped to the block at both ends.
    void fillDword(int64_t Offset, uint32_t value, int64_t Count);

    // Unchecked; nullptr when there is no block.
    uint8_t *getPointer(int64_t Offset) const;
    // CRC-32 of all size() bytes, cached until reset is true (0 means "not computed").
    uint32_t getHash(bool reset);

    // Bits are numbered from the most significant bit of each byte (bit 0 has the mask 128).
    // A set bit gives its own mask value (128, 64, ... 1), a clear bit 0.
    void getBitsAsBytes(uint8_t *destination, int64_t _offset, int64_t count, int startBit) const;
    void getBitsAsBytesStep(uint8_t *destination, int64_t _offset, int64_t count, int64_t step,
                            int startBit) const;
    // Sets the bit where bytes[i] != 0, clears it where 0; other bits keep their values.
    void setBytesAsBits(const uint8_t *bytes, int64_t _offset, int64_t count, int startBit);
    void setBytesAsBitsStep(const uint8_t *bytes, int64_t _offset, int64_t count, int64_t step,
                            int startBit);

    // Routines on raw memory; none checks ranges.
    static void replace(void *data, int64_t Count, uint8_t value1, uint8_t replacement1,
                        uint8_t replacement2);
    static void replace(const void *Source, void *Destination, int64_t Count, uint8_t valueToCheck,
                        uint8_t replacement);
    static void inverseReplace(const void *Source, void *Destination, int64_t Count,
                               uint8_t valueToCheck, uint8_t replacement);
    static void copyMasked(const void *Source, void *Destination, const void *mask,
                           uint8_t valueToSkip, int64_t Count);
    static void fillByte(void *memory, int64_t Offset, uint8_t value, int64_t Count);
    static void fillByte(void *memory, uint8_t value, int64_t Count);
    // Templates so that a literal 0 offset in the member fillDword(Offset, value, Count) never
    // reads as a null pointer here.
    template <typename T>
    static void fillDword(T *memory, int64_t Offset, uint32_t value, int64_t Count)
    {
        fillDwordRaw(addToPointer(static_cast<void *>(memory), Offset), value, Count);
    }
    template <typename T>
    static void fillDword(T *memory, uint32_t value, int64_t Count)
    {
        fillDwordRaw(static_cast<void *>(memory), value, Count);
    }
    static void flip(void *memory, int64_t Count);
    static void binXor(void *Destination, const void *Source, int64_t Count);
    static bool compareMemory(const void *Destination, const void *Source, int64_t Count);
    static uint8_t *addToPointer(void *memory, int64_t value)
    {
        return static_cast<uint8_t *>(memory) + value;
    }
    static const uint8_t *addToPointer(const void *memory, int64_t value)
    {
        return static_cast<const uint8_t *>(memory) + value;
    }
    // Copies `rows` rows of `columns` bytes; each row starts sourceMemWidth / targetMemWidth
    // bytes after the previous one.
    static void copyBlockAligned(const void *source, void *target, int64_t sourceMemWidth,
                                 int64_t targetMemWidth, int64_t columns, int64_t rows);

private:
    static void fillDwordRaw(void *memory, uint32_t value, int64_t Count);
    void release();
    // The number of bytes a run of Count bytes at Offset may touch: 0 when nothing.
    int64_t clippedCount(int64_t Offset, int64_t Count) const;

    uint8_t *FMPointer = nullptr;
    int64_t FSize = 0;
    uint32_t FCrc = 0;
};

// The memory the program may still allocate, in bytes: the larger of the available physical
// memory and what could be committed with the free swap added. Falls back to the free physical
// pages the C library reports when /proc/meminfo cannot be read, and to 0 when neither is known.
int64_t getAvailableMemory();

// The figures above taken from the text of a /proc/meminfo file; -1 when it has no MemAvailable.
int64_t availableMemoryFromMeminfo(std::string_view meminfoText);

// Physical memory in bytes (total and available to new programs); -1 where unknown.
struct TPhysicalMemoryStatus {
    int64_t total = -1;
    int64_t available = -1;
};
TPhysicalMemoryStatus physicalMemoryStatusFromMeminfo(std::string_view meminfoText);
TPhysicalMemoryStatus getPhysicalMemoryStatus();
