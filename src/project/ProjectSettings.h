#pragma once

#include "core/AppEventQueue.h"
#include "image/FrameContainer.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"

#include <QString>

#include <cstdint>
#include <functional>

class TProject;
class TProjectLayer;
struct TRectangle;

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

// The choices last made in the frame-export dialog, kept with each project. The member defaults
// are those of a new project, except the series folder, which the project takes from the
// application presets.
struct TFrameExportSettings {
    int32_t firstFrame = -1; // -1: no range set
    int32_t lastFrame = -1;
    TFrameLayerSelection layerSelection = flsVisible;
    bool flattenLayers = true;
    bool flattenToBackgroundColor = false;
    bool includeEffects = true;
    bool defined = false; // the user made these choices
    QString imageSeriesFileNamePrefix;
    QString imageSeriesFileNameStartIndex; // as typed
    QString imageSeriesExportFolder;
    QString imageSeriesExportFileType = QStringLiteral("png");
    int32_t zoomValue = 1;
    bool scalePixelSize = true;

    // The choices themselves: the frame range and defined are not compared.
    bool equals(const TFrameExportSettings &other) const;
    // Both ends of the range are frame numbers (above 0).
    bool hasIndivdualFrameRange() const { return firstFrame > 0 && lastFrame > 0; }
};

// Keeps a project's frame backup and its colour-constraint error display in step with changes
// made anywhere in the program. The project registers one in the application event queue when it
// is created and removes it when it goes. What the handler does to the project goes through the
// two actions, which the project sets; an unset action is skipped.
class TProjectEventHandler : public TAppEventHandler {
public:
    // Refreshes part of the backup of one frame of a layer in one plane.
    using TBackupFrameDataAction =
        std::function<void(TProjectLayer *layer, int32_t frameIndex, const TRectangle &area, TFrameContainerType plane)>;
    // Re-runs the colour-constraint error detection with its current on/off state, keeping it on
    // even when no error is found.
    using TRefreshColorConstraintsAction = std::function<void()>;

    explicit TProjectEventHandler(TProject *project) : FProject(project) {}

    TProject *project() const { return FProject; }
    void setBackupFrameDataAction(TBackupFrameDataAction action) { FBackupFrameData = std::move(action); }
    void setRefreshColorConstraintsAction(TRefreshColorConstraintsAction action)
    {
        FRefreshColorConstraints = std::move(action);
    }

    // Frame-modification and project events of this project.
    bool canProcess(TAppEvent &event) override;
    void process(TAppEvent &event) override;

private:
    TProject *FProject = nullptr; // not owned
    TBackupFrameDataAction FBackupFrameData;
    TRefreshColorConstraintsAction FRefreshColorConstraints;
};

class TGridSettings;

// The defaults of new projects, in section "Preferences" of the settings store, with the drawing
// grids when given. Loading always sets the tile-window zoom to 2 and switches the grids off.
void writeProjectSettingDefaults(const TProjectSettings &settings, const TGridSettings *grids = nullptr);
void loadDefaultProjectSettings(TProjectSettings &settings, TGridSettings *grids = nullptr);
