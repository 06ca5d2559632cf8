/*
 * Checks the halftone pattern manager, the renderer of pattern previews and the management dialog
 * built on both. Most of the manager and dialog cases write small PNG files into temporary
 * folders, load a folder and then compare the pattern list, or the .kl_patterns settings file that
 * sits beside the images. Loading another folder first saves the levels of the one being left, so
 * the order of file changes, loads and saves matters in these tests. The renderer cases need no
 * files and compare single pixels of an image in memory.
 */
#include "fileio/HalftonePatternManager.h"

#include "../core/WidgetTestApplication.h"
#include "HistoryTestSupport.h"
#include "core/MemIniFile.h"
#include "core/Preferences.h"
#include "fileio/FileAccessorManager.h"
#include "image/HalftonePattern.h"
#include "platform/PngIo.h"
#include "tools/ui/DlgHalftonePatternManagement.h"
#include "tools/ui/HalftonePatternSlotRenderer.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString section = QStringLiteral("patterns");

// Fixture shared by the manager and dialog tests; the renderer tests do without it, as they touch
// neither folders nor file accessors.
class HalftonePatternManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FEnvironment.isValid());
        // Remembers whether the accessor manager was absent, so that TearDown finalizes just what
        // this fixture set up and leaves an instance made elsewhere running.
        FOwnAccessors = fileAccessorManager() == nullptr;
        if (FOwnAccessors)
            initializeFileAccessorManager();
        // Two folders are prepared because a save of the old folder is triggered by switching to
        // another one.
        FFolderA = FEnvironment.home().filePath(QStringLiteral("patternsA"));
        FFolderB = FEnvironment.home().filePath(QStringLiteral("patternsB"));
        QDir().mkpath(FFolderA);
        QDir().mkpath(FFolderB);
    }
    void TearDown() override
    {
        if (FOwnAccessors)
            finalizeFileAccessorManager();
    }

    // A grey PNG whose pixel (x, y) is values[(y * width + x) % size].
    static void writeGreyPng(const QString &fileName, int32_t width, int32_t height, std::vector<uint8_t> values)
    {
        // The values repeat through the modulo, so the list must not be empty. For 8 x 2 pixels
        // and 8 values, pixel 8, the start of the second row, takes values[0] again.
        std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = values[i % values.size()];
        // An identity grey ramp: index i has red, green and blue equal to i, so a pixel's index is
        // also its grey level.
        uint8_t palette[768];
        for (int i = 0; i < 256; ++i)
            palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = uint8_t(i);
        // A fatal assertion here leaves just this helper; the calling test is marked as failed but
        // runs on.
        ASSERT_TRUE(PNGWriteImage(fileName, palette, pixels.data(), width, width, height, 8, -1, nullptr).isEmpty());
    }
    // 4 x 4 of many grey levels: a repeating threshold matrix.
    static void writeRepeating(const QString &fileName)
    {
        // The sixteen cells hold the multiples of 16 from 0 to 240, each once, which gives far
        // more than the two values of the fixed picture.
        writeGreyPng(fileName, 4, 4, {0, 128, 32, 160, 192, 64, 224, 96, 48, 176, 16, 144, 240, 112, 208, 80});
    }
    // Two values only: a fixed transition picture.
    static void writeFixed(const QString &fileName)
    {
        // One row of values, 0 for x from 0 to 3 and 255 for x from 4 to 7; with a height of 2 the
        // modulo repeats it unchanged in the second row.
        std::vector<uint8_t> values(8);
        for (int x = 0; x < 8; ++x)
            values[static_cast<size_t>(x)] = x < 4 ? 0 : 255;
        writeGreyPng(fileName, 8, 2, values);
    }
    static void writeText(const QString &fileName, const QByteArray &text)
    {
        // Opened without the text flag, so the line ends in the given bytes reach the disk
        // unchanged. The destructor closes the file, so its content is complete when the helper
        // returns.
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    static QStringList titles(const THalftonePatternManager &manager)
    {
        QStringList result;
        for (const auto &pattern : manager.patterns())
            result << pattern->title();
        return result;
    }

    THistoryTestEnvironment FEnvironment;
    QString FFolderA;
    QString FFolderB;
    bool FOwnAccessors = false;
};

