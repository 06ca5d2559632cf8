#include "mainwindow/FileCommands.h"

#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/MemIniFile.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "fileio/AnimationFileAccessor.h"
#include "fileio/AnimationFileAccessorAvi.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/ImageFileAccessor.h"
#include "fileio/ProjectFile.h"
#include "fileio/ProjectManager.h"
#include "fileio/ui/DlgAviCompression.h"
#include "history/OperationUtil.h"
#include "core/BooleanMap.h"
#include "image/Stencil.h"
#include "project/ProjectLayer.h"
#include "image/Frame.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/ProjectManagerOpenProjects.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapHookWiring.h"

#include "ProjectTestHome.h"
#include "core/WidgetTestApplication.h"
#include "fileio/AviTestFiles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <ostream>
#include <vector>

// GoogleTest looks for a printer in the namespace of the printed type, and QString lives in the
// global one, so this has to stand outside the unnamed namespace below. A failed comparison then
// shows the text itself in quotes.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// The main window as the file commands see it: records what they asked of it.
class RecordingHost : public IMainFormFileHost {
public:
    // Keeps currentProject in step with what the commands ask for, because the tests read that
    // global right after a command. A load that fails must not get here, which is why several
    // tests expect the list of switches to stay empty.
    void switchProject(TProject *project, bool force) override
    {
        (void)force;
        switched.push_back(project);
        setCurrentProject(project);
    }
    void updateProjectList() override { ++projectListUpdates; }
    // Holds the last list handed over, not a history: a later rebuild replaces it.
    void rebuildRecentFilesMenu(const QStringList &entries) override { recentMenu = entries; }
    void setMainFormDisabled(bool disabled) override
    {
        // Only the disabling calls are counted. A count of 1 together with disabledNow false
        // therefore shows that the window was locked once and released again, also when the save
        // in between failed.
        disabledNow = disabled;
        if (disabled)
            ++disableCount;
    }
    bool confirmFrameExportSettings(TProject *, bool askAlways, int32_t) override
    {
        // Notes whether the command insisted on asking and answers at once. The project's export
        // settings stay as they are, so a test that needs other settings puts them into the
        // project before the save.
        exportAsks.push_back(askAlways);
        return exportAnswer;
    }
    bool isAnyMouseButtonDown() override
    {
        // The button goes down once the given number of projects were switched to.
        return mouseDownAfterSwitches >= 0 && int32_t(switched.size()) >= mouseDownAfterSwitches;
    }
    bool confirmColorQuantization(bool showAlphaImportSetting) override
    {
        // Both answers of this question leave the presets alone, so an accepted picture is reduced
        // with the values SetUp stored in appPresets.
        quantizationAsks.push_back(showAlphaImportSetting);
        return quantizationAnswer;
    }
    QString brushContainerFileName() override { return brushFile; }
    bool askSaveAllOption(TSaveProjectOption &option) override
    {
        ++saveAllAsks;
        // The option is filled in whatever the answer is, so a test can combine a cancelled
        // question with any option.
        option = saveAllOption;
        return saveAllAnswer;
    }

    // Plain pointers in the order of the switches. They are not owned, and the project behind one
    // may have been deleted since, so they serve for counting rather than for use.
    std::vector<TProject *> switched;
    int projectListUpdates = 0;
    QStringList recentMenu;
    bool disabledNow = false;
    int disableCount = 0;
    std::vector<bool> exportAsks;
    bool exportAnswer = true;
    int32_t mouseDownAfterSwitches = -1;
    std::vector<bool> quantizationAsks;
    bool quantizationAnswer = true;
    QString brushFile;
    TSaveProjectOption saveAllOption = spCreateProject;
    bool saveAllAnswer = true;
    int saveAllAsks = 0;
};

class FileCommandsTest : public ::testing::Test {
protected:
    // The temporary home comes first because the later steps and the tests work on files in it.
    // The global presets and recent files are copied before they are overwritten, since TearDown
    // writes the copies back.
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        FSavedPresets = appPresets;
        FSavedRecent = recentFiles;
        recentFiles.clear();
        // Fixed presets make colour reduction the same in each test, whatever an earlier one left
        // behind. The 256 colours matter to the test of a picture with alpha, which expects its
        // reader to be told one fewer.
        appPresets.colorQuantizationPresets = TColorQuantizationPresets{cqmNearestColor, pbmOptimized, 256, true};
        initializeProjectManager();
        initializeFileAccessorManager();
        setCurrentProject(nullptr);
        // A global flag that would make a queue look busy. It is cleared here so that a test which
        // ended in the middle of a queue has no effect on the next one.
        fileQueueProcessing = false;
    }
    // GoogleTest runs this also after a failed ASSERT has left the test body early, so the memory
    // override and the save fault hook are taken back here, whether or not the test did it. The
    // current project is cleared before the project manager goes, otherwise the global would point
    // at a project that no longer exists.
    void TearDown() override
    {
        TProjectManager::setAvailableMemoryOverride(-1);
        setProjectSaveFaultHookForTests(nullptr);
        setCurrentProject(nullptr);
        finalizeFileAccessorManager();
        finalizeProjectManager();
        appPresets = FSavedPresets;
        recentFiles = FSavedRecent;
    }

    QString path(const QString &name) const { return FHome.filePath(name); }
    int32_t projectCount() const { return projectManager()->getCount(); }

    // A project of w x h with frames frames, each pixel (x, y) of frame f set to (x + y + f) % 4.
    TProject *makeProject(int32_t w, int32_t h, int32_t frames)
    {
        // Frames count from 1 and their pixels use only indices 0 to 3. Neighbouring frames differ
        // everywhere: pixel (0, 0) is 1 in frame 1, 2 in frame 2 and 0 in frame 4. Tests rely on
        // that to tell frames apart, and on higher indices such as 7 or 9 being absent until they
        // draw them.
        TProject *project = projectManager()->createNewProject(w, h, frames, false, false);
        EXPECT_NE(project, nullptr);
        project->setFileName(TProject::generateUntitledProjectName());
        for (int32_t f = 1; f <= frames; ++f)
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    project->getFramePlane(f, fctIndexedColor)->setPixel(x, y, uint8_t((x + y + f) % 4));
        // The new project becomes the current one. A test that makes a second project and wants to
        // go on with the first has to set the current project again.
        setCurrentProject(project);
        return project;
    }
    static QString pixels(TProject &project, int32_t frame)
    {
        // Writes the palette indices one after another without a separator. This is unambiguous as
        // long as the indices stay below 10, which holds for the pattern of makeProject and the
        // single pixels drawn into it. Where a file format may reorder the palette, compare
        // colors() instead.
        QString text;
        const TFrame *plane = project.getFramePlane(frame, fctIndexedColor);
        for (int32_t y = 0; y < plane->height(); ++y)
            for (int32_t x = 0; x < plane->width(); ++x)
                text += QString::number(plane->getPixel(x, y));
        return text;
    }
    // The colours of a frame: a writer may store the palette in another order.
    static std::vector<QRgb> colors(TProject &project, int32_t frame)
    {
        std::vector<QRgb> result;
        const TFrame *plane = project.getFramePlane(frame, fctIndexedColor);
        for (int32_t y = 0; y < plane->height(); ++y)
            for (int32_t x = 0; x < plane->width(); ++x) {
                // Looks each index up in the frame's own palette, so two frames compare equal when
                // they look equal, whatever their indices are. Pixel (x, y) lands at y * width +
                // x, which the tests with frames of different widths use. Only red, green and blue
                // take part, not transparency.
                const TRGBTableEntry &e = (*plane->getRgbTablePtr())[plane->getPixel(x, y)];
                result.push_back(qRgb(e.red, e.green, e.blue));
            }
        return result;
    }
    // The 1-based type index of a write accessor in the image (animation) save dialog.
    static int32_t imageWriterIndex(const QString &typeId)
    {
        // The accessor list counts from 0 and the dialog's file types from 1, hence the added 1.
        // Tests that go through a table of formats first check that the result is above 0, so that
        // a missing writer shows up as such and not as a failed save.
        return fileAccessorManager()->getImageFileWriteAccessorIndex(typeId) + 1;
    }
    static int32_t animationWriterIndex(const QString &typeId)
    {
        return fileAccessorManager()->getAnimationFileWriteAccessorIndex(typeId) + 1;
    }
    // Writes the project as an image through the commands, without asking anything else.
    void writeImage(TMainFormFileCommands &commands, TProject *project, const QString &file,
                    const QString &typeId = QStringLiteral("png"))
    {
        // The dialog answer has to be in the queue before the command opens the dialog. The ASSERT
        // below returns only from this helper: it marks the test as failed, but the caller goes on
        // with its next line.
        FDialogs.queueFileName(file, imageWriterIndex(typeId));
        ASSERT_TRUE(commands.saveImageFile(project, true));
    }
    QStringList errorTexts() const
    {
        // Collects the error boxes since the last clearCalls; questions and warnings are passed
        // over. It reads the fixture's own dialog service, so a test that installs another one for
        // a while has to look into that one.
        QStringList texts;
        for (const TScriptedDialogService::TCall &call : FDialogs.calls())
            if (call.kind == TScriptedDialogService::ckMessageDlg && call.message.dlgType == mtError)
                texts << call.message.text;
        return texts;
    }
    static QByteArray bytesOf(const QString &file)
    {
        // A file that cannot be opened gives the same empty array as an empty file, so a caller
        // that depends on the contents checks them for being non-empty or compares them with known
        // bytes.
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The order of these members matters, as they are destroyed from the last to the first. The
    // installer refers to the dialog service and so is declared after it and goes before it, and
    // the temporary folder outlasts the others.
    QTemporaryDir FHome;
    TScriptedDialogService FDialogs;
    TDialogServiceInstaller FInstaller{&FDialogs};
    RecordingHost FHost;
    TAppPresets FSavedPresets;
    QStringList FSavedRecent;
};

TEST_F(FileCommandsTest, DrawnPixelsSurviveSavingAndReopeningTheProject)
{
    TMainFormFileCommands commands(FHost);
    TProject *project = makeProject(6, 4, 2);
    // Index 9 does not occur in the pattern, and (5, 3) is the last pixel of the last frame. A
    // file that loses its end, or rebuilds the picture from something other than the pixels,
    // cannot match.
    project->getFramePlane(2, fctIndexedColor)->setPixel(5, 3, 9);
    project->setUnsavedChanges(true);
    const QString drawn1 = pixels(*project, 1);
    const QString drawn2 = pixels(*project, 2);

    // The chosen name lacks the extension: the project file gets it.
    FDialogs.queueFileName(path(QStringLiteral("walk")));
    ASSERT_TRUE(commands.saveProjectWithDialog(project, false, true));
    const QString file = path(QStringLiteral("walk.klp"));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(project->fileName(), file);
    EXPECT_FALSE(project->unsavedChanges());
    // Locked once and unlocked again: the window must not stay disabled after the save.
    EXPECT_EQ(FHost.disableCount, 1);
    EXPECT_FALSE(FHost.disabledNow);
    EXPECT_EQ(FHost.recentMenu, QStringList{file});
    EXPECT_EQ(appPresets.userProjectFolder, FHome.path());

    // The project has to be closed before the file is loaded. While it is open, loading its file
    // only switches to it, and the comparison would look at the pixels in memory rather than at
    // those read from disk.
    projectManager()->deleteProject(project);
    setCurrentProject(nullptr);
    commands.loadFile(file);
    ASSERT_EQ(projectCount(), 1);
    TProject *reopened = projectManager()->getProject(0);
    EXPECT_EQ(currentProject, reopened);
    EXPECT_EQ(reopened->getFrameCount(), 2);
    EXPECT_EQ(pixels(*reopened, 1), drawn1);
    EXPECT_EQ(pixels(*reopened, 2), drawn2);
    EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().join(QLatin1Char('\n')).toStdString();
}

TEST_F(FileCommandsTest, AnOpenProjectIsOnlySwitchedToAndNamesCompareWithCase)
{
    TMainFormFileCommands commands(FHost);
    TProject *project = makeProject(3, 3, 1);
    const QString file = path(QStringLiteral("Scene.klp"));
    ASSERT_TRUE(commands.saveProject(file, project, true));
    // A second project takes over as the current one, so that the load below has something to
    // switch away from.
    TProject *other = makeProject(2, 2, 1);
    ASSERT_EQ(currentProject, other);

    commands.loadProject(file);
    EXPECT_EQ(projectCount(), 2);
    EXPECT_EQ(currentProject, project);
    // No new entry came into the list, so the list is not rebuilt; the project was only brought to
    // the front.
    EXPECT_EQ(FHost.projectListUpdates, 0);

    // The same file under another spelling of its name is another project for the list.
    const QString otherSpelling = path(QStringLiteral("scene.klp"));
    ASSERT_TRUE(QFile::copy(file, otherSpelling));
    // A folder unlike that of the file shows two things: the dialog starts in the remembered
    // folder, and afterwards the folder of the chosen file is the remembered one.
    appPresets.userProjectFolder = path(QStringLiteral("elsewhere"));
    FDialogs.queueFileName(otherSpelling);
    commands.openLoadProjectDialog();
    EXPECT_EQ(FDialogs.calls().back().file.folder, path(QStringLiteral("elsewhere")));
    EXPECT_EQ(projectCount(), 3);
    EXPECT_EQ(currentProject->fileName(), otherSpelling);
    // One update in all: the copy is loaded as a third project, while the earlier switch did not
    // count.
    EXPECT_EQ(FHost.projectListUpdates, 1);
    EXPECT_EQ(appPresets.userProjectFolder, FHome.path());
}

