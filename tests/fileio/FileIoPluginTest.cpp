/*
 * Drives the plug-in file accessors with small shared libraries built for the tests, checking
 * pixels, palettes, delays, error texts and message boxes. Some tests wrap a library from the
 * build folder directly in an accessor; the others copy libraries into a temporary folder and let
 * the folder loader or the accessor manager find them. Faults are switched on through the
 * environment variable KARVELLO_RAW_PLUGIN_FAIL, usually after the good part of a test has run.
 * That variable, the plug-in folder and the registered loader are shared by the whole process, so
 * the fixture resets them after each test. Message boxes go to a scripted dialog service that
 * records them.
 */
#include "fileio/FileIoPlugin.h"
#include "fileio/GraphicsFileIoPlugin.h"

#include "ProjectTestHome.h"

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "fileio/FileAccessorManager.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "platform/PngIo.h"
#include "project/Project.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>

#include <string>
#include <utility>

namespace {

// The name comes without a suffix. KARVELLO_TEST_PLUGIN_DIR is joined to "/" by the preprocessor,
// so the build must define it as a string literal.
QString builtPlugin(const char *name)
{
    return QStringLiteral(KARVELLO_TEST_PLUGIN_DIR "/") + QString::fromLatin1(name) + QStringLiteral(".so");
}

// Gives each frame pixels and a palette that depend on its number, so a frame loaded into the
// wrong place is noticed. Colour pixels wrap at 256: frame 3 has 4 * 11 + 3 * 3 + 3 * 40 = 173 at
// (4, 3). Alpha pixels stay within 0 to 2.
void paint(TFramePlanes &planes, TFrameContainerType type)
{
    for (int32_t i = 1; i <= planes.getFrameCount(); ++i) {
        TFrame &frame = *planes.getFrame(type, i);
        for (int32_t y = 0; y < frame.height(); ++y)
            for (int32_t x = 0; x < frame.width(); ++x)
                frame.setPixel(x, y, uint8_t(type == fctAlpha ? (x + y + i) % 3 : x * 11 + y * 3 + i * 40));
        // In the alpha table entries 0, 1 and 2 are the greys 0, 100 and 200, the only ones the
        // alpha pixels use; from entry 3 on the product wraps (300 becomes 44). The colour table
        // carries the frame number in its second component, which makes the palettes of two frames
        // differ.
        TRGBTable8 table{};
        for (int e = 0; e < 256; ++e)
            table[size_t(e)] = type == fctAlpha ? TRGBTableEntry{uint8_t(e * 100), uint8_t(e * 100), uint8_t(e * 100), 0}
                                                : TRGBTableEntry{uint8_t(e), uint8_t(i), uint8_t(255 - e), 0};
        frame.setPalette(&table, fpsOverrideBackup);
    }
}

class FileIoPluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        ASSERT_TRUE(FFolder.isValid());
        prepareProjectTestHome(FHome);
        // A value inherited from the environment of the test run would make the libraries fail in
        // tests that expect success.
        qunsetenv("KARVELLO_RAW_PLUGIN_FAIL");
    }
    // Runs after a failed assertion in the test body as well, so a test that stops early does not
    // leave its fault switch, folder or loader to the next one.
    void TearDown() override
    {
        qunsetenv("KARVELLO_RAW_PLUGIN_FAIL");
        setPluginFolder(QString());
        unregisterFileFormatPluginLoader();
    }

    // Copies the named built libraries into the plug-in folder of the test.
    void install(std::initializer_list<const char *> names) const
    {
        // QFile::copy does not overwrite, so a name may be installed only once per test. A failed
        // assertion here returns from install alone; the test body still goes on.
        for (const char *name : names)
            ASSERT_TRUE(QFile::copy(builtPlugin(name), FFolder.filePath(QString::fromLatin1(name) + ".so"))) << name;
    }
    // The loader's messages contain the full path of the library, so the expected texts need the
    // absolute form.
    QString inFolder(const char *name) const { return QDir(FFolder.path()).absoluteFilePath(QString::fromLatin1(name)); }
    QString path(const QString &name) const { return FHome.filePath(name); }

    // Each call builds a new accessor that owns its own library wrapper, so a reader shares no
    // settings with the writer before it. The library is taken from the build folder, not from
    // FFolder.
    std::unique_ptr<TAnimationFileIoPlugin> animationPlugin() const
    {
        return std::make_unique<TAnimationFileIoPlugin>(
            std::make_unique<TGraphicsFileIoPlugin>(builtPlugin("raw_animation")));
    }

    QTemporaryDir FHome;
    QTemporaryDir FFolder;
    TScriptedDialogService FDialogs;
    // Declared after FDialogs because members are destroyed in reverse order: the installer goes
    // first, while the service it points to still exists.
    TDialogServiceInstaller FInstaller{&FDialogs};
};

