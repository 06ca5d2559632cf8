#include "fileio/ProjectFile.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/Log.h"
#include "core/MessageProcessingTimer.h"
#include "core/MemIniFile.h"
#include "core/Preferences.h"
#include "core/RecentFiles.h"
#include "core/SaveFile.h"
#include "core/Symmetry.h"
#include "core/TextTable.h"
#include "fileio/BrushContainer.h"
#include "fileio/ImageFileAccessorPng.h"
#include "fileio/ProjectDescription.h"
#include "fileio/ProjectLayersDescription.h"
#include "fileio/ProjectManager.h"
#include "fileio/StencilFileAccessor.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/GradientCollection.h"
#include "image/Stencil.h"
#include "platform/Resampler.h"
#include "platform/ZipTools.h"
#include "project/PatternCellScope.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "render/LayerRenderer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUuid>

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace {

// The temporary files the saves of this process are writing now.
std::mutex savesInProgressMutex;
std::set<QString> savesInProgress;

void setSaveInProgress(const QString &temporary, bool inProgress)
{
    const std::lock_guard lock(savesInProgressMutex);
    if (inProgress)
        savesInProgress.insert(temporary);
    else
        savesInProgress.erase(temporary);
}

bool isSaveInProgress(const QString &temporary)
{
    const std::lock_guard lock(savesInProgressMutex);
    return savesInProgress.count(temporary) != 0;
}

QString saveTemporaryFileName(const QFileInfo &target)
{
    return target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.') +
           QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp");
}

// A save holds a lock beside its temporary file for as long as it may write there, so that
// another process of the program does not take the file for a leftover.
std::unique_ptr<QLockFile> saveLock(const QString &temporary)
{
    return makeOwnerLock(temporary + QStringLiteral(".lock"));
}

constexpr qint64 scanLength = 4096;
constexpr qint64 copyPieceSize = 1 << 20;

TLoadConnectedTileMapProjects &loadConnectedTileMapProjectsHook()
{
    static TLoadConnectedTileMapProjects hook;
    return hook;
}

TProjectSaveFaultHook &saveFaultHook()
{
    static TProjectSaveFaultHook hook;
    return hook;
}

QString injectedFault(const char *stage)
{
    const TProjectSaveFaultHook &hook = saveFaultHook();
    return hook ? hook(QString::fromLatin1(stage)) : QString();
}

int32_t projectFileProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString invalidProjectText()
{
    return getTextValue(QStringLiteral("STRING_CONST.general.error.invalidProject"));
}

// The general text and the reason, as one sentence after the other.
QString unzipFailedText(const QString &reason)
{
    return getTextValue(QStringLiteral("STRING_CONST.general.error.unzipFailed")) + QLatin1Char(' ') + reason;
}

void showLoadError(const QString &text)
{
    messageDlg(text, mtError, TMsgDlgButtons{mbOK});
}

// A folder of its own inside the private temporary folder, removed with this object.
std::unique_ptr<QTemporaryDir> makeWorkFolder(const char *purpose)
{
    const QString temp = getTempFolder();
    if (temp.isEmpty())
        return nullptr;
    auto dir = std::make_unique<QTemporaryDir>(temp + QString::fromLatin1(purpose) + QStringLiteral("-XXXXXX"));
    if (!dir->isValid())
        return nullptr;
    return dir;
}

// --- archive listing ------------------------------------------------------------------------------

struct TZipClose {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};

// The names of the archive's members. False with error set when the archive cannot be opened,
// a name cannot be read, or a name could point outside the folder it is unpacked into (such a
// file was not written by this program: it is refused whole).
bool listArchiveMembers(const QString &archiveFile, QStringList &names, QString &error)
{
    int code = 0;
    std::unique_ptr<zip_t, TZipClose> archive(zip_open(QFile::encodeName(archiveFile).constData(), ZIP_RDONLY, &code));
    if (!archive) {
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, code);
        error = unzipFailedText(QStringLiteral("Cannot open the archive \"%1\": %2")
                                    .arg(archiveFile, QString::fromLocal8Bit(zip_error_strerror(&zipError))));
        zip_error_fini(&zipError);
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (!raw) {
            error = unzipFailedText(QStringLiteral("Cannot read the name of member %1.").arg(i));
            return false;
        }
        const QString name = QString::fromUtf8(raw);
        if (!TZipTools::isSafeMemberName(name)) {
            error = unzipFailedText(QStringLiteral("The member name \"%1\" is not allowed.").arg(name));
            return false;
        }
        names.append(name);
    }
    return true;
}

