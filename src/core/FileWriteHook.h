#pragma once

#include <QString>

// Test seam of the writers of the program's own data files (undo records, chunk files): when set,
// asked before each piece of data is written, with the file's name; false makes the write fail as
// a full disk would. Unset (the default) in the program, where it costs one test of a pointer.
using TFileWriteHook = bool (*)(const QString &fileName);
void setFileWriteHookForTesting(TFileWriteHook hook);

// True unless a test's hook refuses the write.
bool fileWriteAllowed(const QString &fileName);
// The reason a refused write gives, as the system's own text for a full disk.
QString refusedFileWriteReason();
