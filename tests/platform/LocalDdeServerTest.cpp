/*
 * Runs a TLocalDdeServer on a socket in a temporary folder and talks to it as a plug-in would,
 * comparing the answers with the exact text expected. runDdeClient runs the client's lambda on a
 * second thread while the test thread processes events, so the server's handlers work on the test
 * thread and FMacros needs no lock. Results that the lambda writes to local variables are read
 * after the call, when that thread has been joined.
 */
#include <gtest/gtest.h>

#include "../core/WidgetTestApplication.h"
#include "LocalDdeTestClient.h"
#include "core/ApplicationState.h"
#include "platform/LocalDdeServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <optional>
#include <vector>

namespace {

class LocalDdeServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FFolder.isValid());
        FPath = FFolder.filePath(QStringLiteral("dde.socket"));
        FServer = std::make_unique<TLocalDdeServer>(QStringLiteral("karvell"), QStringLiteral("ImageServer"),
                                                    QStringLiteral("ImageServerItem"));
        TLocalDdeServer::THandlers handlers;
        handlers.opened = [this] { ++FOpened; };
        handlers.closed = [this] { ++FClosed; };
        handlers.execute = [this](const QString &macro) {
            FMacros.push_back(macro);
            // The count makes replies distinct: the first macro answers "ran 1", the second "ran
            // 2".
            FServer->setItemText(QStringLiteral("ran ") + QString::number(FMacros.size()));
        };
        FServer->setHandlers(std::move(handlers));
        ASSERT_TRUE(FServer->listen(FPath));
    }

    // Declared before FServer and so destroyed after it: the server lets go of its socket before
    // the folder is deleted.
    QTemporaryDir FFolder;
    QString FPath;
    std::unique_ptr<TLocalDdeServer> FServer;
    std::vector<QString> FMacros;
    int FOpened = 0;
    int FClosed = 0;
};

TEST_F(LocalDdeServerTest, SocketIsTheUsersAloneAndALiveOneIsNotTakenOver)
{
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(FPath).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A second server on the live socket refuses and leaves the first one serving.
    TLocalDdeServer second(QStringLiteral("karvell"), QStringLiteral("ImageServer"), QStringLiteral("ImageServerItem"));
    EXPECT_FALSE(second.listen(FPath));
    QString reply;
    EXPECT_TRUE(runDdeClient(FPath, [&](TDdeTestClient &client) {
        client.open();
        reply = client.run("X");
    }));
    EXPECT_EQ(reply, QStringLiteral("ran 1"));

    // A file left behind by a process that ended is replaced.
    FServer.reset();
    QFile stale(FPath);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    TLocalDdeServer third(QStringLiteral("karvell"), QStringLiteral("ImageServer"), QStringLiteral("ImageServerItem"));
    EXPECT_TRUE(third.listen(FPath));
}