// Copies the archive that follows the thumbnail of fileName into target. The offset stored in
// the BMP header must point inside the file, at a ZIP signature.
QString copyArchiveAfterThumbnail(const QString &fileName, const QString &target)
{
    const auto damaged = [&](const QString &cause) {
        return invalidProjectText() + QStringLiteral("\r\n\r\n") + fileName + QStringLiteral("\r\n\r\n(") + cause +
               QLatin1Char(')');
    };
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly))
        return getTextValue(QStringLiteral("STRING_CONST.001A")) + QStringLiteral(" [") + fileName + QLatin1Char(']');
    const QByteArray header = in.read(6);
    if (header.size() != 6)
        return damaged(QStringLiteral("The thumbnail header is cut short."));
    const auto *h = reinterpret_cast<const uint8_t *>(header.constData());
    const qint64 offset = qint64(h[2]) | qint64(h[3]) << 8 | qint64(h[4]) << 16 | qint64(h[5]) << 24;
    const qint64 size = in.size();
    if (offset < 6 || offset > size - 4 || !in.seek(offset) || in.peek(2) != QByteArrayLiteral("PK"))
        return damaged(QStringLiteral("The archive offset %1 does not point at an archive.").arg(offset));
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot create the file \"%1\". %2").arg(target, out.errorString());
    for (;;) {
        const QByteArray piece = in.read(copyPieceSize);
        if (piece.isEmpty()) {
            if (in.error() != QFileDevice::NoError) {
                out.cancelWriting();
                return getTextValue(QStringLiteral("STRING_CONST.0037")) + QStringLiteral(" [") + fileName +
                       QLatin1Char(']');
            }
            break;
        }
        if (out.write(piece) != piece.size()) {
            out.cancelWriting();
            return QStringLiteral("Cannot write the file \"%1\". %2").arg(target, out.errorString());
        }
    }
    if (!commitSaveFile(out))
        return QStringLiteral("Cannot write the file \"%1\".").arg(target);
    return QString();
}

// --- members besides the description and the layers -------------------------------------------

QString writeMaskMember(TProject &project, const QString &fileName)
{
    TSelectionFileAccessor accessor;
    if (!accessor.setSelection(project.pixelSelection()->map()) || !accessor.saveToFile(fileName))
        return accessor.lastError().isEmpty() ? getTextValue(QStringLiteral("STRING_CONST.000D")) : accessor.lastError();
    return QString();
}

QString writeSpareFrameMember(TProject &project, const QString &fileName)
{
    TImageFileAccessorPng accessor;
    accessor.reset();
    accessor.setFilename(fileName);
    return accessor.writeImage(project.getSpareFrame(fctIndexedColor), project.getSpareFrame(fctAlpha), QString());
}

// The selection of the project takes the mask's pixels (the part both have in common).
QString readMaskMember(TProject &project, const QString &fileName)
{
    TSelectionFileAccessor accessor;
    if (!accessor.loadFromFile(fileName) || !accessor.selection())
        return accessor.lastError().isEmpty() ? invalidProjectText() : accessor.lastError();
    if (!project.enablePixelSelection(true))
        return QString();
    TPixelSelection &selection = *project.pixelSelection();
    TBooleanMap *current = selection.map();
    const TBooleanMap &loaded = *accessor.selection();
    if (!current) {
        project.enablePixelSelection(false);
        return QString();
    }
    TBooleanMap merged;
    if (!merged.resize(current->width(), current->height(), false)) {
        project.enablePixelSelection(false);
        return QString();
    }
    const int32_t w = std::min(current->width(), loaded.width());
    const int32_t h = std::min(current->height(), loaded.height());
    std::vector<uint8_t> row(size_t(std::max(w, 1)));
    for (int32_t y = 0; y < h; ++y) {
        loaded.getAsBytes(0, y, w, row.data());
        merged.setAsBytes(0, y, w, row.data());
    }
    selection.setData(merged);
    project.backupPixelSelection();
    return QString();
}

QString readSpareFrameMember(TProject &project, const QString &fileName)
{
    TImageFileAccessorPng accessor;
    accessor.reset();
    accessor.setFilename(fileName);
    QString error = accessor.getFileInfo();
    if (!error.isEmpty())
        return error;
    // The spare frame has the project's size; a picture of another size is not one this program
    // wrote.
    if (accessor.getWidth() != project.getWidth() || accessor.getHeight() != project.getHeight())
        return invalidProjectText() + QStringLiteral("\r\n\r\n") + fileName;
    if (!project.createSpareFrame())
        return getTextValue(QStringLiteral("STRING_CONST.000D"));
    return accessor.loadImage(*project.spareFrame());
}

// --- loading ---------------------------------------------------------------------------------------

// The members a project can do without: a damaged one is left out and the rest opens.
bool isOptionalMember(const QString &name)
{
    return name == projectMaskMemberName || name == projectSpareFrameMemberName ||
           name == projectSpareFrameAlphaMemberName || name == projectBrushContainerMemberName;
}

class TProjectLoad {
public:
    TProjectLoad(TProjectManager &manager, const QString &projectFileName, bool processTileMapDependencies)
        : FManager(manager), FFileName(projectFileName), FProcessTileMapDependencies(processTileMapDependencies)
    {
    }

    TProject *run();

private:
    // The description file to read (unpacked or the plain file itself); error text or "".
    QString openContainer(QString &descriptionFile, QString &memberFolder);
    QString readProject(TProject &project, const TMemIniFile &ini, float version, const QString &descriptionFile,
                        const QString &memberFolder);
    void progress(int32_t value) { postProgress(projectFileProgressId(), value); }
    void leaveOut(const QString &member, const QString &reason)
    {
        // The user knows the project file, not the private folder it was unpacked into.
        QString text = reason.trimmed();
        if (!FArchiveCopy.isEmpty())
            text.replace(FArchiveCopy, FFileName);
        if (!FMemberFolder.isEmpty())
            text.replace(FMemberFolder, QString());
        FLeftOut << getTextValueWithArgs(QStringLiteral("STRING_CONST.general.error.projectMemberLeftOut"),
                                         {member, text});
        FLeftOutParts << member;
    }
    // Why the first of the members could not be unpacked; empty when each of them was.
    QString unpackFailure(std::initializer_list<QString> members) const
    {
        for (const QString &member : members)
            if (const auto found = FUnpackFailures.find(member); found != FUnpackFailures.end())
                return found->second;
        return QString();
    }

