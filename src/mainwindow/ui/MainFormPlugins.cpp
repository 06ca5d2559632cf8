// Plug-in programs: the plug-in menu, starting a plug-in and waiting for it, and the command
// interface the plug-in drives the program through.

#include "mainwindow/ui/MainForm.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

#include "commands/DdeCommandInterface.h"
#include "commands/PluginCommands.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/ApplicationState.h"
#include "core/DialogService.h"
#include "core/Log.h"
#include "core/RecentFiles.h"
#include "core/ShortCut.h"
#include "core/TextTable.h"
#include "mainwindow/ui/MainMenuDefinition.h"
#include "platform/LocalDdeServer.h"
#include "project/CurrentProject.h"
#include "project/Project.h"

namespace {

const TUiUpdateElementsSet pluginFullRefresh{ueActiveFramePixelDisplay, ueForegroundColorSelector,
                                             ueBackgroundColorSelector, ueDimensions, ueAnimationSettings,
                                             ueOpacitySelector, ueQuickSigns, uePixelSelectionChanged, ueLayers,
                                             uePlaneEditModeChanged, ueColorPalettes, ueProjectAttributes,
                                             ueBrushContainer, ueTileLibrary};

// A new plug-in menu column every this many entries.
constexpr int32_t pluginMenuColumnSize = 25;

void dispatchFullRefresh(TMainForm &form)
{
    if (isAppEventQueueInitialized())
        appEventQueue().process(std::make_unique<TUiUpdateEvent>(pluginFullRefresh));
    else
        form.handleUiUpdate(pluginFullRefresh);
}

// The plug-in plane goes back to the colour plane whenever another project becomes current.
class TPluginProjectSwitchHandler : public TAppEventHandler {
public:
    explicit TPluginProjectSwitchHandler(std::weak_ptr<TDdeCommandInterface> commands)
        : FCommands(std::move(commands))
    {
    }
    bool canProcess(TAppEvent &event) override
    {
        auto *projectEvent = dynamic_cast<TProjectEvent *>(&event);
        return projectEvent && projectEvent->elements().contains(peProjectChanged);
    }
    void process(TAppEvent &) override
    {
        if (const std::shared_ptr<TDdeCommandInterface> commands = FCommands.lock())
            commands->projectSwitched();
    }

private:
    std::weak_ptr<TDdeCommandInterface> FCommands;
};

// Refuses to close the main window while a plug-in program runs; on the way out the reply
// becomes "EXIT" and the server goes.
class TPluginWindowGuard : public QObject {
public:
    // Made before the server, so that it goes first when the window goes.
    explicit TPluginWindowGuard(TMainForm &form) : QObject(&form), FForm(&form) {}
    ~TPluginWindowGuard() override
    {
        if (FHandler && isAppEventQueueInitialized())
            appEventQueue().removeHandler(FHandler);
        if (FServer) {
            // The window is half gone: nothing may reach it any more.
            FServer->setHandlers({});
            FServer->setItemText(QStringLiteral("EXIT"));
            FServer->close();
        }
    }
    void setServer(TLocalDdeServer *server) { FServer = server; }
    void setHandler(TAppEventHandler *handler) { FHandler = handler; }
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && watched == FForm && FForm->Pluginstarted && !applicationClosing) {
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.0193")), mtError, TMsgDlgButtons{mbOK});
            event->ignore();
            return true;
        }
        return false;
    }

private:
    TMainForm *FForm;
    QPointer<TLocalDdeServer> FServer;
    TAppEventHandler *FHandler = nullptr; // owned by the event queue
};

} // namespace

void TMainForm::connectPluginCommands()
{
    if (ImageServer)
        return;
    auto *guard = new TPluginWindowGuard(*this); // owned by the window
    installEventFilter(guard);
    FDdeCommands = std::make_shared<TDdeCommandInterface>(
        TDdeCommandInterface::THost{[this](TProject *project) { switchProject(project, false); }});
    ImageServer = new TLocalDdeServer(QStringLiteral("karvell"), QStringLiteral("ImageServer"),
                                      QStringLiteral("ImageServerItem"), this);
    // Until the program is ready every transaction is answered "EXIT".
    ImageServer->setItemText(QStringLiteral("EXIT"));
    TLocalDdeServer::THandlers handlers;
    handlers.opened = [this] { ImageServerOpen(); };
    handlers.closed = [this] { ImageServerClose(); };
    handlers.execute = [this](const QString &macro) { ImageServerExecuteMacro(macro); };
    ImageServer->setHandlers(std::move(handlers));
    guard->setServer(ImageServer);
    if (!ImageServer->listen())
        writeLogLine(QStringLiteral("The command interface for plug-in programs could not listen."));

    FPluginRunner = new TPluginProgramRunner(this);
    connect(FPluginRunner, &TPluginProgramRunner::finished, this, [this] {
        if (Pluginstarted)
            endPluginWait();
    });
    PluginTimer = new QTimer(this);
    PluginTimer->setInterval(1000);
    connect(PluginTimer, &QTimer::timeout, this, [this] { PluginTimerTimer(); });

    if (isAppEventQueueInitialized())
        guard->setHandler(appEventQueue().addHandler(std::make_unique<TPluginProjectSwitchHandler>(FDdeCommands)));

    // The reply is cleared once the program is ready (its first idle moment).
    auto *readyWatch = new QTimer(this);
    readyWatch->setInterval(50);
    connect(readyWatch, &QTimer::timeout, this, [this, readyWatch] {
        if (!applicationReady)
            return;
        readyWatch->stop();
        readyWatch->deleteLater();
        if (ImageServer->itemText() == QLatin1String("EXIT") && !applicationClosing)
            ImageServer->setItemText(QString());
    });
    readyWatch->start();

    AddPlugins();
}