TEST_F(FileCommandsTest, LoadFileDispatchesByKind)
{
    TMainFormFileCommands commands(FHost);
    // Animation files of one and of three frames, written by the program itself.
    for (int32_t frames : {1, 3}) {
        // The order of the loop fixes the positions in the project list: the one-frame project is
        // number 0 and the three-frame project number 1. The comparison with getProject(1) further
        // down depends on it.
        TProject *project = makeProject(4, 4, frames);
        project->frameExportSettings.layerSelection = flsAll;
        FDialogs.queueFileName(path(QStringLiteral("anim%1.gif").arg(frames)), animationWriterIndex(QStringLiteral("gif")));
        ASSERT_TRUE(commands.saveAnimationFile(project, true));
    }
    const int32_t before = projectCount();

    commands.loadFile(path(QStringLiteral("anim1.gif")));
    // The projects that wrote the files are still open but are not mistaken for the GIF, since it
    // is their animation file and not their project file. Loading therefore makes a new project.
    ASSERT_EQ(projectCount(), before + 1);
    TProject *one = currentProject;
    EXPECT_EQ(one->getFrameCount(), 1);
    EXPECT_EQ(one->animationFileName, path(QStringLiteral("anim1.gif")));
    // The single frame remembers the file, so that saving the image writes back to it.
    EXPECT_EQ(one->getActiveFrameSettings()->imageFileName, path(QStringLiteral("anim1.gif")));
    EXPECT_EQ(one->getActiveFrameSettings()->imageFileType, QStringLiteral("gif"));

    commands.loadFile(path(QStringLiteral("anim3.gif")));
    ASSERT_EQ(projectCount(), before + 2);
    TProject *three = currentProject;
    EXPECT_EQ(three->getFrameCount(), 3);
    // With several frames no single one stands for the file. If the active frame remembered it,
    // saving that frame as an image would replace the whole animation by one picture.
    EXPECT_TRUE(three->getActiveFrameSettings()->imageFileName.isEmpty());
    EXPECT_EQ(colors(*three, 2), colors(*projectManager()->getProject(1), 2));

    // Neither a format nor a project: the box names the file.
    const QString junk = path(QStringLiteral("notes.xyz"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("just some words, no picture");
    f.close();
    // Drops the two save dialogs from the log, so that the check below sees the messages of this
    // load alone.
    FDialogs.clearCalls();
    commands.loadFile(junk);
    EXPECT_EQ(projectCount(), before + 2);
    EXPECT_EQ(errorTexts(),
              QStringList{getTextValue(QStringLiteral("STRING_CONST.017B")) + QStringLiteral(" (") + junk + ")"});
}

TEST_F(FileCommandsTest, TrueColorImageIsReducedWithTheStoredPresets)
{
    TMainFormFileCommands commands(FHost);
    // Three colours fit into any palette the presets allow, so the reduction has to reproduce them
    // exactly and the test can compare for equality. They lie on diagonals: pixel (4, 2) has (4 +
    // 2) % 3 = 0, the first colour.
    const QRgb colors[] = {qRgb(200, 10, 10), qRgb(10, 200, 10), qRgb(10, 10, 200)};
    QImage image(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixel(x, y, colors[(x + y) % 3]);
    const QString file = path(QStringLiteral("photo.png"));
    ASSERT_TRUE(image.save(file, "PNG"));

    // Cancelling the quantisation question creates nothing.
    FHost.quantizationAnswer = false;
    // No file dialog is scripted here: LoadImage takes the name that is set in the request
    // beforehand. It is set again for the second try, as a load may use it up.
    commands.openImageFileDialog.fileName = file;
    EXPECT_FALSE(commands.LoadImage(false, true));
    EXPECT_EQ(projectCount(), 0);

    FHost.quantizationAnswer = true;
    commands.openImageFileDialog.fileName = file;
    ASSERT_TRUE(commands.LoadImage(false, true));
    // Two entries for two tries: the cancelled one asked as well, and both times the question
    // offered the alpha setting.
    ASSERT_EQ(FHost.quantizationAsks, (std::vector<bool>{true, true}));
    ASSERT_EQ(projectCount(), 1);
    TProject *project = currentProject;
    const TFrame *plane = project->getFramePlane(1, fctIndexedColor);
    ASSERT_EQ(plane->width(), 5);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const TRGBTableEntry &e = (*plane->getRgbTablePtr())[plane->getPixel(x, y)];
            EXPECT_EQ(qRgb(e.red, e.green, e.blue), colors[(x + y) % 3]) << x << "," << y;
        }
    EXPECT_EQ(project->getActiveFrameSettings()->imageFileName, file);
    EXPECT_TRUE(project->fileName().startsWith(QStringLiteral("Untitled")));
    // The dialog starts in the file's folder next time, without a name.
    EXPECT_EQ(commands.openImageFileDialog.folder, FHome.path());
    EXPECT_TRUE(commands.openImageFileDialog.fileName.isEmpty());
}

TEST_F(FileCommandsTest, FailedLoadShowsTheErrorAndLeavesNoProjectBehind)
{
    TMainFormFileCommands commands(FHost);
    TProject *existing = makeProject(4, 4, 3);
    commands.saveAnimationFileDialog.folder = FHome.path();
    FDialogs.queueFileName(path(QStringLiteral("clip.gif")), animationWriterIndex(QStringLiteral("gif")));
    // The existing project serves twice: it writes the animation that gets cut, and it is the
    // project that must still be there, and current, after each failed load.
    existing->frameExportSettings.layerSelection = flsAll;
    ASSERT_TRUE(commands.saveAnimationFile(existing, true));
    QImage image(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixel(x, y, qRgb(x * 16, y * 16, (x * y) & 255));
    ASSERT_TRUE(image.save(path(QStringLiteral("pic.png")), "PNG"));

    // Each file keeps its header but loses the end of its picture data.
    for (const char *name : {"clip.gif", "pic.png"}) {
        SCOPED_TRACE(name);
        const QString file = path(QString::fromLatin1(name));
        const QByteArray whole = bytesOf(file);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Two thirds keep the signature and the sizes at the front, so the format is still
        // recognised and the failure comes only while the picture data is read. That is the late
        // point where a half-made project could be left over.
        f.write(whole.left(whole.size() * 2 / 3));
        f.close();

        setCurrentProject(existing);
        // The recent files are compared with their state before this load, as the saves above may
        // have entered files of their own.
        const QStringList recentBefore = recentFiles;
        FDialogs.clearCalls();
        FHost.switched.clear();
        commands.loadFile(file);
        EXPECT_EQ(projectCount(), 1);
        EXPECT_EQ(currentProject, existing);
        // Not even a short switch to the unfinished project and back is allowed, which comparing
        // currentProject alone would miss.
        EXPECT_TRUE(FHost.switched.empty());
        EXPECT_EQ(errorTexts().size(), 1);
        EXPECT_EQ(recentFiles, recentBefore);
    }
}

TEST_F(FileCommandsTest, ImageSaveClearsTheUnsavedFlagOnlyWhenTheFileHoldsTheWholeProject)
{
    struct Case {
        const char *what;
        int32_t frames;
        int32_t extraLayers;
        bool flatten;
        bool cleared;
    };
    // The last column follows from whether the picture can replace the project. One frame with one
    // layer is kept entirely, and so are two layers merged into one picture here. Of three frames
    // a picture holds just one, and with a file for each layer no single file holds the project,
    // so in both cases the flag has to stay.
    const Case cases[] = {
        {"one frame, one layer", 1, 0, true, true},
        {"three frames", 3, 0, true, false},
        {"two layers flattened", 1, 1, true, true},
        {"two layers in a file each", 1, 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TMainFormFileCommands commands(FHost);
        TProject *project = makeProject(4, 3, c.frames);
        for (int32_t i = 0; i < c.extraLayers; ++i)
            ASSERT_NE(project->getLayerStack().appendLayer(TProjectLayer::ltMultiFrame), nullptr);
        project->frameExportSettings.layerSelection = flsAll;
        project->frameExportSettings.flattenLayers = c.flatten;
        // The flag is set last, after the layer and the settings were changed, so that the check
        // below sees only the effect of the save.
        project->setUnsavedChanges(true);
        const QString file = path(QStringLiteral("%1.png").arg(QString::fromLatin1(c.what).replace(' ', '_')));
        FDialogs.clearCalls();
        // Layers merge into one picture only in a true-colour file.
        writeImage(commands, project, file,
                   c.extraLayers > 0 && c.flatten ? QStringLiteral("png24") : QStringLiteral("png"));
        EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().join(QLatin1Char('\n')).toStdString();
        // The expectation is turned round: cleared true means that unsavedChanges() is false.
        EXPECT_NE(project->unsavedChanges(), c.cleared);
        EXPECT_EQ(project->getActiveFrameSettings()->imageFileName, file);
        // Only a single file goes into the recent files.
        EXPECT_EQ(recentFiles.contains(file), c.flatten);
        projectManager()->deleteProject(project);
    }
}

TEST_F(FileCommandsTest, SavingAnImageAgainWritesBackWithoutAFileDialog)
{
    TMainFormFileCommands commands(FHost);
    TProject *project = makeProject(4, 3, 1);
    const QString file = path(QStringLiteral("tile.png"));
    writeImage(commands, project, file);
    // Index 7 is not part of the pattern, so finding it in the reopened file proves that the
    // second save wrote the picture and did not just report success.
    project->getFramePlane(1, fctIndexedColor)->setPixel(0, 0, 7);
    FDialogs.clearCalls();
    FHost.exportAsks.clear();

    // The second argument false is a plain Save: the frame's remembered name and type are used.
    // The export settings are still passed to the host, but with askAlways off, as the next check
    // shows.
    ASSERT_TRUE(commands.saveImageFile(project, false));
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckChooseFileName), 0u);
    EXPECT_EQ(FHost.exportAsks, std::vector<bool>{false});

    commands.openImageFileDialog.fileName = file;
    ASSERT_TRUE(commands.LoadImage(false, true));
    EXPECT_EQ(currentProject->getFramePlane(1, fctIndexedColor)->getPixel(0, 0), 7);
}

TEST_F(FileCommandsTest, FailedSavesKeepTheOldFileAndTheUnsavedFlag)
{
    TMainFormFileCommands commands(FHost);
    TProject *project = makeProject(4, 3, 1);
    const QString file = path(QStringLiteral("keep.klp"));
    ASSERT_TRUE(commands.saveProject(file, project, true));
    // The exact bytes of the good file, so that even a partly overwritten file would be noticed
    // after the failed save.
    const QByteArray saved = bytesOf(file);
    project->getFramePlane(1, fctIndexedColor)->setPixel(1, 1, 5);
    project->setUnsavedChanges(true);

    // The hook is asked at the stages of a save. A text makes that stage fail with the text as its
    // reason, and an empty string lets it pass, so this save gets as far as the stage "archive"
    // before it breaks.
    setProjectSaveFaultHookForTests([](const QString &stage) {
        return stage == QStringLiteral("archive") ? QStringLiteral("the disk is full") : QString();
    });
    FDialogs.clearCalls();
    EXPECT_FALSE(commands.saveProjectWithDialog(project, false, true));
    // Taken back at once, as it is global and would also break later project saves in this test.
    setProjectSaveFaultHookForTests(nullptr);
    EXPECT_EQ(bytesOf(file), saved);
    EXPECT_TRUE(project->unsavedChanges());
    EXPECT_EQ(project->fileName(), file);
    EXPECT_EQ(errorTexts().size(), 1);
    // The window lock has to be released on the failing path too, or the program would stay
    // unusable after an error.
    EXPECT_FALSE(FHost.disabledNow);

    // An image that cannot be written leaves the remembered image file and the flag alone.
    QFile blocker(path(QStringLiteral("notafolder")));
    // An ordinary file of this name makes any path below it impossible, so the image writer fails
    // for certain, without relying on access rights.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FDialogs.clearCalls();
    FDialogs.queueFileName(path(QStringLiteral("notafolder/pic.png")), imageWriterIndex(QStringLiteral("png")));
    EXPECT_FALSE(commands.saveImageFile(project, true));
    EXPECT_EQ(errorTexts().size(), 1);
    EXPECT_TRUE(project->getActiveFrameSettings()->imageFileName.isEmpty());
    EXPECT_TRUE(project->unsavedChanges());
}

TEST_F(FileCommandsTest, SaveModifiedProjectsFollowsTheAnswer)
{
    struct Case {
        const char *what;
        int32_t answer;      // to the "save them?" question; mrNone: not asked first
        bool chooseName;     // the save dialog is confirmed
        bool result;
        bool saved;
    };
    const Case cases[] = {
        {"cancel", mrCancel, true, false, false},
        {"no", mrNo, true, true, false},
        {"yes", mrYes, true, true, true},
        {"yes, then the file dialog is cancelled", mrYes, false, false, false},
        {"without asking", mrNone, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TMainFormFileCommands commands(FHost);
        TProject *titled = makeProject(3, 3, 1);
        const QString titledFile = path(QStringLiteral("titled.klp"));
        // Having a file of its own, this project can be saved without a dialog. The other one has
        // only a made-up name and needs the file dialog, so the two show how far a run came before
        // it was stopped.
        ASSERT_TRUE(commands.saveProject(titledFile, titled, true));
        titled->setUnsavedChanges(true);
        TProject *untitled = makeProject(3, 3, 2);
        untitled->setUnsavedChanges(true);
        const QString untitledFile = path(QStringLiteral("fresh.klp"));
        // An earlier case may have written this file. If it stayed, the check for its absence
        // would fail in the cases that save nothing, and a save onto it could ask about
        // overwriting.
        QFile::remove(untitledFile);

        // Answers of their own per case: an answer a case leaves unused must not reach the next.
        TScriptedDialogService dialogs;
        TDialogServiceInstaller installer(&dialogs);
        // For mrNone nothing is queued and saveModifiedProjects gets false, so the check on the
        // number of message boxes also proves that no question came up.
        if (c.answer != mrNone)
            dialogs.queueMessageResult(c.answer);
        // An empty name in the queue plays the part of a cancelled file dialog.
        dialogs.queueFileName(c.chooseName ? untitledFile : QString());
        EXPECT_EQ(commands.saveModifiedProjects(c.answer != mrNone), c.result);
        EXPECT_EQ(dialogs.callCount(TScriptedDialogService::ckMessageDlg), c.answer != mrNone ? 1u : 0u);
        // The titled project comes first and needs no dialog, so after Yes it is saved even when
        // the file dialog of the other one is cancelled later: there saved is false, yet the
        // titled project is no longer marked. After Cancel and No it keeps its mark.
        EXPECT_EQ(titled->unsavedChanges(), !c.saved && c.answer != mrYes);
        EXPECT_EQ(untitled->unsavedChanges(), !c.saved);
        EXPECT_EQ(QFileInfo::exists(untitledFile), c.saved);
        setCurrentProject(nullptr);
        // The next case starts with an empty list. Leftover projects with unsaved changes would
        // join its run and use up its answers.
        projectManager()->clear();
    }
}

// Projects opened from a picture or an animation go back to their own files when everything is
// saved with project files only where needed: no file dialog, no project file.
TEST_F(FileCommandsTest, SavingAllWritesOpenedFilesBackWithoutAProjectFile)
{
    TMainFormFileCommands commands(FHost);
    TProject *source = makeProject(4, 3, 3);
    source->frameExportSettings.layerSelection = flsAll;
    // Four clearly different colours for the indices 0 to 3: entry 0 is (10, 200, 0) and entry 3
    // is (190, 80, 90). Moving a pixel to the next index is then sure to change its colour, which
    // the test needs for its visible change.
    TRGBTable8 palette{};
    for (int32_t i = 0; i < 4; ++i)
        palette[size_t(i)] = TRGBTableEntry{uint8_t(10 + 60 * i), uint8_t(200 - 40 * i), uint8_t(30 * i), 0};
    // The frames share one palette, so a changed pixel still uses a colour that the GIF holds for
    // any of its frames.
    for (int32_t f = 1; f <= 3; ++f)
        source->getFramePlane(f, fctIndexedColor)->setPalette(&palette, fpsOverrideBackup);
    const QString gif = path(QStringLiteral("walk.gif"));
    FDialogs.queueFileName(gif, animationWriterIndex(QStringLiteral("gif")));
    ASSERT_TRUE(commands.saveAnimationFile(source, true));
    const QString png = path(QStringLiteral("tile.png"));
    writeImage(commands, source, png);
    setCurrentProject(nullptr);
    // Closes the project that wrote the files. What is loaded next knows only its own file, as
    // when a user opens a picture or an animation.
    projectManager()->clear();

    commands.loadFile(gif);
    TProject *animation = currentProject;
    ASSERT_NE(animation, nullptr);
    ASSERT_EQ(animation->getFrameCount(), 3);
    commands.loadFile(png);
    TProject *image = currentProject;
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image, animation);
    ASSERT_EQ(image->getFrameCount(), 1);
    // A changed pixel in each, in a colour the file holds.
    struct TChange {
        TProject *project;
        int32_t frame;
        std::vector<QRgb> expected;
    };
    std::vector<TChange> changes = {{animation, 2, {}}, {image, 1, {}}};
    for (TChange &c : changes) {
        // Without a project file the save has to decide where the changes go, which is the case
        // this test is about.
        ASSERT_FALSE(c.project->hasProjectFile());
        c.project->frameExportSettings.layerSelection = flsAll;
        const std::vector<QRgb> before = colors(*c.project, c.frame);
        TFrame *plane = c.project->getFramePlane(c.frame, fctIndexedColor);
        // Goes one index further and wraps from 3 to 0, so the pixel never leaves the four colours
        // that are in use.
        plane->setPixel(0, 0, uint8_t((plane->getPixel(0, 0) + 1) % 4));
        // Kept as colours, not indices, since the written file may order its palette in another
        // way. The check below it makes sure the change can be seen at all; otherwise the
        // comparison after reloading would prove nothing.
        c.expected = colors(*c.project, c.frame);
        ASSERT_NE(c.expected, before);
        c.project->setUnsavedChanges(true);
    }
    // Listing the folder before and after catches an extra file under any name, not only one with
    // the project extension.
    const QStringList filesBefore = QDir(FHome.path()).entryList(QDir::Files);

    FHost.saveAllOption = spCreateProjectIfNeeded;
    FDialogs.clearCalls();
    EXPECT_TRUE(commands.saveModifiedProjects(false));
    EXPECT_EQ(FHost.saveAllAsks, 1);
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckChooseFileName), 0u);
    EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(animation->unsavedChanges());
    EXPECT_FALSE(image->unsavedChanges());
    EXPECT_EQ(animation->animationFileName, gif);
    EXPECT_EQ(image->getActiveFrameSettings()->imageFileName, png);
    EXPECT_EQ(QDir(FHome.path()).entryList(QDir::Files), filesBefore) << "no project file";

    // The files hold the changes.
    setCurrentProject(nullptr);
    // Both projects are closed before reloading, so the colours compared below come from the files
    // and not from memory.
    projectManager()->clear();
    commands.loadFile(gif);
    ASSERT_NE(currentProject, nullptr);
    ASSERT_EQ(currentProject->getFrameCount(), 3);
    EXPECT_EQ(colors(*currentProject, 2), changes[0].expected);
    commands.loadFile(png);
    ASSERT_NE(currentProject, nullptr);
    EXPECT_EQ(colors(*currentProject, 1), changes[1].expected);
}

