/*
 * Checks how the file format registry sorts, finds and describes its image, animation and palette
 * accessors, and how other parts of the program load files through it. Most tests build their own
 * TFileAccessorManager, while those on halftone patterns and palette effects need the global one,
 * created by initializeFileAccessorManager. Plug-in formats come from a loader function that has
 * to be installed before a manager is constructed, since the constructor already runs it. The
 * fixture supplies a temporary home and a PNG writer, and afterwards resets the global manager,
 * the plug-in loader and the notification display so that no test inherits them.
 */
#include "fileio/FileAccessorManager.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "ProjectTestHome.h"
#include "core/AppEventQueue.h"
#include "core/Notifications.h"
#include "core/MemoryAllocationHook.h"
#include "core/TextTable.h"
#include "fileio/AnimationFileAccessor.h"
#include "fileio/FileTypeDetection.h"
#include "fileio/PaletteFileAccessor.h"
#include "image/Frame.h"
#include "image/HalftonePattern.h"
#include "image/ImageLoader.h"
#include "platform/PngIo.h"
#include "render/IndexAddEffect.h"

#include <array>
#include <memory>
#include <stdexcept>

namespace {

// A plug-in format as a library would make it: its own id, extension and description.
class TPluginImage : public TImageFileAccessor {
public:
    // The description sets the position in the sorted list and the id is what lookups compare, so
    // a test can place this format ahead of a built-in one that has the same id.
    TPluginImage(QString id, QString description, bool read)
        : FId(std::move(id)), FDescription(std::move(description)), FRead(read)
    {
    }
    // The plane methods leave the planes untouched and return an empty string, so the class serves
    // registration, filters and type detection but carries no pictures.
    QString readPlanes(const QString &, TFramePlanes &, TPlaneTypeSet) override { return QString(); }
    QString writePlanes(const QString &, TFramePlanes &, TPlaneTypeSet) override { return QString(); }
    QString getFileInfo(const QString &) override { return QString(); }
    QString getFileBoxDescription() const override { return FDescription; }
    QString getFileExtension() const override { return QStringLiteral("plg"); }
    QString getFileTypeId() const override { return FId; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return false; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return false; }
    bool isReadSupported() const override { return FRead; }
    bool isWriteSupported() const override { return true; }
    // A rule of its own, asked before the content rules: files whose name ends in ".plg".
    bool canHandle(const QString &filename, QString &) override { return filename.endsWith(QStringLiteral(".plg")); }

private:
    QString FId, FDescription;
    bool FRead;
};

// isReadSupported is not overridden here: the plug-in test relies on the inherited answer being
// false, which keeps *.zzz out of the open filter.
class TPluginAnimation : public TAnimationFileAccessor {
public:
    QString readPlanes(const QString &, TFramePlanes &, TPlaneTypeSet) override { return QString(); }
    QString writePlanes(const QString &, TFramePlanes &, TPlaneTypeSet) override { return QString(); }
    QString writePlanesTrueColor(const QString &, TFramePlanes &, TPlaneTypeSet) override { return QString(); }
    QString getFileInfo(const QString &) override { return QString(); }
    // Sorted last, and unable to read: the read pattern list then ends with ";".
    QString getFileBoxDescription() const override { return QStringLiteral("ZZZ - write only"); }
    QString getFileExtension() const override { return QStringLiteral("zzz"); }
    QString getFileTypeId() const override { return QStringLiteral("zzz"); }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return false; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return false; }
    // Without this the format would be neither readable nor writable, and the save filter could
    // not end with its entry.
    bool isWriteSupported() const override { return true; }
};

