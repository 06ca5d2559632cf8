/*
 * Carries out the main window's file commands: opening, importing, appending, saving and
 * exporting, plus the recent files, the queue of files to open and the session list. A loader
 * takes its name from a dialog object's fileName, put there by the dialog or by the caller, asks
 * the manager for an accessor, reads into a project and hands that to the host. An accessor is
 * reset and given its file name and project anew for each use. The image and animation savers
 * settle waiting edits first, let the host confirm the export settings, and cancel any tooling
 * just before they write. Project saves spread to connected tile map projects; sets kept in the
 * command object stop them from going round in circles.
 */
#include "mainwindow/FileCommands.h"
#include "mainwindow/WriteErrors.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include "core/ApplicationState.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/MemIniFile.h"
#include "core/Preferences.h"
#include "core/RecentFiles.h"
#include "core/TextTable.h"
#include "fileio/AnimationFileAccessor.h"
#include "fileio/AnimationFileAccessorAvi.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/ImageFileAccessor.h"
#include "fileio/PaletteFileAccessor.h"
#include "fileio/ProjectManager.h"
#include "fileio/QuantizationPresets.h"
#include "fileio/StencilFileAccessor.h"
#include "history/BitmapOperation.h"
#include "history/MultiLayerOperation.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "history/PaletteOperation.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/CurrentProject.h"
#include "project/PatternCellScope.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "project/TimeLine.h"
#include "project/WaitingEdits.h"
#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/TileMapEngine.h"

// Set for the whole run of processFileQueue. A loader may run a nested event loop that calls the
// queue again, and that inner call then returns at once.
bool fileQueueProcessing = false;

namespace {

// Without the dot: withProjectExtension puts the dot in itself and compares the bare extension.
const QString projectFileExtension = QStringLiteral("klp");

// The file of the list being opened (a drop, a second start, the command line): its errors name
// it, so that the user can tell which of the files failed.
QString fileOpenedFromList;

void showError(const QString &text)
{
    // A text that holds the name already, such as the queue's own message with the name in
    // brackets, does not get it a second time.
    if (!fileOpenedFromList.isEmpty() && !text.contains(fileOpenedFromList))
        messageDlg(text + QStringLiteral("\r\n\r\n") + fileOpenedFromList, mtError, TMsgDlgButtons{mbOK});
    else
        messageDlg(text, mtError, TMsgDlgButtons{mbOK});
}

void showTextError(const char *key)
{
    showError(getTextValue(QString::fromLatin1(key)));
}

// An animation read that ended early, whose frames read were opened (or appended): why, and how
// many there are.
void showPartlyRead(TAnimationFileAccessor::TReadShortfall shortfall, const QString &error, const QString &name,
                    int32_t framesRead, int32_t fileFrames, bool appended = false)
{
    // All six texts get the same three arguments in this order: file name, frames read, frames the
    // file holds.
    const QStringList args{name, QString::number(framesRead), QString::number(fileFrames)};
    // The user's own Escape is no error: the text says what became of the file.
    if (shortfall == TAnimationFileAccessor::rsStopped) {
        const QString key = appended ? QStringLiteral("STRING_CONST.fileio.warning.animationAppendStopped")
                                     : QStringLiteral("STRING_CONST.fileio.warning.animationReadStopped");
        messageDlg(getTextValueWithArgs(key, args), mtWarning, TMsgDlgButtons{mbOK});
        return;
    }
    // Anything but a stop or damage counts as ended early. The callers come here only with frames
    // read and frames missing, so rsNone does not reach this choice.
    const QString key = shortfall == TAnimationFileAccessor::rsDamaged
                            ? (appended ? QStringLiteral("STRING_CONST.fileio.error.animationAppendPartlyRead")
                                        : QStringLiteral("STRING_CONST.fileio.error.animationPartlyRead"))
                            : (appended ? QStringLiteral("STRING_CONST.fileio.error.animationAppendEndedEarly")
                                        : QStringLiteral("STRING_CONST.fileio.error.animationReadEndedEarly"));
    // The reader's own reason comes first, then the counts below a blank line.
    showError(error + QStringLiteral("\r\n\r\n") + getTextValueWithArgs(key, args));
}

// How many frames of a read that failed came whole (0 when the format cannot tell).
int32_t wholeFramesOf(const TAnimationFileAccessor &accessor, int32_t fileFrames)
{
    if (accessor.readShortfall() == TAnimationFileAccessor::rsNone)
        return 0;
    // The reader's count is held within what the file promised: 12 reported for a file of 10 gives
    // 10, and a negative count gives 0, so callers can use it as a loop bound.
    return std::clamp(accessor.framesRead(), 0, fileFrames);
}

// Stands in for an error from an accessor where the work could not even start, for example when
// the pattern cell of an export could not be set up.
QString outOfMemoryText()
{
    return getTextValue(QStringLiteral("STRING_CONST.000D"));
}

// The folder part of a name ("" when it has none); "/" and "\" both end a folder.
QString folderOf(const QString &fileName)
{
    // The later of the two separators wins, so a name with mixed ones is cut at the last folder:
    // "a/b\c.klp" gives "a/b". A separator not found counts as -1.
    const qsizetype pos = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    return pos < 0 ? QString() : fileName.left(pos);
}

QString namePartOf(const QString &fileName)
{
    const qsizetype pos = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    // Without a separator pos is -1, so the cut starts at 0 and the whole name is returned.
    return fileName.mid(pos + 1);
}

void processEvent(std::unique_ptr<TAppEvent> event)
{
    // Without a queue the event is dropped; the unique_ptr frees it on return. Commands can
    // therefore run where no event queue has been set up.
    if (isAppEventQueueInitialized())
        appEventQueue().process(std::move(event));
}

void processUiUpdate(TUiUpdateElementsSet elements)
{
    processEvent(std::make_unique<TUiUpdateEvent>(elements));
}

void processFileNamingChanged(TProject *project)
{
    processEvent(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peProjectFileNamingChanged}, project));
}

// The transparent colour a file without alpha brought: the project takes it, and the background
// shows its palette colour.
void applyFileTransparentColor(TProject &project, int32_t transparentColor)
{
    // An index outside 0 to 255 cannot name an entry of the colour table. The project then has no
    // transparent colour, and the background stays as it was.
    if (transparentColor < 0 || transparentColor > 255) {
        project.setTransparentColorIndex(-1);
        return;
    }
    project.setTransparentColorIndex(transparentColor);
    TProjectLayerStack &stack = project.getLayerStack();
    // Frame 1 lends its colour table. Without that plane the background's colour value stays,
    // while its index is still set below.
    if (const TFrame *frame = project.getFramePlane(1, fctIndexedColor)) {
        const TRGBTableEntry &e = (*frame->getRgbTablePtr())[size_t(transparentColor)];
        // Packed with red in the high byte: red 255, green 128, blue 0 gives 0xFF8000.
        stack.backgroundColor = (uint32_t(e.red) << 16) | (uint32_t(e.green) << 8) | uint32_t(e.blue);
    }
    stack.backgroundColorIndex = transparentColor;
}

// Scans the layers again and stores the answer in the stack. It has to run after anything that may
// have changed a colour table, since the stored flag does not follow such changes by itself here.
void recheckLayerColorPalettes(TProject &project)
{
    TProjectLayerStack &stack = project.getLayerStack();
    stack.setLayerColorPalettesEqual(stack.scanIfLayerColorPalettesEqual());
}

// Keeps the main window's input blocked for a scope, and always lets it go again.
class TMainFormDisabler {
public:
    // Sends a plain on here and a plain off in the destructor, without noting the state before.
    // The host is kept by reference and must outlive the scope.
    explicit TMainFormDisabler(IMainFormFileHost &host) : FHost(host) { FHost.setMainFormDisabled(true); }
    ~TMainFormDisabler() { FHost.setMainFormDisabled(false); }
    TMainFormDisabler(const TMainFormDisabler &) = delete;
    TMainFormDisabler &operator=(const TMainFormDisabler &) = delete;

private:
    IMainFormFileHost &FHost;
};

// Shows the busy cursor for a scope and takes it away on every way out, so the reads inside can
// fail without cleaning up themselves. Used only around reading, not around the questions and
// messages.
class TBusyCursor {
public:
    explicit TBusyCursor(IMainFormFileHost &host) : FHost(host) { FHost.setBusyCursor(true); }
    ~TBusyCursor() { FHost.setBusyCursor(false); }
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;

private:
    IMainFormFileHost &FHost;
};

// An image of another size than the frames (an import): the readers size their target to the
// file, which would leave the project's frame out of step with its layers, so the image is read
// beside the frames and its overlap with them copied in.
QString loadImageIntoFrames(TImageFileAccessor &accessor, TFrame &color, TFrame *alpha)
{
    // The read goes into copies, so a failing read leaves both of the project's frames untouched.
    TFrame readColor(color);
    std::unique_ptr<TFrame> readAlpha = alpha ? std::make_unique<TFrame>(*alpha) : nullptr;
    const QString error = accessor.loadImage(&readColor, readAlpha.get());
    if (!error.isEmpty())
        return error;
    // The corner at (0, 0) is shared: an image of 100 by 50 read for a frame of 64 by 64 fills its
    // upper 64 by 50 pixels. The rest keeps what the frame held, which LoadImage has cleared
    // before.
    readColor.copyTo(&color, 0, 0);
    // The colour table the file brought has to come along with the pixels, since they are indexes
    // into it.
    color.setPalettes(readColor);
    if (alpha && readAlpha) {
        readAlpha->copyTo(alpha, 0, 0);
        alpha->setPalettes(*readAlpha);
    }
    return QString();
}

