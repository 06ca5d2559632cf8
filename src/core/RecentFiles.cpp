/*
 * Maintains the list of recently used files, reads the external programs offered as plug-ins, and
 * copies settings from one generation of the program to another. The recent list runs from newest
 * to oldest and is edited in place; nothing here saves it. The plug-in list is a global that
 * loadPluginList refills from scratch. Both migrations copy a folder, replace a registry tree and
 * then run a stored callback, so setShortCutNameMigration has to be called before them for the
 * renaming to happen.
 */
#include "core/RecentFiles.h"

#include "core/Folders.h"
#include "core/IniFile.h"
#include "core/MessageProcessingTimer.h"
#include "core/Preferences.h"
#include "core/RegistryTools.h"

#include <QFileInfo>
#include <QSet>
#include <QStringList>

TPluginSettings pluginSettings;

namespace {

constexpr qsizetype maxRecentFiles = 60;
constexpr qsizetype minRecentProjects = 30;

const QString previousGenerationKey = QStringLiteral("\\Software\\Vantrel\\Karvello 7");
const QString currentGenerationKey = QStringLiteral("\\Software\\Vantrel\\Karvello 8");
const QString betaKey = QStringLiteral("\\Software\\Vantrel\\Karvello 8 - beta");

std::function<void()> shortCutNameMigration;

bool isProjectEntry(const QString &fileName)
{
    // The extension is compared without a dot, and lower-casing it makes "A.KLP" count as a
    // project too.
    return extractExtension(fileName).toLower() == QLatin1String("klp");
}

// Index of the last entry that is (or is not) a project; -1 when there is none.
qsizetype lastEntry(const QStringList &list, bool project)
{
    // Searching from the end finds the oldest match, because new entries are inserted at index 0.
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        if (isProjectEntry(list[i]) == project)
            return i;
    return -1;
}

void migrateShortCutNames()
{
    // Calling an empty std::function throws std::bad_function_call, so the step is skipped while
    // no callback is set.
    if (shortCutNameMigration)
        shortCutNameMigration();
}

} // namespace

void addRecentFile(const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    for (qsizetype i = 0; i < recentFiles.size(); ++i) {
        // The old spelling is dropped and the new one goes in at the top. Removing it before the
        // size test means that reopening a listed file in a list of 61 pushes nothing else out.
        if (recentFiles[i].compare(fileName, Qt::CaseInsensitive) == 0) {
            recentFiles.removeAt(i);
            break;
        }
    }
    // The test comes before the insertion, so a full list settles at 61 entries.
    if (recentFiles.size() > maxRecentFiles) {
        qsizetype projects = 0;
        for (const QString &entry : std::as_const(recentFiles))
            if (isProjectEntry(entry))
                ++projects;
        // With 61 entries of which 29 are projects, the last of the 32 other files goes; with 30
        // projects, the last project goes.
        const qsizetype victim = lastEntry(recentFiles, projects >= minRecentProjects);
        if (victim >= 0)
            recentFiles.removeAt(victim);
    }
    recentFiles.insert(0, fileName);
}

void cleanRecentFiles()
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString &entry : std::as_const(recentFiles)) {
        // isFile is also false for a folder, so folder entries are dropped too. The remaining
        // entries keep their order.
        if (!QFileInfo(entry).isFile() || seen.contains(entry))
            continue;
        seen.insert(entry);
        kept.append(entry);
    }
    recentFiles = kept;
}

void loadPluginList()
{
    pluginSettings.pplugincount = 0;
    for (TPluginEntry &entry : pluginSettings.pplugins)
        entry = TPluginEntry();

    const TIniFile ini(programFolder() + QStringLiteral("plugins.ini"));
    const QString section = QStringLiteral("plugins");
    int32_t count = 0;
    for (int32_t n = 1; n <= maxPluginCount; ++n) {
        const QString prefix = QStringLiteral("plugin") + QString::number(n);
        // A slot is kept only by advancing count, so gaps in the numbering close up: if plugin2
        // lacks its program, plugin3 lands in slot 1. Here count is at most n - 1, which keeps the
        // index inside the array.
        TPluginEntry &entry = pluginSettings.pplugins[static_cast<size_t>(count)];
        entry.pname = ini.ReadString(section, prefix + QStringLiteral("_name"), QString());
        entry.pshortcut = ini.ReadString(section, prefix + QStringLiteral("_shortcut"), QString());
        entry.pexe = ini.ReadString(section, prefix + QStringLiteral("_exe"), QString());
        // An entry without name or program is overwritten by the next one.
        if (!entry.pname.isEmpty() && !entry.pexe.isEmpty())
            ++count;
    }
    // The last slot may hold a refused entry; it lies beyond the count and is cleared.
    if (count < maxPluginCount)
        pluginSettings.pplugins[static_cast<size_t>(count)] = TPluginEntry();
    pluginSettings.pplugincount = count;
}

void migrateOldSettings()
{
    // This function does not write AppDir itself, so a later call copies again for as long as the
    // value is empty.
    if (!readRegistryString(QStringLiteral("Directories"), QStringLiteral("AppDir"), QString()).isEmpty())
        return;
    const QString userFolder = getUserDataFolder();
    copyFolder(joinPath(getDocumentsFolder(), QStringLiteral("Karvello")), QStringLiteral("*.*"), userFolder, QString());
    // The target tree is removed first so that values absent from the older tree do not survive
    // the copy.
    TRegistryTools::removeData(rkCurrentUser, currentGenerationKey);
    TRegistryTools::copyStructure(rkCurrentUser, previousGenerationKey, rkCurrentUser, currentGenerationKey);
    migrateShortCutNames();
}

// Unlike migrateOldSettings, this has no test for an earlier run: each call replaces the beta tree
// again.
void migrateBetaSettings()
{
    const QString betaFolder = getBetaUserDataFolder();
    copyFolder(joinPath(getDocumentsFolder(), QStringLiteral("Karvello - V8")), QStringLiteral("*.*"), betaFolder,
               QString());
    TRegistryTools::removeData(rkCurrentUser, betaKey);
    TRegistryTools::copyStructure(rkCurrentUser, currentGenerationKey, rkCurrentUser, betaKey);
    migrateShortCutNames();
}

void setShortCutNameMigration(std::function<void()> migration)
{
    // Replaces the previous callback; an empty function switches the step off.
    shortCutNameMigration = std::move(migration);
}