// Libraries that do not bind or refuse to start each give a line; one that reports another
// interface version is passed over without one; the good ones become accessors of their kind.
TEST_F(FileIoPluginTest, FolderLoadReportsEachFailureOnItsLine)
{
    install({"raw_animation", "raw_image", "raw_no_finish", "raw_no_version", "raw_refuse"});
    {
        // The inner block closes the file, and so flushes its bytes, before the folder is loaded.
        QFile junk(FFolder.filePath(QStringLiteral("junk.so")));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not a library");
    }
    std::vector<std::unique_ptr<TImageFileAccessor>> images;
    std::vector<std::unique_ptr<TAnimationFileAccessor>> animations;
    const QString result = loadPluginsFromFolder(FFolder.path(), images, animations);
    // The whole text is compared at once, so the order counts as well: the lines follow the file
    // names, junk before raw_no_finish before raw_refuse. Each line, the last included, ends in CR
    // LF. raw_no_version has no line.
    const QString expected =
        QStringLiteral("Can not load library(") + inFolder("junk.so") + QStringLiteral(")\r\n") +
        QStringLiteral("Invalid plugin dll(") + inFolder("raw_no_finish.so") + QStringLiteral(")\r\n") +
        QStringLiteral("raw plug-in refuses to start\r\n");
    EXPECT_EQ(result, expected);
    ASSERT_EQ(images.size(), 1u);
    ASSERT_EQ(animations.size(), 1u);
    EXPECT_EQ(animations[0]->getFileTypeId(), QStringLiteral("rawidx"));
    EXPECT_EQ(images[0]->getFileExtension(), QStringLiteral("raw"));
    EXPECT_EQ(images[0]->getColorBitDepth(), 8);
    EXPECT_TRUE(animations[0]->isAppendingSupported());

    std::vector<std::unique_ptr<TImageFileAccessor>> none;
    std::vector<std::unique_ptr<TAnimationFileAccessor>> noAnimations;
    // A folder that does not exist counts as one without plug-ins: no message and no accessors.
    EXPECT_EQ(loadPluginsFromFolder(FFolder.filePath(QStringLiteral("missing")), none, noAnimations), QString());
    EXPECT_TRUE(none.empty());
}

