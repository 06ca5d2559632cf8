// The main window's window layouts and workspaces: capturing and applying the positions of the
// eight arranged windows, the layout commands of the View menu and the workspace button, the
// default arrangement, the tool-window show items, the snap area and full screen.
#include "mainwindow/ui/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <utility>
#include <vector>

#include "canvas/CanvasWindowState.h"
#include "canvas/ui/AnimationWindow.h"
#include "canvas/ui/MagnifyWindow.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "core/ApplicationState.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "core/ui/ToolingForm.h"
#include "mainwindow/ui/DlgAddWindowLayout.h"
#include "mainwindow/ui/DlgWindowLayoutSettings.h"
#include "mainwindow/ui/FixedMainMenu.h"
#include "mainwindow/ui/MainMenuDefinition.h"
#include "mainwindow/ui/MenuShortcutAdapter.h"
#include "mainwindow/ui/WindowArranger.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "shell/KeyboardShortcuts.h"
#include "shell/ShortcutStartup.h"
#include "shell/WindowLayout.h"

namespace {

constexpr int32_t layoutItemCount = 10;

// The class names of the tool windows of the layouts that the main window does not hold itself;
// a window that does not exist yet (or any more) is left out.
const char *toolWindowClassName(int32_t index)
{
    switch (index) {
    case TAppWindowPositions::wiFloatingPalette: return "TDlgFloatingPalette";
    case TAppWindowPositions::wiLayers: return "TDlgLayers";
    case TAppWindowPositions::wiBrushContainer: return "TDlgBrushContainer";
    case TAppWindowPositions::wiToolOptions: return "TDlgToolOptions";
    case TAppWindowPositions::wiTilePalette: return "TDlgTilePalette";
    default: return nullptr;
    }
}

TToolingForm *findToolWindow(const char *className)
{
    for (TToolingForm *window : toolingForms)
        if (window && window->inherits(className))
            return window;
    return nullptr;
}

// Stands for the main window among the snap targets: the main window is no base form, but other
// windows snap to the lines inside its work area. It follows the main window's geometry.
class TMainFormSnapTarget : public TBaseForm {
public:
    explicit TMainFormSnapTarget(TMainForm &form) : TBaseForm(nullptr), FForm(form)
    {
        setObjectName(QStringLiteral("MainFormSnapTarget"));
        setSnapTarget(true);
        setGeometry(form.geometry());
        form.installEventFilter(this);
    }

    TRectangle getSnapToArea(TFormSide formSide) override { return FForm.getSnapToArea(formSide); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &FForm && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
            setGeometry(FForm.geometry());
        return TBaseForm::eventFilter(watched, event);
    }

private:
    TMainForm &FForm;
};

// Keeps the check marks of the View menu's show items equal to their windows' visibility, however
// a window was shown or hidden: by its item, a layout, the default arrangement, its own close button.
// Tool windows made after the main window are watched from the moment they become its children.
class TShowItemChecks : public QObject {
public:
    explicit TShowItemChecks(TMainForm &form) : QObject(&form), FForm(form)
    {
        setObjectName(QStringLiteral("showItemChecks"));
        for (const auto &[name, index] : showItems) {
            FItems.push_back({form.menuItem(QString::fromLatin1(name)), index});
            if (QAction *item = FItems.back().item)
                item->setCheckable(true);
        }
        form.installEventFilter(this);
        for (QObject *child : form.children())
            if (child->isWidgetType())
                child->installEventFilter(this);
        update();
    }

    void update()
    {
        for (const TEntry &entry : FItems)
            if (entry.item) {
                const QWidget *window = FForm.layoutWindow(entry.index);
                entry.item->setChecked(window && window->isVisible());
            }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &FForm) {
            if (event->type() == QEvent::ChildAdded)
                if (QObject *child = static_cast<QChildEvent *>(event)->child(); child && child->isWidgetType())
                    child->installEventFilter(this);
        } else if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            // The window's visibility is already set when its show or hide event arrives.
            if (static_cast<QWidget *>(watched)->isWindow())
                update();
        }
        return false;
    }