// The file's frames into frames firstFrame + 1 onwards. A file of another size is read beside the
// planes and its overlap copied in, for the same reason as loadImageIntoFrames.
QString appendAnimationFrames(TAnimationFileAccessor &accessor, TFramePlanes &planes, int32_t firstFrame)
{
    // With equal sizes the reader writes straight into the project's planes, from the frame after
    // firstFrame on, and sets the delays at the right places itself.
    if (accessor.getWidth() == planes.width() && accessor.getHeight() == planes.height()) {
        accessor.setFirstFrame(firstFrame);
        return accessor.loadAnimation(planes);
    }
    const int32_t count = accessor.numberOfFrames();
    TFramePlanes read(false);
    // The planes read beside the project have the same plane types as the target, but the file's
    // size. On failure neither the target nor the delays have been touched yet.
    if (!read.setDimensions(planes.enabledPlaneTypes(), accessor.getWidth(), accessor.getHeight(), count))
        return outOfMemoryText();
    // The reader numbers the file's frames from 1 and gives their delays to the project's frames
    // of those numbers. For the time of the read those places hold the delays of the appended
    // frames; afterwards what the reader left there goes to the appended frames, and the
    // project's own frames get their delays back.
    TProject *project = accessor.project();
    // Where the file's frame i ends up in the project: with firstFrame 10, the file's frame 1 is
    // at 11.
    const auto place = [firstFrame](int32_t i) { return size_t(firstFrame) + size_t(i); };
    std::array<uint16_t, TProject::delayCount> kept{};
    if (project) {
        kept = project->delays;
        // With firstFrame 10 and count 3, entries 1 to 3 hold the delays of frames 11 to 13 during
        // the read. The delay array has a fixed size, so frames beyond it are left out; i is never
        // above place(i), so testing place(i) covers both indexes.
        for (int32_t i = 1; i <= count && place(i) < kept.size(); ++i)
            project->delays[size_t(i)] = kept[place(i)];
    }
    // The caller had set the first frame to the end of the project. These planes hold nothing but
    // the file's frames, so numbering starts over.
    accessor.setFirstFrame(0);
    const QString error = accessor.loadAnimation(read);
    // A read that ended part way gives the frames it read whole, as a read into the frames
    // themselves would.
    const int32_t whole = error.isEmpty() ? count : wholeFramesOf(accessor, count);
    if (project) {
        // A copy is needed because source and target can overlap: with firstFrame 2, the file's
        // frame 1 goes to entry 3, which also holds what the reader left for its frame 3.
        const std::array<uint16_t, TProject::delayCount> delaysRead = project->delays;
        // Everything goes back first, then the appended frames alone get new values. Frames that
        // did not come whole thus keep the delays they had before.
        project->delays = kept;
        for (int32_t i = 1; i <= whole && place(i) < kept.size(); ++i)
            project->delays[place(i)] = delaysRead[size_t(i)];
    }
    // The second test keeps the copy within the frames that the target planes really have.
    for (int32_t i = 1; i <= whole && firstFrame + i <= planes.getFrameCount(); ++i)
        read.copyFrame(i, planes, firstFrame + i, 0, 0);
    // An error is returned even when some frames were copied. The caller asks wholeFramesOf for
    // the same accessor to learn how many to keep.
    return error;
}

// The layer types that count when the export tests below compare layers. A layer of another type
// neither makes an export count as several files nor as incomplete.
const TProjectLayer::TLayerTypes exportedLayerTypes{TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame};

} // namespace

// --- host defaults ---------------------------------------------------------------------------------

void IMainFormFileHost::switchProject(TProject *project, bool force)
{
    (void)force;
    // The default only exchanges the current project; a host with project tabs or views has to
    // override this to show the change.
    setCurrentProject(project);
}

// The default accepts the project's export settings as they stand, without asking. Callers pass
// frame index -1 when a whole animation is to be written.
bool IMainFormFileHost::confirmFrameExportSettings(TProject *project, bool askAlways, int32_t frameIndex)
{
    (void)project;
    (void)askAlways;
    (void)frameIndex;
    return true;
}

// --- dialogs ---------------------------------------------------------------------------------------

TFileDialogRequest TMainFormFileDialog::request() const
{
    // The request is a copy. The dialog object keeps its own fields until execute writes the
    // chosen name and filter back, so a cancelled dialog changes nothing.
    TFileDialogRequest r;
    r.title = title;
    r.folder = folder;
    r.fileName = fileName;
    r.filter = filter;
    r.filterIndex = filterIndex;
    r.defaultExtension = defaultExtension;
    r.saveDialog = saveDialog;
    r.overwritePrompt = false; // the commands ask themselves
    return r;
}

// Turns a list of description and mask pairs, parted by "|", into Qt's form:
// "Images|*.png;*.bmp|All|*.*" becomes "Images (*.png *.bmp);;All (*.*)".
QString qtFileDialogFilter(const QString &pattern)
{
    const QStringList parts = pattern.split(QLatin1Char('|'));
    QStringList entries;
    // Parts are taken two at a time. A last part without a partner is ignored, so a pattern that
    // ends in "|" gives no empty entry.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString masks = parts.at(i + 1);
        masks.replace(QLatin1Char(';'), QLatin1Char(' '));
        entries.append(parts.at(i) + QStringLiteral(" (") + masks.simplified() + QLatin1Char(')'));
    }
    return entries.join(QStringLiteral(";;"));
}

// Builds the filter in the "|" form that qtFileDialogFilter takes: first one entry with all the
// masks together, then one entry for each accessor. With accessors for pal and gif the first
// entry's masks are "*.pal;*.gif".
QString paletteLoadFileFilter(const TFileAccessorManager &manager)
{
    QString entries;
    QStringList patterns;
    const auto add = [&](const QString &description, const QString &extension) {
        entries += description + QStringLiteral("|*.") + extension + QLatin1Char('|');
        const QString pattern = QStringLiteral("*.") + extension;
        // Two accessors can share an extension. Both keep their own entry, but the joint first
        // entry lists the mask once, whatever its case.
        if (!patterns.contains(pattern, Qt::CaseInsensitive))
            patterns << pattern;
    };
    for (const TPaletteFileAccessor *accessor : manager.paletteFileAccessors())
        add(accessor->getFileBoxDescription(), accessor->getFileExtension());
    // Image formats take part only if their reader can deliver a palette by itself.
    for (const TImageFileAccessor *accessor : manager.imageReadFileAccessors())
        if (accessor->canLoadPalette())
            add(accessor->getFileBoxDescription(), accessor->getFileExtension());
    // The joint entry can be put together only now, after both loops have filled the mask list.
    // The text ends in "|", which qtFileDialogFilter tolerates.
    return getTextValue(QStringLiteral("STRING_CONST.102a")) + QLatin1Char('|') + patterns.join(QLatin1Char(';')) +
           QLatin1Char('|') + entries;
}

// Sets what does not depend on the accessors. The filters for images and animations, and the
// stored folders, come later in initializeFileDialogs, which needs the accessor manager.
TMainFormFileCommands::TMainFormFileCommands(IMainFormFileHost &host) : FHost(host)
{
    // These four ask for a name to write to. The request carries the flag on to the dialog
    // service.
    for (TMainFormFileDialog *d : {&saveProjectFileDialog, &saveImageFileDialog, &saveAnimationFileDialog,
                                   &saveSelectionFileDialog})
        d->saveDialog = true;
    const QString projectFilter = QStringLiteral("Karvello project (*.klp)");
    openProjectFileDialog.filter = projectFilter;
    saveProjectFileDialog.filter = projectFilter;
    openProjectFileDialog.defaultExtension = projectFileExtension;
    saveProjectFileDialog.defaultExtension = projectFileExtension;
    const QString selectionFilter = QStringLiteral("Selection (*.sel)");
    openSelectionFileDialog.filter = selectionFilter;
    saveSelectionFileDialog.filter = selectionFilter;
    saveSelectionFileDialog.defaultExtension = QStringLiteral("sel");
}

// Has to run after the accessor manager exists and the presets are loaded. Without a manager the
// folders are still set, but the image and animation dialogs stay without filters.
void TMainFormFileCommands::initializeFileDialogs()
{
    if (TFileAccessorManager *m = fileAccessorManager()) {
        openImageFileDialog.filter = qtFileDialogFilter(m->imageReadFileFilter());
        // Filter indexes count from 1, as the conversions in the save commands show, so 2
        // preselects the second entry.
        openImageFileDialog.filterIndex = 2;
        saveImageFileDialog.filter = qtFileDialogFilter(m->imageWriteFileFilter());
        openAnimationFileDialog.filter = qtFileDialogFilter(m->animationReadFileFilter());
        openAnimationFileDialog.filterIndex = 2;
        openAnimationFileToAppendDialog.filter = qtFileDialogFilter(m->animationAppendFileFilter());
        openAnimationFileToAppendDialog.filterIndex = 2;
        saveAnimationFileDialog.filter = qtFileDialogFilter(m->animationWriteFileFilter());
    }
    openImageFileDialog.folder = appPresets.imageLoadFolder;
    saveImageFileDialog.folder = appPresets.imageSaveFolder;
    openAnimationFileDialog.folder = appPresets.animationLoadFolder;
    saveAnimationFileDialog.folder = appPresets.animationSaveFolder;
}

// The counterpart of initializeFileDialogs for the same four folders. The folders for projects and
// selections are not here because their commands write them to the presets at once.
void TMainFormFileCommands::storeFileDialogFolders() const
{
    appPresets.imageLoadFolder = openImageFileDialog.folder;
    appPresets.imageSaveFolder = saveImageFileDialog.folder;
    appPresets.animationLoadFolder = openAnimationFileDialog.folder;
    appPresets.animationSaveFolder = saveAnimationFileDialog.folder;
}

// Runs the dialog and takes over name and filter only when the user accepted. The folder is not
// updated here: that is left to takeFileName or to the saving command.
bool TMainFormFileCommands::execute(TMainFormFileDialog &dialog)
{
    TFileDialogRequest request = dialog.request();
    if (!dialogService().chooseFileName(request))
        return false;
    dialog.fileName = request.fileName;
    dialog.filterIndex = request.filterIndex;
    return true;
}

