/*
 * Shows the gradients of one collection as a scrollable column of rows that can be selected,
 * switched and dragged into a new order. The collection holds the order: redrawList maps its
 * gradients onto row widgets, and a drop changes the collection first and then redraws. Rows
 * report clicks to the list, which updates its selection, repaints and passes the click on to the
 * callback of whoever uses the list. Rows and list keep plain gradient pointers, so initialize
 * only sets the collection and selection, and redrawList must follow to bring the rows in line.
 */
#include "commands/ui/FrameGradientList.h"
#include "core/LanguageFile.h"
#include "core/ui/UiUtils.h"

#include "commands/GradientPreviewRenderer.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "core/ui/SelectionHighlight.h"
#include "core/ui/VisualResources.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/HalftonePattern.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace {

// Icons of the 16 x 16 multi-state sheet.
constexpr int32_t iconColorCycling = 8;
constexpr int32_t iconMultiShade = 68;

// Vertical travel in pixels that the mouse must exceed before a press becomes a drag.
constexpr int32_t dragThreshold = 7;

// A QPointer turns null by itself when the widget is destroyed elsewhere, for example together
// with a parent window, so getInstance never hands out a dangling list.
QPointer<TFrameGradientList> sharedGradientList;

QToolButton *makeToggle(QWidget *parent, const char *name, const QString &hint, int32_t icon)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFixedSize(16, 16);
    button->setToolTip(hint);
    button->setProperty("iconIndex", icon);
    // Without visual resources or their icon handler the button simply gets no icon.
    if (TDlgVisualResources *resources = visualResources(); resources && resources->iconHandlerMulti16x16)
        resources->iconHandlerMulti16x16->assignIcon(button, icon);
    return button;
}

} // namespace

// --- image control --------------------------------------------------------------------------------

TGradientImageControl::TGradientImageControl(QWidget *parent) : QWidget(parent)
{
    // Qt does not erase the background of an opaque widget, so paintEvent has to cover the whole
    // rectangle itself, which both of its branches do.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Reallocates only when the size or format differs, so repeated redraws at one size reuse the same
// pixels. The old picture is then still in it, and the caller has to paint over all of it. A
// control without area yields a null image, for which paintEvent falls back to a plain fill.
QImage &TGradientImageControl::prepareBitmap()
{
    const QSize wanted(std::max(width(), 0), std::max(height(), 0));
    if (bitmap.size() != wanted || bitmap.format() != QImage::Format_RGB32)
        bitmap = QImage(wanted, QImage::Format_RGB32);
    return bitmap;
}

void TGradientImageControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (bitmap.isNull())
        painter.fillRect(rect(), palette().color(QPalette::Window));
    else
        painter.drawImage(rect(), bitmap);
}

// --- entry ----------------------------------------------------------------------------------------

TFrameGradientListEntry::TFrameGradientListEntry(TFrameGradientList *frameGradientList, QWidget *parent)
    : QFrame(parent), FFrameGradientList(frameGradientList)
{
    // An option panel: its components' language-file keys carry its class name.
    setProperty(languageTextRootProperty, true);
    setObjectName(QStringLiteral("FrameGradientListEntry"));
    resize(designWidth, designHeight);
    // Lets the row paint its Window palette colour, which is how updateVisualization makes the
    // selection visible.
    setAutoFillBackground(true);
    setAcceptDrops(true);

    labelTitle = new QLabel(this);
    labelTitle->setObjectName(QStringLiteral("labelTitle"));
    gradientImage = new TGradientImageControl(this);
    gradientImage->setObjectName(QStringLiteral("gradientImage"));
    // The title and the preview let the mouse through to the entry, which selects and drags.
    labelTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    gradientImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    btnGradientColorCyclingEnabled =
        makeToggle(this, "btnGradientColorCyclingEnabled", QStringLiteral("Colour cycling"), iconColorCycling);
    btnGradientEnabledForMultiShade = makeToggle(this, "btnGradientEnabledForMultiShade",
                                                 QStringLiteral("Use for multi-shade painting"), iconMultiShade);
    // A tool button shows its icon alone by default, so these letters appear only when no icon was
    // assigned.
    btnGradientColorCyclingEnabled->setText(QStringLiteral("C"));
    btnGradientEnabledForMultiShade->setText(QStringLiteral("M"));
    // Connected to clicked, not toggled: setChecked does not emit clicked, so updateVisualization
    // can set the buttons without running the handlers and writing back to the gradient.
    connect(btnGradientColorCyclingEnabled, &QToolButton::clicked, this,
            [this](bool) { btnGradientColorCyclingEnabledClick(); });
    connect(btnGradientEnabledForMultiShade, &QToolButton::clicked, this,
            [this](bool) { btnGradientEnabledForMultiShadeClick(); });
    // Needs both toggles to exist, since it disables them while there is no gradient.
    setGradient(nullptr);
    // The resize above happens before the row is shown, and Qt delays the resize event until then,
    // so the first layout is done by hand.
    layoutControls();
}