private:
    static constexpr std::pair<const char *, int32_t> showItems[] = {
        {"miShowAnimationWindow", TAppWindowPositions::wiPreview},
        {"miShowPaletteWindow", TAppWindowPositions::wiFloatingPalette},
        {"miShowLayerWindow", TAppWindowPositions::wiLayers},
        {"miShowBrushContainer", TAppWindowPositions::wiBrushContainer},
        {"miShowToolOptions", TAppWindowPositions::wiToolOptions}};
    struct TEntry {
        QPointer<QAction> item;
        int32_t index;
    };
    TMainForm &FForm;
    std::vector<TEntry> FItems;
};

// The first start arranges the windows while the main window still waits for its first showing
// and for the maximised size the window system gives it; the answer changes the work area. While
// it arrives (one or more moves and sizes, or none without a window manager), the default
// arrangement is made again in the final work area and stored, so that the stored default is what
// the user sees and the workspace button does not ask for a save right after the start.
class TFirstArrangementFollower : public QObject {
public:
    explicit TFirstArrangementFollower(TMainForm &form) : QObject(&form), FForm(form)
    {
        setObjectName(QStringLiteral("firstArrangementFollower"));
        FArrangedArea = form.getWorkspaceAreaAtScreen();
        form.installEventFilter(this);
        // Later changes of the main window's place are the user's.
        QTimer::singleShot(3000, this, [this] { FExpired = true; });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &FForm && !FExpired && !FQueued &&
            (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
            // Size and position arrive as separate events: arrange once both are known.
            FQueued = true;
            QTimer::singleShot(0, this, [this] { rearrange(); });
        }
        return false;
    }

private:
    void rearrange()
    {
        FQueued = false;
        const TWindowLayoutManager *manager = windowLayoutManager();
        if (FExpired || applicationClosing || !FForm.isVisible() || !(FForm.windowState() & Qt::WindowMaximized) ||
            !manager || !manager->isDefaultActive())
            return;
        if (QLayout *layout = FForm.centralWidget() ? FForm.centralWidget()->layout() : nullptr)
            layout->activate();
        const TRectangle area = FForm.getWorkspaceAreaAtScreen();
        if (area == FArrangedArea)
            return;
        FArrangedArea = area;
        FForm.setDefaultWindowPositions(false);
        FForm.storeCurrentLayoutAsDefault();
        // The work area's change is answered: the tool windows need no adapting to it.
        FForm.FLayoutGeometryPending = false;
    }

    TMainForm &FForm;
    TRectangle FArrangedArea;
    bool FQueued = false;
    bool FExpired = false;
};

TWindowPositionSettings captureWindow(const QWidget *window)
{
    TWindowPositionSettings s;
    if (!window)
        return s;
    // The palette window's place is its Select-mode place, also while it is widened for editing:
    // the layout puts it right in either mode.
    const auto *palette = qobject_cast<const TDlgFloatingPalette *>(window);
    const QRect geometry = palette ? palette->pickingPlace() : window->geometry();
    s.visible = window->isVisible();
    s.width = geometry.width();
    s.height = geometry.height();
    s.top = geometry.y();
    s.left = geometry.x();
    if (window->windowState() & Qt::WindowMaximized)
        s.state = TWindowPositionSettings::stateMaximized;
    else if (window->windowState() & Qt::WindowMinimized)
        s.state = TWindowPositionSettings::stateMinimized;
    if (const auto *tool = qobject_cast<const TToolingForm *>(window))
        s.pinned = tool->pinnedWindow();
    return s;
}

} // namespace

// --- installation ------------------------------------------------------------------------------

