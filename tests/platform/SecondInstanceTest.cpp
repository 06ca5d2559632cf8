#include <gtest/gtest.h>

#include "../core/WidgetTestApplication.h"
#include "platform/SecondInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

struct Message {
    uint32_t wParam;
    uint32_t lParam;
    bool operator==(const Message &other) const { return wParam == other.wParam && lParam == other.lParam; }
};

// The running instance: a receiver on its own thread, so that the sender's blocking waits in the
// test's thread are answered as they would be by another process.
class RunningInstance : public QThread {
public:
    RunningInstance(const QString &serverName, int32_t answer) : FServerName(serverName), FAnswer(answer) {}

    ~RunningInstance() override
    {
        quit();
        wait();
    }

    bool startListening()
    {
        start();
        FReady.acquire();
        return FListening;
    }

    std::vector<Message> messages() const
    {
        std::lock_guard lock(FMutex);
        return FMessages;
    }

    // The name as the main window assembles it: a query starts it, characters append.
    QString receivedName() const
    {
        QString name;
        for (const Message &message : messages()) {
            if (message.wParam == sicQuery)
                name.clear();
            else if (message.wParam == sicCharacter)
                name.append(QChar(char16_t(message.lParam)));
        }
        return name;
    }

protected:
    void run() override
    {
        TSecondInstanceServer server([this](uint32_t wParam, uint32_t lParam) {
            std::lock_guard lock(FMutex);
            FMessages.push_back({wParam, lParam});
            return FAnswer;
        });
        FListening = server.listen(FServerName);
        FReady.release();
        if (FListening)
            exec();
    }

private:
    QString FServerName;
    int32_t FAnswer;
    QSemaphore FReady;
    bool FListening = false;
    mutable std::mutex FMutex;
    std::vector<Message> FMessages;
};

class SecondInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FFolder.isValid());
        FServerName = FFolder.filePath(QStringLiteral("instance.socket"));
    }

    QTemporaryDir FFolder;
    QString FServerName;
};

TEST_F(SecondInstanceTest, NameWithSurrogatePairIsHandedOverUnitByUnit)
{
    RunningInstance running(FServerName, secondInstanceAnswer);
    ASSERT_TRUE(running.startListening());
    // "ä" and "ß" are single code units, the emoji a surrogate pair.
    const QString name = QString::fromUtf8("/home/anna/Bilder/Straße_ä_\xF0\x9F\x98\x80.klp");
    ASSERT_EQ(name.size(), QString::fromUtf8("/home/anna/Bilder/Straße_ä_.klp").size() + 2);

    EXPECT_TRUE(handOverToRunningInstance(name, FServerName));

    const std::vector<Message> messages = running.messages();
    ASSERT_EQ(messages.size(), size_t(2 + name.size() + 1));
    EXPECT_EQ(messages[0], (Message{sicQuery, 0}));
    EXPECT_EQ(messages[1], (Message{sicQuery, 0}));
    EXPECT_EQ(messages.back(), (Message{sicEnd, 0}));
    for (qsizetype i = 0; i < name.size(); ++i)
        EXPECT_EQ(messages[size_t(2 + i)], (Message{sicCharacter, name[i].unicode()})) << i;
    EXPECT_EQ(running.receivedName(), name);
}

TEST_F(SecondInstanceTest, WithoutNameOnlyTheQueryIsSent)
{
    RunningInstance running(FServerName, secondInstanceAnswer);
    ASSERT_TRUE(running.startListening());

    EXPECT_TRUE(handOverToRunningInstance(QString(), FServerName));

    EXPECT_EQ(running.messages(), (std::vector<Message>{{sicQuery, 0}}));
}

// An instance that does not answer 255 gets nothing more, and this process starts itself.
TEST_F(SecondInstanceTest, UnansweredQueryHandsNothingOver)
{
    RunningInstance running(FServerName, 0);
    ASSERT_TRUE(running.startListening());

    EXPECT_FALSE(handOverToRunningInstance(QStringLiteral("/tmp/a.png"), FServerName));

    EXPECT_EQ(running.messages(), (std::vector<Message>{{sicQuery, 0}}));
}

TEST_F(SecondInstanceTest, NoRunningInstanceMeansNoHandOver)
{
    EXPECT_FALSE(handOverToRunningInstance(QStringLiteral("/tmp/a.png"), FServerName, 500));
}

// Two second starts one after the other: each name arrives whole, each after its own query.
TEST_F(SecondInstanceTest, SecondHandOverStartsWithItsOwnQuery)
{
    RunningInstance running(FServerName, secondInstanceAnswer);
    ASSERT_TRUE(running.startListening());

    ASSERT_TRUE(handOverToRunningInstance(QStringLiteral("/first.png"), FServerName));
    ASSERT_TRUE(handOverToRunningInstance(QStringLiteral("/b.gif"), FServerName));

    const std::vector<Message> messages = running.messages();
    ASSERT_EQ(messages.size(), size_t((2 + 10 + 1) + (2 + 6 + 1)));
    EXPECT_EQ(messages[13], (Message{sicQuery, 0}));
    EXPECT_EQ(messages[12], (Message{sicEnd, 0}));
    EXPECT_EQ(running.receivedName(), QStringLiteral("/b.gif"));
}

// The wire format written by hand: message number, wParam, lParam as little-endian words; one
// little-endian word answers. A message with another number is answered 0 and not passed on.
TEST_F(SecondInstanceTest, WireFormatOfMessagesAndAnswers)
{
    RunningInstance running(FServerName, secondInstanceAnswer);
    ASSERT_TRUE(running.startListening());
    QLocalSocket socket;
    socket.connectToServer(FServerName);
    ASSERT_TRUE(socket.waitForConnected(3000));

    const auto exchange = [&socket](const QByteArray &bytes) {
        socket.write(bytes);
        socket.waitForBytesWritten(3000);
        while (socket.bytesAvailable() < 4)
            if (!socket.waitForReadyRead(3000))
                return int64_t(-1);
        const QByteArray answer = socket.read(4);
        return int64_t(qFromLittleEndian<int32_t>(answer.constData()));
    };
    EXPECT_EQ(exchange(QByteArray("\xE8\x07\x00\x00\x01\x00\x00\x00\x3D\xD8\x00\x00", 12)), 255);
    EXPECT_EQ(exchange(QByteArray("\xE9\x07\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00", 12)), 0);
    socket.disconnectFromServer();

    EXPECT_EQ(running.messages(), (std::vector<Message>{{sicCharacter, 0xD83D}}));
}

TEST_F(SecondInstanceTest, LeftOverSocketIsReplacedButALiveOneIsKept)
{
    {
        // A file whose owner is gone, as after a crash.
        QFile stale(FServerName);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    RunningInstance running(FServerName, secondInstanceAnswer);
    ASSERT_TRUE(running.startListening());

    TSecondInstanceServer other([](uint32_t, uint32_t) { return 0; });
    EXPECT_FALSE(other.listen(FServerName));
    EXPECT_TRUE(handOverToRunningInstance(QString(), FServerName));
}

TEST(SecondInstanceServerName, BelongsToTheUser)
{
    const QString name = secondInstanceServerName();
    EXPECT_TRUE(name.contains(QString::number(uint(::getuid())))) << name.toStdString();
    EXPECT_EQ(name, secondInstanceServerName());
}

} // namespace