void TMainForm::AddPlugins()
{
    QAction *pluginsItem = menuItem(QStringLiteral("miPlugins"));
    QMenu *menu = pluginsItem ? pluginsItem->menu() : nullptr;
    if (!menu)
        return;
    pluginsItem->setEnabled(false);
    FPluginMenuCount = 0;
    // Qt gives a menu a second column only when it is taller than the screen, and has no break
    // of its own: the entries from the 25th on go into a "More" submenu at the end, and so on
    // every 25 entries, so that no list grows taller than the screen.
    QMenu *target = menu;
    for (int32_t n = 1; n <= pluginSettings.pplugincount; ++n) {
        if (n % pluginMenuColumnSize == 0) {
            const QString moreName = QStringLiteral("miPluginsMore_") + QString::number(n);
            auto *more = target->findChild<QMenu *>(moreName, Qt::FindDirectChildrenOnly);
            if (!more) {
                more = new QMenu(getTextValue(QStringLiteral("STRING_CONST.mainForm.pluginMenuMore")),
                                 target); // owned by the menu above it
                more->setObjectName(moreName);
                target->addMenu(more);
            }
            target = more;
        }
        const QString name = QStringLiteral("miPlugin_") + QString::number(n);
        if (findChild<QAction *>(name)) {
            pluginsItem->setEnabled(true);
            ++FPluginMenuCount;
            continue;
        }
        const TPluginEntry &entry = pluginSettings.pplugins[size_t(n - 1)];
        auto *item = new QAction(entry.pname, this); // owned by the window
        item->setObjectName(name);
        item->setData(n);
        const TShortCut shortCut = textToShortCut(QStringLiteral("Alt+Ctrl+") + entry.pshortcut);
        if (!entry.pshortcut.isEmpty() && shortCut != scNone)
            setActionShortCut(*item, shortCut);
        connect(item, &QAction::triggered, this, [this, item] { PluginsMenuClick(item); });
        target->addAction(item);
        pluginsItem->setEnabled(true);
        ++FPluginMenuCount;
    }
}

void TMainForm::DeletePlugins()
{
    QAction *pluginsItem = menuItem(QStringLiteral("miPlugins"));
    QMenu *menu = pluginsItem ? pluginsItem->menu() : nullptr;
    if (!menu)
        return;
    // The "More" submenus go with their entries.
    const std::function<void(QMenu &)> empty = [&](QMenu &from) {
        while (!from.actions().isEmpty()) {
            QAction *item = from.actions().first();
            from.removeAction(item);
            if (QMenu *more = item->menu(); more && more->parent() == &from) {
                empty(*more);
                delete more;
            } else if (item->parent() == this) {
                delete item;
            }
        }
    };
    empty(*menu);
}

void TMainForm::PluginsMenuClick(QAction *item)
{
    StopBtnClick();
    const int32_t tag = item ? item->data().toInt() : 0;
    // One plug-in at a time: the running one holds the conversation and the wait.
    if (tag < 1 || tag > pluginSettings.pplugincount || Pluginstarted)
        return;
    const TPluginEntry &entry = pluginSettings.pplugins[size_t(tag - 1)];
    const QString errorKey = FPluginRunner->start(entry.pexe, ImageServer->socketPath());
    if (!errorKey.isEmpty()) {
        messageDlg(getTextValue(errorKey), mtError, TMsgDlgButtons{mbOK});
        return;
    }
    Pluginstarted = true;
    PluginTimer->start();
}

void TMainForm::PluginTimerTimer()
{
    if (!Pluginstarted || FPluginRunner->isRunning())
        return;
    endPluginWait();
}

void TMainForm::endPluginWait()
{
    PluginTimer->stop();
    activateWindow();
    Pluginstarted = false;
    dispatchFullRefresh(*this);
    refreshCanvasCursor();
}

void TMainForm::ImageServerOpen()
{
    FDdeCommands->conversationOpened();
}

void TMainForm::ImageServerClose()
{
    if (!Pluginstarted)
        return;
    PluginTimer->stop();
    activateWindow();
    Pluginstarted = false;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->clear(QClipboard::Clipboard);
    if (currentProject)
        currentProject->backupActiveFrameData();
    dispatchFullRefresh(*this);
    refreshCanvasCursor();
}

void TMainForm::ImageServerExecuteMacro(const QString &macro)
{
    ImageServer->setItemText(FDdeCommands->executeMacro(macro));
}
