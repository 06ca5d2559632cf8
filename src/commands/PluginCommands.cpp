/*
 * Resolves the path of a plug-in entry and runs the program as a child process. start refuses
 * while a program is running, checks folder and file, replaces the process object of the previous
 * run and blocks until the launch succeeded or failed. The end of the program arrives later
 * through QProcess::finished, which stores the exit code and then emits the runner's own finished
 * signal.
 */
#include "commands/PluginCommands.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "core/MessageProcessingTimer.h"
#include "platform/LocalDdeServer.h"

QString pluginProgramPath(const QString &programPath)
{
    QString path = programPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty())
        return path;
    // The folder is put in front without a separator, so programFolder() has to end with one.
    if (QDir::isRelativePath(path))
        path = programFolder() + path;
    return QDir::cleanPath(path);
}

TPluginProgramRunner::TPluginProgramRunner(QObject *parent) : QObject(parent) {}

TPluginProgramRunner::~TPluginProgramRunner()
{
    // A plug-in still running when the program ends is left to run; nothing reports its end.
    if (FProcess) {
        // Without this the end of the process could still call the lambda of a runner that is
        // being destroyed.
        FProcess->disconnect(this);
        if (FProcess->state() != QProcess::NotRunning) {
            // A QProcess kills its running program when it is destroyed, which would happen here
            // through the parent. Taken out of the tree, it deletes itself once the program ends.
            FProcess->setParent(nullptr);
            QObject::connect(FProcess, &QProcess::finished, FProcess, &QObject::deleteLater);
            FProcess = nullptr;
        }
    }
}

bool TPluginProgramRunner::isRunning() const
{
    return FProcess && FProcess->state() != QProcess::NotRunning;
}

QString TPluginProgramRunner::start(const QString &programPath, const QString &ddeSocketPath)
{
    if (isRunning())
        return QStringLiteral("STRING_CONST.01A6");
    const QString program = pluginProgramPath(programPath);
    if (program.isEmpty())
        return QStringLiteral("STRING_CONST.01A1");
    const QFileInfo info(program);
    // The folder is tested before the file, so that a missing folder gets its own key.
    if (!QFileInfo(info.absolutePath()).isDir())
        return QStringLiteral("STRING_CONST.01A2");
    if (!info.exists())
        return QStringLiteral("STRING_CONST.01A1");
    if (!info.isFile() || !info.isExecutable())
        return QStringLiteral("STRING_CONST.01A0");

    if (FProcess) {
        // deleteLater is used because start may be called from a handler of finished, while the
        // old process object is still emitting its signal.
        FProcess->disconnect(this);
        FProcess->deleteLater();
    }
    FProcess = new QProcess(this);
    FProcess->setProgram(info.absoluteFilePath());
    FProcess->setArguments({});
    FProcess->setWorkingDirectory(QDir::cleanPath(programFolder()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The environment is inherited, so without a socket path a variable already set for this
    // program is removed rather than passed on.
    if (!ddeSocketPath.isEmpty())
        environment.insert(QString::fromLatin1(ddeSocketEnvironmentVariable), ddeSocketPath);
    else
        environment.remove(QString::fromLatin1(ddeSocketEnvironmentVariable));
    FProcess->setProcessEnvironment(environment);
    FProcess->setProcessChannelMode(QProcess::ForwardedChannels);
    // A plug-in that reads its standard input gets end of file at once instead of waiting.
    FProcess->setStandardInputFile(QProcess::nullDevice());
    connect(FProcess, &QProcess::finished, this, [this](int exitCode) {
        // The code is stored before the signal, so that handlers of finished can read exitCode().
        FExitCode = exitCode;
        emit finished();
    });
    FProcess->start();
    // -1 waits without a time limit, so the calling thread blocks until the program has started or
    // failed to.
    if (!FProcess->waitForStarted(-1)) {
        FProcess->disconnect(this);
        FProcess->deleteLater();
        FProcess = nullptr;
        return QStringLiteral("STRING_CONST.01A6");
    }
    return QString();
}
