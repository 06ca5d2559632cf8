#pragma once

#include "core/AppEventQueue.h"
#include "core/Preferences.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TBitmapBrush;
class TProject;
class TScreenBitmap;

// One slot of a brush container: a copy of a brush and its square thumbnail. Slot 0 of every
// container is the empty slot (lastEntry) that clear() makes.
class TBrushContainerEntry {
public:
    TBrushContainerEntry(const TBrushContainerPreferences *settings, const uint32_t *projectBackgroundColor,
                         bool lastEntry);
    ~TBrushContainerEntry();
    TBrushContainerEntry(const TBrushContainerEntry &) = delete;
    TBrushContainerEntry &operator=(const TBrushContainerEntry &) = delete;

    bool lastEntry() const { return FLastEntry; }
    bool visible() const { return FVisible; }
    void setVisible(bool value) { FVisible = value; }

    // When visible and newSize differs from the thumbnail's width: newSize x newSize, cleared.
    void resize(int32_t newSize);
    void updateThumbnail();
    bool isEmpty() const { return !brush; }
    // The slot takes a copy of brush; false (slot unchanged) when the copy cannot be made.
    bool storeBrush(const TBitmapBrush &brush);
    // brush takes the slot's brush (assign's result); an empty slot leaves it and answers true.
    bool getBrush(TBitmapBrush &brush) const;
    // brush and the slot exchange their brushes; false (both unchanged) when the copy fails. An
    // empty slot takes the copy and leaves brush as it is.
    bool swapBrush(TBitmapBrush &brush);

    // Borrowed from the owning container.
    const TBrushContainerPreferences *settings;
    const uint32_t *projectBackgroundColor;
    std::unique_ptr<TBitmapBrush> brush;
    std::unique_ptr<TScreenBitmap> thumbnail;

private:
    bool FLastEntry;
    bool FVisible = true;
};

// An ordered list of brush slots (at most maxEntries, the empty slot included), saved and loaded
// as a ".brc" chunk file.
class TBrushContainer {
public:
    static constexpr int32_t maxEntries = 255;

    TBrushContainer();
    ~TBrushContainer();
    TBrushContainer(const TBrushContainer &) = delete;
    TBrushContainer &operator=(const TBrushContainer &) = delete;

    bool hasUnsavedChanges() const { return FUnsavedChanges; }
    // For changes the operations below leave unflagged (reordering, clearing).
    void markUnsavedChanges() { FUnsavedChanges = true; }
    const QString &latestFilename() const { return FLatestFilename; }
    int32_t displayPos() const { return FDisplayPos; }
    void setDisplayPos(int32_t value) { FDisplayPos = value; }
    int32_t thumbnailSize() const { return FThumbnailSize; }
    void setThumbnailSize(int32_t value);
    const TBrushContainerPreferences &settings() const { return FSettings; }
    uint32_t projectBackgroundColor() const { return FProjectBackgroundColor; }

    // Frees every slot and adds the empty slot; the unsaved flag and latest file name stay.
    void clear();
    int32_t getNumberOfEntries() const { return static_cast<int32_t>(FBrushEntries.size()); }
    // Indexes outside the list throw std::out_of_range (every index-taking operation but moveBrush,
    // which ignores them).
    TBrushContainerEntry *getEntry(int32_t index) const;
    // A new slot holding a copy of brush, appended; null when the copy fails.
    TBrushContainerEntry *addEntry(const TBitmapBrush &brush);
    // As addEntry, inserted at entryIdx (0 .. number of slots).
    TBrushContainerEntry *insertBrush(int32_t entryIdx, const TBitmapBrush &brush);
    void removeEntry(int32_t index);
    bool storeBrush(int32_t entryIdx, const TBitmapBrush &brush);
    bool swapBrush(int32_t entryIdx, TBitmapBrush &brush);
    bool getBrush(int32_t entryIdx, TBitmapBrush &brush) const;
    void moveBrush(int32_t sourceIdx, int32_t destIdx);
    void copyBrush(int32_t sourceIdx, int32_t destIdx);
    int32_t indexOf(const TBrushContainerEntry *entry) const;
    void updateThumbnails();
    // False when both equal the stored ones; else stores them and answers true (the caller then
    // calls updateThumbnails).
    bool updateSettings(const TBrushContainerPreferences &settings, uint32_t projectBackgroundColor);

    // Error text or "". The file is written under a temporary name in the target's folder and
    // swapped in only when complete; only then the unsaved flag is cleared and latestFilename set.
    QString saveToFile(const QString &filename);
    // Error text or "". The slots are replaced only when the whole file was read; a damaged file
    // leaves the container as it was.
    QString loadFromFile(const QString &filename);
    // An emergency backup: written as saveToFile writes, but it is not the container's own save,
    // so the unsaved flag and latestFilename stay. Read back as loadFromFile reads, the container
    // then carries ownFilename (the latestFilename it had, maybe empty) and counts as changed, so
    // that saving puts the brushes back into their own file.
    QString saveBackupToFile(const QString &filename);
    QString loadBackupFromFile(const QString &filename, const QString &ownFilename);

    // Lowers what loading believes the memory left (bytes; -1 returns to the system's figure), so
    // that tests and the fuzzer meet the size check without allocating gigabytes.
    static void setMemoryLimitForTesting(int64_t bytes);

private:
    std::unique_ptr<TBrushContainerEntry> newEntry(const TBitmapBrush &brush);
    void checkIndex(int32_t index) const;

    bool FUnsavedChanges = false;
    QString FLatestFilename;
    std::vector<std::unique_ptr<TBrushContainerEntry>> FBrushEntries;
    TBrushContainerPreferences FSettings;
    uint32_t FProjectBackgroundColor = 0;
    int32_t FDisplayPos = 0;
    int32_t FThumbnailSize = 60;
};

// Keeps the restore brush (the last text or picture brush defined) and the pen-tip brush.
class TBrushProcessingStorage : public TAppEventHandler {
public:
    TBrushProcessingStorage();
    ~TBrushProcessingStorage() override;

    bool canProcess(TAppEvent &event) override;
    void process(TAppEvent &event) override;
    // brush takes the restore copy and shows its first frame; nothing without one.
    void getRestoreBrush(TBitmapBrush &brush) const;

private:
    std::unique_ptr<TBitmapBrush> FRestoreBrush;
    std::unique_ptr<TBitmapBrush> FPenTipBrush;
};

// Application-wide objects, from initializeBrushContainer to finalizeBrushContainer; null
// outside. initializeBrushContainer registers the handler with the application event queue
// (which then owns it) when the queue exists.
TBrushContainer *globalBrushContainer();
TBrushProcessingStorage *brushProcessingStorage();
int32_t brushContainerProgressId();
void initializeBrushContainer();
void finalizeBrushContainer();

// Lets every new project own a brush container (the project sits below this layer). Called at
// start-up; unregisterProjectBrushContainer removes it again.
void registerProjectBrushContainer();
void unregisterProjectBrushContainer();
