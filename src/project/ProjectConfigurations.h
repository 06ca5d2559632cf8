#pragma once

#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "project/Project.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TColorConstraintSettings;
class TGradientCollection;
class TMemIniFile;

enum TTransparencyPresetMode : uint8_t { tpmUndefined, tpmAutomatic, tpmGivenIndex, tpmAlpha };

enum TBackgroundPresetMode : uint8_t {
    bpbUndefined,
    bpmNoBackground,
    bpmColor0_unused,
    bpmBlack,
    bpmWhite,
    bpmGivenIndex,
    bpmColor
};

// A named bundle of settings a new project is made from. 0 or empty means undefined: the
// new-project dialog or the project defaults decide.
class TProjectPreset {
public:
    // A fresh id, no gradients, default constraints, all-zero palette data.
    TProjectPreset();
    // A fresh id and everything else from projectPreset.
    explicit TProjectPreset(const TProjectPreset &projectPreset);
    ~TProjectPreset();
    TProjectPreset &operator=(const TProjectPreset &) = delete;

    void generateId();
    // Every field but id, the palette data included.
    void assign(const TProjectPreset &other);
    // The table's values; id, version, paletteData and the gradients stay.
    void reset();
    bool isBuiltIn() const;

    static inline const QString standardPresetId = QStringLiteral("preset_default_1");

    QString id;
    QString title;
    int32_t version = 0;
    TProjectType projectType = ptUnspecified;
    int32_t canvasWidth = 0;
    int32_t canvasHeight = 0;
    int32_t frameCount = 0;
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    bool tileMirrorX = false;
    bool tileMirrorY = false;
    QString paletteFolder;
    QString paletteFile;
    TRGBTable8 paletteData{};
    TChannelBitDepthSettings channelBitDepthSettings;
    bool channelBitDepthDefined = true;
    TTransparencyPresetMode transparencyPresetMode = tpmUndefined;
    int32_t transparencyColorIndex = 0;
    TBackgroundPresetMode backgroundPresetMode = bpbUndefined;
    int32_t backgroundColorIndex = 0;
    uint32_t backgroundColor = 0;
    TPoint drawingGridSize;
    bool showDrawingGrid = false;
    TPoint pixelSize;
    TPoint lockGridSize;
    bool enableLockGrid = false;
    QString animationFileType;
    QString imageFileType;
    QString notes; // line breaks are CR characters
    std::unique_ptr<TGradientCollection> gradients;
    std::unique_ptr<TColorConstraintSettings> colorConstraints;
};

// The presets of the preset file. Every operation on a file returns an error text, empty on
// success. A file that cannot be read whole leaves the list as it was.
class TProjectConfigurations {
public:
    static inline const QString presetFileName = QStringLiteral("project.presets.cfg");

    TProjectConfigurations();
    ~TProjectConfigurations();

    const std::vector<std::unique_ptr<TProjectPreset>> &presets() const { return FPresets; }
    int32_t fileVersion() const { return FFileVersion; }
    // The user's preset file in the user data folder.
    static QString userPresetFileName();

    QString loadPresets();
    QString savePresets();
    // Reads fileName in place of the list (sorted); the list stays when that fails.
    QString loadFromFile(const QString &fileName);
    // Writes the list to fileName through a temporary file: a failed save leaves the old file.
    QString saveToFile(const QString &fileName);
    // Merges built-in presets of a newer file: see the preset file's versions.
    QString update(const QString &updateFile);
    // Appends copies (with new ids) of the presets of another file.
    QString importFromFile(const QString &fileName);
    QString exportToFile(const std::vector<TProjectPreset *> &presets, const QString &fileName);
    // By title, code unit by code unit ("Z" before "a").
    void sort();
    void remove(TProjectPreset *projectPreset);
    // Appends and owns the preset.
    TProjectPreset *add(std::unique_ptr<TProjectPreset> projectPreset);
    TProjectPreset *getById(const QString &id) const;

    // The notes in the file: "\" becomes "\\", then every line break "\n"; reading undoes both.
    static QString escapeNotes(const QString &notes);
    static QString unescapeNotes(const QString &text);

private:
    static QString readFile(const QString &fileName, std::vector<std::unique_ptr<TProjectPreset>> &target,
                            int32_t &version);
    QString writeFile(const std::vector<TProjectPreset *> &presets, const QString &fileName);

    int32_t FFileVersion = 0;
    std::vector<std::unique_ptr<TProjectPreset>> FPresets;
};