// Frames 3 to 5 written (first frame 2) come back into frames 3 to 5 with their delays.
TEST_F(FileIoPluginTest, AnimationRoundTripFromFirstFrameTwo)
{
    // The first frame is an offset, not a frame number: with 2 skipped and 3 to process, frames 3,
    // 4 and 5 are written, with the delays 103, 104 and 105.
    const QString name = path(QStringLiteral("walk.raw"));
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 5, 4, 5));
    paint(planes, fctIndexedColor);
    TProject source;
    for (int f = 1; f <= 5; ++f)
        source.delays[size_t(f)] = uint16_t(100 + f);
    std::unique_ptr<TAnimationFileIoPlugin> writer = animationPlugin();
    writer->setProject(&source);
    writer->setFilename(name);
    writer->setFirstFrame(2);
    writer->setFramesToProcess(3);
    ASSERT_EQ(writer->writeAnimation(planes, QString()), QString());
    writer.reset();

    std::unique_ptr<TAnimationFileIoPlugin> reader = animationPlugin();
    TProject target;
    reader->setFilename(name);
    ASSERT_EQ(reader->getFileInfo(), QString());
    // The file holds the 3 frames that were written, not the 5 of the planes they came from.
    EXPECT_EQ(reader->numberOfFrames(), 3);
    EXPECT_EQ(reader->getWidth(), 5);
    reader->setProject(&target);
    reader->setFirstFrame(2);
    TFramePlanes back(false);
    ASSERT_TRUE(back.setDimensions(TPlaneTypeSet{fctIndexedColor}, 5, 4, 5));
    // Painted frame 2 has 11 + 3 + 80 = 94 at (1, 1). Clearing to 0 first lets the check after
    // loading show that the frame before the range was left alone.
    back.clearFrames(0);
    ASSERT_EQ(reader->loadAnimation(back), QString());
    EXPECT_EQ(back.getFrame(fctIndexedColor, 2)->getPixel(1, 1), 0);
    for (int32_t f = 3; f <= 5; ++f) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(back.getFrame(fctIndexedColor, f)->equals(*planes.getFrame(fctIndexedColor, f)));
        // The pointers are dereferenced to compare the table contents; the two frames have
        // separate tables.
        EXPECT_EQ(*back.getFrame(fctIndexedColor, f)->getRgbTablePtr(), *planes.getFrame(fctIndexedColor, f)->getRgbTablePtr());
        EXPECT_EQ(target.delays[size_t(f)], 100 + f);
    }
}

// A library failing a frame: its message comes back, finishProcessing runs exactly once.
TEST_F(FileIoPluginTest, FailingFrameEndsTheReadWithOneFinish)
{
    const QString name = path(QStringLiteral("three.raw"));
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 3, 3, 3));
    paint(planes, fctIndexedColor);
    std::unique_ptr<TAnimationFileIoPlugin> plugin = animationPlugin();
    plugin->setFilename(name);
    ASSERT_EQ(plugin->writeAnimation(planes, QString()), QString());
    // Opening the same path again in one process gives the library already loaded, so the counter
    // read here is the one the accessor's calls change.
    QLibrary library(builtPlugin("raw_animation"));
    auto finishCount = reinterpret_cast<int32_t (*)()>(library.resolve("rawPluginFinishCount"));
    ASSERT_NE(finishCount, nullptr);

    // Switched on only after the file has been written, so that just the reading meets the fault.
    qputenv("KARVELLO_RAW_PLUGIN_FAIL", "load");
    ASSERT_EQ(plugin->getFileInfo(), QString());
    // The counter belongs to the library and may already have moved through the writing or through
    // other tests, so only the difference across loadAnimation is checked.
    const int32_t before = finishCount();
    TFramePlanes back(false);
    ASSERT_TRUE(back.setDimensions(TPlaneTypeSet{fctIndexedColor}, 3, 3, 3));
    EXPECT_EQ(plugin->loadAnimation(back), QStringLiteral("frame damaged"));
    EXPECT_EQ(finishCount() - before, 1);
    // The fault strikes after the first frame, and what was loaded before it is kept.
    EXPECT_TRUE(back.getFrame(fctIndexedColor, 1)->equals(*planes.getFrame(fctIndexedColor, 1)));
}

