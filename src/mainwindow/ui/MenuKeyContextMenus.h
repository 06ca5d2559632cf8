#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>

// While a command is given the Menu key, the key is the program's alone where the main window's
// keys work (every window but a modal one): the context menu that the window system asks for
// with it, just before the key itself, is not opened. Every other keyboard context menu (Shift+F10,
// a field's own) still opens: a keyboard context menu is held until the events that came with
// it have been delivered, dropped when the Menu key's press is among them, and handed on when it
// is not. In a modal dialog nothing is held. Installed on the application, it lives with its parent.
class TMenuKeyContextMenus : public QObject {
public:
    // menuKeyTaken tells whether a command has the Menu key now.
    TMenuKeyContextMenus(QObject *parent, std::function<bool()> menuKeyTaken);
    ~TMenuKeyContextMenus() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Hands the held context menu on where it was going.
    void handOn();

    std::function<bool()> FMenuKeyTaken;
    QPointer<QObject> FHeldReceiver;
    QPoint FHeldPosition;
    QPoint FHeldGlobalPosition;
    Qt::KeyboardModifiers FHeldModifiers;
    bool FHandingOn = false;
};
