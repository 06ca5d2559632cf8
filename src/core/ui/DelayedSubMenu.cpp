#include "core/ui/DelayedSubMenu.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QPoint>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

TDelayedSubMenuHandler::TDelayedSubMenuHandler() : FSubMenuOpenTimer(std::make_unique<QTimer>())
{
    FSubMenuOpenTimer->setInterval(subMenuOpenDelay);
    FSubMenuOpenTimer->setSingleShot(false);
    QObject::connect(FSubMenuOpenTimer.get(), &QTimer::timeout, [this] { subMenuOpenTimerFired(); });
}

TDelayedSubMenuHandler::~TDelayedSubMenuHandler() = default;

void TDelayedSubMenuHandler::enableSubMenuDelayedOpen(QWidget *initiatingControl, QMenu *menuToUse)
{
    FMenuOpeningInProgess = false;
    FSubMenuToOpenDelayed = menuToUse;
    FSubMenuOpeningControl = initiatingControl;
    if (!FSubMenuOpenTimer->isActive())
        FSubMenuOpenTimer->start();
}

void TDelayedSubMenuHandler::disableSubMenuDelayedOpen()
{
    if (FMenuOpeningInProgess)
        return;
    FSubMenuOpenTimer->stop();
    FSubMenuOpeningControl = nullptr;
    FSubMenuToOpenDelayed = nullptr;
}

bool TDelayedSubMenuHandler::isArmed() const
{
    return FSubMenuOpenTimer->isActive();
}

void TDelayedSubMenuHandler::subMenuOpenTimerFired()
{
    FMenuOpeningInProgess = true;
    FSubMenuOpenTimer->stop();
    if (!FSubMenuToOpenDelayed || !FSubMenuOpeningControl)
        return;

    QWidget *control = FSubMenuOpeningControl;
    QMenu *menu = FSubMenuToOpenDelayed;
    const QPoint position = control->mapToGlobal(QPoint(control->width(), 0));
    QToolTip::hideText();
    // The pressed button comes up before the menu takes the mouse.
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        button->setDown(false);

    // QMenu::exec emits aboutToShow itself, which stands for the menu's pop-up handler.
    if (FMenuPopupMethod)
        FMenuPopupMethod(menu, position);
    else
        menu->exec(position);

    FMenuOpeningInProgess = false;
    disableSubMenuDelayedOpen();
}

void TMenuStateController::store(const TMenuItemArray &menuItems, bool disable)
{
    for (QMenu *menu : menuItems) {
        if (!menu)
            continue;
        for (QAction *entry : menu->actions()) {
            // A hidden entry always reads as disabled, whatever it was set to; storing that would
            // keep it disabled once it shows again. Hidden entries cannot be used anyway, so they
            // are left as they are (and an older stored state of theirs is forgotten).
            if (!entry->isVisible()) {
                FMenuStates.remove(entry);
                continue;
            }
            FMenuStates.insert(entry, entry->isEnabled());
            if (disable)
                entry->setEnabled(false);
        }
    }
}

void TMenuStateController::storeSubMenuEntryStates(const TMenuItemArray &menuItems)
{
    store(menuItems, false);
}

void TMenuStateController::storeSubMenuEntryStatesAndDisable(const TMenuItemArray &menuItems)
{
    store(menuItems, true);
}

void TMenuStateController::restoreSubMenuEntryStates(const TMenuItemArray &menuItems)
{
    for (QMenu *menu : menuItems) {
        if (!menu)
            continue;
        for (QAction *entry : menu->actions()) {
            const auto stored = FMenuStates.constFind(entry);
            if (stored != FMenuStates.constEnd())
                entry->setEnabled(stored.value());
        }
    }
}

bool TMenuStateController::replaceStoredState(const QAction *entry, bool enabled)
{
    const auto stored = FMenuStates.find(entry);
    if (stored == FMenuStates.end())
        return false;
    stored.value() = enabled;
    return true;
}