    TProjectManager &FManager;
    QString FFileName;
    bool FProcessTileMapDependencies;
    // What the load left out: one line per damaged member, naming it and why.
    QStringList FLeftOut;
    QStringList FLeftOutParts;
    // The members the project can do without that could not be unpacked, and why.
    std::map<QString, QString> FUnpackFailures;
    QString FMemberFolder;
    QString FArchiveCopy; // the archive of a file with a thumbnail, copied into FMemberFolder
    std::unique_ptr<QTemporaryDir> FFolder;
    bool FStopped = false;
};

QString TProjectLoad::openContainer(QString &descriptionFile, QString &memberFolder)
{
    FFolder = makeWorkFolder("project-load");
    if (!FFolder)
        return unzipFailedText(QStringLiteral("No temporary folder."));
    memberFolder = withSlash(FFolder->path());
    FMemberFolder = memberFolder;

    QString scanError;
    QString kind = FManager.scanType(FFileName, scanError);
    QString archiveFile = FFileName;
    if (kind == projectFileKindThumbnail) {
        // Not under a member's name, so that no member can replace it while it is read.
        archiveFile = memberFolder + QStringLiteral("archive.zip");
        FArchiveCopy = archiveFile;
        const QString error = copyArchiveAfterThumbnail(FFileName, archiveFile);
        if (!error.isEmpty())
            return error;
        kind = projectFileKindArchive;
    }
    if (kind != projectFileKindArchive) {
        if (kind != projectFileKindPlain) {
            QString text = invalidProjectText() + QStringLiteral("\r\n\r\n") + FFileName;
            if (!scanError.isEmpty())
                text += QStringLiteral("\r\n\r\n(") + scanError + QLatin1Char(')');
            return text;
        }
        descriptionFile = FFileName;
        return QString();
    }

    QStringList names;
    QString error;
    if (!listArchiveMembers(archiveFile, names, error))
        return error;
    const QStringList description{projectDescriptionMemberName};
    QStringList required;
    QStringList optional;
    for (const QString &name : names) {
        if (name == projectDescriptionMemberName || !isProjectFileMemberName(name) || required.contains(name) ||
            optional.contains(name))
            continue;
        (isOptionalMember(name) ? optional : required).append(name);
    }
    // The description is unpacked first, and the rest once it shows a project; whether the
    // temporary folder has room is asked once for all of them, so that a refusal names all the
    // space the project needs.
    const QStringList all = description + required + optional;
    error = TZipTools::checkRoomToUnpack(archiveFile, memberFolder, &all);
    if (!error.isEmpty())
        return error;
    error = TZipTools::unzipFiles(archiveFile, memberFolder, &description);
    if (!error.isEmpty())
        return error;
    descriptionFile = memberFolder + projectDescriptionMemberName;
    const QString memberKind = FManager.scanType(descriptionFile, scanError);
    if (memberKind != projectFileKindPlain)
        return invalidProjectText() + QStringLiteral("\r\n\r\n") + descriptionFile + QStringLiteral("\r\n\r\n(") +
               scanError + QLatin1Char(')');
    if (!required.isEmpty()) {
        error = TZipTools::unzipFiles(archiveFile, memberFolder, &required);
        if (!error.isEmpty())
            return error;
    }
    // The parts the project can do without, one at a time: damaged data of one (a deflate or
    // checksum error, as a bad sector gives) leaves that part out, and the layers still open.
    for (const QString &name : optional) {
        const QStringList member{name};
        error = TZipTools::unzipFiles(archiveFile, memberFolder, &member);
        if (error.isEmpty())
            continue;
        // The message names the part that was left out; the general words of a failed unpack
        // would tell the user the whole file failed.
        const QString unpackFailed = getTextValue(QStringLiteral("STRING_CONST.general.error.unzipFailed"));
        const QString reason = error.startsWith(unpackFailed) ? error.mid(unpackFailed.size()).trimmed() : error;
        FUnpackFailures[name] = reason.isEmpty() ? error : reason;
    }
    if (archiveFile != FFileName)
        QFile::remove(archiveFile);
    return QString();
}

