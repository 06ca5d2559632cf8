/*
 * Exercises the text commands by which plug-ins control the program, and the runner that starts
 * plug-in programs. The command tests send macros to the interface and compare the reply strings
 * with what happened to the project, the clipboard and the interface's own frame and plane. Frames
 * and palettes travel as BMP data on the clipboard in both directions. The runner tests write
 * small shell scripts into a program folder and check start errors, working folder, arguments,
 * environment and exit code. Several tables run as a sequence, so each row works on the state left
 * by the rows before it.
 */
#include <gtest/gtest.h>

#include "../HistoryTestSupport.h"
#include "../ProgramTestHome.h"
#include "../core/WidgetTestApplication.h"
#include "commands/DdeCommandInterface.h"
#include "commands/PluginCommands.h"
#include "core/AppEventQueue.h"
#include "core/ApplicationState.h"
#include "core/TextTable.h"
#include "fileio/ProjectManager.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "platform/LocalDdeServer.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "tilemap/FrameClipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QDeadlineTimer>
#include <QtEndian>

#include <memory>
#include <vector>

namespace {

class PluginCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        ASSERT_TRUE(FEnvironment.isValid());
        initializeTextTable();
        // The queue and the frame clipboard are program-wide and may already exist. Only what this
        // fixture created itself is taken down again in TearDown.
        FOwnsQueue = !isAppEventQueueInitialized();
        if (FOwnsQueue)
            initializeAppEventQueue();
        initializeProjectManager();
        // The frame commands read the clipboard through the program's frame clipboard.
        FOwnsClipboard = frameClipboard() == nullptr;
        if (FOwnsClipboard)
            initializeFrameClipboard();
        // Both globals are changed for the test and put back in TearDown, so that later tests find
        // them as they were.
        FOldCurrent = currentProject;
        FOldReady = applicationReady;
        applicationReady = true;
        // 16 x 12 pixels and 5 frames: the replies expected in the tests depend on these numbers.
        FProject = projectManager()->createNewProject(16, 12, 5, false, false);
        ASSERT_NE(FProject, nullptr);
        currentProject = FProject;
        // The interface leaves the actual switch to this callback, which notes the project and
        // makes it current. As the callback captures the fixture, the interface must not outlive
        // it.
        FCommands = std::make_unique<TDdeCommandInterface>(
            TDdeCommandInterface::THost{[this](TProject *project) {
                FSwitches.push_back(project);
                currentProject = project;
            }});
    }

    void TearDown() override
    {
        FCommands.reset();
        // Done before the project manager is shut down, so that the global no longer points at the
        // project of this test.
        currentProject = FOldCurrent;
        applicationReady = FOldReady;
        finalizeProjectManager();
        if (FOwnsClipboard)
            finalizeFrameClipboard();
        if (FOwnsQueue)
            finalizeAppEventQueue();
    }

    QString run(const QString &macro) { return FCommands->executeMacro(macro); }

    // Reads the colour plane of the bottom layer, number 0. Frames count from 1, and the frame has
    // to exist, as the result is dereferenced unchecked.
    static TFrame &colorFrame(TProject &project, int32_t frame)
    {
        return *project.getLayerStack().layerAt(0)->framePlanes()->getFrame(fctIndexedColor, frame);
    }

    // Leaves out the fourth byte of the entry. qRgb() gives full opacity, so the result compares
    // directly with other qRgb() values.
    static QRgb rgbOf(const TRGBTableEntry &entry) { return qRgb(entry.red, entry.green, entry.blue); }
    // Empty when the clipboard holds no data or none of this type.
    static QByteArray clipboardBmp()
    {
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        return mime ? mime->data(QStringLiteral("image/bmp")) : QByteArray();
    }
    static void putClipboardBytes(const QByteArray &bytes)
    {
        auto *mime = new QMimeData; // owned by the clipboard
        mime->setData(QStringLiteral("image/bmp"), bytes);
        QGuiApplication::clipboard()->setMimeData(mime);
    }
    // The result begins with the 14-byte BMP file header, which one test cuts off to get the
    // packed form.
    static QByteArray bmpOf(const QImage &image)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "BMP");
        return bytes;
    }

    TProgramTestHome FHome;
    // Frame counts change with undo steps, which need the frame store.
    THistoryTestEnvironment FEnvironment;
    bool FOwnsClipboard = false;
    bool FOwnsQueue = false;
    bool FOldReady = false;
    TProject *FOldCurrent = nullptr;
    // Created through the project manager and not deleted by the fixture.
    TProject *FProject = nullptr;
    std::unique_ptr<TDdeCommandInterface> FCommands;
    // Projects in the order the interface asked to switch to them; it stays empty when a command
    // is refused.
    std::vector<TProject *> FSwitches;
};

