/*
 * Gives the program's windows their common behaviour: stored positions and control states, modal
 * results, redraw locking, and snapping during a drag. The constructor and destructor keep a
 * shared registry of live forms, which activation reorders and the snapping code walks to find
 * targets. A drag runs from enterSizeMove through moving or sizing to exitSizeMove. Each step
 * recomputes the rectangle from the start area and the cursor offset, snaps it if allowed and
 * hands it to setPosition. Afterwards a timer checks that the window is still reachable. Closing
 * with a result passes through done, so FormClose runs before QDialog ends the showing.
 */
#include "core/ui/BaseForm.h"

#include "core/DialogService.h"
#include "core/LanguageFile.h"
#include "core/Preferences.h"
#include "core/RegIniFile.h"
#include "core/ui/UiUtils.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

// In pixels, and inclusive in both directions: for an edge at 100, isNear accepts 90 to 110 and
// refuses 111.
constexpr int32_t snapDistance = 10;

// Every base form in screen order: front first by the last activation, the forms never activated
// after them in creation order. Snapping meets its targets in this order.
std::vector<TBaseForm *> &formRegistry()
{
    // Created at the first call, so the list exists by the time the first form registers itself.
    // It holds plain pointers and owns none of the forms.
    static std::vector<TBaseForm *> forms;
    return forms;
}

QPointer<QWidget> &mainFormPointer()
{
    // QPointer turns null by itself when the widget is destroyed, so callers of
    // applicationMainForm must be ready for null late in the program as well as early.
    static QPointer<QWidget> mainForm;
    return mainForm;
}

// Two coordinates within the snap distance of each other (inclusive).
bool isNear(int32_t a, int32_t b)
{
    // Widened to 64 bits because the difference of two extreme 32-bit coordinates would overflow.
    const int64_t d = int64_t(a) - int64_t(b);
    return d >= -snapDistance && d <= snapDistance;
}

// Inclusive right column and bottom row.
int32_t rightOf(const TRectangle &r)
{
    // Left 100 with width 50 gives 149, the last column that belongs to the rectangle. The
    // snapping formulas add or drop 1 because of this convention.
    return r.left + r.width - 1;
}

int32_t bottomOf(const TRectangle &r)
{
    return r.top + r.height - 1;
}

bool inRange(int32_t value, int32_t low, int32_t high)
{
    return value >= low && value <= high;
}

bool rangesOverlap(int32_t a1, int32_t a2, int32_t b1, int32_t b2)
{
    // The ranges are inclusive, so 0..9 and 9..20 overlap in their shared 9. The last test covers
    // a range that encloses the other, such as 0..100 around 20..30, where neither end of the
    // first lies inside the second.
    return inRange(a1, b1, b2) || inRange(a2, b1, b2) || (b1 >= a1 && a2 >= b2);
}

bool overlapHorizontally(const TRectangle &r, const TRectangle &a)
{
    return rangesOverlap(r.left, rightOf(r), a.left, rightOf(a));
}

bool overlapVertically(const TRectangle &r, const TRectangle &a)
{
    return rangesOverlap(r.top, bottomOf(r), a.top, bottomOf(a));
}

// The order matters when several sides of a target are in reach: each side works on the rectangle
// as the sides before it left it.
constexpr TBaseForm::TFormSide moveSideOrder[] = {TBaseForm::fsTop, TBaseForm::fsLeft, TBaseForm::fsBottom,
                                                  TBaseForm::fsRight};
// While sizing, the first matching side wins, because a snapped edge is then taken out of the
// remaining checks.
constexpr TBaseForm::TFormSide sizingSideOrder[] = {TBaseForm::fsLeft, TBaseForm::fsTop, TBaseForm::fsRight,
                                                    TBaseForm::fsBottom};

// The value name of a position value: forms without an objectName take their class name without
// its "T", the name a form gets by default.
QString positionValueName(const TBaseForm *form, const char *what)
{
    // A form must have the same objectName when it saves and when it loads, otherwise the values
    // are looked up under another name. An unnamed TFooForm yields "dlg.FooForm.left" for "left".
    QString name = form->objectName();
    if (name.isEmpty()) {
        name = QString::fromLatin1(form->metaObject()->className());
        if (name.startsWith(QLatin1Char('T')))
            name.remove(0, 1);
    }
    return QStringLiteral("dlg.") + name + QLatin1Char('.') + QLatin1String(what);
}

