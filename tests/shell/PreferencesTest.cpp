/*
 * Checks how stored application settings, generated palettes, grid settings and project defaults
 * are read, defaulted, written and reset. The preference tests run on a temporary settings folder
 * of their own; small raw helpers plant or inspect text below the code under test, and one table
 * pairs stored keys with a default, another text and a reader of the live field. The live records
 * are globals that initializeSystemPresets creates and finalizeSystemPresets frees, so the table
 * can be built only between the two. Grid tests go through an INI file instead, and project
 * settings tests collect the change events that pass through the application event queue.
 */
#include <gtest/gtest.h>

#include "project/GridSettings.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/IniFile.h"
#include "core/MessageProcessingTimer.h"
#include "core/Preferences.h"
#include "shell/PreferencesStorage.h"
#include "core/PropertyContainerFacade.h"
#include "core/SharedGlobalUIValues.h"
#include "core/ToolSettings.h"
#include "image/PaletteGenerator.h"
#include "image/HalftonePattern.h"
#include "painting/PaintModeSettings.h"
#include "core/RegIniFile.h"
#include "project/ProjectSettings.h"

#include <QFile>
#include <QLocale>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <vector>

namespace {

// Passed as the fallback when a raw value is read, so that an absent key can be told from a key
// stored with an empty text. No test may plant this text as a value.
const QString missing = QStringLiteral("<missing>");

// Gives a boolean the text it has in the store, so that live fields and stored texts can be
// compared as strings.
QString flagText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Takes 64 bits so that signed numbers, enums and key codes all pass without loss. QString::number
// writes plain digits without group separators, whatever the default locale is.
QString numberText(int64_t value)
{
    return QString::number(value);
}

// Raw access to the settings store, below the code under test.
QString storedText(const QString &section, const QString &key)
{
    // The path has to be the one getRegistryBaseKey() gives, or the helpers would look beside the
    // values the preferences use. A store object is opened for each call, so none of the test's
    // own lives on across a save.
    const TRegIniFile store(QStringLiteral("\\Software\\Vantrel\\Karvello 8"));
    return store.ReadString(section, key, missing);
}

// Plants the text as it stands, with no conversion. That lets tests store what a typed writer
// would not produce, such as "80x" for a number or "hello" for an enum.
void storeText(const QString &section, const QString &key, const QString &value)
{
    TRegIniFile store(QStringLiteral("\\Software\\Vantrel\\Karvello 8"));
    store.WriteString(section, key, value);
}

// Lists the key names of one section. This finds keys nobody expected, which storedText cannot do
// because it has to be told the key.
QStringList storedKeys(const QString &section)
{
    const TRegIniFile store(QStringLiteral("\\Software\\Vantrel\\Karvello 8"));
    QStringList keys;
    store.ReadSection(section, keys);
    return keys;
}

// Empties the store between a load and a save, so that whatever is found afterwards was put there
// by the save. The section names are collected first and erased afterwards, so the list being
// walked does not change under the loop.
void eraseStore()
{
    TRegIniFile store(QStringLiteral("\\Software\\Vantrel\\Karvello 8"));
    QStringList sections;
    store.ReadSections(sections);
    for (const QString &section : sections)
        store.EraseSection(section);
}

// Each test runs with its own settings folder and documents folder.
class PreferencesFixture : public ::testing::Test {
protected:
    // Redirects settings, documents and program folder before any preference code runs.
    // initializeSystemPresets is left to the tests, because many of them first plant stored values
    // which that call has to find.
    void SetUp() override
    {
        ASSERT_TRUE(FConfig.isValid());
        ASSERT_TRUE(FDocs.isValid());
        // QSettings applies a path only to objects created after this call, so it has to come
        // before the first access to the store.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FConfig.path());
        // qgetenv returns an empty array both for an unset and for an empty variable. The flag
        // keeps the two apart, so that TearDown can put back exactly what was there.
        FHadDocsPath = qEnvironmentVariableIsSet("KL_DOCS_PATH");
        FOldDocsPath = qgetenv("KL_DOCS_PATH");
        qputenv("KL_DOCS_PATH", FDocs.path().toUtf8());
        // Given without a closing slash; a save stores it as AppDir with one, which the test of
        // the written keys expects.
        setProgramFolder(QStringLiteral("/opt/karvello"));
        initializeToolSettings();
    }

    // Runs after every test, including those that finalized the presets themselves and those that
    // never initialized them. finalizeSystemPresets therefore has to bear being called twice or
    // with nothing set up.
    void TearDown() override
    {
        finalizeSystemPresets();
        finalizeToolSettings();
        // A derived fixture installs a factory that captures its own address. Cleared here, it
        // cannot be called after that fixture is gone.
        setHalftonePatternManagerFactory({});
        setProgramFolder(QString());
        if (FHadDocsPath)
            qputenv("KL_DOCS_PATH", FOldDocsPath);
        else
            qunsetenv("KL_DOCS_PATH");
    }

    QString docs() const { return FDocs.path(); }
    // Ends with a slash so that a file name can be appended directly. It has to match the folder
    // the preferences derive from KL_DOCS_PATH, since it is compared as text.
    QString patternsFolder() const { return docs() + "/Karvello - V8/patterns/"; }
    QString defaultPatternFile() const { return patternsFolder() + "Ordered Dither (Bayer 8x8).png"; }

