#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>

class QDBusServiceWatcher;
class QTimer;

// Picking a colour anywhere on the screen through the desktop's portal, where the program cannot
// read the screen itself (a Wayland session shows each program only its own windows).
//
// The portal is the service org.freedesktop.portal.Desktop on the session bus: the method
// PickColor of its interface org.freedesktop.portal.Screenshot (object
// /org/freedesktop/portal/desktop) answers the path of a request object at once; the user's pick
// comes later as the request's signal Response(u response, a{sv} results), response 0 with
// results["color"] the colour as (ddd), red, green and blue in 0..1; 1 when the user cancelled.

// Only this layer's source file sees the bus's headers.

// The portal's colour: red, green and blue in 0..1.
struct TPortalColor {
    double red = 0;
    double green = 0;
    double blue = 0;
};

enum TColorPickResult : uint8_t {
    cprPicked,      // the colour was picked
    cprCancelled,   // the user ended the pick without a colour
    cprUnavailable, // there is no portal (or it failed): the program has to pick by itself
    cprNoAnswer,    // the portal went away or did not answer in time: the pick has ended
};

class TColorPickPortal : public QObject {
    Q_OBJECT

public:
    // Called once per pick. colorRGB: $00RRGGBB, with cprPicked only.
    using TCallback = std::function<void(TColorPickResult result, int32_t colorRGB)>;

    explicit TColorPickPortal(QObject *parent = nullptr);
    ~TColorPickPortal() override;

    // Whether the desktop session is a Wayland one (XDG_SESSION_TYPE, or the platform Qt runs on),
    // where the portal is the way to read the screen.
    static bool isWaylandSession();

    // Asks the portal for a pick; parentWindow identifies the asking window to the portal
    // ("x11:<id>", "wayland:<handle>", or empty). The callback comes later from the event loop,
    // also when the portal is not there. A pick still waiting is given up (its callback is not
    // called).
    void pick(const QString &parentWindow, TCallback callback);
    // Whether a pick waits for the portal's answer.
    bool isPicking() const { return static_cast<bool>(FCallback); }
    // Gives up a waiting pick; its callback is not called.
    void cancel();

    // The portal's colour as $00RRGGBB (each component rounded and clamped to 0..255).
    static int32_t colorRGBOf(const TPortalColor &color);

    // How long a pick may wait for the portal's answer (the user's click included) before it ends
    // with cprNoAnswer; the call that starts it waits at most as long. 0 restores the program's own
    // limit (tests use a short one).
    static void setAnswerTimeLimitForTesting(int32_t milliseconds);

    // The bus the portal is asked on: the session bus, or for tests one at the given address
    // (empty restores the session bus).
    static void setBusAddressForTesting(const QString &address);

private slots:
    void onResponse(uint response, const QVariantMap &results);
    void onPortalGone();

private:
    void finish(TColorPickResult result, int32_t colorRGB);
    // Asks the portal to close the picker of the request waited for.
    void closeRequest();
    void stopWatching();
    void unsubscribe();

    TCallback FCallback;
    QString FRequestPath;
    // Ends a pick the portal leaves unanswered, or that it abandons by leaving the bus.
    QTimer *FAnswerTimer = nullptr;
    QDBusServiceWatcher *FPortalWatcher = nullptr;
    uint64_t FPickNumber = 0;
};