QString TProjectLoad::readProject(TProject &project, const TMemIniFile &ini, float version,
                                  const QString &descriptionFile, const QString &memberFolder)
{
    TProjectDescriptionLegacyValues legacy;
    QString error = readProjectDescriptionSettings(ini, project, version, FFileName, legacy);
    if (!error.isEmpty())
        return error;
    progress(10);

    TProjectLayersReadContext context;
    context.folder = memberFolder;
    context.descriptionFileName = descriptionFile;
    context.projectFileName = FFileName;
    context.fileVersion = project.fileVersion();
    context.optionsBackgroundColor = legacy.optionsBackgroundColor;
    context.spareFrame = legacy.spareFrame;
    context.progress = [this](int32_t value) { progress(value); };
    // Escape stops a long load between two layers; the user gets no project and no message.
    context.stopRequested = [this] { return FStopped = escapeKeyHeld(); };
    // Sizing the project to its layers puts the symmetry centre in the middle: the saved one
    // stays.
    const TFloatPoint symmetryCenter = project.symmetry()->center();
    error = readProjectLayers(ini, project, context);
    if (!error.isEmpty())
        return error;
    project.symmetry()->setCenter(symmetryCenter);

    error = readProjectDescriptionLightTableAndTimeline(ini, project);
    if (!error.isEmpty())
        return error;
    QString pending;
    finishProjectDescriptionLayers(project, pending); // the palette scan; nothing is pending here
    error = readProjectDescriptionFrameState(ini, project);
    if (!error.isEmpty())
        return error;

    // Members besides the layers, which the project can do without. A missing one leaves the
    // project without it; a damaged one is left out too, and the user is told which and why, so
    // that the layers are not lost with it. One that could not even be unpacked counts as damaged.
    const TProjectDescriptionMemberFlags flags = readProjectDescriptionMemberFlags(ini);
    const QString maskFile = memberFolder + projectMaskMemberName;
    if (QString damage = unpackFailure({projectMaskMemberName});
        flags.mask && (!damage.isEmpty() || QFileInfo::exists(maskFile))) {
        if (damage.isEmpty())
            damage = readMaskMember(project, maskFile);
        if (!damage.isEmpty()) {
            project.enablePixelSelection(false);
            leaveOut(projectMaskMemberName, damage);
        }
    }
    // The spare frame's alpha plane is part of it: without that plane it is left out whole.
    const QString spareFile = memberFolder + projectSpareFrameMemberName;
    if (QString damage = unpackFailure({projectSpareFrameMemberName, projectSpareFrameAlphaMemberName});
        flags.hasSpareFrame && (!damage.isEmpty() || QFileInfo::exists(spareFile))) {
        if (damage.isEmpty())
            damage = readSpareFrameMember(project, spareFile);
        if (!damage.isEmpty()) {
            project.deleteSpareFrame();
            leaveOut(projectSpareFrameMemberName, damage);
        }
    }
    const QString brushFile = memberFolder + projectBrushContainerMemberName;
    if (TBrushContainer *container = project.brushContainer()) {
        // A container that cannot be read keeps what it held before.
        QString damage = unpackFailure({projectBrushContainerMemberName});
        if (damage.isEmpty() && QFileInfo::exists(brushFile))
            damage = container->loadFromFile(brushFile);
        if (!damage.isEmpty())
            leaveOut(projectBrushContainerMemberName, damage);
    }

    error = readProjectTileMapData(ini, project, context);
    if (!error.isEmpty())
        return error;

    if (project.fileVersion() >= 7.0f) {
        error = readProjectDescriptionGradients(ini, project);
        if (!error.isEmpty())
            return error;
    } else {
        readProjectGradientsBeforeVersion7(ini, project);
        if (project.getGradients(fctAlpha)->isEmpty())
            project.initAlphaGradients();
    }

    const QString activeLayerId =
        ini.ReadString(QStringLiteral("layers"), QStringLiteral("activeLayerId"), QString());
    TProjectLayerStack &stack = project.getLayerStack();
    if (TProjectLayer *layer = stack.getLayerById(activeLayerId))
        stack.setActiveLayer(layer, true);
    return QString();
}

TProject *TProjectLoad::run()
{
    QString descriptionFile;
    QString memberFolder;
    QString error = openContainer(descriptionFile, memberFolder);
    if (!error.isEmpty()) {
        showLoadError(error);
        return nullptr;
    }

    std::unique_ptr<TMemIniFile> ini;
    try {
        ini = std::make_unique<TMemIniFile>(descriptionFile);
    } catch (const std::exception &e) {
        showLoadError(invalidProjectText() + QStringLiteral("\r\n\r\n") + descriptionFile + QStringLiteral("\r\n\r\n(") +
                      QString::fromLocal8Bit(e.what()) + QLatin1Char(')'));
        return nullptr;
    }
    float version = projectDescriptionDefaultVersion;
    error = readProjectDescriptionVersion(*ini, FFileName, version);
    if (!error.isEmpty()) {
        showLoadError(error);
        return nullptr;
    }

    TProject *project =
        FManager.createNewProject(16, 16, 1, readProjectDescriptionAlphaEnabled(*ini), /*ask*/ false);
    if (!project)
        return nullptr; // its message has been shown
    progress(1);

    try {
        error = readProject(*project, *ini, version, descriptionFile, memberFolder);
    } catch (const std::exception &e) {
        error = invalidProjectText() + QStringLiteral("\r\n\r\n") + FFileName + QStringLiteral("\r\n\r\n(") +
                QString::fromLocal8Bit(e.what()) + QLatin1Char(')');
    }
    ini.reset();
    FFolder.reset(); // the unpacked members are not needed any more
    progress(-1);
    if (!error.isEmpty()) {
        // Half a project is not listed: the user keeps the file and gets the reason (unless
        // the user stopped the load).
        FManager.deleteProject(project);
        if (!FStopped)
            showLoadError(error);
        return nullptr;
    }

    project->applyTransparentColorForZeroAlpha(false);
    project->getLayerStack().updateLoadedLayerProjects();
    project->backupActiveFrameData();
    // A project opened without a damaged member differs from its file: saving it (and so
    // writing the file without that member) is the user's choice.
    project->setUnsavedChanges(!FLeftOut.isEmpty());
    FManager.setPartsLeftOut(project, FLeftOutParts);
    if (project->isPixelSelectionEnabled())
        appPresets.showMaskSelection = true;
    // An emergency backup opened as the project it keeps: its own name, its changes unsaved.
    if (const QString ownName = FManager.takeBackupProjectName(FFileName); !ownName.isNull()) {
        const bool hasFile = QFileInfo(ownName).fileName() != ownName;
        const TProject *sameName = hasFile ? FManager.findByFilename(ownName) : nullptr;
        project->setFileName(hasFile && !sameName ? ownName : TProject::generateUntitledProjectName());
        project->setUnsavedChanges(true);
        if (project->hasProjectFile())
            addRecentFile(project->fileName());
    } else {
        addRecentFile(FFileName);
    }

    if (!project->getLayerStack().isAllLayerProjectsLoaded())
        FManager.loadAdditionalLayerProjects(project);
    if (FProcessTileMapDependencies && project->isTileMappingEnabled() && loadConnectedTileMapProjectsHook())
        loadConnectedTileMapProjectsHook()(*project);

    if (isAppEventQueueInitialized()) {
        TUiUpdateEvent event(TUiUpdateElementsSet{ueRecentFilesChanged});
        appEventQueue().process(event);
    }
    if (!FLeftOut.isEmpty())
        messageDlg(FFileName + QStringLiteral("\r\n\r\n") + FLeftOut.join(QStringLiteral("\r\n\r\n")), mtWarning,
                   TMsgDlgButtons{mbOK});
    return project;
}