// Anchors the toggles to the right edge and gives the remaining width to the title. At the design
// width of 352 the title spans 4 to 308, the cycling toggle starts at 314 and the multi-shade
// toggle at 332, which leaves 4 pixels at the right. The lower bounds keep the title and preview
// widths from going negative in a very narrow row.
void TFrameGradientListEntry::layoutControls()
{
    const int32_t w = width();
    labelTitle->setGeometry(4, 2, std::max(w - 48, 0), 18);
    btnGradientEnabledForMultiShade->move(w - 20, 3);
    btnGradientColorCyclingEnabled->move(w - 38, 3);
    gradientImage->setGeometry(4, 22, std::max(w - 8, 1), 29);
    Bevel1->setGeometry(0, height() - 2, w, 2);
}

void TFrameGradientListEntry::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    layoutControls();
}

// Only stores the pointer and enables or disables the toggles. Title, preview and checked states
// stay as they were until updateVisualization runs.
void TFrameGradientListEntry::setGradient(TGradient *gradient)
{
    FGradient = gradient;
    const bool colorPlane = gradient && gradient->planeType() == fctIndexedColor;
    btnGradientColorCyclingEnabled->setEnabled(colorPlane);
    btnGradientEnabledForMultiShade->setEnabled(colorPlane);
}

void TFrameGradientListEntry::updateVisualization()
{
    labelTitle->setText(FGradient ? FGradient->title : QString());
    QImage &surface = gradientImage->prepareBitmap();
    // Overwrites whatever the reused bitmap still holds; without a gradient this plain fill is the
    // whole preview.
    surface.fill(palette().color(QPalette::Window));
    if (FGradient)
        TGradientPreviewRenderer::printFlatPreview(surface, *FGradient, pdHorizontal);
    gradientImage->update();

    QPalette colors = palette();
    // The normal colours come from the application palette, because the row's own palette was
    // already changed by earlier calls and may still hold the highlight.
    const QPalette &style = QApplication::palette();
    if (FSelected) {
        colors.setColor(QPalette::Window, selectionHighlightQColor());
        colors.setColor(QPalette::WindowText, style.color(QPalette::HighlightedText));
    } else {
        colors.setColor(QPalette::Window, style.color(QPalette::Button));
        colors.setColor(QPalette::WindowText, style.color(QPalette::ButtonText));
    }
    setPalette(colors);
    btnGradientColorCyclingEnabled->setChecked(FGradient && FGradient->cycleEnabled);
    btnGradientEnabledForMultiShade->setChecked(FGradient && FGradient->multiShadeEnabled);
}

// The button has already switched when clicked arrives, so isChecked is the state the user asked
// for. Switching on is refused for a gradient that is not a range gradient: the button is put back
// before the message appears and the gradient stays unchanged. Switching off needs no such check.
void TFrameGradientListEntry::btnGradientColorCyclingEnabledClick()
{
    if (!FGradient)
        return;
    if (btnGradientColorCyclingEnabled->isChecked() && !FGradient->isRangeGradient()) {
        btnGradientColorCyclingEnabled->setChecked(false);
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.gradient.colorCyclingRequiresRangeGradient")), mtError,
                   TMsgDlgButtons{mbOK});
        return;
    }
    FGradient->cycleEnabled = btnGradientColorCyclingEnabled->isChecked();
}

void TFrameGradientListEntry::btnGradientEnabledForMultiShadeClick()
{
    if (FGradient)
        FGradient->multiShadeEnabled = btnGradientEnabledForMultiShade->isChecked();
}