QRect desktopRect()
{
    // The bounding rectangle of all screens: two of 1920x1080 side by side give 3840x1080. With
    // screens of unequal size it also contains areas that no screen shows.
    QRect area;
    for (const QScreen *screen : QGuiApplication::screens())
        area = area.united(screen->geometry());
    return area;
}

} // namespace

std::unique_ptr<TRegIniFile> openDialogsRegistry()
{
    return std::make_unique<TRegIniFile>(getRegistryBaseKey() + QStringLiteral("\\Dialogs"));
}

QWidget *applicationMainForm()
{
    return mainFormPointer().data();
}

void setApplicationMainForm(QWidget *mainForm)
{
    mainFormPointer() = mainForm;
}

// ---- construction ------------------------------------------------------------------------------

TBaseForm::TBaseForm(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    // Windows are the roots of the language file's component paths.
    setProperty(languageTextRootProperty, true);
    // Owned by the form through Qt's parent link. It is a repeating timer, so
    // ResizeRedrawTimerTimer has to stop it to get a single check per drag.
    ResizeRedrawTimer = new QTimer(this);
    ResizeRedrawTimer->setObjectName(QStringLiteral("ResizeRedrawTimer"));
    ResizeRedrawTimer->setInterval(200);
    connect(ResizeRedrawTimer, &QTimer::timeout, this, &TBaseForm::ResizeRedrawTimerTimer);
    formRegistry().push_back(this);
}

TBaseForm::~TBaseForm()
{
    // Without this removal the registry would keep a dangling pointer that the next snapping pass
    // would follow.
    auto &forms = formRegistry();
    forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
}

const std::vector<TBaseForm *> &TBaseForm::allForms()
{
    // This is the live list, not a copy. Creating, destroying or activating a form changes it, so
    // a loop that may cause any of these should walk its own copy, as the snapping methods do.
    return formRegistry();
}

bool TBaseForm::event(QEvent *event)
{
    // Polish comes once, after the subclass has built its controls and before the first showing.
    if (event->type() == QEvent::Polish && !FTextsTranslated) {
        FTextsTranslated = true;
        translateFormTexts(this);
    }
    // The registry keeps the windows in screen order, front first: the window activated last
    // leads (the snap targets are met in this order).
    if (event->type() == QEvent::WindowActivate && isWindow()) {
        // The rotation moves only this form and keeps the others in their relative order: with A,
        // B, C registered, activating C gives C, A, B.
        auto &forms = formRegistry();
        const auto found = std::find(forms.begin(), forms.end(), this);
        if (found != forms.end())
            std::rotate(forms.begin(), found, found + 1);
    }
    return QDialog::event(event);
}