// Saving everything into picture and animation files only: a project without a file of its own
// gets the image dialog (one frame) or the animation dialog (more), proposing its name, and
// cancelling it ends the run with nothing written.
TEST_F(FileCommandsTest, SavingAllIntoPicturesOnlyStopsWhenItsDialogIsCancelled)
{
    for (const int32_t frames : {1, 3}) {
        SCOPED_TRACE(frames);
        TMainFormFileCommands commands(FHost);
        // The titles serve as marks: the dialog service logs the request it got, and its title
        // tells which of the two dialogs the command opened.
        commands.saveImageFileDialog.title = QStringLiteral("image");
        commands.saveAnimationFileDialog.title = QStringLiteral("animation");
        TProject *project = makeProject(3, 3, frames);
        project->setUnsavedChanges(true);
        const QStringList filesBefore = QDir(FHome.path()).entryList(QDir::Files);
        FHost.saveAllOption = spNoProjects;
        TScriptedDialogService dialogs;
        TDialogServiceInstaller installer(&dialogs);
        // The empty name cancels the one dialog that is expected. Fresh dialogs for each round
        // keep the log at the calls of that round.
        dialogs.queueFileName(QString());

        EXPECT_FALSE(commands.saveModifiedProjects(false));
        std::vector<TFileDialogRequest> asked;
        for (const TScriptedDialogService::TCall &call : dialogs.calls())
            if (call.kind == TScriptedDialogService::ckChooseFileName)
                asked.push_back(call.file);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, frames < 2 ? QStringLiteral("image") : QStringLiteral("animation"));
        // The made-up name of the project is offered as the file name, so the user can tell which
        // project the dialog is about when several are saved in a row.
        EXPECT_EQ(asked[0].fileName, project->fileName());
        EXPECT_TRUE(project->unsavedChanges());
        EXPECT_EQ(QDir(FHome.path()).entryList(QDir::Files), filesBefore);
        setCurrentProject(nullptr);
        projectManager()->clear();
    }
}

// A file type that keeps alpha only in a file of its own asks first; No writes nothing and the
// project keeps the files it remembers.
TEST_F(FileCommandsTest, NoToTheAlphaQuestionWritesNothingAndKeepsTheRememberedFiles)
{
    const QString question = getTextValue(QStringLiteral("STRING_CONST.general.confirmation.alphaNotSupportedByFileType"));
    // Counts the alpha question by its exact text since the last clearCalls. Other boxes, such as
    // one about overwriting, do not disturb the count.
    const auto questions = [this, &question] {
        int count = 0;
        for (const TScriptedDialogService::TCall &call : FDialogs.calls())
            count += call.kind == TScriptedDialogService::ckMessageDlg && call.message.text == question ? 1 : 0;
        return count;
    };
    TMainFormFileCommands commands(FHost);
    // Made by hand rather than with makeProject, which passes false where this call passes true:
    // the project needs alpha, or no file type would have a reason to ask.
    TProject *project = projectManager()->createNewProject(4, 3, 2, true, false);
    ASSERT_NE(project, nullptr);
    project->setFileName(TProject::generateUntitledProjectName());
    project->frameExportSettings.layerSelection = flsAll;
    setCurrentProject(project);

    // The image: a true-colour PNG keeps alpha in the file and asks nothing; a GIF asks, and No
    // stops it.
    const QString png = path(QStringLiteral("sprite.png"));
    FDialogs.queueFileName(png, imageWriterIndex(QStringLiteral("png24")));
    ASSERT_TRUE(commands.saveImageFile(project, true)) << errorTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(questions(), 0);
    FDialogs.clearCalls();
    FDialogs.queueFileName(path(QStringLiteral("sprite.gif")), imageWriterIndex(QStringLiteral("gif")));
    // The file is chosen first and the question follows, since it depends on the chosen type. The
    // name therefore comes from one queue entry and the No from another.
    FDialogs.queueMessageResult(mrNo);
    EXPECT_FALSE(commands.saveImageFile(project, true));
    EXPECT_EQ(questions(), 1);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("sprite.gif"))));
    // Name, type and default type still belong to the PNG saved before. Had the refused GIF
    // changed them, the next plain Save would write a file the user had declined.
    EXPECT_EQ(project->getActiveFrameSettings()->imageFileName, png);
    EXPECT_EQ(project->getActiveFrameSettings()->imageFileType, QStringLiteral("png24"));
    EXPECT_EQ(appPresets.defaultImageFileType, QStringLiteral("png24"));

    // The animation: Yes writes the first GIF, No to the second writes nothing.
    const QString walk = path(QStringLiteral("walk.gif"));
    FDialogs.clearCalls();
    FDialogs.queueFileName(walk, animationWriterIndex(QStringLiteral("gif")));
    // Yes is needed for one real GIF to exist. Only then can the second half show that No keeps
    // this name, rather than merely leaving an empty one empty.
    FDialogs.queueMessageResult(mrYes);
    ASSERT_TRUE(commands.saveAnimationFile(project, true));
    EXPECT_EQ(questions(), 1);
    ASSERT_TRUE(QFileInfo::exists(walk));
    FDialogs.clearCalls();
    FDialogs.queueFileName(path(QStringLiteral("run.gif")), animationWriterIndex(QStringLiteral("gif")));
    FDialogs.queueMessageResult(mrNo);
    EXPECT_FALSE(commands.saveAnimationFile(project, true));
    EXPECT_EQ(questions(), 1);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("run.gif"))));
    EXPECT_EQ(project->animationFileName, walk);
    EXPECT_EQ(project->animationFileType, QStringLiteral("gif"));
}

