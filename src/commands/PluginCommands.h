#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

class QProcess;

// The program file of a plug-in entry: a relative path is taken in the program folder (never
// looked up along PATH); "\" separators are read as "/".
QString pluginProgramPath(const QString &programPath);

// Runs one plug-in program at a time: no shell, no arguments, the program folder as working
// directory, and the socket of the command interface in its environment.
class TPluginProgramRunner : public QObject {
    Q_OBJECT
public:
    explicit TPluginProgramRunner(QObject *parent = nullptr);
    ~TPluginProgramRunner() override;

    // Starts the program; answers "" when it runs, else the text key of the failure:
    // "STRING_CONST.01A2" folder missing, "STRING_CONST.01A1" file missing, "STRING_CONST.01A0"
    // not an executable file, "STRING_CONST.01A6" the start failed.
    QString start(const QString &programPath, const QString &ddeSocketPath);
    bool isRunning() const;
    // The exit code of the program that ended last.
    int32_t exitCode() const { return FExitCode; }

signals:
    void finished();

private:
    QProcess *FProcess = nullptr; // owned through the QObject tree
    int32_t FExitCode = 0;
};
