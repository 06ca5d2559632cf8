#include "shell/ApplicationStartup.h"

#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/Log.h"
#include "core/MessageProcessingTimer.h"
#include "core/Preferences.h"
#include "core/Random.h"
#include "core/TextTable.h"
#include "platform/SecondInstance.h"
#include "project/ProjectConfigurations.h"
#include "shell/ModelStartup.h"
#include "shell/PreferencesStorage.h"
#include "shell/ProgramEnd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace {

TUpdateCheckerHooks updateCheckerHooks;

void showError(const QString &text)
{
    messageDlg(text, mtError, TMsgDlgButtons{mbOK});
}

} // namespace

bool isCommandLineSwitch(const QString &argument)
{
    if (argument.startsWith(QLatin1Char('-')))
        return true;
    // "/" also begins every absolute path here; only "/" with a single letter is read as a switch.
    return argument.size() == 2 && argument.at(0) == QLatin1Char('/') && argument.at(1).isLetter();
}

bool hasLoggingSwitch(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument.size() == 2 && (argument.at(0) == QLatin1Char('-') || argument.at(0) == QLatin1Char('/')) &&
            argument.at(1).toLower() == QLatin1Char('l'))
            return true;
    }
    return false;
}

QString firstFileArgument(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments.at(i).isEmpty() && !isCommandLineSwitch(arguments.at(i)))
            return arguments.at(i);
    return QString();
}

TSecondStartDecision handOverOrAsk(const QString &fileName)
{
    for (;;) {
        switch (tryHandOverToRunningInstance(fileName)) {
        case horNoInstance:
            return ssdStartHere;
        case horHandedOver:
            return ssdHandedOver;
        case horNoAnswer:
            break;
        }
        // Two programs on one user folder write over each other's settings, recent files, session
        // and backups; only the user may want that. Closing the box ends this start, the cautious
        // answer.
        switch (messageDlg(getTextValue(QStringLiteral("STRING_CONST.general.question.runningInstanceNotAnswering")),
                           mtConfirmation, TMsgDlgButtons{mbRetry, mbIgnore, mbCancel})) {
        case mrRetry:
            continue;
        case mrIgnore:
            return ssdStartHere;
        default:
            return ssdEnd;
        }
    }
}

bool checkUserFolderWritable()
{
    const QString folder = getUserDataFolder();
    QFile file(joinPath(folder, QStringLiteral("writeCheck.txt")));
    static constexpr char content[] = "Write test ok";
    const qint64 size = qint64(sizeof(content) - 1);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content, size) == size;
    if (file.isOpen()) {
        written = file.flush() && written;
        file.close();
        written = written && file.error() == QFileDevice::NoError;
    }
    if (!written) {
        showError(getTextValueWithArgs(QStringLiteral("STRING_CONST.error.cantWriteDocumentsFolder"),
                                       QStringList{folder}));
        return false;
    }
    file.remove();
    return true;
}

void installUserDataFiles()
{
    const QString program = programFolder();
    // A newer copy of the user's is never replaced; the excluded palettes are built in.
    copyFolder(joinPath(program, QStringLiteral("palettes")), QStringLiteral("*.pal"), getPalettesFolder(),
               QStringLiteral("norvesk.pal, win256.pal, winweb.pal"));
    copyFolder(joinPath(program, QStringLiteral("fonts")), QStringLiteral("*.*"), getFontsFolder(), QString());
    copyFolder(joinPath(program, QStringLiteral("samples")), QStringLiteral("*.*"), getSamplesFolder(), QString());
    copyFolder(joinPath(program, QStringLiteral("patterns")), QStringLiteral("*.*"), getPatternsFolder(), QString());
    // The user's presets are merged with the shipped ones at every start, never replaced.
    const QString userPresets = TProjectConfigurations::userPresetFileName();
    if (!QFileInfo::exists(userPresets))
        QFile::copy(joinPath(program, TProjectConfigurations::presetFileName), userPresets);
}

void updateProjectPresets()
{
    TProjectConfigurations configurations;
    const QString userFile = TProjectConfigurations::userPresetFileName();
    const QString loadError = configurations.loadPresets();
    if (!loadError.isEmpty() && QFileInfo::exists(userFile)) {
        // A preset file that cannot be read is kept under a free name of its own, so that the
        // shipped presets can take its place without losing the user's.
        const QFileInfo info(userFile);
        const QString base = joinPath(info.path(), info.completeBaseName() + QStringLiteral(".damaged"));
        QString keptAs = base + QStringLiteral(".cfg");
        for (int32_t n = 2; QFileInfo::exists(keptAs) || QFileInfo(keptAs).isSymLink(); ++n)
            keptAs = base + QLatin1Char('-') + QString::number(n) + QStringLiteral(".cfg");
        if (!QDir().rename(userFile, keptAs)) {
            // It cannot be moved: leave it as it is rather than write over it.
            showError(loadError);
            return;
        }
        showError(getTextValueWithArgs(QStringLiteral("STRING_CONST.presetManagement.error.keptAside"),
                                       {userFile, loadError, keptAs}));
    }
    configurations.update(joinPath(programFolder(), TProjectConfigurations::presetFileName));
    const QString error = configurations.savePresets();
    if (!error.isEmpty())
        showError(error);
}

bool checkProjectPresets()
{
    TProjectConfigurations configurations;
    configurations.loadPresets();
    if (!configurations.presets().empty())
        return true;
    showError(getTextValueWithArgs(QStringLiteral("STRING_CONST.error.cantReadProjectSettings"),
                                   QStringList{getUserDataFolder()}));
    return false;
}

void registerUpdateCheckerHooks(TUpdateCheckerHooks hooks)
{
    updateCheckerHooks = std::move(hooks);
}

void checkUpdaterFailure()
{
    if (!preferences.checkForUpdates || !updateCheckerHooks.refresh)
        return;
    if (updateCheckerHooks.refresh())
        return;
    // The first failures in a row stay silent.
    if (!updateCheckerHooks.remoteCheckCausedPermanentErrors || !updateCheckerHooks.remoteCheckCausedPermanentErrors())
        return;
    offerToSwitchOffUpdateChecks();
}

void offerToSwitchOffUpdateChecks()
{
    if (messageDlg(getTextValue(QStringLiteral("STRING_CONST.updater.error.remoteCheckFailed")), mtWarning,
                   TMsgDlgButtons{mbYes, mbNo}) == mrYes) {
        preferences.checkForUpdates = false;
        savePreferences();
    }
}

void applyDpiAwareness()
{
    // Qt reads this once, when the application object is made: with "none" every window keeps one
    // device pixel per pixel whatever scale the screen asks for. The other choices leave Qt's own
    // scaling on.
    if (storedDpiAwareness() == dpiNone)
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

bool initializeApplication(const QStringList &arguments)
{
    loggingEnabled = hasLoggingSwitch(arguments);
    randomize();
    startUpModelStage(msBeforeUserFolderCheck);
    if (!checkUserFolderWritable())
        return false;
    startUpModelStage(msBeforeUserDataFiles);
    installUserDataFiles();
    updateProjectPresets();
    if (!checkProjectPresets())
        return false;
    startUpModelStage(msRemainder);
    // Saves cut short by the end of their process left their temporary files beside the project.
    removeOrphanedSaveFiles();
    // Killed processes of the program left their private temporary folders, with a whole
    // unpacked project in each.
    removeOrphanedTempFolders();
    return true;
}

void finalizeApplication()
{
    shutDownModel();
}