// Importing a picture with other colours into a layer whose frames shared their colours ends the
// shared palette with one warning; a layer whose frames differed already gets none.
TEST_F(FileCommandsTest, ImportWithOtherColoursEndsTheSharedPaletteWithOneWarning)
{
    QImage image(4, 3, QImage::Format_Indexed8);
    // The pixels use entry 1 alone, yet the table as a whole differs from the project's palette,
    // and the shared palette depends on the table.
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(1, 2, 3)});
    image.fill(1);
    const QString picture = path(QStringLiteral("red.png"));
    ASSERT_TRUE(image.save(picture, "PNG"));
    const QString warning = getTextValue(QStringLiteral("STRING_CONST.general.warning.globalColorLayerPaletteDeactivated"));
    for (const bool differedBefore : {false, true}) {
        SCOPED_TRACE(differedBefore ? "the frames' colours differed" : "the frames shared their colours");
        TMainFormFileCommands commands(FHost);
        TProject *project = makeProject(4, 3, 2);
        TProjectLayerStack &stack = project->getLayerStack();
        TProjectLayer *layer = stack.getActiveLayer();
        ASSERT_NE(layer, nullptr);
        if (differedBefore) {
            TFrame *second = project->getFramePlane(2, fctIndexedColor);
            TRGBTable8 palette = *second->getRgbTablePtr();
            // Flipping the top bit of red makes sure the entry differs from before, whatever it
            // was. The picture does not change, because the pattern uses only the indices 0 to 3.
            palette[200] = TRGBTableEntry{uint8_t(palette[200].red ^ 0x80), 9, 9, 0};
            second->setPalette(&palette, fpsOverrideBackup);
            // Whether palettes are equal is a stored flag, so after changing one behind the
            // project's back it has to be determined again. The layer comes first and the stack
            // second, as the stack compares what lies below it.
            layer->setIndexedColorTablesEqual(layer->scanIfIndexedColorTablesEqual());
            stack.setLayerColorPalettesEqual(stack.scanIfLayerColorPalettesEqual());
            ASSERT_FALSE(layer->isIndexedColorTablesEqual());
        } else {
            ASSERT_TRUE(layer->isIndexedColorTablesEqual());
            ASSERT_TRUE(stack.isLayerColorPalettesEqual());
        }

        FDialogs.clearCalls();
        FDialogs.queueFileName(picture);
        commands.importImage();
        // Without this check a failed import would also show no palette warning, and the second
        // round would pass for the wrong reason.
        ASSERT_EQ(project->getActiveFrameSettings()->imageFileName, picture);
        QStringList warnings;
        for (const TScriptedDialogService::TCall &call : FDialogs.calls())
            if (call.kind == TScriptedDialogService::ckMessageDlg)
                warnings << call.message.text;
        // All message boxes are gathered here, not just warnings, so an unexpected error would
        // spoil the comparison as well.
        EXPECT_EQ(warnings, differedBefore ? QStringList() : QStringList{warning});
        EXPECT_FALSE(layer->isIndexedColorTablesEqual());
        EXPECT_FALSE(stack.isLayerColorPalettesEqual());
        setCurrentProject(nullptr);
        projectManager()->clear();
    }
}

// A file no animation reader takes is refused with its message before anything is made.
TEST_F(FileCommandsTest, AnAnimationNoReaderTakesIsRefusedAndMakesNoProject)
{
    TMainFormFileCommands commands(FHost);
    TProject *existing = makeProject(3, 3, 1);
    const QString junk = path(QStringLiteral("notes.xyz"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("just some words, no animation");
    f.close();
    FDialogs.clearCalls();
    FDialogs.queueFileName(junk);
    // The true makes the command ask for a file, which is why the name was put into the queue
    // above.
    EXPECT_FALSE(commands.LoadAnimation(true));
    EXPECT_EQ(errorTexts(), QStringList{getTextValue(QStringLiteral("STRING_CONST.018D"))});
    EXPECT_EQ(projectCount(), 1);
    EXPECT_EQ(currentProject, existing);
    EXPECT_TRUE(FHost.switched.empty());
    EXPECT_FALSE(recentFiles.contains(junk));
}

TEST_F(FileCommandsTest, NothingUnsavedNeedsNoQuestion)
{
    TMainFormFileCommands commands(FHost);
    makeProject(2, 2, 1);
    // makeProject draws straight into the frame planes, which does not mark the project as
    // changed. The command may ask when it needs to, but finds no reason and succeeds at once.
    EXPECT_TRUE(commands.saveModifiedProjects(true));
    EXPECT_TRUE(FDialogs.calls().empty());
}

TEST_F(FileCommandsTest, SingleImageSeriesNumbering)
{
    struct Case {
        const char *startIndex;
        const char *first;
        const char *last;
    };
    // With twelve frames the start index decides the numbers and their width: "9" runs to 9 + 11 =
    // 20 with no leading zeros, "0009" keeps four digits up to "0020", and an empty index counts
    // from 0 to 11.
    const Case cases[] = {{"9", "9", "20"}, {"0009", "0009", "0020"}, {"", "0", "11"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.startIndex);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        TProject *project = makeProject(2, 2, 12);
        // A copy: the writer takes its settings as an argument, so the project's own export
        // settings stay as they were.
        TFrameExportSettings settings = project->frameExportSettings;
        settings.layerSelection = flsAll;
        settings.imageSeriesExportFolder = folder.path();
        settings.imageSeriesFileNamePrefix = QStringLiteral("walk");
        settings.imageSeriesFileNameStartIndex = QString::fromLatin1(c.startIndex);
        TImageFileAccessor *png = fileAccessorManager()->getImageFileAccessor(QStringLiteral("png"), false, true);
        ASSERT_NE(png, nullptr);
        ASSERT_TRUE(writeFramesAsSingleImages(*project, *png, settings));
        const QStringList written = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
        // The count is checked along with the first and last name; together they rule out a gap or
        // a number used twice, where one file would have replaced another.
        EXPECT_EQ(written.size(), 12);
        const QString firstFile = folder.filePath(QStringLiteral("walk%1.png").arg(QString::fromLatin1(c.first)));
        EXPECT_TRUE(QFileInfo::exists(firstFile));
        EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("walk%1.png").arg(QString::fromLatin1(c.last)))));
        EXPECT_EQ(project->timeLine()->getFrameSettings(1)->imageFileName, firstFile);
        projectManager()->deleteProject(project);
    }
}

TEST_F(FileCommandsTest, SingleImageSeriesAsksBeforeTheFirstOverwriteOnly)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TProject *project = makeProject(2, 2, 3);
    TFrameExportSettings settings = project->frameExportSettings;
    settings.layerSelection = flsAll;
    settings.imageSeriesExportFolder = folder.path();
    // The dot in the prefix is on purpose. It must not be taken for the start of an extension: the
    // first file is f.v2_1.png and not f.png or the like.
    settings.imageSeriesFileNamePrefix = QStringLiteral("f.v2_");
    settings.imageSeriesFileNameStartIndex = QStringLiteral("1");
    settings.firstFrame = 2;
    settings.lastFrame = 3;
    TImageFileAccessor *png = fileAccessorManager()->getImageFileAccessor(QStringLiteral("png"), false, true);
    ASSERT_NE(png, nullptr);
    const QString first = folder.filePath(QStringLiteral("f.v2_1.png"));
    const QString second = folder.filePath(QStringLiteral("f.v2_2.png"));
    // Both targets exist already with known contents. That shows whether one question covers the
    // whole series and whether No protects both files.
    for (const QString &file : {first, second}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }

    FDialogs.queueMessageResult(mrNo);
    EXPECT_FALSE(writeFramesAsSingleImages(*project, *png, settings));
    EXPECT_EQ(bytesOf(first), QByteArray("old"));
    EXPECT_EQ(bytesOf(second), QByteArray("old"));

    FDialogs.clearCalls();
    // A single Yes for two existing files. A second question would find no answer in the queue and
    // would show in the count below.
    FDialogs.queueMessageResult(mrYes);
    EXPECT_TRUE(writeFramesAsSingleImages(*project, *png, settings));
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
    EXPECT_NE(bytesOf(first), QByteArray("old"));
    EXPECT_NE(bytesOf(second), QByteArray("old"));
    // Frame 2 went into the first file: the range decides which frames, the index their numbers.
    EXPECT_EQ(project->timeLine()->getFrameSettings(2)->imageFileName, first);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2);
}

TEST_F(FileCommandsTest, SingleImageExportMarksChangedSettingsAsUnsaved)
{
    // The export dialog's stand-in: changes the series settings and picks the PNG writer.
    class SeriesHost : public RecordingHost {
    public:
        TImageFileAccessor *askSaveAnimationAsSingleImages(TProject *project) override
        {
            // Leaves before touching the settings, as a cancelled dialog does. A null writer tells
            // the command to stop.
            if (!writer)
                return nullptr;
            project->frameExportSettings.layerSelection = flsAll;
            project->frameExportSettings.imageSeriesExportFolder = folder;
            project->frameExportSettings.imageSeriesFileNamePrefix = QStringLiteral("shot");
            return writer;
        }
        TImageFileAccessor *writer = nullptr;
        QString folder;
    } host;
    host.folder = FHome.path();
    // Works with the local host instead of the fixture's, since only this one answers the question
    // about the single images.
    TMainFormFileCommands commands(host);
    TProject *project = makeProject(2, 2, 2);
    project->setUnsavedChanges(false);

    // Cancelled: nothing written, nothing marked.
    commands.saveAnimationAsSingleImages(project);
    EXPECT_FALSE(project->unsavedChanges());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("shot0.png"))));

    host.writer = fileAccessorManager()->getImageFileAccessor(QStringLiteral("png"), false, true);
    commands.saveAnimationAsSingleImages(project);
    // The series settings are stored with the project, so changing them is a change to be saved,
    // although no pixel was touched. In the cancelled run nothing changed and the mark stayed off.
    EXPECT_TRUE(project->unsavedChanges());
    // No start index was set, so the numbers begin with 0: the two frames become shot0 and shot1.
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("shot0.png"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("shot1.png"))));
}

TEST_F(FileCommandsTest, FileQueueLoadsInOrderAndWaitsWhileAMouseButtonIsHeld)
{
    TMainFormFileCommands commands(FHost);
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        // The widths 2, 3 and 4 identify the files after loading, and the last loop reads the
        // loading order from them.
        QImage image(2 + i, 2, QImage::Format_Indexed8);
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        image.fill(1);
        files << path(QStringLiteral("q%1.png").arg(i));
        ASSERT_TRUE(image.save(files.last(), "PNG"));
    }
    commands.filesToLoad = files;
    FHost.mouseDownAfterSwitches = 1;
    commands.processFileQueue();
    ASSERT_EQ(projectCount(), 1);
    // The held button stops the queue between two files. What is left stays in the list in its
    // order, so a later call can go on from there.
    EXPECT_EQ(commands.filesToLoad, files.mid(1));
    // The flag has to be off again after an interrupted run too, otherwise the second call would
    // take the queue for one that is still being worked on.
    EXPECT_FALSE(fileQueueProcessing);

    FHost.mouseDownAfterSwitches = -1;
    commands.processFileQueue();
    ASSERT_EQ(projectCount(), 3);
    EXPECT_TRUE(commands.filesToLoad.isEmpty());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(projectManager()->getProject(i)->getWidth(), 2 + i);
}

