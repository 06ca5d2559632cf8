#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "core/PlaneTypes.h"

class TProject;

// The command language plug-in programs speak: each execute transaction is a macro of command
// lines, run on the current project, leaving one reply text. Lines are compared in upper case;
// replies are plain texts ("-1", "false" or the echoed value for bad arguments, which change
// nothing). Frames and palettes travel on the system clipboard as "image/bmp" (a BMP file; a
// packed bitmap without file header is read too).
class TDdeCommandInterface {
public:
    struct THost {
        // Makes the project current and shows it (the main window's switch, not forced). Without
        // it a new or chosen project is not switched to.
        std::function<void(TProject *project)> switchProject;
    };

    explicit TDdeCommandInterface(THost host = {}) : FHost(std::move(host)) {}

    // Runs the lines of one transaction and answers the reply. "EXIT" without a current project
    // or before the program is ready (its first idle moment).
    QString executeMacro(const QString &macro);

    // A client opened a conversation.
    void conversationOpened() { currentDDEFrame = 1; }
    // The current project was switched.
    void projectSwitched() { FPluginPlane = fctIndexedColor; }

    // The argument list of an upper-cased line: the text between the first "(" and the first ")"
    // after it (without one, up to the last character), split at commas; a piece starting with a
    // double quote runs to its closing quote ("" inside stands for one).
    static QStringList parseMacroArguments(const QString &line);

    TFrameContainerType pluginPlane() const { return FPluginPlane; }

    // The frame (from 1) the frame commands address, independent of the frame shown.
    int32_t currentDDEFrame = 1;

private:
    // Answers true with the reply set when the line is a command.
    bool executeLine(TProject &project, const QString &line, const QString &upper, QString &reply);

    THost FHost;
    TFrameContainerType FPluginPlane = fctIndexedColor;
};