TEST_F(LocalDdeServerTest, ConversationRunsTransactionsAndAnswersRequests)
{
    QByteArray emptyData;
    QByteArray replyData;
    QByteArray ack;
    QByteArray closeAnswer;
    ASSERT_TRUE(runDdeClient(FPath, [&](TDdeTestClient &client) {
        // Before the conversation is open nothing runs.
        EXPECT_EQ(client.execute("A"), "ERROR no conversation");
        EXPECT_TRUE(client.open());
        emptyData = client.requestData();
        // The transaction is framed by its count, here EXECUTE 13, so the line breaks inside are
        // data and reach the macro unchanged.
        ack = client.execute("LINE1\r\nLINE2\n");
        replyData = client.requestData();
        closeAnswer = client.control("CLOSE");
    }));
    // An empty text is only the zero byte; a reply carries CR LF and the zero byte.
    EXPECT_EQ(emptyData, QByteArray(1, '\0'));
    EXPECT_EQ(ack, "OK");
    EXPECT_EQ(replyData, QByteArray("ran 1\r\n") + '\0');
    EXPECT_EQ(closeAnswer, "OK");
    // Only the transaction after OPEN ran; the refused "A" left no trace.
    ASSERT_EQ(FMacros.size(), 1u);
    EXPECT_EQ(FMacros[0], QStringLiteral("LINE1\r\nLINE2\n"));
    EXPECT_EQ(FOpened, 1);
    // The closed handler may run only after runDdeClient has returned, so events are served until
    // it is called, for at most 100 rounds.
    for (int i = 0; i < 100 && FClosed == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(FClosed, 1);
}

TEST_F(LocalDdeServerTest, BrokenOrOversizedInputIsAnsweredWithAnErrorAndRunsNothing)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        QByteArray answer;
    };
    // One byte over the limit, the smallest size that must be refused.
    const QByteArray longLine(TLocalDdeServer::maxCommandLineSize + 1, 'A');
    const QByteArray oversized(TLocalDdeServer::maxTransactionSize + 1, 'B');
    // The bytes are sent raw, so a case can break the framing. The zero byte is joined with +
    // because a literal converted as a C string would end there.
    const std::vector<Case> cases = {
        {"unknown keyword", "HELLO\n", "ERROR unknown command"},
        {"count no number", "EXECUTE 1x\n", "ERROR malformed count"},
        {"count missing", "EXECUTE\n", "ERROR malformed command"},
        {"wrong item", "REQUEST OtherItem\n", "ERROR unknown item"},
        {"command line too long", "EXECUTE " + QByteArray::number(longLine.size()) + "\n" + longLine,
         "ERROR command line too long"},
        {"zero byte inside", QByteArray("EXECUTE 3\nA") + '\0' + "B", "ERROR zero byte in transaction"},
        {"transaction too large", "EXECUTE " + QByteArray::number(oversized.size()) + "\n" + oversized,
         "ERROR transaction too large"},
        {"control line too long", QByteArray(TLocalDdeServer::maxControlLineSize + 10, 'C') + "\n",
         "ERROR line too long"},
        {"wrong topic", "OPEN karvell OtherTopic\n", "ERROR unknown service or topic"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray answer;
        QString next;
        ASSERT_TRUE(runDdeClient(FPath, [&](TDdeTestClient &client) {
            // The conversation is opened first, so the error comes from the case's own bytes. For
            // the wrong topic this also shows that a refused OPEN leaves the existing conversation
            // usable.
            client.open();
            client.send(c.bytes);
            answer = client.readLine();
            // The next request is answered as usual.
            next = client.request();
        }));
        EXPECT_EQ(answer, c.answer);
        // An empty text means that a well-framed DATA answer followed. The refused payload must
        // have been skipped for that: left-over bytes would be read as the start of the next
        // command.
        EXPECT_EQ(next, QString());
        EXPECT_TRUE(FMacros.empty());
    }
    // Trailing zero bytes (as a C string carries) are not part of the lines.
    QString reply;
    ASSERT_TRUE(runDdeClient(FPath, [&](TDdeTestClient &client) {
        client.open();
        // run sends a count of 3 for these bytes, yet the macro is the two characters GO.
        reply = client.run(QByteArray("GO") + '\0');
    }));
    EXPECT_EQ(reply, QStringLiteral("ran 1"));
    ASSERT_EQ(FMacros.size(), 1u);
    EXPECT_EQ(FMacros[0], QStringLiteral("GO"));
}

TEST_F(LocalDdeServerTest, AdviseLinkHearsEachChangeBeforeTheAcknowledgement)
{
    std::vector<QByteArray> lines;
    QByteArray data;
    ASSERT_TRUE(runDdeClient(FPath, [&](TDdeTestClient &client) {
        client.open();
        lines.push_back(client.control("ADVISE ImageServerItem"));
        // Sent raw because execute would take the first line for the acknowledgement, and here the
        // advise line comes first.
        client.send("EXECUTE 1\nA");
        lines.push_back(client.readLine());
        // The size stands after the last space: "ADVISE ImageServerItem 8" gives 8, for five
        // characters, CR, LF and the zero byte. Reading exactly that many leaves the next readLine
        // at the OK.
        data = client.readBytes(lines.back().mid(lines.back().lastIndexOf(' ') + 1).toInt());
        lines.push_back(client.readLine());
        lines.push_back(client.control("UNADVISE ImageServerItem"));
        lines.push_back(client.execute("B"));
    }));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "OK");
    EXPECT_EQ(lines[1], "ADVISE ImageServerItem 8");
    EXPECT_EQ(data, QByteArray("ran 1\r\n") + '\0');
    EXPECT_EQ(lines[2], "OK");
    EXPECT_EQ(lines[3], "OK");
    EXPECT_EQ(lines[4], "OK"); // no advise line after the link ended
}