// --- saving ----------------------------------------------------------------------------------------

// The whole description member, as the save writes it. The unsaved comparison takes its text from
// here too, so a key added to the file is compared without a list of its own. The first error of
// its parts, empty on success.
QString writeProjectDescription(TMemIniFile &ini, const TProject &project, const QString &targetFileName)
{
    QString result = writeProjectDescriptionSettings(ini, project);
    const QString tileMapResult = writeProjectTileMapSettings(ini, project, targetFileName);
    if (result.isEmpty())
        result = tileMapResult;
    const QString optionsResult = writeProjectDescriptionOptions(ini, project);
    if (result.isEmpty())
        result = optionsResult;
    writeProjectLayersSection(ini, project);
    const QString trailerResult = writeProjectDescriptionTrailer(ini, project);
    if (result.isEmpty())
        result = trailerResult;
    TProjectDescriptionMemberFlags flags;
    flags.mask = project.isPixelSelectionEnabled();
    flags.hasSpareFrame = project.isSpareFrameEnabled();
    writeProjectDescriptionMemberFlags(ini, flags);
    return result;
}

// A key of the list: '#' stands for a number of one or more digits.
bool matchesViewKey(const QString &key, const QLatin1String pattern)
{
    qsizetype k = 0;
    for (qsizetype p = 0; p < pattern.size(); ++p) {
        if (pattern[p] == QLatin1Char('#')) {
            const qsizetype start = k;
            while (k < key.size() && key[k].isDigit())
                ++k;
            if (k == start)
                return false;
        } else if (k >= key.size() || key[k] != pattern[p]) {
            return false;
        } else {
            ++k;
        }
    }
    return k == key.size();
}

class TProjectSave {
public:
    TProjectSave(TProjectManager &manager, TProject &project, const QString &fileName, bool updateProjectFileName)
        : FManager(manager), FProject(project), FFileName(fileName), FOldFileName(project.fileName()),
          FUpdateProjectFileName(updateProjectFileName)
    {
    }
    ~TProjectSave()
    {
        if (!FArchiveFile.isEmpty())
            QFile::remove(FArchiveFile);
        if (!FTemporaryInUse.isEmpty())
            setSaveInProgress(FTemporaryInUse, false);
        if (!FThumbnailFile.isEmpty())
            QFile::remove(FThumbnailFile);
    }

    QString run();

private:
    // The save with the project as its file holds it (the pattern cell); saved tells that the
    // project's file is now the one written.
    QString writeFile(bool &saved);
    QString writeMembersAndArchive();
    // A save under a new name that wrote nothing puts the project's own name back.
    void keepOldName(const std::vector<TProject *> &savedBefore);

    TProjectManager &FManager;
    TProject &FProject;
    QString FFileName;
    QString FOldFileName;
    bool FUpdateProjectFileName;
    bool FBrushesUnsaved = false;
    std::unique_ptr<QTemporaryDir> FFolder;
    QString FTargetFile; // the file the save replaces (a link's target)
    QString FArchiveFile;
    QString FTemporaryInUse; // FArchiveFile's name while this save may still write it
    QString FThumbnailFile;
    // Held while FTemporaryInUse may be written; released after the files above are gone.
    std::unique_ptr<QLockFile> FTemporaryLock;
};

