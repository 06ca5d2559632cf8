// The project file reader on arbitrary bytes: they are stored as a ".klp" file and opened as the
// program opens a project. A load either lists a whole project or lists none and shows one error.
// The memory check believes little is available, so that counts and sizes in a description cannot
// make the reader allocate much.
#include "core/AppEventQueue.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "fileio/BrushContainer.h"
#include "fileio/ProjectManager.h"
#include "project/CurrentProject.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

struct TFuzzSetup {
    TFuzzSetup()
    {
        // Settings and documents in a folder of the run, never the user's.
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("KL_DOCS_PATH", home.filePath(QStringLiteral("docs")).toUtf8());
        initializeTextTable();
        initializeAppEventQueue();
        initializeCurrentColorTable();
        registerProjectBrushContainer();
        initializeProjectManager();
        TProjectManager::setAvailableMemoryOverride(int64_t(64) << 20);
        setDialogService(&dialogs);
        path = home.filePath(QStringLiteral("input.klp"));
    }
    QTemporaryDir home;
    TScriptedDialogService dialogs;
    QString path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TFuzzSetup *setup = new TFuzzSetup; // lives for the whole run
    {
        QFile file(setup->path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    setup->dialogs.clearCalls();
    TProjectManager &manager = *projectManager();
    TProject *project = manager.load(setup->path, false);
    const bool listed = manager.getCount() == 1;
    const size_t errors = setup->dialogs.callCount(TScriptedDialogService::ckMessageDlg);
    // A project comes with no error and is listed; a refusal lists nothing and says why.
    if ((project != nullptr) != listed || (!project && errors == 0))
        __builtin_trap();
    manager.clear();
    return 0;
}
