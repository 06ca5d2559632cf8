/*
 * Maps the class name of a window to a help page and turns page names into local file names or
 * URLs. A static array of class and page pairs is turned into a hash with lower-cased keys on
 * first use; getHelpTopicForClassName searches that hash and falls back to the contents page. The
 * page name it returns is what helpPageFileName and onlineHelpUrl take as their topic, so a caller
 * goes from class name to page name to location. No function here checks that a page exists on
 * disk or on the server.
 */
#include "shell/HelpTopics.h"

#include "core/Folders.h"
#include "core/MessageProcessingTimer.h"
#include "shell/UpdateChecker.h"

#include <iterator>

namespace {

// One row pairs a class name with a page name. Both are read as Latin-1 by helpPageTable, so the
// literals have to stay within that character set. Many classes may share a page, but a class
// belongs in one row: a later row whose name differs at most in case would replace the earlier one
// in the hash.
struct THelpRow {
    const char *formClass;
    const char *page;
};

// Window class to page, as the help pages are organised.
const THelpRow helpRows[] = {
        {"TAnimationWindow", "workspace.htm"},
        {"TDlgAddWindowLayout", "menuView.htm"},
        {"TDlgAnimBrushSettings", "animBrushSettingsDlg.htm"},
        {"TDlgAnimStripLayout", "spriteSheetLayoutDlg.htm"},
        {"TDlgAnimStripSize", "spriteSheetSizeDlg.htm"},
        {"TDlgAnimationSpeed", "animationSpeedDlg.htm"},
        {"TDlgAskLayerFlatteningOptions", "multiLayerExportSettingsDlg.htm"},
        {"TDlgBasicColorPalette", "workspace.htm"},
        {"TDlgBrushContainer", "brushContainerWindow.htm"},
        {"TDlgChooseDuplicatedKeyboardShortcut", "keyboardShortcutsDlg.htm"},
        {"TDlgColorChannels", "modifyChannelBitsDlg.htm"},
        {"TDlgColorConstraintSettings", "colorConstraints.htm"},
        {"TDlgColorImport", "colorImportDlg.htm"},
        {"TDlgColorPalette", "simplePaletteDlg.htm"},
        {"TDlgColorQuantization", "quantizeColorsDlg.htm"},
        {"TDlgCreate3DAnimation", "createAnimationDlg.htm"},
        {"TDlgCreateColorPalette", "createColorPaletteDlg.htm"},
        {"TDlgCreateNewConnectedTileMapProject", "tileMapEngineConnectedProjectsSettingsDlg.htm"},
        {"TDlgCreateProject", "newProjectDlg.htm"},
        {"TDlgCreateTextBrush", "createTextDlg.htm"},
        {"TDlgDrawingGridSettings", "zoomGridSettingsDlg.htm"},
        {"TDlgEditGradient", "gradientEditDlg.htm"},
        {"TDlgEditKeyFrame", "keyFrameSettingsDlg.htm"},
        {"TDlgEditKeyboardShortcut", "keyboardShortcutsDlg.htm"},
        {"TDlgExportTileLibrary", "exportTileLibraryDlg.htm"},
        {"TDlgFloatingPalette", "onScreenPalette.htm"},
        {"TDlgFormulaSettings", "formulaEditDlg.htm"},
        {"TDlgFrameCount", "numberOfFramesDlg.htm"},
        {"TDlgFrameExportSettings", "multiLayerExportSettingsDlg.htm"},
        {"TDlgFrameRange", "frameRangeDlg.htm"},
        {"TDlgGradientSelect", "gradientManagementDlg.htm"},
        {"TDlgGradients", "gradientManagementDlg.htm"},
        {"TDlgHalftonePatternManagement", "halftoneManagementDlg.htm"},
        {"TDlgImportTileLibrary", "importTileLibraryDlg.htm"},
        {"TDlgInitialAppBehaviorDefinition", "main.htm"},
        {"TDlgInsertFrames", "insertFramesDlg.htm"},
        {"TDlgIntro", "main.htm"},
        {"TDlgKeyboardShortCuts", "keyboardShortcutsDlg.htm"},
        {"TDlgLayerRenderOptions", "layerEffectSettingsDlg.htm"},
        {"TDlgLayerSettings", "layerSettingsDlg.htm"},
        {"TDlgLayers", "layersPrimer.htm"},
        {"TDlgLightTableSettings", "lightTableSettingsDlg.htm"},
        {"TDlgLoadAnimationFromSingleImages", "loadAnimAsSingleImagesDlg.htm"},
        {"TDlgModifyColorChannel", "modifyChannelBitsDlg.htm"},
        {"TDlgNotification", "main.htm"},
        {"TDlgNumberEdit", "main.htm"},
        {"TDlgPaletteManagement", "paletteManagementDlg.htm"},
        {"TDlgPatternDrawSettings", "patternDrawSettingsDlg.htm"},
        {"TDlgPreferences", "preferencesDlg.htm"},
        {"TDlgPrint", "printDlg.htm"},
        {"TDlgProjectPresetEdit", "projectPresetEditDlg.htm"},
        {"TDlgProjectPresetManagement", "projectPresetManagementDlg.htm"},
        {"TDlgProjectSettings", "projectSettingsDlg.htm"},
        {"TDlgReduceColors", "quantizeColorsDlg.htm"},
        {"TDlgResizeProject", "resizeImageDlg.htm"},
        {"TDlgRotationPosition", "movementDlg.htm"},
        {"TDlgSaveAllOptions", "main.htm"},
        {"TDlgSaveAnimationAsSingleImages", "saveAnimAsSingleImagesDlg.htm"},
        {"TDlgSelectionBorderModification", "selectionBorderModificationDlg.htm"},
        {"TDlgShortcutChangedInfo", "keyboardShortcuts.htm"},
        {"TDlgSingleColorEdit", "colorEditDlg.htm"},
        {"TDlgStartupTips", "main.htm"},
        {"TDlgStereoDrawSettings", "stereoDrawingPrimer.htm"},
        {"TDlgTileMapConnectedProjects", "tileMapEngineConnectedProjectsSettingsDlg.htm"},
        {"TDlgTileMapEngineSettings", "tileMapEngineSettingsDlg.htm"},
        {"TDlgTileMappingDataExport", "tileMappingDataExportDlg.htm"},
        {"TDlgTilePalette", "tilePaletteDlg.htm"},
        {"TDlgTileSetWindowSettings", "tilePaletteDlg.htm"},
        {"TDlgTileSettings", "tileSetSettingsDlg.htm"},
        {"TDlgToolOptions", "toolOptionsDlg.htm"},
        {"TDlgTransparentColor", "transparentBrushColorDlg.htm"},
        {"TDlgWindowLayoutSettings", "menuView.htm"},
        {"TmagnifyWindow", "workspace.htm"},
        {"TMainForm", "workspace.htm"},
        {"TDlgEditAudioFile", "audioTrackSettingsDlg.htm"},
};

// Serves both as the contents page and as the answer for a class without a row, so changing it
// changes both.
const QString defaultPage = QStringLiteral("main.htm");

} // namespace