TEST_F(FileCommandsTest, FileQueueReportsAnUnknownFileAndGoesOn)
{
    TMainFormFileCommands commands(FHost);
    const QString junk = path(QStringLiteral("readme.xyz"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("plain words");
    f.close();
    QImage image(3, 2, QImage::Format_Indexed8);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    image.fill(0);
    const QString picture = path(QStringLiteral("after.png"));
    ASSERT_TRUE(image.save(picture, "PNG"));

    // Three kinds of entry: an unknown file gives one message that names it, an empty name is
    // passed over without a word, and the picture behind them is still loaded.
    commands.filesToLoad = {junk, QString(), picture};
    commands.processFileQueue();
    EXPECT_EQ(errorTexts(),
              QStringList{getTextValue(QStringLiteral("STRING_CONST.01A0")) + QStringLiteral(" (") + junk + ")"});
    EXPECT_EQ(projectCount(), 1);
    EXPECT_TRUE(commands.filesToLoad.isEmpty());
}

TEST_F(FileCommandsTest, SessionFileListsWhatCanBeReopened)
{
    TMainFormFileCommands commands(FHost);
    const QString session = TMainFormFileCommands::sessionFileName();
    FHost.brushFile = path(QStringLiteral("brushes.klb"));

    // No project: no file, even though the brush container has one, and an old file goes.
    QFile old(session);
    // A leftover from an earlier session. With no project open it has to go, or the next start
    // would bring back projects that were closed.
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    commands.writeSessionFile();
    EXPECT_FALSE(QFileInfo::exists(session));

    // A new project never saved, then one opened from a single image file.
    makeProject(2, 2, 1);
    QImage image(3, 3, QImage::Format_Indexed8);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    image.fill(1);
    const QString picture = path(QStringLiteral("single.png"));
    ASSERT_TRUE(image.save(picture, "PNG"));
    commands.openImageFileDialog.fileName = picture;
    ASSERT_TRUE(commands.LoadImage(false, true));
    ASSERT_EQ(projectCount(), 2);

    commands.writeSessionFile();
    ASSERT_TRUE(QFileInfo::exists(session));
    TMemIniFile ini(session, QStringConverter::Utf8);
    QStringList keys;
    ini.ReadSection(QStringLiteral("projects"), keys);
    // Only the opened picture gets an entry. The project that was never saved has no file to
    // reopen it from, so it appears in the count alone, which is 2.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("count"), QStringLiteral("project.image.1")}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("projects"), QStringLiteral("count"), QString()), QStringLiteral("2"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("projects"), QStringLiteral("project.image.1"), QString()), picture);
    EXPECT_EQ(ini.ReadString(QStringLiteral("brushes"), QStringLiteral("brushContainer"), QString()),
              FHost.brushFile);
}

TEST_F(FileCommandsTest, AppendedAnimationFramesFollowTheProjectAndUndoTakesThemAway)
{
    TMainFormFileCommands commands(FHost);
    TProject *source = makeProject(4, 3, 2);
    source->frameExportSettings.layerSelection = flsAll;
    const QString clip = path(QStringLiteral("more.gif"));
    FDialogs.queueFileName(clip, animationWriterIndex(QStringLiteral("gif")));
    ASSERT_TRUE(commands.saveAnimationFile(source, true));
    // Taken from the project that wrote the clip, as colours, because the GIF may store its
    // palette in another order.
    const std::vector<QRgb> clip1 = colors(*source, 1);
    const std::vector<QRgb> clip2 = colors(*source, 2);

    TProject *project = makeProject(4, 3, 3);
    // The last frame of the project itself. It is checked after each step, since it lies next to
    // the place where frames are added and removed.
    const std::vector<QRgb> own3 = colors(*project, 3);
    FDialogs.clearCalls();
    FDialogs.queueFileName(clip);
    commands.appendAnimationFile();
    EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(project->getFrameCount(), 5);
    EXPECT_EQ(colors(*project, 3), own3);
    EXPECT_EQ(colors(*project, 4), clip1);
    EXPECT_EQ(colors(*project, 5), clip2);

    // One undo takes away both appended frames, so the whole file is a single step. The redo has
    // to bring back their pictures and not only their number.
    TOperationUtil::executeStandardUndo(project);
    EXPECT_EQ(project->getFrameCount(), 3);
    EXPECT_EQ(colors(*project, 3), own3);
    TOperationUtil::executeStandardRedo(project);
    ASSERT_EQ(project->getFrameCount(), 5);
    EXPECT_EQ(colors(*project, 4), clip1);
    EXPECT_EQ(colors(*project, 5), clip2);
    TOperationUtil::executeStandardUndo(project);
    ASSERT_EQ(project->getFrameCount(), 3);

    // A file of another size: the frames keep the project's size.
    TProject *wide = makeProject(6, 2, 1);
    wide->frameExportSettings.layerSelection = flsAll;
    const QString wideClip = path(QStringLiteral("wide.gif"));
    FDialogs.queueFileName(wideClip, animationWriterIndex(QStringLiteral("gif")));
    ASSERT_TRUE(commands.saveAnimationFile(wide, true));
    // Making the wide project turned it into the current one, and appending works on the current
    // project, so the first project has to be chosen again.
    setCurrentProject(project);
    FDialogs.queueFileName(wideClip);
    commands.appendAnimationFile();
    ASSERT_EQ(project->getFrameCount(), 4);
    for (int32_t f = 1; f <= 4; ++f) {
        EXPECT_EQ(project->getFramePlane(f, fctIndexedColor)->width(), 4) << f;
        EXPECT_EQ(project->getFramePlane(f, fctIndexedColor)->height(), 3) << f;
    }
    // The overlap of the 6 x 2 picture with the 4 x 3 frame.
    const std::vector<QRgb> wideColors = colors(*wide, 1);
    const std::vector<QRgb> appended = colors(*project, 4);
    // The same pixel lies at different places in the two lists, as the rows are 4 and 6 long:
    // pixel (1, 1) is entry 5 of the appended frame and entry 7 of the wide one. Just the two rows
    // that the wide picture has are compared.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(appended[size_t(y * 4 + x)], wideColors[size_t(y * 6 + x)]) << x << "," << y;
    TOperationUtil::executeStandardUndo(project);
    EXPECT_EQ(project->getFrameCount(), 3);
    EXPECT_EQ(colors(*project, 3), own3);
}

TEST_F(FileCommandsTest, AppendedFramesTakeTheFilesDelaysAndTheProjectsFramesKeepTheirs)
{
    struct Case {
        const char *what;
        int32_t width;
        int32_t height;
    };
    // The project is 4 x 3; a file of another size is read beside the frames.
    const Case cases[] = {{"same size", 4, 3}, {"wider and lower", 6, 2}, {"larger", 9, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TMainFormFileCommands commands(FHost);
        TProject *source = makeProject(c.width, c.height, 2);
        source->frameExportSettings.layerSelection = flsAll;
        // The delays are counted like the frames, from 1; entry 0 belongs to no frame. The five
        // values in this test are all different, so a delay that ends up at the wrong frame shows.
        source->delays[1] = 70;
        source->delays[2] = 250;
        const QString clip = path(QStringLiteral("%1.gif").arg(QString::fromLatin1(c.what).replace(' ', '_')));
        FDialogs.queueFileName(clip, animationWriterIndex(QStringLiteral("gif")));
        ASSERT_TRUE(commands.saveAnimationFile(source, true));

        TProject *project = makeProject(4, 3, 3);
        project->delays[1] = 100;
        project->delays[2] = 110;
        project->delays[3] = 120;
        FDialogs.clearCalls();
        FDialogs.queueFileName(clip);
        commands.appendAnimationFile();
        EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(project->getFrameCount(), 5);
        const std::vector<uint16_t> expected{100, 110, 120, 70, 250};
        // Begins at entry 1 and takes five delays: the project's 100, 110 and 120, then 70 and 250
        // from the file. After the undo the first three have to stand alone again.
        EXPECT_EQ(std::vector<uint16_t>(project->delays.begin() + 1, project->delays.begin() + 6), expected);

        TOperationUtil::executeStandardUndo(project);
        ASSERT_EQ(project->getFrameCount(), 3);
        EXPECT_EQ(std::vector<uint16_t>(project->delays.begin() + 1, project->delays.begin() + 4),
                  std::vector<uint16_t>(expected.begin(), expected.begin() + 3));
        projectManager()->deleteProject(project);
        projectManager()->deleteProject(source);
    }
}

// The program keeps one reader per format for the whole run: opening an FLC file, whole or cut
// short, leaves no descriptor of it open behind.
TEST_F(FileCommandsTest, OpeningAnFlcFileLeavesNoDescriptorOnIt)
{
    // On Linux this folder holds a link for each descriptor the process has open. The name is made
    // canonical first, as the links give the resolved path and the temporary folder may itself be
    // reached through a link. The System filter keeps links in the listing whose target is not an
    // ordinary file.
    const auto isOpen = [](const QString &file) {
        const QString wanted = QFileInfo(file).canonicalFilePath();
        const QDir descriptors(QStringLiteral("/proc/self/fd"));
        for (const QFileInfo &descriptor : descriptors.entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden))
            if (descriptor.symLinkTarget() == wanted)
                return true;
        return false;
    };
    TMainFormFileCommands commands(FHost);
    TProject *source = makeProject(6, 4, 3);
    source->frameExportSettings.layerSelection = flsAll;
    const QString whole = path(QStringLiteral("walk.flc"));
    FDialogs.queueFileName(whole, animationWriterIndex(QStringLiteral("flc")));
    ASSERT_TRUE(commands.saveAnimationFile(source, true));
    const QString cut = path(QStringLiteral("cut.flc"));
    QFile cutFile(cut);
    ASSERT_TRUE(cutFile.open(QIODevice::WriteOnly));
    // An FLC header is 128 bytes long, so 160 bytes keep it whole and end shortly after it. The
    // reader accepts the file, opens it and then fails, which is the path where a descriptor is
    // easily left behind.
    cutFile.write(bytesOf(whole).left(160));
    // The search covers the descriptors of this very process, so the test has to close its own one
    // before it looks.
    cutFile.close();

    for (const QString &file : {whole, cut}) {
        SCOPED_TRACE(file.toStdString());
        const int32_t before = projectCount();
        commands.loadFile(file);
        // Only the whole file has to give a project. For the cut one the test makes no demand on
        // the result, just on the descriptor.
        if (file == whole) {
            ASSERT_EQ(projectCount(), before + 1);
            EXPECT_EQ(pixels(*currentProject, 3), pixels(*source, 3));
        }
        EXPECT_FALSE(isOpen(file));
    }
}

TEST_F(FileCommandsTest, ImportedImageReplacesTheActiveFrameAsOneUndoStep)
{
    TMainFormFileCommands commands(FHost);
    QImage image(4, 3, QImage::Format_Indexed8);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0)});
    image.fill(1);
    const QString picture = path(QStringLiteral("red.png"));
    ASSERT_TRUE(image.save(picture, "PNG"));

    TProject *project = makeProject(4, 3, 2);
    // The second frame is made active, so an import that always went into the first one would be
    // noticed by the untouched frame.
    project->setActiveFrameIndex(2);
    const std::vector<QRgb> before = colors(*project, 2);
    const std::vector<QRgb> untouched = colors(*project, 1);
    FDialogs.queueFileName(picture);
    commands.importImage();
    EXPECT_EQ(projectCount(), 1);
    // The 4 x 3 frame has 12 pixels, and the picture is red throughout.
    EXPECT_EQ(colors(*project, 2), std::vector<QRgb>(12, qRgb(255, 0, 0)));
    EXPECT_EQ(colors(*project, 1), untouched);
    EXPECT_EQ(project->timeLine()->getFrameSettings(2)->imageFileName, picture);

    TOperationUtil::executeStandardUndo(project);
    EXPECT_EQ(colors(*project, 2), before);

    // A larger image gives the frame its overlap; the frame keeps the project's size.
    QImage wide(6, 2, QImage::Format_Indexed8);
    wide.setColorTable({qRgb(0, 0, 0), qRgb(0, 0, 255)});
    wide.fill(1);
    const QString widePicture = path(QStringLiteral("wide.png"));
    ASSERT_TRUE(wide.save(widePicture, "PNG"));
    FDialogs.queueFileName(widePicture);
    commands.importImage();
    const TFrame *plane = project->getFramePlane(2, fctIndexedColor);
    ASSERT_EQ(plane->width(), 4);
    ASSERT_EQ(plane->height(), 3);
    const std::vector<QRgb> afterWide = colors(*project, 2);
    // Eight entries are rows 0 and 1 of the frame, 4 pixels each, which is as far as the 6 x 2
    // picture reaches. The two columns beyond the frame's width are cut off.
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(afterWide[size_t(i)], qRgb(0, 0, 255)) << i;
    TOperationUtil::executeStandardUndo(project);
    EXPECT_EQ(colors(*project, 2), before);

    // A locked layer takes nothing and says why.
    project->getLayerStack().getActiveLayer()->setLocked(true);
    FDialogs.clearCalls();
    commands.importImage();
    // The lock is checked before the file dialog, so the user does not choose a file in vain. No
    // name was queued for this call.
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckChooseFileName), 0u);
    EXPECT_EQ(errorTexts(),
              QStringList{getTextValue(QStringLiteral("STRING_CONST.layers.error.functionSkippedBecauseLayerIsLocked"))});
}