// Each test gets a fresh directory, so file names such as pic.png can be fixed without clashing.
class FileAccessorManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing runs without a
        // usable directory.
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
    }
    void TearDown() override
    {
        // This also runs after tests that never made the global manager and after those that
        // finalized it themselves, so the call has to accept both.
        finalizeFileAccessorManager();
        setFileFormatPluginLoader(nullptr);
        // The display installed by the plug-in test captures a local vector by reference. That
        // vector is gone by now, so the function must not stay installed for a later notification.
        setNotificationDisplay(nullptr);
    }
    QString path(const char *name) const { return FHome.filePath(QString::fromLatin1(name)); }

    // An 8-bit indexed PNG of width x height with pixel (x, y) = x + 10 y and a palette whose
    // entry i is (i, 0, 0).
    QString writePng(const char *name, int32_t width, int32_t height) const
    {
        // The table starts as zeros and only the first of the three bytes of an entry is set,
        // which gives green and blue their value of 0.
        std::array<uint8_t, 768> palette{};
        for (int i = 0; i < 256; ++i)
            palette[size_t(i) * 3] = uint8_t(i);
        // Rows are packed without padding. The cast below keeps the low 8 bits, so in a 1500 pixel
        // wide row x = 256 starts again at 0; the tests read pixel values only from small
        // pictures, where x + 10 y stays below 256.
        std::vector<uint8_t> pixels(size_t(width) * size_t(height));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                pixels[size_t(y) * size_t(width) + size_t(x)] = uint8_t(x + 10 * y);
        const QString file = path(name);
        // ASSERT macros need a function returning void, so this one uses EXPECT: a failed write is
        // reported, but the path is still returned and the caller goes on.
        EXPECT_EQ(PNGWriteImage(file, palette.data(), pixels.data(), width, width, height, 8, -1, nullptr), QString());
        return file;
    }

    QTemporaryDir FHome;
};

TEST_F(FileAccessorManagerTest, RegistersTheBuiltInFormatsEachListSortedByDescription)
{
    TFileAccessorManager manager;
    // One generic lambda serves the three lists, whose accessors have different types. It checks
    // the order while it collects the ids, so each call both verifies a list and returns its
    // contents.
    const auto idsOf = [](auto count, auto at) {
        QStringList ids;
        QString previous;
        for (int32_t i = 0; i < count; ++i) {
            const auto *accessor = at(i);
            // Equal descriptions are allowed. The first comparison is against an empty string,
            // which sorts before or equal to anything.
            EXPECT_LE(QString::compare(previous, accessor->getFileBoxDescription()), 0) << i;
            previous = accessor->getFileBoxDescription();
            ids << accessor->getFileTypeId();
        }
        return ids;
    };
    const QStringList images = idsOf(manager.getImageFileAccessorCount(),
                                     [&](int32_t i) { return manager.getImageFileAccessor(i); });
    const QStringList animations = idsOf(manager.getAnimationFileAccessorCount(),
                                         [&](int32_t i) { return manager.getAnimationFileAccessor(i); });
    const QStringList palettes = idsOf(manager.getPaletteFileAccessorCount(),
                                       [&](int32_t i) { return manager.getPaletteFileAccessor(i); });
    // The image and animation checks ask only for the ids named, so further formats may be added
    // without breaking them. The palette list is fixed at five entries below.
    for (const char *id : {"png", "png24"})
        EXPECT_TRUE(images.contains(QLatin1String(id))) << id;
    for (const char *id : {"fli", "flc"})
        EXPECT_TRUE(animations.contains(QLatin1String(id))) << id;
    for (const char *id : {"rgbpal", "rgb555pal", "mspal", "gimppal", "jascpal"})
        EXPECT_TRUE(palettes.contains(QLatin1String(id))) << id;
    EXPECT_EQ(manager.paletteFileAccessors().size(), size_t(5));

    // Positions outside a list are a programming error.
    EXPECT_THROW(manager.getImageFileAccessor(manager.getImageFileAccessorCount()), std::out_of_range);
    // The index is signed, so a negative value has to be caught as well as one past the end. For
    // the five palettes the valid positions are 0 to 4.
    EXPECT_THROW(manager.getAnimationFileAccessor(-1), std::out_of_range);
    EXPECT_THROW(manager.getPaletteFileAccessor(5), std::out_of_range);
}