// Hands the chosen name over and empties the field, so that the next dialog does not open with it.
// The folder is remembered when the name has one: "/pics/a.png" sets "/pics". This is also how a
// name placed by loadFile or processFileQueue reaches a loader without a dialog.
QString TMainFormFileCommands::takeFileName(TMainFormFileDialog &dialog)
{
    const QString name = dialog.fileName;
    const QString folder = folderOf(name);
    if (!folder.isEmpty())
        dialog.folder = folder;
    dialog.fileName.clear();
    return name;
}

// Adds the extension instead of swapping it, so a dot within the name survives: "sketch.v2"
// becomes "sketch.v2.klp", while "a.KLP" stays as it is.
QString TMainFormFileCommands::withProjectExtension(const QString &fileName)
{
    if (extractExtension(fileName).compare(projectFileExtension, Qt::CaseInsensitive) == 0)
        return fileName;
    return fileName + QLatin1Char('.') + projectFileExtension;
}

// --- opening ---------------------------------------------------------------------------------------

void TMainFormFileCommands::loadFile(const QString &fileName)
{
    TFileAccessorManager *m = fileAccessorManager();
    TProjectManager *projects = projectManager();
    if (!m || !projects)
        return;
    QString error;
    // The order of these questions decides how a file opens that several formats can read.
    // Animation formats are asked with true first, then image formats, and with false only when no
    // image format took the file.
    TAnimationFileAccessor *animation = m->getMatchingAnimationFileAccessor(fileName, true, error);
    TImageFileAccessor *image = nullptr;
    if (!animation)
        image = m->getMatchingImageFileAccessor(fileName, error);
    // After this, at most one of the two is set: image is found only when the first question gave
    // no animation, and then this one is skipped.
    if (!image)
        animation = m->getMatchingAnimationFileAccessor(fileName, false, error);

    if (animation) {
        // The name travels through the dialog object. LoadAnimation without a prompt takes it from
        // there and empties the field.
        openAnimationFileDialog.fileName = fileName;
        if (!LoadAnimation(false))
            return;
        // A one-frame file an image format also reads is saved back by the save-image command.
        TProject *project = currentProject;
        if (!project || project->getFrameCount() != 1)
            return;
        QString imageError;
        // The image formats were not asked, or did not match, when the animation was found. Asking
        // now tells whether the single frame can also count as an image file.
        if (!image)
            image = m->getMatchingImageFileAccessor(fileName, imageError);
        if (image)
            if (TFrameSettings *settings = project->getActiveFrameSettings()) {
                settings->imageFileName = fileName;
                settings->imageFileType = image->getFileTypeId();
            }
        return;
    }
    if (image) {
        openImageFileDialog.fileName = fileName;
        LoadImage(false, true);
        return;
    }
    QString scanError;
    // Neither an animation nor an image: the content decides whether it is a project. A scan error
    // is shown as such, an empty type means an unknown file.
    const QString type = projects->scanType(fileName, scanError);
    if (!scanError.isEmpty())
        showError(scanError);
    else if (!type.isEmpty())
        loadProject(fileName);
    else
        showError(getTextValue(QStringLiteral("STRING_CONST.017B")) + QStringLiteral(" (") + fileName +
                  QLatin1Char(')'));
}

// Brings a project that is already open to the front instead of loading its file again, so its
// unsaved changes stay. Names are compared character by character, so another spelling of the same
// path does not match.
bool TMainFormFileCommands::switchToOpenProject(const QString &fileName)
{
    TProjectManager *projects = projectManager();
    if (!projects)
        return false;
    for (const std::unique_ptr<TProject> &project : projects->Projects())
        if (project->fileName() == fileName) {
            FHost.switchProject(project.get(), false);
            return true;
        }
    return false;
}

void TMainFormFileCommands::loadProject(const QString &fileName)
{
    if (switchToOpenProject(fileName))
        return;
    TProjectManager *projects = projectManager();
    if (!projects)
        return;
    // The project about to be left must not stay in the middle of a tool action.
    if (currentProject)
        TOperationUtil::cancelAnyTooling(*currentProject, false, false, false);
    TProject *loaded = projects->load(fileName, true);
    // Refreshed before switching, so that the host's list knows the new project, and also when the
    // load failed.
    FHost.updateProjectList();
    // The project loaded may carry another name than its file's (an emergency backup).
    if (loaded && projects->exists(loaded))
        FHost.switchProject(loaded, false);
    else
        switchToOpenProject(fileName);
}

void TMainFormFileCommands::openLoadProjectDialog()
{
    openProjectFileDialog.folder = appPresets.userProjectFolder;
    if (!execute(openProjectFileDialog))
        return;
    const QString name = takeFileName(openProjectFileDialog);
    // Stored before loading, so the folder is remembered even when the file turns out not to load.
    appPresets.userProjectFolder = folderOf(name);
    loadProject(name);
}

// Compares the active layer's colour tables again after a read. wereEqual is the state before it:
// the warning comes only when equal tables became different, so a layer whose tables differed
// already does not bring the message at each import.
void TMainFormFileCommands::recheckIndexedColorTables(TProject &project, bool wereEqual)
{
    TProjectLayer *layer = project.getLayerStack().getActiveLayer();
    if (!layer)
        return;
    layer->setIndexedColorTablesEqual(layer->scanIfIndexedColorTablesEqual());
    if (wereEqual && !layer->isIndexedColorTablesEqual()) {
        // One palette for all layers cannot hold once the tables within a layer differ, so that
        // flag goes off too, and the user is told.
        project.getLayerStack().setLayerColorPalettesEqual(false);
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.general.warning.globalColorLayerPaletteDeactivated")),
                   mtWarning, TMsgDlgButtons{mbOK});
    }
}

// Opens an image as a new project of one frame, or imports it into the active frame of the current
// project. Without a prompt the name must already stand in openImageFileDialog.fileName. Returns
// true only when the picture has been read and the project shown.
bool TMainFormFileCommands::LoadImage(bool prompt, bool newProject)
{
    TProject *target = newProject ? nullptr : currentProject;
    if (!newProject && !target)
        return false;
    // What an import does last whatever happened: the frame as it now is becomes the backup.
    const auto finishImport = [&] {
        if (newProject || !target)
            return;
        recheckLayerColorPalettes(*target);
        processEvent(TFrameModificationEvent::createForActiveFrame(target));
        target->backupActiveFrameData();
        processUiUpdate(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueColorPalettes});
    };

    if (prompt && !execute(openImageFileDialog)) {
        finishImport();
        return false;
    }
    if (currentProject)
        TOperationUtil::cancelAnyTooling(*currentProject, false, false, false);
    const QString name = takeFileName(openImageFileDialog);

    TFileAccessorManager *m = fileAccessorManager();
    QString error;
    TImageFileAccessor *accessor = m ? m->getMatchingImageFileAccessor(name, error) : nullptr;
    if (!accessor) {
        showTextError("STRING_CONST.102b");
        finishImport();
        return false;
    }
    // The accessor may still hold the project of an earlier use. It is detached while the header
    // is read and gets its project once the target is known.
    accessor->setProject(nullptr);
    accessor->reset();
    accessor->setFilename(name);
    // Fills in size, colour depth and alpha, which the steps below ask for, so it has to come
    // before them.
    error = accessor->getFileInfo();
    if (!error.isEmpty()) {
        showError(error);
        finishImport();
        return false;
    }
    const bool trueColor = accessor->getColorBitDepth() > 8;
    // More than 8 bits per pixel do not fit a colour table with 256 entries, so the colours must
    // be reduced. With a separate palette file beside the image the question and the presets are
    // skipped.
    if (trueColor && !accessor->separatePaletteFileExists()) {
        if (!FHost.confirmColorQuantization(newProject))
            return false;
        // Alpha takes part in the reduction only for a new project. An import passes false.
        applyColorQuantizationPresets(*accessor, appPresets.colorQuantizationPresets.reduceNumColors,
                                 newProject && accessor->isAlphaEnabled());
    }

    bool tablesWereEqual = false;
    TProject *project = target;
    if (newProject) {
        TProjectManager *projects = projectManager();
        // The new project has the size of the file, so the read further down goes straight into
        // its frame.
        project = projects ? projects->createNewProject(accessor->getWidth(), accessor->getHeight(), 1,
                                                       accessor->isAlphaEnabled(), false)
                           : nullptr;
        if (!project)
            return false;
        // The image file is not the project's file, so the project gets an untitled name. The
        // image's name is kept in the frame settings instead.
        project->setFileName(TProject::generateUntitledProjectName());
    } else if (TProjectLayer *layer = project->getLayerStack().getActiveLayer()) {
        // Noted before the read, as recheckIndexedColorTables needs the state before to notice a
        // change.
        tablesWereEqual = layer->isIndexedColorTablesEqual();
    }

    TProjectLayer *layer = project->getLayerStack().getActiveLayer();
    accessor->setProject(project);
    accessor->setCurrentLayerId(layer ? layer->id() : QString());
    const int32_t active = project->getActiveFrameIndex();
    if (!newProject) {
        project->backupActiveFrameData();
        // Recorded before the frame changes: an import that undo could not take back must not
        // happen (the failure was reported).
        if (!TOperationUtil::saveFrameData(*project, QString(), active, false)) {
            finishImport();
            return false;
        }
    }
    // Old pixels would otherwise stay wherever a smaller image does not reach. For an import this
    // may happen only after the frame was recorded for undo.
    project->clearFrame(active, int32_t(0x80000000u), 0xFFFFFF);

    {
        TBusyCursor busy(FHost);
        // The alpha plane is passed on only if the project has alpha; otherwise the reader gets a
        // null pointer for it.
        TFrame *color = project->getSelectedFramePlane(fctIndexedColor);
        TFrame *alpha = project->isAlphaEnabled() ? project->getSelectedFramePlane(fctAlpha) : nullptr;
        if (!color)
            error = getTextValue(QStringLiteral("STRING_CONST.000D"));
        else if (color->width() == accessor->getWidth() && color->height() == accessor->getHeight())
            error = accessor->loadImage(color, alpha);
        else
            error = loadImageIntoFrames(*accessor, *color, alpha);
    }
    // Only a new project takes its transparent colour from the file. An import leaves the
    // project's choice alone, since other frames depend on it.
    if (newProject && error.isEmpty()) {
        TFramePlanes *planes = layer ? layer->framePlanes() : nullptr;
        if (project->isAlphaEnabled()) {
            // The index found by the search afterwards has the last word. For true colour, white
            // is first put where alpha is zero, so that the transparent places share a colour.
            if (trueColor && planes)
                project->setTransparentColorIndex(planes->insertWhiteForZeroAlpha());
            if (planes)
                project->setTransparentColorIndex(planes->findTransparentColorByZeroAlpha());
            // Alpha may be dropped only here, after the transparent index has been worked out from
            // it.
            if (!appPresets.colorQuantizationPresets.importAlphaData)
                project->disableAlpha();
        } else {
            applyFileTransparentColor(*project, accessor->transparentColor());
        }
    }

    if (!error.isEmpty()) {
        showError(error);
        if (newProject) {
            // Nothing of the file arrived: the half-made project would only be an empty tab.
            if (TProjectManager *projects = projectManager())
                projects->deleteProject(project);
            return false;
        }
        // The reader may have written to the frame and its colour table before it failed, so the
        // tables are checked just as after a success.
        recheckIndexedColorTables(*project, tablesWereEqual);
        finishImport();
        return false;
    }

    // With this name stored, the save-image command can write the frame back without a dialog.
    if (TFrameSettings *settings = project->getActiveFrameSettings()) {
        settings->imageFileName = name;
        settings->imageFileType = accessor->getFileTypeId();
    }
    project->backupActiveFrameData();
    FHost.switchProject(project, false);
    addRecentFile(name);
    updateRecentFilesMenu();
    if (!newProject)
        recheckIndexedColorTables(*project, tablesWereEqual);
    // finishImport returns at once for a new project, so the palette check and the event that it
    // would do are done here.
    if (newProject) {
        recheckLayerColorPalettes(*project);
        processEvent(TFrameModificationEvent::createForActiveFrame(project));
    }
    finishImport();
    return true;
}