    // A new temporary folder for each fixture object, deleted with it. Every test thus begins with
    // an empty store unless it plants values itself.
    QTemporaryDir FConfig;
    QTemporaryDir FDocs;
    bool FHadDocsPath = false;
    QByteArray FOldDocsPath;
};

// One stored value: where it lives, its text on a first start (also what a save of the defaults
// writes), another stored text, the text the field shows after loading that other text, and the
// field's current value in its stored form.
struct StoredValue {
    QString section;
    QString key;
    QString defaultText;
    QString otherText;
    // Equal to otherText for values that load as stored. It differs where loading ignores the
    // stored text: PM_AlphaShade is stored as "40" but the field shows "15" afterwards.
    QString loadedOtherText;
    // Reads the live field when called, not when the table is built, so one table serves for
    // checks before and after a reload.
    std::function<QString()> current;
};

// Builds the table of stored values. The entries refer to global records and dereference
// paintModeSettings and shapeFillModeSettings, so both must exist when this is called, and the
// entries must not be evaluated after those records are freed. docs is the documents folder, from
// which the folder defaults are made. A new stored preference needs a row here, or the test that
// compares the written key names fails.
std::vector<StoredValue> storedValues(const QString &docs)
{
    std::vector<StoredValue> values;
    auto add = [&values](const QString &section, const QString &key, QString defaultText, QString otherText,
                         std::function<QString()> current, QString loadedOtherText = QString()) {
        // Null, not empty, is the mark for "same as otherText": the default argument QString() is
        // null, while an explicit empty text would be kept as the expected result.
        if (loadedOtherText.isNull())
            loadedOtherText = otherText;
        values.push_back({section, key, defaultText, otherText, loadedOtherText, std::move(current)});
    };
    // The field is a reference, so the inner closure stays bound to the global record and remains
    // usable after this function returns. The parameter type must be the exact type of the field:
    // another type would be converted into a temporary, and the closure would later read a dead
    // object.
    auto b = [](const bool &field) { return [&field] { return flagText(field); }; };
    auto i32 = [](const int32_t &field) { return [&field] { return numberText(field); }; };
    // Colours are unsigned in memory but stored as signed 32-bit decimals. 0xFF808080 is
    // 4286611584, and less 4294967296 that gives the stored "-8355712".
    auto word = [](const uint32_t &field) { return [&field] { return numberText(static_cast<int32_t>(field)); }; };
    auto str = [](const QString &field) { return [&field] { return field; }; };
    // A template because the enums and key codes have different types. Each binds to its own type
    // without a temporary and is compared by its number.
    auto ord = [](const auto &field) { return [&field] { return numberText(static_cast<int64_t>(field)); }; };

    TAppPresets &a = appPresets;
    TPreferences &p = preferences;
    const QString palettes = docs + "/Karvello - V8/palettes/";
    const QString patterns = docs + "/Karvello - V8/patterns/";
    const QString patternFile = patterns + "Ordered Dither (Bayer 8x8).png";

    // Folder defaults are the documents folder itself, except for palettes and patterns, which
    // have subfolders. The other texts run from /u/a to /u/o, a different one for each key, so a
    // field loaded from its neighbour's key is noticed.
    add("Directories", "FrameLoadDir", docs, "/u/a", str(a.imageLoadFolder));
    add("Directories", "AniLoadDir", docs, "/u/b", str(a.animationLoadFolder));
    add("Directories", "BrushLoadDir", docs, "/u/c", str(a.brushLoadFolder));
    add("Directories", "AnimBrushLoadDir", docs, "/u/d", str(a.animBrushLoadFolder));
    add("Directories", "StenLoadDir", docs, "/u/e", str(a.stencilLoadFolder));
    add("Directories", "FrameSaveDir", docs, "/u/f", str(a.imageSaveFolder));
    add("Directories", "AniSaveDir", docs, "/u/g", str(a.animationSaveFolder));
    add("Directories", "animationSaveAsSingleImagesFolder", docs, "/u/h", str(a.animationSaveAsSingleImagesFolder));
    add("Directories", "BrushSaveDir", docs, "/u/i", str(a.brushSaveFolder));
    add("Directories", "AnimBrushSaveDir", docs, "/u/j", str(a.animBrushSaveFolder));
    add("Directories", "StenSaveDir", docs, "/u/k", str(a.stencilSaveFolder));
    add("Directories", "TileLibraryLoadDir", docs, "/u/l", str(a.tileLibraryLoadFolder));
    add("Directories", "userPaletteFolder", palettes, "/u/m", str(a.userPaletteFolder));
    add("Directories", "userPatternFolder", patterns, "/u/n", str(a.userPatternFolder));
    add("Directories", "userProjectFolder", docs, "/u/o", str(a.userProjectFolder));

    // For flags the other text is the opposite of the default, so a flag that is not loaded or not
    // saved cannot pass by chance.
    add("Preferences", "AutoMove", "1", "0", b(p.autoMove));
    add("Preferences", "NewOnStartup", "0", "1", b(p.NewOnStartup));
    add("Preferences", "SingleDot", "1", "0", b(p.SingleDot));
    add("Preferences", "UpdateMagnify", "1", "0", b(p.UpdateMagnify));
    add("Preferences", "DefaultZoom", "8", "4", i32(p.DefaultZoom));
    add("Preferences", "BrushScale", "1", "5", i32(p.BrushScale));
    add("Preferences", "useDarkSkin", "1", "0", b(p.useDarkSkin));
    add("Preferences", "doubleCoursorSize", "0", "1", b(p.doubleCoursorSize));
    add("Preferences", "JPEGProgressive", "0", "1", b(p.JPEGProgressive));
    add("Preferences", "JPEGQuality", "80", "95", i32(p.JPEGQuality));
    add("Preferences", "PNGProgressive", "0", "1", b(p.PNGProgressive));
    add("Preferences", "TgaCompressed", "1", "0", b(p.TgaCompressed));
    add("Preferences", "coordinatesStartWithOne", "0", "1", b(p.coordinatesStartWithOne));
    add("Preferences", "showStartupTips", "1", "0", b(p.showStartupTips));
    // 9 is still accepted here, while the test of bad numbers stores 10 and expects the default.
    // The two together mark the upper end of the range.
    add("Preferences", "mouseWheelOption", "0", "9", ord(p.mouseWheelOption));
    add("Preferences", "mouseWheelOptionShift", "6", "1", ord(p.mouseWheelOptionShift));
    add("Preferences", "mouseWheelOptionCtrl", "0", "2", ord(p.mouseWheelOptionCtrl));
    add("Preferences", "mouseWheelOptionAlt", "4", "3", ord(p.mouseWheelOptionAlt));
    add("Preferences", "allowCanvasAutoScrolling", "1", "0", b(p.allowCanvasAutoScrolling));
    add("Preferences", "showSplashScreen", "1", "0", b(p.showSplashScreen));
    // The default is 0xFF808080 written as a signed number. The other text, 16711680, is 0xFF0000
    // and stays positive because the top byte is zero.
    add("Preferences", "transparencyPatternColor1", "-8355712", "16711680", word(p.transparencyPatternColor1));
    add("Preferences", "transparencyPatternColor2", "-4144960", "255", word(p.transparencyPatternColor2));
    add("Preferences", "transparencyPatternSquareSize", "8", "16", i32(p.transparencyPatternSquareSize));
    // Middle button: Space; the other stroke texts are Ctrl+A (0x4041), Shift+A (0x2041), ...
    TMouseButtonSettings &middle = p.mouseButtonSettings.middle;
    add("Preferences", "mouseButton.middle.behavior", "2", "1", ord(middle.behavior));
    add("Preferences", "mouseButton.middle.keyStroke", "32", "16449", ord(middle.keyStroke));
    add("Preferences", "mouseButton.middle.additionalLMB", "1", "0", b(middle.additionalLMB));
    add("Preferences", "mouseButton.middle.keyStrokeShift", "0", "8257", ord(middle.keyStrokeShift));
    add("Preferences", "mouseButton.middle.keyStrokeCtrl", "0", "16450", ord(middle.keyStrokeCtrl));
    // 32833 is 0x8041 and the 49217 of the next row is 0xC041. Both are above 32767, so a field of
    // signed 16 bits would show them as negative numbers and fail the comparison.
    add("Preferences", "mouseButton.middle.keyStrokeAlt", "0", "32833", ord(middle.keyStrokeAlt));
    add("Preferences", "mouseButton.middle.keyStrokeAltGr", "0", "49217", ord(middle.keyStrokeAltGr));
    for (const char *button : {"extra1", "extra2"}) {
        // One side is made a std::string so that the characters are compared; == on two plain
        // character pointers would compare addresses. Both extra buttons share the rows below and
        // differ only in the record and the key prefix.
        TMouseButtonSettings &extra = std::string(button) == "extra1" ? p.mouseButtonSettings.extra1
                                                                      : p.mouseButtonSettings.extra2;
        const QString prefix = QStringLiteral("mouseButton.") + QLatin1String(button) + QLatin1Char('.');
        auto key = [&prefix](const char *field) { return prefix + QLatin1String(field); };
        add("Preferences", key("behavior"), "0", "2", ord(extra.behavior));
        add("Preferences", key("keyStroke"), "0", "65", ord(extra.keyStroke));
        add("Preferences", key("additionalLMB"), "0", "1", b(extra.additionalLMB));
        add("Preferences", key("keyStrokeShift"), "0", "8258", ord(extra.keyStrokeShift));
        add("Preferences", key("keyStrokeCtrl"), "0", "16451", ord(extra.keyStrokeCtrl));
        add("Preferences", key("keyStrokeAlt"), "0", "32834", ord(extra.keyStrokeAlt));
        add("Preferences", key("keyStrokeAltGr"), "0", "49218", ord(extra.keyStrokeAltGr));
    }
    add("Preferences", "checkForUpdates", "1", "0", b(p.checkForUpdates));
    add("Preferences", "brushContainer.backgroundColor", "-3355444", "123456", word(p.brushContainer.backgroundColor));
    add("Preferences", "brushContainer.backgroundType", "0", "2", ord(p.brushContainer.backgroundType));
    add("Preferences", "brushContainer.sizeMode", "1", "3", ord(p.brushContainer.sizeMode));
    add("Preferences", "brushContainer.autoZoom", "1", "0", b(p.brushContainer.autoZoom));
    add("Preferences", "useWebSiteHelp", "0", "1", b(p.useWebSiteHelp));
    add("Preferences", "disableAltMenu", "1", "0", b(p.disableAltMenu));
    add("Preferences", "paintModeSelectionToggles", "1", "0", b(p.paintModeSelectionToggles));
    add("Preferences", "enableMultiThreading", "0", "1", b(p.enableMultiThreading));
    add("Preferences", "dpiAwareness", "1", "2", ord(p.dpiAwareness));
    add("Preferences", "tabletType", "0", "1", ord(p.tabletType));

    TPaintModeSettings &pm = *paintModeSettings;
    add("Presets", "PM_Brighten", "25", "30", i32(pm.Brighten));
    add("Presets", "PM_Translucent", "63", "50", i32(pm.Translucent));
    add("Presets", "PM_Saturation", "25", "10", i32(pm.Saturation));
    add("Presets", "PM_Hue", "25", "90", i32(pm.Hue));
    add("Presets", "PM_AlphaShade", "15", "40", i32(pm.alphaShade), "15"); // never read back
    add("Presets", "PM_halftonePatternSlot", "0", "3", i32(pm.halftonePatternSlot));
    // fileName() is asked anew at each check, as str() needs a field it can refer to. Going
    // through the settings record also follows the pattern if a load puts another object in its
    // place. No pattern catalogue is installed in this fixture, so the name /p/x.png stays
    // although no such pattern is known.
    add("Presets", "PM_halftonePatternFileName", patternFile, "/p/x.png",
        [&pm] { return pm.halftonePattern->fileName(); });
    add("Presets", "PM_halftonePatternsFolder", patterns, "/p/", str(pm.halftonePatternsFolder));
    add("Presets", "paintModeSettings.transparencyLockType", "0", "1", ord(pm.transparencyLockType));
    add("Presets", "paintModeSettings.mixPaintOnAlpha", "1", "0", b(pm.mixPaintOnAlpha));
    add("Presets", "continuousPaintingSettings.pixelPerfectDrawingEnabled", "0", "1",
        b(continuousPaintingSettings.pixelPerfectDrawingEnabled));
    TShapeFillModeSettings &fill = *shapeFillModeSettings;
    add("Presets", "FloodFill.useHalftonePattern", "0", "1", b(fill.useHalftonePattern));
    add("Presets", "FloodFill.halftonePatternFileName", patternFile, "/p/y.png",
        [&fill] { return fill.halftonePattern->fileName(); });
    add("Presets", "FloodFillTolerance", "0", "12", i32(fill.tolerance));
    add("Presets", "FloodFill.isolated", "1", "0", b(fill.isolated));
    add("Presets", "FloodFill.autoClose", "0", "1", b(fill.autoClose));
    add("Presets", "pipette.layerSelection", "2", "1", ord(pipette.layerSelection));
    add("Presets", "pipette.pickOnce", "1", "0", b(pipette.pickOnce));
    add("Presets", "pipette.doubleClickToEdit", "1", "0", b(pipette.doubleClickToEdit));
    add("Presets", "magnifier.relativeZoom", "0", "1", b(magnifier.relativeZoom));
    add("Presets", "moveLayer.autoSelectLayer", "1", "0", b(moveLayer.autoSelectLayer));
    add("Presets", "dottedPainting.stampAnimBrush", "1", "0", b(globalMiscToolSettings.stampAnimBrush));
    add("Presets", "dottedPainting.animPainting", "0", "1", b(globalMiscToolSettings.animPainting));
    add("Presets", "transformationSettings.relativeReferencePoint", "0", "1",
        b(transformationSettings.relativeReferencePoint));
    add("Presets", "dottedPainting.dotSpace", "1", "7", i32(dottedPainting.dotSpace));
    add("Presets", "dottedPainting.mode", "0", "2", ord(dottedPainting.mode));
    add("Presets", "magicWandBrushPickup.limitType", "2", "0", ord(magicWandBrushPickup.limitType));
    add("Presets", "magicWandBrushPickup.tolerance", "0", "20", i32(magicWandBrushPickup.tolerance));
    add("Presets", "magicWandBrushPickup.isolated", "1", "0", b(magicWandBrushPickup.isolated));
    add("Presets", "magicWandSelection.isolated", "1", "0", b(magicWandSelection.isolated));
    add("Presets", "magicWandSelection.tolerance", "0", "33", i32(magicWandSelection.tolerance));
    add("Presets", "brushPickup.autoClose", "0", "1", b(brushPickup.autoClose));
    add("Presets", "brushPickup.assignHandleOnBrushPickup", "0", "1", b(brushPickup.assignHandleOnBrushPickup));
    add("Presets", "brushPickup.trimOnBrushPickup", "0", "1", b(brushPickup.trimOnBrushPickup));
    add("Presets", "brushPickup.brushPickupTransparencyMode", "1", "3", ord(brushPickup.brushPickupTransparencyMode));
    add("Presets", "brushPickup.animBrushFramesToGrab", "10", "25", i32(brushPickup.animBrushFramesToGrab));
    add("Presets", "brushPickup.pickAnimBrush", "1", "0", b(brushPickup.pickAnimBrush));
    add("Presets", "defaultBGColor", "0", "14", i32(a.defaultBGColor));
    add("Presets", "BrushSprayType", "1", "0", ord(a.brushSprayType));
    add("Presets", "BrushSprayPressure", "80", "40", i32(a.brushSprayPressure));
    add("Presets", "BrushSprayRadius", "10", "22", i32(a.brushSprayRadius));
    add("Presets", "BrushSprayFlat", "0", "1", b(a.brushSprayFlat));
    add("Presets", "colorQuantizationPresets.method", "0", "1", ord(a.colorQuantizationPresets.method));
    add("Presets", "colorQuantizationPresets.paletteBuildMode", "0", "1", ord(a.colorQuantizationPresets.paletteBuildMode));
    add("Presets", "colorQuantizationPresets.reduceNumColors", "256", "16", i32(a.colorQuantizationPresets.reduceNumColors));
    add("Presets", "colorQuantizationPresets.importAlphaData", "1", "0", b(a.colorQuantizationPresets.importAlphaData));
    add("Presets", "defaultImageFileType", "png", "bmp", str(a.defaultImageFileType));
    add("Presets", "defaultAnimationFileType", "flc", "gif", str(a.defaultAnimationFileType));
    add("Presets", "defaultPaletteFileType", "rgbpal", "act", str(a.defaultPaletteFileType));
    add("Presets", "autoUpdateStencilOnSwitch", "1", "0", b(a.autoUpdateStencilOnSwitch));
    add("Presets", "rewindAnimbrush", "0", "1", b(a.rewindAnimbrush));
    add("Presets", "showMaskSelection", "1", "0", b(a.showMaskSelection));
    add("Presets", "autoRewindAfterPlaybackStop", "1", "0", b(a.autoRewindAfterPlaybackStop));
    add("Presets", "limitFrameNavigation", "1", "0", b(a.limitFrameNavigation));
    add("Presets", "allowMagnifyWindowBelowOne", "1", "0", b(a.allowMagnifyWindowBelowOne));
    add("Presets", "allowAnimWindowBelowOne", "1", "0", b(a.allowAnimWindowBelowOne));
    add("Presets", "allowFullScreenWindowBelowOne", "1", "0", b(a.allowFullScreenWindowBelowOne));
    add("Presets", "animWindowFollowsMagnify", "1", "0", b(a.animWindowFollowsMagnify));
    add("Presets", "magnifyWindowFollowsPreview", "1", "0", b(a.magnifyWindowFollowsPreview));
    add("Presets", "panArroundCanvas", "1", "0", b(a.panArroundCanvas));
    add("Presets", "renderLightTableInMagnifyWindow", "1", "0", b(a.renderLightTableInMagnifyWindow));
    add("Presets", "showTileLibraryWindow", "1", "0", b(a.showTileLibraryWindow));
    add("Presets", "autoActivateTilePlaceMode", "1", "0", b(a.autoActivateTilePlaceMode));
    add("Presets", "showSymmetryAxis", "1", "0", b(a.showSymmetryAxis));
    TPenTabletSettings &pen = a.penTabletSettings;
    add("Presets", "penTabletSettings.brushSizePressureSetting.enabled", "1", "0", b(pen.brushSizePressureSetting.enabled));
    add("Presets", "penTabletSettings.brushSizePressureSetting.minScale", "1", "2", i32(pen.brushSizePressureSetting.minScale));
    add("Presets", "penTabletSettings.brushSizePressureSetting.maxScale", "8", "20", i32(pen.brushSizePressureSetting.maxScale));
    add("Presets", "penTabletSettings.brushScalePressureSetting.enabled", "0", "1", b(pen.brushScalePressureSetting.enabled));
    add("Presets", "penTabletSettings.brushScalePressureSetting.minScale", "1", "5", i32(pen.brushScalePressureSetting.minScale));
    add("Presets", "penTabletSettings.brushScalePressureSetting.maxScale", "100", "300", i32(pen.brushScalePressureSetting.maxScale));
    // The key says dither where the field says halftone. The key is the name in the store, so
    // changing it to match the field would leave values already stored under it unread.
    add("Presets", "penTabletSettings.ditherPressureSetting.enabled", "0", "1", b(pen.halftonePressureSetting.enabled));
    add("Presets", "penTabletSettings.ditherPressureSetting.minScale", "0", "10", i32(pen.halftonePressureSetting.minScale));
    add("Presets", "penTabletSettings.ditherPressureSetting.maxScale", "100", "90", i32(pen.halftonePressureSetting.maxScale));
    add("Presets", "penTabletSettings.gradientPressureSetting.enabled", "0", "1", b(pen.gradientPressureSetting.enabled));
    add("Presets", "penTabletSettings.gradientPressureSetting.minScale", "0", "5", i32(pen.gradientPressureSetting.minScale));
    add("Presets", "penTabletSettings.gradientPressureSetting.maxScale", "100", "95", i32(pen.gradientPressureSetting.maxScale));
    // Despite the ending of the key this is a flag, stored as 0 or 1.
    add("Presets", "penTabletSettings.gradientDitherType", "0", "1", b(pen.useGradientHalftone));
    add("Presets", "penTabletSettings.modeScalePressureSetting.enabled", "0", "1", b(pen.modeScalePressureSetting.enabled));
    add("Presets", "penTabletSettings.modeScalePressureSetting.minScale", "20", "30", i32(pen.modeScalePressureSetting.minScale));
    add("Presets", "penTabletSettings.modeScalePressureSetting.maxScale", "100", "80", i32(pen.modeScalePressureSetting.maxScale));
    add("Presets", "penTabletSettings.opacityPressureSetting.enabled", "0", "1", b(pen.opacityPressureSetting.enabled));
    add("Presets", "penTabletSettings.opacityPressureSetting.minScale", "0", "15", i32(pen.opacityPressureSetting.minScale));
    add("Presets", "penTabletSettings.opacityPressureSetting.maxScale", "100", "85", i32(pen.opacityPressureSetting.maxScale));
    // The two limits are accepted or replaced as a pair, so the other texts have to form a usable
    // window: 70 - 20 = 50, well over the 10 that a window needs. A row changed to a narrower pair
    // would load as 10 and 90.
    add("Presets", "penTabletSettings.minPressure", "10", "20", i32(pen.minPressure));
    add("Presets", "penTabletSettings.maxPressure", "90", "70", i32(pen.maxPressure));
    add("Presets", "showGridInPreviewWindow", "0", "1", b(a.showGridInPreviewWindow));
    add("Presets", "showGridInMagnifyWindow", "1", "0", b(a.showGridInMagnifyWindow));
    add("Presets", "showTileIndicesInPreviewWindow", "0", "1", b(a.showTileIndicesInPreviewWindow));
    add("Presets", "centerPreviewOnPlayback", "0", "1", b(a.centerPreviewOnPlayback));
    add("Presets", "initialAppBehaviorDefined", "0", "1", b(a.initialAppBehaviorDefined));
    add("Presets", "altPickColorMode", "0", "1", b(a.altPickColorMode));
    // Loading a stored 1 sets the field and at once puts 0 into the store. The round trip still
    // holds, because the check after loading looks at the field, and the later save writes the
    // field's 1 again.
    add("Presets", "windowRearrangeRequired", "0", "1", b(a.windowRearrangeRequired));
    add("Presets", "showFrameIn3dAnimationCreator", "0", "1", b(a.showFrameIn3dAnimationCreator));

    add("Options", "animationPlaybackInMagnifyWindow", "1", "0", b(animationPlaybackInMagnifyWindow));
    add("Options", "homeScreenEnabled", "1", "0", b(homeScreenEnabled));
    return values;
}

// Nothing is planted, so each value has to come from the built-in defaults. The documents folder
// given to the table is the one set through KL_DOCS_PATH.
TEST_F(PreferencesFixture, FirstStartGivesEveryDefault)
{
    initializeSystemPresets();
    for (const StoredValue &value : storedValues(docs()))
        EXPECT_EQ(value.current(), value.defaultText) << value.section.toStdString() << "/" << value.key.toStdString();
    EXPECT_TRUE(recentFiles.isEmpty());
    EXPECT_EQ(brushPickupLayerSelection, flsCurrent);
    // Never stored: what a new record holds.
    EXPECT_EQ(appPresets.penTabletSettings.animBrushPressureSetting, (TPenPressureSetting{false, 0, 100}));
    EXPECT_EQ(appPresets.penTabletSettings.eraserMode, emSecondColor);
    EXPECT_EQ(preferences.brushContainer.thumbnailSize, 0);
    EXPECT_EQ(paintModeSettings->alphaShade, 15);
    EXPECT_EQ(shapeFillModeSettings->fillMode, ftPaintMode);
}

// Checks in both directions: each value of the table must be written with its default text, and
// the sections concerned must hold no key beyond those of the table and AppDir.
TEST_F(PreferencesFixture, SaveWritesEveryStoredValueAndNothingElse)
{
    initializeSystemPresets();
    // Values that are not stored keep out of the store.
    appPresets.antiAlias = true;
    // Changed from their defaults before the save, so that a key written for one of these would
    // turn up in the comparison of key names below.
    appPresets.selectionFolder = "/sel";
    appPresets.semiTransparentCanvas = true;
    shapeFillModeSettings->fillMode = ftOutline;
    savePreferences();

    std::map<QString, QSet<QString>> expectedKeys;
    for (const StoredValue &value : storedValues(docs())) {
        EXPECT_EQ(storedText(value.section, value.key), value.defaultText)
            << value.section.toStdString() << "/" << value.key.toStdString();
        expectedKeys[value.section].insert(value.key);
    }
    // Written from the program folder and not from a preference field, so the table has no row for
    // it and it is added to the expected names by hand.
    expectedKeys["Directories"].insert("AppDir");
    EXPECT_EQ(storedText("Directories", "AppDir"), "/opt/karvello/");
    // Names are compared as sets because the order of the keys in a section does not matter. A key
    // too many fails just as a missing one does.
    for (const auto &[section, keys] : expectedKeys) {
        const QStringList written = storedKeys(section);
        EXPECT_EQ(QSet<QString>(written.begin(), written.end()), keys) << section.toStdString();
    }
}

// Takes each value through store, record and store again with a text that is not its default. It
// catches values that are written but not read, read but not written, or kept under different keys
// in the two directions.
TEST_F(PreferencesFixture, StoredValuesAreReadAndWrittenBack)
{
    initializeSystemPresets(); // the records the table refers to
    const std::vector<StoredValue> values = storedValues(docs());
    for (const StoredValue &value : values)
        storeText(value.section, value.key, value.otherText);
    // Reads the store again into the records that already exist. The table refers to those
    // records, so a load that replaced them by new objects would leave its readers pointing at
    // freed memory.
    applyPresetDefaults();
    for (const StoredValue &value : values)
        EXPECT_EQ(value.current(), value.loadedOtherText) << value.section.toStdString() << "/" << value.key.toStdString();

    // Without this the texts planted above would still be there, and a value the save forgot would
    // seem to have been written.
    eraseStore();
    savePreferences();
    for (const StoredValue &value : values)
        EXPECT_EQ(storedText(value.section, value.key), value.loadedOtherText)
            << value.section.toStdString() << "/" << value.key.toStdString();
}

// Looks at the bytes of the settings file itself and not through the store class, so that a change
// of the file format shows even if reading and writing still agree with each other.
TEST_F(PreferencesFixture, SettingsFileHoldsDecimalText)
{
    initializeSystemPresets();
    // With the top bit set this is the case where signed and unsigned text differ: the file has to
    // hold -8355712 and not 4286611584.
    preferences.transparencyPatternColor1 = 0xFF808080u;
    savePreferences();
    // QSettings puts INI files for a user under the path given in SetUp, as organisation folder
    // and application name. The save must have reached the disk by now, since the file is opened
    // directly.
    QFile file(FConfig.path() + "/Vantrel/Karvello 8.ini");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The newline belongs to the searched text, so AutoMove=1 is not found in a longer number such
    // as AutoMove=10.
    for (const char *line : {"[Preferences]", "AutoMove=1", "NewOnStartup=0", "transparencyPatternColor1=-8355712",
                             "[Presets]", "defaultImageFileType=png", "penTabletSettings.minPressure=10",
                             "[Options]", "homeScreenEnabled=1"})
        EXPECT_TRUE(bytes.contains(QByteArray(line) + "\n")) << line << "\n" << bytes.toStdString();
}

TEST_F(PreferencesFixture, UnusablePressureWindowIsReplaced)
{
    // A window whose ends lie less than 10 apart, in either order, gives way to 10 and 90. 20/30
    // is exactly 10 apart and stays, 40/49 is 9 apart and is replaced. The reversed 30/20 is also
    // kept as stored, so code that uses the window cannot count on the minimum being the smaller
    // number.
    const struct {
        int32_t storedMin, storedMax, min, max;
    } cases[] = {{50, 55, 10, 90}, {20, 30, 20, 30}, {55, 50, 10, 90}, {30, 20, 30, 20}, {40, 49, 10, 90}};
    initializeSystemPresets();
    for (const auto &c : cases) {
        storeText("Presets", "penTabletSettings.minPressure", numberText(c.storedMin));
        storeText("Presets", "penTabletSettings.maxPressure", numberText(c.storedMax));
        // Each case loads into the same records, so a kept window has to overwrite what the case
        // before it left there.
        applyPresetDefaults();
        EXPECT_EQ(appPresets.penTabletSettings.minPressure, c.min) << c.storedMin << "/" << c.storedMax;
        EXPECT_EQ(appPresets.penTabletSettings.maxPressure, c.max) << c.storedMin << "/" << c.storedMax;
    }
}

// The request is used up by loading: the field becomes true while the store is set back to 0.
TEST_F(PreferencesFixture, WindowRearrangementIsAskedForOnce)
{
    storeText("Presets", "windowRearrangeRequired", "1");
    initializeSystemPresets();
    EXPECT_TRUE(appPresets.windowRearrangeRequired);
    EXPECT_EQ(storedText("Presets", "windowRearrangeRequired"), "0");
    // A second load in the same run finds the 0 that the first one left, so the field turns false
    // although nothing was saved in between.
    loadPreferences();
    EXPECT_FALSE(appPresets.windowRearrangeRequired);
}

// A stored number that is unreadable or outside the range of its field counts as absent, so the
// field gets its default and not a clamped or cut-off value. The expected names below stand for
// the defaults in the table, such as mwoSwitchFrame for 4.
TEST_F(PreferencesFixture, OutOfRangeOrBadNumbersGiveTheDefault)
{
    storeText("Preferences", "mouseWheelOption", "10");
    storeText("Preferences", "mouseWheelOptionAlt", "-1");
    storeText("Preferences", "dpiAwareness", "3");
    storeText("Preferences", "JPEGQuality", "80x");
    // Too large for 16 bits. Cut off it would become 70000 - 65536 = 4464, a different key code;
    // the default 32 is expected instead.
    storeText("Preferences", "mouseButton.middle.keyStroke", "70000");
    storeText("Preferences", "mouseButton.middle.behavior", "hello");
    // 256 cut to one byte would be 0 and look like a valid choice. The expected 2 shows that the
    // range is checked on the full number.
    storeText("Presets", "pipette.layerSelection", "256");
    // One above the 2 that the table stores as an accepted mode.
    storeText("Presets", "dottedPainting.mode", "3");
    storeText("Presets", "BrushSprayType", "2");
    initializeSystemPresets();
    EXPECT_EQ(preferences.mouseWheelOption, mwoZoom);
    EXPECT_EQ(preferences.mouseWheelOptionAlt, mwoSwitchFrame);
    EXPECT_EQ(preferences.dpiAwareness, dpiPerMonitor);
    EXPECT_EQ(preferences.JPEGQuality, 80);
    EXPECT_EQ(preferences.mouseButtonSettings.middle.keyStroke, 32);
    EXPECT_EQ(preferences.mouseButtonSettings.middle.behavior, mbbKeyStroke);
    EXPECT_EQ(pipette.layerSelection, 2);
    EXPECT_EQ(dottedPainting.mode, DContinous);
    EXPECT_EQ(appPresets.brushSprayType, stDots);
}

TEST_F(PreferencesFixture, HexadecimalAndAnyNonZeroNumberAreRead)
{
    // A leading $ marks hexadecimal text. All 32 bits must survive the reading; in decimal the
    // same colour would be stored as -15720400.
    storeText("Preferences", "transparencyPatternColor2", "$FF102030");
    // Any number but zero is expected to count as true, not just the 1 that a save writes. The
    // next save would turn this 7 into 1.
    storeText("Preferences", "NewOnStartup", "7");
    initializeSystemPresets();
    EXPECT_EQ(preferences.transparencyPatternColor2, 0xFF102030u);
    EXPECT_TRUE(preferences.NewOnStartup);
}

TEST_F(PreferencesFixture, FillModeIsReadButNotWritten)
{
    storeText("Presets", "FloodFillMode", "3");
    initializeSystemPresets();
    EXPECT_EQ(shapeFillModeSettings->fillMode, ftHorizontalGradient);
    // Removes the planted key. Otherwise it would still be found below and the test could not tell
    // whether the save had written it.
    eraseStore();
    savePreferences();
    EXPECT_EQ(storedText("Presets", "FloodFillMode"), missing);
}

// The two directions differ on purpose of the check: a save writes the live value, here 40, while
// a load sets 15 whatever the store holds. This is why the table gives the key a separate text for
// the state after loading.
TEST_F(PreferencesFixture, AlphaShadeIsWrittenButLoadingSetsFifteen)
{
    initializeSystemPresets();
    paintModeSettings->alphaShade = 40;
    savePreferences();
    EXPECT_EQ(storedText("Presets", "PM_AlphaShade"), "40");
    loadPreferences();
    EXPECT_EQ(paintModeSettings->alphaShade, 15);
}

TEST_F(PreferencesFixture, RecentFilesStopAtTheFirstGapAndKeepLaterEntriesOnSave)
{
    storeText("Directories", "RecentFile0", "/w/a.klp");
    storeText("Directories", "RecentFile1", "/w/b.png");
    storeText("Directories", "RecentFile2", "/w/c.gif");
    // There is no entry 3, so reading stops after entry 2 and this one is not reached.
    storeText("Directories", "RecentFile4", "/w/e.bmp");
    initializeSystemPresets();
    EXPECT_EQ(recentFiles, QStringList({"/w/a.klp", "/w/b.png", "/w/c.gif"}));

    // An empty text ends the list just as a missing key does, so entry 2 is no longer reached even
    // though it is still stored.
    storeText("Directories", "RecentFile1", "");
    loadPreferences();
    EXPECT_EQ(recentFiles, QStringList({"/w/a.klp"}));

    // Shorter than the entries in the store: the save overwrites 0 and 1 and leaves the higher
    // numbers as they are.
    recentFiles = QStringList({"/w/new.klp", "/w/a.klp"});
    storeText("Directories", "RecentFile1", "/w/b.png");
    savePreferences();
    EXPECT_EQ(storedText("Directories", "RecentFile0"), "/w/new.klp");
    EXPECT_EQ(storedText("Directories", "RecentFile1"), "/w/a.klp");
    EXPECT_EQ(storedText("Directories", "RecentFile2"), "/w/c.gif"); // written earlier, left alone
    EXPECT_EQ(storedText("Directories", "RecentFile4"), "/w/e.bmp");
}

// Fills both the store and the memory with values that are not defaults, then expects the reset to
// clear the two together. The save at the end shows that the defaults, and not remains of the old
// values, are what gets written next.
TEST_F(PreferencesFixture, ResetErasesThePreferenceSectionsAndRestoresDefaults)
{
    storeText("Hints", "notification.welcome", "1");
    storeText("Hints", "askSaveCheck", "1");
    storeText("Dialogs\\TDlgPalette", "dlg.TDlgPalette.left", "40");
    storeText("Windows", "layout", "x");
    storeText("ShortCuts", "Version", "1");
    storeText("Directories", "RecentFile0", "/w/a.klp");
    storeText("Preferences", "JPEGQuality", "50");
    storeText("Presets", "defaultImageFileType", "bmp");
    storeText("Presets", "penTabletSettings.minPressure", "30");
    // Loads the planted values into the records first; the check of JPEGQuality after it makes
    // sure there is something to reset.
    initializeSystemPresets();
    ASSERT_EQ(preferences.JPEGQuality, 50);
    // These four are not kept in the store, so erasing sections would not touch them. They return
    // to their initial state only if the reset also restores the records in memory.
    appPresets.selectionFolder = "/sel";
    appPresets.redefineAltKeyUsage = true;
    appPresets.antiAlias = true;
    appPresets.penTabletSettings.eraserMode = emErase;

    resetPreferences();
    EXPECT_TRUE(recentFiles.isEmpty());
    EXPECT_EQ(preferences.JPEGQuality, 80);
    EXPECT_EQ(appPresets.defaultImageFileType, "png");
    EXPECT_EQ(appPresets.penTabletSettings, defaultPenTabletSettings());
    EXPECT_TRUE(appPresets.selectionFolder.isEmpty());
    EXPECT_FALSE(appPresets.redefineAltKeyUsage);
    EXPECT_FALSE(appPresets.antiAlias);
    EXPECT_TRUE(homeScreenEnabled);
    EXPECT_EQ(storedText("Hints", "notification.welcome"), missing);
    EXPECT_EQ(storedText("Hints", "askSaveCheck"), missing);
    // A section whose name has a further level goes as well, not only the plain ones.
    EXPECT_EQ(storedText("Dialogs\\TDlgPalette", "dlg.TDlgPalette.left"), missing);
    EXPECT_EQ(storedText("Windows", "layout"), missing);
    EXPECT_EQ(storedText("Directories", "RecentFile0"), missing);
    EXPECT_EQ(storedText("ShortCuts", "Version"), "1"); // not a preference section

    // Saved after the reset, the store must show the defaults again. The pressure limits read 10
    // and 90 although 30 had been stored as the minimum.
    savePreferences();
    EXPECT_EQ(storedText("Presets", "defaultImageFileType"), "png");
    EXPECT_EQ(storedText("Presets", "defaultAnimationFileType"), "flc");
    EXPECT_EQ(storedText("Presets", "defaultPaletteFileType"), "rgbpal");
    EXPECT_EQ(storedText("Presets", "penTabletSettings.minPressure"), "10");
    EXPECT_EQ(storedText("Presets", "penTabletSettings.maxPressure"), "90");
    EXPECT_EQ(storedText("Presets", "penTabletSettings.brushSizePressureSetting.maxScale"), "8");
}

// An absent key gives the caller's fallback, and so does a stored text that is not a number.
// Nothing is initialized here, so these helpers have to work without the preference records.
TEST_F(PreferencesFixture, RegistryHelpersReadAndWriteSingleValues)
{
    EXPECT_EQ(getRegistryBaseKey(), "\\Software\\Vantrel\\Karvello 8");
    // Ties the path written out in the raw helpers above to the one the program uses.
    EXPECT_EQ(readRegistryString("Update", "lastCheck", "never"), "never");
    EXPECT_EQ(readRegistryInteger("Update", "interval", 7), 7);
    writeRegistryString("Update", "lastCheck", "2024-01-02");
    writeRegistryInteger("Update", "interval", -3);
    EXPECT_EQ(storedText("Update", "interval"), "-3");
    EXPECT_EQ(readRegistryString("Update", "lastCheck", "never"), "2024-01-02");
    EXPECT_EQ(readRegistryInteger("Update", "interval", 7), -3);
    storeText("Update", "interval", "seven");
    EXPECT_EQ(readRegistryInteger("Update", "interval", 7), 7);
}

// --- halftone pattern of the paint modes -------------------------------------------------------

class FakePatternCatalog : public IHalftonePatternCatalog {
public:
    // Notes the folder and loads nothing; what the catalogue knows comes from add(). The notes let
    // a test check which folder was asked for and how often.
    void loadPatterns(const QString &folder) override { loadedFolders.push_back(folder); }
    // Compares without regard to case and returns null for an unknown name. The pattern stays
    // owned by the catalogue, so the pointer is good only as long as the catalogue lives.
    TManagedHalftonePattern *getPatternByFileName(const QString &fileName) const override
    {
        for (const auto &pattern : patterns)
            if (pattern->fileName().compare(fileName, Qt::CaseInsensitive) == 0)
                return pattern.get();
        return nullptr;
    }
    // Returns the new pattern so that the caller can fill in more of it. The reference stays valid
    // when further patterns are added, because the vector holds pointers and growing it does not
    // move the patterns.
    TManagedHalftonePattern &add(const QString &fileName, const QString &title)
    {
        patterns.push_back(std::make_unique<TManagedHalftonePattern>());
        patterns.back()->setFileName(fileName);
        patterns.back()->setTitle(title);
        return *patterns.back();
    }

