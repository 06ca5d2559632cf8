/*
 * Keeps one process-wide function pointer that can veto writes; without one, every write is
 * allowed.
 */
#include "core/FileWriteHook.h"

#include <atomic>

namespace {

std::atomic<TFileWriteHook> fileWriteHook{nullptr};

} // namespace

void setFileWriteHookForTesting(TFileWriteHook hook)
{
    fileWriteHook.store(hook);
}

bool fileWriteAllowed(const QString &fileName)
{
    // Loaded once, so the null test and the call use the same pointer.
    const TFileWriteHook hook = fileWriteHook.load(std::memory_order_relaxed);
    return !hook || hook(fileName);
}

QString refusedFileWriteReason()
{
    return QStringLiteral("No space left on device");
}
