// The program run as the desktop's thumbnailer: "karvell --thumbnail <project> <png> <size>".

#include <gtest/gtest.h>

#include "../ProgramFixture.h"
#include "../ProgramTestHome.h"
#include "../ZipMembers.h"
#include "../core/WidgetTestApplication.h"

#include "core/GlobalDefinitions.h"
#include "core/TextTable.h"
#include "core/SharedGlobalUIValues.h"
#include "fileio/BrushContainer.h"
#include "fileio/ProjectFile.h"
#include "fileio/ProjectManager.h"
#include "image/Frame.h"
#include "image/BaseBitmap.h"
#include "image/FramePlanes.h"
#include "painting/BitmapBrush.h"
#include "platform/ZipTools.h"
#include "project/CurrentProject.h"
#include "project/LayerEffects.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "render/LayerRenderer.h"
#include "render/StrokeEffect.h"
#include "shell/Thumbnailer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <csignal>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QRgb red = 0xFFFF0000u;
constexpr QRgb blue = 0xFF0000FFu;

QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void putUint32(QByteArray &bytes, qsizetype at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

// The process's address space is capped, at most a few GiB beyond what it has mapped
// (AddressSanitizer's own reservations count into both).
void expectAddressSpaceCapped(qint64 pid)
{
    const QString process = QStringLiteral("/proc/%1/").arg(pid);
    QFile limits(process + QStringLiteral("limits"));
    QFile statm(process + QStringLiteral("statm"));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    ASSERT_TRUE(statm.open(QIODevice::ReadOnly));
    qint64 cap = -1;
    for (const QByteArray &line : limits.readAll().split('\n'))
        if (line.startsWith("Max address space"))
            cap = line.mid(26).simplified().split(' ').value(0).toLongLong(); // "unlimited" gives 0
    const qint64 mapped = statm.readAll().split(' ').value(0).toLongLong() * ::sysconf(_SC_PAGESIZE);
    EXPECT_GT(cap, mapped) << "the cap " << cap;
    EXPECT_LE(cap - mapped, qint64(8) << 30);
}

// Waits, on the file system's notifications (two minutes at most), until a private folder in the
// temporary folder holds the folder of a load: the thumbnailer has made and locked its own folder
// and is in the middle of its load.
bool waitForALoadUnderWay(const QString &temporaryFolder)
{
    const int notifications = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notifications < 0)
        return false;
    const auto closeNotifications = qScopeGuard([notifications] { ::close(notifications); });
    const QDir temp(temporaryFolder);
    if (::inotify_add_watch(notifications, QFile::encodeName(temp.path()).constData(), IN_CREATE) < 0)
        return false;
    QSet<QString> watched;
    const QDeadlineTimer deadline(std::chrono::minutes(2));
    for (;;) {
        // Looked at after each watch is set, so that nothing made in between is missed.
        for (const QString &name : temp.entryList({QStringLiteral("karvell-*")}, QDir::Dirs | QDir::Hidden)) {
            const QString folder = temp.filePath(name);
            if (!watched.contains(folder)) {
                watched.insert(folder);
                ::inotify_add_watch(notifications, QFile::encodeName(folder).constData(), IN_CREATE);
            }
            if (!QDir(folder).entryList({QStringLiteral("project-load-*")}, QDir::Dirs | QDir::Hidden).isEmpty())
                return true;
        }
        pollfd waiting{notifications, POLLIN, 0};
        if (::poll(&waiting, 1, int(std::max<qint64>(deadline.remainingTime(), 0))) <= 0)
            return false;
        char events[4096];
        while (::read(notifications, events, sizeof events) > 0) {
        }
    }
}

// Sets the unpacked size the archive declares for every member, in the local headers and the
// central directory.
void declareUnpackedSizes(QByteArray &archive, uint32_t size)
{
    for (qsizetype at = archive.indexOf("PK\x03\x04"); at >= 0; at = archive.indexOf("PK\x03\x04", at + 4))
        putUint32(archive, at + 22, size);
    for (qsizetype at = archive.indexOf("PK\x01\x02"); at >= 0; at = archive.indexOf("PK\x01\x02", at + 4))
        putUint32(archive, at + 24, size);
}