void TBaseForm::keyPressEvent(QKeyEvent *event)
{
    if (shownModally()) {
        // Escape ends the dialog with Cancel (reject); Enter clicks the default button.
        QDialog::keyPressEvent(event);
        return;
    }
    // A window that is not modal is not closed by Escape, nor does Enter click its buttons.
    const int key = event->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Going straight to QWidget skips QDialog's handling of these keys. QWidget leaves the
        // event ignored, so an embedded form passes the key on to its parent.
        QWidget::keyPressEvent(event);
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TBaseForm::shownModally() const
{
    return isVisible() && isModal();
}

void TBaseForm::setModalResult(int32_t value)
{
    // Zero only resets the stored result and leaves the form open. Other values go through the
    // virtual done, and so through FormClose.
    if (value != 0)
        done(value);
    else
        setResult(0);
}

void TBaseForm::done(int r)
{
    // The close handler runs first, while the form still has its old visibility and result.
    FormClose();
    QDialog::done(r);
}

void TBaseForm::reject()
{
    // QDialog also calls reject for Escape and when a visible dialog is closed by its frame, so
    // those paths end with mrCancel and run FormClose too.
    setModalResult(mrCancel);
}

void TBaseForm::closeAutomatically()
{
    FLastCloseWasAutomatic = true;
    close();
}

void TBaseForm::FormClose()
{
    if (FCloseEventHandler)
        FCloseEventHandler(this);
}

// ---- settings ----------------------------------------------------------------------------------

void TBaseForm::loadFromRegistry(const QString &classifier)
{
    const auto registry = openDialogsRegistry();
    loadDialogControlStates(this, registry.get(), classifier);
}

void TBaseForm::storeToRegistry(const QString &classifier)
{
    // The classifier selects the key, so states come back only when loadFromRegistry is given the
    // same one.
    const auto registry = openDialogsRegistry();
    storeDialogControlStates(this, registry.get(), classifier);
}

bool TBaseForm::sizeStoredWithPosition() const
{
    // Both loadPosition and savePosition ask this, which keeps them agreed on whether a size
    // exists. Forms of the other styles keep the size they already have. The border style should
    // therefore be set before the position is loaded.
    return FBorderStyle == bsNone || FBorderStyle == bsSizeable || FBorderStyle == bsSizeToolWin;
}

void TBaseForm::loadPosition()
{
    const auto registry = openDialogsRegistry();
    const TPoint position = getDefaultPosition();
    const int32_t top = registry->ReadInteger(QString(), positionValueName(this, "top"), position.y);
    const int32_t left = registry->ReadInteger(QString(), positionValueName(this, "left"), position.x);
    QSize size = this->size();
    if (sizeStoredWithPosition()) {
        const TPoint defaultSize = getDefaultSize();
        size = QSize(registry->ReadInteger(QString(), positionValueName(this, "width"), defaultSize.x),
                     registry->ReadInteger(QString(), positionValueName(this, "height"), defaultSize.y));
    }
    // The stored position is the client area's, as the stored size is: a window shown afresh has
    // no frame yet (the window manager adds it after mapping), so a frame position given now
    // would land on the client area and the window would creep by the frame's offset each time.
    setGeometry(QRect(QPoint(left, top), size));
    ensureScreenRange();
}

bool TBaseForm::hasStoredPosition() const
{
    // The left value is enough as a marker, since savePosition writes it for every border style.
    return openDialogsRegistry()->ValueExists(positionValueName(this, "left"));
}

void TBaseForm::savePosition()
{
    const auto registry = openDialogsRegistry();
    // The client geometry, matching the setGeometry call in loadPosition. Saving the frame's
    // position here would shift the window at each restore.
    const QRect client = geometry();
    registry->WriteInteger(QString(), positionValueName(this, "left"), client.x());
    registry->WriteInteger(QString(), positionValueName(this, "top"), client.y());
    if (sizeStoredWithPosition()) {
        registry->WriteInteger(QString(), positionValueName(this, "width"), width());
        registry->WriteInteger(QString(), positionValueName(this, "height"), height());
    }
}

TPoint TBaseForm::getDefaultPosition()
{
    const QWidget *main = applicationMainForm();
    // The main window cannot be centred on itself, so it falls through to the primary screen. For
    // other forms, a main window at 100,100 of 800x600 and a form of 400x200 give 300,300.
    if (main && main != this) {
        // In the client coordinates that loadPosition takes.
        const QRect area = main->geometry();
        return TPoint(area.x() + area.width() / 2 - width() / 2, area.y() + area.height() / 2 - height() / 2);
    }
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return TPoint(x(), y());
    const QRect area = screen->availableGeometry();
    return TPoint(area.x() + area.width() / 2 - width() / 2, area.y() + area.height() / 2 - height() / 2);
}

TPoint TBaseForm::getDefaultSize()
{
    return TPoint(width(), height());
}

// ---- geometry and drawing ----------------------------------------------------------------------

TRectangle TBaseForm::getPosition() const
{
    return TRectangle::fromValues(x(), y(), width(), height());
}

void TBaseForm::setPosition(const TRectangle &position)
{
    if (position.isEmpty())
        return;
    // For a window, move takes the frame's corner, the same point x() and y() report, so a
    // rectangle from getPosition can be handed back without shifting the window.
    move(position.left, position.top);
    resize(position.width, position.height);
}

void TBaseForm::ensureScreenRange()
{
    if (this == applicationMainForm())
        return;
    QRect area;
    // An embedded form's x() and y() count from its parent's corner, so the area starts at 0,0
    // there. Windows are measured against the whole desktop.
    if (!isWindow() && parentWidget())
        area = QRect(0, 0, parentWidget()->width(), parentWidget()->height());
    else
        area = desktopRect();
    const int32_t areaLeft = area.x();
    const int32_t areaTop = area.y();
    // One past the last column, unlike QRect::right(), which would be one less.
    const int32_t areaRight = area.x() + area.width();
    const int32_t areaBottom = area.y() + area.height();

    int32_t top = y();
    int32_t left = x();
    // The upper limit is applied last and therefore wins if the area is less than 32 pixels high.
    top = std::max(top, areaTop);
    if (top > areaBottom - 32)
        top = areaBottom - 32;
    // A window 300 wide on a desktop starting at 0 may go left as far as -236, which leaves its
    // last 64 columns in view.
    if (left < areaLeft - width() + 64)
        left = areaLeft - width() + 64;
    if (left >= areaRight - 64)
        left = areaRight - 64;
    if (left != x() || top != y())
        move(left, top);
}

void TBaseForm::keepInsideScreen()
{
    if (!isWindow())
        return;
    const QRect frame = frameGeometry();
    QRegion available;
    for (const QScreen *screen : QGuiApplication::screens())
        available += screen->availableGeometry();
    if ((QRegion(frame) - available).isEmpty())
        return;
    const QScreen *home = screen();
    if (!home)
        return;
    const QRect area = home->availableGeometry();
    // Calculated for the frame, as move expects. With a work area of 0..1919, a frame 500 wide at
    // 1600 goes to 1420. A frame wider than the area ends at its left edge, because the outer max
    // has the last word.
    const int32_t x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int32_t y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    if (x != frame.left() || y != frame.top())
        move(x, y);
}

void TBaseForm::beginUpdate()
{
    // Only the outermost call on a visible form turns painting off. FRedrawLocked records that it
    // did, so endUpdate does not enable updates that this lock never disabled.
    if (FLockRefreshCount == 0 && isVisible()) {
        setUpdatesEnabled(false);
        FRedrawLocked = true;
    }
    ++FLockRefreshCount;
}

void TBaseForm::endUpdate()
{
    // A surplus call is ignored, which keeps the count from going negative and spoiling the next
    // beginUpdate.
    if (FLockRefreshCount == 0)
        return;
    --FLockRefreshCount;
    // The lock is lifted also when the form was hidden meanwhile: a form shown later with updates
    // still off would never paint.
    if (FLockRefreshCount == 0 && FRedrawLocked) {
        FRedrawLocked = false;
        setUpdatesEnabled(true);
        if (isVisible())
            update();
    }
}

void TBaseForm::forceRealignment()
{
    resize(width() - 1, height());
    resize(width() + 1, height());
}

bool TBaseForm::mouseOverWindow() const
{
    // A purely geometric test: it is also true where another window covers the form under the
    // cursor.
    return rect().contains(mapFromGlobal(QCursor::pos()));
}

void TBaseForm::setFullyTransparent(bool flag)
{
    if (flag) {
        // A mask outside the window: nothing of it is drawn and the mouse passes through.
        setMask(QRegion(-1, -1, 1, 1));
        FFullyTransparent = true;
    } else if (FFullyTransparent) {
        // Reached only after a mask was set here, so passing false to a form that was not
        // transparent leaves any other mask of its own alone.
        clearMask();
        FFullyTransparent = false;
    }
}

void TBaseForm::fitClientHeightToContent()
{
    resize(width(), getContentHeight(this));
}

void TBaseForm::setBorderStyle(TFormBorderStyle style)
{
    FBorderStyle = style;
    // Qt hides a window when its flags change, so the flag is touched only when it really differs,
    // and a form that was visible has to be shown again afterwards. An embedded form just records
    // the style.
    const bool frameless = style == bsNone;
    if (isWindow() && windowFlags().testFlag(Qt::FramelessWindowHint) != frameless)
        setWindowFlag(Qt::FramelessWindowHint, frameless);
}

// ---- snapping ----------------------------------------------------------------------------------

TRectangle TBaseForm::getSnapToArea(TFormSide formSide)
{
    if (!isVisible())
        return TRectangle::emptyRectangle();
    // For a form at 100,100 of 200x50 the right strip is column 300, the first one outside, and
    // the left strip is column 99.
    const int32_t l = x();
    const int32_t t = y();
    const int32_t w = width();
    const int32_t h = height();
    switch (formSide) {
    case fsTop: return TRectangle::fromValues(l, t - 1, w, 1);
    case fsLeft: return TRectangle::fromValues(l - 1, t, 1, h);
    case fsBottom: return TRectangle::fromValues(l, t + h, w, 1);
    case fsRight: return TRectangle::fromValues(l + w, t, 1, h);
    }
    return TRectangle::emptyRectangle();
}

TRectangle TBaseForm::getSnapPosOnMove(TRectangle initialArea, TFormSides sideLimit)
{
    TRectangle result = initialArea;
    // A copy: snapping code must not trip over forms created or destroyed meanwhile.
    const std::vector<TBaseForm *> forms = formRegistry();
    // Each target adjusts the rectangle the previous one produced, so a form further back can
    // still shift a position that a front one has set.
    for (TBaseForm *form : forms)
        if (form != this && form->snapTarget())
            result = getSnapPosOnMove(result, sideLimit, form);
    return result;
}

TRectangle TBaseForm::getSnapPosOnMove(TRectangle initialArea, TFormSides sideLimit, TBaseForm *targetForm)
{
    if (!targetForm || !targetForm->snapTarget() || targetForm == this)
        return initialArea;
    TRectangle r = initialArea;
    // Only the position changes, never the size. Each side has two cases: the moving form docks
    // against the strip from outside if the two overlap along it, or lines its edge up with the
    // target's same edge if it stands beside the target. sideLimit names sides of the target, not
    // of the moving form.
    const TRectangle p = targetForm->getPosition();
    for (TFormSide side : moveSideOrder) {
        if (!sideLimit.contains(side))
            continue;
        const TRectangle a = targetForm->getSnapToArea(side);
        if (a.isEmpty())
            continue;
        switch (side) {
        case fsTop:
            // With the target's top at 200 the strip is row 199. A form 100 high at 95 ends at row
            // 194, which is near, so it moves to 100 and ends at 199, directly above the target.
            if (isNear(a.top, bottomOf(r)) && overlapHorizontally(r, a))
                r.top = a.top - r.height + 1;
            if (isNear(a.top, r.top) && (isNear(r.left, rightOf(p)) || isNear(rightOf(r), p.left)))
                r.top = a.top + 1;
            break;
        case fsLeft:
            // Left 500 gives strip column 499. A form 200 wide at 293 ends at 492 and moves to
            // 300, so its last column is 499.
            if (isNear(a.left, rightOf(r)) && overlapVertically(r, a))
                r.left = a.left - r.width + 1;
            if (isNear(a.left, r.left) && (isNear(r.top, bottomOf(p)) || isNear(bottomOf(r), p.top)))
                r.left = a.left + 1;
            break;
        case fsBottom:
            if (isNear(bottomOf(a), r.top) && overlapHorizontally(r, a))
                r.top = bottomOf(a);
            if (isNear(bottomOf(a), bottomOf(r)) && (isNear(r.left, rightOf(p)) || isNear(rightOf(r), p.left)))
                r.top = bottomOf(a) - r.height;
            break;
        case fsRight:
            // The right strip is already the first free column beyond the target, so the left edge
            // takes it unchanged.
            if (isNear(rightOf(a), r.left) && overlapVertically(r, a))
                r.left = rightOf(a);
            // If the target ends at column 699, the strip is 700. A form 200 wide goes to 500 and
            // also ends at 699.
            if (isNear(rightOf(a), rightOf(r)) && (isNear(r.top, bottomOf(p)) || isNear(bottomOf(r), p.top)))
                r.left = rightOf(a) - r.width;
            break;
        }
    }
    return r;
}

TRectangle TBaseForm::getSnapPosOnSizing(TRectangle initialArea, TFormSides sizingEdges)
{
    TRectangle result = initialArea;
    const std::vector<TBaseForm *> forms = formRegistry();
    // The full set of sized edges is given to each target, so an edge snapped to one form may be
    // adjusted again by a later one.
    for (TBaseForm *form : forms)
        if (form != this && form->snapTarget())
            result = getSnapPosOnSizing(result, sizingEdges, form);
    return result;
}

TRectangle TBaseForm::getSnapPosOnSizing(TRectangle initialArea, TFormSides sizingEdges, TBaseForm *targetForm)
{
    if (!targetForm || !targetForm->snapTarget() || targetForm == this)
        return initialArea;
    const TRectangle p = initialArea;
    TRectangle r = initialArea;
    // A working copy: an edge is removed once it has snapped, so it follows at most one side of
    // this target. p keeps the rectangle as it was before snapping, as the reference for the
    // opposite edge.
    TFormSides edges = sizingEdges;
    for (TFormSide side : sizingSideOrder) {
        const TRectangle a = targetForm->getSnapToArea(side);
        if (a.isEmpty())
            continue;
        switch (side) {
        case fsLeft:
            // From left 100 with width 195 the last column is 294. Strip column 300 is near, so
            // the width becomes 201 and the form ends at 300, touching the target.
            if (edges.contains(fsRight) && isNear(a.left, rightOf(r)) && overlapVertically(r, a)) {
                r.width = a.left - p.left + 1;
                edges.exclude(fsRight);
            }
            if (edges.contains(fsLeft) && isNear(a.left, r.left) &&
                (isNear(bottomOf(r), a.top) || isNear(r.top, bottomOf(a)))) {
                const int32_t newLeft = a.left + 1;
                // Keeps the right edge where it is: left 105 and width 200 with a new left of 100
                // give width 205, still ending at 304.
                r.width = r.width + r.left - newLeft;
                r.left = newLeft;
                edges.exclude(fsLeft);
            }
            break;
        case fsTop:
            if (edges.contains(fsBottom) && isNear(a.top, bottomOf(r)) && overlapHorizontally(r, a)) {
                r.height = a.top - p.top + 1;
                edges.exclude(fsBottom);
            }
            if (edges.contains(fsTop) && isNear(a.top, r.top) &&
                (isNear(r.left, rightOf(a)) || isNear(rightOf(r), a.left))) {
                const int32_t newTop = a.top + 1;
                r.height = r.height + r.top - newTop;
                r.top = newTop;
                edges.exclude(fsTop);
            }
            break;
        case fsRight:
            if (edges.contains(fsLeft) && isNear(rightOf(a), r.left) && overlapVertically(r, a)) {
                // The right edge stays: if it is at 500 and the strip is at 300, the width becomes
                // 201 and the form covers 300 to 500.
                r.width = rightOf(p) - rightOf(a) + 1;
                r.left = rightOf(a);
                edges.exclude(fsLeft);
            }
            if (edges.contains(fsRight) && isNear(rightOf(a), rightOf(r)) &&
                (isNear(bottomOf(r), a.top) || isNear(r.top, bottomOf(a)))) {
                // Without the +1 the form ends one column before the strip, level with the
                // target's own right edge: strip 400 and left 100 give width 300, ending at 399.
                r.width = rightOf(a) - p.left;
                edges.exclude(fsRight);
            }
            break;
        case fsBottom:
            if (edges.contains(fsTop) && isNear(bottomOf(a), r.top) && overlapHorizontally(r, a)) {
                r.height = bottomOf(p) - bottomOf(a) + 1;
                r.top = bottomOf(a);
                edges.exclude(fsTop);
            }
            if (edges.contains(fsBottom) && isNear(bottomOf(a), bottomOf(r)) &&
                (isNear(rightOf(r), a.left) || isNear(r.left, rightOf(a)))) {
                r.height = bottomOf(a) - p.top;
                edges.exclude(fsBottom);
            }
            break;
        }
    }
    return r;
}

// ---- interactive moving and sizing -------------------------------------------------------------

void TBaseForm::enterSizeMove(const QPoint &globalCursor)
{
    // Later steps measure from this pair, so it must be stored before the first moving or sizing
    // call of a drag.
    FSizeMoveStartArea = getPosition();
    FCursorPosOnMoveStart = TPoint(globalCursor.x(), globalCursor.y());
}

void TBaseForm::moving(const QPoint &globalCursor, Qt::KeyboardModifiers modifiers)
{
    // Starting from the original area each time keeps snap corrections from adding up, and lets
    // the window come loose once the cursor has moved beyond the snap distance.
    TRectangle area = FSizeMoveStartArea;
    area.left += globalCursor.x() - FCursorPosOnMoveStart.x;
    area.top += globalCursor.y() - FCursorPosOnMoveStart.y;
    if (FAllowSnapping && !modifiers.testFlag(Qt::ControlModifier))
        area = getSnapPosOnMove(area, TFormSides{fsTop, fsLeft, fsBottom, fsRight});
    setPosition(area);
}

void TBaseForm::sizing(TFormSides sizedEdges, const QPoint &globalCursor, Qt::KeyboardModifiers modifiers)
{
    const int32_t dx = globalCursor.x() - FCursorPosOnMoveStart.x;
    const int32_t dy = globalCursor.y() - FCursorPosOnMoveStart.y;
    TRectangle area = FSizeMoveStartArea;
    // Dragging the left edge changes position and width by opposite amounts, so the right edge
    // stays put. The top edge works the same way.
    if (sizedEdges.contains(fsLeft)) {
        area.left += dx;
        area.width -= dx;
    }
    if (sizedEdges.contains(fsRight))
        area.width += dx;
    if (sizedEdges.contains(fsTop)) {
        area.top += dy;
        area.height -= dy;
    }
    if (sizedEdges.contains(fsBottom))
        area.height += dy;

    const bool snapping = FAllowSnapping && !modifiers.testFlag(Qt::ControlModifier);
    if (snapping)
        area = getSnapPosOnSizing(area, sizedEdges);

    // The size constraints; 0 (and Qt's "no maximum") means none.
    const int32_t startRight = area.left + area.width;
    const int32_t startBottom = area.top + area.height;
    // Applied after snapping, so that a snap cannot break a limit. Qt's resize would clamp the
    // size as well, but too late for the position correction below.
    if (minimumWidth() != 0 && area.width < minimumWidth())
        area.width = minimumWidth();
    if (minimumHeight() != 0 && area.height < minimumHeight())
        area.height = minimumHeight();
    if (maximumWidth() != 0 && maximumWidth() < QWIDGETSIZE_MAX && area.width > maximumWidth())
        area.width = maximumWidth();
    if (maximumHeight() != 0 && maximumHeight() < QWIDGETSIZE_MAX && area.height > maximumHeight())
        area.height = maximumHeight();
    // Left 250 and width 50 end at 300. If a minimum width of 80 applies while the left edge is
    // dragged, left becomes 220 and the window still ends at 300.
    if (!snapping) {
        // Without snapping the window behaves as a system frame does: a clamped left or top
        // edge keeps the opposite edge in place.
        if (sizedEdges.contains(fsLeft))
            area.left = startRight - area.width;
        if (sizedEdges.contains(fsTop))
            area.top = startBottom - area.height;
    }
    setPosition(area);
}

void TBaseForm::exitSizeMove()
{
    // Starting a running timer begins its interval anew, so a second drag soon after the first
    // postpones the check.
    ResizeRedrawTimer->start();
}

void TBaseForm::ResizeRedrawTimerTimer()
{
    // Ends the repetition. The next drag starts the timer again.
    ResizeRedrawTimer->stop();
    ensureScreenRange();
}
