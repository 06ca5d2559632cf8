#pragma once

#include "core/GlobalDefinitions.h"
#include "core/PenTabletSettings.h"
#include "core/ShortCut.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class TManagedHalftonePattern;

// The user's preferences: two application-wide records kept in the per-user settings store under
// getRegistryBaseKey, and the single-value access to that store. Loading, saving and resetting
// them (with the tool and paint-mode settings stored alongside) is shell/PreferencesStorage.h;
// the defaults of new projects are project/ProjectSettings.h. Enumerations are stored as their
// ordinals.

enum TDpiAwareness : uint8_t { dpiNone, dpiPerMonitor, dpiGdiScaling };

enum TColorQuantizationMethod : uint8_t { cqmNearestColor, cqmFloidSteinberg };

enum TPaletteBuildMode : uint8_t { pbmOptimized, pbmCustom };

enum TMouseWheelOptions : uint8_t {
    mwoZoom,
    mwoZoomAndCenter,
    mwoSwitchColor,
    mwoBrushSize,
    mwoSwitchFrame,
    mwoSwitchAnimBrushFrame,
    mwoGetBrushFromContainer,
    mwoSwitchTile,
    mwoSwitchHalftonePattern,
    mwoSwitchGradientColor
};

enum TBrushContainerBackgroundType : uint8_t { bcbtPattern, bcbtIndividualColor, bcbtProjectBackground };

enum TBrushContainerSizeMode : uint8_t { bcsmSmall, bcsmMedium, bcsmLarge, bcsmAuto };

enum TMouseButtonBehavior : uint8_t { mbbDisabled, mbbSecondDrawAction, mbbKeyStroke };

struct TColorQuantizationPresets {
    TColorQuantizationMethod method = cqmNearestColor;
    TPaletteBuildMode paletteBuildMode = pbmOptimized;
    int32_t reduceNumColors = 0;
    bool importAlphaData = false;
};

struct TBrushContainerPreferences {
    uint32_t backgroundColor = 0; // colour word
    TBrushContainerBackgroundType backgroundType = bcbtPattern;
    bool autoZoom = false;
    TBrushContainerSizeMode sizeMode = bcsmSmall;
    int32_t thumbnailSize = 0; // not stored
};

// One mouse button: the key stroke it sends without modifier and with Shift, Ctrl, Alt or AltGr.
struct TMouseButtonSettings {
    TMouseButtonBehavior behavior = mbbDisabled;
    TShortCut keyStroke = 0;
    TShortCut keyStrokeShift = 0;
    TShortCut keyStrokeCtrl = 0;
    TShortCut keyStrokeAlt = 0;
    TShortCut keyStrokeAltGr = 0;
    bool additionalLMB = false; // the key stroke comes with a left-button press
};

struct TMouseButtonsSettings {
    TMouseButtonSettings middle;
    TMouseButtonSettings extra1;
    TMouseButtonSettings extra2;
};

// General behaviour (section "Preferences"). A new record is all zero; the defaults come with
// loading.
struct TPreferences {
    bool autoMove = false;
    bool NewOnStartup = false;
    bool SingleDot = false;
    bool UpdateMagnify = false;
    int32_t DefaultZoom = 0;
    int32_t BrushScale = 0;
    bool useDarkSkin = false;
    bool doubleCoursorSize = false;
    bool JPEGProgressive = false;
    int32_t JPEGQuality = 0;
    QString CustomPaletteFile; // not stored
    bool PNGProgressive = false;
    bool TgaCompressed = false;
    bool coordinatesStartWithOne = false;
    bool showStartupTips = false;
    TMouseWheelOptions mouseWheelOption = mwoZoom;
    TMouseWheelOptions mouseWheelOptionShift = mwoZoom;
    TMouseWheelOptions mouseWheelOptionCtrl = mwoZoom;
    TMouseWheelOptions mouseWheelOptionAlt = mwoZoom;
    bool allowCanvasAutoScrolling = false;
    bool showSplashScreen = false;
    uint32_t transparencyPatternColor1 = 0; // colour words
    uint32_t transparencyPatternColor2 = 0;
    int32_t transparencyPatternSquareSize = 0;
    TMouseButtonsSettings mouseButtonSettings;
    bool checkForUpdates = false;
    TBrushContainerPreferences brushContainer;
    bool useWebSiteHelp = false;
    bool disableAltMenu = false;
    bool paintModeSelectionToggles = false;
    bool enableMultiThreading = false;
    TDpiAwareness dpiAwareness = dpiNone;
    TTabletType tabletType = ttWinTab;
};

