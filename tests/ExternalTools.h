#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Independent decoders and encoders that file-format tests compare against. They are called by
// their full paths, since other copies may come first on PATH; scripts/setup.sh installs them.
namespace externalTools {

inline const char *const python = "/usr/bin/python3";
inline const char *const convert = "/usr/bin/convert";
inline const char *const identify = "/usr/bin/identify";
inline const char *const gif2rgb = "/usr/bin/gif2rgb";

// Runs a tool; a missing one fails the test with the package that brings it.
inline bool runTool(const QString &program, const QStringList &args, const char *package, QByteArray &output)
{
    if (!QFileInfo(program).isExecutable()) {
        ADD_FAILURE() << program.toStdString() << " is missing: install the Debian package " << package;
        return false;
    }
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return false;
    }
    output = process.readAllStandardOutput();
    return true;
}

// Runs a Python script with Pillow and hands back what it prints.
inline bool runPillowScript(const QString &script, const QStringList &args, QByteArray &output)
{
    QByteArray probe;
    if (!runTool(python, {"-c", "import PIL"}, "python3-pil", probe))
        return false;
    return runTool(python, QStringList{"-c", script} + args, "python3-pil", output);
}

// Runs a Pillow script that prints one JSON object.
inline bool runPython(const char *script, const QStringList &args, QJsonObject &result)
{
    QByteArray out;
    if (!runPillowScript(QString::fromUtf8(script), args, out))
        return false;
    result = QJsonDocument::fromJson(out).object();
    return !result.isEmpty();
}

} // namespace externalTools
