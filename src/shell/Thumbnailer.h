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
// The work is bounded: the project's stated size, its unpacked size, the size of its description
// and the memory its frames may take are capped, the process's whole address space too, and the
// process ends itself after thumbnailTimeoutSeconds. Each run first removes the private temporary
// folders that ended runs (and ended programs) left behind.

constexpr int32_t thumbnailTimeoutSeconds = 10;
// An environment variable that shortens the time limit to the milliseconds it gives (for tests;
// it never lengthens it).
constexpr char thumbnailTimeLimitVariable[] = "KL_THUMBNAIL_TIME_LIMIT_MS";
// The largest size asked for (the desktop asks 128 to 1024).
constexpr int32_t maximumThumbnailSize = 2048;
// The most the members of a project may unpack to, and the most memory its frames may take.
constexpr int64_t maximumThumbnailProjectBytes = int64_t(256) << 20;
// The most pixels of a frame that is flattened for a preview.
constexpr int64_t maximumThumbnailFramePixels = int64_t(16) << 20;
// The largest description (the member, or a plain project file) read for a preview: it is parsed
// whole in memory, at several times its size. Far more than the settings of any project take.
constexpr int64_t maximumThumbnailDescriptionBytes = int64_t(16) << 20;
// The address space the work may map beyond what the process has mapped when it begins: the
// frames, the flattened frame and its preview, the description and the unpacking. The largest
// project the caps above let through takes about half of it.
constexpr int64_t thumbnailWorkAddressSpace = int64_t(3) << 29;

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
