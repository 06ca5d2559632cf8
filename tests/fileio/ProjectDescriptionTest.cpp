/*
 * Checks that the general part of a project description survives writing and reading, and which
 * values the readers put in place of missing, outdated or out-of-range ones. A test builds a
 * project, stores it with writeAll() and rebuilds a second one with readAll(), or passes
 * hand-written lines through description() to the same readers. Both helpers call the description
 * functions in a fixed order, because first writes settle the order of sections and keys, and
 * because the readers need a version and a project that already has its size. Where such a
 * function returns a string, an empty one means success. Only the round trip of all general values
 * goes through a file on disk.
 */
#include "fileio/ProjectDescription.h"

#include "../ProjectTestHome.h"

#include "core/DialogService.h"
#include "core/MemIniFile.h"
#include "core/Symmetry.h"
#include "image/ColorConstraintProcessor.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/Stencil.h"
#include "painting/DrawingProcessorHooks.h"
#include "painting/PatternDrawProcessor.h"
#include "painting/StereoDrawProcessor.h"
#include "project/GridSettings.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "project/TimeLine.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Gives each test its own temporary home and puts the default locale back afterwards. The helpers
// are static and work on their arguments alone, so a test can hold several projects and
// descriptions side by side.
class ProjectDescriptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes the framework skip the test body, so no test runs without a
        // home folder; TearDown() still runs.
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
    }
    void TearDown() override
    {
        // The default locale belongs to the whole process. Without this, the German locale set by
        // the round-trip test would stay in force for the tests that run after it.
        QLocale::setDefault(FLocale);
    }

    // A description held in memory, parsed from the given lines.
    static std::unique_ptr<TMemIniFile> description(const QStringList &lines)
    {
        auto ini = std::make_unique<TMemIniFile>(QString(), QStringConverter::Utf8);
        ini->SetStrings(lines);
        return ini;
    }

    static std::unique_ptr<TProject> project(int32_t width, int32_t height, int32_t frames, bool alpha)
    {
        // The checks in this helper are EXPECT and not ASSERT because ASSERT can only be used in
        // functions returning void. A failed setup is therefore recorded and the project is still
        // returned.
        auto result = std::make_unique<TProject>();
        EXPECT_TRUE(result->setSize(width, height, frames));
        if (alpha) {
            EXPECT_TRUE(result->enableAlpha(true, 8));
        }
        return result;
    }

    // The whole general part written in the order of the file.
    static void writeAll(TMemIniFile &ini, const TProject &source, const TProjectDescriptionMemberFlags &flags)
    {
        // A failing ASSERT leaves only this helper, so the later parts are not written, but the
        // calling test goes on with the incomplete description.
        ASSERT_EQ(writeProjectDescriptionSettings(ini, source), QString());
        ASSERT_EQ(writeProjectDescriptionOptions(ini, source), QString());
        ASSERT_EQ(writeProjectDescriptionTrailer(ini, source), QString());
        // Comes last although it writes into the section "settings" again: that is what makes
        // "mask" the final key there, after "pixelHeight".
        writeProjectDescriptionMemberFlags(ini, flags);
    }

    // The general part read back in the order of the load, the project sized as the layer reading
    // would size it.
    static std::unique_ptr<TProject> readAll(const TMemIniFile &ini, const QString &fileName,
                                             TProjectDescriptionLegacyValues &legacy)
    {
        float version = 0;
        // The version is needed first because the settings reader takes it as an argument.
        EXPECT_EQ(readProjectDescriptionVersion(ini, fileName, version), QString());
        // The size has to be set before the sections are read: the view centre is derived from
        // width and height, and key frames are limited by the frame count. A description without
        // these keys gives a project of 16 by 16 with one frame.
        auto result = project(ini.ReadInteger(QStringLiteral("settings"), QStringLiteral("width"), 16),
                              ini.ReadInteger(QStringLiteral("settings"), QStringLiteral("height"), 16),
                              ini.ReadInteger(QStringLiteral("settings"), QStringLiteral("frameCount"), 1),
                              readProjectDescriptionAlphaEnabled(ini));
        EXPECT_EQ(readProjectDescriptionSettings(ini, *result, version, fileName, legacy), QString());
        EXPECT_EQ(readProjectDescriptionLightTableAndTimeline(ini, *result), QString());
        EXPECT_EQ(readProjectDescriptionFrameState(ini, *result), QString());
        EXPECT_EQ(readProjectDescriptionGradients(ini, *result), QString());
        return result;
    }

    static std::unique_ptr<TProject> readAll(const TMemIniFile &ini)
    {
        // For tests that do not look at the values of older files; they are read as usual and
        // dropped on return.
        TProjectDescriptionLegacyValues legacy;
        return readAll(ini, QStringLiteral("/p/x.klp"), legacy);
    }

    // Removes the folder and what was written into it when the fixture is destroyed.
    QTemporaryDir FHome;
    // Default-constructed together with the fixture, so it holds the default locale from before
    // the test body could change it.
    QLocale FLocale;
};