TEST_F(FileCommandsTest, SelectionFileRoundTrip)
{
    TMainFormFileCommands commands(FHost);
    TProject *project = makeProject(5, 4, 1);
    // Nothing to save without an active selection: no dialog.
    commands.saveSelection();
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckChooseFileName), 0u);

    ASSERT_TRUE(project->enablePixelSelection(true));
    TBooleanMap *map = project->pixelSelection()->map();
    map->clear();
    // Two single pixels at unequal positions, the second in the last column of the last row.
    // Swapped axes, a mirrored picture or a lost row end would move or drop one of them.
    map->setValue(1, 2);
    map->setValue(4, 3);
    FDialogs.queueFileName(path(QStringLiteral("sub")));
    commands.saveSelection();
    const QString file = path(QStringLiteral("sub.sel"));
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(appPresets.selectionFolder, FHome.path());

    // Emptied before loading, so the two pixels can only come back from the file.
    map->clear();
    FDialogs.queueFileName(file);
    commands.loadSelection();
    ASSERT_TRUE(project->pixelSelection()->active());
    // Fetched again, as loading may have given the selection another map than the one the old
    // pointer refers to.
    map = project->pixelSelection()->map();
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(map->getValue(x, y), (x == 1 && y == 2) || (x == 4 && y == 3)) << x << "," << y;

    // A damaged file shows the reader's error.
    QFile damaged(path(QStringLiteral("bad.sel")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // Starts with the two letters of a bitmap file and then ends, so the reader gets past the
    // signature before it has to give up.
    damaged.write("BMxx");
    damaged.close();
    FDialogs.clearCalls();
    FDialogs.queueFileName(damaged.fileName());
    commands.loadSelection();
    EXPECT_EQ(errorTexts().size(), 1);
}

TEST_F(FileCommandsTest, TrueColorImageWithAlphaKeepsAPaletteEntryForTransparency)
{
    TMainFormFileCommands commands(FHost);
    // 400 colours, the left column fully transparent.
    QImage image(20, 20, QImage::Format_ARGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            image.setPixel(x, y, x == 0 ? qRgba(0, 0, 0, 0) : qRgba(x * 12, y * 12, (x * 7 + y * 5) & 255, 255));
    const QString file = path(QStringLiteral("glass.png"));
    ASSERT_TRUE(image.save(file, "PNG"));

    commands.openImageFileDialog.fileName = file;
    ASSERT_TRUE(commands.LoadImage(false, true));
    TProject *project = currentProject;
    ASSERT_TRUE(project->isAlphaEnabled());
    // A negative value means that there is no transparent entry, and it would not do as an index
    // into the list below.
    const int32_t transparent = project->transparentColorIndex();
    ASSERT_GE(transparent, 0);
    const TFrame *plane = project->getFramePlane(1, fctIndexedColor);
    std::vector<bool> used(256, false);
    for (int32_t y = 0; y < 20; ++y) {
        EXPECT_EQ(plane->getPixel(0, y), transparent);
        // Marks the entries that visible pixels use. The colours outnumber the palette by far, so
        // the reduction is under pressure to use each entry it is allowed to.
        for (int32_t x = 1; x < 20; ++x)
            used[plane->getPixel(x, y)] = true;
    }
    // The visible colours leave the transparent colour's entry alone.
    EXPECT_FALSE(used[size_t(transparent)]);
    // The reader was told to make at most 255 colours, so no visible colour had to give way.
    QString error;
    // Gives back the reader that the load has used, as one reader per format serves the whole run.
    // That is why its colour count can still be read here: 256 from the presets less the one kept
    // for transparency.
    TImageFileAccessor *reader = fileAccessorManager()->getMatchingImageFileAccessor(file, error);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->quantizeColorCount(), 255);
}

TEST_F(FileCommandsTest, RecentFilesMenuShowsTheFirst25ExistingFiles)
{
    TMainFormFileCommands commands(FHost);
    QStringList files;
    for (int i = 0; i < 30; ++i) {
        // File number i is i + 1 pixels wide, so the width of an opened project tells which file
        // it came from.
        QImage image(1 + i, 1, QImage::Format_Indexed8);
        image.setColorTable({qRgb(0, 0, 0)});
        image.fill(0);
        files << path(QStringLiteral("r%1.png").arg(i));
        ASSERT_TRUE(image.save(files.last(), "PNG"));
    }
    recentFiles = files;
    // The missing file sits near the front. It has to be left out without using up one of the 25
    // places: the menu still ends with r24.png.
    recentFiles.insert(1, path(QStringLiteral("gone.png")));
    commands.updateRecentFilesMenu();
    EXPECT_EQ(FHost.recentMenu, files.mid(0, 25));

    // An entry opens the file at its position.
    commands.recentFileMenuItemClick(2);
    // The position counts in the menu as shown, without the missing file: entries 0, 1 and 2 are
    // r0, r1 and r2, and r2.png is 3 pixels wide.
    ASSERT_EQ(projectCount(), 1);
    EXPECT_EQ(currentProject->getWidth(), 3);
    // The positions run from 0 to 24, so 25 is the first one outside and must do nothing.
    commands.recentFileMenuItemClick(25);
    EXPECT_EQ(projectCount(), 1);
}

TEST_F(FileCommandsTest, SavingATileMapProjectSavesItsUnsavedConnectedProjects)
{
    // The tile-map wiring for this case only, taken away again whatever happens in it.
    struct TileMapWiring {
        TileMapWiring()
        {
            registerTileMapEngineHooks();
            registerProjectManagerOpenProjects();
        }
        ~TileMapWiring()
        {
            // The projects are closed while the hooks are still registered, as their tile-map
            // engines may need them on the way out; only then are the hooks taken away, in reverse
            // order. Being a destructor, this also runs when an ASSERT leaves the test early.
            setCurrentProject(nullptr);
            projectManager()->clear();
            unregisterProjectManagerOpenProjects();
            unregisterTileMapEngineHooks();
        }
    } wiring;
    TMainFormFileCommands commands(FHost);
    // A host, a connected project with a file and unsaved changes, one never saved, and one
    // without changes (it may still be saved: the new file name of the third changes its list).
    std::vector<TProject *> group;
    for (const char *name : {"host", "stored", "fresh", "clean"}) {
        TProject *p = projectManager()->createNewProject(16, 8, 1, false, false);
        ASSERT_NE(p, nullptr);
        p->projectType = ptTileMap;
        // Tiles of 8 x 8 in a picture of 16 x 8, so each map has two tiles side by side.
        ASSERT_TRUE(p->initTileMappingEnine(8, 8));
        p->setUid(QStringLiteral("uid-") + QString::fromLatin1(name));
        group.push_back(p);
    }
    TProject *host = group[0];
    TProject *stored = group[1];
    TProject *fresh = group[2];
    TProject *clean = group[3];
    ASSERT_TRUE(commands.saveProject(path(QStringLiteral("stored.klp")), stored, true));
    ASSERT_TRUE(commands.saveProject(path(QStringLiteral("clean.klp")), clean, true));
    // A bare name without a folder: this project has never been saved, and it is the one that must
    // bring up the file dialog.
    fresh->setFileName(QStringLiteral("Untitled 9"));
    TConnectedMapProjects list;
    // The list is built after the two saves, so it holds the file names the projects have by now.
    // Each project gets the same full list, so each knows the others.
    for (TProject *p : group)
        list.add(p->uid(), p->fileName());
    for (TProject *p : group)
        p->tileMapEngine()->connectedMapProjects().apply(list);
    // The marks are set at the very end, because saving and applying the lists may change them.
    for (TProject *p : {host, stored, fresh})
        p->setUnsavedChanges(true);
    clean->setUnsavedChanges(false);

    FDialogs.clearCalls();
    // One name for the whole run, and again without extension. The host gets its name as an
    // argument, and the stored project already has a file.
    FDialogs.queueFileName(path(QStringLiteral("fresh")));
    EXPECT_TRUE(commands.saveProject(path(QStringLiteral("host.klp")), host, true));
    // Only the project without a file asked for a name.
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckChooseFileName), 1u);
    for (TProject *p : group)
        EXPECT_FALSE(p->unsavedChanges()) << p->uid().toStdString();
    EXPECT_EQ(fresh->fileName(), path(QStringLiteral("fresh.klp")));
    EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().join(QLatin1Char('\n')).toStdString();
}