TEST_F(FileAccessorManagerTest, LooksUpByTypeIdAndExtensionWithTheReadWriteDemands)
{
    TFileAccessorManager manager;
    // A true read or write is a demand and a false one means "does not matter", not "must be
    // unable": png is found with both set to false although it can do both.
    struct Case {
        const char *text;
        bool byExtension, animation, read, write;
        const char *expected; // type id found, "": none
    };
    // For example, the row {"png", true, false, true, false} calls
    // getImageFileAccessorByExtension("png", true, false) and expects png24, while the first row
    // asks for the type id png and gets exactly that.
    const Case cases[] = {
        {"png", false, false, true, true, "png"},
        {"png24", false, false, false, true, "png24"},
        {"PNG", false, false, false, false, ""}, // case-sensitive
        {"flc", false, false, false, false, ""}, // not an image type
        {"flc", false, true, true, true, "flc"},
        {"fli", false, true, true, false, "fli"},
        {"fli", false, true, false, true, ""}, // FLI is read only
        {"avi", false, true, false, false, "avi"},
        // Both PNG accessors have the extension; the first in sorted order wins.
        {"png", true, false, true, false, "png24"},
        {"fli", true, true, true, false, "fli"},
        {"gif", true, true, false, false, "gif"},
    };
    // A lookup without a result gives null, which becomes a null QString here. Qt treats null and
    // empty strings as equal, so it matches the "" in the table.
    const auto idOf = [](const auto *accessor) { return accessor ? accessor->getFileTypeId() : QString(); };
    for (const Case &c : cases) {
        const QString text = QString::fromLatin1(c.text);
        QString found;
        // Image and animation lookups return different pointer types, so they cannot share one
        // conditional expression; idOf reduces both to the id.
        if (!c.animation)
            found = idOf(c.byExtension ? manager.getImageFileAccessorByExtension(text, c.read, c.write)
                                       : manager.getImageFileAccessor(text, c.read, c.write));
        else
            found = idOf(c.byExtension ? manager.getAnimationFileAccessorByExtension(text, c.read, c.write)
                                       : manager.getAnimationFileAccessor(text, c.read, c.write));
        EXPECT_EQ(found, QString::fromLatin1(c.expected)) << c.text;
    }
    EXPECT_NE(manager.getPaletteFileAccessor(QStringLiteral("gimppal")), nullptr);
    // Palette lookups are case-sensitive like the others, but take no read or write demands.
    EXPECT_EQ(manager.getPaletteFileAccessor(QStringLiteral("GIMPPAL")), nullptr);
    EXPECT_TRUE(manager.isAnimationFile(QStringLiteral("flc")));
    EXPECT_FALSE(manager.isImageFile(QStringLiteral("flc")));
    EXPECT_TRUE(manager.isImageFile(QStringLiteral("png24")));

    // The image and the animation "gif" are two accessors.
    if (manager.isImageFile(QStringLiteral("gif")) && manager.isAnimationFile(QStringLiteral("gif"))) {
        // The two pointers have different classes, so they are compared as plain addresses.
        EXPECT_NE(static_cast<const void *>(manager.getImageFileAccessor(QStringLiteral("gif"), true, false)),
                  static_cast<const void *>(manager.getAnimationFileAccessor(QStringLiteral("gif"), true, false)));
    }

    // Save-dialog positions.
    const int32_t png24 = manager.getImageFileWriteAccessorIndex(QStringLiteral("png24"));
    // The position is used as a subscript next, and -1 converted to size_t would be a huge index,
    // so the test has to stop here on failure.
    ASSERT_GE(png24, 0);
    EXPECT_EQ(manager.imageWriteFileAccessors()[size_t(png24)]->getFileTypeId(), QStringLiteral("png24"));
    // Positions count within the writable formats of one family. flc gives -1 because it is no
    // image, and fli gives -1 because it is registered as an animation but cannot be written.
    EXPECT_EQ(manager.getImageFileWriteAccessorIndex(QStringLiteral("flc")), -1);
    EXPECT_EQ(manager.getAnimationFileWriteAccessorIndex(QStringLiteral("fli")), -1);
    const int32_t flc = manager.getAnimationFileWriteAccessorIndex(QStringLiteral("flc"));
    ASSERT_GE(flc, 0);
    EXPECT_EQ(manager.animationWriteFileAccessors()[size_t(flc)]->getFileTypeId(), QStringLiteral("flc"));
}