// Reads an animation into a project made for it, never into the current one. Without a prompt the
// name must already stand in openAnimationFileDialog.fileName. A read that broke off still counts
// as a success when at least one whole frame came.
bool TMainFormFileCommands::LoadAnimation(bool prompt)
{
    if (prompt && !execute(openAnimationFileDialog))
        return false;
    if (currentProject)
        TOperationUtil::cancelAnyTooling(*currentProject, false, false, false);
    const QString name = takeFileName(openAnimationFileDialog);

    TFileAccessorManager *m = fileAccessorManager();
    QString error;
    TAnimationFileAccessor *accessor = m ? m->getMatchingAnimationFileAccessor(name, false, error) : nullptr;
    if (!accessor) {
        showTextError("STRING_CONST.018D");
        return false;
    }
    accessor->reset();
    accessor->setFilename(name);
    error = accessor->getFileInfo(name);
    if (!error.isEmpty()) {
        showError(error);
        return false;
    }
    const bool trueColor = accessor->getColorBitDepth() > 8;
    if (trueColor) {
        if (!FHost.confirmColorQuantization(true))
            return false;
        // An animation is reduced to 256 colours. The colour count in the presets is used for
        // single images only.
        applyColorQuantizationPresets(*accessor, 256, accessor->isAlphaEnabled());
    }

    TProjectManager *projects = projectManager();
    // All frames are created before reading, as many as the header promises. A read that ends
    // early cuts the number down afterwards.
    TProject *project = projects ? projects->createNewProject(accessor->getWidth(), accessor->getHeight(),
                                                             accessor->numberOfFrames(), accessor->isAlphaEnabled(),
                                                             false)
                                 : nullptr;
    if (!project)
        return false;
    accessor->setProject(project);
    {
        TBusyCursor busy(FHost);
        TFramePlanes *planes = project->getCurrentLayerPlanes();
        error = planes ? accessor->loadAnimation(*planes) : getTextValue(QStringLiteral("STRING_CONST.000D"));
    }
    // A read that ended part way (a file damaged part way, Escape, a decoder that gave up) keeps
    // the frames it gave whole: the user gets what was read and is told why the rest is missing.
    const TAnimationFileAccessor::TReadShortfall shortfall =
        error.isEmpty() ? TAnimationFileAccessor::rsNone : accessor->readShortfall();
    // -1 stands for no shortfall, which covers both a complete read and a failure without usable
    // frames. Either way partlyRead becomes false.
    const int32_t framesRead = shortfall == TAnimationFileAccessor::rsNone ? -1 : accessor->framesRead();
    // If 40 of 100 frames came, the project is cut to 40. When the file broke only after its last
    // frame there is nothing to cut. If the cut fails, the read counts as a complete failure.
    const bool partlyRead = framesRead >= 1 &&
                            (framesRead >= project->getFrameCount() || project->setFrameCount(framesRead));
    if (!error.isEmpty()) {
        if (partlyRead) {
            // The project's frame count is taken after the cut, so the message names what the user
            // really has.
            showPartlyRead(shortfall, error, name, project->getFrameCount(), accessor->numberOfFrames());
        } else {
            showError(error);
            // Nothing usable arrived: the project it was read into goes again.
            projects->deleteProject(project);
            return false;
        }
    }
    // An image with alpha but at most 8 bits goes the other way: its accessor names the
    // transparent index itself.
    if (project->isAlphaEnabled() && trueColor) {
        if (TFramePlanes *planes = project->getCurrentLayerPlanes())
            project->setTransparentColorIndex(planes->insertWhiteForZeroAlpha());
        if (!appPresets.colorQuantizationPresets.importAlphaData)
            project->disableAlpha();
    } else {
        applyFileTransparentColor(*project, accessor->transparentColor());
    }
    project->setFileName(TProject::generateUntitledProjectName());
    project->backupActiveFrameData();
    // Saving the animation of a file read part way asks for a name: writing back the frames that
    // were read would lose the rest of it.
    if (!partlyRead) {
        project->animationFileName = name;
        project->animationFileType = accessor->getFileTypeId();
    }
    // The project is shown only now, with its colours, name and frame count settled, so that the
    // host does not display a half-filled one.
    FHost.switchProject(project, false);
    addRecentFile(name);
    updateRecentFilesMenu();
    processFileNamingChanged(project);
    recheckLayerColorPalettes(*project);
    return true;
}