QString TProjectSave::writeMembersAndArchive()
{
    FFolder = makeWorkFolder("project-save");
    if (!FFolder)
        return getTextValue(QStringLiteral("STRING_CONST.general.error.zipFailed")) +
               QStringLiteral("No temporary folder.");
    const QString folder = withSlash(FFolder->path());
    const QString descriptionFile = folder + projectDescriptionMemberName;
    QStringList members{descriptionFile};
    TMemIniFile ini(descriptionFile, QStringConverter::Utf8);

    if (FUpdateProjectFileName)
        FProject.setFileName(FFileName);

    TProjectLayersWriteContext context;
    context.folder = folder;
    context.targetFileName = FFileName;
    context.updateProjectFileName = FUpdateProjectFileName;
    // The tile-map members first: a save under a new name tells the engine that name, and the
    // description names the connected projects relative to it.
    QString result = writeProjectTileMapMembers(FProject, context, members);
    const QString descriptionResult = writeProjectDescription(ini, FProject, FFileName);
    if (result.isEmpty())
        result = descriptionResult;

    if (result.isEmpty())
        result = writeProjectLayerMembers(FProject, folder, members);

    if (result.isEmpty() && FProject.isPixelSelectionEnabled()) {
        const QString maskFile = folder + projectMaskMemberName;
        result = writeMaskMember(FProject, maskFile);
        if (result.isEmpty())
            members.append(maskFile);
    }
    if (result.isEmpty() && FProject.isSpareFrameEnabled()) {
        const QString spareFile = folder + projectSpareFrameMemberName;
        result = writeSpareFrameMember(FProject, spareFile);
        if (result.isEmpty()) {
            members.append(spareFile);
            if (QFileInfo::exists(folder + projectSpareFrameAlphaMemberName))
                members.append(folder + projectSpareFrameAlphaMemberName);
        }
    }
    if (result.isEmpty()) {
        if (TBrushContainer *container = FProject.brushContainer()) {
            const QString brushFile = folder + projectBrushContainerMemberName;
            result = container->saveToFile(brushFile);
            if (result.isEmpty())
                members.append(brushFile);
        }
    }
    if (!ini.UpdateFile() && result.isEmpty())
        result = QStringLiteral("Cannot write the file \"%1\".").arg(descriptionFile);
    if (result.isEmpty())
        result = injectedFault("members");
    if (!result.isEmpty())
        return result;

    // The archive goes to a new file beside the target, so that the target stays as it is until
    // the new file is complete. A link is saved through: the file it names gets the new content.
    FTargetFile = saveTargetFileName(FFileName);
    // What an earlier save of this file left when its process ended half-way goes now.
    removeOrphanedProjectSaveFiles(FTargetFile);
    FArchiveFile = saveTemporaryFileName(QFileInfo(FTargetFile));
    FTemporaryInUse = FArchiveFile;
    setSaveInProgress(FTemporaryInUse, true);
    // A folder where the lock cannot be made takes no archive either: the packing says why.
    FTemporaryLock = saveLock(FTemporaryInUse);
    FTemporaryLock->tryLock(0);
    result = TZipTools::zipFiles(FArchiveFile, members, true);
    if (result.isEmpty())
        result = injectedFault("archive");
    return result;
}

void TProjectSave::keepOldName(const std::vector<TProject *> &savedBefore)
{
    // The project keeps the file it has: a name with no file behind it would show in its tab and
    // title and send the next save to the file dialog.
    FProject.setFileName(FOldFileName);
    if (!FProject.isTileMappingEnabled())
        return;
    // The engine learnt the new name before the members were written and marked every connected
    // project changed; it learns the old one back, and what was saved is saved again.
    restoreProjectTileMapFileName(FProject);
    for (TProject *project : savedBefore)
        if (FManager.exists(project) && project->unsavedChanges())
            project->setUnsavedChanges(false);
}

QString TProjectSave::run()
{
    bool saved = false;
    QString result;
    const bool renames = FUpdateProjectFileName && FFileName != FOldFileName;
    // The saved projects, should a renaming save fail after the tile-map engine marked them.
    std::vector<TProject *> savedBefore;
    if (renames && FProject.isTileMappingEnabled())
        for (const std::unique_ptr<TProject> &project : FManager.Projects())
            if (!project->unsavedChanges())
                savedBefore.push_back(project.get());
    {
        // The file holds the pattern cell, not its repeats; the open project stays as it is.
        const TPatternCellScope patternCell(FProject);
        if (!patternCell.ok())
            return getTextValue(QStringLiteral("STRING_CONST.000D"));
        result = writeFile(saved);
    }
    if (!result.isEmpty() && renames)
        keepOldName(savedBefore);
    // Saved as the user sees it, repeats and all: what the file keeps is taken from that project.
    if (saved)
        FProject.setUnsavedChanges(false);
    if (FBrushesUnsaved && (!result.isEmpty() || !FUpdateProjectFileName) && FProject.brushContainer() &&
        !FProject.brushContainer()->hasUnsavedChanges())
        FProject.setUnsavedChanges(true);
    FProject.setFileVersion(projectDescriptionVersion);
    postProgress(projectFileProgressId(), -1);
    return result;
}

QString TProjectSave::writeFile(bool &saved)
{
    QString result;
    // Writing the brush container member clears the container's unsaved flag, which is part of the
    // project's: a save that fails, or one that must keep the project's state (a copy), puts
    // that part back into the project's own flag.
    FBrushesUnsaved = FProject.brushContainer() && FProject.brushContainer()->hasUnsavedChanges();
    FProject.rotateBackups();
    postProgress(projectFileProgressId(), 1);

    if (QFileInfo::exists(FFileName) && FProject.fileVersion() < 8.0f) {
        const QString backup = removeFileExtension(FFileName) + QStringLiteral(".backup.klp");
        if (!QFileInfo::exists(backup))
            QFile::copy(FFileName, backup);
    }

    try {
        result = writeMembersAndArchive();
        if (result.isEmpty() && FProject.projectSettings()->storeThumbnail()) {
            FThumbnailFile = FManager.createThumbnailFile(&FProject);
            if (!FThumbnailFile.isEmpty()) {
                // The thumbnail and the archive into a temporary file that replaces the target.
                result = concatenateFiles(FArchiveFile, {FThumbnailFile, FArchiveFile});
                if (result.isEmpty())
                    result = injectedFault("thumbnail");
            }
        }
        if (result.isEmpty()) {
            // On the disk with the old file's permissions before it takes the old file's place.
            if (!replaceFileWith(FArchiveFile, FTargetFile))
                result = QStringLiteral("Cannot replace the file \"%1\".").arg(FFileName);
            else
                FArchiveFile.clear();
        }
        if (result.isEmpty()) {
            QFile::remove(changeFileExtension(FFileName, QStringLiteral("kld")));
            QFile::remove(changeFileExtension(FFileName, QStringLiteral("klb")));
            saved = FUpdateProjectFileName;
            // The project's own clock (steady, never 0 once started).
            FProject.lastSaveTime = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count() +
                                    1;
        }
    } catch (const std::exception &e) {
        result = QStringLiteral("Error saving project.\r\n") + QString::fromLocal8Bit(e.what());
    }
    return result;
}

} // namespace