TEST_F(HalftonePatternManagerTest, ListsReadableImagesInOrdinalOrder)
{
    writeRepeating(FFolderA + QStringLiteral("/a.png"));
    writeRepeating(FFolderA + QStringLiteral("/B.png"));
    writeText(FFolderA + QStringLiteral("/notes.txt"), "not an image");
    THalftonePatternManager manager;
    manager.loadPatterns(FFolderA);
    // Ordinal order compares character codes: B is 66 and a is 97, so the capital comes first. The
    // text file is left out, and titles carry no extension.
    EXPECT_EQ(titles(manager), QStringList({QStringLiteral("B"), QStringLiteral("a")}));
    EXPECT_EQ(manager.folder(), FFolderA);
    // File names are found without regard to case.
    EXPECT_NE(manager.getPatternByFileName(FFolderA + QStringLiteral("/A.PNG")), nullptr);
    EXPECT_EQ(manager.getPatternByFileName(FFolderA + QStringLiteral("/c.png")), nullptr);
    // A folder that does not exist leaves everything as it was.
    manager.loadPatterns(FEnvironment.home().filePath(QStringLiteral("missing")));
    // Folder and list must stay together: a failed load that changed just one of them would make a
    // later save write to the wrong place.
    EXPECT_EQ(manager.folder(), FFolderA);
    EXPECT_EQ(manager.count(), 2);
}

TEST_F(HalftonePatternManagerTest, LevelsAreReadFromTheSettingsFileItemByItem)
{
    // The equals sign in this name would end the key too early in an ini line, so the key holds an
    // underscore in its place.
    writeRepeating(FFolderA + QStringLiteral("/x=y.png"));
    writeRepeating(FFolderA + QStringLiteral("/plain.png"));
    writeRepeating(FFolderA + QStringLiteral("/words.png"));
    writeText(FFolderA + QStringLiteral("/.kl_patterns"),
              "[patterns]\r\npattern.x_y.png.scales=10,20,300\r\n"
              "pattern.plain.png.scales=1,2,3,4,5,6,7,8,9\r\npattern.words.png.scales=abc,,-1\r\n");
    THalftonePatternManager manager;
    manager.loadPatterns(FFolderA);
    struct TCase {
        const char *file;
        TPatternScales levels;
    };
    // Items are judged one at a time. In the third place 300 and -1 both become 32, a word or an
    // empty item becomes 0, places without an item keep 112 to 240, and a ninth item is ignored.
    const TCase cases[] = {
        {"x=y.png", {10, 20, 32, 112, 144, 176, 208, 240}},
        {"plain.png", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"words.png", {0, 0, 32, 112, 144, 176, 208, 240}},
    };
    for (const TCase &c : cases) {
        TManagedHalftonePattern *pattern = manager.getPatternByFileName(FFolderA + QLatin1Char('/') + QLatin1String(c.file));
        ASSERT_NE(pattern, nullptr) << c.file;
        EXPECT_EQ(pattern->levels, c.levels) << c.file;
    }
    // The key is built from the file name without its folder, so settings still match after the
    // folder is moved.
    EXPECT_EQ(THalftonePatternManager::settingsKey(QStringLiteral("/some/where/x=y.png")),
              QStringLiteral("pattern.x_y.png.scales"));
}