// Spaces around an argument are kept, a comma inside quotes does not split, and a doubled quote
// inside quotes stands for one. A comma directly before ")" adds an empty argument, while "()"
// gives none.
TEST_F(PluginCommandsTest, MacroArgumentsAreSplitAsTheLineSays)
{
    const struct {
        const char *line;
        QStringList arguments;
    } cases[] = {
        {"CMD", {}},
        {"CMD(", {}},
        {"CMD()", {}},
        {"CMD(A)", {"A"}},
        {"CMD(A,B)", {"A", "B"}},
        {"CMD( A , B)", {" A ", " B"}},
        {"CMD(A,)", {"A", ""}},
        {"CMD(\"A,B\",C)", {"A,B", "C"}},
        {"CMD(\"SAY \"\"HI\"\"\")", {"SAY \"HI\""}},
        {"CMD(12", {"1"}}, // without ")" the text ends before the last character
        {"CMD(A)B)", {"A"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TDdeCommandInterface::parseMacroArguments(QString::fromLatin1(c.line)), c.arguments) << c.line;
}

// The rows depend on one another: a frame, layer or alpha setting made by one is read by later
// ones, so a new row can change the replies after it. Letter case does not matter, but a leading
// space, or "()" after GETFRAMECOUNT, makes the command unknown.
TEST_F(PluginCommandsTest, CommandsAnswerAsTheTableSays)
{
    // Run in order on a project of 5 frames, 16 x 12, one animation layer.
    const struct {
        // A macro may hold several lines, and the reply is that of the last line that was
        // understood: "GETFRAMEWIDTH\nGETFRAMEHEIGHT" gives 12, while an unknown FOO after
        // GETFRAMECOUNT leaves 5 standing.
        const char *macro;
        // Refused values leave the state alone: after GOTOFRAME(3), GOTOFRAME(6) answers -1 and
        // the current frame is still 3. Stepping wraps around instead, from frame 1 back to 5 and
        // from 5 on to 1.
        const char *reply;
    } steps[] = {
        {"getframecount", "5"},
        {" GETFRAMECOUNT", "unhandled: \" GETFRAMECOUNT\" (full command: \" GETFRAMECOUNT\")"},
        {"GETFRAMECOUNT()", "unhandled: \"GETFRAMECOUNT\" (full command: \"GETFRAMECOUNT()\")"},
        {"FOO", "unhandled: \"FOO\" (full command: \"FOO\")"},
        {"", "unhandled: \"\" (full command: \"\")"},
        {"GETFRAMECOUNT\r\nFOO", "5"},
        {"GETFRAMEWIDTH\nGETFRAMEHEIGHT", "12"},
        {"GETFRAMEWIDTH", "16"},
        {"GOTOPREVIOUSFRAME", "5"},
        {"GOTONEXTFRAME", "1"},
        {"GOTOFRAME(3)", "3"},
        {"GETCURRENTFRAMENUMBER", "3"},
        {"GOTOFRAME(6)", "-1"},
        {"GETCURRENTFRAMENUMBER", "3"},
        {"GOTOFRAME(12", "1"}, // reads only the digit before the last character
        {"GOTOFRAME(4294967297)", "-1"}, // past 32 bits: out of range, not wrapped to 1
        {"GETCURRENTFRAMENUMBER", "1"},
        {"SETCURRENTDELAY()", "-1"},
        {"SETCURRENTDELAY(65535)", "65535"},
        {"GETCURRENTDELAY", "65535"},
        {"SETCURRENTDELAY(65536)", "-1"},
        {"GETCURRENTDELAY", "65535"},
        {"GOTOFIRSTFRAME", "OK"},
        {"SETDISPLAYFRAMENUMBER(2)", "2"},
        {"GETDISPLAYFRAMENUMBER", "2"},
        {"SETDISPLAYFRAMENUMBER(2,3)", "-1"},
        {"SETDISPLAYFRAMENUMBER(9)", "-1"},
        {"PALETTESEQUAL", "true"},
        {"GETFIRSTSELECTEDFRAME", "1"},
        {"GETLASTSELECTEDFRAME", "5"},
        {"GETNUMBEROFLAYERS", "1"},
        {"GETACTIVELAYERNUMBER", "0"},
        {"GETLAYERTYPE(0)", "animation"},
        {"GETLAYERTYPE(0,1)", "false"},
        {"GETLAYERTYPE(7)", "false"},
        {"GETLAYERNAME()", "-1"},
        {"GETLAYERVISIBILITY(0)", "true"},
        {"GETLAYERVISIBILITY(X)", "false"},
        {"ADDIMAGELAYER(Sky)", "1"},
        {"GETLAYERNAME(1)", "SKY"},
        {"GETLAYERTYPE(1)", "image"},
        {"SELECTLAYER(1)", "1"},
        {"GETACTIVELAYERNUMBER", "1"},
        {"SELECTLAYER(2)", "-1"},
        {"SELECTLAYER(0)", "0"},
        {"ALPHABITS", "0"},
        {"SELECTALPHALAYER", "false"},
        {"SELECTCOLORLAYER", "OK"},
        {"ENABLEALPHA(9)", "false"},
        {"ENABLEALPHA(4)", "OK"},
        {"ALPHABITS", "4"},
        {"ENABLEALPHA(8)", "false"},
        {"ENABLEALPHA(4)", "OK"},
        {"GETTRANSPARENTCOLOR", "-1"},
        {"SELECTALPHALAYER", "OK"},
        {"GETCURRENTFILENAME", "none"},
        {"GETANIMATIONFILEPATH", "none"},
        {"GETIMAGEFILEPATH", "none"},
        {"GETPROJECTFILEPATH", "none"},
        {"GETCURRENTPROJECT", "1"},
        {"GETFREEPROJECT", "2"},
    };
    for (const auto &step : steps)
        EXPECT_EQ(run(QString::fromLatin1(step.macro)), QString::fromLatin1(step.reply)) << step.macro;
    // Frame 1 was current when the delay was set, because "GOTOFRAME(12" had just moved there. The
    // later 65536 was refused and left this value.
    EXPECT_EQ(FProject->delays[1], 65535);
    // SELECTALPHALAYER was refused before alpha was enabled and accepted afterwards, so the alpha
    // plane is the last one chosen.
    EXPECT_EQ(FCommands->pluginPlane(), fctAlpha);
    // Switching projects drops the chosen plane and returns to the colour plane.
    FCommands->projectSwitched();
    EXPECT_EQ(FCommands->pluginPlane(), fctIndexedColor);
}

TEST_F(PluginCommandsTest, AddedLayerTakesOnlyASingleArgumentAsCaption)
{
    // Two arguments do not make a caption, yet the layer is still added and its number returned.
    EXPECT_EQ(run(QStringLiteral("ADDIMAGELAYER(a,b)")), QStringLiteral("1"));
    // The quotes keep the comma inside one argument, which is then used as the caption, in
    // capitals like other macro text.
    EXPECT_EQ(run(QStringLiteral("ADDANIMATIONLAYER(\"Far, far\")")), QStringLiteral("2"));
    TProjectLayerStack &stack = FProject->getLayerStack();
    ASSERT_EQ(stack.count(), 3);
    EXPECT_NE(stack.layerAt(1)->caption(), QStringLiteral("A"));
    EXPECT_EQ(stack.layerAt(1)->layerType(), TProjectLayer::ltSingleFrame);
    EXPECT_EQ(stack.layerAt(2)->caption(), QStringLiteral("FAR, FAR"));
    EXPECT_EQ(stack.layerAt(2)->layerType(), TProjectLayer::ltMultiFrame);
}

TEST_F(PluginCommandsTest, NewProjectsAndProjectSwitching)
{
    // Each of these four is refused for a different reason: too many frames, too large a width, a
    // width beyond 32 bits, and a missing argument.
    EXPECT_EQ(run(QStringLiteral("NEW(10000,320,200)")), QStringLiteral("-1"));
    EXPECT_EQ(run(QStringLiteral("NEW(1,32769,2)")), QStringLiteral("-1"));
    // 4294967312 is 2^32 + 16, which would pass as a width of 16 if it were cut to 32 bits.
    EXPECT_EQ(run(QStringLiteral("NEW(1,4294967312,2)")), QStringLiteral("-1"));
    EXPECT_EQ(run(QStringLiteral("NEW(1,2)")), QStringLiteral("-1"));
    EXPECT_EQ(projectManager()->getCount(), 1);
    EXPECT_TRUE(FSwitches.empty());

    // Moves away from frame 1, so that the later check shows that a new project starts there
    // again.
    run(QStringLiteral("GOTOFRAME(4)"));
    // The reply is the number of the new project, which also becomes the current one through the
    // host callback.
    EXPECT_EQ(run(QStringLiteral("NEW(10,320,200)")), QStringLiteral("2"));
    ASSERT_EQ(FSwitches.size(), 1u);
    TProject *created = FSwitches.back();
    EXPECT_EQ(currentProject, created);
    EXPECT_EQ(created->getWidth(), 320);
    EXPECT_EQ(created->getHeight(), 200);
    EXPECT_EQ(created->getFrameCount(), 10);
    EXPECT_FALSE(created->isAlphaEnabled());
    EXPECT_EQ(FCommands->currentDDEFrame, 1);
    EXPECT_EQ(run(QStringLiteral("NEW(1,8,8)")), QStringLiteral("3"));

    run(QStringLiteral("GOTOFRAME(1)"));
    FCommands->currentDDEFrame = 1;
    // A number without a project is sent back as the reply, but no switch is requested: the two
    // recorded so far came from NEW.
    EXPECT_EQ(run(QStringLiteral("SETCURRENTPROJECT(99)")), QStringLiteral("99"));
    EXPECT_EQ(FSwitches.size(), 2u);
    // The leading zeros disappear from the reply, and a number beyond 32 bits comes back whole,
    // not wrapped onto an existing project.
    EXPECT_EQ(run(QStringLiteral("SETCURRENTPROJECT(00099999999999)")), QStringLiteral("99999999999"));
    EXPECT_EQ(FSwitches.size(), 2u);
    EXPECT_EQ(run(QStringLiteral("SETCURRENTPROJECT(1)")), QStringLiteral("1"));
    ASSERT_EQ(FSwitches.size(), 3u);
    EXPECT_EQ(FSwitches.back(), FProject);
    EXPECT_EQ(FCommands->currentDDEFrame, 1);
    EXPECT_EQ(run(QStringLiteral("GETCURRENTPROJECT")), QStringLiteral("1"));
    // Projects 1 to 3 exist, so 4 is the next number.
    EXPECT_EQ(run(QStringLiteral("GETFREEPROJECT")), QStringLiteral("4"));
}

TEST_F(PluginCommandsTest, CommandsThatChangeTheProjectMarkItUnsaved)
{
    const struct {
        const char *macro;
        // A command that refuses its value, such as a delay of 70000 or a frame count of 0, must
        // leave the project unmarked.
        bool changes;
    } cases[] = {
        {"GETFRAMECOUNT", false},
        {"GOTOFRAME(2)", false},
        {"SETDISPLAYFRAMENUMBER(2)", false},
        {"SELECTLAYER(0)", false},
        {"SENDFRAME", false},
        {"SETCURRENTDELAY(9)", true},
        {"SETCURRENTDELAY(70000)", false},
        {"SETFRAMECOUNT(7)", true},
        {"SETFRAMECOUNT(0)", false},
        {"SETCURRENTFILENAME(Walk.gif)", true},
        {"ADDIMAGELAYER", true},
        {"ADDANIMATIONLAYER(X)", true},
        {"ENABLEALPHA(8)", true},
        {"RECEIVEFRAME", true},
        {"RECEIVEPALETTE", true},
    };
    for (const auto &c : cases) {
        // The frame and palette commands read what the frame command put on the clipboard.
        run(QStringLiteral("SENDFRAME"));
        // Cleared after the preparing command and just before the tested one, so that the flag
        // tells about that one macro alone.
        FProject->setUnsavedChanges(false);
        run(QString::fromLatin1(c.macro));
        EXPECT_EQ(FProject->unsavedChanges(), c.changes) << c.macro;
    }
}

TEST_F(PluginCommandsTest, FileNamesKeepTheirCaseAndProjectPathNeedsAFile)
{
    // The path is stored as typed, unlike layer captions, which arrive in capitals.
    EXPECT_EQ(run(QStringLiteral("SETCURRENTFILENAME(/Work/Walk Cycle.GIF)")), QStringLiteral("OK"));
    EXPECT_EQ(FProject->animationFileName, QStringLiteral("/Work/Walk Cycle.GIF"));
    EXPECT_EQ(run(QStringLiteral("GETCURRENTFILENAME")), QStringLiteral("/Work/Walk Cycle.GIF"));
    EXPECT_EQ(run(QStringLiteral("GETANIMATIONFILEPATH")), QStringLiteral("/Work/Walk Cycle.GIF"));
    // Without ")" the name ends before the last character; too short a line is no command.
    EXPECT_EQ(run(QStringLiteral("SETCURRENTFILENAME(ab.gifX")), QStringLiteral("OK"));
    // The final X takes the place of ")" and is dropped from the name.
    EXPECT_EQ(FProject->animationFileName, QStringLiteral("ab.gif"));
    EXPECT_TRUE(run(QStringLiteral("SETCURRENTFILENAME(a")).startsWith(QStringLiteral("unhandled")));

    // A path counts once its file exists.
    const QString file = FHome.filePath(QStringLiteral("Project One.klp"));
    FProject->setFileName(file);
    // The project already has its file name, but nothing has been written there yet.
    EXPECT_EQ(run(QStringLiteral("GETPROJECTFILEPATH")), QStringLiteral("none"));
    QFile written(file);
    // Opening for writing creates the file; an empty one is enough for the path to be reported.
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.close();
    EXPECT_EQ(run(QStringLiteral("GETPROJECTFILEPATH")), file);
}

TEST_F(PluginCommandsTest, FrameGoneSinceTheMacroStartedAnswersMinusOneAndChangesNothing)
{
    run(QStringLiteral("SENDFRAME"));
    // Leaves a readable bitmap on the clipboard, so that an empty reply to RECEIVEFRAME below
    // comes from the missing frame and not from missing data.
    const QByteArray sent = clipboardBmp();
    ASSERT_FALSE(sent.isEmpty());
    // Marks the last frame that survives the cut to two, so that a write landing there instead of
    // in the missing frame 4 would be noticed.
    colorFrame(*FProject, 2).setPixel(0, 0, 9);
    // Each macro grows the project back, addresses frame 4, then cuts it away.
    const char *const cutAway = "SETFRAMECOUNT(5)\nGOTOFRAME(4)\nSETFRAMECOUNT(2)\n";
    const struct {
        const char *command;
        // Commands that answer with a number report -1 for the missing frame, while the receiving
        // ones reply with an empty string.
        const char *reply;
    } cases[] = {
        {"SETCURRENTDELAY(7)", "-1"}, {"GETCURRENTDELAY", "-1"}, {"SENDFRAME", "-1"},
        {"RECEIVEFRAME", ""},         {"RECEIVEPALETTE", ""},
    };
    for (const auto &c : cases) {
        // All lines go in one macro because the frame chosen with GOTOFRAME(4) has to be still in
        // force when the count drops to 2. In a macro of its own the command would start on frame
        // 1.
        EXPECT_EQ(run(QString::fromLatin1(cutAway) + QString::fromLatin1(c.command)), QString::fromLatin1(c.reply))
            << c.command;
        EXPECT_EQ(FProject->getFrameCount(), 2);
    }
    EXPECT_EQ(colorFrame(*FProject, 2).getPixel(0, 0), 9);
    // The next macro starts on frame 1 again.
    EXPECT_EQ(run(QStringLiteral("GETCURRENTFRAMENUMBER")), QStringLiteral("1"));
    // The alpha plane chosen before it was removed reads as gone too.
    run(QStringLiteral("ENABLEALPHA(8)\nSELECTALPHALAYER"));
    // Alpha is removed on the project itself, without telling the interface, which therefore still
    // has the alpha plane chosen.
    FProject->enableAlpha(false, 8);
    EXPECT_EQ(run(QStringLiteral("SENDFRAME")), QStringLiteral("-1"));
    // A count that is out of range is refused, and the project keeps its two frames.
    EXPECT_EQ(run(QStringLiteral("SETFRAMECOUNT(99999)")), QStringLiteral("-1"));
    EXPECT_EQ(FProject->getFrameCount(), 2);
}

TEST_F(PluginCommandsTest, FramesAndPalettesTravelAsBitmapsOnTheClipboard)
{
    TFrame &frame = colorFrame(*FProject, 2);
    TRGBTable8 palette = *frame.getRgbTablePtr();
    // A colour easily told apart at entry 5, used by a single pixel at (3, 1), so that both index
    // and colour can be followed through the bitmap.
    palette[5] = TRGBTableEntry{10, 20, 30, 0};
    frame.setPalette(&palette, fpsOverrideBackup);
    frame.fill(0);
    frame.setPixel(3, 1, 5);

    EXPECT_EQ(run(QStringLiteral("GOTOFRAME(2)\nSENDFRAME")), QStringLiteral("2"));
    const QByteArray sent = clipboardBmp();
    ASSERT_TRUE(sent.startsWith("BM"));
    QImage image = QImage::fromData(sent, "BMP");
    // The bitmap has to stay indexed: the test reads pixel indexes as well as colours, and a
    // plug-in changes either.
    ASSERT_EQ(image.format(), QImage::Format_Indexed8);
    ASSERT_EQ(image.size(), QSize(16, 12));
    EXPECT_EQ(image.pixelIndex(3, 1), 5);
    EXPECT_EQ(image.color(5), qRgb(10, 20, 30));

    // The plug-in's answer: another pixel and another colour, into frame 4.
    image.setPixel(3, 1, 0);
    image.setPixel(7, 8, 6);
    image.setColor(6, qRgb(200, 100, 50));
    putClipboardBytes(bmpOf(image));
    EXPECT_EQ(run(QStringLiteral("GOTOFRAME(4)\nRECEIVEFRAME")), QStringLiteral("OK"));
    const TFrame &received = colorFrame(*FProject, 4);
    EXPECT_EQ(received.getPixel(7, 8), 6);
    // The sent image had index 5 here, so 0 shows that the changed pixels arrived.
    EXPECT_EQ(received.getPixel(3, 1), 0);
    EXPECT_EQ(rgbOf(received.getRgbTableEntry(6)), qRgb(200, 100, 50));

    // A packed bitmap without file header is read too.
    putClipboardBytes(bmpOf(image).mid(14));
    // Dropping the first 14 bytes removes the BMP file header and leaves info header, colour table
    // and pixels. Frame 3 had not been written before, so its pixel can only come from this macro.
    EXPECT_EQ(run(QStringLiteral("GOTOFRAME(3)\nRECEIVEFRAME")), QStringLiteral("OK"));
    EXPECT_EQ(colorFrame(*FProject, 3).getPixel(7, 8), 6);

    // Unreadable data or a bitmap of another size: empty reply, frame as it was.
    const QByteArray before(reinterpret_cast<const char *>(colorFrame(*FProject, 5).getRgbTablePtr()), 1024);
    // Marks the target frame, so that a partial write by one of the bad bitmaps below would show.
    colorFrame(*FProject, 5).setPixel(1, 1, 3);
    const struct {
        const char *what;
        // The garbage bytes are given with their length, 11, because they contain a zero byte at
        // which a plain string would end.
        QByteArray bytes;
    } bad[] = {
        {"garbage", QByteArray("BM\x10\x00garbage", 11)},
        {"short header", QByteArray(20, '\x01')},
        {"other size", bmpOf(image.copy(0, 0, 8, 8))},
        {"huge claimed size", [] {
             QByteArray bytes = bmpOf(QImage(2, 2, QImage::Format_RGB32));
             // The width field lies 18 bytes in: 14 bytes of file header and 4 of the info
             // header's size field. The header then claims 100000 pixels a row over data for a 2 x
             // 2 image.
             qToLittleEndian<int32_t>(100000, bytes.data() + 18);
             return bytes;
         }()},
        {"nothing", QByteArray()},
    };
    for (const auto &b : bad) {
        putClipboardBytes(b.bytes);
        // Each macro selects frame 5 again, since the frame chosen in one macro does not carry
        // over for certain to the next.
        EXPECT_EQ(run(QStringLiteral("GOTOFRAME(5)\nRECEIVEFRAME")), QString()) << b.what;
        EXPECT_EQ(colorFrame(*FProject, 5).getPixel(1, 1), 3) << b.what;
        EXPECT_EQ(colorFrame(*FProject, 5).width(), 16) << b.what;
    }
    // 1024 bytes are the 256 entries of 4 bytes, so the whole palette is compared.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(colorFrame(*FProject, 5).getRgbTablePtr()), 1024), before);

    // Palettes: the active frame's goes out on a 1 x 1 bitmap, one comes back into the DDE frame.
    FProject->setActiveFrameIndex(2);
    // The palette comes from the project's active frame, 2, although the macro itself chooses no
    // frame. Entry 5 of that frame is the colour set at the start.
    EXPECT_EQ(run(QStringLiteral("SENDPALETTE")), QStringLiteral("OK"));
    const QImage carrier = QImage::fromData(clipboardBmp(), "BMP");
    ASSERT_EQ(carrier.size(), QSize(1, 1));
    EXPECT_EQ(carrier.color(5), qRgb(10, 20, 30));
    EXPECT_EQ(run(QStringLiteral("GOTOFRAME(5)\nRECEIVEPALETTE")), QStringLiteral("OK"));
    EXPECT_EQ(rgbOf(colorFrame(*FProject, 5).getRgbTableEntry(5)), qRgb(10, 20, 30));
    // Receiving a palette replaces colours only: the pixel still holds index 3.
    EXPECT_EQ(colorFrame(*FProject, 5).getPixel(1, 1), 3);
}

TEST_F(PluginCommandsTest, ProgramAnswersExitUntilReadyAndWithoutProject)
{
    // Each condition is tested with the other one fulfilled, so that either alone has to give
    // EXIT. TearDown puts both globals back.
    applicationReady = false;
    EXPECT_EQ(run(QStringLiteral("GETFRAMECOUNT")), QStringLiteral("EXIT"));
    applicationReady = true;
    currentProject = nullptr;
    EXPECT_EQ(run(QStringLiteral("GETFRAMECOUNT")), QStringLiteral("EXIT"));
}

class PluginProgramRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        // Creates the program folder along with its tools subfolder. The latter is also used as a
        // path that exists but is no program.
        ASSERT_TRUE(QDir().mkpath(FHome.filePath(QStringLiteral("program/tools"))));
    }
    QString programFile(const QString &name) const { return FHome.filePath(QStringLiteral("program/") + name); }
    void writeScript(const QString &name, const QByteArray &text, bool executable) const
    {
        QFile file(programFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Closed before it is run, so that the text is complete on disk; Linux also refuses to
        // execute a file that is still open for writing.
        file.close();
        // Without the execute permission the script can be found but not started, which one of the
        // error cases needs.
        QFile::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (executable)
            permissions |= QFileDevice::ExeOwner;
        file.setPermissions(permissions);
    }

    TProgramTestHome FHome;
};

TEST_F(PluginProgramRunnerTest, StartErrorsNameTheirCause)
{
    writeScript(QStringLiteral("plain.sh"), "#!/bin/sh\n", false);
    // Exists and is executable, so it passes such checks on the file and fails only when the
    // system looks for its interpreter.
    writeScript(QStringLiteral("broken.sh"), "#!/nonexistent/interpreter\n", true);
    const struct {
        QString path;
        // The key tells the causes apart: 01A1 for a missing file or an empty name, 01A2 for a
        // missing folder, 01A0 for something that is there but cannot be executed, and 01A6 for a
        // start that fails.
        const char *key;
    } cases[] = {
        {QStringLiteral("missing.sh"), "STRING_CONST.01A1"},
        {QStringLiteral(""), "STRING_CONST.01A1"},
        {QStringLiteral("nofolder/missing.sh"), "STRING_CONST.01A2"},
        {QStringLiteral("plain.sh"), "STRING_CONST.01A0"},
        {QStringLiteral("tools"), "STRING_CONST.01A0"},
        {QStringLiteral("broken.sh"), "STRING_CONST.01A6"},
        // Never looked up along PATH: a bare name is a file of the program folder.
        {QStringLiteral("sh"), "STRING_CONST.01A1"},
    };
    for (const auto &c : cases) {
        TPluginProgramRunner runner;
        // start() returns the text key of the error, or an empty string when the program was
        // started.
        EXPECT_EQ(runner.start(c.path, QString()), QString::fromLatin1(c.key)) << c.path.toStdString();
        EXPECT_FALSE(runner.isRunning());
    }
}

TEST_F(PluginProgramRunnerTest, ProgramRunsInTheProgramFolderWithoutArgumentsAndFindsTheSocket)
{
    // A relative path with "\" separators, as plugins.ini written elsewhere may hold it.
    writeScript(QStringLiteral("tools/report.sh"),
                "#!/bin/sh\necho \"$PWD|$#|$KARVELL_DDE_SOCKET\" > report.txt\nexit 3\n", true);
    TPluginProgramRunner runner;
    bool finished = false;
    QObject::connect(&runner, &TPluginProgramRunner::finished, [&finished] { finished = true; });
    // The backslash has to be taken as a folder separator for the script in tools to be found. The
    // second argument reaches the script through its environment.
    ASSERT_EQ(runner.start(QStringLiteral("tools\\report.sh"), QStringLiteral("/run/x/dde.socket")), QString());
    const QDeadlineTimer deadline(20000);
    // The end of the script is reported by a signal, which needs events to be processed. The
    // deadline is looked at between rounds.
    while (!finished && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    ASSERT_TRUE(finished);
    EXPECT_FALSE(runner.isRunning());
    // The script ends with 3, a value that could not be mistaken for the usual 0.
    EXPECT_EQ(runner.exitCode(), 3);
    // The script writes to a bare file name, so finding the report in the program folder, and not
    // in tools, shows which folder it ran in.
    QFile report(programFile(QStringLiteral("report.txt")));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    // The three parts are working folder, argument count and socket path. The folder is compared
    // in its canonical form, since a temporary folder may be reached through a symbolic link;
    // trimming removes the newline echo adds.
    EXPECT_EQ(QString::fromUtf8(report.readAll()).trimmed(),
              QDir(FHome.filePath(QStringLiteral("program"))).canonicalPath() + QStringLiteral("|0|/run/x/dde.socket"));
}

} // namespace
