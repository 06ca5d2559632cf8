/*
 * Checks the log file's line format and write conditions, and the way progress values travel from
 * a job to a registered sink. The log tests redirect the documents folder through an environment
 * variable and read back the bytes that writeLogLine appended. The progress tests register a
 * recording sink, post to it directly or through TProgressScope, and compare the calls it
 * received. Logging switch, environment variable and sink are process-wide, so each test puts them
 * back.
 */
#include <gtest/gtest.h>

#include "core/Log.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>

#include <optional>
#include <utility>
#include <vector>

namespace {

class LogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDocs.isValid());
        if (qEnvironmentVariableIsSet("KL_DOCS_PATH"))
            FOldDocs = qgetenv("KL_DOCS_PATH");
        qputenv("KL_DOCS_PATH", FDocs.path().toUtf8());
        FOldLogging = loggingEnabled;
        // Off at the start, so that a line reaches the file only by the force argument or after a
        // test switches logging on.
        loggingEnabled = false;
    }
    void TearDown() override
    {
        loggingEnabled = FOldLogging;
        if (FOldDocs)
            qputenv("KL_DOCS_PATH", *FOldDocs);
        else
            qunsetenv("KL_DOCS_PATH");
    }

    QString logFile() const { return FDocs.path() + "/karvell.log"; }
    QByteArray logContent() const
    {
        QFile file(logFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir FDocs;
    // Empty optional means the variable was not set, which TearDown must tell apart from a
    // variable set to an empty text.
    std::optional<QByteArray> FOldDocs;
    bool FOldLogging = false;
};

TEST_F(LogFixture, TimeStampFormat)
{
    const QDateTime time(QDate(2024, 3, 5), QTime(9, 5, 3, 7));
    EXPECT_EQ(formatLogLine(time, "hello"), "2024-03-05 09-05-03,007 hello");
    // The text is empty, but the space after the milliseconds stays.
    EXPECT_EQ(formatLogLine(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999)), ""), "1999-12-31 23-59-59,999 ");
}

TEST_F(LogFixture, WritesOnlyWhenEnabledOrForced)
{
    EXPECT_EQ(getLogFileName(), logFile());
    writeLogLine("not written");
    EXPECT_FALSE(QFile::exists(logFile()));

    writeLogLine("forced", true);
    loggingEnabled = true;
    writeLogLine("enabled");

    // Splitting at LF leaves an empty piece after the final line end, so two lines give three
    // pieces, and the CR stays at the end of the first two.
    const QList<QByteArray> lines = logContent().split('\n');
    ASSERT_EQ(lines.size(), 3); // two lines, each ended by CR LF
    EXPECT_TRUE(lines[0].endsWith(" forced\r"));
    EXPECT_TRUE(lines[1].endsWith(" enabled\r"));
    EXPECT_EQ(lines[2], "");
    // "yyyy-mm-dd hh-nn-ss,zzz " in front of the text.
    EXPECT_EQ(lines[0].size(), 24 + 6 + 1);
    EXPECT_EQ(lines[0][4], '-');
    EXPECT_EQ(lines[0][10], ' ');
    EXPECT_EQ(lines[0][13], '-');
    EXPECT_EQ(lines[0][19], ',');
}

TEST_F(LogFixture, NonAsciiBecomesQuestionMarks)
{
    writeLogLine(QString::fromUtf8("Grüße €"), true);
    // One question mark stands for one character, not for one byte: ü and ß take two bytes each in
    // UTF-8 and the euro sign three, yet three marks appear.
    EXPECT_TRUE(logContent().endsWith(" Gr??e ?\r\n"));
}

TEST_F(LogFixture, FailureIsSwallowed)
{
    qputenv("KL_DOCS_PATH", (FDocs.path() + "/no/such/folder").toUtf8());
    writeLogLine("lost", true); // no folder: nothing happens, nothing is thrown
    EXPECT_FALSE(QFile::exists(FDocs.path() + "/no/such/folder/karvell.log"));
}

// Keeps the posted pairs in order and returns a value the test chooses, which shows whether
// postProgress passes the sink's answer back.
class RecordingSink : public IProgressSink {
public:
    int32_t progress(int32_t id, int32_t value) override
    {
        calls.emplace_back(id, value);
        return answer;
    }
    std::vector<std::pair<int32_t, int32_t>> calls;
    int32_t answer = 0;
};

TEST(LogProgress, IdsAreConsecutive)
{
    // The counter is shared by the whole process, so the first value is not assumed to be 1.
    const int32_t first = newProgressId();
    EXPECT_GE(first, 1);
    EXPECT_EQ(newProgressId(), first + 1);
}

TEST(LogProgress, PostProgressReachesTheRegisteredSinkOnly)
{
    ASSERT_EQ(progressSink(), nullptr);
    EXPECT_EQ(postProgress(3, 1), 0); // no main window yet

    RecordingSink sink;
    sink.answer = 17;
    setProgressSink(&sink);
    EXPECT_EQ(postProgress(3, 1), 17);
    EXPECT_EQ(postProgress(3, 50), 17);
    EXPECT_EQ(postProgress(3, -1), 17);
    // The sink is a local object and must be unregistered before it goes out of scope.
    setProgressSink(nullptr);
    EXPECT_EQ(postProgress(3, 1), 0);

    const std::vector<std::pair<int32_t, int32_t>> expected = {{3, 1}, {3, 50}, {3, -1}};
    EXPECT_EQ(sink.calls, expected);
}

// The main window ends a job at 0 or 100 and more: rows from the first to the last keep the job
// open, each share once, and only the scope's end closes it.
TEST(LogProgress, ScopeRowsKeepTheirJobOpenUntilTheEnd)
{
    for (const int32_t rows : {1, 3, 200}) {
        SCOPED_TRACE(rows);
        RecordingSink sink;
        setProgressSink(&sink);
        {
            // The inner block ends the scope while the sink is still registered; otherwise the
            // closing -1 would not be recorded.
            TProgressScope scope(5, rows);
            for (int32_t done = 0; done <= rows; ++done)
                scope.row(done);
        }
        setProgressSink(nullptr);
        // Comes after the sink is unregistered, because a failed ASSERT returns at once and would
        // leave a pointer to a dead sink.
        ASSERT_GE(sink.calls.size(), 2u);
        EXPECT_EQ(sink.calls.front(), std::make_pair(5, 1));
        EXPECT_EQ(sink.calls.back(), std::make_pair(5, -1));
        int32_t last = 0;
        // Looks at the calls between the opening 1 and the closing -1. They must rise strictly
        // within 1 to 99, so with 200 rows many rows cannot post anything.
        for (size_t i = 1; i + 1 < sink.calls.size(); ++i) {
            const int32_t value = sink.calls[i].second;
            EXPECT_TRUE(value >= 1 && value <= 99) << "call " << i << " posts " << value;
            EXPECT_GT(value, last) << "call " << i;
            last = value;
        }
    }
}

} // namespace