    std::vector<std::unique_ptr<TManagedHalftonePattern>> patterns;
    std::vector<QString> loadedFolders;
};

// Adds a pattern catalogue to the preference tests. The factory is installed in SetUp, so it is in
// place when a test calls initializeSystemPresets, which is when the catalogue gets created.
class HalftonePreferencesFixture : public PreferencesFixture {
protected:
    void SetUp() override
    {
        PreferencesFixture::SetUp();
        // The catalogue is handed over to the preferences through the returned pointer, and
        // FCatalog merely watches it. The fixture is captured by address, so the factory must be
        // cleared before the fixture goes.
        setHalftonePatternManagerFactory([this] {
            auto catalog = std::make_unique<FakePatternCatalog>();
            FCatalog = catalog.get();
            // The 99 marks this very pattern. A test that finds it in the paint settings knows
            // that the content was taken from the catalogue and not just the file name.
            FCatalog->add("/pats/known.png", "Known").levels[0] = 99;
            // Has to carry the default file name exactly, as this is what the preferences look for
            // when the stored pattern is unknown.
            FCatalog->add(defaultPatternFile(), "Bayer");
            return catalog;
        });
        // Comes after the base SetUp, which redirects the store; earlier it would be written
        // somewhere else.
        storeText("Presets", "PM_halftonePatternsFolder", "/pats");
    }