// Every value of the general sections comes back as it was written, through the file on disk.
TEST_F(ProjectDescriptionTest, RoundTripThroughTheFileKeepsEveryGeneralValue)
{
    auto a = project(40, 30, 5, true);
    a->projectType = ptBitmapFont;
    // 1.1 has no exact binary form, so the exact comparison after reading holds only if the text
    // carries enough digits to give the same float again. 3.5 is exact and has a short text, which
    // is checked literally below.
    a->ZoomLevel = 1.1f;
    a->ZoomLevelAnimWindow = 3.5f;
    a->zoomCenter = TFloatPoint::from(12.25, 7.5);
    a->setWindowLayoutName(QStringLiteral("drawing layout"));
    a->stencil()->setStencil(uint8_t(3));
    a->stencil()->setStencil(uint8_t(255));
    // The reader's defaults for these keys are 32, 32, inbound and shown. The values set here
    // differ from them, so a lost key cannot pass unnoticed.
    a->lockGrid().setWidth(8);
    a->lockGrid().setHeight(6);
    a->lockGrid().setAlignTop(2);
    a->lockGrid().setAlignLeft(3);
    a->lockGrid().setInbound(false);
    a->lockGrid().showGrid = false;
    // The reader rounds the centre to steps of one half. 10.5 and 4 already lie on such steps and
    // must come back unchanged.
    a->symmetry()->setCenter(TFloatPoint::from(10.5, 4));
    a->symmetry()->setNumDots(9);
    a->symmetry()->setSymmetryType(stMultiDotCyclic);
    a->gridSettings()->enabled = true;
    a->frameExportSettings.firstFrame = 2;
    a->frameExportSettings.lastFrame = 4;
    a->frameExportSettings.layerSelection = flsSelected;
    a->frameExportSettings.flattenLayers = false;
    a->frameExportSettings.defined = true;
    a->frameExportSettings.imageSeriesFileNamePrefix = QStringLiteral("walk_");
    a->frameExportSettings.imageSeriesExportFileType = QStringLiteral("gif");
    a->frameExportSettings.zoomValue = 3;
    TProjectSettings &s = *a->projectSettings();
    s.setChannels(TChannelBitDepthSettings{5, 6, 5, 4});
    s.setCursorHotSpotX(7);
    // Negative on purpose: the sign has to survive as well.
    s.setCursorHotSpotY(-2);
    s.setGifLoopCount(12);
    s.setLoopGif(false);
    s.setOptimizeGifColors(true);
    s.setUseFps(true);
    s.setSaveImageWithLeastColors(true);
    s.setSaveTrueColorWithPalette(false);
    s.setExpandDelayForAVI(true);
    s.setAutoBackupFiles(4);
    s.setAutoBackupTime(15);
    s.setTileWindowZoomFactor(2.75f);
    s.setPixelSize(TPoint(2, 3));
    a->lightTableSettings.backwardLayerColor = 0x00112233;
    a->lightTableSettings.forwardLayerColorEnabled = true;
    a->lightTableSettings.tint = true;
    a->lightTableSettings.activeFrame.opacity = 40;
    a->lightTableSettings.forwardFrames[9] = {true, 15};
    a->lightTableSettings.backwardFrames[0] = {true, 80};
    TTimeLine &timeLine = *a->timeLine();
    TTimeLineKeyFrame *k2 = timeLine.getKeyFrame(2, true);
    // The title contains the character that separates key and value, so the line must be split at
    // the first "=" only. The spaces around the second one have to stay too.
    k2->title = QStringLiteral("start = here");
    k2->color = 0x00ABCDEF;
    TTimeLineKeyFrame *k4 = timeLine.getKeyFrame(4, true);
    // Set on frame 4 only; frame 2 must still read back as not main, which shows that the flag is
    // kept per key frame.
    k4->isMain = true;
    timeLine.audio().filePath = QStringLiteral("/music/a b.wav");
    timeLine.audio().startFrame = 3;
    timeLine.audio().mute = true;
    timeLine.setPlaybackStartFrame(2);
    timeLine.setPlaybackEndFrame(4);
    timeLine.setDisplayStartPosition(2);
    a->setActiveFrameIndex(3);
    a->animationFileName = QStringLiteral("/anim/walk.gif");
    a->animationFileType = QStringLiteral("gif");
    a->spriteSheetRows = 2;
    auto frame3 = std::make_unique<TFrameSettings>();
    frame3->imageFileName = QStringLiteral("/img/three.png");
    frame3->imageFileType = QStringLiteral("png");
    // The time line takes over the settings, so frame3 is null afterwards. Frames 1, 2, 4 and 5
    // get none, and the loop after reading checks that they stay without an image name.
    timeLine.setFrameSettings(3, std::move(frame3));
    TGradient *range = a->getGradients(fctIndexedColor)->addGradient();
    range->setRange(16, 31);
    range->speed = 40;

    // A locale with a decimal comma must not change what is written.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString path = FHome.filePath(QStringLiteral("desc.ini"));
    {
        TMemIniFile out(path, QStringConverter::Utf8);
        // Both flags are true so that both keys are written; a missing key reads as false and
        // would be noticed.
        writeAll(out, *a, TProjectDescriptionMemberFlags{true, true});
        // Puts the text into the file. The inner scope then ends the writer's life, so what is
        // read next can come only from the disk.
        ASSERT_TRUE(out.UpdateFile());
    }
    const TMemIniFile in(path, QStringConverter::Utf8);
    // Looks at the stored text because a value that comes back proves too little: the version
    // reader, for one, accepts a comma as in "8,0". The German locale is still set here and would
    // format this number as "3,5".
    EXPECT_EQ(in.ReadString(QStringLiteral("settings"), QStringLiteral("zoomLevelAnimWindow"), QString()),
              QStringLiteral("3.5"));
    TProjectDescriptionLegacyValues legacy;
    // The name passed in is not that of the file read. The project takes its file name from this
    // argument and not from the description.
    auto b = readAll(in, QStringLiteral("/p/walk.klp"), legacy);

    EXPECT_EQ(b->fileVersion(), 8.0f);
    EXPECT_EQ(b->fileName(), QStringLiteral("/p/walk.klp"));
    EXPECT_EQ(b->projectType, ptBitmapFont);
    EXPECT_TRUE(b->isAlphaEnabled());
    EXPECT_EQ(b->ZoomLevel, 1.1f);
    EXPECT_EQ(b->ZoomLevelAnimWindow, 3.5f);
    EXPECT_EQ(b->zoomCenter.Fx, 12.25);
    EXPECT_EQ(b->zoomCenter.Fy, 7.5);
    // Compared with what the first project holds and not with the literal, so the test depends
    // only on the stored name coming back.
    EXPECT_EQ(b->windowLayoutName, a->windowLayoutName);
    EXPECT_EQ(b->stencil()->toString(), a->stencil()->toString());
    EXPECT_EQ(b->lockGrid().width(), 8);
    EXPECT_EQ(b->lockGrid().height(), 6);
    EXPECT_EQ(b->lockGrid().alignTop(), 2);
    EXPECT_EQ(b->lockGrid().alignLeft(), 3);
    EXPECT_FALSE(b->lockGrid().inbound());
    EXPECT_FALSE(b->lockGrid().showGrid);
    EXPECT_EQ(b->symmetry()->center().Fx, 10.5);
    EXPECT_EQ(b->symmetry()->center().Fy, 4.0);
    EXPECT_EQ(b->symmetry()->numDots(), 9);
    EXPECT_EQ(b->symmetry()->symmetryType(), stMultiDotCyclic);
    EXPECT_TRUE(b->gridSettings()->enabled);
    EXPECT_EQ(b->gridSettings()->grids.size(), a->gridSettings()->grids.size());
    // The single checks that follow do not depend on which fields equals() looks at.
    EXPECT_TRUE(b->frameExportSettings.equals(a->frameExportSettings));
    EXPECT_EQ(b->frameExportSettings.firstFrame, 2);
    EXPECT_EQ(b->frameExportSettings.lastFrame, 4);
    EXPECT_TRUE(b->frameExportSettings.defined);
    EXPECT_TRUE(b->projectSettings()->channels().equals(s.channels()));
    EXPECT_EQ(b->projectSettings()->cursorHotSpotX(), 7);
    EXPECT_EQ(b->projectSettings()->cursorHotSpotY(), -2);
    EXPECT_EQ(b->projectSettings()->gifLoopCount(), 12);
    EXPECT_FALSE(b->projectSettings()->loopGif());
    EXPECT_TRUE(b->projectSettings()->optimizeGifColors());
    EXPECT_TRUE(b->projectSettings()->useFps());
    EXPECT_TRUE(b->projectSettings()->saveImageWithLeastColors());
    EXPECT_FALSE(b->projectSettings()->saveTrueColorWithPalette());
    EXPECT_TRUE(b->projectSettings()->expandDelayForAVI());
    EXPECT_EQ(b->projectSettings()->autoBackupFiles(), 4);
    EXPECT_EQ(b->projectSettings()->autoBackupTime(), 15);
    EXPECT_EQ(b->projectSettings()->tileWindowZoomFactor(), 2.75f);
    EXPECT_EQ(b->projectSettings()->pixelSize().x, 2);
    EXPECT_EQ(b->projectSettings()->pixelSize().y, 3);
    EXPECT_EQ(b->lightTableSettings.backwardLayerColor, 0x00112233u);
    EXPECT_TRUE(b->lightTableSettings.forwardLayerColorEnabled);
    EXPECT_TRUE(b->lightTableSettings.tint);
    EXPECT_EQ(b->lightTableSettings.activeFrame.opacity, 40);
    EXPECT_TRUE(b->lightTableSettings.forwardFrames[9].show);
    EXPECT_EQ(b->lightTableSettings.forwardFrames[9].opacity, 15);
    EXPECT_TRUE(b->lightTableSettings.backwardFrames[0].show);
    EXPECT_EQ(b->lightTableSettings.backwardFrames[0].opacity, 80);

    TTimeLine &bt = *b->timeLine();
    EXPECT_EQ(bt.getNumberOfKeyFrames(), 2);
    // ASSERT because the next lines dereference the entry; a missing key frame then ends the test
    // and does not crash it.
    ASSERT_NE(bt.getEntry(2), nullptr);
    EXPECT_EQ(bt.getEntry(2)->title, QStringLiteral("start = here"));
    EXPECT_EQ(bt.getEntry(2)->color, 0x00ABCDEFu);
    EXPECT_FALSE(bt.getEntry(2)->isMain);
    ASSERT_NE(bt.getEntry(4), nullptr);
    EXPECT_TRUE(bt.getEntry(4)->isMain);
    // Frame 3 has frame settings and is the active frame, but neither may turn it into a key
    // frame.
    EXPECT_EQ(bt.getEntry(3), nullptr);
    EXPECT_EQ(bt.audio().filePath, QStringLiteral("/music/a b.wav"));
    EXPECT_EQ(bt.audio().startFrame, 3);
    EXPECT_TRUE(bt.audio().mute);
    EXPECT_EQ(bt.playbackStartFrame(), 2);
    EXPECT_EQ(bt.playbackEndFrame(), 4);
    EXPECT_EQ(bt.displayStartPosition(), 2);
    EXPECT_EQ(b->getActiveFrameIndex(), 3);
    EXPECT_EQ(b->animationFileName, a->animationFileName);
    EXPECT_EQ(b->animationFileType, QStringLiteral("gif"));
    EXPECT_EQ(b->spriteSheetRows, 2);
    for (int32_t f = 1; f <= 5; ++f) {
        const TFrameSettings *fs = bt.getFrameSettings(f);
        // A frame without settings and one with an empty image name count as the same here.
        const QString name = fs ? fs->imageFileName : QString();
        EXPECT_EQ(name, f == 3 ? QStringLiteral("/img/three.png") : QString()) << "frame " << f;
    }
    EXPECT_EQ(bt.getFrameSettings(3)->imageFileType, QStringLiteral("png"));
    EXPECT_TRUE(b->getGradients(fctIndexedColor)->equals(*a->getGradients(fctIndexedColor)));
    EXPECT_TRUE(b->getGradients(fctAlpha)->equals(*a->getGradients(fctAlpha)));

    const TProjectDescriptionMemberFlags flags = readProjectDescriptionMemberFlags(in);
    EXPECT_TRUE(flags.mask);
    EXPECT_TRUE(flags.hasSpareFrame);
    // The writer stores neither of the older keys, so both legacy values keep their "not found"
    // state, -1 and false.
    EXPECT_EQ(legacy.optionsBackgroundColor, -1);
    EXPECT_FALSE(legacy.spareFrame);
}