TEST_F(LocalDdeServerTest, ExecuteDataIsReadAsUtf8ElseWindows1252)
{
    ASSERT_TRUE(runDdeClient(FPath, [&](TDdeTestClient &client) {
        client.open();
        // C3 A9 is valid UTF-8 for U+00E9. In the next call E9 opens a three-byte sequence that
        // breaks off after 80, so the whole text is read as Windows-1252, where E9 is U+00E9 and
        // 80 is the euro sign U+20AC.
        client.execute("SKY\xC3\xA9");
        client.execute("SKY\xE9\x80");
    }));
    ASSERT_EQ(FMacros.size(), 2u);
    EXPECT_EQ(FMacros[0], QStringLiteral("SKY\u00E9"));
    EXPECT_EQ(FMacros[1], QStringLiteral("SKY\u00E9\u20AC"));
}

// A plug-in that writes its lines and goes without waiting for the answers, while queued work is
// held or not: what it wrote in full runs in order once the hold ends; nothing after CLOSE runs,
// nor an incomplete rest.
TEST_F(LocalDdeServerTest, LinesOfAPluginThatWentRunWhenTheirTurnComes)
{
    const QByteArray open = "OPEN karvell ImageServer\n";
    struct TCase {
        const char *what;
        QByteArray written;
        std::vector<QString> run;
    };
    // No separator follows a payload: after the 5 bytes of FIRST the next command begins directly.
    // "EXECUTE 50" with only "short" behind it lacks 45 bytes and so never becomes a transaction.
    const TCase cases[] = {
        {"two transactions", open + "EXECUTE 5\nFIRSTEXECUTE 6\nSECOND", {"FIRST", "SECOND"}},
        {"a request between", open + "EXECUTE 1\nAREQUEST ImageServerItem\nEXECUTE 1\nB", {"A", "B"}},
        {"lines after CLOSE", open + "EXECUTE 5\nFIRSTCLOSE\nEXECUTE 5\nLATER", {"FIRST"}},
        {"an incomplete rest", open + "EXECUTE 5\nFIRSTEXECUTE 50\nshort", {"FIRST"}},
        {"no conversation", "EXECUTE 5\nFIRST", {}},
    };
    for (const bool held : {true, false}) {
        for (const TCase &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (held ? ", held" : ""));
            FMacros.clear();
            // One server and one set of records serve all rounds, so the counts start again here.
            FOpened = FClosed = 0;
            std::optional<TQueuedWorkHold> hold;
            if (held)
                hold.emplace();
            ASSERT_TRUE(runDdeClient(FPath, [&](TDdeTestClient &client) { client.send(c.written); }));
            // The server sees the plug-in go before the hold ends.
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (held) {
                EXPECT_TRUE(FMacros.empty());
            }
            hold.reset();
            // The server looks again a little later; the deadline only bounds a failing wait.
            const bool opens = c.written.startsWith("OPEN");
            const QDeadlineTimer deadline(10000);
            // closed is awaited because it follows the last macro, so FMacros is complete by then.
            // Without an OPEN no call is expected and the loop ends at once.
            while (FClosed < (opens ? 1 : 0) && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            EXPECT_EQ(FMacros, c.run);
            EXPECT_EQ(FOpened, opens ? 1 : 0);
            EXPECT_EQ(FClosed, opens ? 1 : 0);
            EXPECT_EQ(FServer->conversationCount(), 0);
        }
    }
}

} // namespace