    // Null until initializeSystemPresets has run the factory, and no longer to be used once
    // finalizeSystemPresets has freed the catalogue.
    FakePatternCatalog *FCatalog = nullptr;
};

TEST_F(HalftonePreferencesFixture, StoredPatternIsTakenFromTheManager)
{
    // Upper case on purpose of the look-up: the pattern is found all the same, and the settings
    // then carry the catalogue's spelling of the name and not the stored one.
    storeText("Presets", "PM_halftonePatternFileName", "/PATS/KNOWN.PNG");
    initializeSystemPresets();
    ASSERT_EQ(halftonePatternManager(), FCatalog);
    // The whole list is compared, so the stored folder must be loaded exactly once and no other
    // folder besides.
    EXPECT_EQ(FCatalog->loadedFolders, std::vector<QString>({"/pats"}));
    const TManagedHalftonePattern &pattern = *paintModeSettings->halftonePattern;
    EXPECT_EQ(pattern.fileName(), "/pats/known.png");
    EXPECT_EQ(pattern.title(), "Known");
    EXPECT_EQ(pattern.levels[0], 99);
}

TEST_F(HalftonePreferencesFixture, UnknownPatternFallsBackToTheDefaultPattern)
{
    // A name the catalogue does not know. With a catalogue present this leads to the default
    // pattern, unlike in the test without one further below.
    storeText("Presets", "PM_halftonePatternFileName", "/pats/gone.png");
    initializeSystemPresets();
    EXPECT_EQ(paintModeSettings->halftonePattern->fileName(), defaultPatternFile());
    EXPECT_EQ(paintModeSettings->halftonePattern->title(), "Bayer");
    // Ends the life of the catalogue, so FCatalog must not be followed after this line.
    finalizeSystemPresets();
    EXPECT_EQ(halftonePatternManager(), nullptr);
}

// Uses the plain fixture, in which no factory is installed. With nothing to check the name
// against, the stored one is kept even though no such pattern exists.
TEST_F(PreferencesFixture, WithoutPatternManagerTheStoredPatternNameStays)
{
    storeText("Presets", "PM_halftonePatternFileName", "/pats/gone.png");
    initializeSystemPresets();
    EXPECT_EQ(halftonePatternManager(), nullptr);
    EXPECT_EQ(paintModeSettings->halftonePattern->fileName(), "/pats/gone.png");
}

// The shared objects exist from initializeSystemPresets to finalizeSystemPresets, and their
// pointers are null again afterwards. Code that runs after finalizing has to expect null.
TEST_F(PreferencesFixture, InitializeCreatesAndFinalizeFreesTheSharedObjects)
{
    initializeSystemPresets();
    ASSERT_NE(sharedGlobalUIValues, nullptr);
    ASSERT_NE(paintModeSettings, nullptr);
    EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 0);
    EXPECT_EQ(sharedGlobalUIValues->opacity100, 100);
    EXPECT_EQ(paintModeSettings->Translucent, 63);
    // The list is a global of its own and not part of the freed objects, so it needs an entry here
    // to show that finalizing empties it.
    recentFiles.append("/w/a.klp");
    finalizeSystemPresets();
    EXPECT_EQ(sharedGlobalUIValues, nullptr);
    EXPECT_EQ(paintModeSettings, nullptr);
    EXPECT_TRUE(recentFiles.isEmpty());
}