// --- public ----------------------------------------------------------------------------------------

const std::vector<TProjectFileViewKey> &projectFileViewKeys()
{
    // Where the user looks, what is active, how the windows are arranged and which gradient the
    // tools draw with: kept for the next opening, but no change of the project.
    static const std::vector<TProjectFileViewKey> keys = {
        {"settings", "zoomLevel"},
        {"settings", "zoomLevelAnimWindow"},
        {"settings", "zoomCenter.x"},
        {"settings", "zoomCenter.y"},
        {"settings", "currentFrame"},
        {"settings", "timeLineStartPosition"},
        {"settings", "windowLayoutName"},
        {"settings", "gradient.selected"},
        {"settings", "alpha-gradient.selected"},
        {"options", "tileWindowZoomFactor"},
        {"layers", "activeLayerId"},
        {"layers", "layer#.opened"},
    };
    return keys;
}

bool isProjectFileViewKey(const QString &section, const QString &key)
{
    for (const TProjectFileViewKey &entry : projectFileViewKeys())
        if (section.compare(QLatin1String(entry.section), Qt::CaseInsensitive) == 0 &&
            matchesViewKey(key, QLatin1String(entry.key)))
            return true;
    return false;
}

QString storedProjectSettingsText(const TProject &project)
{
    TMemIniFile ini(QString(), QStringConverter::Utf8);
    writeProjectDescription(ini, project, project.fileName());
    QStringList sections;
    ini.ReadSections(sections);
    QStringList lines;
    for (const QString &section : sections) {
        lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        QStringList values;
        ini.ReadSectionValues(section, values);
        for (const QString &line : values)
            if (!isProjectFileViewKey(section, line.left(line.indexOf(QLatin1Char('=')))))
                lines.append(line);
    }
    // The spare frame's pixels are a member of their own, not text: what changes them without a
    // step is counted instead.
    lines.append(QStringLiteral("spareFrameChanges=") + QString::number(project.spareFrameChangeCount()));
    return lines.join(QLatin1Char('\n'));
}

bool isProjectFileMemberName(const QString &name)
{
    return name == projectDescriptionMemberName || name == projectMaskMemberName ||
           name == projectSpareFrameMemberName || name == projectSpareFrameAlphaMemberName ||
           name == projectBrushContainerMemberName || isProjectLayersMemberName(name);
}

QString writeBmp32File(const QString &fileName, const uint32_t *pixels, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || !pixels)
        return getTextValue(QStringLiteral("STRING_CONST.001F"));
    const uint32_t imageSize = uint32_t(width) * uint32_t(height) * 4u;
    const uint32_t fileSize = 54u + imageSize;
    QByteArray header(54, '\0');
    auto put16 = [&](int at, uint32_t v) {
        header[at] = char(v & 0xFF);
        header[at + 1] = char((v >> 8) & 0xFF);
    };
    auto put32 = [&](int at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, fileSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height)); // positive: rows bottom-up
    put16(26, 1);
    put16(28, 32);
    put32(34, imageSize);
    put32(38, 2835); // 72 dots per inch
    put32(42, 2835);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size())
        return QStringLiteral("Cannot write the file \"%1\".").arg(fileName);
    QByteArray row(qsizetype(width) * 4, '\0');
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint32_t *source = pixels + int64_t(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = source[x];
            row[4 * x] = char(p & 0xFF);
            row[4 * x + 1] = char((p >> 8) & 0xFF);
            row[4 * x + 2] = char((p >> 16) & 0xFF);
            row[4 * x + 3] = char(p >> 24);
        }
        if (file.write(row) != row.size()) {
            file.cancelWriting();
            return QStringLiteral("Cannot write the file \"%1\".").arg(fileName);
        }
    }
    if (!commitSaveFile(file))
        return QStringLiteral("Cannot write the file \"%1\".").arg(fileName);
    return QString();
}

int32_t removeOrphanedProjectSaveFiles(const QString &folder, const std::function<bool(const QString &)> &ownerName)
{
    // The save's temporary file, the files the archive and the thumbnail are written to before
    // they take its name (its name and six characters), and the save's lock.
    static const QRegularExpression leftover(QStringLiteral(
        "^(\\.(.+)\\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.tmp)(\\.[A-Za-z0-9]{6}|\\.lock)?$"));
    if (folder.isEmpty() || !ownerName)
        return 0;
    const QDir dir(folder);
    // The files of each save, by its temporary file's name.
    std::map<QString, QStringList> saves;
    const QStringList names =
        dir.entryList({QStringLiteral(".*.tmp*")}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = leftover.match(name);
        if (!match.hasMatch() || !ownerName(match.captured(2)))
            continue;
        const QString path = dir.absoluteFilePath(name);
        const QFileInfo info(path);
        if (!info.isFile() || info.isSymLink())
            continue;
        saves[dir.absoluteFilePath(match.captured(1))].append(path);
    }
    int32_t removed = 0;
    for (const auto &[temporary, files] : saves) {
        if (isSaveInProgress(temporary))
            continue;
        // A save of another process that is still running holds the lock.
        const std::unique_ptr<QLockFile> lock = saveLock(temporary);
        if (!lock->tryLock(0))
            continue;
        for (const QString &path : files)
            if (path != lock->fileName() && QFile::remove(path))
                ++removed;
        lock->unlock();
        if (files.contains(lock->fileName()) && !QFileInfo::exists(lock->fileName()))
            ++removed;
    }
    return removed;
}

