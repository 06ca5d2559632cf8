#pragma once

#include "core/DrawingTablet.h"

class QTabletEvent;

// The pen tablet as the window system reports it through Qt's tablet events: proximity, position,
// pressure, the tip and barrel buttons, and the eraser end. The main window passes every
// application event to processMessage; the driver only reads them, so the widgets still get
// their tablet and (synthesised) mouse events.
class TDrawingTabletQt : public TAbstractDrawingTablet {
public:
    TDrawingTabletQt() = default;

    // True while the window system lists a pen device or a tablet event has arrived, until
    // handling the input failed.
    bool isTabletPresent() override;
    void processMessage(QObject *receiver, QEvent *event) override;

    // False after handling the input failed; tablet input then stays off until the driver is
    // created anew.
    bool inputEnabled() const { return !FFailed; }

private:
    void proximity(bool entering);
    void packet(const QTabletEvent &event);
    void reportFailure();

    bool FTabletEventSeen = false;
    bool FFailed = false;
};
