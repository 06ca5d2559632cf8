/*
 * Turns the stored list of open files back into open projects through callbacks the caller
 * supplies. Reading is kept apart from restoring: readSessionFile only collects names and changes
 * nothing, while loadPreviousSession passes them on and then deletes the file, so a session is
 * restored once.
 */
#include "shell/LastSession.h"

#include "core/Folders.h"
#include "core/MemIniFile.h"
#include "mainwindow/FileCommands.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace {

const QString projectsSection = QStringLiteral("projects");
// The order is the priority when one position has several keys: file, then animation, then image.
const QStringList positionPrefixes = {QStringLiteral("project.file."), QStringLiteral("project.animation."),
                                      QStringLiteral("project.image.")};

// The position a key names ("project.file.3" gives 3); -1 for any other key.
int32_t positionOfKey(const QString &key)
{
    for (const QString &prefix : positionPrefixes) {
        if (!key.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const int32_t position = key.mid(prefix.size()).toInt(&ok);
        // The whole rest of the key must be a number: "project.file.3x" gives -1.
        return ok && position >= 0 ? position : -1;
    }
    return -1;
}

} // namespace

QString getSessionFileName()
{
    // One name for the writer in the main window and the reader here.
    return TMainFormFileCommands::sessionFileName();
}

TSessionContents readSessionFile(const QString &fileName)
{
    TSessionContents contents;
    if (!QFileInfo::exists(fileName))
        return contents;
    const TMemIniFile ini(fileName);
    contents.count = std::max(0, ini.ReadInteger(projectsSection, QStringLiteral("count"), 0));
    QStringList keys;
    ini.ReadSection(projectsSection, keys);
    // Sorted by number, so position 10 comes after 2 whatever the order of the keys in the file.
    std::map<int32_t, QString> files;
    for (const QString &key : keys) {
        const int32_t position = positionOfKey(key);
        // Keys of different prefixes can name the same position; once it has a file, the later
        // ones are skipped.
        if (position < 0 || position >= contents.count || files.count(position))
            continue;
        const QString index = QString::number(position);
        for (const QString &prefix : positionPrefixes) {
            const QString name = ini.ReadString(projectsSection, prefix + index, QString());
            if (!name.isEmpty()) {
                files.emplace(position, name);
                break;
            }
        }
    }
    for (const auto &[position, name] : files)
        contents.files.append(name);
    contents.brushContainer = ini.ReadString(QStringLiteral("brushes"), QStringLiteral("brushContainer"), QString());
    return contents;
}

void loadPreviousSession(const TSessionLoader &loader)
{
    const QString fileName = getSessionFileName();
    if (!QFileInfo::exists(fileName))
        return;
    const TSessionContents session = readSessionFile(fileName);
    // The test is on the stored count, not on the names found: a count of 2 without any names
    // still loads the brush container and deletes the file.
    if (session.count == 0)
        return;
    for (const QString &name : session.files)
        if (loader.loadFile)
            loader.loadFile(name);
    if (!session.brushContainer.isEmpty() && loader.loadBrushContainer) {
        const QString error = loader.loadBrushContainer(session.brushContainer);
        if (!error.isEmpty() && loader.showError)
            loader.showError(error);
    }
    // Reached even when the brush container reported an error, so that session is not offered
    // again.
    QFile::remove(fileName);
}