int32_t removeOrphanedProjectSaveFiles(const QString &projectFileName)
{
    if (projectFileName.isEmpty())
        return 0;
    const QFileInfo target(saveTargetFileName(projectFileName));
    const QString name = target.fileName();
    return removeOrphanedProjectSaveFiles(target.absolutePath(),
                                          [&name](const QString &owner) { return owner == name; });
}

void registerLoadConnectedTileMapProjects(TLoadConnectedTileMapProjects hook)
{
    loadConnectedTileMapProjectsHook() = std::move(hook);
}

void setProjectSaveFaultHookForTests(TProjectSaveFaultHook hook)
{
    saveFaultHook() = std::move(hook);
}

QString TProjectManager::scanType(const QString &Name, QString &error)
{
    error.clear();
    if (extractExtension(Name).toLower() != QLatin1String("klp"))
        return QString();
    QFile file(Name);
    if (!file.open(QIODevice::ReadOnly)) {
        error = getTextValue(QStringLiteral("STRING_CONST.001A")) + QStringLiteral(" [") + Name + QLatin1Char(']');
        return QString();
    }
    const qint64 wanted = std::min(scanLength, file.size());
    const QByteArray head = file.read(wanted);
    if (head.size() < wanted) {
        error = getTextValue(QStringLiteral("STRING_CONST.0037")) + QStringLiteral(" [") + Name + QLatin1Char(']');
        return QString();
    }
    const qsizetype zero = head.indexOf('\0');
    const QByteArray text = zero >= 0 ? head.left(zero) : head;
    if (text.contains("ident_kl_project]"))
        return projectFileKindPlain;
    if (head.startsWith("[se"))
        return projectFileKindPlain;
    if (head.startsWith("PK"))
        return projectFileKindArchive;
    if (head.startsWith("BM"))
        return projectFileKindThumbnail;
    return QString();
}

TProject *TProjectManager::load(const QString &projectFileName, bool processTileMapDependencies)
{
    TProjectLoad loader(*this, projectFileName, processTileMapDependencies);
    return loader.run();
}

QString TProjectManager::save(TProject *project, const QString &fileName, bool updateProjectFileName)
{
    if (!project)
        return QStringLiteral("Error saving project.\r\nNo project.");
    TProjectSave saver(*this, *project, fileName, updateProjectFileName);
    const QString error = saver.run();
    // The project's own file no longer has the parts it was opened without (a copy saved under
    // another name leaves that file as it was).
    if (error.isEmpty() && QFileInfo(fileName) == QFileInfo(project->fileName()))
        setPartsLeftOut(project, {});
    return error;
}

QString TProjectManager::createThumbnailFile(TProject *project)
{
    if (!project)
        return QString();
    const int32_t width = project->getWidth();
    const int32_t height = project->getHeight();
    if (width <= 0 || height <= 0)
        return QString();
    const double scale = height < width ? double(projectThumbnailSize) / width : double(projectThumbnailSize) / height;
    const auto thumbWidth = static_cast<int32_t>(scale * width);
    const auto thumbHeight = static_cast<int32_t>(scale * height);
    const QString temp = getTempFolder();
    if (thumbWidth <= 0 || thumbHeight <= 0 || temp.isEmpty())
        return QString();

    TBaseBitmap canvas;
    if (!canvas.resize(width, height, true) || canvas.getWidth() != width || canvas.getHeight() != height)
        return QString();
    canvas.fill(TPixel::fromDword(0xFFFFFFFFu));
    TLayerRenderer renderer(*project);
    renderer.setRenderElements(TLayerRenderElements{lrePixels, lreEffects});
    renderer.setLayerSelection(flsVisible);
    renderer.setFrameIndex(project->getActiveFrameIndex());
    renderer.setAdditive(true);
    renderer.render(canvas, project->getSizeAsRectangle(), 0, 0);

    TBitmap32Backend backend(canvas);
    TBitmap32 source(&backend);
    source.setSize(width, height);
    if (source.empty())
        return QString();
    if (scale >= 1.0)
        source.setResampler(std::make_unique<TNearestResampler>());
    else
        source.setResampler(std::make_unique<TKernelResampler>(std::make_unique<TLinearKernel>()));
    TBitmap32 thumbnail;
    thumbnail.setSize(thumbWidth, thumbHeight);
    if (thumbnail.empty())
        return QString();
    thumbnail.draw(thumbnail.boundsRect(), source.boundsRect(), source);

    const QString fileName =
        temp + QStringLiteral("thumbnail-") + QUuid::createUuid().toString(QUuid::WithBraces) + QStringLiteral(".bmp");
    if (!writeBmp32File(fileName, thumbnail.bits(), thumbWidth, thumbHeight).isEmpty())
        return QString();
    return fileName;
}

QString TProjectManager::extractArchiveFromThumbnailFile(const QString &fileName, QString &error)
{
    error.clear();
    const QString temp = getTempFolder();
    if (temp.isEmpty()) {
        error = unzipFailedText(QStringLiteral("No temporary folder."));
        return QString();
    }
    const QString target = temp + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('-') +
                           QFileInfo(fileName).fileName();
    error = copyArchiveAfterThumbnail(fileName, target);
    return error.isEmpty() ? target : QString();
}
