#pragma once

// The program end helper (ProgramEndHelper.cpp), the program as it runs for a user, started as a
// process of its own by the tests of the shell: its settings, its environment and its output.
// Needs the test data folder (a source that includes ProgramFixture.h has it).

#include "ProgramTestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sys/stat.h>

// Writes the bytes over the file, making its folder first.
inline bool writeFile(const QString &fileName, const QByteArray &bytes = QByteArray(64, 'x'))
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Settings of a user who has been through the first start, so that the program starts without a
// window waiting for an answer.
inline QByteArray settingsWithoutStartWindows(const QByteArray &directories = QByteArray())
{
    // With the program folder known the start takes no settings over from an older version.
    return "[Directories]\nAppDir=" KARVELLO_TEST_DATA_DIR "/../../data/\n" + directories +
           "[Misc]\nappStateVersion=1\n"
           "[Preferences]\nshowSplashScreen=0\ncheckForUpdates=0\nshowStartupTips=0\nNewOnStartup=0\n"
           "[Presets]\ninitialAppBehaviorDefined=1\n";
}

// The helper program's environment: its own home, settings, data and runtime folders in the
// given folder, the shipped files, and the project it works on.
inline QProcessEnvironment helperEnvironment(const QDir &home, const QString &projectFile)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString runtime = home.filePath("runtime");
    EXPECT_TRUE(QDir().mkpath(runtime));
    EXPECT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.filePath("home"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath("config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath("XDG_DATA_HOME"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath("XDG_CACHE_HOME"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath("XDG_STATE_HOME"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("KL_DOCS_PATH"), home.filePath("docs"));
    environment.insert(QStringLiteral("KARVELLO_HELPER_PROGRAM_FOLDER"),
                       QStringLiteral(KARVELLO_TEST_DATA_DIR "/../../data"));
    environment.insert(QStringLiteral("KARVELLO_HELPER_PROJECT"), projectFile);
    return environment;
}

// The same in the test's home.
inline QProcessEnvironment helperEnvironment(const TProgramTestHome &home, const QString &projectFile)
{
    return helperEnvironment(QDir(QDir::cleanPath(home.filePath(QStringLiteral(".")))), projectFile);
}

inline QString helperProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/program_end_helper");
}

// Reads the process's output until it has written the line (or ended, or a long time went by).
inline bool waitForLine(QProcess &process, const QByteArray &line, QByteArray &output)
{
    while (!output.contains(line) && process.state() == QProcess::Running && process.waitForReadyRead(180000))
        output += process.readAllStandardOutput();
    output += process.readAllStandardOutput();
    return output.contains(line);
}