// Tool presets, window behaviour, pen tablet, folders, default file types (section "Presets",
// the folders in "Directories"). A new record is all zero.
struct TAppPresets {
    TSprayType brushSprayType = stAirBrush;
    int32_t brushSprayPressure = 0;
    int32_t brushSprayRadius = 0;
    bool brushSprayFlat = false;
    TColorQuantizationPresets colorQuantizationPresets;
    int32_t defaultBGColor = 0;
    QString defaultImageFileType;
    QString defaultAnimationFileType;
    QString defaultPaletteFileType;
    bool autoUpdateStencilOnSwitch = false;
    bool rewindAnimbrush = false;
    bool showMaskSelection = false;
    bool autoRewindAfterPlaybackStop = false;
    bool limitFrameNavigation = false;
    bool allowMagnifyWindowBelowOne = false;
    bool allowAnimWindowBelowOne = false;
    bool allowFullScreenWindowBelowOne = false;
    bool animWindowFollowsMagnify = false;
    bool magnifyWindowFollowsPreview = false;
    bool panArroundCanvas = false;
    bool renderLightTableInMagnifyWindow = false;
    bool showTileLibraryWindow = false;
    bool autoActivateTilePlaceMode = false;
    bool showSymmetryAxis = false;
    bool antiAlias = false; // not stored
    TPenTabletSettings penTabletSettings;
    // The last folder of each file dialog.
    QString imageLoadFolder;
    QString animationLoadFolder;
    QString brushLoadFolder;
    QString animBrushLoadFolder;
    QString stencilLoadFolder;
    QString imageSaveFolder;
    QString animationSaveFolder;
    QString animationSaveAsSingleImagesFolder;
    QString brushSaveFolder;
    QString animBrushSaveFolder;
    QString stencilSaveFolder;
    QString tileLibraryLoadFolder;
    QString selectionFolder; // not stored
    QString userPaletteFolder;
    QString userPatternFolder;
    QString userProjectFolder;
    bool showGridInPreviewWindow = false;
    bool showGridInMagnifyWindow = false;
    bool showTileIndicesInPreviewWindow = false;
    bool centerPreviewOnPlayback = false;
    bool initialAppBehaviorDefined = false; // the first-run dialog has been completed
    bool altPickColorMode = false;
    bool redefineAltKeyUsage = false; // not stored
    bool windowRearrangeRequired = false; // cleared in the store as soon as it is read
    bool debugCheckTileMapConsistency = false; // not stored
    bool semiTransparentCanvas = false; // not stored
    bool showFrameIn3dAnimationCreator = false;
};

// What loading the preferences needs of the halftone pattern manager (palette subsystem), which
// implements it. The preferences create the manager through the factory that subsystem
// registers, and free it again; without a factory there is no manager and the paint-mode
// pattern keeps its stored file name.
class IHalftonePatternCatalog {
public:
    virtual ~IHalftonePatternCatalog() = default;
    // Replaces the known patterns by those of the folder; a folder that does not exist leaves
    // them as they are.
    virtual void loadPatterns(const QString &folder) = 0;
    // The known pattern with that file name (compared without regard to case), or null.
    virtual TManagedHalftonePattern *getPatternByFileName(const QString &fileName) const = 0;
};
using THalftonePatternCatalogFactory = std::function<std::unique_ptr<IHalftonePatternCatalog>()>;
void setHalftonePatternManagerFactory(THalftonePatternCatalogFactory factory);
// The manager created by initializeSystemPresets (through createHalftonePatternManager); null
// before, after finalizeSystemPresets, or without a registered factory.
IHalftonePatternCatalog *halftonePatternManager();
// Creates the manager with the registered factory (none without one) and frees it again.
void createHalftonePatternManager();
void freeHalftonePatternManager();

// --- application-wide state -------------------------------------------------------------------

extern TPreferences preferences;
extern TAppPresets appPresets;
// Recently used files, newest first.
extern QStringList recentFiles;
// The palette of new projects, also used while no project is open.
extern TRGBTable8 defaultColorPalette;
extern bool animationPlaybackInMagnifyWindow;
extern bool homeScreenEnabled; // whether the home screen is shown at all
// Layers from which brushes are picked up; flsCurrent at every start, not stored.
extern TFrameLayerSelection brushPickupLayerSelection;

// --- routines ---------------------------------------------------------------------------------

// "\Software\Vantrel\Karvello 8": the settings store of the current user (a TRegIniFile key).
QString getRegistryBaseKey();
// The default halftone pattern: "Ordered Dither (Bayer 8x8).png" in the user's patterns folder.
QString getDefaultHalftonePatternFileName();

// Single values of a section of the base key; a missing or unreadable value gives the default.
QString readRegistryString(const QString &section, const QString &name, const QString &defaultValue);
void writeRegistryString(const QString &section, const QString &name, const QString &value);
int32_t readRegistryInteger(const QString &section, const QString &name, int32_t defaultValue);
void writeRegistryInteger(const QString &section, const QString &name, int32_t value);