// A width the library marks as failed reads -1 and shows its message once.
TEST_F(FileIoPluginTest, WidthWithAMessageIsMinusOne)
{
    const QString name = path(QStringLiteral("w.raw"));
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 2, 2, 1));
    std::unique_ptr<TAnimationFileIoPlugin> plugin = animationPlugin();
    plugin->setFilename(name);
    ASSERT_EQ(plugin->writeAnimation(planes, QString()), QString());
    ASSERT_EQ(plugin->getFileInfo(), QString());
    // The first getFileInfo has succeeded by now, so the failure comes from asking for the width
    // again, not from a file that could not be opened.
    qputenv("KARVELLO_RAW_PLUGIN_FAIL", "width");
    FDialogs.clearCalls();
    EXPECT_EQ(plugin->getWidth(), -1);
    ASSERT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
    EXPECT_EQ(FDialogs.calls()[0].message.text, QStringLiteral("width unknown"));
    // Sizes the library reports are checked before frames are made for them.
    EXPECT_EQ(plugin->getFileInfo(), QStringLiteral("width unknown"));
}

// An image library without alpha gets both planes twice: the colour file and the ".alpha" file
// each carry colour and alpha data.
TEST_F(FileIoPluginTest, ImageWithAlphaGoesToTwoFilesThroughALibraryWithoutAlpha)
{
    // The accessor takes a colour and an alpha frame together. One write must leave pic.raw and
    // pic.alpha.raw, with ".alpha" placed before the extension, and one load of pic.raw must fill
    // both frames again.
    TImageFileIoPlugin plugin(std::make_unique<TGraphicsFileIoPlugin>(builtPlugin("raw_image")));
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor, fctAlpha}, 4, 2, 1));
    paint(planes, fctIndexedColor);
    paint(planes, fctAlpha);
    plugin.setFilename(path(QStringLiteral("pic.raw")));
    ASSERT_EQ(plugin.writeImage(planes.getFrame(fctIndexedColor, 1), planes.getFrame(fctAlpha, 1), QString()),
              QString());
    for (const QString &file : {path(QStringLiteral("pic.raw")), path(QStringLiteral("pic.alpha.raw"))}) {
        SCOPED_TRACE(file.toStdString());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The two 8s are the 4 x 2 pixels of each plane. Both files must reach the full 1059
        // bytes, so neither may lack a plane.
        ASSERT_EQ(bytes.size(), 17 + 2 + 768 + 8 + 256 + 8);
        EXPECT_EQ(bytes[16], '\x01');
    }

    plugin.setFilename(path(QStringLiteral("pic.raw")));
    ASSERT_EQ(plugin.getFileInfo(), QString());
    TFrame color;
    // The caller supplies frames already sized to the picture; loadImage fills them.
    ASSERT_TRUE(color.resize(4, 2));
    TFrame alpha;
    ASSERT_TRUE(alpha.resize(4, 2));
    ASSERT_EQ(plugin.loadImage(&color, &alpha), QString());
    EXPECT_TRUE(color.equals(*planes.getFrame(fctIndexedColor, 1)));
    EXPECT_TRUE(alpha.equals(*planes.getFrame(fctAlpha, 1)));
    // Entry 1 of the alpha table painted above is the grey 100, so the palette of the alpha plane
    // made the trip too.
    EXPECT_EQ(alpha.getRgbTableEntry(1).red, 100);
}

// Through the manager: the plug-in joins the open filter and its recogniser names files that no
// built-in rule knows.
TEST_F(FileIoPluginTest, ManagerListsAndDetectsPluginFormats)
{
    install({"raw_animation"});
    // Folder and loader are set before the manager is constructed, so that it can take in the
    // plug-ins.
    setPluginFolder(FFolder.path());
    registerFileFormatPluginLoader();
    TFileAccessorManager manager;
    EXPECT_TRUE(manager.animationReadFileFilter().contains(QStringLiteral("RAW - Raw indexed frames|*.raw|")));
    TAnimationFileAccessor *accessor = manager.getAnimationFileAccessor(QStringLiteral("rawidx"), true, true);
    ASSERT_NE(accessor, nullptr);
    // The extension is deliberately not the plug-in's own "raw", so the name gives no hint and the
    // recogniser has to identify the content.
    const QString name = path(QStringLiteral("clip.dat"));
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 2, 2, 2));
    accessor->setFilename(name);
    ASSERT_EQ(accessor->writeAnimation(planes, QString()), QString());
    QString error;
    EXPECT_EQ(manager.determineFileTypeId(name, false, true, error), QStringLiteral("rawidx"));
    EXPECT_TRUE(error.isEmpty());
}

