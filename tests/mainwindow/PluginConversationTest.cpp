// Plug-in programs driving the main window through the command interface: a client on a thread
// of the test stands for the plug-in; a small Python plug-in is started through the menu.

#include "FrameColorCommandsFixture.h"

#include "../platform/LocalDdeTestClient.h"
#include "../platform/SpuriousReadNotice.h"
#include "commands/DdeCommandInterface.h"
#include "core/RecentFiles.h"
#include "core/ShortCut.h"
#include "mainwindow/ui/FixedMainMenu.h"
#include "platform/LocalDdeServer.h"

#include <QBuffer>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QTabBar>

#include <sys/stat.h>

namespace {

// Drives a real main window through its command socket and checks both the text that comes back
// and what the projects hold afterwards. Most tests hand runDdeClient a conversation to carry on,
// then compare the collected replies with the current project once it has returned. The remaining
// tests work on the socket itself, as a file and under read notices, or start programs from a
// plug-in menu built out of an ini file. Window and server run on the test's own thread, so a test
// that waits for them has to keep processing events, which serveUntil does.
class PluginConversationTest : public FrameColorCommandsTest {
protected:
    QString socketPath() const { return FForm->ImageServer->socketPath(); }

    // Serves events until the condition holds or a generous deadline passes.
    static bool serveUntil(const std::function<bool()> &condition)
    {
        const QDeadlineTimer deadline(30000);
        // Each round sleeps at most 50 ms when no event comes, so a condition that changes without
        // an event, such as a file being written, is still noticed.
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        // Asked once more, so a condition met by the last round counts even if the deadline has
        // passed; it must therefore bear being called repeatedly.
        return condition();
    }
};

TEST_F(PluginConversationTest, PluginDrivesTheProjectsThroughTheConversation)
{
    TProject *first = newProject(5);
    first->setUnsavedChanges(false);
    std::vector<QString> replies;
    ASSERT_TRUE(runDdeClient(socketPath(), [&](TDdeTestClient &client) {
        ASSERT_TRUE(client.open());
        replies.push_back(client.run("GETFRAMECOUNT"));
        replies.push_back(client.run("NEW(10,320,200)"));
        // Two commands in one transaction give one reply, the last command's: 10 frames, not the
        // width 320.
        replies.push_back(client.run("GETFRAMEWIDTH\r\nGETFRAMECOUNT"));
        replies.push_back(client.run("SETCURRENTDELAY(65535)"));
        // One past the largest delay taken. The reply is -1 and the 65535 set before it stays, as
        // the check of delays below shows.
        replies.push_back(client.run("SETCURRENTDELAY(65536)"));
        // The closing parenthesis is missing and the project has only 10 frames; the expected
        // reply is 1, not the unhandled text.
        replies.push_back(client.run("GOTOFRAME(12"));
        replies.push_back(client.run("ADDIMAGELAYER(Sky)"));
        replies.push_back(client.run("FOO"));
        replies.push_back(client.run(""));
    }));
    const std::vector<QString> expected = {
        QStringLiteral("5"),
        QStringLiteral("2"),
        QStringLiteral("10"),
        QStringLiteral("65535"),
        QStringLiteral("-1"),
        QStringLiteral("1"),
        QStringLiteral("1"),
        QStringLiteral("unhandled: \"FOO\" (full command: \"FOO\")"),
        QStringLiteral("unhandled: \"\" (full command: \"\")"),
    };
    EXPECT_EQ(replies, expected);
    TProject *created = currentProject;
    ASSERT_NE(created, first);
    EXPECT_EQ(created->getWidth(), 320);
    EXPECT_EQ(created->getHeight(), 200);
    EXPECT_EQ(created->getFrameCount(), 10);
    EXPECT_EQ(FForm->projectTabs()->currentIndex(), FForm->getProjectTabIndex(created));
    // Delays are indexed by frame number, and the new project is on frame 1 when the command
    // arrives.
    EXPECT_EQ(created->delays[1], 65535);
    // The added layer joins the one the project began with, so its position counted from 0 is 1,
    // the reply above. Its caption was sent as Sky and is kept in capitals.
    ASSERT_EQ(created->getLayerStack().count(), 2);
    EXPECT_EQ(created->getLayerStack().layerAt(1)->caption(), QStringLiteral("SKY"));
    EXPECT_TRUE(created->unsavedChanges());
    // NEW made its project the current one, so the commands after it changed that project and not
    // the one open before.
    EXPECT_FALSE(first->unsavedChanges());
}

TEST_F(PluginConversationTest, BrokenAndOversizedTransactionsLeaveTheProjectAlone)
{
    TProject *project = newProject(3);
    project->setUnsavedChanges(false);
    // 14 bytes over the limit, the length of the command and its line end. It starts with a valid
    // command, so running even the first part would show as a second layer.
    const QByteArray oversized = "ADDIMAGELAYER\n" + QByteArray(TLocalDdeServer::maxTransactionSize, 'A');
    const QByteArray longLine = "SETFRAMECOUNT(9)" + QByteArray(TLocalDdeServer::maxCommandLineSize, ' ');
    std::vector<QByteArray> answers;
    std::vector<QString> next;
    ASSERT_TRUE(runDdeClient(socketPath(), [&](TDdeTestClient &client) {
        client.open();
        // Leaves 3 as the conversation's last result, which every request after a refused
        // transaction must still return.
        client.run("GETFRAMECOUNT");
        for (const QByteArray &bytes :
             {QByteArray("EXECUTE many\nADDIMAGELAYER\n"), "EXECUTE " + QByteArray::number(oversized.size()) + '\n' + oversized,
              "EXECUTE " + QByteArray::number(longLine.size()) + '\n' + longLine}) {
            client.send(bytes);
            answers.push_back(client.readLine());
            // The bytes of a broken header read as lines of their own and are refused too.
            if (bytes.startsWith("EXECUTE many"))
                answers.push_back(client.readLine());
            // Asked on the same connection: bytes left over from a refused transaction would be
            // answered here in place of the 3.
            next.push_back(client.request());
        }
    }));
    // ADDIMAGELAYER is a command only inside a transaction; as a bare line of the conversation it
    // is unknown, so no layer is added.
    const std::vector<QByteArray> expectedAnswers = {"ERROR malformed count", "ERROR unknown command",
                                                     "ERROR transaction too large", "ERROR command line too long"};
    EXPECT_EQ(answers, expectedAnswers);
    EXPECT_EQ(next, std::vector<QString>(3, QStringLiteral("3")));
    EXPECT_EQ(project->getLayerStack().count(), 1);
    EXPECT_EQ(project->getFrameCount(), 3);
    EXPECT_FALSE(project->unsavedChanges());
}

TEST_F(PluginConversationTest, FrameGoesOutAndComesBackThroughTheClipboard)
{
    TProject *project = newProject(3);
    // Gives each frame its own number as the pixel at 0,0, which tells below whose picture a frame
    // holds.
    numberFrames(*project);
    QString sent;
    QString received;
    ASSERT_TRUE(runDdeClient(socketPath(), [&](TDdeTestClient &client) {
        client.open();
        sent = client.run("GOTOFRAME(2)\nSENDFRAME");
        // The plug-in's work on the picture (the clipboard belongs to the serving thread).
        onServingThread([] {
            const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
            QImage image = QImage::fromData(mime->data(QStringLiteral("image/bmp")), "BMP");
            // On a picture with a palette both calls work with indices, so the mark is copied as
            // the number 2 and not matched by colour.
            image.setPixel(5, 5, image.pixelIndex(0, 0)); // frame 2's mark, copied
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "BMP");
            auto *answer = new QMimeData; // owned by the clipboard
            answer->setData(QStringLiteral("image/bmp"), bytes);
            QGuiApplication::clipboard()->setMimeData(answer);
        });
        received = client.run("GOTOFRAME(3)\nRECEIVEFRAME");
    }));
    EXPECT_EQ(sent, QStringLiteral("2"));
    EXPECT_EQ(received, QStringLiteral("OK"));
    // The copied mark at 5,5 shows that the edited picture came back; the 2 at 0,0 shows that it
    // replaced frame 3's own mark.
    EXPECT_EQ(colorFrame(*project, 3).getPixel(5, 5), 2);
    EXPECT_EQ(colorFrame(*project, 3).getPixel(0, 0), 2);
    EXPECT_EQ(colorFrame(*project, 1).getPixel(0, 0), 1);
    EXPECT_TRUE(project->unsavedChanges());
}