// --- default palette ---------------------------------------------------------------------------

TEST(DefaultColorPalette, IsTheGeneratedPaletteMovedUpWithDarkGreyFirst)
{
    // Fills the global defaultColorPalette. The generated colours are moved up by one to make room
    // for the dark grey at index 0, so generated entry n is found at n + 1.
    createDefaultColorPalette();
    // Index 1 is black, and from 2 to 15 the greys fall by 255 / 14 each: index i holds 255 / 14 *
    // (16 - i), rounded. Index 2 gives 255, index 3 gives 237 and index 15 gives 18. The coloured
    // ramps begin at 16.
    const struct {
        int index;
        uint8_t red, green, blue;
    } cases[] = {
        {0, 64, 64, 64},    // set last
        {1, 0, 0, 0},       // the generator's black
        {2, 255, 255, 255}, // its white
        {3, 237, 237, 237}, // 255 / 14 * 13 = 236.79
        {15, 18, 18, 18},   // 255 / 14 = 18.21, the darkest of the 15 greys
        {16, 255, 204, 204}, // hue 0, saturation 100, luminosity 90
        {17, 255, 163, 163}, // luminosity 90 - 80 / 11 = 82
    };
    for (const auto &c : cases) {
        const TRGBTableEntry &entry = defaultColorPalette[static_cast<size_t>(c.index)];
        EXPECT_EQ(entry.red, c.red) << c.index;
        EXPECT_EQ(entry.green, c.green) << c.index;
        EXPECT_EQ(entry.blue, c.blue) << c.index;
    }
}

// --- palette generator -------------------------------------------------------------------------

TEST(PaletteGenerator, DefaultsGiveSixteenGreysAndTwentyRamps)
{
    TPaletteGenerator generator;
    TRGBTable8 table;
    // Filled with values that are not zero, so that the checks of the unused entries and of the
    // padder show generate clearing the table itself.
    table.fill(TRGBTableEntry{1, 2, 3, 4});
    TGradientRangesArray ranges;
    int32_t count = 0;
    // 16 greys and 20 ramps of 8 colours make 16 + 160 = 176 entries. The 21 ranges are one for
    // the greys and one for each ramp; ramp n, counted from 1, starts at 16 + (n - 1) * 8, which
    // puts the last at 168.
    EXPECT_EQ(generator.generate(table, ranges, count), 176);
    EXPECT_EQ(count, 21);
    ASSERT_EQ(ranges.size(), 21u);
    // Begins at 1 because black, at index 0, is not counted as part of the grey range.
    EXPECT_EQ(ranges[0], (TGradientRange{1, 15}));
    EXPECT_EQ(ranges[1], (TGradientRange{16, 23}));
    EXPECT_EQ(ranges[20], (TGradientRange{168, 175}));
    EXPECT_EQ(table[0], (TRGBTableEntry{0, 0, 0, 0}));
    EXPECT_EQ(table[1], (TRGBTableEntry{255, 255, 255, 0}));
    // 15 steps lie between black and white, so the darkest grey is 255 / 15 = 17.
    EXPECT_EQ(table[15], (TRGBTableEntry{17, 17, 17, 0}));
    // Hue 0 at luminosity 10: (51, 0, 0).
    EXPECT_EQ(table[16], (TRGBTableEntry{51, 0, 0, 0}));
    EXPECT_EQ(table[176], (TRGBTableEntry{0, 0, 0, 0})); // the rest is black
    EXPECT_EQ(table[176].padder, 0);
}

// With 32 greys there are 224 entries left for 24 ramps of 10. 22 ramps fill them up to index 251
// and the next gets the last four, 252 to 255. It still counts as a range, which makes 1 + 22 + 1
// = 24; the ramp after it gets none.
TEST(PaletteGenerator, FullPaletteEndsDuringTheLastRamp)
{
    TPaletteGenerator generator;
    generator.FNumGraysWanted = 32;
    generator.FHueSteps = 24;
    generator.FLuminositySteps = 10;
    TRGBTable8 table{};
    TGradientRangesArray ranges;
    int32_t count = 0;
    EXPECT_EQ(generator.generate(table, ranges, count), 256);
    EXPECT_EQ(count, 24);
    EXPECT_EQ(ranges.back(), (TGradientRange{252, 255}));
}

TEST(PaletteGenerator, RefusedStepsAddNothingAndBlackIsNeverTaken)
{
    // Saturation 0 makes every luminosity step of a ramp grey, and luminosity 0 black.
    TPaletteGenerator generator;
    // Two greys are just black and white, so the ramps start at index 2.
    generator.FNumGraysWanted = 2;
    generator.FHueSteps = 2;
    generator.FLuminositySteps = 3;
    generator.FMinLuminosity = 0;
    generator.FMaxLuminosity = 50;
    generator.FSaturation = 0;
    generator.FSaturationDelta = 0;
    generator.FHueDelta = 0;
    TRGBTable8 table{};
    TGradientRangesArray ranges;
    int32_t count = 0;
    // Ramp colours at luminosity 0 (black, refused), 25 (64) and 50 (128); with duplicates
    // prevented only within a ramp, the second ramp repeats them.
    EXPECT_EQ(generator.generate(table, ranges, count), 6);
    // One grey range and two ramps. Each ramp has two colours instead of three, since its black
    // step was refused and takes up no index.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(ranges[1], (TGradientRange{2, 3}));
    EXPECT_EQ(ranges[2], (TGradientRange{4, 5}));
    EXPECT_EQ(table[2], (TRGBTableEntry{64, 64, 64, 0}));
    EXPECT_EQ(table[3], (TRGBTableEntry{128, 128, 128, 0}));
    EXPECT_EQ(table[4], table[2]);

    // One luminosity step only: the same grey for every step of a ramp is refused after the first.
    generator.FMinLuminosity = 50;
    // All three steps of a ramp now give the same grey. With duplicates prevented one of them
    // stays, 2 + 2 * 1 = 4 entries; allowed, all of them do, 2 + 2 * 3 = 8.
    generator.FMaxLuminosity = 50;
    EXPECT_EQ(generator.generate(table, ranges, count), 4);
    EXPECT_EQ(ranges[1], (TGradientRange{2, 2}));
    generator.FPreventDuplicates = false;
    EXPECT_EQ(generator.generate(table, ranges, count), 8);
}

// The wanted number of greys is held to the size of the table: 1000 gives 256 and -5 gives 0.
// Without ramps the returned count is that of the greys alone.
TEST(PaletteGenerator, GreyCountStaysWithinThePalette)
{
    TPaletteGenerator generator;
    generator.FRedBits = 12; // asks for more than 256 greys
    generator.FNumGraysWanted = 1000;
    // No ramps, so they cannot hide how many greys were made.
    generator.FHueSteps = 0;
    TRGBTable8 table{};
    EXPECT_EQ(generator.generate(table), 256);
    EXPECT_EQ(table[255], (TRGBTableEntry{1, 1, 1, 0})); // 255 / 255 * 1
    generator.FNumGraysWanted = -5;
    EXPECT_EQ(generator.generate(table), 0);
}

// --- grid settings -----------------------------------------------------------------------------

class GridSettingsFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    QString iniPath() const { return FDir.filePath("project.ini"); }
    // Writes the bytes unchanged, so line ends have to be given as they should stand in the file.
    // The file is closed when the helper returns, which lets a reader opened afterwards see all of
    // it. A failed ASSERT ends just this helper and not the test that called it.
    void writeIni(const QByteArray &bytes) const
    {
        QFile file(iniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir FDir;
};

TEST_F(GridSettingsFixture, EmptyContainerGivesTheTenDefaultGrids)
{
    // The file does not exist yet, so the container has no keys at all. The INI object is declared
    // before the facade that points to it and is therefore destroyed after it.
    TIniFile ini(iniPath());
    const TPropertyContainerFacade container(&ini);
    TGridSettings grids;
    // Set beforehand so that the false expected below must have been written by the read and is
    // not simply the initial state.
    grids.enabled = true;
    readGridSettings(container, "settings", grids);
    EXPECT_FALSE(grids.enabled);
    EXPECT_TRUE(grids.showPatternRepeatGrid);
    EXPECT_EQ(grids.patternRepeatGridColor, 0x808080u);
    ASSERT_EQ(grids.grids.size(), 10u);
    // Width and height stand for the pattern size in pattern entries and for the box size in box
    // entries; the loop below picks the fields by mode.
    const struct {
        TGridEntryMode mode;
        int32_t width, height;
        uint32_t color;
    } expected[] = {{grPattern, 64, 32, 0x505050}, {grPattern, 32, 16, 0x505050}, {grBox, 64, 64, 0x505050},
                    {grBox, 48, 48, 0x505050},     {grBox, 32, 32, 0x505050},     {grBox, 24, 24, 0x505050},
                    {grBox, 16, 16, 0x505050},     {grBox, 12, 12, 0x505050},     {grBox, 8, 8, 0x505050},
                    {grBox, 1, 1, 0xE0E0E0}};
    for (size_t i = 0; i < 10; ++i) {
        const TGridEntry &entry = *grids.grids[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(entry.mode, expected[i].mode);
        EXPECT_EQ(entry.color, expected[i].color);
        EXPECT_FALSE(entry.enabled);
        EXPECT_EQ(entry.zoomStartLimit, 0);
        EXPECT_EQ(entry.zoomEndLimit, 0);
        if (entry.mode == grPattern) {
            EXPECT_EQ(entry.patternWidth, expected[i].width);
            EXPECT_EQ(entry.patternHeight, expected[i].height);
            EXPECT_FALSE(entry.horizontalRule);
        } else {
            EXPECT_EQ(entry.boxWidth, expected[i].width);
            EXPECT_EQ(entry.boxHeight, expected[i].height);
            EXPECT_TRUE(entry.horizontalRule);
            EXPECT_TRUE(entry.verticalRule);
        }
    }
    // Spot checks of the two tilings, cell (x, y) at y * width + x.
    const TGridEntry &large = *grids.grids[0];
    // 32 cells to a row, against 64 in the large one, so the same row starts at a different index
    // in each.
    const TGridEntry &small = *grids.grids[1];
    // Two hexadecimal digits make one cell: the twelve zeros that begin row 0 are cells 0 to 5,
    // and the 03 after them is cell 6.
    EXPECT_EQ(small.pattern[5], 0);
    EXPECT_EQ(small.pattern[6], 3);        // row 0 "000000000000 03..."
    EXPECT_EQ(small.pattern[31], 0);
    EXPECT_EQ(small.pattern[3 * 32 + 0], 3);  // row 3 is "0303..."
    EXPECT_EQ(small.pattern[3 * 32 + 16], 4);
    EXPECT_EQ(small.pattern[7 * 32 + 8], 1);  // row 7 is "0000000000000000 01..."
    EXPECT_EQ(small.pattern[15 * 32 + 7], 0);
    EXPECT_EQ(small.pattern[15 * 32 + 8], 1); // and so is row 15
    EXPECT_EQ(large.pattern[16], 2);          // row 0 is b0
    EXPECT_EQ(large.pattern[8 * 64 + 0], 3);  // row 8 is b8
    EXPECT_EQ(large.pattern[8 * 64 + 32], 4);
    EXPECT_EQ(large.pattern[24 * 64 + 32], 4);   // so is row 24
    EXPECT_EQ(large.pattern[31 * 64 + 14], 3);   // row 31 is b1: 14 cells of 0, then 3
    EXPECT_EQ(large.pattern[31 * 64 + 13], 0);
    EXPECT_EQ(large.pattern[64 * 32], 0);        // nothing beyond the pattern
}

TEST_F(GridSettingsFixture, ReadsHandWrittenEntries)
{
    // Four entries, one for each way of reading: a box grid, a pattern with rows that are too
    // short and too long, an entry without a mode, and a single rule that has pattern keys. The
    // file holds keys that belong to one mode only, so the checks below also show what the fields
    // of the other modes become.
    writeIni("[settings]\r\n"
             "drawgrid.enabled=1\r\n"
             "drawgrid.gridCount=4\r\n"
             "patternrepeatgrid.enabled=0\r\n"
             "patternrepeatgridcolor=255\r\n"
             "drawgrid.layer-0.mode=0\r\n"
             "drawgrid.layer-0.enabled=1\r\n"
             "drawgrid.layer-0.color=16711680\r\n"
             "drawgrid.layer-0.boxWidth=10\r\n"
             "drawgrid.layer-0.boxHeight=20\r\n"
             "drawgrid.layer-0.horizontalRule=0\r\n"
             "drawgrid.layer-0.verticalRule=1\r\n"
             "drawgrid.layer-0.zoomStartLimit=2\r\n"
             "drawgrid.layer-0.zoomEndLimit=16\r\n"
             "drawgrid.layer-1.mode=1\r\n"
             "drawgrid.layer-1.patternWidth=3\r\n"
             "drawgrid.layer-1.patternHeight=2\r\n"
             "drawgrid.layer-1.pattern-0=0a0B1\r\n"
             "drawgrid.layer-1.pattern-1=ff00ff7788\r\n"
             "drawgrid.layer-2.enabled=1\r\n"
             "drawgrid.layer-3.mode=2\r\n"
             "drawgrid.layer-3.patternWidth=2\r\n"
             "drawgrid.layer-3.patternHeight=1\r\n"
             "drawgrid.layer-3.pattern-0=0505\r\n");
    TIniFile ini(iniPath());
    const TPropertyContainerFacade container(&ini);
    TGridSettings grids;
    readGridSettings(container, "settings", grids);
    EXPECT_TRUE(grids.enabled);
    EXPECT_FALSE(grids.showPatternRepeatGrid);
    EXPECT_EQ(grids.patternRepeatGridColor, 255u);
    ASSERT_EQ(grids.grids.size(), 4u);

    const TGridEntry &box = *grids.grids[0];
    EXPECT_EQ(box.mode, grBox);
    EXPECT_TRUE(box.enabled);
    // The stored 16711680 in hexadecimal.
    EXPECT_EQ(box.color, 0xFF0000u);
    EXPECT_EQ(box.boxWidth, 10);
    EXPECT_EQ(box.boxHeight, 20);
    EXPECT_FALSE(box.horizontalRule);
    EXPECT_TRUE(box.verticalRule);
    EXPECT_EQ(box.patternWidth, 1); // pattern keys read with their defaults
    EXPECT_EQ(box.zoomStartLimit, 2);
    EXPECT_EQ(box.zoomEndLimit, 16);

    const TGridEntry &pattern = *grids.grids[1];
    EXPECT_EQ(pattern.mode, grPattern);
    EXPECT_FALSE(pattern.enabled);
    // An entry with a mode but no colour gets this grey. The entry without a mode, further below,
    // has colour 0 instead, as none of its keys is read.
    EXPECT_EQ(pattern.color, 0x808080u);
    EXPECT_EQ(pattern.boxWidth, 1); // box keys read with their defaults
    EXPECT_TRUE(pattern.horizontalRule);
    // Row 0: "0A", "0B", and the odd digit is ignored; row 1: three cells, the rest ignored.
    const uint8_t cells[] = {0x0A, 0x0B, 0x00, 0xFF, 0x00, 0xFF};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pattern.pattern[static_cast<size_t>(i)], cells[i]) << i;
    // The pattern is 3 * 2 = 6 cells, so index 6 is the first behind it. The surplus digits 77 and
    // 88 of row 1 must not have run on into it.
    EXPECT_EQ(pattern.pattern[6], 0);

    // No mode key: an all-zero entry.
    const TGridEntry &zero = *grids.grids[2];
    EXPECT_EQ(zero.mode, grBox);
    EXPECT_FALSE(zero.enabled);
    EXPECT_EQ(zero.boxWidth, 0);
    EXPECT_EQ(zero.color, 0u);

    // The single rule's pattern rows are not read; its position is not stored.
    const TGridEntry &rule = *grids.grids[3];
    EXPECT_EQ(rule.mode, grSingleVerticalRule);
    EXPECT_EQ(rule.patternWidth, 2);
    EXPECT_EQ(rule.pattern[0], 0);
    EXPECT_EQ(rule.singleVerticalRulePos, 0);
}

// Compares the whole file byte by byte, so it pins the order of the keys, the line ends and the
// closing empty line as well as the values. Each entry also sets a field that its mode does not
// store, to show that it is left out.
TEST_F(GridSettingsFixture, WritesTheKeysInTheirOrder)
{
    TGridSettings grids;
    grids.enabled = true;
    grids.showPatternRepeatGrid = false;
    grids.patternRepeatGridColor = 0xFF;
    auto box = std::make_unique<TGridEntry>();
    box->enabled = true;
    // All bits set: written as a signed number this is -1.
    box->color = 0xFFFFFFFFu;
    box->boxWidth = 16;
    box->boxHeight = 8;
    box->horizontalRule = true;
    box->patternWidth = 5; // not written for a box grid
    grids.grids.push_back(std::move(box));
    auto pattern = std::make_unique<TGridEntry>();
    pattern->mode = grPattern;
    pattern->patternWidth = 2;
    pattern->patternHeight = 2;
    pattern->pattern[0] = 0xAB;
    // Cell (x, y) lies at y * width + x, so index 3 in a pattern two wide is the second cell of
    // row 1. That row is written as 000C.
    pattern->pattern[3] = 0x0C;
    pattern->boxWidth = 7; // not written for a pattern grid
    pattern->zoomEndLimit = 4;
    grids.grids.push_back(std::move(pattern));
    auto rule = std::make_unique<TGridEntry>();
    rule->mode = grSingleVerticalRule;
    // Given a value that is not the default, yet no line for it is expected below: the position of
    // the rule is not stored.
    rule->singleVerticalRulePos = 33;
    rule->patternWidth = 1;
    rule->patternHeight = 1;
    grids.grids.push_back(std::move(rule));
    {
        // The block ends the life of the container and the INI object before the file is read
        // back. updateFile is what brings the keys to the disk.
        TIniFile ini(iniPath());
        TPropertyContainerFacade container(&ini);
        writeGridSettings(container, "settings", grids);
        container.updateFile();
    }
    QFile file(iniPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[settings]\r\n"
                                         "drawgrid.enabled=1\r\n"
                                         "drawgrid.gridCount=3\r\n"
                                         "patternrepeatgrid.enabled=0\r\n"
                                         "patternrepeatgridcolor=255\r\n"
                                         "drawgrid.layer-0.mode=0\r\n"
                                         "drawgrid.layer-0.enabled=1\r\n"
                                         "drawgrid.layer-0.color=-1\r\n"
                                         "drawgrid.layer-0.boxWidth=16\r\n"
                                         "drawgrid.layer-0.boxHeight=8\r\n"
                                         "drawgrid.layer-0.horizontalRule=1\r\n"
                                         "drawgrid.layer-0.verticalRule=0\r\n"
                                         "drawgrid.layer-0.zoomStartLimit=0\r\n"
                                         "drawgrid.layer-0.zoomEndLimit=0\r\n"
                                         "drawgrid.layer-1.mode=1\r\n"
                                         "drawgrid.layer-1.enabled=0\r\n"
                                         "drawgrid.layer-1.color=0\r\n"
                                         "drawgrid.layer-1.patternWidth=2\r\n"
                                         "drawgrid.layer-1.patternHeight=2\r\n"
                                         "drawgrid.layer-1.pattern-0=AB00\r\n"
                                         "drawgrid.layer-1.pattern-1=000C\r\n"
                                         "drawgrid.layer-1.zoomStartLimit=0\r\n"
                                         "drawgrid.layer-1.zoomEndLimit=4\r\n"
                                         "drawgrid.layer-2.mode=2\r\n"
                                         "drawgrid.layer-2.enabled=0\r\n"
                                         "drawgrid.layer-2.color=0\r\n"
                                         "drawgrid.layer-2.patternWidth=1\r\n"
                                         "drawgrid.layer-2.patternHeight=1\r\n"
                                         "drawgrid.layer-2.pattern-0=00\r\n"
                                         "drawgrid.layer-2.zoomStartLimit=0\r\n"
                                         "drawgrid.layer-2.zoomEndLimit=0\r\n"
                                         "\r\n"));
}

