#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// The last session: the main window lists the files of its open projects in "session.cfg" when it
// closes, and the home screen opens them again.

// "session.cfg" in the user data folder.
QString getSessionFileName();

// What a session file lists.
struct TSessionContents {
    int32_t count = 0;      // "count" as stored; 0 when missing, not a number or negative
    QStringList files;      // the file of each position that has one, in position order
    QString brushContainer; // the brush container's file; empty when none
};

// Reads a session file (a byte-order mark decides the encoding, UTF-8 without one). Per position
// below count, the first non-empty of "project.file.", "project.animation." and "project.image.";
// only the positions present in the file are visited, so a damaged count (huge, negative) costs
// nothing and reads no more than the file holds. A missing file gives an empty result.
TSessionContents readSessionFile(const QString &fileName);

// What restoring a session calls; a missing function is skipped.
struct TSessionLoader {
    std::function<void(const QString &fileName)> loadFile;
    // Answers an error text, "" on success.
    std::function<QString(const QString &fileName)> loadBrushContainer;
    std::function<void(const QString &errorText)> showError;
};

// Restores the last session: opens its files in order, then the brush container (its error is
// shown), and deletes the session file. Without a session file nothing happens; with a count of 0
// nothing is opened and the file stays.
void loadPreviousSession(const TSessionLoader &loader);