void TMainForm::installWindowLayouts()
{
    if (FWindowLayoutsInstalled)
        return;
    FWindowLayoutsInstalled = true;
    FSnapTargetForm = std::make_unique<TMainFormSnapTarget>(*this);

    // The workspace button beside the project tabs, with its pop-up menu.
    panelWorkspaces = new QWidget(PanelProjectControl); // owned by the panel
    panelWorkspaces->setObjectName(QStringLiteral("panelWorkspaces"));
    auto *row = new QHBoxLayout(panelWorkspaces);
    row->setContentsMargins(0, 0, 0, 0);
    btnWorkspaces = new QToolButton(panelWorkspaces);
    btnWorkspaces->setObjectName(QStringLiteral("btnWorkspaces"));
    btnWorkspaces->setFocusPolicy(Qt::NoFocus);
    btnWorkspaces->setAutoRaise(true);
    row->addWidget(btnWorkspaces);
    if (auto *tabRow = qobject_cast<QHBoxLayout *>(PanelProjectControl->layout()))
        tabRow->addWidget(panelWorkspaces);
    panelWorkspaces->setVisible(false);
    auto *popup = new QMenu(btnWorkspaces); // owned by the button
    buildMainMenuPopup(*popup, *this, QStringLiteral("popupMenuWorkspaceButtons"));
    miWorkspacesButtonAssignWorkspace = popup->addAction(QStringLiteral("Use for the current project"));
    miWorkspacesButtonAssignWorkspace->setObjectName(QStringLiteral("miWorkspacesButtonAssignWorkspace"));
    miWorkspacesButtonAssignWorkspace->setCheckable(true);
    connect(miWorkspacesButtonAssignWorkspace, &QAction::triggered, this, [this] { miAssignWorkspaceClick(); });
    connect(btnWorkspaces, &QToolButton::clicked, this, [this] { btnWorkspacesClick(); });

    for (int32_t i = 1; i <= layoutItemCount; ++i)
        for (const QString &name : {QStringLiteral("miUseWindowLayout%1").arg(i),
                                    QStringLiteral("miWorkspacesButtonUseWindowLayout%1").arg(i)})
            if (QAction *item = menuItem(name)) {
                item->setEnabled(true);
                connect(item, &QAction::triggered, this, [this, item] { miUseWindowLayoutClick(item); });
            }
    registerCommand("miReloadWorkspace", [this] { miReloadWorkspaceClick(); });
    registerCommand("miWorkspacesButtonReloadWorkspace", [this] { miReloadWorkspaceClick(); });
    registerCommand("miSaveWindowLayout", [this] { miSaveWindowLayoutClick(); });
    registerCommand("miWorkspacesButtonSaveWindowLayout", [this] { triggerItem("miSaveWindowLayout"); });
    registerCommand("miSaveWindowLayoutAs", [this] { miSaveWindowLayoutAsClick(); });
    registerCommand("miWorkspacesButtonSaveWindowLayoutAs", [this] { miSaveWindowLayoutAsClick(); });
    registerCommand("miWindowLayoutSettings", [this] { miWindowLayoutSettingsClick(); });
    registerCommand("miWorkspacesButtonWindowLayoutSettings", [this] { triggerItem("miWindowLayoutSettings"); });
    registerCommand("miSetDefaultWindowLayout", [this] { miSetDefaultWindowLayoutClick(); });
    // The show items (the tile palette window registers its own).
    registerCommand("miShowAnimationWindow", [this] { miShowAnimationWindowClick(); });
    registerCommand("miShowPaletteWindow", [this] { miShowPaletteWindowClick(); });
    registerCommand("miShowLayerWindow", [this] { miShowLayerWindowClick(); });
    registerCommand("miShowBrushContainer", [this] { miShowBrushContainerClick(); });
    new TShowItemChecks(*this); // owned by the window
    registerCommand("shortCutToggleAnimationWindowCenterPosition",
                    [this] { shortCutToggleAnimationWindowCenterPositionClick(); });
    registerCommand("shortCutToggleFullScreen", [this] { shortCutToggleFullScreenClick(); });
    // The older item of the same command (the key users gave it before keeps working); it toggles
    // too, so that the key that brought the view up also takes it down again.
    registerCommand("shortCutFullScreen", [this] { shortCutToggleFullScreenClick(); });

    // A changed display configuration (screens added, removed or resized) gets the default
    // arrangement, without maximising.
    auto displayChanged = [this] {
        if (!applicationClosing && isVisible())
            setDefaultWindowPositions(false);
    };
    auto followScreen = [this, displayChanged](QScreen *screen) {
        connect(screen, &QScreen::geometryChanged, this, displayChanged);
    };
    for (QScreen *screen : QGuiApplication::screens())
        followScreen(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [followScreen, displayChanged](QScreen *screen) {
        followScreen(screen);
        displayChanged();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [displayChanged](QScreen *) { displayChanged(); });

    timerWorkspaceButtonUpdate = new QTimer(this); // owned by the window
    timerWorkspaceButtonUpdate->setInterval(1000);
    connect(timerWorkspaceButtonUpdate, &QTimer::timeout, this, [this] { updateWorkspaceButtonMarker(); });
    timerWorkspaceButtonUpdate->start();
    updateWorkspaceControls();
}

// --- positions ---------------------------------------------------------------------------------

QWidget *TMainForm::layoutWindow(int32_t index) const
{
    switch (index) {
    case TAppWindowPositions::wiMain: return const_cast<TMainForm *>(this);
    case TAppWindowPositions::wiMagnify: return FCanvasWindow.data();
    case TAppWindowPositions::wiPreview: return FAnimationWindow.data();
    default: break;
    }
    const char *className = toolWindowClassName(index);
    return className ? findToolWindow(className) : nullptr;
}

TRectangle TMainForm::getWorkspaceAreaAtScreen() const
{
    const QPoint origin = panelAppWorkSpace->mapToGlobal(QPoint(0, 0));
    return TRectangle::fromValues(origin.x(), origin.y(), panelAppWorkSpace->width(), panelAppWorkSpace->height());
}

TAppWindowPositions TMainForm::captureWindowPositions() const
{
    TAppWindowPositions positions;
    for (int32_t i = 0; i < TAppWindowPositions::wiCount; ++i) {
        const auto index = TAppWindowPositions::TWindowIndex(i);
        positions.entry(index) = captureWindow(layoutWindow(i));
    }
    return positions;
}

void TMainForm::applyWindowPositions(const TAppWindowPositions &positions)
{
    if (!positions.isValid())
        return;
    // Positions applied on purpose end the first start's following of the main window.
    delete findChild<QObject *>(QStringLiteral("firstArrangementFollower"), Qt::FindDirectChildrenOnly);
    static constexpr TAppWindowPositions::TWindowIndex order[] = {
        TAppWindowPositions::wiMain,           TAppWindowPositions::wiMagnify,   TAppWindowPositions::wiPreview,
        TAppWindowPositions::wiBrushContainer, TAppWindowPositions::wiToolOptions,
        TAppWindowPositions::wiFloatingPalette, TAppWindowPositions::wiLayers, TAppWindowPositions::wiTilePalette};
    for (const TAppWindowPositions::TWindowIndex index : order) {
        QWidget *window = layoutWindow(index);
        if (!window)
            continue;
        const TWindowPositionSettings &s = positions.entry(index);
        const bool isMain = index == TAppWindowPositions::wiMain;
        auto *tool = qobject_cast<TToolingForm *>(window);
        if (s.isValid()) {
            const TWindowPositionSettings current = captureWindow(window);
            if (!current.positionEquals(s)) {
                auto *form = qobject_cast<TBaseForm *>(window);
                if (form)
                    form->beginUpdate();
                if (isMain)
                    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
                // The palette window takes its Select-mode place and, while editing, widens
                // from there and stays on the screen by itself.
                auto *palette = qobject_cast<TDlgFloatingPalette *>(window);
                if (palette) {
                    palette->setPickingPlace(QRect(s.left, s.top, s.width, s.height));
                } else {
                    window->setGeometry(s.left, s.top, s.width, s.height);
                    if (isMain && geometry() != QRect(s.left, s.top, s.width, s.height))
                        noteLayoutGeometryPending();
                }
                if (form) {
                    if (!palette) {
                        form->ensureScreenRange();
                        // A window whose controls need more room than the layout gives it grows
                        // past its stored place, maybe past the screen's edge: it is moved back
                        // inside. A window that takes its stored size stays where the layout puts
                        // it.
                        if (!isMain && window->size() != QSize(s.width, s.height))
                            form->keepInsideScreen();
                    }
                    form->endUpdate();
                }
            }
            if (isMain && s.state != current.state) {
                noteLayoutGeometryPending();
                if (s.state == TWindowPositionSettings::stateMaximized)
                    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
                else if (s.state == TWindowPositionSettings::stateMinimized)
                    setWindowState(windowState() | Qt::WindowMinimized);
                else
                    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
            }
            if (tool && tool->pinnedWindow() != s.pinned)
                tool->setPinnedWindow(s.pinned);
            if (tool && s.pinned)
                tool->raise();
        }
        if (isMain)
            continue;
        bool visible = s.visible;
        if (index == TAppWindowPositions::wiTilePalette)
            visible = currentProject && currentProject->isTileMappingEnabled() &&
                      (s.visible || appPresets.showTileLibraryWindow);
        if (window->isVisible() != visible)
            window->setVisible(visible);
    }
    if (QLayout *layout = centralWidget() ? centralWidget()->layout() : nullptr)
        layout->activate();
    FLatestClientArea = getWorkspaceAreaAtScreen();
    // The canvas window comes to the front, with the tool windows that lie over it.
    if (FCanvasWindow)
        raiseToolWindowHost();
}

void TMainForm::useWindowLayout(const QString &name, bool onlyIfDifferent)
{
    TWindowLayoutManager *manager = windowLayoutManager();
    if (!manager || !manager->exists(name))
        return;
    if (onlyIfDifferent && manager->selectedLayoutName() == name) {
        updateWorkspaceControls();
        return;
    }
    applyWindowPositions(manager->get(name).windowPositions);
    manager->setSelectedLayoutName(name);
    updateWorkspaceControls();
}

void TMainForm::applyProjectWindowLayout(TProject &project)
{
    TWindowLayoutManager *manager = windowLayoutManager();
    if (!manager)
        return;
    QString name = manager->selectedLayoutName();
    if (manager->exists(project.windowLayoutName))
        name = project.windowLayoutName;
    else if (project.isTileMappingEnabled() && !manager->tileMapProjectLayoutName().isEmpty() &&
             manager->exists(manager->tileMapProjectLayoutName()))
        name = manager->tileMapProjectLayoutName();
    else if (project.projectType == ptBitmapFont && !manager->fontProjectLayoutName().isEmpty() &&
             manager->exists(manager->fontProjectLayoutName()))
        name = manager->fontProjectLayoutName();
    useWindowLayout(name, true);
}

// --- controls ----------------------------------------------------------------------------------

void TMainForm::updateWorkspaceControls()
{
    const TWindowLayoutManager *manager = windowLayoutManager();
    const size_t layoutCount = manager ? manager->layouts().size() : 0;
    const QString selected = manager ? manager->selectedLayoutName() : QString();
    std::unique_ptr<TMenuShortcutAdapter> adapter;
    for (int32_t i = 0; i < 2 * layoutItemCount; ++i) {
        const int32_t k = i % layoutItemCount;
        const QString name = i < layoutItemCount ? QStringLiteral("miUseWindowLayout%1").arg(k + 1)
                                                 : QStringLiteral("miWorkspacesButtonUseWindowLayout%1").arg(k + 1);
        QAction *item = menuItem(name);
        if (!item)
            continue;
        item->setVisible(false);
        if (size_t(k) < layoutCount) {
            const TWindowLayout &layout = manager->layouts()[size_t(k)];
            item->setText(layout.name);
            setActionShortCut(*item, layout.shortCut);
            item->setVisible(true);
            if (i < layoutItemCount && keyboardShortcuts() && FMainMenu) {
                if (!adapter)
                    adapter = std::make_unique<TMenuShortcutAdapter>(*FMainMenu);
                if (IShortcutMenuItem *entry = findShortcutMenuItem(*adapter, name))
                    keyboardShortcuts()->addFromMenuItem(*entry, true);
            }
        } else {
            item->setText(QString());
            setActionShortCut(*item, scNone);
        }
        item->setCheckable(true);
        item->setChecked(!item->text().isEmpty() && item->text() == selected);
    }
    if (btnWorkspaces) {
        btnWorkspaces->setText(manager ? manager->getSelectedLayout().name : QString());
        updateWorkspaceButtonMarker();
    }
    if (miWorkspacesButtonAssignWorkspace)
        miWorkspacesButtonAssignWorkspace->setChecked(currentProject && manager &&
                                                      currentProject->windowLayoutName == selected);
    if (panelWorkspaces)
        panelWorkspaces->setVisible(layoutCount > 1);
}

void TMainForm::updateWorkspaceButtonMarker()
{
    const TWindowLayoutManager *manager = windowLayoutManager();
    if (!btnWorkspaces || !manager || applicationClosing)
        return;
    const TWindowLayout selected = manager->getSelectedLayout();
    QString caption = btnWorkspaces->text();
    if (captureWindowPositions().equals(selected.windowPositions)) {
        btnWorkspaces->setToolTip(selected.name);
        if (caption.endsWith(QLatin1Char('*')))
            caption.chop(1);
    } else {
        btnWorkspaces->setToolTip(selected.name + getTextValue(QStringLiteral("STRING_CONST.workSpace.button.hint.needs.save")));
        if (!caption.endsWith(QLatin1Char('*')))
            caption += QLatin1Char('*');
    }
    if (caption != btnWorkspaces->text())
        btnWorkspaces->setText(caption);
}

bool TMainForm::handWindowLayoutShortCuts()
{
    TWindowLayoutManager *manager = windowLayoutManager();
    if (!manager)
        return false;
    std::vector<TShortCut> keys;
    bool changed = false;
    for (int32_t i = 1; i <= layoutItemCount; ++i) {
        const QAction *item = menuItem(QStringLiteral("miUseWindowLayout%1").arg(i));
        keys.push_back(item ? actionShortCut(item) : scNone);
        if (size_t(i - 1) < manager->layouts().size() && manager->layouts()[size_t(i - 1)].shortCut != keys.back())
            changed = true;
    }
    manager->updateShortCuts(keys);
    return changed;
}

void TMainForm::storeWindowLayoutShortCuts()
{
    TWindowLayoutManager *manager = windowLayoutManager();
    if (!manager)
        return;
    handWindowLayoutShortCuts();
    manager->saveAll();
}

void TMainForm::noteLayoutGeometryPending()
{
    // Until the work area changes next: the window system's answer, however long it takes. No
    // clock ends the wait: a project opened meanwhile (the start's own, after its questions)
    // would otherwise move the tool windows away from the places just given to them or not,
    // depending on how fast the machine was.
    FLayoutGeometryPending = true;
}

// --- default arrangement, start-up and shutdown ------------------------------------------------

void TMainForm::setDefaultWindowPositions(bool maximizeMainWindow)
{
    if (maximizeMainWindow) {
        if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
            if (const QScreen *monitor = screen() ? screen() : QGuiApplication::primaryScreen()) {
                const QRect area = monitor->geometry();
                setGeometry(area.x() + 50, area.y() + 50, area.width() - 100, area.height() - 100);
            }
        if (!(windowState() & Qt::WindowMaximized))
            noteLayoutGeometryPending();
        setWindowState(windowState() | Qt::WindowMaximized);
        // The window system answers with the new size later, in the main loop (running the loop
        // here, inside the first showing, would deliver timers before the program has started);
        // the first start's arrangement follows that answer.
        if (QLayout *layout = centralWidget() ? centralWidget()->layout() : nullptr)
            layout->activate();
    }
    FLatestClientArea = getWorkspaceAreaAtScreen();
    for (int32_t index : {int32_t(TAppWindowPositions::wiPreview), int32_t(TAppWindowPositions::wiFloatingPalette),
                          int32_t(TAppWindowPositions::wiLayers), int32_t(TAppWindowPositions::wiBrushContainer),
                          int32_t(TAppWindowPositions::wiToolOptions)})
        if (auto *tool = qobject_cast<TToolingForm *>(layoutWindow(index))) {
            tool->setVisible(true);
            tool->setPinnedWindow(false);
        }
    if (FCanvasWindow) {
        FCanvasWindow->setVisible(homeScreenVisible || currentProject);
        FCanvasWindow->setPinnedWindow(false);
    }
    arrangeToolWindows(true, false);
    if (auto *tilePalette = qobject_cast<TToolingForm *>(layoutWindow(TAppWindowPositions::wiTilePalette))) {
        tilePalette->setPinnedWindow(true);
        if (tilePaletteLayoutHooks().setDefaultPosition && FCanvasWindow)
            tilePaletteLayoutHooks().setDefaultPosition(FCanvasWindow.data());
    }
}

void TMainForm::storeCurrentLayoutAsDefault()
{
    TWindowLayoutManager *manager = windowLayoutManager();
    if (!manager)
        return;
    manager->setDefaultLayout(captureWindowPositions());
    manager->save(TWindowLayoutManager::getDefaultLayoutName());
    updateWorkspaceControls();
}

void TMainForm::applyStartupWindowLayout()
{
    // Only the window system's work runs while the windows take their places: a file named at
    // the start opened meanwhile (the first idle round comes at once while the splash stands)
    // would lose its project to the switch below and leave its tab empty. It opens afterwards.
    const TQueuedWorkHold hold;
    TWindowLayoutManager *manager = windowLayoutManager();
    if (!manager) {
        // Without stored layouts the windows take their first-start places.
        arrangeToolWindows(true, true);
        if (FAnimationWindow)
            FAnimationWindow->show();
    } else {
        const bool firstStart = manager->isEmpty();
        if (firstStart) {
            setDefaultWindowPositions(true);
            storeCurrentLayoutAsDefault();
        }
        useWindowLayout(TWindowLayoutManager::getDefaultLayoutName(), false);
        if (firstStart)
            new TFirstArrangementFollower(*this); // owned by the window
    }
    switchProject(nullptr, false);
}

void TMainForm::saveLayoutOnExit()
{
    TWindowLayoutManager *manager = windowLayoutManager();
    if (!manager || !manager->isDefaultActive())
        return;
    const QString name = TWindowLayoutManager::getDefaultLayoutName();
    manager->update(name, captureWindowPositions());
    manager->save(name);
}

// --- snap area and full screen -----------------------------------------------------------------

TRectangle TMainForm::getSnapToArea(int32_t formSide) const
{
    if (!isVisible())
        return TRectangle::emptyRectangle();
    const TRectangle area = getWorkspaceAreaAtScreen();
    const int32_t bottom = area.top + area.height - 1;
    const int32_t right = area.left + area.width - 1;
    const int32_t mw = width();
    const int32_t mh = height();
    switch (formSide) {
    case TBaseForm::fsTop: return TRectangle::fromValues(area.left, bottom - 1, mw, 1);
    case TBaseForm::fsLeft: return TRectangle::fromValues(right - 1, area.top, 1, mh);
    case TBaseForm::fsBottom: return TRectangle::fromValues(area.left, area.top + 1, mw, 1);
    case TBaseForm::fsRight: return TRectangle::fromValues(area.left + 1, area.top, 1, mh);
    default: return TRectangle::emptyRectangle();
    }
}

void TMainForm::closeFullScreenWindow()
{
    if (!FFullScreenWindow)
        return;
    FFullScreenWindow->close();
    FFullScreenWindow.reset();
}

void TMainForm::shortCutToggleFullScreenClick()
{
    if (FFullScreenWindow && FFullScreenWindow->isVisible()) {
        closeFullScreenWindow();
        return;
    }
    // One closed by the window system is gone already; a fresh one takes the view again.
    closeFullScreenWindow();
    if (!FCanvasWindow)
        return;
    FFullScreenWindow = std::make_unique<TfullScreenMagnifyWindow>(FCanvasWindow.data(), this);
    // Closed without this command (by the window system), the window goes too, so that project
    // switches and this command see full screen as off. Freed later: it is still in its close.
    connect(FFullScreenWindow.get(), &QDialog::finished, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (FFullScreenWindow && !FFullScreenWindow->isVisible())
                FFullScreenWindow.reset();
        });
    });
    FFullScreenWindow->show();
}