// The lambda runs on the first call and the hash then lives until the program ends, so callers may
// keep the reference. The keys are lower case: code that searches the table itself has to lower
// its name first, as getHelpTopicForClassName does.
const QHash<QString, QString> &helpPageTable()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> result;
        result.reserve(qsizetype(std::size(helpRows)));
        for (const THelpRow &row : helpRows)
            result.insert(QString::fromLatin1(row.formClass).toLower(), QString::fromLatin1(row.page));
        return result;
    }();
    return table;
}

QString getHelpTopicForClassName(const QString &className)
{
    // "TDlgLayers" and "TDLGLAYERS" both become the key "tdlglayers" and give "layersPrimer.htm";
    // an unknown or empty name gives "main.htm".
    return helpPageTable().value(className.toLower(), defaultPage);
}

QString helpContentsPage()
{
    return defaultPage;
}

QString helpIndexPage()
{
    return QStringLiteral("index.htm");
}

QString helpFolder()
{
    return joinPath(programFolder(), QStringLiteral("help/"));
}

// Expects a page name with its extension, as getHelpTopicForClassName returns it, not a class
// name.
QString helpPageFileName(const QString &topic)
{
    return joinPath(helpFolder(), topic);
}

QUrl onlineHelpUrl(const QString &topic)
{
    // The address is asked for at each call and not cached. The path added below starts with a
    // slash, so the address is expected without one at its end. An empty address selects the file
    // URL of the local page, which keeps help reachable when no server is set.
    const QString server = TUpdateChecker::serverAddress();
    if (server.isEmpty())
        return QUrl::fromLocalFile(helpPageFileName(topic));
    return QUrl(server + QStringLiteral("/karvello/docs/onlinehelp/") + topic);
}
