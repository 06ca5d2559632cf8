#pragma once

#include "core/GlobalDefinitions.h"
#include "core/Point.h"

#include <cstdint>

class TProject;

// The per-project options that export, save and display code read. Free-standing settings
// (presets, dialogs, the preferences' defaults) belong to no project; settings of a project tell
// of every change (except the backup count) by a project event with peProjectSettingsChanged.
class TProjectSettings {
public:
    // A new object has every field zero or false.
    explicit TProjectSettings(TProject *project = nullptr) : FProject(project) {}
    TProjectSettings(const TProjectSettings &) = delete;
    TProjectSettings &operator=(const TProjectSettings &) = delete;

    TProject *project() const { return FProject; }

    bool useFps() const { return FUseFps; }
    void setUseFps(bool value);
    bool saveImageWithLeastColors() const { return FSaveImageWithLeastColors; }
    void setSaveImageWithLeastColors(bool value);
    bool saveTrueColorWithPalette() const { return FSaveTrueColorWithPalette; }
    void setSaveTrueColorWithPalette(bool value);
    const TChannelBitDepthSettings &channels() const { return FChannels; }
    void setChannels(const TChannelBitDepthSettings &value);
    int32_t cursorHotSpotX() const { return FCursorHotSpotX; }
    void setCursorHotSpotX(int32_t value);
    int32_t cursorHotSpotY() const { return FCursorHotSpotY; }
    void setCursorHotSpotY(int32_t value);
    bool loopGif() const { return FLoopGif; }
    void setLoopGif(bool value);
    int32_t gifLoopCount() const { return FGifLoopCount; }
    void setGifLoopCount(int32_t value);
    bool optimizeGifColors() const { return FOptimizeGifColors; }
    void setOptimizeGifColors(bool value);
    bool expandDelayForAVI() const { return FExpandDelayForAVI; }
    void setExpandDelayForAVI(bool value);
    bool storeThumbnail() const { return FStoreThumbnail; }
    void setStoreThumbnail(bool value);
    int32_t autoBackupFiles() const { return FAutoBackupFiles; }
    // Stores the value without an event.
    void setAutoBackupFiles(int32_t value);
    int32_t autoBackupTime() const { return FAutoBackupTime; }
    void setAutoBackupTime(int32_t value);
    float tileWindowZoomFactor() const { return FTileWindowZoomFactor; }
    void setTileWindowZoomFactor(float value);
    TPoint pixelSize() const { return FPixelSize; }
    void setPixelSize(TPoint value);

    // Copies every field but the project; with fireEvent one settings-changed event follows.
    void assign(const TProjectSettings &other, bool fireEvent);
    // Every field but the project equal; unordered zoom factors are unequal.
    bool equals(const TProjectSettings &other) const;

private:
    void changed();

    TProject *FProject = nullptr; // not owned
    bool FUseFps = false;
    bool FSaveImageWithLeastColors = false;
    bool FSaveTrueColorWithPalette = false;
    TChannelBitDepthSettings FChannels{0, 0, 0, 0};
    int32_t FCursorHotSpotX = 0;
    int32_t FCursorHotSpotY = 0;
    bool FLoopGif = false;
    int32_t FGifLoopCount = 0;
    bool FOptimizeGifColors = false;
    bool FExpandDelayForAVI = false;
    bool FStoreThumbnail = false;
    int32_t FAutoBackupFiles = 0;
    int32_t FAutoBackupTime = 0;
    float FTileWindowZoomFactor = 0;
    TPoint FPixelSize{0, 0};
};