// --- commands ----------------------------------------------------------------------------------

void TMainForm::miUseWindowLayoutClick(QAction *item)
{
    const QString name = item->text().remove(QLatin1Char('&'));
    if (TWindowLayoutManager *manager = windowLayoutManager(); manager && manager->exists(name))
        useWindowLayout(name, false);
    else
        updateWorkspaceControls();
}

void TMainForm::miReloadWorkspaceClick()
{
    if (const TWindowLayoutManager *manager = windowLayoutManager())
        applyWindowPositions(manager->getSelectedLayout().windowPositions);
    updateWorkspaceControls();
}

void TMainForm::miSaveWindowLayoutClick()
{
    TWindowLayoutManager *manager = windowLayoutManager();
    if (!manager)
        return;
    // An empty selection stands for the default layout.
    const QString name = manager->getSelectedLayout().name;
    if (name.isEmpty())
        return;
    TWindowLayout layout = manager->get(name);
    layout.windowPositions = captureWindowPositions();
    manager->update(layout);
    manager->save(name);
    updateWorkspaceControls();
}

void TMainForm::miSaveWindowLayoutAsClick()
{
    const TWindowLayoutManager *manager = windowLayoutManager();
    if (!manager)
        return;
    if (TDlgAddWindowLayout::process(captureWindowPositions(), manager->selectedLayoutName(), currentProject))
        updateWorkspaceControls();
}