struct TRun {
    int exitCode = -1; // -1: ended by a signal
    QByteArray errors;
};

// The program, as the file manager starts it, in a home of its own with a temporary folder of its
// own (home/tmp); extra adds to its environment.
void startThumbnailer(QProcess &program, const QString &home, const QStringList &arguments,
                      const QProcessEnvironment &extra = {})
{
    const QDir folder(home);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("HOME"), folder.filePath("home"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath("config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath("data"));
    environment.insert(QStringLiteral("KL_DOCS_PATH"), folder.filePath("docs"));
    EXPECT_TRUE(folder.mkpath("tmp"));
    environment.insert(QStringLiteral("TMPDIR"), folder.filePath("tmp"));
    environment.insert(extra);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KARVELLO_PROGRAM), QStringList{QStringLiteral("--thumbnail")} + arguments);
}

TRun finishThumbnailer(QProcess &program)
{
    TRun result;
    if (!program.waitForFinished(120000)) {
        program.kill();
        program.waitForFinished();
        ADD_FAILURE() << "the thumbnailer did not end";
        return result;
    }
    result.errors = program.readAllStandardError();
    result.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    return result;
}

TRun runThumbnailer(const QString &home, const QStringList &arguments, const QProcessEnvironment &extra = {})
{
    QProcess program;
    startThumbnailer(program, home, arguments, extra);
    return finishThumbnailer(program);
}

// The private temporary folders in the thumbnailer's temporary folder, one name a line.
std::string privateFolders(const QString &home)
{
    const QStringList names =
        QDir(QDir(home).filePath("tmp")).entryList({QStringLiteral("karvell-*")}, QDir::Dirs | QDir::Hidden);
    return names.join(QLatin1Char('\n')).toStdString();
}

class ThumbnailerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        initializeTextTable();
        initializeCurrentColorTable();
        registerProjectBrushContainer();
        registerStrokeEffect();
        initializeProjectManager();
    }
    void TearDown() override
    {
        finalizeProjectManager();
        unregisterLayerEffectType(TLayerEffectTypeIds::stroke);
        unregisterProjectBrushContainer();
        finalizeCurrentColorTable();
        finalizeTextTable();
    }

    QString path(const QString &name) const { return FHome.filePath(name); }
    QString home() const { return QDir::cleanPath(FHome.filePath(".")); }

    // Six by three pixels, two frames: the first frame red on the left half and blue on the
    // right, the second all blue and active (the one a stored thumbnail shows).
    // With everyPart the project has alpha, a selection mask and a spare frame too.
    QString writeProject(const QString &name, bool storeThumbnail, bool everyPart = false)
    {
        TProject *project = projectManager()->createNewProject(6, 3, 2, everyPart, false);
        EXPECT_NE(project, nullptr);
        if (!project)
            return {};
        if (everyPart) {
            EXPECT_TRUE(project->enablePixelSelection(true));
            EXPECT_TRUE(project->createSpareFrame());
        }
        TRGBTable8 palette{};
        palette[1] = TRGBTableEntry{255, 0, 0, 0};
        palette[2] = TRGBTableEntry{0, 0, 255, 0};
        TFramePlanes &planes = *project->getLayerStack().layers().front()->framePlanes();
        for (int32_t f = 1; f <= 2; ++f) {
            TFrame &frame = *planes.getFrame(fctIndexedColor, f);
            frame.setPalette(&palette, fpsOverrideBackup);
            for (int32_t y = 0; y < 3; ++y)
                for (int32_t x = 0; x < 6; ++x)
                    frame.setPixel(x, y, f == 1 && x < 3 ? 1 : 2);
        }
        project->setActiveFrameIndex(2);
        project->projectSettings()->setStoreThumbnail(storeThumbnail);
        const QString fileName = path(name);
        EXPECT_EQ(projectManager()->save(project, fileName, true), QString());
        projectManager()->deleteProject(project);
        return fileName;
    }

    TRun run(const QStringList &arguments, const QProcessEnvironment &extra = {})
    {
        return runThumbnailer(home(), arguments, extra);
    }

    // Files of the output folder besides the ones named.
    QStringList otherFiles(const QStringList &expected) const
    {
        QStringList files = QDir(path("out")).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : expected)
            files.removeAll(name);
        return files;
    }

    TProgramTestHome FHome;
};