// Adds a file's frames behind the last frame of the current project, as one combined undo step.
// The order is: record and insert empty frames, back them up, read into them, then drop the ones
// the file did not deliver or roll everything back if none came.
void TMainFormFileCommands::appendAnimationFile()
{
    TProject *project = currentProject;
    // Frames are added to the active layer itself; a group has none to add to.
    const TProjectLayer *active = project ? project->getLayerStack().getActiveLayer() : nullptr;
    if (!active || !active->hasFrames())
        return;
    if (project->isPatternDrawingEnabled()) {
        showTextError("STRING_CONST.general.error.disablePatternDrawingBeforeUsingThisFunction");
        return;
    }
    // Used on most ways out, a cancelled dialog included, so that the display agrees with the
    // project again.
    const auto finalRefresh = [project] {
        recheckLayerColorPalettes(*project);
        processUiUpdate(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueDimensions, ueAnimationSettings,
                                             uePixelSelectionChanged, ueLayers, ueColorPalettes, ueProjectAttributes,
                                             ueTileLibrary});
    };
    if (!execute(openAnimationFileToAppendDialog)) {
        finalRefresh();
        return;
    }
    TOperationUtil::cancelAnyTooling(*project, false, false, false);
    const QString name = takeFileName(openAnimationFileToAppendDialog);
    // The state of the tables is noted before any frame is added, for the check at the end.
    TProjectLayer *layer = project->getLayerStack().getActiveLayerWithFrames();
    const bool tablesWereEqual = layer && layer->isIndexedColorTablesEqual();

    TFileAccessorManager *m = fileAccessorManager();
    QString error;
    TAnimationFileAccessor *accessor = m ? m->getMatchingAnimationFileAccessor(name, false, error) : nullptr;
    if (!accessor) {
        showTextError("STRING_CONST.018D");
        finalRefresh();
        return;
    }
    accessor->reset();
    accessor->setFilename(name);
    error = accessor->getFileInfo(name);
    appPresets.defaultAnimationFileType = accessor->getFileTypeId();
    if (error.isEmpty()) {
        if (accessor->getColorBitDepth() > 8) {
            if (!FHost.confirmColorQuantization(false))
                return;
            // The project's frames set the rules here, so alpha in the file is not considered in
            // the reduction.
            applyColorQuantizationPresets(*accessor, 256, false);
        }
        const int32_t n = project->getFrameCount();
        const int32_t added = accessor->numberOfFrames();
        // The file's frame 1 lands right after the existing ones: in a project of 5 frames, 3
        // added frames become 6 to 8.
        accessor->setFirstFrame(n);
        TOperationHistory *history = project->operationHistory();
        // The append is a step of its own, which it may take back whole.
        history->closeCombinedOperation();
        // Describes the insertion of the new frames, from n + 1 on. It is not part of the history
        // until it is appended further down.
        auto insert = std::make_unique<TMultiLayerOperation>(history, QString(), n + 1, added, mlotInsertFrame);
        // The order matters: a file without frames is refused first, the insertion is recorded
        // next, and only then does the project grow. If one of these fails, the record is thrown
        // away and the history holds no step for it.
        if (added < 1 || !insert->store() || !project->setFrameCount(n + added)) {
            insert.reset();
            error = getTextValue(QStringLiteral("STRING_CONST.000D"));
        } else {
            int32_t kept = 0;
            TAnimationFileAccessor::TReadShortfall shortfall = TAnimationFileAccessor::rsNone;
            {
                history->openCombinedOperation();
                // Closed on every way out, before the project is refreshed below; when nothing of
                // the file arrived it is taken back first, and there is nothing left to close.
                const auto bracketEnd = qScopeGuard([history] { history->closeCombinedOperation(); });
                history->append(std::move(insert));
                // The new frames as they were before reading, pixels and colour tables, so that
                // redo puts the read frames back with the colours the file gave them.
                auto backup = std::make_unique<TMultiFrameOperation>(history, QString(), mfotCompleteBackup, true);
                backup->setSkipGlobalPaletteRecognition(true);
                backup->beginStorage();
                // The file's picture, as far as it lies within the frames.
                const TRectangle area = TRectangle::fromValues(std::min(accessor->getWidth(), project->getWidth()),
                                                               std::min(accessor->getHeight(), project->getHeight()));
                TProjectLayer *withFrames = project->getLayerStack().getActiveLayerWithFrames();
                // Cleared to the layer's transparent index itself: a colour word would be matched
                // to the nearest colour, which need not be that index.
                const int32_t transparent = withFrames ? std::clamp(withFrames->transparentColor(), 0, 255) : 0;
                bool recorded = true;
                // Goes from the last new frame back to n + 1 and stops at the first one that
                // cannot be recorded. The read is then skipped, kept stays 0 and the insertion is
                // rolled back.
                for (int32_t f = n + added; f > n && withFrames && recorded; --f) {
                    project->clearFrame(withFrames, f, int32_t(0x80000000u | uint32_t(transparent)), -1);
                    recorded = backup->store(withFrames->id(), f, area, project->getLayerStack().enabledPlanes());
                }
                backup->endStorage();
                if (recorded) {
                    accessor->setProject(project);
                    TBusyCursor busy(FHost);
                    TFramePlanes *planes = project->getCurrentLayerPlanes();
                    error = planes ? appendAnimationFrames(*accessor, *planes, n)
                                   : getTextValue(QStringLiteral("STRING_CONST.000D"));
                    // A file of 10 frames that is damaged after the sixth gives kept 6; a complete
                    // read gives all of them.
                    kept = error.isEmpty() ? added : wholeFramesOf(*accessor, added);
                    shortfall = error.isEmpty() ? TAnimationFileAccessor::rsNone : accessor->readShortfall();
                }
                // A read that ended part way keeps the frames it gave whole and drops the rest; the
                // frames the file did not give are no part of it.
                if (kept > 0 && kept < added) {
                    // Continues the example with 5 frames before: kept is 6 of 10, so frames 12 to
                    // 15 are deleted, which is n + kept + 1 onwards, 4 in number.
                    auto rest = std::make_unique<TMultiLayerOperation>(history, QString(), n + kept + 1, added - kept,
                                                                       mlotDeleteFrame);
                    if (rest->store()) {
                        // The backup goes before the deletion. Undo runs backwards, so the deleted
                        // frames are back in place when the backup, which covers all the new
                        // frames, is applied.
                        history->append(std::move(backup));
                        history->append(std::move(rest));
                        project->removeFrames(n + kept + 1, added - kept);
                    } else {
                        kept = 0; // reported: nothing of the file stays
                        // The failure was already shown by the record itself. Without clearing,
                        // the reading error would follow it at the end.
                        error.clear();
                    }
                } else if (kept == added) {
                    // Everything arrived, so there is nothing to delete and the backup closes the
                    // step.
                    history->append(std::move(backup));
                }
                if (kept <= 0) {
                    // Nothing of the file arrived (or the new frames could not be recorded for
                    // undo, which was reported): the frames made for it go again.
                    backup.reset();
                    // Takes back the insertion appended above, and with it the new frames. The
                    // backup never entered the history, so it is simply released first.
                    history->rollbackCombinedOperation();
                }
            }
            // The active frame's backup is renewed in both cases, after frames were added and
            // after they were taken back.
            project->backupActiveFrameData();
            if (kept > 0) {
                processUiUpdate(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueAnimationSettings, ueColorPalettes});
                addRecentFile(name);
                updateRecentFilesMenu();
                if (kept < added)
                    showPartlyRead(shortfall, error, name, kept, added, true);
                // A partial read has been explained by now, so the message below must not repeat
                // it. If nothing was kept, the error stays and is shown there.
                error.clear();
            }
        }
    }
    if (!error.isEmpty())
        showError(error);
    // The file's frames bring their own colour tables, which may differ from those the layer had.
    recheckIndexedColorTables(*project, tablesWereEqual);
    finalRefresh();
}

void TMainFormFileCommands::importImage()
{
    TProject *project = currentProject;
    if (!project)
        return;
    TProjectLayer *layer = project->getLayerStack().getActiveLayer();
    if (!layer || !layer->hasFrames())
        return;
    // A layer can be locked through the group it lies in as well, hence the effective state and
    // not the layer's own flag.
    if (layer->isEffectivelyLocked()) {
        showTextError("STRING_CONST.layers.error.functionSkippedBecauseLayerIsLocked");
        return;
    }
    if (project->isPatternDrawingEnabled()) {
        showTextError("STRING_CONST.general.error.disablePatternDrawingBeforeUsingThisFunction");
        return;
    }
    // The checks above stand here because LoadImage itself does not test for locks or pattern
    // drawing.
    LoadImage(true, false);
}

void TMainFormFileCommands::loadSelection()
{
    TProject *project = currentProject;
    if (!project)
        return;
    TOperationUtil::cancelAnyTooling(*project, false, false, false);
    // A folder in the presets goes before the dialog's own. It is shared by loading and saving
    // selections.
    openSelectionFileDialog.folder =
        appPresets.selectionFolder.isEmpty() ? openSelectionFileDialog.folder : appPresets.selectionFolder;
    if (!execute(openSelectionFileDialog))
        return;
    const QString name = openSelectionFileDialog.fileName;
    TSelectionFileAccessor accessor;
    if (accessor.loadFromFile(name) && accessor.selection()) {
        // The selection is switched on first, so that there is a map to fill. Should that not
        // succeed, the test below leaves the project without new values.
        project->enablePixelSelection(true);
        TPixelSelection *selection = project->pixelSelection();
        if (selection && selection->active() && selection->map()) {
            // Emptied before the values go in at (0, 0), so that nothing of the previous selection
            // stays where the loaded map does not reach.
            selection->map()->clear();
            selection->map()->setValues(0, 0, *accessor.selection());
            // The selection's backup still describes the old map and must not be used for the new
            // one.
            project->invalidatePixelSelectionBackup();
            if (project->stencil())
                project->stencil()->clear();
        }
        processUiUpdate(TUiUpdateElementsSet{ueCanvasOverlaysChanged, ueQuickSigns, uePixelSelectionChanged,
                                             ueEnablePixelSelectionDisplay});
    } else {
        showError(accessor.lastError());
    }
    // Called for its effects only: it remembers the folder and empties the name, also when the
    // file could not be read.
    takeFileName(openSelectionFileDialog);
    appPresets.selectionFolder = openSelectionFileDialog.folder;
}

// --- saving ----------------------------------------------------------------------------------------

bool TMainFormFileCommands::saveProject(const QString &fileName, TProject *project, bool assignFileNameToProject)
{
    TProjectManager *projects = projectManager();
    if (!project || !projects)
        return false;
    // An edit still waiting in a window goes into the file as a step, not after it as a change.
    settleWaitingEdits(project);
    QString error;
    {
        // The block ends before the error is shown and before connected projects are saved, so
        // their messages and dialogs meet a window that accepts input.
        TMainFormDisabler disabled(FHost);
        // The view state has to be in the project before the file is written, or the file would
        // hold an older one.
        FHost.storeViewStateInProject(project);
        TOperationUtil::cancelAnyTooling(*project, false, false, false);
        error = projects->save(project, fileName, assignFileNameToProject);
    }
    // A failed save stops here, and the recent files stay as they were: nothing was written.
    // The connected projects' saves would come back to this one, still changed, and round and
    // round while the disk stays full.
    if (!error.isEmpty()) {
        showError(error);
        return false;
    }
    addRecentFile(fileName);
    updateRecentFilesMenu();
    if (project->isTileMappingEnabled() && project->tileMapEngine()) {
        TConnectedMapProjects &connected = project->tileMapEngine()->connectedMapProjects();
        // Each connected project is tried once per save, whatever its save answers: the saves
        // started from here skip every project tried already.
        struct TRound {
            // The first round is the one that finds the set empty. Saves started from within it
            // find entries and leave the clearing to the outermost one. It must therefore be
            // created before the project is inserted below.
            explicit TRound(std::set<TProject *> &projects) : tried(projects), first(projects.empty()) {}
            ~TRound()
            {
                if (first)
                    tried.clear();
            }
            std::set<TProject *> &tried;
            const bool first;
        } round(FConnectedSaveRound);
        round.tried.insert(project);
        // Reached only after a successful save, so this set holds the projects written in this
        // round, while tried also holds those that failed or were declined.
        FConnectedSaved.insert(project);
        if (connected.isUsed()) {
            // Say A is connected with B and C, and B with C. Saving A enters A and B, and the
            // nested save of B then enters C. Back in A's loop, C is skipped, and so is A in all
            // nested saves.
            for (TProject *other : connected.getProjects())
                if (other && !round.tried.count(other) && projects->exists(other) && other->unsavedChanges()) {
                    // Entered before the question and the save: a project the user declines, or
                    // whose save fails, is not to be asked about again in this round.
                    round.tried.insert(other);
                    if (confirmSaveWithoutPartsLeftOut(*other))
                        saveProjectWithDialog(other, false, true);
                }
            // A project saved under its first name in this round changes the list of connected
            // projects the others keep: each one saved before that is saved once more.
            for (TProject *other : connected.getProjects())
                if (other && FConnectedSaved.count(other) && projects->exists(other) && other->unsavedChanges() &&
                    other->hasProjectFile() && FConnectedSavedAgain.insert(other).second)
                    saveProject(other->fileName(), other, true);
        }
        // Cleared by the outermost save alone. A nested one would otherwise forget what was
        // already saved a second time, and that mark is what ends the repetition.
        if (round.first) {
            FConnectedSaved.clear();
            FConnectedSavedAgain.clear();
        }
    }
    // The answer is about this project only; connected projects that could not be saved do not
    // turn it into a failure.
    return true;
}