void TMainForm::miWindowLayoutSettingsClick()
{
    if (!windowLayoutManager())
        return;
    if (TDlgWindowLayoutSettings::start(currentProject)) {
        updateWorkspaceControls();
        if (currentProject)
            applyProjectWindowLayout(*currentProject);
    }
}

void TMainForm::miAssignWorkspaceClick()
{
    const TWindowLayoutManager *manager = windowLayoutManager();
    if (!currentProject || !manager) {
        if (miWorkspacesButtonAssignWorkspace)
            miWorkspacesButtonAssignWorkspace->setChecked(false);
        return;
    }
    const QString selected = manager->getSelectedLayout().name;
    const QString before = currentProject->windowLayoutName;
    currentProject->setWindowLayoutName(before != selected ? selected : QString());
    miWorkspacesButtonAssignWorkspace->setChecked(currentProject->windowLayoutName == selected);
    if (currentProject->windowLayoutName != before)
        currentProject->setUnsavedChanges(true);
}

void TMainForm::miSetDefaultWindowLayoutClick()
{
    if (messageDlg(getTextValue(QStringLiteral("STRING_CONST.general.confirm.resetWindowLayout")), mtConfirmation,
                   {mbYes, mbNo}) != mrYes)
        return;
    setDefaultWindowPositions(false);
    TWindowLayoutManager *manager = windowLayoutManager();
    if (manager && manager->isDefaultActive()) {
        const QString name = TWindowLayoutManager::getDefaultLayoutName();
        manager->setDefaultLayout(captureWindowPositions());
        manager->save(name);
    }
    updateWorkspaceControls();
}

