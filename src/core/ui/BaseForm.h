#pragma once

#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/Set.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QTimer;
class TRegIniFile;

// The frame a form asks for; decides whether its size is stored with its position and whether a
// tool window offers sizing edges. Forms without a border are frameless windows.
enum TFormBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

// The base of every window and dialog of the program. It keeps the window's position and the
// states of its controls in the "Dialogs" key of the settings store, keeps a restored window
// reachable on the screen, lets windows snap to each other's edges while they are dragged or
// sized, and answers Escape with Cancel in modal dialogs.
//
// Modal results are the program's (mrOk 1, mrCancel 2, ...): exec() answers the result, Escape and
// closing a modal dialog answer mrCancel. Subclasses need Q_OBJECT: the class name names their
// settings. They build their controls in their constructor; the texts of the language file are
// applied when the form is first polished (just before it is first shown).
class TBaseForm : public QDialog {
    Q_OBJECT

public:
    enum TFormSide : uint8_t { fsTop, fsLeft, fsBottom, fsRight };
    using TFormSides = TSet<TFormSide, 4>;

    explicit TBaseForm(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~TBaseForm() override;

    // --- settings ---------------------------------------------------------------------------
    // The states of the form's controls in "Dialogs\<class name>[-classifier]".
    virtual void loadFromRegistry(const QString &classifier);
    virtual void storeToRegistry(const QString &classifier);
    // Reads top, left and (for forms without a border or with a sizeable one) width and height
    // from "dlg.<objectName>.top" ... in "Dialogs", then ensureScreenRange.
    virtual void loadPosition();
    void savePosition();
    // Whether a position of this form was stored (by savePosition) at some time.
    bool hasStoredPosition() const;
    // Centred on the application's main window (on the primary screen without one).
    virtual TPoint getDefaultPosition();
    // The current size.
    virtual TPoint getDefaultSize();

    // --- geometry and drawing ---------------------------------------------------------------
    // Left, top, width, height: the window's position and size (inside its parent when embedded).
    TRectangle getPosition() const;
    // Ignores an empty rectangle.
    void setPosition(const TRectangle &position);
    // Keeps 64 pixels of the window on the desktop horizontally and its top edge at least 32
    // pixels above the bottom (inside the parent when embedded). Never moves the main window.
    void ensureScreenRange();
    // Moves a window that reaches past the edge of the screens back inside its screen's work
    // area, so that every part of it is in reach. Spanning screens that are all there is fine.
    void keepInsideScreen();
    // A counted redraw lock.
    void beginUpdate();
    void endUpdate();
    int32_t lockRefreshCount() const { return FLockRefreshCount; }
    // Shrinks the width by one and restores it, so that the layout is done again.
    void forceRealignment();
    bool mouseOverWindow() const;
    // True: the window is not drawn and lets the mouse through; false undoes that.
    void setFullyTransparent(bool flag);
    bool fullyTransparent() const { return FFullyTransparent; }
    // The height becomes the bottom edge of the lowest visible child.
    void fitClientHeightToContent();

    TFormBorderStyle borderStyle() const { return FBorderStyle; }
    virtual void setBorderStyle(TFormBorderStyle style);

    // --- snapping ---------------------------------------------------------------------------
    // The one-pixel strip along the given side, just outside the form, that other windows snap
    // to; empty while the form is hidden.
    virtual TRectangle getSnapToArea(TFormSide formSide);
    // The rectangle adjusted against every snap target, resp. against one (unchanged for null, a
    // form that is no snap target, or this form).
    TRectangle getSnapPosOnMove(TRectangle initialArea, TFormSides sideLimit);
    TRectangle getSnapPosOnMove(TRectangle initialArea, TFormSides sideLimit, TBaseForm *targetForm);
    TRectangle getSnapPosOnSizing(TRectangle initialArea, TFormSides sizingEdges);
    TRectangle getSnapPosOnSizing(TRectangle initialArea, TFormSides sizingEdges, TBaseForm *targetForm);

    bool snapTarget() const { return FSnapTarget; }
    void setSnapTarget(bool value) { FSnapTarget = value; }
    bool allowSnapping() const { return FAllowSnapping; }
    void setAllowSnapping(bool value) { FAllowSnapping = value; }
    bool allowDpiScaling() const { return FAllowDpiScaling; }
    void setAllowDpiScaling(bool value) { FAllowDpiScaling = value; }

    const TWindowCloseEvent &closeEventHandler() const { return FCloseEventHandler; }
    void setCloseEventHandler(TWindowCloseEvent handler) { FCloseEventHandler = std::move(handler); }
    bool lastCloseWasAutomatic() const { return FLastCloseWasAutomatic; }

    // The modal result: a non-zero value ends a modal showing with that result.
    int32_t modalResult() const { return result(); }
    void setModalResult(int32_t value);
    bool shownModally() const;

    // Every base form in creation order: the candidates of snapping.
    static const std::vector<TBaseForm *> &allForms();

public slots:
    // Closes the form as if the user had, marking the close as automatic.
    void closeAutomatically();
    void done(int r) override;
    void reject() override;

protected:
    // Runs whenever the form closes (before it hides): calls the close event handler.
    virtual void FormClose();

    // Interactive moving and sizing of windows that move themselves (frameless tool windows):
    // call enterSizeMove when a drag begins, moving/sizing with the cursor's global position on
    // every mouse move, exitSizeMove when it ends. The window follows the cursor's offset from
    // where the drag began; with allowSnapping and without Ctrl it snaps to the snap targets.
    void enterSizeMove(const QPoint &globalCursor);
    void moving(const QPoint &globalCursor, Qt::KeyboardModifiers modifiers);
    void sizing(TFormSides sizedEdges, const QPoint &globalCursor, Qt::KeyboardModifiers modifiers);
    void exitSizeMove();

    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    // Checks the screen range 200 ms after a move or size ended.
    QTimer *ResizeRedrawTimer;

private slots:
    void ResizeRedrawTimerTimer();

private:
    bool sizeStoredWithPosition() const;

    bool FLastCloseWasAutomatic = false;
    TWindowCloseEvent FCloseEventHandler;
    int32_t FLockRefreshCount = 0;
    bool FRedrawLocked = false;
    bool FAllowDpiScaling = false;
    bool FFullyTransparent = false;
    TRectangle FSizeMoveStartArea;
    TPoint FCursorPosOnMoveStart;
    bool FSnapTarget = false;
    bool FAllowSnapping = false;
    TFormBorderStyle FBorderStyle = bsSizeable;
    bool FTextsTranslated = false;
};

// "<settings base key>\Dialogs" of the settings store; the caller owns the object.
std::unique_ptr<TRegIniFile> openDialogsRegistry();

// The program's main window: the default position of dialogs is centred on it, and it is the
// default embed parent of tool windows. Set by the main window when it is created (null before).
QWidget *applicationMainForm();
void setApplicationMainForm(QWidget *mainForm);