// Saves under the known name, or asks for one when saveAs is set or there is no project file yet.
// With assignFileNameToProject false the file is written as a copy.
bool TMainFormFileCommands::saveProjectWithDialog(TProject *project, bool saveAs, bool assignFileNameToProject)
{
    if (!project)
        return false;
    if (!saveAs && project->hasProjectFile())
        return saveProject(project->fileName(), project, assignFileNameToProject);
    const QString ownFolder = folderOf(project->fileName());
    // The dialog opens in the project's own folder if its name has one, otherwise in the user's
    // project folder.
    saveProjectFileDialog.folder = ownFolder.isEmpty() ? appPresets.userProjectFolder : ownFolder;
    saveProjectFileDialog.fileName = removeFileExtension(namePartOf(project->fileName()));
    if (!execute(saveProjectFileDialog))
        return false;
    // The extension is completed before the overwrite question, so that the question is about the
    // name which will really be written.
    const QString name = withProjectExtension(saveProjectFileDialog.fileName);
    if (!confirmOverwrite(name))
        return false;
    const bool saved = saveProject(name, project, assignFileNameToProject);
    const QString folder = folderOf(project->fileName());
    if (!folder.isEmpty())
        appPresets.userProjectFolder = folder;
    return saved;
}

// Asked for connected projects saved along, not for the project the user chose to save.
bool TMainFormFileCommands::confirmSaveWithoutPartsLeftOut(const TProject &project)
{
    // The user saved another project of the group: writing this one's file without what its
    // load left out is asked, as the user's own Save of it would be the choice.
    const QStringList parts = projectManager() ? projectManager()->partsLeftOut(&project) : QStringList();
    // Nothing was left out, or there is no manager to tell: no question is needed.
    if (parts.isEmpty())
        return true;
    // Any answer but Yes, a closed box included, leaves that project's file as it is.
    return messageDlg(getTextValueWithArgs(QStringLiteral("STRING_CONST.general.confirmation.saveWithoutPartsLeftOut"),
                                           {project.fileName(), parts.join(QStringLiteral(", "))}),
                      mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) == mrYes;
}

bool TMainFormFileCommands::confirmAlphaNotSupported()
{
    return messageDlg(getTextValue(QStringLiteral("STRING_CONST.general.confirmation.alphaNotSupportedByFileType")),
                      mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) == mrYes;
}

// True when the export ends in one file: the layers are flattened, or the selection comes down to
// a single layer. The savers add a name to the recent files only then.
bool TMainFormFileCommands::exportIsSingleFile(const TProject &project, const TFrameExportSettings &settings)
{
    return settings.flattenLayers ||
           project.getLayerStack().getLayerCount(settings.layerSelection, exportedLayerTypes, {}) == 1;
}

// Tells whether an exported file can stand in for a project file, so that the project may count as
// saved.
bool TMainFormFileCommands::exportHoldsWholeProject(const TProject &project, const TFrameExportSettings &settings,
                                                    bool allFrames)
{
    if (!allFrames)
        return false;
    const TProjectLayerStack &stack = project.getLayerStack();
    const int32_t total = stack.getLayerCount(flsAll, exportedLayerTypes, {});
    // With 3 layers, a selection of 2 gives false; all 3 flattened into one picture gives true;
    // all 3 written apart gives false.
    const int32_t exported = stack.getLayerCount(settings.layerSelection, exportedLayerTypes, {});
    // A layer left out, or layers written apart into several files, are not in this file.
    return exported == total && (total == 1 || settings.flattenLayers);
}

// Writes the active frame as an image. withDialog is only a wish: the dialog comes anyway when the
// frame has no image file yet or its format cannot be written. Returns true when the picture has
// been written.
bool TMainFormFileCommands::saveImageFile(TProject *project, bool withDialog)
{
    TFileAccessorManager *m = fileAccessorManager();
    if (!project || !m)
        return false;
    settleWaitingEdits(project);
    FHost.refreshCanvasCursor();
    TFrameSettings *frameSettings = project->getActiveFrameSettings();
    const bool hasImageFile = frameSettings && frameSettings->hasImageFile();
    const TImageFileAccessorList &writers = m->imageWriteFileAccessors();
    // -1 also for a format that can be read but not written, which forces the dialog further down.
    const int32_t ownWriter = hasImageFile ? m->getImageFileWriteAccessorIndex(frameSettings->imageFileType) : -1;
    const int32_t typeIndex =
        hasImageFile ? ownWriter : m->getImageFileWriteAccessorIndex(appPresets.defaultImageFileType);
    // Writer indexes count from 0 and filter indexes from 1, hence the step of one here and back
    // again after the dialog.
    if (typeIndex >= 0)
        saveImageFileDialog.filterIndex = typeIndex + 1;
    const QString imageFileName = hasImageFile ? frameSettings->imageFileName : QString();
    saveImageFileDialog.fileName = removeFileExtension(
        namePartOf(imageFileName.isEmpty() ? project->fileName() : imageFileName));
    if (!folderOf(imageFileName).isEmpty())
        saveImageFileDialog.folder = folderOf(imageFileName);

    if (!hasImageFile || ownWriter < 0)
        withDialog = true;
    QString name;
    TImageFileAccessor *accessor = nullptr;
    if (withDialog) {
        if (!execute(saveImageFileDialog))
            return false;
        // This relies on the filter entries having the same order as the list of writers. An index
        // outside the list ends the command without writing.
        const int32_t idx = saveImageFileDialog.filterIndex - 1;
        if (idx < 0 || idx >= int32_t(writers.size()))
            return false;
        accessor = writers[size_t(idx)];
        name = saveImageFileDialog.fileName;
    } else {
        accessor = writers[size_t(ownWriter)];
        name = imageFileName;
    }
    if (!folderOf(name).isEmpty())
        saveImageFileDialog.folder = folderOf(name);
    // Asked only when the user has just chosen the format; a repeated save to the same file does
    // not ask again.
    if (withDialog && project->isAlphaEnabled() && accessor->mustWritePlanesWithDifferentFiles(TPlaneTypeSet{fctAlpha}) &&
        !confirmAlphaNotSupported())
        return false;
    const int32_t active = project->getActiveFrameIndex();
    if (!FHost.confirmFrameExportSettings(project, withDialog, active))
        return false;
    // The chosen format decides the extension, whatever was typed. It is set before the overwrite
    // question so that this looks at the real file.
    name = changeFileExtension(name, accessor->getFileExtension());
    accessor->setProject(project);
    accessor->reset();
    accessor->setFilename(name);
    appPresets.defaultImageFileType = accessor->getFileTypeId();
    if (withDialog && !confirmOverwrite(name))
        return false;
    // A reference, read after the host's question, so that changes the user made there to layers
    // or flattening take effect in this export.
    const TFrameExportSettings &settings = project->frameExportSettings;
    accessor->setTransparentColor(project->getLayerStack().getLowestLayerTransparentColorIndex(settings.layerSelection));
    QString error;
    // A floating selection is put down first, into the whole picture the user sees.
    TOperationUtil::cancelAnyTooling(*project, false, false, false);
    {
        // The file holds the pattern cell, not its repeats; the open project stays as it is.
        const TPatternCellScope patternCell(*project);
        error = patternCell.ok() ? accessor->writeImage(active, settings) : outOfMemoryText();
    }
    if (!error.isEmpty()) {
        showError(error);
        return false;
    }
    // An export into several files is not listed, as the one name would not bring back the whole
    // picture.
    if (exportIsSingleFile(*project, settings))
        addRecentFile(name);
    updateRecentFilesMenu();
    // Taken by the frame's number as noted before the export, so that the name goes to the frame
    // which was written.
    if (TFrameSettings *s = project->timeLine()->getFrameSettings(active)) {
        s->imageFileName = name;
        s->imageFileType = accessor->getFileTypeId();
    }
    processFileNamingChanged(project);
    // Without a project file, a picture that holds everything counts as the saved project. That
    // needs a single frame as well as all the layers; otherwise closing must still ask.
    if (!project->hasProjectFile() && exportHoldsWholeProject(*project, settings, project->getFrameCount() == 1))
        project->setUnsavedChanges(false);
    return true;
}