TEST_F(ThumbnailerTest, WritesTheStoredThumbnailOrTheFirstFrameScaledToFit)
{
    ASSERT_TRUE(QDir().mkpath(path("out")));
    struct Case {
        const char *name;
        bool storeThumbnail;
        int size;
        QSize expectedSize;
        QRgb left;  // at a tenth of the width, half the height
        QRgb right; // at nine tenths
    };
    const Case cases[] = {
        // The stored thumbnail (256 x 128, of the active frame) scaled down.
        {"stored", true, 128, QSize(128, 64), blue, blue},
        // No thumbnail stored: the first frame, scaled up pixel by pixel.
        {"flattened", false, 64, QSize(64, 32), red, blue},
        {"flattened-large", false, 512, QSize(512, 256), red, blue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString project = writeProject(QString::fromLatin1(c.name) + ".klp", c.storeThumbnail);
        ASSERT_EQ(readAll(project).startsWith("BM"), c.storeThumbnail);
        const QString png = path("out/" + QString::fromLatin1(c.name) + ".png");
        const TRun result = run({project, png, QString::number(c.size)});
        EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
        EXPECT_TRUE(result.errors.isEmpty()) << result.errors.toStdString();
        QImage image;
        ASSERT_TRUE(image.load(png, "PNG"));
        EXPECT_EQ(image.size(), c.expectedSize);
        const int y = image.height() / 2;
        EXPECT_EQ(image.pixel(image.width() / 10, y), c.left);
        EXPECT_EQ(image.pixel(image.width() * 9 / 10, y), c.right);
        // Pixel art stays sharp: the halves meet without a blended column.
        if (!c.storeThumbnail) {
            EXPECT_EQ(image.pixel(image.width() / 2 - 1, y), red);
            EXPECT_EQ(image.pixel(image.width() / 2, y), blue);
        }
    }
    // Nothing but the previews is left in the folder, and nothing in the temporary folder.
    EXPECT_EQ(otherFiles({"stored.png", "flattened.png", "flattened-large.png"}), QStringList());
    EXPECT_EQ(privateFolders(home()), "");
}

TEST_F(ThumbnailerTest, ADamagedFileGivesAnErrorAndNoPreview)
{
    ASSERT_TRUE(QDir().mkpath(path("out")));
    const QByteArray plain = readAll(writeProject("plain.klp", false));
    const QByteArray withThumbnail = readAll(writeProject("thumb.klp", true));
    ASSERT_TRUE(plain.startsWith("PK"));
    ASSERT_TRUE(withThumbnail.startsWith("BM"));

    QByteArray hugeThumbnail = withThumbnail;
    putUint32(hugeThumbnail, 18, 100000); // a width no save writes
    QByteArray thumbnailPastArchive = withThumbnail;
    putUint32(thumbnailPastArchive, 2, 60); // the archive would begin inside the pixels
    QByteArray inflating = plain;
    declareUnpackedSizes(inflating, 0x7FFFFFFFu);
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"cut short", plain.left(plain.size() / 2)},
        {"garbage after the signature", "PK" + QByteArray(500, '\x5A')},
        {"no project at all", QByteArray("hello")},
        {"a thumbnail of an absurd size", hugeThumbnail},
        {"a thumbnail reaching into the archive", thumbnailPastArchive},
        {"members declaring gigabytes", inflating},
    };
    const QString png = path("out/preview.png");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString project = path("damaged.klp");
        ASSERT_TRUE(writeAll(project, c.bytes));
        // A preview made before stays as it was.
        ASSERT_TRUE(writeAll(png, "an earlier preview"));
        const TRun result = run({project, png, "128"});
        EXPECT_EQ(result.exitCode, 1) << result.errors.toStdString();
        EXPECT_TRUE(result.errors.startsWith("karvell: ")) << result.errors.toStdString();
        EXPECT_EQ(readAll(png), "an earlier preview");
        EXPECT_EQ(otherFiles({"preview.png"}), QStringList());
    }
}

