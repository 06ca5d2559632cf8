#pragma once

#include "core/Point.h"
#include "core/Set.h"

#include <cstdint>
#include <functional>

class QEvent;
class QObject;

// The pen's buttons, as bits 0 to 3 of TPenButtons: the two barrel buttons, the eraser end of the
// pen (turned over) and the tip pressed onto the surface.
enum TPenButton : uint8_t { pbFirstPenButton, pbSecondPenButton, pbEraser, pbTip };
using TPenButtons = TSet<TPenButton, 8>;

using TPenPositionEvent = std::function<void(int32_t x, int32_t y, TPenButtons penButtons)>;
using TPressureChangeEvent = std::function<void(double Pressure)>;
using TDrawEvent = std::function<void(int32_t x, int32_t y, double Pressure, TPenButtons penButtons)>;

// The control whose client area counts as the canvas (the drawing area's paint box). The window
// layer implements it, so that pen input can be placed on the canvas without the model knowing
// any widget.
class ITabletCanvas {
public:
    virtual ~ITabletCanvas() = default;
    // The screen point in the control's client pixels.
    virtual TPoint screenToClient(const TPoint &screenPoint) const = 0;
    // The client area in client pixels; Right and Bottom are exclusive.
    virtual TRect getClientRect() const = 0;
};

// What the drawing area reads of a pen tablet: whether the pen is on the tablet and over the
// canvas, where it is, how hard it presses and which buttons it holds, and the events the
// drivers raise when any of that changes. Each driver keeps the fields up to date from its own
// source of pen input.
class TAbstractDrawingTablet {
public:
    TAbstractDrawingTablet() = default;
    virtual ~TAbstractDrawingTablet() = default;
    TAbstractDrawingTablet(const TAbstractDrawingTablet &) = delete;
    TAbstractDrawingTablet &operator=(const TAbstractDrawingTablet &) = delete;

    virtual bool isTabletPresent() = 0;
    // Sees every event of the application before it is handled (receiver and event as an
    // application-wide event filter gets them), for drivers that read pen input from events.
    // Never consumes the event.
    virtual void processMessage(QObject *receiver, QEvent *event) = 0;

    // Borrowed; null when there is no canvas.
    void setCanvas(ITabletCanvas *canvas) { FCanvas = canvas; }
    // Sets or clears the button's bit; button numbers above 7 are ignored.
    void setButtonState(bool pressed, TPenButton button);

    bool penOnSurface() const { return FPenOnSurface; }
    void setPenOnSurface(bool value) { FPenOnSurface = value; }
    double penPressure() const { return FPenPressure; }
    void setPenPressure(double value) { FPenPressure = value; }
    TPoint screenPosition() const { return FScreenPosition; }
    void setScreenPosition(const TPoint &value) { FScreenPosition = value; }
    TPenButtons buttonState() const { return FButtonState; }
    void setButtonState(const TPenButtons &value) { FButtonState = value; }
    ITabletCanvas *canvas() const { return FCanvas; }
    TPoint canvasPosition() const { return FCanvasPosition; }
    void setCanvasPosition(const TPoint &value) { FCanvasPosition = value; }
    bool penOnCanvas() const { return FPenOnCanvas; }
    void setPenOnCanvas(bool value) { FPenOnCanvas = value; }
    bool penLockedToCanvas() const { return FPenLockedToCanvas; }
    void setPenLockedToCanvas(bool value) { FPenLockedToCanvas = value; }
    TPoint surfacePosition() const { return FSurfacePosition; }
    void setSurfacePosition(const TPoint &value) { FSurfacePosition = value; }

    const TPenPositionEvent &onSurfaceEnter() const { return FOnSurfaceEnter; }
    void setOnSurfaceEnter(TPenPositionEvent handler) { FOnSurfaceEnter = std::move(handler); }
    const TPenPositionEvent &onSurfaceLeave() const { return FOnSurfaceLeave; }
    void setOnSurfaceLeave(TPenPositionEvent handler) { FOnSurfaceLeave = std::move(handler); }
    const TPressureChangeEvent &onPressureChange() const { return FOnPressureChange; }
    void setOnPressureChange(TPressureChangeEvent handler) { FOnPressureChange = std::move(handler); }
    const TDrawEvent &onMove() const { return FOnMove; }
    void setOnMove(TDrawEvent handler) { FOnMove = std::move(handler); }
    const TDrawEvent &onButtonDown() const { return FOnButtonDown; }
    void setOnButtonDown(TDrawEvent handler) { FOnButtonDown = std::move(handler); }
    const TDrawEvent &onButtonUp() const { return FOnButtonUp; }
    void setOnButtonUp(TDrawEvent handler) { FOnButtonUp = std::move(handler); }
    const TPenPositionEvent &onCanvasEnter() const { return FOnCanvasEnter; }
    void setOnCanvasEnter(TPenPositionEvent handler) { FOnCanvasEnter = std::move(handler); }
    const TPenPositionEvent &onCanvasLeave() const { return FOnCanvasLeave; }
    void setOnCanvasLeave(TPenPositionEvent handler) { FOnCanvasLeave = std::move(handler); }

protected:
    bool FPenOnSurface = false;
    double FPenPressure = 0.0;
    TPoint FScreenPosition;
    TPenButtons FButtonState;
    ITabletCanvas *FCanvas = nullptr;
    TPoint FCanvasPosition;
    bool FPenOnCanvas = false;
    bool FPenLockedToCanvas = false;
    TPoint FSurfacePosition;
    TPenPositionEvent FOnSurfaceEnter;
    TPenPositionEvent FOnSurfaceLeave;
    TPressureChangeEvent FOnPressureChange;
    TDrawEvent FOnMove;
    TDrawEvent FOnButtonDown;
    TDrawEvent FOnButtonUp;
    TPenPositionEvent FOnCanvasEnter;
    TPenPositionEvent FOnCanvasLeave;
};