// Sections stand in the order of their first write; keys written later into `settings` follow
// its earlier keys; `files` is there even when empty; no spare frame writes no key for it.
TEST_F(ProjectDescriptionTest, WriterPutsSectionsAndLateKeysInFileOrder)
{
    auto a = project(8, 8, 2, false);
    TMemIniFile ini(QString(), QStringConverter::Utf8);
    // The two flags differ when false: "mask" is written as 0, while "hasSpareFrame" is left out
    // altogether.
    writeAll(ini, *a, TProjectDescriptionMemberFlags{false, false});

    QStringList sections;
    ini.ReadSections(sections);
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ(sections, (QStringList{QStringLiteral("_ident_kl_project"), QStringLiteral("settings"),
                                     QStringLiteral("options"), QStringLiteral("lightTable"),
                                     QStringLiteral("timeline"), QStringLiteral("files")}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("_ident_kl_project"), QStringLiteral("version"), QString()),
              QStringLiteral("8"));

    QStringList keys;
    ini.ReadSection(QStringLiteral("settings"), keys);
    // Guards the index size() - 3 below. Counting from the end leaves the test independent of how
    // many keys stand in the middle of the section.
    ASSERT_GE(keys.size(), 3);
    EXPECT_EQ(keys.first(), QStringLiteral("projectType"));
    EXPECT_EQ(keys.at(keys.size() - 3), QStringLiteral("pixelWidth"));
    EXPECT_EQ(keys.at(keys.size() - 2), QStringLiteral("pixelHeight"));
    EXPECT_EQ(keys.last(), QStringLiteral("mask"));
    EXPECT_FALSE(keys.contains(QStringLiteral("hasSpareFrame")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("settings"), QStringLiteral("mask"), QString()), QStringLiteral("0"));
    // Without alpha the alpha-plane gradients are not written.
    EXPECT_FALSE(keys.contains(QStringLiteral("alpha.gradient.count"), Qt::CaseInsensitive));

    // The list would be empty for an absent section as well, so the raw lines are searched for the
    // section header too.
    QStringList fileLines;
    ini.ReadSectionValues(QStringLiteral("files"), fileLines);
    EXPECT_TRUE(fileLines.isEmpty());
    QStringList all;
    ini.GetStrings(all);
    EXPECT_TRUE(all.contains(QStringLiteral("[files]")));
}