// A part the project can do without (brushes, selection mask, spare frame) whose compressed data
// is damaged, as a bad sector leaves it, does not cost the preview: the layers are whole.
TEST_F(ThumbnailerTest, ADamagedPartTheProjectCanDoWithoutLeavesThePreview)
{
    ASSERT_TRUE(QDir().mkpath(path("out")));
    const QByteArray whole = readAll(writeProject("whole.klp", false, true));
    ASSERT_TRUE(whole.startsWith("PK"));
    for (const char *member : {"~karvell.brc", "~karvell.msk", "~spare-frame.png", "~spare-frame.alpha.png"}) {
        SCOPED_TRACE(member);
        QByteArray bytes = whole;
        ASSERT_TRUE(damageZipMember(bytes, member, zdStreamStart));
        const QString project = path("damaged.klp");
        ASSERT_TRUE(writeAll(project, bytes));
        const QString png = path("out/preview.png");
        QFile::remove(png);
        const TRun result = run({project, png, "60"});
        EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
        QImage image;
        ASSERT_TRUE(image.load(png, "PNG"));
        EXPECT_EQ(image.size(), QSize(60, 30));
        EXPECT_EQ(image.pixel(5, 15), red);
        EXPECT_EQ(image.pixel(55, 15), blue);
    }
    EXPECT_EQ(otherFiles({"preview.png"}), QStringList());
}

// What would take too much memory is refused before it is read: a description (read and parsed
// whole) beyond its cap, as a member or as a plain project file.
TEST_F(ThumbnailerTest, ADescriptionTooLargeToReadIsRefused)
{
    ASSERT_TRUE(QDir().mkpath(path("out")));
    const QString whole = writeProject("whole.klp", false);
    const QString members = path("members");
    ASSERT_EQ(TZipTools::unzipFiles(whole, members, nullptr), QString());
    const QString descriptionFile = QDir(members).filePath(projectDescriptionMemberName);
    const QByteArray description = readAll(descriptionFile);
    ASSERT_FALSE(description.isEmpty());
    // Settings nobody reads, as many as make the description a little larger than the cap.
    QByteArray padding = "\r\n[padding]\r\n";
    for (int64_t n = 0; padding.size() + description.size() <= maximumThumbnailDescriptionBytes; ++n)
        padding += "key" + QByteArray::number(n) + "=" + QByteArray(200, 'x') + "\r\n";
    ASSERT_TRUE(writeAll(descriptionFile, description + padding));
    QStringList files;
    for (const QString &name : QDir(members).entryList(QDir::Files, QDir::Name))
        files << QDir(members).filePath(name);
    const QString largeMember = path("large-description.klp");
    ASSERT_EQ(TZipTools::zipFiles(largeMember, files, false), QString());
    const QString largePlain = path("large-plain.klp");
    ASSERT_TRUE(writeAll(largePlain, description + padding));
    // Just within the cap, the same description is read.
    ASSERT_TRUE(writeAll(descriptionFile, description + padding.left(maximumThumbnailDescriptionBytes - description.size())));
    const QString withinCap = path("description-within.klp");
    ASSERT_EQ(TZipTools::zipFiles(withinCap, files, false), QString());

    const struct {
        const char *what;
        QString project;
        bool refused;
    } cases[] = {
        {"description member beyond the cap", largeMember, true},
        {"plain project file beyond the cap", largePlain, true},
        {"description member at the cap", withinCap, false},
    };
    const QString png = path("out/preview.png");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(png);
        const TRun result = run({c.project, png, "64"});
        if (c.refused) {
            EXPECT_EQ(result.exitCode, 1) << result.errors.toStdString();
            EXPECT_TRUE(result.errors.contains("too large for a preview")) << result.errors.toStdString();
            EXPECT_FALSE(QFile::exists(png));
        } else {
            EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
            EXPECT_TRUE(QFile::exists(png));
        }
    }
    EXPECT_EQ(privateFolders(home()), "");
}