// Writes the project's frames as an animation, the whole of them or the range in the export
// settings. It goes the same way as saveImageFile, but the name and format are kept in the project
// and not in a frame.
bool TMainFormFileCommands::saveAnimationFile(TProject *project, bool withDialog)
{
    TFileAccessorManager *m = fileAccessorManager();
    if (!project || !m)
        return false;
    settleWaitingEdits(project);
    FHost.refreshCanvasCursor();
    const TAnimationFileAccessorList &writers = m->animationWriteFileAccessors();
    // An animation type that has no writer gives -1, and the dialog is then shown even for a plain
    // save.
    const int32_t ownWriter =
        project->animationFileType.isEmpty() ? -1 : m->getAnimationFileWriteAccessorIndex(project->animationFileType);
    const int32_t typeIndex = !project->animationFileType.isEmpty()
                                  ? ownWriter
                                  : m->getAnimationFileWriteAccessorIndex(appPresets.defaultAnimationFileType);
    if (typeIndex >= 0)
        saveAnimationFileDialog.filterIndex = typeIndex + 1;
    const QString ownName = project->animationFileName;
    saveAnimationFileDialog.fileName =
        removeFileExtension(namePartOf(ownName.isEmpty() ? project->fileName() : ownName));
    if (!folderOf(ownName).isEmpty())
        saveAnimationFileDialog.folder = folderOf(ownName);

    if (ownName.isEmpty() || ownWriter < 0)
        withDialog = true;
    QString name;
    TAnimationFileAccessor *accessor = nullptr;
    if (withDialog) {
        if (!execute(saveAnimationFileDialog))
            return false;
        const int32_t idx = saveAnimationFileDialog.filterIndex - 1;
        if (idx < 0 || idx >= int32_t(writers.size()))
            return false;
        accessor = writers[size_t(idx)];
        name = saveAnimationFileDialog.fileName;
    } else {
        accessor = writers[size_t(ownWriter)];
        name = ownName;
    }
    if (!folderOf(name).isEmpty())
        saveAnimationFileDialog.folder = folderOf(name);
    name = changeFileExtension(name, accessor->getFileExtension());
    accessor->reset();
    accessor->setFilename(name);
    accessor->setProject(project);
    // The format becomes the default for projects which have no animation type of their own yet.
    appPresets.defaultAnimationFileType = accessor->getFileTypeId();
    if (withDialog) {
        // Save As asks for the compression again, under the same name too: the dialog is the
        // user's way to choose it anew.
        project->AviCompressOptionsDefined = false;
        // 0 means that no number of rows is set.
        project->spriteSheetRows = 0;
        if (!confirmOverwrite(name))
            return false;
        if (project->isAlphaEnabled() && accessor->mustWritePlanesWithDifferentFiles(TPlaneTypeSet{fctAlpha}) &&
            !confirmAlphaNotSupported())
            return false;
    }
    if (!FHost.confirmFrameExportSettings(project, withDialog, -1))
        return false;
    const int32_t frameCount = project->getFrameCount();
    // The rows must divide the frames evenly: 12 frames in 4 rows stay, 12 frames in 5 rows leave
    // 2 over and the setting goes back to 0. The test for 0 comes first because it would be a
    // division by zero.
    if (project->spriteSheetRows != 0 && frameCount % project->spriteSheetRows != 0)
        project->spriteSheetRows = 0;
    const TFrameExportSettings &settings = project->frameExportSettings;
    accessor->setTransparentColor(project->getLayerStack().getLowestLayerTransparentColorIndex(settings.layerSelection));
    bool allFrames = true;
    if (settings.hasIndivdualFrameRange()) {
        // Frames count from 1. The inner max keeps the upper bound from falling below the lower
        // one, which std::clamp does not allow.
        const int32_t f = std::clamp(settings.firstFrame, 1, std::max(frameCount, 1));
        // For 10 frames and a range of 3 to 20 this gives f 3 and last 10, so the accessor starts
        // after frame 2 and handles 8 frames. A reversed range of 5 to 2 gives last 4, which makes
        // 0 frames and not a negative number.
        const int32_t last = std::max(std::min(settings.lastFrame, frameCount), f - 1);
        accessor->setFirstFrame(f - 1);
        accessor->setFramesToProcess(last - (f - 1));
        // A range that happens to cover every frame is as good as no range when it comes to the
        // unsaved mark.
        allFrames = f == 1 && last == frameCount;
    }
    QString error;
    TOperationUtil::cancelAnyTooling(*project, false, false, false);
    {
        const TPatternCellScope patternCell(*project);
        error = patternCell.ok() ? accessor->writeAnimation() : outOfMemoryText();
    }
    if (!error.isEmpty()) {
        // Stopping the export was the user's own wish and needs no message, but it still counts as
        // not saved.
        if (!isCancelledByUser(error))
            showError(error);
        return false;
    }
    project->animationFileName = name;
    project->animationFileType = accessor->getFileTypeId();
    processFileNamingChanged(project);
    if (exportIsSingleFile(*project, settings))
        addRecentFile(name);
    updateRecentFilesMenu();
    if (!project->hasProjectFile() && exportHoldsWholeProject(*project, settings, allFrames))
        project->setUnsavedChanges(false);
    return true;
}

bool isCancelledByUser(const QString &error)
{
    // Accessors return a cancel as an ordinary error text, so it is recognised by comparing with
    // that entry of the text table.
    return !error.isEmpty() && error == getTextValue(QStringLiteral("STRING_CONST.101E"));
}

// The length of the start index sets the least number of digits: with "001", number 12 becomes
// "012", while 1234 stays whole. With the prefix "walk_" and the extension png the file is
// "walk_012.png".
QString singleImageFileName(const TFrameExportSettings &settings, int64_t number, const QString &extension)
{
    const QString digits = QString::number(number).rightJustified(settings.imageSeriesFileNameStartIndex.length(),
                                                                  QLatin1Char('0'));
    // The extension is appended, not swapped in: a prefix with a dot would otherwise lose its
    // tail and every frame would land in the same file.
    return joinPath(settings.imageSeriesExportFolder, settings.imageSeriesFileNamePrefix + digits) +
           QLatin1Char('.') + extension;
}

// Writes each frame of the chosen range to a numbered file of its own. Stops at the first error
// and returns false; files written until then stay.
bool writeFramesAsSingleImages(TProject &project, TImageFileAccessor &accessor, const TFrameExportSettings &settings)
{
    bool isNumber = false;
    const QString &startIndex = settings.imageSeriesFileNameStartIndex;
    // The text serves twice: its value is the first number, its length the width. "007" starts at
    // 7 with three digits. Text that is no number, or a negative one, starts at 0.
    int64_t n = startIndex.toLongLong(&isNumber);
    if (!isNumber || n < 0)
        n = 0;
    const int32_t frameCount = project.getFrameCount();
    // -1 leaves that end of the range open: the first frame is then 1 and the last one the final
    // frame. Values beyond the project are pulled in, and a range without frames writes nothing
    // and returns true.
    const int32_t first = std::max(settings.firstFrame == -1 ? 1 : settings.firstFrame, 1);
    const int32_t last = std::min(settings.lastFrame == -1 ? frameCount : settings.lastFrame, frameCount);
    bool written = false;
    // File number and frame number move together: frames 3 to 5 with the start index "010" give
    // 010, 011 and 012.
    for (int32_t f = first; f <= last; ++f, ++n) {
        const QString name = singleImageFileName(settings, n, accessor.getFileExtension());
        accessor.setProject(&project);
        accessor.reset();
        accessor.setFilename(name);
        accessor.setTransparentColor(
            project.getLayerStack().getLowestLayerTransparentColorIndex(settings.layerSelection));
        // Only the first file brings the overwrite question. The user's answer then holds for the
        // rest of the series.
        if (!written && !confirmOverwrite(name))
            return false;
        const QString error = accessor.writeImage(f, settings);
        if (!error.isEmpty()) {
            showError(error);
            return false;
        }
        written = true;
        // Each frame remembers its own file, so that a later save of that frame can go back to it.
        if (TFrameSettings *s = project.timeLine()->getFrameSettings(f)) {
            s->imageFileName = name;
            s->imageFileType = accessor.getFileTypeId();
        }
    }
    return true;
}

void TMainFormFileCommands::saveAnimationAsSingleImages(TProject *project)
{
    if (!project)
        return;
    // A copy, because the host's dialog changes the settings within the project itself.
    const TFrameExportSettings before = project->frameExportSettings;
    if (TImageFileAccessor *accessor = FHost.askSaveAnimationAsSingleImages(project)) {
        // The export settings belong to the project, so changing them is an unsaved change,
        // whether or not the export succeeds.
        if (!project->frameExportSettings.equals(before))
            project->setUnsavedChanges(true);
        TOperationUtil::cancelAnyTooling(*project, false, false, false);
        // Stays in force for the whole series, so that all the images show the pattern cell.
        const TPatternCellScope patternCell(*project);
        if (patternCell.ok())
            writeFramesAsSingleImages(*project, *accessor, project->frameExportSettings);
        else
            showError(outOfMemoryText());
    }
    processFileNamingChanged(project);
}

// Returns true when the caller may go on, for example with closing: nothing was unsaved, the user
// declined to save, or all the changes reached a file. False means to stop.
bool TMainFormFileCommands::saveModifiedProjects(bool askFirst)
{
    // What waits in a window is a change the question must count and the save must keep.
    settleWaitingEdits();
    // The brush container is saved before the question and apart from it, also when no project has
    // changed.
    FHost.saveModifiedBrushContainer();
    TProjectManager *projects = projectManager();
    if (!projects)
        return true;
    int32_t unsaved = 0;
    bool untitled = false;
    for (const std::unique_ptr<TProject> &p : projects->Projects())
        if (p->unsavedChanges()) {
            ++unsaved;
            untitled = untitled || !p->hasProjectFile();
        }
    if (unsaved == 0)
        return true;
    if (askFirst) {
        const int32_t answer = messageDlg(getTextValue(QStringLiteral("STRING_CONST.102e")), mtConfirmation,
                                          TMsgDlgButtons{mbYes, mbNo, mbCancel});
        // No gives the changes up and lets the caller continue. Cancel, or closing the box, stops
        // it.
        if (answer == mrNo)
            return true;
        if (answer != mrYes)
            return false;
    }
    // Stays in force when all changed projects have a file, since the option is asked for only if
    // one has none.
    TSaveProjectOption option = spCreateProject;
    if (untitled && !FHost.askSaveAllOption(option))
        return false;

    // Always asks for a name and starts in the user's project folder, unlike
    // saveProjectWithDialog, which prefers the folder of the project.
    const auto saveAsNewProjectFile = [this](TProject *project) {
        saveProjectFileDialog.folder = appPresets.userProjectFolder;
        saveProjectFileDialog.fileName = removeFileExtension(namePartOf(project->fileName()));
        if (!execute(saveProjectFileDialog))
            return false;
        const QString name = withProjectExtension(saveProjectFileDialog.fileName);
        return confirmOverwrite(name) && saveProject(name, project, true);
    };

    // Saving may not add or remove projects, but a list taken first cannot be disturbed by it.
    std::vector<TProject *> list;
    for (const std::unique_ptr<TProject> &p : projects->Projects())
        list.push_back(p.get());
    // One round for all the saves: a connected project that a save before tried, and that is
    // still changed, failed already and is not tried again.
    struct TWholeRound {
        // Members are initialised in the order they are declared, so first sees the set as it was
        // before the null entry goes in.
        explicit TWholeRound(TMainFormFileCommands &commands)
            : owner(commands), tried(commands.FConnectedSaveRound), first(tried.empty())
        {
            // The null entry keeps the set from being empty. Each saveProject below therefore
            // takes itself for a nested save and leaves the sets alone, so that they last for all
            // the projects.
            tried.insert(nullptr);
        }
        ~TWholeRound()
        {
            if (!first)
                return;
            tried.clear();
            owner.FConnectedSaved.clear();
            owner.FConnectedSavedAgain.clear();
        }
        TMainFormFileCommands &owner;
        std::set<TProject *> &tried;
        const bool first;
    } round(*this);
    for (TProject *project : list) {
        // A save earlier in this loop may already have written this project as a connected one.
        if (!projects->exists(project) || !project->unsavedChanges())
            continue;
        // Tried as a connected project and still changed, so its save failed or was declined. The
        // whole run ends, and the caller must not close anything.
        if (round.tried.count(project))
            return false;
        round.tried.insert(project);
        bool saved = false;
        if (project->hasProjectFile()) {
            saved = saveProject(project->fileName(), project, true);
        } else if (option != spCreateProject && !project->animationFileName.isEmpty()) {
            // Without a project file, the file the project came from is used if the user's choice
            // allows it: its animation first, then the image of its active frame.
            saved = saveAnimationFile(project, false);
        } else if (option != spCreateProject && project->getActiveFrameSettings() &&
                   project->getActiveFrameSettings()->hasImageFile()) {
            saved = saveImageFile(project, false);
        } else if (option == spNoProjects) {
            // No project files are wanted and there is no earlier file either: one frame is saved
            // as an image, several as an animation, both with a dialog.
            saved = project->getFrameCount() < 2 ? saveImageFile(project, true) : saveAnimationFile(project, true);
        } else {
            saved = saveAsNewProjectFile(project);
        }
        // The close paths end the program on true: a project whose changes did not reach a file
        // that holds all of it must stop them.
        if (!saved || project->unsavedChanges())
            return false;
    }
    return true;
}