TEST_F(PluginConversationTest, ServerSocketIsTheUsersAlone)
{
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(socketPath()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask drops the file type bits; what remains is reading and writing for the owner and
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::getuid());
    // The window's going ends the conversation's socket.
    const QString path = socketPath();
    // Answers No to whatever the closing window asks, with more answers queued than one unsaved
    // project should need.
    for (int i = 0; i < 8; ++i)
        FDialogs.queueMessageResult(mrNo);
    FForm->FormCloseQuery();
    // The path was copied beforehand because the server is reached through the form, which is
    // destroyed here.
    FForm.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Read notices with nothing waiting, handed to every read notifier of the window (the server's
// listening socket, and a plug-in's connection while it says nothing): each is passed over, the
// plug-in's conversation goes on, and the next plug-in is served.
TEST_F(PluginConversationTest, AReadNoticeWithNothingWaitingIsPassedOver)
{
    TProject *project = newProject(3);
    TSpuriousNotices idle = deliverSpuriousReadNotices(*FForm, socketPath());
    EXPECT_GE(idle.delivered, 1);
    EXPECT_FALSE(idle.waited) << "a read notice on the listening socket with no plug-in connecting stopped the program";

    QLocalSocket quiet;
    quiet.connectToServer(socketPath());
    ASSERT_TRUE(quiet.waitForConnected(TDdeTestClient::waitMs));
    // A connected client is not yet an accepted one. Only when the server holds a socket for it is
    // there a second read notifier for the next round to reach.
    ASSERT_TRUE(serveUntil([this] { return !FForm->ImageServer->findChildren<QLocalSocket *>().isEmpty(); }));
    TSpuriousNotices connected = deliverSpuriousReadNotices(*FForm, socketPath());
    EXPECT_GT(connected.delivered, idle.delivered);
    EXPECT_FALSE(connected.waited) << "a read notice with nothing waiting stopped the program";
    EXPECT_EQ(quiet.state(), QLocalSocket::ConnectedState);
    // The count 14 is the 13 letters of GETFRAMECOUNT and the line end.
    quiet.write("OPEN karvell ImageServer\nEXECUTE 14\nGETFRAMECOUNT\n");
    ASSERT_TRUE(serveUntil([&quiet] {
        // Six bytes are two OK lines, one for OPEN and one for EXECUTE; a lost connection ends the
        // wait early. EXECUTE is answered with OK only, not with the frame count.
        return quiet.bytesAvailable() >= 6 || quiet.state() != QLocalSocket::ConnectedState;
    }));
    EXPECT_EQ(quiet.readAll(), QByteArray("OK\nOK\n"));
    quiet.disconnectFromServer();

    QString reply;
    ASSERT_TRUE(runDdeClient(socketPath(), [&](TDdeTestClient &client) {
        ASSERT_TRUE(client.open());
        reply = client.run("GETFRAMECOUNT");
    }));
    EXPECT_EQ(reply, QStringLiteral("3"));
    EXPECT_EQ(currentProject, project);
}

TEST_F(PluginConversationTest, PluginPlaneGoesBackToColourOnProjectSwitch)
{
    TProject *first = newProject(2, 16, 12, true);
    TProject *second = newProject(2);
    FForm->switchProject(first, false);
    QString selected;
    ASSERT_TRUE(runDdeClient(socketPath(), [&](TDdeTestClient &client) {
        client.open();
        selected = client.run("SELECTALPHALAYER");
    }));
    EXPECT_EQ(selected, QStringLiteral("OK"));
    EXPECT_EQ(FForm->FDdeCommands->pluginPlane(), fctAlpha);
    // The chosen plane is kept by the command interface and not by the project, so without this
    // reset commands for the second project would still be aimed at alpha.
    FForm->switchProject(second, false);
    EXPECT_EQ(FForm->FDdeCommands->pluginPlane(), fctIndexedColor);
}

TEST_F(PluginConversationTest, PluginMenuStartsProgramsAndWaitsForThem)
{
    if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
        GTEST_SKIP() << "no /usr/bin/python3";
    TProject *project = newProject(2);
    const QString program = FHome.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(program));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KARVELLO_TEST_DATA_DIR "/plugin/delay_plugin.py"),
                            program + QStringLiteral("/delay_plugin.py")));
    // The execute permission is set here so that the start does not depend on how the test data
    // was checked out.
    QFile::setPermissions(program + QStringLiteral("/delay_plugin.py"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // An empty file without execute permission: it exists but cannot be started, unlike
    // missing.py, which is not there at all.
    QFile plain(program + QStringLiteral("/plain.py"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QFile ini(program + QStringLiteral("/plugins.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Four entries for three menu items, as the one with an empty program is left out. A shortcut
    // is given as a single letter, so F becomes Ctrl+Alt+F, and an empty one means none.
    ini.write("[plugins]\r\n"
              "plugin1_name=Set delay\r\nplugin1_shortcut=F\r\nplugin1_exe=delay_plugin.py\r\n"
              "plugin2_name=Missing\r\nplugin2_shortcut=\r\nplugin2_exe=missing.py\r\n"
              "plugin3_name=Not a program\r\nplugin3_shortcut=G\r\nplugin3_exe=plain.py\r\n"
              "plugin4_name=No program\r\nplugin4_exe=\r\n");
    ini.close();
    loadPluginList();
    FForm->AddPlugins();

    QMenu *menu = FForm->menuItem(QStringLiteral("miPlugins"))->menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Set delay"));
    EXPECT_EQ(actionShortCut(menu->actions()[0]), textToShortCut(QStringLiteral("Ctrl+Alt+F")));
    EXPECT_EQ(actionShortCut(menu->actions()[1]), scNone);
    EXPECT_EQ(menu->actions()[2]->objectName(), QStringLiteral("miPlugin_3"));
    // Building again adds nothing that is there.
    FForm->AddPlugins();
    EXPECT_EQ(menu->actions().size(), 3);

    // Start errors are shown; nothing waits.
    FForm->menuItem(QStringLiteral("miPlugin_2"))->trigger();
    FForm->menuItem(QStringLiteral("miPlugin_3"))->trigger();
    // One message for each failed start, in the order triggered: first the missing file, then the
    // one that is not executable.
    EXPECT_EQ(messages(), (std::vector<QString>{getTextValue(QStringLiteral("STRING_CONST.01A1")),
                                                getTextValue(QStringLiteral("STRING_CONST.01A0"))}));
    EXPECT_FALSE(FForm->Pluginstarted);

    FForm->menuItem(QStringLiteral("miPlugin_1"))->trigger();
    ASSERT_TRUE(FForm->Pluginstarted);
    EXPECT_TRUE(FForm->PluginTimer->isActive());
    const QString replyFile = program + QStringLiteral("/plugin-reply.txt");
    // The file can exist before anything is written to it, so its size is awaited too.
    ASSERT_TRUE(serveUntil([&] { return QFileInfo::exists(replyFile) && QFileInfo(replyFile).size() > 0; }));

    // The window stays while the plug-in runs.
    EXPECT_FALSE(FForm->close());
    EXPECT_TRUE(FForm->isVisible());
    EXPECT_EQ(messages().back(), getTextValue(QStringLiteral("STRING_CONST.0193")));

    // The item text is the signal to the running plug-in; the flag falls only while events are
    // served.
    FForm->ImageServer->setItemText(QStringLiteral("STOP"));
    ASSERT_TRUE(serveUntil([&] { return !FForm->Pluginstarted; }));
    EXPECT_FALSE(FForm->PluginTimer->isActive());
    QFile reply(replyFile);
    ASSERT_TRUE(reply.open(QIODevice::ReadOnly));
    EXPECT_EQ(reply.readAll(), QByteArray("OK OK 77 OK 0"));
    // The 77 in the plug-in's reply file has also reached the first frame of the open project.
    EXPECT_EQ(project->delays[1], 77);
    EXPECT_TRUE(project->unsavedChanges());
}

} // namespace