// A run that does not end by itself: its time runs out, or the file manager ends it (SIGTERM,
// SIGKILL). It leaves no preview, and the private temporary folder it leaves behind (with what
// it had unpacked) goes with the next run, which makes its preview as usual. While it runs, its
// address space is capped.
TEST_F(ThumbnailerTest, AnEndedRunLeavesNoPreviewAndTheNextRunRemovesItsFolder)
{
    ASSERT_TRUE(QDir().mkpath(path("out")));
    const QString good = writeProject("good.klp", false);
    // A plain project whose pixel file is a pipe nobody writes: opening it to read waits for
    // ever, however fast the machine is.
    const QString stalling = path("stalling.klp");
    ASSERT_TRUE(writeAll(stalling, "[settings]\r\nwidth=4\r\n"));
    const QByteArray pipe = QFile::encodeName(path("stalling.kld"));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);

    const struct {
        const char *what;
        int signal; // 0: the time limit
    } cases[] = {{"time limit", 0}, {"SIGTERM", SIGTERM}, {"SIGKILL", SIGKILL}};
    const QString png = path("out/preview.png");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeAll(png, "an earlier preview"));
        QProcess program;
        if (c.signal == 0) {
            // A short limit, so that the test does not wait the whole one.
            QProcessEnvironment shortLimit;
            shortLimit.insert(QString::fromLatin1(thumbnailTimeLimitVariable), QStringLiteral("300"));
            startThumbnailer(program, home(), {stalling, png, "64"}, shortLimit);
            const TRun result = finishThumbnailer(program);
            EXPECT_EQ(result.exitCode, thumbnailExitTimedOut) << result.errors.toStdString();
            EXPECT_TRUE(result.errors.contains("took too long")) << result.errors.toStdString();
        } else {
            startThumbnailer(program, home(), {stalling, png, "64"});
            ASSERT_TRUE(waitForALoadUnderWay(path("tmp"))) << "the thumbnailer never began its load";
            const qint64 pid = program.processId();
            expectAddressSpaceCapped(pid);
            ::kill(pid_t(pid), c.signal);
            const TRun result = finishThumbnailer(program);
            EXPECT_EQ(result.exitCode, -1) << result.errors.toStdString();
            // Its own folder, all that is there: the previous run left none.
            const std::string left = privateFolders(home());
            EXPECT_TRUE(!left.empty() && left.find('\n') == std::string::npos) << left;
        }
        EXPECT_EQ(readAll(png), "an earlier preview");
        EXPECT_EQ(otherFiles({"preview.png"}), QStringList());

        const TRun next = run({good, png, "64"});
        EXPECT_EQ(next.exitCode, 0) << next.errors.toStdString();
        QImage image;
        EXPECT_TRUE(image.load(png, "PNG"));
        EXPECT_EQ(privateFolders(home()), "");
    }
}

TEST_F(ThumbnailerTest, WrongArgumentsAreRefused)
{
    const QString project = writeProject("work.klp", false);
    const QString png = path("preview.png");
    const QStringList cases[] = {
        {project, png, "0"},
        {project, png, "100000"},
        {project, png, "large"},
        {project, png},
        {path("missing.klp"), png, "128"},
        {path(""), png, "128"}, // a folder
    };
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const TRun result = run(arguments);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_FALSE(result.errors.isEmpty());
        EXPECT_FALSE(QFile::exists(png));
    }
}

} // namespace

namespace {

// ---- every kind of project the program saves ---------------------------------------------------

class ThumbnailerProgramTest : public ProgramLifetimeTest {
protected:
    // A one-pixel pencil stroke across the middle of the current project, through the canvas.
    void stroke(TProject &project)
    {
        switchTo(&project);
        ASSERT_NE(showWhole(project), nullptr);
        chooseTool(tlPaintContinuous);
        ASSERT_FALSE(HasFatalFailure());
        TBitmapBrush &brush = *bitmapBrush();
        constexpr uint8_t ink = 200;
        ASSERT_TRUE(brush.resize(1, 1, 1, TPlaneTypeSet{fctIndexedColor}));
        brush.getFrame(fctIndexedColor, 1)->fill(ink);
        brush.setColors(ink, 0);
        sharedGlobalUIValues->setForegroundDrawingColor(ink);
        letTimePass(1);
        const int32_t y = project.getHeight() / 2;
        drag(TPoint(2, y), TPoint(project.getWidth() - 3, y));
        letTimePass(1);
    }