// A library whose recogniser claims every file, and leaves a message each time it is asked, is
// asked only for files that no built-in rule knows: it never takes a PNG or FLC file, and its
// message box appears only when it was asked.
TEST_F(FileIoPluginTest, LibraryRecognisersAreAskedOnlyAfterEveryBuiltInRule)
{
    // An indexed PNG, the head of an FLC file, and bytes no format knows.
    const uint8_t palette[768] = {};
    const uint8_t pixels[4] = {0, 1, 2, 3};
    ASSERT_EQ(PNGWriteImage(path(QStringLiteral("pic.png")), palette, pixels, 2, 2, 2, 8, -1, nullptr), QString());
    // 128 bytes is the length of an FLC header; bytes 4 and 5 hold its type 0xAF12, low byte
    // first.
    QByteArray flc(128, '\0');
    flc[4] = char(0x12);
    flc[5] = char(0xAF);
    for (const auto &[name, bytes] : {std::pair{"clip.flc", flc}, std::pair{"notes.dat", QByteArray("no format")}}) {
        QFile file(path(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // For each library there is one file that a built-in rule knows and one that none knows.
    // messageShown is true just where the library's recogniser has to be asked.
    struct {
        const char *library;
        const char *file;
        bool animation; // an animation lookup that insists on an animation file, else an image lookup
        const char *expectedType;
        bool messageShown;
    } cases[] = {
        {"raw_image", "pic.png", false, "png", false},
        {"raw_image", "notes.dat", false, "rawidx", true},
        {"raw_animation", "clip.flc", true, "flc", false},
        // The animation recogniser shows no box itself; the message it left appears with the
        // queries that show one, such as its type id.
        {"raw_animation", "notes.dat", true, "rawidx", true},
    };
    qputenv("KARVELLO_RAW_PLUGIN_FAIL", "greedy");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.library) + " " + c.file);
        // A new folder holding a single library, so each manager knows the built-in formats and
        // that one plug-in. The manager is declared later and is therefore destroyed before the
        // folder is deleted.
        QTemporaryDir folder;
        ASSERT_TRUE(QFile::copy(builtPlugin(c.library), QDir(folder.path()).filePath(QStringLiteral("lib.so"))));
        setPluginFolder(folder.path());
        registerFileFormatPluginLoader();
        TFileAccessorManager manager;
        // Cleared after the manager is built, so boxes shown while libraries load are not counted.
        FDialogs.clearCalls();
        QString error;
        const QString file = path(QString::fromLatin1(c.file));
        if (c.animation) {
            TAnimationFileAccessor *accessor = manager.getMatchingAnimationFileAccessor(file, true, error);
            ASSERT_NE(accessor, nullptr);
            EXPECT_EQ(accessor->getFileTypeId(), QString::fromLatin1(c.expectedType));
        } else {
            TImageFileAccessor *accessor = manager.getMatchingImageFileAccessor(file, error);
            ASSERT_NE(accessor, nullptr);
            EXPECT_EQ(accessor->getFileTypeId(), QString::fromLatin1(c.expectedType));
        }
        EXPECT_EQ(error, QString());
        // Must follow the getFileTypeId calls above: for the animation library that query is what
        // brings up the message left by the recogniser.
        EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg) > 0, c.messageShown);
        // The expectation before does not stop the test, so the list is checked again before its
        // first element is read.
        if (c.messageShown && !FDialogs.calls().empty()) {
            EXPECT_EQ(FDialogs.calls()[0].message.text, QStringLiteral("every file is mine"));
        }
        // The next round registers the loader afresh for its own folder.
        unregisterFileFormatPluginLoader();
    }
}

} // namespace
