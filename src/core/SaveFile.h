#pragma once

class QSaveFile;

// Swaps a completely written temporary file in over the real one. A write error met while the
// buffer is flushed on commit (a full disk) is not reported by QSaveFile::commit, which would then
// replace the old file with a cut one: the buffer is flushed and checked first, and on an error
// the temporary file is dropped and the old file stays as it was.
bool commitSaveFile(QSaveFile &file);
