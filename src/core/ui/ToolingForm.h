#pragma once

#include "core/Point.h"
#include "core/ui/BaseForm.h"

#include <QString>

#include <cstdint>
#include <vector>

class QMenu;
class QLabel;
class QToolButton;
class QWidget;

// The base of the floating tool windows. A tool window has no system frame: it draws its own slim
// title bar (caption, optional pin and options buttons, close button) and a 2-pixel frame in the
// title bar's colour, is dragged by its title bar and, when it asks for a sizeable border, sized
// at its edges. It snaps to other windows, can be pinned so that it stays above the other tool
// windows, and can be embedded into the main window instead of floating.
//
// Subclasses place their controls in clientArea(), set their border style (bsSizeToolWin for a
// sizeable window) and their title (windowTitle, shown in the title bar).
class TToolingForm : public TBaseForm {
    Q_OBJECT

public:
    // Where a point of the window lies with respect to its sizing edges.
    enum TSizingZone : uint8_t {
        szNone,
        szLeft,
        szTop,
        szRight,
        szBottom,
        szTopLeft,
        szTopRight,
        szBottomLeft,
        szBottomRight
    };

    // A frameless tool window above parent (normally the main window).
    explicit TToolingForm(QWidget *parent = nullptr);
    ~TToolingForm() override;

    // The window height that suits the content for a value the caller has worked out; -1: no
    // preference.
    virtual int32_t getPreferredHeight(int32_t precalculated);
    // The widget to embed into: the application's main window.
    virtual QWidget *getEmbedParent();

    // The widget that holds the window's own controls, below the title bar and inside the frame.
    QWidget *clientArea() const { return FClientArea; }

    void setCaption(const QString &caption);
    void setCaptionHint(const QString &hint);
    // Attaches the menu to the options button, which is visible exactly when a menu is given.
    void setExtraFunctions(QMenu *popupMenu);
    // Both show or hide the pin button.
    void allowPin(bool pinAllowed);
    void setAllowOnTopPin(bool onTopPin);

    bool pinnedWindow() const { return FPinnedWindow; }
    void setPinnedWindow(bool value);
    void updatePinButton();
    // "pinnedWindow" in "Dialogs\<class name>"; an older "formStyle" value (3: on top) is taken
    // over once and deleted. Loading has no side effects; call updatePinButton afterwards.
    void loadPinnedState();
    void storePinnedState();

    // The title bar's height + 2, and the usable area inside the title bar and the frame.
    int32_t getHeaderHeight() const;
    int32_t getClientHeight() const;
    void setClientHeight(int32_t height);
    int32_t getClientWidth() const;
    void setClientWidth(int32_t width);

    bool embedded() const { return FEmbedded; }
    void setEmbedding(bool embed);
    // Drawn with the active colours.
    bool active() const { return FActive; }

    // Raises every other pinned tool window above the normal windows, unless this window is
    // embedded, pinned or modal.
    void topOtherPinnedWindows();
    // Gives the window the focus, then activates it and keeps the pinned windows on top.
    void SetFocus();
    // Makes this the one active tool window (the others are deactivated first).
    void Activate();
    void Deactivate();

    // The border style the window asked for; the window itself never has a system frame.
    TFormBorderStyle initialBorderStyle() const { return FInitialBorderStyle; }
    void setBorderStyle(TFormBorderStyle style) override;
    // The sizing zone of a point in window coordinates: 6-pixel zones along the edges of a
    // sizeable window, corners first; szNone elsewhere and for windows that are not sizeable.
    TSizingZone getSizingZone(int32_t x, int32_t y) const;

    // Paints the title bar and the frame in the colours of the activation state.
    void updateBorder();

protected:
    void FormClose() override;
    virtual void FormActivate();
    virtual void FormDeactivate();

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    QWidget *panelTitleBar;
    QWidget *panelPinIcon;
    QToolButton *btnPinWindow;
    QWidget *panelTitleBarCaption;
    QLabel *labelTitleBarCaption;
    QWidget *panelTitlebarButtons;
    QToolButton *btnWindowOptions;
    QToolButton *btnCloseWindow;

private slots:
    void btnCloseWindowClick();
    void btnPinWindowClick();
    void btnWindowOptionsClick();

private:
    bool headerEvent(QObject *watched, QEvent *event);
    bool gripEvent(QWidget *grip, QEvent *event);
    void layoutGrips();
    void updateEmbedding();
    void updateTitleIcons(const QColor &color);

    bool FPinnedWindow = false;
    bool FEmbedded = false;
    bool FActive = false;
    TPoint FLastHeaderMouseDown;
    QPoint FHeaderMouseDownGlobal;
    bool FHeaderSelected = false;
    bool FDragging = false;
    TFormBorderStyle FInitialBorderStyle = bsNone;

    QWidget *FClientArea;
    QMenu *FExtraFunctions = nullptr;
    std::vector<QWidget *> FSizingGrips;
    TFormSides FSizingEdges;
    bool FSizing = false;
    QColor FIconColor;
};

// Every tool window from its creation to its destruction, in creation order.
extern std::vector<TToolingForm *> toolingForms;
// The last pinned tool window that was activated; only valid while it is in toolingForms.
extern TToolingForm *lastPinnedToolingForm;
// Colours of the title bar and frame, and of the caption, of the active and the inactive tool
// window, as platform colour words (red in the low byte); set at start-up by the UI style.
extern uint32_t activeTitleBarColor;
extern uint32_t activeTitleTextColor;
extern uint32_t inactiveTitleBarColor;
extern uint32_t inactiveTitleTextColor;

// The window the other tool windows are kept above: the canvas window, which lies under them
// where they overlap it. While it is a shown window of its own they belong to it (a window
// manager then keeps them above it, also when a click raises it), else to the main window. Null
// for none; the host is let go when it is destroyed.
void setToolWindowHost(TToolingForm *host);
TToolingForm *toolWindowHost();
// Brings the shown tool windows' owners in line with the host's state.
void updateToolWindowOwners();
// Raises the host (when shown) and then the other shown tool windows above it: the order a
// window manager keeps, made by the program itself where no window manager keeps it.
void raiseToolWindowHost();

void initializeToolingForms();
void finalizeToolingForms();
// The first active tool window, else the application's main window.
QWidget *getActiveToolingForm();
// lastPinnedToolingForm is set, still listed, visible and enabled.
bool isLastPinnedToolingFormAvailable();
// Focuses the last pinned tool window when it is available; failures are ignored.
void focusLastPinnedToolingForm();