void TMainForm::btnWorkspacesClick()
{
    if (QMenu *popup = btnWorkspaces ? btnWorkspaces->findChild<QMenu *>() : nullptr)
        popup->popup(btnWorkspaces->mapToGlobal(QPoint(0, btnWorkspaces->height())));
}

void TMainForm::miShowAnimationWindowClick()
{
    refreshCanvasCursor();
    if (!FAnimationWindow)
        return;
    FAnimationWindow->setVisible(!FAnimationWindow->isVisible());
    checkItem("miShowAnimationWindow", FAnimationWindow->isVisible());
}

void TMainForm::miShowPaletteWindowClick()
{
    QWidget *window = layoutWindow(TAppWindowPositions::wiFloatingPalette);
    const bool show = window ? !window->isVisible() : false;
    checkItem("miShowPaletteWindow", show);
    if (window)
        window->setVisible(show);
}

void TMainForm::miShowLayerWindowClick()
{
    QWidget *window = layoutWindow(TAppWindowPositions::wiLayers);
    const bool show = window ? !window->isVisible() : false;
    checkItem("miShowLayerWindow", show);
    if (window)
        window->setVisible(show);
    refreshCanvasCursor();
}

void TMainForm::miShowBrushContainerClick()
{
    QWidget *window = layoutWindow(TAppWindowPositions::wiBrushContainer);
    const bool show = window ? !window->isVisible() : false;
    checkItem("miShowBrushContainer", show);
    if (window)
        window->setVisible(show);
}

void TMainForm::shortCutToggleAnimationWindowCenterPositionClick()
{
    if (FAnimationWindow)
        FAnimationWindow->toggleCenterView();
}