    // The first frame as the program shows it, its visible layers and their effects on white.
    static QImage firstFrame(TProject &project)
    {
        const int32_t width = project.getWidth();
        const int32_t height = project.getHeight();
        TBaseBitmap canvas;
        EXPECT_TRUE(canvas.resize(width, height, true));
        canvas.fill(TPixel::fromDword(0xFFFFFFFFu));
        TLayerRenderer renderer(project);
        renderer.setRenderElements(TLayerRenderElements{lrePixels, lreEffects});
        renderer.setLayerSelection(flsVisible);
        renderer.setFrameIndex(1);
        renderer.setAdditive(true);
        renderer.render(canvas, project.getSizeAsRectangle(), 0, 0);
        QImage image(width, height, QImage::Format_ARGB32);
        for (int32_t y = 0; y < height; ++y)
            canvas.getPixels(0, y, width, reinterpret_cast<uint32_t *>(image.scanLine(y)));
        return image;
    }
};

// The previews of a plain project with alpha, a layer showing another project, a bitmap-font
// project, and two tile-map projects connected to each other: each is the first frame the program
// shows, scaled pixel for pixel.
TEST_F(ThumbnailerProgramTest, EveryKindOfProjectTheProgramSavesGetsItsPreview)
{
    TProject *plain = open(writeProject(QStringLiteral("plain.klp"), 24, 12, 2, true));
    TProject *showing = open(writeProject(QStringLiteral("showing.klp"), 24, 12, 1, false));
    TProject *font = open(writeProject(QStringLiteral("font.klp"), 24, 12, 1, false));
    TProject *host = open(writeProject(QStringLiteral("host.klp"), 32, 16, 1, true));
    TProject *member = open(writeProject(QStringLiteral("member.klp"), 32, 16, 1, true));
    for (TProject *project : {plain, showing, font, host, member})
        ASSERT_NE(project, nullptr);
    turnIntoTileMap(host);
    turnIntoTileMap(member);
    ASSERT_FALSE(HasFatalFailure());
    connectTheOtherTileMapProject(host);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(member->tileMapEngine()->connectedMapProjects().isUsed());
    font->projectType = ptBitmapFont;
    // The other project drawn into a layer of this one, a few pixels across.
    TProjectLayer &layer = *showing->getLayerStack().layers().front();
    ASSERT_NE(layer.effectStack(), nullptr);
    TLayerEffectRenderer *effect =
        layer.effectStack()->addEffectRenderer(TLayerEffectTypeIds::externalProject, showing, &layer);
    ASSERT_NE(effect, nullptr);
    TEffectOptionMap options;
    effect->writeSerializedOptions(options, QString());
    options.putValue(QStringLiteral("projectFile"), plain->fileName());
    options.putValue(QStringLiteral("displayOffset.x"), QStringLiteral("3"));
    effect->readSerializedOptions(options, QString());
    layer.effectStack()->setEnableEffects(true);

    struct Case {
        const char *what;
        TProject *project;
    };
    const Case cases[] = {{"plain with alpha", plain},
                          {"a layer showing another project", showing},
                          {"bitmap font", font},
                          {"tile map", host},
                          {"tile map connected to it", member}};
    for (const Case &c : cases) {
        stroke(*c.project);
        ASSERT_FALSE(HasFatalFailure()) << c.what;
        switchTo(c.project);
        run("miSaveProject");
        ASSERT_FALSE(c.project->unsavedChanges()) << c.what;
    }
    ASSERT_TRUE(QDir().mkpath(FHome.filePath("out")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QImage expected = firstFrame(*c.project);
        QSet<QRgb> colors;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                colors.insert(expected.pixel(x, y));
        ASSERT_GT(colors.size(), 1) << "nothing was drawn";
        const QString png = FHome.filePath("out/" + QFileInfo(c.project->fileName()).baseName() + ".png");
        const int size = 2 * std::max(expected.width(), expected.height());
        const TRun result = runThumbnailer(QDir::cleanPath(FHome.filePath(".")), {c.project->fileName(), png,
                                                                                QString::number(size)});
        EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
        QImage preview;
        ASSERT_TRUE(preview.load(png, "PNG"));
        EXPECT_TRUE(preview.convertToFormat(QImage::Format_ARGB32) ==
                    expected.scaled(expected.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
}

} // namespace
