/*
 * Sets Qt's transient parent and, for a window already shown on X11, changes its WM_TRANSIENT_FOR
 * property through the application's own xcb connection.
 */
#include "platform/WindowOwner.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

void setWindowOwner(QWindow &window, QWindow *owner)
{
    if (owner == &window)
        return;
    if (window.transientParent() == owner)
        return;
    window.setTransientParent(owner);
#if QT_CONFIG(xcb)
    // Calling winId() would create a missing native window, so handle() is tested first, here and
    // for the owner.
    if (!window.handle() || !window.isVisible())
        return;
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection) != 0)
        return;
    const auto id = xcb_window_t(window.winId());
    if (owner && owner->handle()) {
        const auto ownerId = xcb_window_t(owner->winId());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                            &ownerId);
    } else {
        // An owner without a native window has no id to write, so the property goes instead of
        // naming the previous owner.
        xcb_delete_property(connection, id, XCB_ATOM_WM_TRANSIENT_FOR);
    }
    // xcb buffers requests; without the flush the change could wait there.
    xcb_flush(connection);
#endif
}