// On success the reader fills in the version; on refusal it returns a message and leaves the
// caller's variable alone.
TEST_F(ProjectDescriptionTest, VersionIsRoundedToSinglePrecisionAndNewerOnesAreRefused)
{
    struct Case {
        const char *text; // nullptr: no version section at all
        bool accepted;
        float version;
    };
    // Floats near 8 are about 0.00000095 apart, so 8.0000001 rounds to exactly 8 and is accepted,
    // while 8.5 stays above 8 and is refused. Missing or unreadable text, "nan" and "inf" all read
    // as version 2. 3.5e38 is a proper number, though beyond the largest float (about 3.4e38), and
    // is refused as too new and not treated like "inf".
    const Case cases[] = {
        {nullptr, true, 2.0f},       {"8", true, 8.0f},       {"8.0000001", true, 8.0f},
        {"7", true, 7.0f},           {"8,0", true, 8.0f},     {"garbage", true, 2.0f},
        {"nan", true, 2.0f},         {"8.5", false, 0},       {"9", false, 0},
        {"3.5e38", false, 0},        {"inf", true, 2.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        QStringList lines;
        if (c.text)
            lines << QStringLiteral("[_ident_kl_project]") << QStringLiteral("version=") + QLatin1String(c.text);
        // Present in every case, so the first one tests a description that has content but no
        // version, not an empty one.
        lines << QStringLiteral("[settings]") << QStringLiteral("width=16");
        auto ini = description(lines);
        // No case expects -1, so it shows whether the reader has written a version.
        float version = -1;
        const QString error = readProjectDescriptionVersion(*ini, QStringLiteral("/p/new.klp"), version);
        if (c.accepted) {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(version, c.version);
        } else {
            // The message ends with a blank line and the file name, so the user can tell which
            // file was refused.
            EXPECT_TRUE(error.endsWith(QStringLiteral("\r\n\r\n/p/new.klp"))) << error.toStdString();
            EXPECT_EQ(version, -1.0f);
        }
    }
    auto ini = description({QStringLiteral("[_ident_kl_project]"), QStringLiteral("version=8.5")});
    float version = 0;
    // The message also has to name the version that was found.
    EXPECT_TRUE(readProjectDescriptionVersion(*ini, QStringLiteral("f"), version).contains(QStringLiteral("8.5")));
}

// Values the reader corrects or derives instead of taking them as they stand.
TEST_F(ProjectDescriptionTest, ReaderAppliesItsRulesToStoredValues)
{
    auto ini = description({
        QStringLiteral("[settings]"), QStringLiteral("width=20"), QStringLiteral("height=10"),
        QStringLiteral("frameCount=3"), QStringLiteral("symmetry.centerX=10.3"),
        QStringLiteral("symmetry.centerY=10.2"), QStringLiteral("symmetry.symmetryType=77"),
        QStringLiteral("viewPortLeft=5"), QStringLiteral("zoomCenter.x=1"), QStringLiteral("zoomCenter.y=2"),
        QStringLiteral("projectType=somethingElse"), QStringLiteral("frameExport.layerSelection=-4"),
        QStringLiteral("spareFrame=1"), QStringLiteral("firstFrame=-5"), QStringLiteral("lastFrame=0"),
        QStringLiteral("[options]"), QStringLiteral("redBits=1"), QStringLiteral("greenBits=2"),
        QStringLiteral("blueBits=0"), QStringLiteral("alphaBits=x"), QStringLiteral("tileWindowZoomFactor=abc"),
        QStringLiteral("backgroundColor=7"),
        QStringLiteral("[timeline]"), QStringLiteral("audio.filePath=a.wav"),
        QStringLiteral("[files]"), QStringLiteral("imageFile.2=two.png"), QStringLiteral("imageFileType.2=png"),
    });
    TProjectDescriptionLegacyValues legacy;
    auto p = readAll(*ini, QStringLiteral("/p/x.klp"), legacy);

    // The centre is rounded to the nearest half: 10.3 doubled is 20.6, rounds to 21 and gives
    // 10.5; 10.2 doubled is 20.4, rounds to 20 and gives 10.
    EXPECT_EQ(p->symmetry()->center().Fx, 10.5);
    EXPECT_EQ(p->symmetry()->center().Fy, 10.0);
    // 77 names no symmetry type, so the reader falls back to this one.
    EXPECT_EQ(p->symmetry()->symmetryType(), stXMirror);
    // Older files stored the view port: the view is centred whatever zoomCenter says.
    EXPECT_EQ(p->zoomCenter.Fx, 10.0);
    // Half of the height 10, as the x value is half of the width 20; the stored 1 and 2 are
    // ignored.
    EXPECT_EQ(p->zoomCenter.Fy, 5.0);
    EXPECT_EQ(p->projectType, ptUnspecified);
    EXPECT_EQ(p->frameExportSettings.layerSelection, TFrameExportSettings().layerSelection);
    const TChannelBitDepthSettings &bits = p->projectSettings()->channels();
    // A depth of 1 or 0 and the unreadable "x" all become 8, while 2 is kept as it is.
    EXPECT_EQ(bits.redBits, 8);
    EXPECT_EQ(bits.greenBits, 2);
    EXPECT_EQ(bits.blueBits, 8);
    EXPECT_EQ(bits.alphaBits, 8);
    EXPECT_EQ(p->projectSettings()->tileWindowZoomFactor(), 2.0f);
    // The audio section gives a file but no start frame, which then reads as 1.
    EXPECT_EQ(p->timeLine()->audio().startFrame, 1);
    // The stored range runs from -5 to 0, outside the project's frames 1 to 3. What comes out is
    // the range from 1 to 1.
    EXPECT_EQ(p->timeLine()->playbackStartFrame(), 1);
    EXPECT_EQ(p->timeLine()->playbackEndFrame(), 1);
    EXPECT_EQ(p->timeLine()->getFrameSettings(2)->imageFileName, QStringLiteral("two.png"));
    // The gap at frame 1 must not shift the image names: the number in the key decides, not the
    // position. Either form of "no image" is accepted.
    const TFrameSettings *frame1 = p->timeLine()->getFrameSettings(1);
    EXPECT_TRUE(!frame1 || frame1->imageFileName.isEmpty());
    // These two older keys are handed to the caller through the legacy values.
    EXPECT_EQ(legacy.optionsBackgroundColor, 7);
    EXPECT_TRUE(legacy.spareFrame);
    // The description has no version section, so it counts as version 2.
    EXPECT_EQ(p->fileVersion(), 2.0f);
}

// A description without any of the general keys leaves the new project's values, except where
// the reader names a default of its own.
TEST_F(ProjectDescriptionTest, MissingKeysTakeTheirDefaults)
{
    // Has the same size as the project readAll() creates when no size is stored, so the settings
    // of the two can be compared.
    auto fresh = project(16, 16, 1, false);
    auto ini = description({QStringLiteral("[_ident_kl_project]"), QStringLiteral("version=8")});
    auto p = readAll(*ini);

    EXPECT_EQ(p->lockGrid().width(), 32);
    EXPECT_EQ(p->lockGrid().height(), 32);
    EXPECT_TRUE(p->lockGrid().inbound());
    EXPECT_TRUE(p->lockGrid().showGrid);
    EXPECT_EQ(p->symmetry()->center().Fx, 0.0);
    // Half of the default size of 16. The symmetry centre has no such rule and stays at 0.
    EXPECT_EQ(p->zoomCenter.Fx, 8.0);
    EXPECT_EQ(p->zoomCenter.Fy, 8.0);
    EXPECT_FALSE(p->isAlphaEnabled());
    EXPECT_TRUE(p->projectSettings()->equals(*fresh->projectSettings()));
    EXPECT_TRUE(p->frameExportSettings.equals(fresh->frameExportSettings));
    EXPECT_EQ(p->timeLine()->getNumberOfKeyFrames(), 0);
    // The alpha gradients are filled although alpha is off and nothing was stored for them.
    EXPECT_FALSE(p->getGradients(fctAlpha)->isEmpty());
    const TProjectDescriptionMemberFlags flags = readProjectDescriptionMemberFlags(*ini);
    EXPECT_FALSE(flags.mask);
    EXPECT_FALSE(flags.hasSpareFrame);
}

// The stored saveImageWithLeastColors wins; the two older keys count only without it, a missing
// older key reading as the project's current value.
TEST_F(ProjectDescriptionTest, StoredLeastColoursKeyWinsOverTheOlderKeys)
{
    // The lines are joined with "|"; current is the project's value before reading and expected
    // the one after it.
    struct Case {
        const char *lines;
        bool current;
        bool expected;
    };
    // Without the newer key the result is true if either older key is true. With only
    // savePngWidthLeastColors=0 and a current value of true, the missing BMP key reads as true and
    // the result is true. With both older keys at 0 it is false, even though the current value was
    // true.
    const Case cases[] = {
        {"saveImageWithLeastColors=0|saveBmpWidthLeastColors=1|savePngWidthLeastColors=1", true, false},
        {"saveImageWithLeastColors=1|saveBmpWidthLeastColors=0", false, true},
        {"saveBmpWidthLeastColors=1", false, true},
        {"savePngWidthLeastColors=1|saveBmpWidthLeastColors=0", false, true},
        {"savePngWidthLeastColors=0|saveBmpWidthLeastColors=0", true, false},
        {"savePngWidthLeastColors=0", true, true},
        {"", true, true},
        {"", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        QStringList lines{QStringLiteral("[options]")};
        // Skipping empty parts turns the empty string into no lines at all, which leaves the
        // section without keys.
        for (const QString &line : QString::fromLatin1(c.lines).split(QLatin1Char('|'), Qt::SkipEmptyParts))
            lines << line;
        auto ini = description(lines);
        auto p = project(16, 16, 1, false);
        // Has to be set before reading, since a missing older key takes this value. That is why
        // the test calls the settings reader directly: readAll() creates its own project and
        // leaves no chance to set it.
        p->projectSettings()->setSaveImageWithLeastColors(c.current);
        TProjectDescriptionLegacyValues legacy;
        ASSERT_EQ(readProjectDescriptionSettings(*ini, *p, 8.0f, QStringLiteral("x.klp"), legacy), QString());
        EXPECT_EQ(p->projectSettings()->saveImageWithLeastColors(), c.expected);
    }
}

// A hostile key-frame count is bounded by the frames; key frames naming no frame are skipped.
TEST_F(ProjectDescriptionTest, KeyFrameCountIsBoundedByTheFrames)
{
    // With three frames, only the entries 0 to 2 can matter, whatever count is stored. Frames 99
    // and -5 do not exist and are passed over without ending the loop, so the valid entry in the
    // last place is still reached.
    auto ini = description({
        QStringLiteral("[timeline]"), QStringLiteral("keyFrameCount=2147483647"),
        QStringLiteral("keyFrame0.frameNumber=99"), QStringLiteral("keyFrame1.frameNumber=-5"),
        QStringLiteral("keyFrame2.frameNumber=3"), QStringLiteral("keyFrame2.caption=three"),
    });
    auto p = project(4, 4, 3, false);
    ASSERT_EQ(readProjectDescriptionLightTableAndTimeline(*ini, *p), QString());
    TTimeLine &t = *p->timeLine();
    EXPECT_EQ(t.getNumberOfKeyFrames(), 1);
    ASSERT_NE(t.getEntry(3), nullptr);
    EXPECT_EQ(t.getEntry(3)->title, QStringLiteral("three"));

    // A negative count reads as no key frames and is not an error.
    auto negative = description({QStringLiteral("[timeline]"), QStringLiteral("keyFrameCount=-3")});
    auto q = project(4, 4, 3, false);
    ASSERT_EQ(readProjectDescriptionLightTableAndTimeline(*negative, *q), QString());
    EXPECT_EQ(q->timeLine()->getNumberOfKeyFrames(), 0);
}

// A pattern grid read from the file gets its grid lines: a cell is flagged where it differs from
// its left and upper neighbour, the neighbours wrapping around the pattern.
TEST_F(ProjectDescriptionTest, PatternGridLinesAreRecalculatedAfterReading)
{
    auto a = project(8, 8, 1, false);
    TGridSettings &grids = *a->gridSettings();
    // Removes the grids a new project starts with, so the entry added below is the only one
    // written and front() finds it after reading.
    grids.grids.clear();
    auto entry = std::make_unique<TGridEntry>();
    entry->mode = grPattern;
    entry->enabled = true;
    entry->patternWidth = 2;
    entry->patternHeight = 2;
    // 1 1
    // 2 1
    entry->pattern[0] = 1;
    // The cells are stored row by row: cell (x, y) is at y * 2 + x, so the single 2 at index 2 is
    // cell (0, 1).
    entry->pattern[1] = 1;
    entry->pattern[2] = 2;
    entry->pattern[3] = 1;
    grids.grids.push_back(std::move(entry));
    TMemIniFile ini(QString(), QStringConverter::Utf8);
    writeAll(ini, *a, {});

    auto b = readAll(ini);
    ASSERT_EQ(b->gridSettings()->grids.size(), 1u);
    const TGridEntry &read = *b->gridSettings()->grids.front();
    ASSERT_EQ(read.mode, grPattern);
    // Each cell has two flags, first left and then up, starting at 2 * (y * 2 + x). Cell (1, 1)
    // therefore uses 6 and 7: its left neighbour is 2, so flag 6 is 1; the one above is 1, so flag
    // 7 is 0.
    const uint8_t expected[8] = {
        0, 1, // cell (0,0) = 1: left (1,0) = 1, up (0,1) = 2
        0, 0, // cell (1,0) = 1: left (0,0) = 1, up (1,1) = 1
        1, 1, // cell (0,1) = 2: left (1,1) = 1, up (0,0) = 1
        1, 0, // cell (1,1) = 1: left (0,1) = 2, up (1,0) = 1
    };
    const uint8_t actual[8] = {read.patternGridLines[0], read.patternGridLines[1], read.patternGridLines[2],
                               read.patternGridLines[3], read.patternGridLines[4], read.patternGridLines[5],
                               read.patternGridLines[6], read.patternGridLines[7]};
    // Plain arrays would be compared by address; vectors are compared by content and printed in
    // full on failure.
    EXPECT_EQ(std::vector<uint8_t>(actual, actual + 8), std::vector<uint8_t>(expected, expected + 8));
}

// Errors after the project exists are shown once, as an error with an OK button, and cleared;
// the palette scan after the layers is skipped while one is pending.
TEST_F(ProjectDescriptionTest, PendingErrorIsShownOnceAndCleared)
{
    TScriptedDialogService dialogs;
    // Declared after the dialog service, so it is destroyed first and never outlives the service
    // it points to.
    TDialogServiceInstaller installer(&dialogs);

    QString pending;
    // Without a pending error the function returns false and opens no dialog.
    EXPECT_FALSE(showPendingProjectLoadError(pending));
    EXPECT_EQ(dialogs.calls().size(), 0u);

    pending = QStringLiteral("layer 2 unreadable");
    EXPECT_TRUE(showPendingProjectLoadError(pending));
    EXPECT_TRUE(pending.isEmpty());
    ASSERT_EQ(dialogs.calls().size(), 1u);
    EXPECT_EQ(dialogs.calls()[0].message.text, QStringLiteral("layer 2 unreadable"));
    EXPECT_EQ(dialogs.calls()[0].message.dlgType, mtError);
    EXPECT_TRUE(dialogs.calls()[0].message.buttons.contains(mbOK));
    // The first call emptied the string, so the same error cannot be shown a second time.
    EXPECT_FALSE(showPendingProjectLoadError(pending));
    EXPECT_EQ(dialogs.calls().size(), 1u);

    auto p = project(4, 4, 1, false);
    TProjectLayerStack &stack = p->getLayerStack();
    const bool scanned = stack.scanIfLayerColorPalettesEqual();
    // Set to the opposite of what a scan finds. The flag then shows whether the next calls
    // scanned: it keeps this value if they did not and changes if they did.
    stack.setLayerColorPalettesEqual(!scanned);
    pending = QStringLiteral("mask unreadable");
    finishProjectDescriptionLayers(*p, pending);
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_EQ(dialogs.calls().size(), 2u);
    EXPECT_EQ(stack.isLayerColorPalettesEqual(), !scanned);
    // The error was cleared by the call before, so this one opens no dialog and does the scan,
    // which corrects the flag.
    finishProjectDescriptionLayers(*p, pending);
    EXPECT_EQ(dialogs.calls().size(), 2u);
    EXPECT_EQ(stack.isLayerColorPalettesEqual(), scanned);
}

} // namespace

namespace {

// The pattern and stereo settings travel with the project; a damaged ordinal takes its default and
// a base offset of 0 becomes half the width.
TEST_F(ProjectDescriptionTest, PatternAndStereoSettingsComeBack)
{
    // Registers the hooks before the first project is created. As the first local it is destroyed
    // last, so the hooks go only after all projects of the test, even when an ASSERT leaves early.
    struct Processors {
        Processors() { registerDrawingProcessorHooks(); }
        ~Processors() { unregisterDrawingProcessorHooks(); }
    } processors;
    auto a = project(40, 8, 1, false);
    ASSERT_NE(a->patternDrawProcessor(), nullptr);
    ASSERT_NE(a->stereoDrawProcessor(), nullptr);
    // Starts from the current settings, so the fields not named below keep their values.
    TPatternRepeatSettings pattern = a->patternDrawProcessor()->getSettings();
    pattern.patternRepeatX = 3;
    pattern.patternRepeatY = 2;
    pattern.shiftMode = prsmHorizontal;
    pattern.shiftValue = 4;
    pattern.shiftDivider = 2;
    a->patternDrawProcessor()->updateSettings(pattern, a.get());
    TStereoDrawSettings stereo;
    stereo.baseOffset = 12;
    stereo.mode = tdmClone;
    stereo.displayMode = tdd3dDisplay;
    stereo.showRulers = false;
    stereo.rulerColor = 0x123456;
    a->stereoDrawProcessor()->setSettings(stereo);
    TMemIniFile ini(QString(), QStringConverter::Utf8);
    writeAll(ini, *a, TProjectDescriptionMemberFlags{false, false});

    auto b = readAll(ini);
    const TPatternRepeatSettings readPattern = b->patternDrawProcessor()->getSettings();
    EXPECT_EQ(readPattern.patternRepeatX, 3);
    EXPECT_EQ(readPattern.patternRepeatY, 2);
    EXPECT_EQ(readPattern.shiftMode, prsmHorizontal);
    EXPECT_EQ(readPattern.shiftValue, 4);
    EXPECT_EQ(readPattern.shiftDivider, 2);
    const TStereoDrawSettings &readStereo = b->stereoDrawProcessor()->settings();
    EXPECT_EQ(readStereo.baseOffset, 12);
    EXPECT_EQ(readStereo.mode, tdmClone);
    EXPECT_EQ(readStereo.displayMode, tdd3dDisplay);
    EXPECT_FALSE(readStereo.showRulers);
    EXPECT_EQ(readStereo.rulerColor, 0x123456u);

    // Overwrites single keys in the same description and reads it again. Neither 9 nor -1 names a
    // mode, so both fall back to "none", and a repeat count of 0 becomes 1.
    ini.WriteInteger(QStringLiteral("settings"), QStringLiteral("stereoDrawing.mode"), 9);
    ini.WriteInteger(QStringLiteral("settings"), QStringLiteral("stereoDrawing.baseOffset"), 0);
    ini.WriteInteger(QStringLiteral("settings"), QStringLiteral("patternrepeat.shiftMode"), -1);
    ini.WriteInteger(QStringLiteral("settings"), QStringLiteral("patternrepeat.repeat.x"), 0);
    auto c = readAll(ini);
    EXPECT_EQ(c->stereoDrawProcessor()->settings().mode, tdmNone);
    // Left open until the layers give the project its size (a whole load then makes it half the
    // width).
    EXPECT_EQ(c->stereoDrawProcessor()->settings().baseOffset, 0);
    EXPECT_EQ(c->patternDrawProcessor()->getSettings().shiftMode, prsmNone);
    EXPECT_EQ(c->patternDrawProcessor()->getSettings().patternRepeatX, 1);
}

} // namespace

namespace {

// The constraints follow the frame-export keys in section "settings" and come back as written;
// a stored tile size of 0 reads as the default.
TEST_F(ProjectDescriptionTest, ColorConstraintsRoundTripAfterTheFrameExportKeys)
{
    auto a = project(8, 8, 1, false);
    // A reference into the first project, so it can serve later as the expected value without a
    // copy.
    TColorConstraintSettings &c = *a->colorConstraintSettings();
    c.globalColors = {4, 0};
    c.limitOnTiles = true;
    c.tileWidth = 16;
    c.useTilePalettes = true;
    c.limitOverallColors = true;
    c.overallColors = 16;
    TMemIniFile ini(QString(), QStringConverter::Utf8);
    writeAll(ini, *a, TProjectDescriptionMemberFlags{false, false});

    QStringList keys;
    ini.ReadSection(QStringLiteral("settings"), keys);
    const qsizetype at = keys.indexOf(QStringLiteral("colorConstraints.globalColors"));
    // Fails for -1, the result for a missing key, and for 0, where no key would stand before it to
    // compare with.
    ASSERT_GT(at, 0);
    EXPECT_EQ(keys.at(at - 1), QStringLiteral("avi.AVICO_dwInterleaveEvery"));
    // The constraint keys stand together: the last one checked comes ten places after the first.
    EXPECT_EQ(keys.at(at + 10), QStringLiteral("colorConstraints.overallColors"));

    EXPECT_TRUE(readAll(ini)->colorConstraintSettings()->equals(c));

    ini.WriteInteger(QStringLiteral("settings"), QStringLiteral("colorConstraints.tileWidth"), 0);
    // The stored 16 was replaced by 0, which is no usable tile size, so the default of 8 is taken.
    EXPECT_EQ(readAll(ini)->colorConstraintSettings()->tileWidth, 8);
}

// The codec choice is kept with the project: six signed 32-bit keys between the frame-export
// keys and the colour constraints; missing ones read as "nothing chosen".
TEST_F(ProjectDescriptionTest, AviCompressionOptionsSurviveSaveAndLoad)
{
    auto a = project(8, 8, 1, false);
    TAVICompressOptions &o = a->AviCompressOptions;
    // The bytes M, J, P, G are 4D 4A 50 47 in hexadecimal. Read with the lowest byte first they
    // make 0x47504A4D, which is the 1196444237 expected in the text below.
    o.fccHandler = TAVICompressOptions::fccMotionJpeg;
    o.dwQuality = 7500;
    // Too large for a signed 32-bit number, so it is stored as -1 and has to come back with the
    // same bits.
    o.dwKeyFrameEvery = 0xFFFFFFFFu;
    o.dwBytesPerSecond = 123456;
    o.dwFlags = 14;
    o.dwInterleaveEvery = 3;
    TMemIniFile ini(QString(), QStringConverter::Utf8);
    writeAll(ini, *a, TProjectDescriptionMemberFlags{false, false});

    QStringList keys;
    ini.ReadSection(QStringLiteral("settings"), keys);
    const qsizetype at = keys.indexOf(QStringLiteral("avi.AVICO_dwFlags"));
    ASSERT_GT(at, 0);
    EXPECT_EQ(keys.at(at - 1), QStringLiteral("frameExport.scalePixelSize"));
    // Compares the six keys as one run, so a changed order or a foreign key between them fails as
    // well.
    EXPECT_EQ(keys.mid(at, 6),
              (QStringList{QStringLiteral("avi.AVICO_dwFlags"), QStringLiteral("avi.AVICO_fccHandler"),
                           QStringLiteral("avi.AVICO_dwQuality"), QStringLiteral("avi.AVICO_dwKeyFrameEvery"),
                           QStringLiteral("avi.AVICO_dwBytesPerSecond"), QStringLiteral("avi.AVICO_dwInterleaveEvery")}));
    // "MJPG" as a little-endian word, and all ones, as signed numbers.
    EXPECT_EQ(ini.ReadString(QStringLiteral("settings"), QStringLiteral("avi.AVICO_fccHandler"), QString()),
              QStringLiteral("1196444237"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("settings"), QStringLiteral("avi.AVICO_dwKeyFrameEvery"), QString()),
              QStringLiteral("-1"));

    // Compares exactly the six values that have a key in the description.
    const auto same = [](const TAVICompressOptions &x, const TAVICompressOptions &y) {
        return x.fccHandler == y.fccHandler && x.dwQuality == y.dwQuality && x.dwKeyFrameEvery == y.dwKeyFrameEvery &&
               x.dwBytesPerSecond == y.dwBytesPerSecond && x.dwFlags == y.dwFlags &&
               x.dwInterleaveEvery == y.dwInterleaveEvery;
    };
    // The project returned by readAll() lives until the end of this full expression, so the
    // reference passed to the lambda stays valid during the comparison.
    EXPECT_TRUE(same(readAll(ini)->AviCompressOptions, o));

    // Written by hand, as the older program stores them; the missing ones take their defaults.
    auto hand = description({QStringLiteral("[settings]"), QStringLiteral("avi.AVICO_fccHandler=1145656920"),
                             QStringLiteral("avi.AVICO_dwQuality=-2")});
    // Must be a copy, because the project it comes from is destroyed at the end of this statement.
    const TAVICompressOptions read = readAll(*hand)->AviCompressOptions;
    EXPECT_EQ(read.fccHandler, 0x44495658u); // "XVID"
    // -2 as an unsigned 32-bit word is 2 to the power of 32 minus 2, so a signed text gives back
    // the large value.
    EXPECT_EQ(read.dwQuality, 0xFFFFFFFEu);
    // This and the next three values have no key in the description and show the defaults.
    EXPECT_EQ(read.dwFlags, 14u);
    EXPECT_EQ(read.dwKeyFrameEvery, 0xFFFFFFFFu);
    EXPECT_EQ(read.dwBytesPerSecond, 0u);
    EXPECT_EQ(read.dwInterleaveEvery, 1u);
    // A loaded choice is offered again, not taken as confirmed.
    EXPECT_FALSE(readAll(ini)->AviCompressOptionsDefined);
}

} // namespace
