#include "mainwindow/ui/MenuKeyContextMenus.h"

#include "core/ApplicationState.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTimer>

#include <utility>

TMenuKeyContextMenus::TMenuKeyContextMenus(QObject *parent, std::function<bool()> menuKeyTaken)
    : QObject(parent), FMenuKeyTaken(std::move(menuKeyTaken))
{
    qApp->installEventFilter(this);
}

TMenuKeyContextMenus::~TMenuKeyContextMenus()
{
    qApp->removeEventFilter(this);
}

bool TMenuKeyContextMenus::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ContextMenu: {
        const auto *menu = static_cast<QContextMenuEvent *>(event);
        if (FHandingOn || FHeldReceiver || menu->reason() != QContextMenuEvent::Keyboard || applicationClosing ||
            QApplication::activeModalWidget() || !FMenuKeyTaken || !FMenuKeyTaken())
            return false;
        // Held at its first receiver (the window, which hands it to its focus widget).
        FHeldReceiver = watched;
        FHeldPosition = menu->pos();
        FHeldGlobalPosition = menu->globalPos();
        FHeldModifiers = menu->modifiers();
        // Runs once the events delivered together with this one are through.
        QTimer::singleShot(0, this, [this] { handOn(); });
        return true;
    }
    case QEvent::KeyPress:
        // The Menu key's own press follows its context menu: that one is not opened.
        if (FHeldReceiver && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Menu)
            FHeldReceiver = nullptr;
        return false;
    default: return false;
    }
}

void TMenuKeyContextMenus::handOn()
{
    const QPointer<QObject> receiver = std::exchange(FHeldReceiver, nullptr);
    if (!receiver || applicationClosing)
        return;
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, FHeldPosition, FHeldGlobalPosition, FHeldModifiers);
    FHandingOn = true;
    QCoreApplication::sendEvent(receiver, &menu);
    FHandingOn = false;
}