TEST_F(GridSettingsFixture, DefaultGridsSurviveARoundTrip)
{
    TGridSettings original;
    original.createDefaultGrids();
    // Unlike the flag for the whole grid, each entry has a switch of its own. Turning on one of
    // ten shows that it returns at the same index.
    original.grids[3]->enabled = true;
    original.patternRepeatGridColor = 0x123456;
    {
        TIniFile ini(iniPath());
        TPropertyContainerFacade container(&ini);
        writeGridSettings(container, "settings", original);
        container.updateFile();
    }
    // A new INI object, so the values must come from the file and not from what the writer still
    // held in memory.
    TIniFile ini(iniPath());
    const TPropertyContainerFacade container(&ini);
    TGridSettings loaded;
    readGridSettings(container, "settings", loaded);
    EXPECT_EQ(loaded.patternRepeatGridColor, 0x123456u);
    ASSERT_EQ(loaded.grids.size(), original.grids.size());
    for (size_t i = 0; i < loaded.grids.size(); ++i) {
        const TGridEntry &a = *original.grids[i];
        const TGridEntry &b = *loaded.grids[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(b.mode, a.mode);
        EXPECT_EQ(b.enabled, a.enabled);
        EXPECT_EQ(b.color, a.color);
        // A box grid does not store its pattern keys and a pattern does not store its box keys, so
        // only the fields of the entry's own mode can be expected to return.
        if (a.mode == grBox) {
            EXPECT_EQ(b.boxWidth, a.boxWidth);
            EXPECT_EQ(b.boxHeight, a.boxHeight);
        } else {
            EXPECT_EQ(b.patternWidth, a.patternWidth);
            EXPECT_EQ(b.patternHeight, a.patternHeight);
            // Compares the whole cell array, including the cells behind the pattern, which
            // therefore have to be zero after loading too.
            EXPECT_EQ(b.pattern, a.pattern);
        }
    }
}

TEST_F(GridSettingsFixture, PatternsThatDoNotFitAreRefused)
{
    // Rows 0 to 126 of the largest pattern. They all have to be present, because reading ends at
    // the first missing row and the over-long row 127 would otherwise not be reached.
    QByteArray allRowsBut127;
    for (int row = 0; row < 127; ++row)
        allRowsBut127 += "drawgrid.layer-3.pattern-" + QByteArray::number(row) + "=00\r\n";
    // Each refused size fails in its own way. 200 * 100 is 20,000 cells and over the limit. -128 *
    // -128 is 16,384, so the product alone would pass and the signs have to be checked. 65536 *
    // 65536 is 2 to the power of 32 and becomes 0 if multiplied in 32 bits. 128 * 128 hits the
    // limit exactly and is accepted.
    writeIni("[s]\r\n"
             "drawgrid.gridCount=4\r\n"
             "drawgrid.layer-0.mode=1\r\n"
             "drawgrid.layer-0.enabled=1\r\n"
             "drawgrid.layer-0.patternWidth=200\r\n"
             "drawgrid.layer-0.patternHeight=100\r\n"
             "drawgrid.layer-0.pattern-99=FFFF\r\n"
             "drawgrid.layer-1.mode=1\r\n"
             "drawgrid.layer-1.patternWidth=-128\r\n"
             "drawgrid.layer-1.patternHeight=-128\r\n"
             "drawgrid.layer-1.pattern-0=FFFF\r\n"
             "drawgrid.layer-2.mode=1\r\n"
             "drawgrid.layer-2.patternWidth=65536\r\n"
             "drawgrid.layer-2.patternHeight=65536\r\n"
             "drawgrid.layer-3.mode=1\r\n"
             "drawgrid.layer-3.patternWidth=128\r\n"
             "drawgrid.layer-3.patternHeight=128\r\n" +
             allRowsBut127 + "drawgrid.layer-3.pattern-127=" + QByteArray(300, 'E') + "\r\n");
    TIniFile ini(iniPath());
    const TPropertyContainerFacade container(&ini);
    TGridSettings grids;
    readGridSettings(container, "s", grids);
    ASSERT_EQ(grids.grids.size(), 4u);
    // A refused pattern becomes an all-zero entry and keeps its place, so later entries keep their
    // index. Entry 0 was stored as enabled and must come back disabled.
    for (size_t i = 0; i < 3; ++i) {
        const TGridEntry &entry = *grids.grids[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(entry.mode, grBox);
        EXPECT_FALSE(entry.enabled);
        EXPECT_EQ(entry.patternWidth, 0);
        EXPECT_EQ(entry.patternHeight, 0);
    }
    // Exactly 16,384 cells fit; the over-long last row fills its 128 cells and no more.
    const TGridEntry &full = *grids.grids[3];
    EXPECT_EQ(full.patternWidth, 128);
    // 300 digits are 150 cells, 22 more than a row has room for. Row 127 starts at 127 * 128 =
    // 16,256 and ends at 16,383; index 16,384 is where the surplus would land.
    EXPECT_EQ(full.pattern[127 * 128], 0xEE);
    EXPECT_EQ(full.pattern[16383], 0xEE);
    EXPECT_EQ(full.pattern[16384], 0);
}

// The first missing pattern row ends the pattern (the program writes every row); the cells after
// it stay zero. A stored height alone makes no look-ups, and no more grids are read than the grid
// dialog keeps: 256 patterns claiming 16,384 rows each, a few lines of a file, would make the next
// save write four million rows.
TEST_F(GridSettingsFixture, PatternRowsEndAtTheFirstMissingOne)
{
    QByteArray bytes = "[s]\r\n"
                       "drawgrid.gridCount=256\r\n"
                       "drawgrid.layer-0.mode=1\r\n"
                       "drawgrid.layer-0.patternWidth=2\r\n"
                       "drawgrid.layer-0.patternHeight=4\r\n"
                       "drawgrid.layer-0.pattern-0=0102\r\n"
                       "drawgrid.layer-0.pattern-1=0304\r\n"
                       "drawgrid.layer-0.pattern-3=0708\r\n"; // row 2 is missing
    // One cell wide and 16,384 rows high, each of these entries is just within the limit for
    // cells, so it is accepted although the file has none of its rows.
    for (int i = 1; i < 256; ++i) {
        const QByteArray prefix = "drawgrid.layer-" + QByteArray::number(i) + ".";
        bytes += prefix + "mode=1\r\n" + prefix + "patternWidth=1\r\n" + prefix + "patternHeight=16384\r\n";
    }
    writeIni(bytes);
    TIniFile ini(iniPath());
    const TPropertyContainerFacade container(&ini);
    TGridSettings grids;
    readGridSettings(container, "s", grids);
    // 256 entries are announced and 32 are kept.
    ASSERT_EQ(grids.grids.size(), 32u);
    const TGridEntry &first = *grids.grids[0];
    EXPECT_EQ(first.mode, grPattern);
    EXPECT_EQ(first.patternHeight, 4);
    // Rows 0 and 1 are read. Row 2 is missing, so row 3 is not looked for and its stored 0708 does
    // not appear.
    const uint8_t cells[] = {1, 2, 3, 4, 0, 0, 0, 0};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(first.pattern[i], cells[i]) << i;
    int nonZero = 0;
    int64_t rows = 0;
    for (size_t i = 1; i < grids.grids.size(); ++i) {
        const TGridEntry &entry = *grids.grids[i];
        EXPECT_EQ(entry.patternHeight, 16384) << i;
        // Adds up the rows the next save would write for the 31 entries after the first: 31 *
        // 16,384 = 507,904.
        rows += entry.patternHeight;
        nonZero += static_cast<int>(std::count_if(entry.pattern.begin(), entry.pattern.end(), [](uint8_t c) { return c != 0; }));
    }
    EXPECT_EQ(nonZero, 0);
    // A save writes no more rows than grids the dialog could have made.
    EXPECT_LE(rows, int64_t(32) * TGridEntry::maxPatternCells);
}

TEST_F(GridSettingsFixture, HugeEntryCountIsBounded)
{
    // The largest signed 32-bit number as the count. Used unchecked, it would make the reader
    // create over two thousand million entries from a file of three lines.
    writeIni("[s]\r\ndrawgrid.gridCount=2147483647\r\ndrawgrid.layer-0.mode=0\r\n");
    TIniFile ini(iniPath());
    const TPropertyContainerFacade container(&ini);
    TGridSettings grids;
    readGridSettings(container, "s", grids);
    EXPECT_EQ(grids.grids.size(), static_cast<size_t>(maxStoredGridCount));
    // Entry 0 has a mode key, so its absent box width is read with the default 1. Entry 1 has no
    // keys and stays all zero.
    EXPECT_EQ(grids.grids[0]->boxWidth, 1);
    EXPECT_EQ(grids.grids[1]->boxWidth, 0);
}

TEST(GridSettings, EntryQueries)
{
    TGridSettings grids;
    // -1 stands for "none enabled", here for a list with no entries at all.
    EXPECT_EQ(grids.findLowestEnabledIndex(), -1);
    grids.createDefaultGrids();
    grids.toggleGridEntry(1);
    grids.toggleGridEntry(4);
    // Indexes outside the list are ignored: -1 lies before it, and 10 is one past the last of the
    // ten default grids. The count below stays at the two valid ones.
    grids.toggleGridEntry(-1);
    grids.toggleGridEntry(10);
    EXPECT_EQ(grids.getEnabledGridCount(), 2);
    // Entries 1 and 4 are on and 4 is the answer, so this is not the smallest index, whatever the
    // name suggests. Once 4 is switched off further down, the answer is 1.
    EXPECT_EQ(grids.findLowestEnabledIndex(), 4);
    // Entry 6 is the 16 by 16 box in the default list.
    EXPECT_EQ(grids.findBoxGrid(16, 16), grids.grids[6].get());
    EXPECT_EQ(grids.findBoxGrid(64, 32), nullptr); // a pattern of that size is no box grid
    grids.toggleGridEntry(4);
    EXPECT_EQ(grids.findLowestEnabledIndex(), 1);

    // Copies a pattern entry into a new one. The cells are compared as well as the width, since
    // the pattern is part of the entry.
    TGridEntry copy;
    copy.assign(*grids.grids[0]);
    EXPECT_EQ(copy.pattern, grids.grids[0]->pattern);
    EXPECT_EQ(copy.patternWidth, 64);
}

// --- default project settings -------------------------------------------------------------------

TEST_F(PreferencesFixture, DefaultProjectSettingsOfAFirstStart)
{
    TProjectSettings settings;
    TGridSettings grids;
    // Works without initializeSystemPresets, so the defaults are read from the store and not from
    // the preference records. The grids are optional: other tests pass a null pointer here.
    loadDefaultProjectSettings(settings, &grids);
    EXPECT_FALSE(settings.useFps());
    EXPECT_FALSE(settings.saveImageWithLeastColors());
    EXPECT_TRUE(settings.saveTrueColorWithPalette());
    EXPECT_TRUE(settings.channels().equals(TChannelBitDepthSettings{8, 8, 8, 8}));
    EXPECT_EQ(settings.cursorHotSpotX(), 0);
    EXPECT_EQ(settings.cursorHotSpotY(), 0);
    EXPECT_TRUE(settings.loopGif());
    EXPECT_EQ(settings.gifLoopCount(), 32000);
    EXPECT_FALSE(settings.optimizeGifColors());
    EXPECT_TRUE(settings.expandDelayForAVI());
    EXPECT_FALSE(settings.storeThumbnail());
    EXPECT_EQ(settings.autoBackupFiles(), 0);
    EXPECT_EQ(settings.autoBackupTime(), 30);
    EXPECT_EQ(settings.tileWindowZoomFactor(), 2.0f);
    EXPECT_EQ(settings.pixelSize(), TPoint(1, 1));
    EXPECT_EQ(grids.grids.size(), 10u);
    EXPECT_FALSE(grids.enabled);
    EXPECT_TRUE(grids.showPatternRepeatGrid);
}

TEST_F(PreferencesFixture, OlderLeastColourKeysAreReadAndClearedOnWrite)
{
    // Any one of the three keys can switch the setting on. Just the low byte of a stored number
    // counts: 256 has a low byte of 0 and reads as off, 257 has 1 and reads as on.
    const struct {
        const char *bmp, *png, *current;
        bool expected;
    } cases[] = {{"1", "0", "0", true}, {"0", "1", "0", true}, {"0", "0", "1", true},
                 {"0", "0", "0", false}, {"256", "0", "256", false}, {"257", "0", "0", true}};
    for (const auto &c : cases) {
        // All three keys are stored in each round, so no value from the round before can influence
        // the result.
        storeText("Preferences", "saveBmpWidthLeastColors", c.bmp);
        storeText("Preferences", "savePngWidthLeastColors", c.png);
        storeText("Preferences", "saveImageWithLeastColors", c.current);
        TProjectSettings settings;
        loadDefaultProjectSettings(settings, nullptr);
        EXPECT_EQ(settings.saveImageWithLeastColors(), c.expected) << c.bmp << " " << c.png << " " << c.current;
    }
    storeText("Preferences", "saveBmpWidthLeastColors", "1");
    TProjectSettings settings;
    loadDefaultProjectSettings(settings, nullptr);
    // Moves the setting to the current key and puts 0 into the two older ones. If they kept their
    // 1, switching the setting off later would have no effect, as any one of the keys turns it on.
    writeProjectSettingDefaults(settings, nullptr);
    EXPECT_EQ(storedText("Preferences", "saveBmpWidthLeastColors"), "0");
    EXPECT_EQ(storedText("Preferences", "savePngWidthLeastColors"), "0");
    EXPECT_EQ(storedText("Preferences", "saveImageWithLeastColors"), "1");
}

TEST_F(PreferencesFixture, ProjectSettingDefaultsAreWrittenAndReadBack)
{
    // The zoom factor is expected as "2.5" with a point. A default locale with a decimal comma
    // could change that text, so the test fixes it while it writes.
    QLocale::setDefault(QLocale::c());
    TProjectSettings settings;
    settings.setUseFps(true);
    settings.setSaveTrueColorWithPalette(false);
    // Four different depths, so that channels stored under each other's keys would be noticed.
    settings.setChannels(TChannelBitDepthSettings{5, 6, 4, 1});
    settings.setCursorHotSpotX(3);
    settings.setCursorHotSpotY(-2);
    settings.setLoopGif(false);
    settings.setGifLoopCount(7);
    settings.setOptimizeGifColors(true);
    settings.setExpandDelayForAVI(false);
    settings.setStoreThumbnail(true);
    settings.setAutoBackupFiles(4);
    settings.setAutoBackupTime(15);
    settings.setTileWindowZoomFactor(2.5f);
    // Set to something unusual, yet the map below expects pixelWidth and pixelHeight to be
    // missing: the pixel size is not written with the defaults.
    settings.setPixelSize(TPoint(2, 3));
    TGridSettings grids;
    grids.createDefaultGrids();
    grids.enabled = true;
    grids.grids[5]->enabled = true;
    writeProjectSettingDefaults(settings, &grids);

    const std::map<QString, QString> expected = {
        {"useFps", "1"}, {"saveImageWithLeastColors", "0"}, {"savePngWidthLeastColors", "0"},
        {"saveBmpWidthLeastColors", "0"}, {"saveTrueColorWithPalette", "0"}, {"redBits", "5"},
        {"greenBits", "6"}, {"blueBits", "4"}, {"alphaBits", "1"}, {"cursorHotSpotX", "3"},
        {"cursorHotSpotY", "-2"}, {"loopGif", "0"}, {"gifLoopCount", "7"}, {"optimizeGifColors", "1"},
        {"expandDelayForAVI", "0"}, {"storeThumbnail", "1"}, {"autoBackupFiles", "4"}, {"autoBackupTime", "15"},
        {"tileWindowZoomFactor", "2.5"}, {"drawgrid.enabled", "1"}, {"drawgrid.gridCount", "10"},
        {"drawgrid.layer-5.enabled", "1"}, {"pixelWidth", missing}, {"pixelHeight", missing}};
    for (const auto &[key, text] : expected)
        EXPECT_EQ(storedText("Preferences", key), text) << key.toStdString();
    // Gives the tests that follow the system's locale again, as the default locale is shared by
    // the whole process.
    QLocale::setDefault(QLocale::system());

    // The pixel size is read although it is not written. With the width planted and the height
    // absent, the result below is (4, 1), where 1 is the default.
    storeText("Preferences", "pixelWidth", "4");
    TProjectSettings loaded;
    TGridSettings loadedGrids;
    loadDefaultProjectSettings(loaded, &loadedGrids);
    EXPECT_TRUE(loaded.useFps());
    EXPECT_FALSE(loaded.saveTrueColorWithPalette());
    EXPECT_TRUE(loaded.channels().equals(TChannelBitDepthSettings{5, 6, 4, 1}));
    EXPECT_EQ(loaded.cursorHotSpotY(), -2);
    EXPECT_EQ(loaded.gifLoopCount(), 7);
    EXPECT_EQ(loaded.autoBackupFiles(), 4);
    EXPECT_EQ(loaded.autoBackupTime(), 15);
    EXPECT_EQ(loaded.tileWindowZoomFactor(), 2.0f); // always 2 on reading
    EXPECT_EQ(loaded.pixelSize(), TPoint(4, 1));
    EXPECT_FALSE(loadedGrids.enabled); // a new project never starts with the grid shown
    ASSERT_EQ(loadedGrids.grids.size(), 10u);
    // The switch of the single entry is kept even though the grid as a whole is loaded as off.
    EXPECT_TRUE(loadedGrids.grids[5]->enabled);
}

// --- project settings ---------------------------------------------------------------------------

class ProjectSettingsFixture : public ::testing::Test {
protected:
    // Sets up the event queue with a handler that takes project events and notes which project
    // each one names. The tests look at the notes directly after a call, so they rely on events
    // being delivered within the call.
    void SetUp() override
    {
        initializeAppEventQueue();
        appEventQueue().addHandler(std::make_unique<TEmbeddedAppEventHandler>(
            [](TAppEvent &event) { return dynamic_cast<TProjectEvent *>(&event) != nullptr; },
            [this](TAppEvent &event) {
                // The cast is unchecked and relies on the filter just before it, which passes on
                // project events alone.
                const auto &projectEvent = static_cast<TProjectEvent &>(event);
                // The set must hold this one element and no other, so a setter that also announced
                // some different change would fail here.
                EXPECT_TRUE(projectEvent.elements() == TProjectEventElementsSet{peProjectSettingsChanged});
                FProjects.push_back(projectEvent.project());
            }));
    }
    // The handler captures the fixture by address, so the queue has to go before the fixture does.
    void TearDown() override { finalizeAppEventQueue(); }

    // Only the identity of the project matters to the settings.
    TProject *project() { return reinterpret_cast<TProject *>(&FProjectStandIn); }

    // Lends its address to project(). No TProject lives there, so nothing may be read or called
    // through that pointer; it can just be compared.
    int FProjectStandIn = 0;
    // One entry for each event, in the order received, so the tests can count the events as well
    // as see whose they are.
    std::vector<TProject *> FProjects;
};

TEST_F(ProjectSettingsFixture, SettersOfAProjectsSettingsTellOfTheChange)
{
    TProjectSettings settings(project());
    // One call for each setter that has to announce its change, with a name for the failure
    // message. A new setter of this kind needs a row here to be covered.
    const std::vector<std::pair<const char *, std::function<void()>>> setters = {
        {"useFps", [&] { settings.setUseFps(true); }},
        {"saveImageWithLeastColors", [&] { settings.setSaveImageWithLeastColors(true); }},
        {"saveTrueColorWithPalette", [&] { settings.setSaveTrueColorWithPalette(true); }},
        {"channels", [&] { settings.setChannels(TChannelBitDepthSettings{}); }},
        {"cursorHotSpotX", [&] { settings.setCursorHotSpotX(1); }},
        {"cursorHotSpotY", [&] { settings.setCursorHotSpotY(1); }},
        {"loopGif", [&] { settings.setLoopGif(true); }},
        {"gifLoopCount", [&] { settings.setGifLoopCount(1); }},
        {"optimizeGifColors", [&] { settings.setOptimizeGifColors(true); }},
        {"expandDelayForAVI", [&] { settings.setExpandDelayForAVI(true); }},
        {"storeThumbnail", [&] { settings.setStoreThumbnail(true); }},
        {"autoBackupTime", [&] { settings.setAutoBackupTime(1); }},
        {"tileWindowZoomFactor", [&] { settings.setTileWindowZoomFactor(1.0f); }},
        {"pixelSize", [&] { settings.setPixelSize(TPoint(1, 1)); }},
    };
    for (const auto &[name, set] : setters) {
        FProjects.clear();
        set();
        // Comparing with a list of one checks two things at once: the event names the right
        // project, and it is sent once and not several times.
        EXPECT_EQ(FProjects, std::vector<TProject *>({project()})) << name;
    }
    FProjects.clear();
    // The exception among the setters: it stores the number but sends no event, which is why it is
    // missing from the list above.
    settings.setAutoBackupFiles(3);
    EXPECT_TRUE(FProjects.empty());
    EXPECT_EQ(settings.autoBackupFiles(), 3);

    // Settings made without a project have nobody to report for. No event comes, not even when
    // assign is told to announce the change.
    TProjectSettings freeStanding;
    freeStanding.setUseFps(true);
    freeStanding.assign(settings, true);
    EXPECT_TRUE(FProjects.empty());
}

TEST_F(ProjectSettingsFixture, AssignCopiesEverythingButTheProject)
{
    // The source has no project, so its own setters send no events and the count below belongs to
    // the target alone.
    TProjectSettings source;
    source.setUseFps(true);
    source.setChannels(TChannelBitDepthSettings{1, 2, 3, 4});
    source.setGifLoopCount(9);
    source.setAutoBackupFiles(2);
    source.setTileWindowZoomFactor(3.0f);
    source.setPixelSize(TPoint(2, 1));

    TProjectSettings target(project());
    EXPECT_FALSE(target.equals(source));
    // The second argument decides whether the change is announced. With false the values are
    // copied without an event.
    target.assign(source, false);
    EXPECT_TRUE(FProjects.empty());
    EXPECT_TRUE(target.equals(source));
    EXPECT_EQ(target.project(), project());
    // The values are already equal at this point and the event still comes: assign announces on
    // request and does not check whether anything changed.
    target.assign(source, true);
    EXPECT_EQ(FProjects.size(), 1u);

    // The same two numbers in the other order, so the comparison has to look at width and height
    // separately.
    target.setPixelSize(TPoint(1, 2));
    EXPECT_FALSE(target.equals(source));
    // Makes the two equal again, so that the inequality found at the end can come only from the
    // zoom factor.
    target.assign(source, false);
    // A NaN is not equal even to itself. Copying it therefore leaves source and target unequal,
    // however exact the copy is.
    source.setTileWindowZoomFactor(std::numeric_limits<float>::quiet_NaN());
    target.assign(source, false);
    EXPECT_FALSE(target.equals(source)); // unordered zoom factors are unequal
}

} // namespace
