#include <gtest/gtest.h>

#include "../core/WidgetTestApplication.h"
#include "SpuriousReadNotice.h"
#include "platform/LocalDdeServer.h"
#include "platform/SecondInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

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
        letGo();
        quit();
        wait();
    }

    // The message with this index (0 the first) is taken but not answered until letGo: the
    // instance stops in the middle of a hand-over.
    void stopAt(size_t index) { FStopAt = index; }
    void letGo()
    {
        if (!FLetGo.exchange(true))
            FGate.release();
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
            size_t index = 0;
            {
                std::lock_guard lock(FMutex);
                index = FMessages.size();
                FMessages.push_back({wParam, lParam});
            }
            if (index == FStopAt)
                FGate.acquire();
            return FAnswer;
        });
        // A null name: the name the program itself uses.
        FListening = FServerName.isNull() ? server.listen() : server.listen(FServerName);
        FReady.release();
        if (FListening)
            exec();
    }

private:
    QString FServerName;
    int32_t FAnswer;
    QSemaphore FReady;
    QSemaphore FGate;
    std::atomic<size_t> FStopAt{SIZE_MAX};
    std::atomic<bool> FLetGo{false};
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

// What a second start learns of the instance it finds: none there (or one that declines) lets it
// start itself, one that answers takes the name, and one whose socket takes the connection but
// which never answers (stopped, hung) is told apart, so that the start does not run beside it.
TEST_F(SecondInstanceTest, AnInstanceThatNeverAnswersIsToldApart)
{
    const QString silentName = FFolder.filePath(QStringLiteral("silent.socket"));
    // A listening socket whose process never takes a connection, as one stopped.
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(silentName);
    ASSERT_LT(size_t(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(silent, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    RunningInstance answering(FServerName, secondInstanceAnswer);
    ASSERT_TRUE(answering.startListening());
    const QString decliningName = FFolder.filePath(QStringLiteral("declining.socket"));
    RunningInstance declining(decliningName, 0);
    ASSERT_TRUE(declining.startListening());

    struct TCase {
        const char *name;
        QString serverName;
        THandOverResult expected;
    };
    const TCase cases[] = {
        {"nobody listens", FFolder.filePath(QStringLiteral("none.socket")), horNoInstance},
        {"never answers", silentName, horNoAnswer},
        {"declines", decliningName, horNoInstance},
        {"answers", FServerName, horHandedOver},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tryHandOverToRunningInstance(QStringLiteral("/pics/a.png"), c.serverName, 300), c.expected);
        EXPECT_EQ(handOverToRunningInstance(QStringLiteral("/pics/a.png"), c.serverName, 300),
                  c.expected == horHandedOver);
    }
    EXPECT_EQ(answering.receivedName(), QStringLiteral("/pics/a.png"));
    ::close(silent);
}

// The instance stops answering in the middle of a name: the name is not ended, so the instance
// never opens a part of it when it comes back, and the start learns that it got no answer. A
// later hand-over starts afresh with its query.
TEST_F(SecondInstanceTest, ANameCutShortIsNeverEnded)
{
    RunningInstance running(FServerName, secondInstanceAnswer);
    ASSERT_TRUE(running.startListening());
    // The two queries and "/p" are answered, the "i" after them is not.
    running.stopAt(4);

    EXPECT_EQ(tryHandOverToRunningInstance(QStringLiteral("/pics/a.png"), FServerName, 300), horNoAnswer);
    running.letGo();
    EXPECT_EQ(tryHandOverToRunningInstance(QStringLiteral("/b.gif"), FServerName), horHandedOver);

    const std::vector<Message> messages = running.messages();
    ASSERT_GE(messages.size(), 5u);
    const std::vector<Message> cutShort(messages.begin(), messages.begin() + 5);
    EXPECT_EQ(cutShort, (std::vector<Message>{{sicQuery, 0}, {sicQuery, 0}, {sicCharacter, '/'}, {sicCharacter, 'p'},
                                              {sicCharacter, 'i'}}));
    EXPECT_EQ(std::count(messages.begin(), messages.end(), Message{sicEnd, 0}), 1) << "the cut name was ended";
    EXPECT_EQ(running.receivedName(), QStringLiteral("/b.gif"));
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

// A read notice with nothing waiting on the running instance's socket is passed over, and a later
// start is still served.
TEST_F(SecondInstanceTest, AReadNoticeWithNothingWaitingIsPassedOver)
{
    std::vector<Message> received;
    TSecondInstanceServer server([&received](uint32_t wParam, uint32_t lParam) {
        received.push_back({wParam, lParam});
        return secondInstanceAnswer;
    });
    ASSERT_TRUE(server.listen(FServerName));
    const TSpuriousNotices notices = deliverSpuriousReadNotices(server, FServerName);
    EXPECT_GE(notices.delivered, 1);
    EXPECT_FALSE(notices.waited) << "a read notice with no later start connecting stopped the program";

    received.clear();
    std::atomic<bool> done = false;
    bool handedOver = false;
    std::thread laterStart([&] {
        handedOver = handOverToRunningInstance(QStringLiteral("/c"), FServerName);
        done = true;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    laterStart.join();
    EXPECT_TRUE(handedOver);
    EXPECT_EQ(received, (std::vector<Message>{{sicQuery, 0}, {sicQuery, 0}, {sicCharacter, '/'}, {sicCharacter, 'c'},
                                              {sicEnd, 0}}));
}

// --- another user on the same machine -------------------------------------------------------------

constexpr uid_t otherUser = 65534;

// Runs work on a thread of its own whose effective user is otherUser (the raw call changes the
// calling thread only); needs root. False when the user could not be taken.
bool runAsOtherUser(const std::function<void()> &work)
{
    bool switched = false;
    std::thread thread([&] {
        switched = ::syscall(SYS_setresuid, -1, otherUser, -1) == 0;
        if (switched)
            work();
    });
    thread.join();
    return switched;
}

sockaddr_un socketAddress(const QString &name)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    std::memcpy(address.sun_path, path.constData(), std::min(size_t(path.size()), sizeof(address.sun_path) - 1));
    return address;
}

// Waits for the descriptor to become readable; false after a few seconds without anything.
bool waitReadable(int descriptor)
{
    pollfd entry{descriptor, POLLIN, 0};
    return ::poll(&entry, 1, 5000) > 0;
}

// Another user took the socket's name first (as in a shared folder): a second start must not give
// it the file name, nor anything else, and opens the file itself.
TEST_F(SecondInstanceTest, ServerOfAnotherUserGetsNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(::chmod(QFile::encodeName(FFolder.path()).constData(), 0777), 0);
    const sockaddr_un address = socketAddress(FServerName);
    std::promise<bool> listening;
    std::future<bool> ready = listening.get_future();
    int64_t received = -1;
    bool sentAnswer = false;
    const auto serve = [&] {
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool ok = server >= 0 &&
                        ::bind(server, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0 &&
                        ::listen(server, 4) == 0;
        listening.set_value(ok);
        if (!ok)
            return;
        // Answers every message as a running instance would, counting the bytes.
        received = 0;
        if (waitReadable(server)) {
            const int connection = ::accept(server, nullptr, nullptr);
            char buffer[12];
            while (connection >= 0 && waitReadable(connection)) {
                const ssize_t n = ::read(connection, buffer, sizeof(buffer));
                if (n <= 0)
                    break;
                received += n;
                const char answer[4] = {char(secondInstanceAnswer), 0, 0, 0};
                sentAnswer = ::send(connection, answer, sizeof(answer), MSG_NOSIGNAL) == 4 || sentAnswer;
            }
            if (connection >= 0)
                ::close(connection);
        }
        ::close(server);
    };
    std::thread other([&] {
        if (!runAsOtherUser(serve))
            listening.set_value(false);
    });
    if (!ready.get()) {
        other.join();
        FAIL() << "the other user's server could not listen";
    }
    const bool handedOver = handOverToRunningInstance(QStringLiteral("/home/anna/secret plan.png"), FServerName, 2000);
    other.join();
    EXPECT_FALSE(handedOver);
    EXPECT_EQ(received, 0) << "bytes that reached the other user's server";
    EXPECT_FALSE(sentAnswer);
}

// A socket another user can reach (its folder and file made open here): that user's messages are
// dropped unread, nothing reaches the main window.
TEST_F(SecondInstanceTest, ConnectionOfAnotherUserIsDroppedUnread)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    RunningInstance running(FServerName, secondInstanceAnswer);
    ASSERT_TRUE(running.startListening());
    ASSERT_EQ(::chmod(QFile::encodeName(FFolder.path()).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(FServerName).constData(), 0777), 0);
    const sockaddr_un address = socketAddress(FServerName);
    bool connected = false;
    ssize_t answered = 0;
    ASSERT_TRUE(runAsOtherUser([&] {
        const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
        connected = client >= 0 && ::connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
        if (connected) {
            // The query, then the first character of a name. The server may have dropped the
            // connection already, which fails the send.
            const QByteArray messages = QByteArray("\xE8\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12) +
                                        QByteArray("\xE8\x07\x00\x00\x01\x00\x00\x00\x41\x00\x00\x00", 12);
            if (::send(client, messages.constData(), size_t(messages.size()), MSG_NOSIGNAL) == messages.size() &&
                waitReadable(client)) {
                char answer[4];
                answered = std::max<ssize_t>(::read(client, answer, sizeof(answer)), 0);
            }
        }
        if (client >= 0)
            ::close(client);
    }));
    ASSERT_TRUE(connected) << "the other user could not reach the socket";
    EXPECT_EQ(answered, 0) << "the connection was answered";
    EXPECT_TRUE(running.messages().empty());
    // The user's own second start is still served.
    EXPECT_TRUE(handOverToRunningInstance(QStringLiteral("/b.gif"), FServerName));
    EXPECT_EQ(running.receivedName(), QStringLiteral("/b.gif"));
}

// --- the folder of the socket ----------------------------------------------------------------------

class SecondInstanceFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FTemp.isValid());
        FOldRuntime = qgetenv("XDG_RUNTIME_DIR");
        FOldTemp = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(FTemp.path()));
    }
    void TearDown() override
    {
        restore("XDG_RUNTIME_DIR", FOldRuntime);
        restore("TMPDIR", FOldTemp);
    }
    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    // Where the program keeps its socket when the session has no runtime folder.
    QString ownFolder() const { return FTemp.filePath(QStringLiteral("karvello8-%1").arg(uint(::geteuid()))); }
    static bool statOf(const QString &path, struct stat &info)
    {
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
    }
    static int makeFolder(const QString &path, mode_t mode)
    {
        const QByteArray encoded = QFile::encodeName(path);
        if (::mkdir(encoded.constData(), 0700) != 0)
            return -1;
        return ::chmod(encoded.constData(), mode);
    }

    QTemporaryDir FTemp;
    QByteArray FOldRuntime;
    QByteArray FOldTemp;
};

// No runtime folder: the socket goes into a folder made for it in the temporary folder, which only
// this user can enter, and a second start reaches the first through it.
TEST_F(SecondInstanceFolderTest, WithoutRuntimeFolderAPrivateFolderIsMadeAndUsed)
{
    const QString name = secondInstanceServerName();
    ASSERT_FALSE(name.isEmpty());
    EXPECT_EQ(QFileInfo(name).absolutePath(), ownFolder());
    struct stat info {};
    ASSERT_TRUE(statOf(ownFolder(), info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 07777, mode_t(0700));

    RunningInstance running(QString(), secondInstanceAnswer);
    ASSERT_TRUE(running.startListening());
    EXPECT_TRUE(handOverToRunningInstance(QStringLiteral("/pics/a.png")));
    EXPECT_EQ(running.receivedName(), QStringLiteral("/pics/a.png"));

    // The plug-in command socket lives in the same folder.
    EXPECT_EQ(QFileInfo(TLocalDdeServer::defaultSocketPath()).absolutePath(), ownFolder());
    TLocalDdeServer plugins(QStringLiteral("karvell"), QStringLiteral("ImageServer"), QStringLiteral("Item"));
    EXPECT_TRUE(plugins.listen());
}

TEST_F(SecondInstanceFolderTest, ServerNameBelongsToTheUser)
{
    const QString name = secondInstanceServerName();
    EXPECT_TRUE(name.contains(QString::number(uint(::getuid())))) << name.toStdString();
    EXPECT_EQ(name, secondInstanceServerName());
}

// Whatever stands where the folder belongs and is not a folder of this user closed to everyone
// else is neither used nor changed: the program keeps no socket, and a second start opens its
// file itself.
TEST_F(SecondInstanceFolderTest, FolderOthersCouldReachIsNotUsed)
{
    const QString elsewhere = FTemp.filePath(QStringLiteral("elsewhere"));
    ASSERT_EQ(makeFolder(elsewhere, 0700), 0);
    struct TCase {
        const char *name;
        std::function<bool(const QString &)> make;
        bool needsRoot;
    };
    const TCase cases[] = {
        {"open to the group", [](const QString &path) { return makeFolder(path, 0750) == 0; }, false},
        {"open to everyone", [](const QString &path) { return makeFolder(path, 0777) == 0; }, false},
        {"open to everyone, sticky", [](const QString &path) { return makeFolder(path, 01777) == 0; }, false},
        {"a link to a private folder",
         [&](const QString &path) {
             return ::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData()) == 0;
         },
         false},
        {"a file", [](const QString &path) { QFile file(path); return file.open(QIODevice::WriteOnly); }, false},
        {"a folder of another user",
         [](const QString &path) {
             return makeFolder(path, 0700) == 0 && ::chown(QFile::encodeName(path).constData(), otherUser, otherUser) == 0;
         },
         true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        ASSERT_TRUE(c.make(ownFolder()));
        struct stat before {};
        ASSERT_TRUE(statOf(ownFolder(), before));

        EXPECT_EQ(secondInstanceFolder(), QString());
        EXPECT_EQ(secondInstanceServerName(), QString());
        TSecondInstanceServer server([](uint32_t, uint32_t) { return secondInstanceAnswer; });
        EXPECT_FALSE(server.listen());
        EXPECT_FALSE(handOverToRunningInstance(QStringLiteral("/pics/a.png"), secondInstanceServerName(), 500));
        // Nor does the plug-in command socket go there (or anywhere else others share).
        EXPECT_EQ(TLocalDdeServer::defaultSocketPath(), QString());
        TLocalDdeServer plugins(QStringLiteral("karvell"), QStringLiteral("ImageServer"), QStringLiteral("Item"));
        EXPECT_FALSE(plugins.listen());

        struct stat after {};
        ASSERT_TRUE(statOf(ownFolder(), after));
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(QDir(FTemp.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), 2)
            << "nothing was made beside it";
        // Cleared for the next case.
        const QByteArray encoded = QFile::encodeName(ownFolder());
        ASSERT_TRUE(::rmdir(encoded.constData()) == 0 || ::unlink(encoded.constData()) == 0);
    }
}

// The session's runtime folder is taken when it is this user's alone; another one is passed over
// for the private folder in the temporary folder.
TEST_F(SecondInstanceFolderTest, RuntimeFolderIsUsedOnlyWhenPrivate)
{
    struct TCase {
        const char *name;
        mode_t mode;
        bool used;
    };
    const TCase cases[] = {{"private", 0700, true}, {"readable by all", 0755, false}, {"writable by all", 0777, false}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString runtime = FTemp.filePath(QStringLiteral("run-%1").arg(c.mode, 0, 8));
        ASSERT_EQ(makeFolder(runtime, c.mode), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        EXPECT_EQ(QFileInfo(secondInstanceServerName()).absolutePath(), c.used ? runtime : ownFolder());
    }
}

} // namespace