void TMainFormFileCommands::saveSelection()
{
    TProject *project = currentProject;
    if (!project || !project->pixelSelection() || !project->pixelSelection()->active())
        return;
    saveSelectionFileDialog.folder =
        appPresets.selectionFolder.isEmpty() ? saveSelectionFileDialog.folder : appPresets.selectionFolder;
    if (!execute(saveSelectionFileDialog))
        return;
    TSelectionFileAccessor accessor;
    // The extension is set before the overwrite question, so that the question is about the file
    // that will be written.
    const QString name = changeFileExtension(saveSelectionFileDialog.fileName, accessor.getFileExtension());
    if (!folderOf(name).isEmpty()) {
        saveSelectionFileDialog.folder = folderOf(name);
        appPresets.selectionFolder = saveSelectionFileDialog.folder;
    }
    // The name is kept in the local copy; the next dialog starts with an empty field.
    saveSelectionFileDialog.fileName.clear();
    if (!confirmOverwrite(name))
        return;
    // setSelection must succeed before anything is written. Either failure leaves its reason in
    // lastError.
    if (!accessor.setSelection(project->pixelSelection()->map()) || !accessor.saveToFile(name))
        showError(accessor.lastError());
}

// --- menu commands ---------------------------------------------------------------------------------

void TMainFormFileCommands::miSaveProjectClick()
{
    saveProjectWithDialog(currentProject, false, true);
}

void TMainFormFileCommands::miSaveProjectasClick()
{
    saveProjectWithDialog(currentProject, true, true);
}

void TMainFormFileCommands::miSaveProjectCopyClick()
{
    // Writes a copy: a name is always asked for, but it is not assigned to the project.
    saveProjectWithDialog(currentProject, true, false);
}

void TMainFormFileCommands::SaveFrame1Click()
{
    if (!currentProject)
        return;
    saveImageFile(currentProject, true);
    FHost.refreshCanvasCursor();
}

void TMainFormFileCommands::miSaveImageClick()
{
    if (!currentProject)
        return;
    const TFrameSettings *settings = currentProject->getActiveFrameSettings();
    // A stored name without a folder does not say where to write, so the dialog is shown as for a
    // frame that was never saved.
    saveImageFile(currentProject, !settings || folderOf(settings->imageFileName).isEmpty());
}

void TMainFormFileCommands::miSaveAnimationAsClick()
{
    if (!currentProject)
        return;
    saveAnimationFile(currentProject, true);
    // Sent also after a cancelled dialog, so that the names on show agree with the project in any
    // case.
    processFileNamingChanged(currentProject);
    FHost.refreshCanvasCursor();
}

void TMainFormFileCommands::miSaveAnimationClick()
{
    // As with images, a stored name without a folder brings up the dialog.
    if (currentProject)
        saveAnimationFile(currentProject, folderOf(currentProject->animationFileName).isEmpty());
}

// --- recent files ----------------------------------------------------------------------------------

void TMainFormFileCommands::updateRecentFilesMenu()
{
    // Cleaned before the menu is built, so that the entries and their positions match the list
    // from which recentFileMenuItemClick picks.
    cleanRecentFiles();
    FHost.rebuildRecentFilesMenu(recentFiles.mid(0, maxRecentFilesInMenu));
}

void TMainFormFileCommands::recentFileMenuItemClick(int32_t index)
{
    // The same limit as in building the menu, so an index beyond the entries shown is ignored.
    if (index >= 0 && index < std::min<int32_t>(int32_t(recentFiles.size()), maxRecentFilesInMenu))
        loadFile(recentFiles.at(index));
}

// --- file queue and session ------------------------------------------------------------------------

void TMainFormFileCommands::processFileQueue()
{
    // A file opened while queued work is held would meet a project in a temporary form.
    if (fileQueueProcessing || filesToLoad.isEmpty() || queuedWorkHeld())
        return;
    fileQueueProcessing = true;
    FHost.bringToFront();
    TFileAccessorManager *m = fileAccessorManager();
    TProjectManager *projects = projectManager();
    QString error;
    // Waits while a mouse button is down, as the user may be in the middle of a stroke. Names not
    // yet handled stay in the list for the next call.
    while (!filesToLoad.isEmpty() && !FHost.isAnyMouseButtonDown()) {
        const QString name = filesToLoad.first();
        fileOpenedFromList = name;
        // Clears the name at the end of each turn, so that errors from other commands do not carry
        // it.
        const auto forget = qScopeGuard([] { fileOpenedFromList.clear(); });
        if (!name.isEmpty() && m && projects) {
            // The same order of questions as in loadFile, so a queued file opens as the same kind
            // as one picked from the menu.
            if (m->getMatchingAnimationFileAccessor(name, true, error)) {
                openAnimationFileDialog.fileName = name;
                LoadAnimation(false);
            } else if (m->getMatchingImageFileAccessor(name, error)) {
                openImageFileDialog.fileName = name;
                LoadImage(false, true);
            } else if (m->getMatchingAnimationFileAccessor(name, false, error)) {
                openAnimationFileDialog.fileName = name;
                LoadAnimation(false);
            } else if (!projects->scanType(name, error).isEmpty()) {
                loadProject(name);
            } else {
                showError(getTextValue(QStringLiteral("STRING_CONST.01A0")) + QStringLiteral(" (") + name +
                          QLatin1Char(')'));
            }
        }
        // The loader may have run a nested loop that touched the queue; the name is taken by value.
        const qsizetype pos = filesToLoad.indexOf(name);
        if (pos >= 0)
            filesToLoad.removeAt(pos);
        if (!error.isEmpty()) {
            showError(error);
            error.clear();
        }
    }
    fileQueueProcessing = false;
}

QString TMainFormFileCommands::sessionFileName()
{
    return joinPath(getUserDataFolder(), QStringLiteral("session.cfg"));
}

// Notes the open projects and the brush container, one entry for each project that has a file to
// go back to. Nothing is written when there is nothing to note.
void TMainFormFileCommands::writeSessionFile()
{
    const QString fileName = sessionFileName();
    // The old list goes first. Without open projects the method returns right after this, and no
    // outdated session remains.
    QFile::remove(fileName);
    TProjectManager *projects = projectManager();
    if (!projects || projects->getCount() == 0)
        return;
    // Counts the entries that name a file. The project count by itself is not worth a session
    // file.
    int32_t values = 0;
    {
        TMemIniFile ini(fileName, QStringConverter::Utf8);
        ini.WriteInteger(QStringLiteral("projects"), QStringLiteral("count"), projects->getCount());
        for (int32_t i = 0; i < projects->getCount(); ++i) {
            // Each project gets at most one entry, chosen in this order: its project file, its
            // animation, the image of its only frame. The number is its place among all projects,
            // so there can be gaps: if the second of three has no file, the entries are 0 and 2
            // while count is 3.
            const TProject *p = projects->getProject(i);
            const QString index = QString::number(i);
            if (!p->fileName().isEmpty() && p->hasProjectFile()) {
                ini.WriteString(QStringLiteral("projects"), QStringLiteral("project.file.") + index, p->fileName());
                ++values;
            } else if (!p->animationFileName.isEmpty() && QFileInfo::exists(p->animationFileName)) {
                // Animation and image names are noted only while the file is still there.
                ini.WriteString(QStringLiteral("projects"), QStringLiteral("project.animation.") + index,
                                p->animationFileName);
                ++values;
            } else if (p->getFrameCount() == 1 && p->getActiveFrameSettings() &&
                       !p->getActiveFrameSettings()->imageFileName.isEmpty() &&
                       QFileInfo::exists(p->getActiveFrameSettings()->imageFileName)) {
                ini.WriteString(QStringLiteral("projects"), QStringLiteral("project.image.") + index,
                                p->getActiveFrameSettings()->imageFileName);
                ++values;
            }
        }
        const QString brushes = FHost.brushContainerFileName();
        if (!brushes.isEmpty()) {
            ini.WriteString(QStringLiteral("brushes"), QStringLiteral("brushContainer"), brushes);
            ++values;
        }
        if (values > 0)
            ini.UpdateFile();
    }
    if (values == 0)
        QFile::remove(fileName);
}