// Any button selects the row, but only the left one arms a drag. The start position is cleared
// first and set after the callback, so no drag can begin from a stale position while the callback
// runs.
void TFrameGradientListEntry::mousePressEvent(QMouseEvent *event)
{
    FMouseStartDragY = -1;
    const TShiftState shift = shiftStateOf(event->modifiers(), event->buttons());
    if (FOnGradientSelectCallback)
        FOnGradientSelectCallback(FGradient, event->button(), shift);
    if (event->button() == Qt::LeftButton)
        FMouseStartDragY = int32_t(event->position().y());
}

// Qt delivers a normal press before the double click, so the select callback runs a second time
// here, now with ssDouble in the shift state. Clearing the start position keeps a held second
// click from turning into a drag.
void TFrameGradientListEntry::mouseDoubleClickEvent(QMouseEvent *event)
{
    FMouseStartDragY = -1;
    TShiftState shift = shiftStateOf(event->modifiers(), event->buttons());
    shift.include(ssDouble);
    if (FOnGradientSelectCallback)
        FOnGradientSelectCallback(FGradient, event->button(), shift);
    if (event->button() == Qt::LeftButton && FOnGradientDoubleClickCallback)
        FOnGradientDoubleClickCallback(FGradient);
}

void TFrameGradientListEntry::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || FMouseStartDragY < 0)
        return;
    // Only vertical distance counts. A press at y 20 starts a drag at 28 or at 12, but not yet at
    // 27 or 13.
    if (std::abs(int32_t(event->position().y()) - FMouseStartDragY) > dragThreshold) {
        // Disarmed before startDrag, which blocks in its own event loop, so one press cannot start
        // a second drag.
        FMouseStartDragY = -1;
        startDrag();
    }
}

void TFrameGradientListEntry::startDrag()
{
    auto *drag = new QDrag(this);
    auto *data = new QMimeData;
    // The type only marks the drag as a list row. The drop target takes the row itself from
    // event->source(), which is null for a drag from another application.
    data->setData(QLatin1String(gradientListEntryMimeType), QByteArray());
    drag->setMimeData(data);
    drag->setPixmap(grab());
    // The scroll timer has to run while exec blocks. The drop, and with it move and redrawList, is
    // handled inside exec, so endEntryDrag comes after the list has been rearranged.
    if (FFrameGradientList)
        FFrameGradientList->beginEntryDrag();
    drag->exec(Qt::MoveAction);
    if (FFrameGradientList)
        FFrameGradientList->endEntryDrag();
}

void TFrameGradientListEntry::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(QLatin1String(gradientListEntryMimeType)) &&
        qobject_cast<TFrameGradientListEntry *>(event->source()))
        event->acceptProposedAction();
}

void TFrameGradientListEntry::dragMoveEvent(QDragMoveEvent *event)
{
    if (!qobject_cast<TFrameGradientListEntry *>(event->source()))
        return;
    // Accepts the move over the dragged row itself as well; dropEntry later ignores a drop onto
    // the same row.
    event->acceptProposedAction();
    if (FFrameGradientList)
        FFrameGradientList->dragOverEntry(this);
}

void TFrameGradientListEntry::dropEvent(QDropEvent *event)
{
    auto *dragged = qobject_cast<TFrameGradientListEntry *>(event->source());
    if (!dragged)
        return;
    event->acceptProposedAction();
    dropEntry(dragged);
}

void TFrameGradientListEntry::dropEntry(TFrameGradientListEntry *dragged)
{
    if (!dragged || dragged == this || !FFrameGradientList)
        return;
    // move changes only the collection, so the rows follow through redrawList, and only if
    // something was moved.
    if (FFrameGradientList->move(dragged, this))
        FFrameGradientList->redrawList();
}

// --- list -----------------------------------------------------------------------------------------