TEST_F(HalftonePatternManagerTest, SwitchingFoldersSavesTheOldFolderWithoutDeletedImages)
{
    writeRepeating(FFolderA + QStringLiteral("/keep.png"));
    writeRepeating(FFolderA + QStringLiteral("/gone.png"));
    THalftonePatternManager manager;
    manager.loadPatterns(FFolderA);
    // A separate object, not the one in the manager's list: updateSettings finds the listed
    // pattern by file name and takes over the levels.
    TManagedHalftonePattern changed;
    changed.setFileName(FFolderA + QStringLiteral("/keep.png"));
    changed.levels = {9, 9, 9, 9, 9, 9, 9, 9};
    manager.updateSettings(changed);
    EXPECT_FALSE(QFile::exists(FFolderA + QStringLiteral("/.kl_patterns"))); // updateSettings writes nothing
    ASSERT_TRUE(manager.saveSettings());
    {
        TMemIniFile written(FFolderA + QStringLiteral("/.kl_patterns"));
        // A pattern that was never changed is written too, with its eight starting levels.
        EXPECT_EQ(written.ReadString(section, QStringLiteral("pattern.gone.png.scales"), QString()),
                  QStringLiteral("16,48,80,112,144,176,208,240"));
    }
    // The image must vanish before the switch, while the loaded list still names it; this shows
    // that the save works from the list and that the reload drops the entry.
    ASSERT_TRUE(QFile::remove(FFolderA + QStringLiteral("/gone.png")));
    manager.loadPatterns(FFolderB); // saves folder A first: the loaded list still has both
    manager.loadPatterns(FFolderA); // saves B, reloads A without the deleted image
    ASSERT_TRUE(manager.saveSettings());
    TMemIniFile written(FFolderA + QStringLiteral("/.kl_patterns"));
    EXPECT_EQ(written.ReadString(section, QStringLiteral("pattern.keep.png.scales"), QString()),
              QStringLiteral("9,9,9,9,9,9,9,9"));
    // The key was in the file after both earlier saves of this folder, so its absence shows that
    // saving removes entries of patterns no longer listed.
    EXPECT_FALSE(written.ValueExists(section, QStringLiteral("pattern.gone.png.scales")));
    EXPECT_EQ(manager.getPatternByFileName(FFolderA + QStringLiteral("/keep.png"))->levels[0], 9);
}

TEST_F(HalftonePatternManagerTest, SavingIntoAVanishedFolderWritesNothing)
{
    writeRepeating(FFolderA + QStringLiteral("/p.png"));
    THalftonePatternManager manager;
    manager.loadPatterns(FFolderA);
    ASSERT_TRUE(QDir(FFolderA).removeRecursively());
    // A missing folder counts as success, not as an error, and saving must not create the folder
    // again.
    EXPECT_TRUE(manager.saveSettings());
    EXPECT_FALSE(QFile::exists(FFolderA));
}

TEST_F(HalftonePatternManagerTest, TheDefaultPatternIsAnOrderedDitherMatrixWrittenOnce)
{
    const QString fileName = getDefaultHalftonePatternFileName();
    // Removed first, so that the next call has to create the file and not merely find one.
    QFile::remove(fileName);
    // An empty string means success here, both when the file is written and when it is already
    // there.
    ASSERT_TRUE(ensureDefaultHalftonePatternFile().isEmpty());
    ASSERT_TRUE(QFile::exists(fileName));
    TManagedHalftonePattern loaded;
    loaded.setFileName(fileName);
    THalftonePattern *pattern = loaded.pattern();
    THalftonePattern bayer;
    bayer.setBayer8();
    ASSERT_EQ(pattern->width(), 8);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(pattern->getInt(x, y), bayer.getInt(x, y)) << x << "," << y;
    EXPECT_EQ(pattern->patternType(), ptRepeating);
    // An existing file is left alone.
    writeText(fileName, "mine");
    // The text is no valid image, so this also shows that an existing file is kept whatever it
    // contains.
    EXPECT_TRUE(ensureDefaultHalftonePatternFile().isEmpty());
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("mine"));
}

// --- renderer -----------------------------------------------------------------------------------