// The order of set-up matters: display, notifications and loader must be in place before the
// manager is constructed, because its constructor loads the plug-ins and reports their errors.
TEST_F(FileAccessorManagerTest, PluginFormatsJoinTheSortedListsAndTheirErrorsAreNotified)
{
    std::vector<QString> shown;
    setNotificationDisplay([&shown](const QString &text, TNotificationKind kind, bool, const QString &, const QString &,
                                    int32_t closeTimeMs) {
        EXPECT_EQ(kind, nkError);
        EXPECT_EQ(closeTimeMs, 20000);
        shown.push_back(text);
    });
    initializeNotifications();
    // The loader appends to the lists it is given and returns an error text. Both happen here at
    // once, to show that an error does not discard the formats delivered with it.
    setFileFormatPluginLoader([](std::vector<std::unique_ptr<TImageFileAccessor>> &images,
                                 std::vector<std::unique_ptr<TAnimationFileAccessor>> &animations) {
        // Same type id as a built-in format and sorted before it: it hides the built-in one.
        images.push_back(std::make_unique<TPluginImage>(QStringLiteral("png"), QStringLiteral("AAA - plug-in"), true));
        animations.push_back(std::make_unique<TPluginAnimation>());
        return QStringLiteral("broken.dll: an entry point is missing");
    });
    {
        // The inner block destroys the manager before the notifications are finalized below.
        TFileAccessorManager manager;
        ASSERT_EQ(shown.size(), size_t(1));
        EXPECT_EQ(shown[0], QStringLiteral("broken.dll: an entry point is missing"));

        EXPECT_EQ(manager.getImageFileAccessor(0)->getFileBoxDescription(), QStringLiteral("AAA - plug-in"));
        // Both PNG formats are registered under the id png. The lookup takes the first match in
        // sorted order, so "AAA - plug-in" at position 0 wins.
        EXPECT_EQ(manager.getImageFileAccessor(QStringLiteral("png"), true, false), manager.getImageFileAccessor(0));
        EXPECT_EQ(manager.getAnimationFileAccessor(manager.getAnimationFileAccessorCount() - 1)->getFileTypeId(),
                  QStringLiteral("zzz"));

        // The last animation format cannot read, so the read pattern list ends with ";"; the
        // write list (no header) has it.
        const QString readFilter = manager.animationReadFileFilter();
        // The header brings three fields: the all-files description, its pattern and the
        // all-supported description. The joined list of read patterns is therefore field 3.
        const QStringList fields = readFilter.split(QLatin1Char('|'));
        ASSERT_GE(fields.size(), 4);
        EXPECT_TRUE(fields[3].endsWith(QLatin1Char(';'))) << fields[3].toStdString();
        EXPECT_FALSE(fields[3].contains(QStringLiteral("*.zzz")));
        EXPECT_TRUE(manager.animationWriteFileFilter().endsWith(QStringLiteral("ZZZ - write only|*.zzz|")));

        // Its own rule decides for files no content test knows. (The recognisers of real
        // plug-in libraries are asked after the content rules; see FileIoPluginTest.)
        QFile file(path("thing.plg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("nothing known");
        // Closing writes out the buffered text before the file is opened again by name for
        // detection.
        file.close();
        QString error;
        // The answer is the plug-in's type id png, although the file has neither PNG content nor
        // that extension; it comes from canHandle accepting the ".plg" ending.
        EXPECT_EQ(manager.determineFileTypeId(path("thing.plg"), true, false, error), QStringLiteral("png"));
        EXPECT_EQ(error, QString());
    }
    finalizeNotifications();
}

TEST_F(FileAccessorManagerTest, FiltersListTheFormatsWithTheAllFilesHeaderOnTheOpenSide)
{
    TFileAccessorManager manager;
    const QString header = getTextValue(QStringLiteral("STRING_CONST.102a"));

    // Open filter: all files, all supported, then one entry per readable format.
    const QStringList open = dialogNameFilters(manager.imageReadFileFilter());
    const TImageFileAccessorList &readable = manager.imageReadFileAccessors();
    // The two extra entries come from the header. The subscripts below depend on this size, hence
    // a fatal check.
    ASSERT_EQ(open.size(), qsizetype(readable.size()) + 2);
    EXPECT_EQ(open[0], QStringLiteral("All files (*.*)"));
    // Readers sharing an extension (plain and alpha variants) give one pattern.
    QStringList patterns;
    for (const TImageFileAccessor *accessor : readable)
        if (!patterns.contains(QStringLiteral("*.") + accessor->getFileExtension()))
            patterns << QStringLiteral("*.") + accessor->getFileExtension();
    // Shows that at least one extension really is shared, as with png and png24; otherwise the
    // removal of duplicates would go untested.
    EXPECT_LT(patterns.size(), qsizetype(readable.size()));
    EXPECT_EQ(open[1], QStringLiteral("All supported files (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    EXPECT_TRUE(manager.imageReadFileFilter().startsWith(header + QLatin1Char('|') + patterns.join(QLatin1Char(';')) +
                                                         QLatin1Char('|')));
    // Only the combined pattern drops duplicates. Each readable format still has its own entry, in
    // list order, shifted by the two header entries.
    for (size_t i = 0; i < readable.size(); ++i)
        EXPECT_EQ(open[qsizetype(i) + 2], readable[i]->getFileBoxDescription() + QStringLiteral(" (*.") +
                                              readable[i]->getFileExtension() + QLatin1Char(')'));

    // Save filter: entries only; the dialog's index is the write position + 1.
    const QString save = manager.imageWriteFileFilter();
    EXPECT_FALSE(save.contains(header));
    const int32_t png = manager.getImageFileWriteAccessorIndex(QStringLiteral("png"));
    // Save entries correspond one to one with the write list, so a write position can be used as a
    // subscript here without an offset.
    const QString pngEntry = dialogNameFilters(save)[png];
    EXPECT_EQ(pngEntry,
              getTextValue(QStringLiteral("STRING_CONST.fileBoxDescription.png")) + QStringLiteral(" (*.png)"));
    // dialogFilterIndex counts from 1 and uses 0 for "not found", whereas the accessor positions
    // and getImageFilterIndex count from 0 and use -1. Mixing the two would select the
    // neighbouring format.
    EXPECT_EQ(dialogFilterIndex(save, pngEntry), png + 1);
    EXPECT_EQ(dialogFilterIndex(save, QStringLiteral("nothing (*.x)")), 0);
    EXPECT_EQ(TFileAccessorManager::getImageFilterIndex(manager.imageWriteFileAccessors(), QStringLiteral("png")), png);
    EXPECT_EQ(TFileAccessorManager::getImageFilterIndex(manager.imageWriteFileAccessors(), QStringLiteral("x")), -1);
    const int32_t jasc =
        TFileAccessorManager::getPaletteFilterIndex(manager.paletteFileAccessors(), QStringLiteral("jascpal"));
    ASSERT_GE(jasc, 0);
    EXPECT_EQ(manager.paletteFileAccessors()[size_t(jasc)], manager.getPaletteFileAccessor(QStringLiteral("jascpal")));

    // A filter for any list, the all-files entries closing it.
    const TImageFileAccessorList two{manager.getImageFileAccessor(QStringLiteral("png"), false, false),
                                     manager.getImageFileAccessor(QStringLiteral("png24"), false, false)};
    const QString pngText = getTextValue(QStringLiteral("STRING_CONST.fileBoxDescription.png"));
    const QString png24Text = getTextValue(QStringLiteral("STRING_CONST.fileBoxDescription.png24"));
    // The static function keeps the order it is given: png stays first here, although png24 comes
    // before it in the manager's sorted list.
    EXPECT_EQ(TFileAccessorManager::getImageFilter(two, false), pngText + "|*.png|" + png24Text + "|*.png|");
    const QString withAll = TFileAccessorManager::getImageFilter(two, true);
    // With the header at the end, the shared pattern appears once and no separator follows it,
    // unlike the entries before it, which each end with "|".
    EXPECT_EQ(withAll, pngText + "|*.png|" + png24Text + "|*.png|" + header + "|*.png");
    EXPECT_EQ(dialogNameFilters(withAll),
              (QStringList{pngText + " (*.png)", png24Text + " (*.png)", "All files (*.*)",
                           "All supported files (*.png)"}));

    // Palettes: entries of all five.
    EXPECT_EQ(dialogNameFilters(manager.paletteFileFilter()).size(), 5);
}

TEST_F(FileAccessorManagerTest, UsageListsAreCachedAndHoldWritableFormatsOfTheUsage)
{
    TFileAccessorManager manager;
    const TImageFileAccessorList &tiles =
        manager.getMatchingImageAccessors(TImageFileUsage{ifuTileLibrary}, true, false);
    // The same arguments must return the same list object, not just an equal one, so addresses are
    // compared. A different last flag gets a list of its own, and adding it must not invalidate
    // the first reference, which the loop below still reads.
    EXPECT_EQ(&manager.getMatchingImageAccessors(TImageFileUsage{ifuTileLibrary}, true, false), &tiles);
    EXPECT_NE(&manager.getMatchingImageAccessors(TImageFileUsage{ifuTileLibrary}, true, true), &tiles);
    for (const TImageFileAccessor *accessor : tiles) {
        EXPECT_TRUE(accessor->isWriteSupported());
        EXPECT_TRUE(accessor->isReadSupported());
        EXPECT_TRUE(accessor->getImageFileUsage().contains(ifuTileLibrary));
    }
    // Without this check an empty list would pass the loop above without testing anything.
    EXPECT_NE(tiles.size(), size_t(0));
    EXPECT_EQ(manager.getMatchingImageAccessorsFilter(TImageFileUsage{ifuTileLibrary}, true, false),
              TFileAccessorManager::getImageFilter(tiles, false));
    // No usage named: every writable format.
    EXPECT_EQ(manager.getMatchingImageAccessors(TImageFileUsage{}, false, false), manager.imageWriteFileAccessors());
}

TEST_F(FileAccessorManagerTest, FileLookupsAndLoadImageFile)
{
    TFileAccessorManager manager;
    const QString png = writePng("pic.png", 5, 3);
    QString error;
    // A lookup by extension alone would give png24, the first in sorted order, so the id png shows
    // that more than the extension is considered.
    const TImageFileAccessor *image = manager.getMatchingImageFileAccessor(png, error);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getFileTypeId(), QStringLiteral("png"));

    // An FLC is no image: nothing, and no error.
    QByteArray flc(128, '\0');
    // Bytes 4 and 5 hold the FLC type word 0xAF12, low byte first. The rest of the 128 byte header
    // stays zero, which is enough for detection.
    flc[4] = char(0x12);
    flc[5] = char(0xAF);
    QFile file(path("anim.flc"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(flc);
    file.close();
    // The old text proves that a lookup without a result clears the error instead of leaving it
    // alone.
    error = QStringLiteral("stale");
    EXPECT_EQ(manager.getMatchingImageFileAccessor(path("anim.flc"), error), nullptr);
    EXPECT_EQ(error, QString());
    const TAnimationFileAccessor *animation = manager.getMatchingAnimationFileAccessor(path("anim.flc"), true, error);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->getFileTypeId(), QStringLiteral("flc"));

    // A missing file: the open error.
    EXPECT_EQ(manager.getMatchingImageFileAccessor(path("none.png"), error), nullptr);
    EXPECT_TRUE(error.startsWith(getTextValue(QStringLiteral("STRING_CONST.001A")))) << error.toStdString();

    // Frames are made when absent; a given one is kept and resized.
    std::unique_ptr<TFrame> color, alpha;
    // The frames are passed as references to unique_ptr: the loader may create a frame, and the
    // caller owns it.
    ASSERT_EQ(manager.loadImageFile(png, color, alpha), QString());
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->width(), 5);
    EXPECT_EQ(color->height(), 3);
    // By the rule of writePng, pixel (4, 2) is 4 + 10 * 2 = 24.
    EXPECT_EQ(color->getPixel(4, 2), 24);
    auto given = std::make_unique<TFrame>();
    ASSERT_TRUE(given->resize(40, 40));
    // The raw pointer is taken before the call so that a replaced frame can be told from a reused
    // one. The 40 x 40 frame must shrink to the picture's 5 x 3.
    TFrame *kept = given.get();
    ASSERT_EQ(manager.loadImageFile(png, given, alpha), QString());
    EXPECT_EQ(given.get(), kept);
    EXPECT_EQ(kept->width(), 5);
    EXPECT_EQ(kept->getPixel(3, 1), 13);

    std::unique_ptr<TFrame> none;
    EXPECT_EQ(manager.loadImageFile(path("anim.flc"), none, alpha), getTextValue(QStringLiteral("STRING_CONST.102b")));
    // The file was refused for its type, and no frame may be left behind in that case.
    EXPECT_EQ(none, nullptr);
}

TEST_F(FileAccessorManagerTest, HalftonePatternsLoadThroughTheRegisteredImageLoader)
{
    const QString png = writePng("pattern.png", 4, 2);
    TManagedHalftonePattern pattern;
    // The name is set before any loader is registered. That works because the file is read when
    // pattern() is called, by which time the manager has registered its loader.
    pattern.setFileName(png);
    initializeFileAccessorManager();
    ASSERT_NE(imageFileLoader(), nullptr);
    THalftonePattern *loaded = pattern.pattern();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->width(), 4);
    EXPECT_EQ(loaded->height(), 2);

    // A file no reader knows: an error, never an empty answer.
    int32_t width = 0, height = 0;
    EXPECT_FALSE(imageFileLoader()->readImageInfo(path("missing.png"), width, height).isEmpty());

    // 30 bytes of a TGA header claiming 32,768 x 32,768 pixels, more than the memory gives: refused
    // with the reason before the picture is read.
    QByteArray header(18, '\0');
    // The TGA header stores width in bytes 12 and 13 and height in bytes 14 and 15, low byte
    // first, so a high byte of 0x80 gives 0x8000 = 32,768. Type 2 is uncompressed true colour, and
    // at 24 bits the picture would need 32,768 * 32,768 * 3 = 3,221,225,472 bytes.
    header[2] = 2;
    header[13] = char(0x80);
    header[15] = char(0x80);
    header[16] = 24;
    QFile huge(path("huge.tga"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write(header + QByteArray(12, '\x55'));
    huge.close();
    TManagedHalftonePattern hugePattern;
    hugePattern.setFileName(path("huge.tga"));
    // Requests of 2^28 = 268,435,456 bytes or more are refused, so the result does not depend on
    // the memory of the machine running the test.
    setMemoryAllocationHookForTesting([](int64_t bytes) { return bytes < (int64_t(1) << 28); });
    // pattern() returns an object even when loading fails, with the reason kept in loadError. The
    // result is stored first so that the hook is removed before the checks and the next load.
    const bool hugeIsEmpty = hugePattern.pattern()->isEmpty();
    setMemoryAllocationHookForTesting(nullptr);
    EXPECT_TRUE(hugeIsEmpty);
    EXPECT_EQ(hugePattern.loadError(), getTextValue(QStringLiteral("STRING_CONST.000D")));

    // A pattern wider than 1024 pixels is taken as it is.
    TManagedHalftonePattern widePattern;
    widePattern.setFileName(writePng("wide.png", 1500, 3));
    ASSERT_NE(widePattern.pattern(), nullptr);
    EXPECT_EQ(widePattern.pattern()->width(), 1500);
    EXPECT_EQ(widePattern.pattern()->height(), 3);
    EXPECT_EQ(widePattern.loadError(), QString());

    // Finalizing must withdraw the image loader together with the manager, or halftone patterns
    // would be left with a loader whose manager is gone.
    finalizeFileAccessorManager();
    EXPECT_EQ(imageFileLoader(), nullptr);
    EXPECT_EQ(fileAccessorManager(), nullptr);
}

TEST_F(FileAccessorManagerTest, IndexAddEffectReadsPaletteFilesOfEveryFormat)
{
    initializeFileAccessorManager();
    // Red, green and blue differ so that swapped channels show up: entry 200 is (200, 55, 100).
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
    TIndexAddEffectRenderer effect(nullptr, nullptr);
    effect.FUsePaletteFile = true;
    for (const char *id : {"rgbpal", "mspal", "gimppal", "jascpal"}) {
        TPaletteFileAccessor *writer = fileAccessorManager()->getPaletteFileAccessor(QLatin1String(id));
        ASSERT_NE(writer, nullptr);
        // The id is part of the name because formats may share an extension; otherwise one file
        // could overwrite another.
        const QString file = FHome.filePath(QStringLiteral("colours-%1.%2").arg(id, writer->getFileExtension()));
        ASSERT_TRUE(writer->saveToFile(file, table)) << writer->lastError().toStdString();
        effect.FPaletteFileName = file;
        // Clearing the palette makes sure the colours checked below come from this file and not
        // from the previous round.
        effect.FPalette = TRGBTable8{};
        effect.loadPaletteFile(true);
        EXPECT_EQ(effect.FError, QString()) << id;
        EXPECT_EQ(effect.FPalette[200].red, 200) << id;
        EXPECT_EQ(effect.FPalette[200].green, 55) << id;
    }
    QFile file(path("notes.pal"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The extension alone must not be enough: the name ends in .pal, but the content fits no
    // palette format.
    file.write("not a palette");
    file.close();
    effect.FPaletteFileName = path("notes.pal");
    effect.loadPaletteFile(true);
    EXPECT_TRUE(effect.FError.startsWith(getTextValue(QStringLiteral("STRING_CONST.003C"))))
        << effect.FError.toStdString();

    finalizeFileAccessorManager();
    effect.loadPaletteFile(true);
    EXPECT_FALSE(effect.FError.isEmpty()); // the reader went with the manager
}

} // namespace
