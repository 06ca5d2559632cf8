// The program run as the desktop's thumbnailer: "karvell --thumbnail <project> <png> <size>".

#include <gtest/gtest.h>

#include "../ProgramTestHome.h"
#include "../core/WidgetTestApplication.h"

#include "core/GlobalDefinitions.h"
#include "core/TextTable.h"
#include "fileio/BrushContainer.h"
#include "fileio/ProjectManager.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/CurrentProject.h"
#include "project/LayerEffects.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "render/StrokeEffect.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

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
    int exitCode = -1;
    QByteArray errors;
};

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

    // Six by three pixels, two frames: the first frame red on the left half and blue on the
    // right, the second all blue and active (the one a stored thumbnail shows).
    QString writeProject(const QString &name, bool storeThumbnail)
    {
        TProject *project = projectManager()->createNewProject(6, 3, 2, false, false);
        EXPECT_NE(project, nullptr);
        if (!project)
            return {};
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

    // The program, as the file manager starts it, in a home of its own.
    TRun run(const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("HOME"), path("home"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        environment.insert(QStringLiteral("KL_DOCS_PATH"), path("docs"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(KARVELLO_PROGRAM), QStringList{QStringLiteral("--thumbnail")} + arguments);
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
    // Nothing but the previews is left in the folder.
    EXPECT_EQ(otherFiles({"stored.png", "flattened.png", "flattened-large.png"}), QStringList());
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