TEST(FileDialogFilterTest, RegistryPatternsBecomeQtFilters)
{
    struct Case {
        const char *pattern;
        const char *expected;
    };
    // The pattern is a row of pairs, description and mask, split at the bar. Each pair becomes one
    // Qt filter with its masks in brackets and separated by blanks, and the filters are joined by
    // two semicolons.
    const Case cases[] = {
        {"", ""},
        {"PNG image|*.png|", "PNG image (*.png)"},
        {"All known|*.png;*.gif|GIF|*.gif|", "All known (*.png *.gif);;GIF (*.gif)"},
        // A description without its mask is dropped.
        {"BMP|*.bmp|dangling", "BMP (*.bmp)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qtFileDialogFilter(QString::fromLatin1(c.pattern)), QString::fromLatin1(c.expected)) << c.pattern;
}

TEST_F(FileCommandsTest, EveryPictureFormatOpensAndSavesThroughTheCommands)
{
    // Saved with Save As under the type's own extension, opened again by its contents; lossy
    // formats only keep the size.
    // Tiles are read back as one strip, so their picture is a strip already; their palette holds
    // 5 bits a channel, so only the size is compared.
    const struct {
        const char *typeId;
        bool animation;
        bool lossless;
        int32_t width, height;
    } cases[] = {{"pcx", false, true, 16, 16},   {"cut", false, true, 16, 16}, {"jpg", false, false, 16, 16},
                 {"tga", false, true, 16, 16},   {"tga24", false, true, 16, 16}, {"ico", false, true, 32, 32},
                 {"lbm", false, true, 16, 16},   {"iff", false, true, 16, 16}, {"gbcel", false, false, 32, 8},
                 {"spr", true, true, 16, 16},    {"ani", true, true, 32, 32},  {"avi", true, false, 16, 16}};
    for (const auto &c : cases) {
        const QString typeId = QString::fromLatin1(c.typeId);
        SCOPED_TRACE(c.typeId);
        TMainFormFileCommands commands(FHost);
        TProject *project = makeProject(c.width, c.height, 1);
        const std::vector<QRgb> expected = colors(*project, 1);
        // The name has no extension, so the writer adds its own. The type in the name keeps
        // formats with the same extension apart, as with tga and tga24.
        const QString file = path(QStringLiteral("picture-") + typeId);
        if (c.animation) {
            const int32_t index = animationWriterIndex(typeId);
            ASSERT_GT(index, 0);
            FDialogs.queueFileName(file, index);
            ASSERT_TRUE(commands.saveAnimationFile(project, true)) << errorTexts().join(QLatin1Char(' ')).toStdString();
        } else {
            const int32_t index = imageWriterIndex(typeId);
            ASSERT_GT(index, 0);
            writeImage(commands, project, file, typeId);
        }
        // The writer index counts from 1 for the dialog, so 1 is taken off again to find the
        // accessor and ask it for its extension.
        const QString written = changeFileExtension(
            file, c.animation ? fileAccessorManager()->animationWriteFileAccessors()[size_t(animationWriterIndex(typeId) - 1)]->getFileExtension()
                              : fileAccessorManager()->imageWriteFileAccessors()[size_t(imageWriterIndex(typeId) - 1)]->getFileExtension());
        ASSERT_TRUE(QFileInfo::exists(written)) << written.toStdString();
        const int32_t before = projectCount();
        commands.loadFile(written);
        ASSERT_EQ(projectCount(), before + 1) << errorTexts().join(QLatin1Char('\n')).toStdString();
        TProject *opened = currentProject;
        // Both projects are open at this point. Comparing the source with itself would always
        // succeed, so it is made sure that the load has produced another one.
        ASSERT_NE(opened, project);
        EXPECT_EQ(opened->getWidth(false), c.width);
        EXPECT_EQ(opened->getHeight(false), c.height);
        if (c.lossless) {
            EXPECT_EQ(colors(*opened, 1), expected);
        }
        // The current project is let go before it is deleted, so the global never points at a
        // deleted project.
        setCurrentProject(nullptr);
        projectManager()->deleteProject(opened);
        projectManager()->deleteProject(project);
    }
}

// The AVI compression is asked by every Save As, under the same name or another; Save keeps the
// choice.
TEST_F(FileCommandsTest, SaveAsOfAnAviAsksForTheCompressionAgainAndSaveKeepsIt)
{
    int asked = 0;
    // Stands in for the dialog: it counts and confirms without changing an option. What matters
    // here is how often it is asked, not what is chosen.
    registerAviCompressionDialog([&asked](TAVICompressOptions &, const std::vector<TVideoEncoderChoice> &) {
        ++asked;
        return int32_t(mrOk);
    });
    TMainFormFileCommands commands(FHost);
    TProject *project = makeProject(16, 16, 2);
    const int32_t index = animationWriterIndex(QStringLiteral("avi"));
    ASSERT_GT(index, 0);
    const QString first = path(QStringLiteral("first.avi"));
    FDialogs.queueFileName(first, index);
    ASSERT_TRUE(commands.saveAnimationFile(project, true));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(project->AviCompressOptionsDefined);
    // A plain Save finds the choice defined and must not ask, so the count stays where it is.
    ASSERT_TRUE(commands.saveAnimationFile(project, false));
    EXPECT_EQ(asked, 1) << "Save asked again";
    FDialogs.queueFileName(first, index);
    // Saving onto an existing file brings up the question about overwriting, so an answer is
    // queued for it. The later save under a new name needs none.
    FDialogs.queueMessageResult(mrYes); // overwrite
    ASSERT_TRUE(commands.saveAnimationFile(project, true));
    EXPECT_EQ(asked, 2) << "Save As onto the same file kept the old choice";
    FDialogs.queueFileName(path(QStringLiteral("second.avi")), index);
    ASSERT_TRUE(commands.saveAnimationFile(project, true));
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(project->AviCompressOptionsDefined);
    ASSERT_TRUE(commands.saveAnimationFile(project, false));
    EXPECT_EQ(asked, 3);
    // The registration is global while the handler refers to the counter of this test, so it has
    // to be gone before the counter is.
    registerAviCompressionDialog(nullptr);
    projectManager()->deleteProject(project);
}

// The compression dialog as the save command shows it: the installed codecs, the choice a project
// file kept (under another code of its codec) shown again, and what the user confirms is what the
// file is written with and what the project keeps. Cancel writes nothing.
TEST_F(FileCommandsTest, TheAviCompressionDialogOffersTheInstalledCodecsAndTheKeptChoice)
{
    // Real widgets are shown and clicked here, which needs a running widget application; most
    // tests of this fixture get by with scripted dialogs.
    ASSERT_NE(widgetTestApplication(), nullptr);
    // The codes hold four characters with the first in the lowest byte: 0x34504D46 is 46 4D 50 34
    // in the file, which reads FMP4. Encoders depend on the installed libraries, so the test is
    // skipped without them and does not fail.
    if (!TVideoEncoder::canEncode(0x34504D46u) || !TVideoEncoder::canEncode(0x55594648u))
        GTEST_SKIP() << "the installed codec libraries have no MPEG-4 part 2 or HuffYUV encoder";
    registerAviCompressionOptionsDialog();
    TMainFormFileCommands commands(FHost);
    TProject *project = makeProject(32, 24, 3);
    TAVICompressOptions &options = project->AviCompressOptions;
    options.fccHandler = 0x44495658u; // "XVID": how another program names MPEG-4 part 2
    // The quality is kept in hundredths of a percent: 5000 shows as 50 in the dialog, and the 80
    // typed below comes back as 8000.
    options.dwQuality = 5000;
    options.dwKeyFrameEvery = 2;
    options.dwFlags = TAVICompressOptions::AVICOMPRESSF_VALID | TAVICompressOptions::AVICOMPRESSF_KEYFRAMES;
    // The options are filled in but count as not yet chosen. The dialog is expected to start with
    // them all the same.
    project->AviCompressOptionsDefined = false;
    const int32_t index = animationWriterIndex(QStringLiteral("avi"));
    ASSERT_GT(index, 0);

    // Runs the handler on the dialog once it is shown, from the event loop of its exec.
    int shown = 0;
    QTimer poll;
    // The save blocks in the dialog's exec, so the test cannot act after the call. A timer without
    // delay fires from the dialog's own event loop instead and comes back until the dialog is
    // visible.
    poll.setInterval(0);
    std::function<void(TDlgAviCompression &)> answer;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<TDlgAviCompression *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before the answer runs, since the simulated input may process events and would
        // otherwise start a second answer. For that reason poll.start() has to be called anew
        // before each save.
        poll.stop();
        ++shown;
        answer(*dialog);
    });
    const auto items = [](const TDlgAviCompression &dialog) {
        QStringList texts;
        for (int i = 0; i < dialog.ComboCodec->count(); ++i)
            texts << dialog.ComboCodec->itemText(i);
        return texts;
    };
    // The stream's codec and the key-frame flags of the index, as written.
    const auto written = [](const QString &file, QByteArray &handler, QList<uint32_t> &keyFlags) {
        const QByteArray bytes = bytesOf(file);
        // Behind the letters strh come four bytes of size and four of stream type, so the codec's
        // code is found 12 bytes on.
        const qsizetype strh = bytes.indexOf("strh");
        handler = strh > 0 ? bytes.mid(strh + 12, 4) : QByteArray();
        keyFlags.clear();
        // Searched from the end, because the index follows the picture data and the same four
        // letters might occur by chance in the frames.
        const qsizetype idx1 = bytes.lastIndexOf("idx1");
        // Skips the name and the size of the index, 8 bytes, then takes entries of 16 bytes. The
        // flags stand 4 bytes into an entry, lowest byte first, and 0x10 marks a key frame.
        // Without an index the loop does not start and the list stays empty.
        for (qsizetype at = idx1 + 8; idx1 > 0 && at + 16 <= bytes.size(); at += 16)
            keyFlags << (uint8_t(bytes[at + 4]) & 0x10u);
    };

    answer = [&](TDlgAviCompression &dialog) {
        const QStringList offered = items(dialog);
        // Exactly one entry for each codec: a codec that is known under several codes must not be
        // offered several times.
        for (const char *codec : {"(FMP4)", "(HFYU)", "(FFV1)"})
            EXPECT_TRUE(offered.filter(QLatin1String(codec)).size() == 1) << codec;
        EXPECT_TRUE(offered.contains(getTextValue(QStringLiteral("STRING_CONST.fileio.aviCompression.uncompressed"))));
        EXPECT_TRUE(offered.contains(getTextValue(QStringLiteral("STRING_CONST.fileio.aviCompression.motionJpeg"))));
        // The project kept XVID, which is not offered under that name. The dialog has to recognise
        // the same codec and select its FMP4 entry.
        EXPECT_TRUE(dialog.ComboCodec->currentText().endsWith(QLatin1String("(FMP4)")))
            << dialog.ComboCodec->currentText().toStdString();
        EXPECT_TRUE(dialog.SpinEditQuality->isEnabled());
        EXPECT_EQ(dialog.SpinEditQuality->value(), 50);
        EXPECT_TRUE(dialog.CheckBoxKeyFrames->isEnabled());
        EXPECT_TRUE(dialog.CheckBoxKeyFrames->isChecked());
        EXPECT_EQ(dialog.SpinEditKeyFrames->value(), 2);
        EXPECT_TRUE(dialog.CheckBoxDataRate->isEnabled());
        // The flags set above include key frames but no data rate, so this box can be used and is
        // not ticked.
        EXPECT_FALSE(dialog.CheckBoxDataRate->isChecked());
        dialog.SpinEditQuality->setFocus();
        // Selects the old 50, so that the typed digits replace it and are not added to it.
        dialog.SpinEditQuality->selectAll();
        QTest::keyClicks(dialog.SpinEditQuality, QStringLiteral("80"));
        QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
    };
    const QString first = path(QStringLiteral("first.avi"));
    FDialogs.queueFileName(first, index);
    poll.start();
    ASSERT_TRUE(commands.saveAnimationFile(project, true)) << errorTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(project->AviCompressOptionsDefined);
    // What is kept is the code of the entry the user confirmed, no longer the one another program
    // had put there.
    EXPECT_EQ(options.fccHandler, 0x34504D46u); // "FMP4"
    EXPECT_EQ(options.dwQuality, 8000u);
    EXPECT_EQ(options.dwKeyFrameEvery, 2u);
    EXPECT_TRUE(options.dwFlags & TAVICompressOptions::AVICOMPRESSF_KEYFRAMES);
    QByteArray handler;
    QList<uint32_t> keyFlags;
    written(first, handler, keyFlags);
    EXPECT_EQ(handler, QByteArray("FMP4"));
    // A key frame every 2 frames makes the first and the third of the three frames key frames, and
    // the one between them depends on the first.
    EXPECT_EQ(keyFlags, (QList<uint32_t>{0x10, 0, 0x10}));

    // Another name: the kept choice is offered again; HuffYUV is lossless and codes every frame
    // alone, so it has none of the settings.
    answer = [&](TDlgAviCompression &dialog) {
        EXPECT_TRUE(dialog.ComboCodec->currentText().endsWith(QLatin1String("(FMP4)")));
        dialog.ComboCodec->setFocus();
        const QStringList offered = items(dialog);
        // If no entry matches, value(0) is an empty text, which the list does not contain, so the
        // index is -1 and the next line reports it.
        const int wanted = int(offered.indexOf(offered.filter(QLatin1String("(HFYU)")).value(0)));
        ASSERT_GE(wanted, 0);
        // Moves with the arrow keys like a user, so the dialog reacts to real changes of the
        // selection. The number of key presses is limited by the length of the list; a box that
        // ignores the keys ends in a failed check and not in an endless loop.
        for (int i = 0; i < offered.size() && dialog.ComboCodec->currentIndex() != wanted; ++i)
            QTest::keyClick(dialog.ComboCodec, dialog.ComboCodec->currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
        EXPECT_EQ(dialog.ComboCodec->currentIndex(), wanted);
        EXPECT_FALSE(dialog.SpinEditQuality->isEnabled());
        EXPECT_FALSE(dialog.CheckBoxKeyFrames->isEnabled());
        EXPECT_FALSE(dialog.CheckBoxDataRate->isEnabled());
        QTest::mouseClick(dialog.OkBtn, Qt::LeftButton);
    };
    const QString second = path(QStringLiteral("second.avi"));
    FDialogs.queueFileName(second, index);
    poll.start();
    ASSERT_TRUE(commands.saveAnimationFile(project, true)) << errorTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(options.fccHandler, 0x55594648u); // "HFYU"
    written(second, handler, keyFlags);
    EXPECT_EQ(handler, QByteArray("HFYU"));
    // Each frame is coded for itself, so all three are key frames, whatever interval was left in
    // the options from before.
    EXPECT_EQ(keyFlags, (QList<uint32_t>{0x10, 0x10, 0x10}));

    // Escape cancels: nothing is written, the choice stays, and a cancel is no error to show.
    answer = [&](TDlgAviCompression &dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); };
    const QString third = path(QStringLiteral("third.avi"));
    FDialogs.clearCalls();
    FDialogs.queueFileName(third, index);
    poll.start();
    EXPECT_FALSE(commands.saveAnimationFile(project, true));
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(errorTexts(), QStringList{});
    EXPECT_FALSE(QFileInfo::exists(third));
    // The choice no longer counts as confirmed, but the codec of the last save is still in the
    // options, so it can be shown again.
    EXPECT_FALSE(project->AviCompressOptionsDefined);
    EXPECT_EQ(options.fccHandler, 0x55594648u);
    unregisterAviCompressionOptionsDialog();
    projectManager()->deleteProject(project);
}