TFrameGradientList::TFrameGradientList(QWidget *parent) : QFrame(parent)
{
    // An option panel: its components' language-file keys carry its class name.
    setProperty(languageTextRootProperty, true);
    setObjectName(QStringLiteral("FrameGradientList"));
    resize(TFrameGradientListEntry::designWidth + 20, 320);
    ScrollBoxGradients = new QScrollArea(this);
    ScrollBoxGradients->setObjectName(QStringLiteral("ScrollBoxGradients"));
    ScrollBoxGradients->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBoxGradients->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The container is not sized by the scroll area; redrawList, updateEntryArrangements and
    // freeEntries set its height, which determines the scroll range.
    ScrollBoxGradients->setWidgetResizable(false);
    ScrollBoxGradients->setFrameShape(QFrame::NoFrame);
    ScrollBoxGradients->verticalScrollBar()->setTracking(true);
    // Wheel events arrive at the viewport, so the filter sits there to replace the default
    // scrolling with fixed steps.
    ScrollBoxGradients->viewport()->installEventFilter(this);
    FContainer = new QWidget;
    FContainer->setObjectName(QStringLiteral("GradientEntries"));
    FContainer->setAutoFillBackground(true);
    FContainer->resize(TFrameGradientListEntry::designWidth, 0);
    // The scroll area takes ownership of the container, and the rows are its children, so both go
    // with the list.
    ScrollBoxGradients->setWidget(FContainer);
    dragScrollTimer = new QTimer(this);
    dragScrollTimer->setObjectName(QStringLiteral("dragScrollTimer"));
    dragScrollTimer->setInterval(100);
    connect(dragScrollTimer, &QTimer::timeout, this, &TFrameGradientList::dragScrollTimerTimer);
    ScrollBoxGradients->setGeometry(rect());
}

TFrameGradientList::~TFrameGradientList() = default;

TFrameGradientList *TFrameGradientList::getInstance()
{
    if (!sharedGradientList)
        sharedGradientList = new TFrameGradientList(nullptr); // freed by finalizeSharedGradientListFrame
    return sharedGradientList;
}

// Clears the pointer without deleting anything, so it belongs before the first getInstance call.
void initializeSharedGradientListFrame()
{
    sharedGradientList = nullptr;
}

// Deleting a null pointer does nothing, so this also works when no list was ever created or a
// parent has already destroyed it.
void finalizeSharedGradientListFrame()
{
    delete sharedGradientList.data();
    sharedGradientList = nullptr;
}

int32_t TFrameGradientList::entryHeight() const
{
    return TFrameGradientListEntry::designHeight;
}

int32_t TFrameGradientList::clientWidth() const
{
    return std::max(ScrollBoxGradients->viewport()->width(), 1);
}

int32_t TFrameGradientList::scrollPosition() const
{
    return ScrollBoxGradients->verticalScrollBar()->value();
}

void TFrameGradientList::setScrollPosition(int32_t value)
{
    ScrollBoxGradients->verticalScrollBar()->setValue(value);
}

void TFrameGradientList::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    ScrollBoxGradients->setGeometry(rect());
    // redrawList places the rows itself, so a resize during a refill leaves them alone. Otherwise
    // the rows take the new width, and the list returns to its top.
    if (!FRefillInProgess)
        updateEntryArrangements();
}