TEST(HalftonePatternSlotRendererTest, ARepeatingPreviewRampsItsLevelAcrossTheWidth)
{
    // A one-cell pattern of threshold 128 is on exactly from level 128/256 up.
    THalftonePattern pattern;
    ASSERT_TRUE(pattern.resize(1, 1));
    pattern.setInt(0, 0, 128);
    // 512 pixels at zoom 2 make 256 cells, so the level rises by 1/256 from one cell to the next.
    QImage image(512, 4, QImage::Format_ARGB32);
    // Green is neither of the two drawing colours, so a pixel the renderer skipped fails the
    // comparison.
    image.fill(0xFF00FF00u);
    THalftonePatternSlotRenderer::renderScaledHalftonePattern(image, &pattern, 0xFFFFFFFFu, 0xFF000000u, -1, 0, 512,
                                                              {1, 1}, 2);
    // With zoom 2 the cell index m = x / 2 and the level m / 256; compare against the pattern.
    for (int32_t x : {0, 100, 254, 255, 256, 257, 400, 511}) {
        // The samples surround the switch: x = 255 lies in cell 127, level 127/256, below the
        // threshold, and x = 256 lies in cell 128, level 128/256, where the pattern turns on.
        const double level = double(x / 2) / 256.0;
        const uint32_t expected = pattern.getWeight(x / 2, 0, level) == 1 ? 0xFFFFFFFFu : 0xFF000000u;
        EXPECT_EQ(image.pixel(x, 0), expected) << x;
    }
    // Fixed colours at both ends, so the test does not rest on getWeight alone, which supplies the
    // expected values above.
    EXPECT_EQ(image.pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(image.pixel(511, 0), 0xFFFFFFFFu);
}

TEST(HalftonePatternSlotRendererTest, SlotsTransparentColoursAndEmptyPatterns)
{
    THalftonePattern pattern;
    pattern.setBayer4();
    TManagedHalftonePattern managed;
    managed.pattern()->assign(pattern);
    // The pattern was filled by hand and has no file name, so it is marked as loaded to have the
    // renderer use it as it is.
    managed.setPatternLoaded(true);
    // One level for each of eight slots. In a 64 pixel image a slot is 8 wide, so x = 3 falls into
    // slot 0 and x = 60 into slot 7.
    managed.levels = {0, 0, 0, 0, 256, 256, 256, 256};
    QImage image(64, 8, QImage::Format_ARGB32);
    THalftonePatternSlotRenderer::renderHalftonePattern(image, 0xFFFFFFFFu, 0xFF000000u, managed, {1, 1}, 1);
    EXPECT_EQ(image.pixel(3, 3), 0xFF000000u);  // slot 0: level 0, all background
    EXPECT_EQ(image.pixel(60, 3), 0xFFFFFFFFu); // slot 7: full level, all foreground
    // A transparent colour shows the checkerboard of the two preference colours.
    const uint32_t saved1 = preferences.transparencyPatternColor1;
    const uint32_t saved2 = preferences.transparencyPatternColor2;
    preferences.transparencyPatternColor1 = 0x112233;
    preferences.transparencyPatternColor2 = 0x445566;
    QImage checker(16, 16, QImage::Format_ARGB32);
    // Both colours have alpha 0, so the checkerboard shows whether a pattern cell is on or off.
    THalftonePatternSlotRenderer::renderScaledHalftonePattern(checker, &pattern, 0x00FFFFFFu, 0x00000000u, 0, 0, 16,
                                                              {1, 1}, 1);
    // The preference words hold red in the lowest byte.
    EXPECT_EQ(checker.pixel(0, 0), 0xFF665544u);
    // Eight pixels to the right the other colour appears, and at (8, 8) the first one returns.
    // 0x112233 has 0x33 as red, hence 332211 in the image's order.
    EXPECT_EQ(checker.pixel(8, 0), 0xFF332211u);
    EXPECT_EQ(checker.pixel(8, 8), 0xFF665544u);
    preferences.transparencyPatternColor1 = saved1;
    preferences.transparencyPatternColor2 = saved2;
    // Nothing is drawn for an empty pattern.
    THalftonePattern empty;
    QImage untouched(8, 8, QImage::Format_ARGB32);
    untouched.fill(0xFF123456u);
    THalftonePatternSlotRenderer::renderScaledHalftonePattern(untouched, &empty, 0xFFFFFFFFu, 0xFF000000u, -1, 0, 8,
                                                              {1, 1}, 1);
    EXPECT_EQ(untouched.pixel(4, 4), 0xFF123456u);
}

// --- dialog -------------------------------------------------------------------------------------

TEST_F(HalftonePatternManagerTest, DialogListsMatchingTypesAndPreselectsTheCurrentPattern)
{
    writeRepeating(FFolderA + QStringLiteral("/dots.png"));
    writeFixed(FFolderA + QStringLiteral("/ramp.png"));
    THalftonePatternManager manager;
    manager.loadPatterns(FFolderA);
    struct TCase {
        const char *name;
        TPatternTypes types;
        bool allowNonMatching;
        bool onlyMatching;
        int entries;
    };
    // The type filter works unless non-matching types are both allowed and shown: with ptRepeating
    // alone, ramp.png is listed just in the last case.
    const TCase cases[] = {
        {"both types", {ptRepeating, ptFixed}, false, true, 2},
        {"repeating only", {ptRepeating}, false, true, 1},
        {"non-matching allowed but only matching shown", {ptRepeating}, true, true, 1},
        {"non-matching allowed and shown", {ptRepeating}, true, false, 2},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, with its options set before prepareShow, which builds the
        // entries from them.
        TDlgHalftonePatternManagement dialog(nullptr, &manager);
        dialog.patternTypes = c.types;
        dialog.allowNonMatching = c.allowNonMatching;
        dialog.checkBoxOnlyShowMatching->setChecked(c.onlyMatching);
        dialog.prepareShow();
        EXPECT_EQ(static_cast<int>(dialog.entries().size()), c.entries);
        // The dialog is never shown, so isVisible would be false in each case; isHidden tells
        // whether the box itself was hidden.
        EXPECT_EQ(dialog.checkBoxOnlyShowMatching->isHidden(), !c.allowNonMatching);
        // No current pattern was given, so nothing is selected and there is nothing to confirm.
        EXPECT_FALSE(dialog.OKBtn->isEnabled());
    }
    // Stands for a caller's own copy; it shares just the file name with the manager's entry, and
    // that is enough for the preselection.
    TManagedHalftonePattern current;
    current.setFileName(FFolderA + QStringLiteral("/dots.png"));
    TDlgHalftonePatternManagement dialog(nullptr, &manager);
    dialog.selectedHalftonePattern = &current;
    dialog.prepareShow();
    ASSERT_NE(dialog.selectedEntry(), nullptr);
    EXPECT_TRUE(dialog.OKBtn->isEnabled());
    dialog.OKBtnClick();
    // After OK the pointer no longer refers to the caller's object but to the one in the manager's
    // list, so it depends on that list staying loaded.
    EXPECT_EQ(dialog.selectedHalftonePattern, manager.getPatternByFileName(current.fileName()));
    EXPECT_EQ(dialog.modalResult(), mrOk);
}

TEST_F(HalftonePatternManagerTest, ChoosingAnotherFolderLoadsItAndSavesTheOldOne)
{
    writeRepeating(FFolderA + QStringLiteral("/a.png"));
    writeRepeating(FFolderB + QStringLiteral("/b1.png"));
    writeRepeating(FFolderB + QStringLiteral("/b2.png"));
    THalftonePatternManager manager;
    manager.loadPatterns(FFolderA);
    TDlgHalftonePatternManagement dialog(nullptr, &manager);
    dialog.prepareShow();
    // The answer to the folder dialog is queued before the click, because the click handler asks
    // for it at once.
    FEnvironment.dialogs().queueFolder(FFolderB);
    dialog.btnChooseFolderClick();
    EXPECT_EQ(manager.folder(), FFolderB);
    EXPECT_EQ(dialog.entries().size(), 2u);
    // No save is called in this test, so the settings file of the first folder can come just from
    // the switch.
    EXPECT_TRUE(QFile::exists(FFolderA + QStringLiteral("/.kl_patterns")));
}

} // namespace