// An AVI file of a few kilobytes may claim frames no memory could hold. Opening it shows why it
// cannot be loaded, and no project of that size is made; other projects stay as they were.
TEST_F(FileCommandsTest, AviWhoseFramesCannotFitIsRefusedWithTheReason)
{
    using namespace aviTestFiles;
    // Pretends that 2 GiB are free, so the outcome does not depend on the machine. TearDown takes
    // the override back.
    TProjectManager::setAvailableMemoryOverride(int64_t(2) << 30);
    TMainFormFileCommands commands(FHost);
    TProject *existing = makeProject(4, 4, 1);
    TAviSpec huge;
    huge.width = 30000;
    huge.height = 20000;
    const QString file = path(QStringLiteral("claims.avi"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Forty frame chunks without any data. The file is tiny, and only its header speaks of
        // 30000 x 20000 pixels.
        f.write(aviFile(huge, QList<QByteArray>(40, frameChunk(QByteArray()))));
    }
    // Makes sure that the refusal can only come from the claimed size, not from the size of the
    // file.
    ASSERT_LT(QFileInfo(file).size(), 4096);
    FDialogs.clearCalls();
    FHost.switched.clear();

    commands.loadFile(file);

    // One byte per pixel for the 40 frames and the reader's working copies, rounded up to whole
    // MiB by adding one byte less than a MiB before the shift. A frame has 600000000 bytes, so the
    // 40 alone come to 22889 MiB. The sum needs 64 bits, hence the cast of the first factor.
    const int64_t neededMiB = (int64_t(30000) * 20000 * (40 + TAVI::workingFrameCopies) + (1 << 20) - 1) >> 20;
    EXPECT_EQ(errorTexts(), QStringList{getTextValueWithArgs(
                                QStringLiteral("STRING_CONST.fileio.error.aviTooLargeToLoad"),
                                {"40", "30000", "20000", QString::number(neededMiB), "2048"})});
    EXPECT_EQ(projectCount(), 1);
    EXPECT_EQ(currentProject, existing);
    EXPECT_TRUE(FHost.switched.empty());
}

// An AVI whose frames are wider or taller than any frame can be names the limit, as the picture
// formats do.
TEST_F(FileCommandsTest, AviBeyondTheFrameSizeLimitNamesTheLimit)
{
    using namespace aviTestFiles;
    TMainFormFileCommands commands(FHost);
    // One side over the limit at a time, with the other small. Each picture has only 640000
    // pixels, so the memory is no reason to refuse it and both sides must be checked for
    // themselves.
    for (const auto &[width, height] : {std::pair{40000, 16}, std::pair{16, 40000}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        TAviSpec wide;
        wide.width = width;
        wide.height = height;
        const QString file = path(QStringLiteral("beyond-%1x%2.avi").arg(width).arg(height));
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(aviFile(wide, QList<QByteArray>(2, frameChunk(QByteArray()))));
        }
        FDialogs.clearCalls();
        commands.loadFile(file);
        EXPECT_EQ(errorTexts(), QStringList{getTextValueWithArgs(QStringLiteral("STRING_CONST.imageio.error.tooLarge"),
                                                                 {QString::number(TFrame::maxFrameSize)})});
        // Nothing was made before the refusal, and no project was open before either.
        EXPECT_EQ(projectCount(), 0);
    }
}

// A file whose header states a size beyond the frame limit is refused with the one message that
// names the limit, whatever its format: a picture saved through the commands gets the size
// patched into its header and is opened again.
TEST_F(FileCommandsTest, EveryReaderNamesTheSizeLimitForAnOversizedPicture)
{
    const auto put16le = [](QByteArray &b, qsizetype at, uint32_t v) {
        b[at] = char(v);
        b[at + 1] = char(v >> 8);
    };
    const auto put16be = [](QByteArray &b, qsizetype at, uint32_t v) {
        b[at] = char(v >> 8);
        b[at + 1] = char(v);
    };
    const auto put32le = [](QByteArray &b, qsizetype at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char(v >> (8 * i));
    };
    const auto put32be = [](QByteArray &b, qsizetype at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char(v >> (8 * (3 - i)));
    };
    // The width in the bitmap header of the icon whose directory starts at base.
    const auto iconWidth = [&put32le](QByteArray &b, qsizetype base, uint32_t v) {
        // An icon file has 6 bytes of header and then entries of 16 bytes, whose last four give
        // the place of the image. For the first entry these are the bytes 18 to 21, lowest first.
        // The width stands 4 bytes into the bitmap header found there.
        const auto *p = reinterpret_cast<const uint8_t *>(b.constData()) + base + 18;
        const qsizetype image = qsizetype(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
        put32le(b, base + image + 4, v);
    };
    // Formats of 16-bit sizes get 40000, the others 100000.
    // The picture is saved by the writer of typeId (of writer when given), patched, and opened
    // under the file name ending in extension (the writer's own when empty).
    const struct {
        const char *typeId;
        bool animation;
        // Overwrites the size in place, at the offset and in the byte order of the format: in a
        // BMP the width is at byte 18 with the lowest byte first, in a PNG at byte 16 with the
        // highest first. PCX stores the number of the last column, so 39999 there means a width of
        // 40000. The fli row also changes the type mark, as its file is written as an FLC.
        std::function<void(QByteArray &)> patch;
        const char *writer = nullptr;
        const char *extension = "";
    } cases[] = {
        {"bmp", false, [&](QByteArray &b) { put32le(b, 18, 100000); }},
        {"pcx", false, [&](QByteArray &b) { put16le(b, 8, 39999); }},
        {"cut", false, [&](QByteArray &b) { put16le(b, 0, 40000); }},
        {"tga", false, [&](QByteArray &b) { put16le(b, 12, 40000); }},
        {"gif", false, [&](QByteArray &b) { put16le(b, 6, 40000); }},
        {"ico", false, [&](QByteArray &b) { iconWidth(b, 0, 100000); }},
        {"lbm", false, [&](QByteArray &b) { put16be(b, 20, 40000); }},
        {"iff", false, [&](QByteArray &b) { put16be(b, 20, 40000); }},
        {"png", false, [&](QByteArray &b) { put32be(b, 16, 100000); }},
        {"spr", true, [&](QByteArray &b) { put16le(b, 5, 40000); }},
        {"flc", true, [&](QByteArray &b) { put16le(b, 8, 40000); }},
        {"fli", true, [&](QByteArray &b) { put16le(b, 4, 0xAF11); put16le(b, 8, 40000); }, "flc", "fli"},
        {"ani", true, [&](QByteArray &b) { iconWidth(b, b.indexOf("icon") + 8, 100000); }},
    };
    const QString expected = getTextValueWithArgs(QStringLiteral("STRING_CONST.imageio.error.tooLarge"),
                                                  {QString::number(TFrame::maxFrameSize)});
    // Guards the comparison itself: should the text be missing or lose its placeholder, expected
    // and shown message could agree without naming the limit.
    ASSERT_TRUE(expected.contains(QStringLiteral("32768"))) << expected.toStdString();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typeId);
        const QString typeId = QString::fromLatin1(c.writer ? c.writer : c.typeId);
        ASSERT_GT(c.animation ? animationWriterIndex(typeId) : imageWriterIndex(typeId), 0);
        TMainFormFileCommands commands(FHost);
        TProject *project = makeProject(32, 32, c.animation ? 2 : 1);
        const QString file = path(QStringLiteral("large-") + QString::fromLatin1(c.typeId));
        if (c.animation) {
            FDialogs.queueFileName(file, animationWriterIndex(typeId));
            ASSERT_TRUE(commands.saveAnimationFile(project, true)) << errorTexts().join(QLatin1Char(' ')).toStdString();
        } else {
            writeImage(commands, project, file, typeId);
        }
        QString written =
            changeFileExtension(file, c.animation ? fileAccessorManager()
                                                        ->animationWriteFileAccessors()[size_t(animationWriterIndex(typeId) - 1)]
                                                        ->getFileExtension()
                                                  : fileAccessorManager()
                                                        ->imageWriteFileAccessors()[size_t(imageWriterIndex(typeId) - 1)]
                                                        ->getFileExtension());
        QByteArray bytes = bytesOf(written);
        // An unreadable file also gives an empty array, and patching that would write outside it.
        ASSERT_FALSE(bytes.isEmpty());
        c.patch(bytes);
        // Removed under the old name, since the next step may change the extension and the
        // unpatched file should not lie beside the new one.
        QFile::remove(written);
        if (*c.extension)
            written = changeFileExtension(written, QString::fromLatin1(c.extension));
        QFile out(written);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        const int32_t before = projectCount();
        FDialogs.clearCalls();

        commands.loadFile(written);

        EXPECT_EQ(errorTexts(), QStringList{expected});
        // Compared with the count before, because the project that wrote the file is still open.
        EXPECT_EQ(projectCount(), before);
        setCurrentProject(nullptr);
        projectManager()->deleteProject(project);
    }

    // The IFF animation has no writer: its header is written out by hand.
    QByteArray anim = QByteArrayLiteral("FORM") + QByteArray(4, '\0') + QByteArrayLiteral("ANIM");
    QByteArray form = QByteArrayLiteral("ILBM") + QByteArrayLiteral("BMHD") + QByteArray(4, '\0') + QByteArray(20, '\0') +
                      QByteArrayLiteral("CMAP") + QByteArray(4, '\0') + QByteArray(6, '\x40');
    // In form, the name ILBM takes bytes 0 to 3 and the BMHD chunk starts at 4, so its size is at
    // 8 and its data at 12: width, height and, 8 bytes on, the number of planes. After these 20
    // bytes comes CMAP at 32 with its size at 36.
    put32be(form, 8, 20);
    put16be(form, 12, 40000);
    put16be(form, 14, 10);
    form[12 + 8] = 8; // planes
    put32be(form, 12 + 20 + 4, 6);
    anim += QByteArrayLiteral("FORM") + QByteArray(4, '\0') + form;
    // The sizes are filled in from the inside out. The inner FORM starts at 12, so its size is at
    // 16 and counts the 46 bytes of form; the outer one at 4 counts all that follows it, 66 - 8 =
    // 58.
    put32be(anim, 16, uint32_t(form.size()));
    put32be(anim, 4, uint32_t(anim.size() - 8));
    const QString file = path(QStringLiteral("large-anim.iff"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(anim);
    out.close();
    FDialogs.clearCalls();
    {
        TMainFormFileCommands commands(FHost);
        commands.loadFile(file);
    }
    EXPECT_EQ(errorTexts(), QStringList{expected});
    EXPECT_EQ(projectCount(), 0);
}

// Animated cursors and IFF animations are read whole, and their few header bytes size the
// frames: a file the memory cannot hold, or frames it cannot hold, are refused with the sizes
// named before anything is made; the open projects stay as they were.
TEST_F(FileCommandsTest, AnimationsReadWholeAreBoundByTheMemoryAvailable)
{
    const auto be16 = [](uint32_t v) { return QByteArray(1, char(v >> 8)) + char(v); };
    const auto be32 = [&be16](uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); };
    const auto chunk = [&be32](const char *id, const QByteArray &data) {
        // The size counts the data alone. An odd length gets one zero byte more, since IFF chunks
        // start at even places; this padding is not part of the stated size.
        QByteArray out = QByteArray(id, 4) + be32(uint32_t(data.size())) + data;
        return data.size() & 1 ? out + '\0' : out;
    };
    // An IFF animation of count frames (the key frame and count - 1 empty deltas) of w x h,
    // one bit plane, uncompressed.
    const auto iffAnimation = [&](int32_t w, int32_t h, int32_t count) {
        // The 20 bytes of the bitmap header: the size, four bytes of position, one plane, three
        // zero bytes that include the compression, the transparent colour and the aspect ratio,
        // then the size again for the page.
        const QByteArray header = be16(uint32_t(w)) + be16(uint32_t(h)) + QByteArray(4, '\0') + char(1) +
                                  QByteArray(3, '\0') + QByteArray("\x00\x00\x01\x01", 4) + be16(uint32_t(w)) +
                                  be16(uint32_t(h));
        // A row is rounded up to whole words of 16 pixels: 16 pixels take 2 bytes, 17 would take
        // 4, and 32768 take 4096.
        const qsizetype rowBytes = ((w + 15) / 16) * 2;
        // At most four rows of picture data are written, whatever the height. The file claiming
        // 32768 x 32768 thus carries 16384 bytes of them and stays small.
        QByteArray forms = chunk("FORM", QByteArrayLiteral("ILBM") + chunk("BMHD", header) +
                                             chunk("CMAP", QByteArray(6, '\x7f')) +
                                             chunk("BODY", QByteArray(rowBytes * std::min(h, 4), '\x55')));
        QByteArray delta = chunk("ANHD", QByteArray(1, '\x05') + QByteArray(39, '\0')) + chunk("DLTA", QByteArray(64, '\0'));
        for (int32_t f = 1; f < count; ++f)
            forms += chunk("FORM", QByteArrayLiteral("ILBM") + delta);
        return chunk("FORM", QByteArrayLiteral("ANIM") + forms);
    };
    // An animated cursor of two 32 x 32 frames saved through the commands; claimed sets the size
    // its icons' headers state.
    const auto animatedCursor = [&](int32_t claimed) {
        TMainFormFileCommands commands(FHost);
        TProject *project = makeProject(32, 32, 2);
        const QString file = path(QStringLiteral("cursor.ani"));
        // This runs twice under the same name. Without the removal the second save would meet the
        // file of the first and might ask about overwriting it.
        QFile::remove(file);
        FDialogs.queueFileName(file, animationWriterIndex(QStringLiteral("ani")));
        EXPECT_TRUE(commands.saveAnimationFile(project, true));
        setCurrentProject(nullptr);
        projectManager()->deleteProject(project);
        QByteArray bytes = bytesOf(file);
        // Goes through each icon of the file, one per frame. The data begins 8 bytes behind the
        // letters, after the size of the chunk.
        for (qsizetype at = bytes.indexOf("icon"); at >= 0; at = bytes.indexOf("icon", at + 4)) {
            const qsizetype icon = at + 8;
            const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData()) + icon + 18;
            const qsizetype image = icon + qsizetype(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
            for (int i = 0; i < 4; ++i) {
                bytes[image + 4 + i] = char(uint32_t(claimed) >> (8 * i));
                // The height in an icon's bitmap header counts the picture and its mask together,
                // so it is twice the height of the frame.
                bytes[image + 8 + i] = char(uint32_t(2 * claimed) >> (8 * i));
            }
        }
        return bytes;
    };
    constexpr int64_t mebibyte = int64_t(1) << 20;
    const QByteArray cursor = animatedCursor(32);
    // A frame of 32768 x 32768 takes 1024 MiB. The cursor's two frames come to 2048 and the
    // message names 3073; the three of the IFF file come to 3072 and it names 4097, in both cases
    // one frame and 1 MiB more. The padded files are filled with zeros to exactly 3 MiB, and there
    // the file itself is too large for the 2 MiB.
    const struct {
        const char *what;
        QString fileName;
        QByteArray bytes;
        int64_t available;
        QString error; // the reason shown
    } cases[] = {
        {"cursor whose icons claim 32768 x 32768", QStringLiteral("claims.ani"), animatedCursor(32768), 2048 * mebibyte,
         getTextValueWithArgs(QStringLiteral("STRING_CONST.fileio.error.framesTooLargeToLoad"),
                              {"2", "32768", "32768", "3073", "2048"})},
        {"IFF animation of frames of 32768 x 32768", QStringLiteral("claims.iff"), iffAnimation(32768, 32768, 3),
         2048 * mebibyte,
         getTextValueWithArgs(QStringLiteral("STRING_CONST.fileio.error.framesTooLargeToLoad"),
                              {"3", "32768", "32768", "4097", "2048"})},
        {"cursor of 3 MiB with 2 MiB free", QStringLiteral("padded.ani"), cursor + QByteArray(3 * mebibyte - cursor.size(), '\0'),
         2 * mebibyte,
         getTextValueWithArgs(QStringLiteral("STRING_CONST.fileio.error.fileTooLargeToLoad"), {"3", "2"})},
        {"IFF animation of 3 MiB with 2 MiB free", QStringLiteral("padded.iff"),
         iffAnimation(16, 4, 2) + QByteArray(3 * mebibyte - iffAnimation(16, 4, 2).size(), '\0'), 2 * mebibyte,
         getTextValueWithArgs(QStringLiteral("STRING_CONST.fileio.error.fileTooLargeToLoad"), {"3", "2"})},
    };
    TMainFormFileCommands commands(FHost);
    TProject *existing = makeProject(4, 4, 1);
    // Marked as changed, so that the check in the loop would notice a failed load that resets the
    // flag of the open project.
    existing->setUnsavedChanges(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path(c.fileName);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        out.close();
        TProjectManager::setAvailableMemoryOverride(c.available);
        FDialogs.clearCalls();
        FHost.switched.clear();

        commands.loadFile(file);

        EXPECT_EQ(errorTexts(), QStringList{c.error});
        EXPECT_EQ(projectCount(), 1);
        EXPECT_EQ(currentProject, existing);
        EXPECT_TRUE(existing->unsavedChanges());
        EXPECT_TRUE(FHost.switched.empty());
    }
    // With the memory there, the same files open.
    TProjectManager::setAvailableMemoryOverride(-1);
    // The counterpart to the refusals: the same padded files are valid, and the zeros behind their
    // contents do not disturb the readers. Only the memory kept them out before.
    for (const QString &name : {QStringLiteral("padded.ani"), QStringLiteral("padded.iff")}) {
        SCOPED_TRACE(name.toStdString());
        FDialogs.clearCalls();
        commands.loadFile(path(name));
        EXPECT_TRUE(errorTexts().isEmpty()) << errorTexts().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(projectCount(), 2);
        // If the load failed, the current project is still the existing one, and deleting that
        // would spoil the next round. The opened project is closed, so the count of 2 holds for
        // the second file too.
        if (currentProject != existing) {
            TProject *opened = currentProject;
            setCurrentProject(existing);
            projectManager()->deleteProject(opened);
        }
    }
}

} // namespace