bool TFrameGradientList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ScrollBoxGradients->viewport() && event->type() == QEvent::Wheel) {
        // Qt reports 120 units per notch of an ordinary wheel. Turning it towards the user gives
        // negative values: -240 becomes -2 notches and moves the view 120 pixels towards the end.
        const int32_t notches = static_cast<QWheelEvent *>(event)->angleDelta().y() / 120;
        if (notches < 0)
            scrollUpGradients(-notches);
        else if (notches > 0)
            scrollDownGradients(notches);
        // Consumes the event, or the scroll area would scroll by its own amount on top.
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// Deleting a row also detaches it from the container. The vector is cleared right after, so no
// pointer to a deleted row remains in it.
void TFrameGradientList::freeEntries()
{
    for (TFrameGradientListEntry *entry : FGradientListEntries)
        delete entry;
    FGradientListEntries.clear();
    FContainer->resize(FContainer->width(), 0);
}

void TFrameGradientList::initialize(TGradientCollection *gradients)
{
    if (gradients) {
        FGradients = gradients;
        // Marks matching rows that already exist, but neither builds nor repaints any; that is
        // left to redrawList.
        setSelectedGradient(gradients->selectedGradient());
    } else {
        freeEntries();
        setScrollPosition(0);
        FGradients = nullptr;
        FSelectedGradient = nullptr;
    }
}

void TFrameGradientList::placeEntry(TFrameGradientListEntry *entry, int32_t index)
{
    entry->setGeometry(0, index * entryHeight(), clientWidth(), entryHeight());
    entry->show();
}

// Matches rows to gradients in two passes, so a row keeps its gradient where possible and widgets
// are reused. With rows A, B, C and the collection now B, D, A, the first pass puts row B in slot
// 0 and row A in slot 2, and the second gives the left-over row C to D in slot 1. Were the
// collection only B, rows A and C would become hidden spares.
void TFrameGradientList::redrawList()
{
    FRefillInProgess = true;
    std::vector<TGradient *> toPlace;
    if (FGradients)
        for (int32_t i = 0; i < FGradients->getCount(); ++i)
            toPlace.push_back(FGradients->getGradient(i));
    std::vector<TFrameGradientListEntry *> unused = FGradientListEntries;
    const int32_t count = int32_t(toPlace.size());
    std::vector<TFrameGradientListEntry *> ordered(size_t(count), nullptr);

    // Entries that show a gradient still in the collection keep it, at its new place.
    for (int32_t i = 0; i < count; ++i) {
        auto it = std::find_if(unused.begin(), unused.end(),
                               [&](TFrameGradientListEntry *entry) { return entry->gradient() == toPlace[size_t(i)]; });
        if (it == unused.end())
            continue;
        ordered[size_t(i)] = *it;
        // A row taken once leaves the pool, so two slots can never share a widget.
        unused.erase(it);
        // Null marks the slot as filled, and the second pass skips it.
        toPlace[size_t(i)] = nullptr;
    }
    // The other gradients take the unused entries in order, or new ones.
    std::size_t nextUnused = 0;
    std::vector<TFrameGradientListEntry *> created;
    for (int32_t i = 0; i < count; ++i) {
        if (!toPlace[size_t(i)])
            continue;
        TFrameGradientListEntry *entry;
        if (nextUnused < unused.size()) {
            entry = unused[nextUnused++];
        } else {
            entry = new TFrameGradientListEntry(this, FContainer);
            entry->setOnGradientSelectCallback(
                [this](TGradient *gradient, Qt::MouseButton button, const TShiftState &shift) {
                    gradientSelected(gradient, button, shift);
                });
            entry->setOnGradientDoubleClickCallback([this](TGradient *gradient) {
                if (FOnGradientDoubleClickCallback)
                    FOnGradientDoubleClickCallback(gradient);
            });
            created.push_back(entry);
        }
        entry->setGradient(toPlace[size_t(i)]);
        ordered[size_t(i)] = entry;
    }
    // Entries still unused stay for later, hidden and without gradient.
    std::vector<TFrameGradientListEntry *> spare(unused.begin() + std::ptrdiff_t(nextUnused), unused.end());
    for (TFrameGradientListEntry *entry : spare) {
        entry->hide();
        entry->setGradient(nullptr);
    }
    // Rows in use come first, in collection order, and the spares follow. The placing loop below
    // relies on this when it uses the first count elements.
    FGradientListEntries = ordered;
    FGradientListEntries.insert(FGradientListEntries.end(), spare.begin(), spare.end());

    FContainer->resize(clientWidth(), count * entryHeight());
    for (int32_t i = 0; i < count; ++i) {
        TFrameGradientListEntry *entry = FGradientListEntries[size_t(i)];
        // Set before updateVisualization, which picks the row's colours from this flag.
        entry->setSelected(entry->gradient() == FSelectedGradient);
        placeEntry(entry, i);
        entry->updateVisualization();
    }
    FRefillInProgess = false;
    updateEntryVisualizations();
}

void TFrameGradientList::updateEntryVisualizations()
{
    // isVisibleTo asks whether the row would show if the container did, so rows are refreshed even
    // while the list itself is hidden; only the spares are skipped.
    for (TFrameGradientListEntry *entry : FGradientListEntries)
        if (entry->isVisibleTo(FContainer))
            entry->updateVisualization();
}

// Counts the rows in use first to size the container, then places them without gaps. Three such
// rows give a height of 168, at y 0, 56 and 112.
void TFrameGradientList::updateEntryArrangements()
{
    setScrollPosition(0);
    int32_t i = 0;
    for (TFrameGradientListEntry *entry : FGradientListEntries)
        if (entry->isVisibleTo(FContainer) && entry->gradient())
            ++i;
    FContainer->resize(clientWidth(), i * entryHeight());
    i = 0;
    for (TFrameGradientListEntry *entry : FGradientListEntries) {
        if (!entry->isVisibleTo(FContainer) || !entry->gradient())
            continue;
        placeEntry(entry, i++);
        entry->updateVisualization();
    }
}

void TFrameGradientList::scrollToActiveGradient()
{
    TFrameGradientListEntry *entry = getSelectedGradientEntry();
    if (!entry || !entry->isVisibleTo(FContainer))
        return;
    QWidget *box = ScrollBoxGradients->viewport();
    const int32_t y = box->mapFromGlobal(QCursor::pos()).y();
    // Puts the middle of the row at the pointer's height. A row at y 560 with the pointer at 100
    // gives 560 + 28 - 100 = 488; the scroll bar limits the value to its range, so rows near
    // either end may not reach the pointer. Only the vertical position is checked.
    if (y > 0 && y < box->height())
        setScrollPosition(entry->y() + entry->height() / 2 - y);
    else
        ScrollBoxGradients->ensureWidgetVisible(entry, 0, 0);
}

// Looks both gradients up in the collection by pointer, so a row whose gradient has since left it
// makes the move fail without any change. The rows are untouched; the caller has to run
// redrawList. Inside this class the name hides QWidget::move.
bool TFrameGradientList::move(TFrameGradientListEntry *source, TFrameGradientListEntry *dest)
{
    if (!FGradients || !source || !dest || source == dest || !source->gradient() || !dest->gradient() ||
        source->gradient() == dest->gradient())
        return false;
    int32_t from = -1;
    int32_t to = -1;
    for (int32_t i = 0; i < FGradients->getCount(); ++i) {
        if (FGradients->getGradient(i) == source->gradient())
            from = i;
        if (FGradients->getGradient(i) == dest->gradient())
            to = i;
    }
    if (from < 0 || to < 0)
        return false;
    FGradients->moveGradient(from, to);
    return true;
}

void TFrameGradientList::scrollUpGradients(int32_t delta)
{
    setScrollPosition(scrollPosition() + delta * scrollStep);
}

void TFrameGradientList::scrollDownGradients(int32_t delta)
{
    setScrollPosition(scrollPosition() - delta * scrollStep);
}

TFrameGradientListEntry *TFrameGradientList::getSelectedGradientEntry() const
{
    if (!FSelectedGradient)
        return nullptr;
    for (TFrameGradientListEntry *entry : FGradientListEntries)
        if (entry->gradient() == FSelectedGradient)
            return entry;
    return nullptr;
}

// A null gradient deselects all rows, and spares never count as selected. Changes flags only: the
// colours need updateEntryVisualizations, and the collection's own selection is not written here.
void TFrameGradientList::setSelectedGradient(TGradient *gradient)
{
    for (TFrameGradientListEntry *entry : FGradientListEntries)
        entry->setSelected(entry->gradient() && entry->gradient() == gradient);
    FSelectedGradient = gradient;
}

// The hidden rows stay in the vector, where the next redrawList finds them as unused and gives
// them gradients again.
void TFrameGradientList::release()
{
    for (TFrameGradientListEntry *entry : FGradientListEntries) {
        entry->hide();
        entry->setGradient(nullptr);
    }
}

// The selection and the rows are up to date before the outer callback runs, so it can already read
// the new selectedGradient.
void TFrameGradientList::gradientSelected(TGradient *gradient, Qt::MouseButton button, const TShiftState &shift)
{
    setSelectedGradient(gradient);
    updateEntryVisualizations();
    if (FOnGradientSelectCallback)
        FOnGradientSelectCallback(gradient, button, shift);
}

void TFrameGradientList::dragOverEntry(TFrameGradientListEntry *hovered)
{
    if (!hovered || !FDragScrollGranted)
        return;
    const int32_t h = hovered->height();
    // Position of the row relative to the visible box, negative when its top is scrolled out.
    const int32_t top = hovered->y() - scrollPosition();
    const int32_t boxHeight = ScrollBoxGradients->viewport()->height();
    // The row touches the top edge or starts less than one row below it. With a scroll position of
    // 60 the second row, at y 56, has top -4, so the list scrolls back by one step to 0.
    if (-h < top && top < h) {
        FDragScrollGranted = false;
        // In this list "down" lowers the scroll position and "up" raises it.
        scrollDownGradients(1);
    } else if (top > boxHeight - h * 3 / 2) {
        // For a box 320 high and rows of 56 the limit is 320 - 84 = 236, so a row whose top is at
        // 280 scrolls the list further.
        FDragScrollGranted = false;
        scrollUpGradients(1);
    }
}

void TFrameGradientList::beginEntryDrag()
{
    // Starts without permission, so the first scroll step waits for the first timer tick and a
    // short drag near an edge does not make the list jump at once.
    FDragScrollGranted = false;
    dragScrollTimer->start();
}

void TFrameGradientList::endEntryDrag()
{
    dragScrollTimer->stop();
    FDragScrollGranted = false;
}
