#pragma once

#include <QString>

#include <cstdint>

// The preview of a project file that the desktop's file managers show, made by the program
// itself without a window:
//
//     karvell --thumbnail <project file> <PNG file> <size>
//
// It writes the thumbnail stored in front of the project, or the flattened first frame when none
// is stored, scaled (nearest neighbour, keeping the aspect ratio) to fit size x size pixels. The
// PNG goes to a temporary name beside the target and takes its name only when complete. A file
// that cannot be read gives a message on standard error and a non-zero exit code, and no PNG.
// The work is bounded: the project's stated size, its unpacked size and the memory a load may
// take are capped, and the process ends itself after thumbnailTimeoutSeconds.

constexpr int32_t thumbnailTimeoutSeconds = 10;
// The largest size asked for (the desktop asks 128 to 1024).
constexpr int32_t maximumThumbnailSize = 2048;
// The most the members of a project may unpack to, and the most memory its frames may take.
constexpr int64_t maximumThumbnailProjectBytes = int64_t(256) << 20;
// The most pixels of a frame that is flattened for a preview.
constexpr int64_t maximumThumbnailFramePixels = int64_t(16) << 20;

// Exit codes of the command.
constexpr int thumbnailExitDone = 0;
constexpr int thumbnailExitFailed = 1;
constexpr int thumbnailExitUsage = 2;
constexpr int thumbnailExitTimedOut = 3;

// True when the command line asks for the thumbnail command (its first argument).
bool isThumbnailCommand(int argc, char **argv);
// Runs the command before any application object exists; answers the exit code.
int runThumbnailCommand(int argc, char **argv);

// The work itself (needs the model parts a load uses): error text, empty on success.
QString writeProjectThumbnailPng(const QString &projectFile, const QString &pngFile, int32_t size);
