/*
 * Supplies what the option panels are built from: a wrapping layout, a panel base with a heading
 * above a flow of groups, and a test for UI update events. A derived panel uses addGroup and
 * createSpinEdit while it builds its controls and registerHandler to hear of later changes.
 * Measuring and placing both go through doLayout, so the height reported for a width matches the
 * rows really laid out. The panel's destructor takes back what was registered elsewhere, the track
 * bars and the event handler.
 */
#include "tools/ui/ToolOptionPanel.h"

#include "core/LanguageFile.h"
#include "core/ui/SpinEditTrackBar.h"

#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

// --- TFlowLayout --------------------------------------------------------------------------------

TFlowLayout::TFlowLayout(QWidget *parent, int spacing) : QLayout(parent), FSpacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

TFlowLayout::~TFlowLayout()
{
    for (QLayoutItem *item : FItems)
        delete item; // the layout owns its items, as every Qt layout does
}

void TFlowLayout::addItem(QLayoutItem *item)
{
    FItems.push_back(item);
}

int TFlowLayout::count() const
{
    return static_cast<int>(FItems.size());
}

QLayoutItem *TFlowLayout::itemAt(int index) const
{
    // An index past the end gives null, which is how Qt finds the end when it walks over a
    // layout's items.
    return index >= 0 && index < count() ? FItems[static_cast<size_t>(index)] : nullptr;
}

QLayoutItem *TFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem *item = FItems[static_cast<size_t>(index)];
    // With the list entry goes the ownership: the caller must delete the item, as the destructor
    // no longer sees it.
    FItems.erase(FItems.begin() + index);
    return item;
}

Qt::Orientations TFlowLayout::expandingDirections() const
{
    return {};
}

int TFlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), true);
}

QSize TFlowLayout::minimumSize() const
{
    // As wide as the widest group, as high as all groups in one column.
    QSize size;
    for (QLayoutItem *item : FItems)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (QLayoutItem *item : FItems) {
        if (item->isEmpty())
            continue;
        width += item->sizeHint().width() + FSpacing;
        height = std::max(height, item->sizeHint().height());
    }
    return {width, height};
}

void TFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

int TFlowLayout::doLayout(const QRect &rect, bool testOnly) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem *item : FItems) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint().expandedTo(item->minimumSize());
        // The first item of a row stays even when it is wider than the area, else an empty row
        // would come before it. right() is the last column inside, hence the + 1. In a width of
        // 100 with spacing 6, items 40 wide go to x 0 and 46, and the third, which would reach
        // from 92 to 132, wraps.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + FSpacing;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + FSpacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y() + m.bottom();
}

// --- TFrameOptionPanel --------------------------------------------------------------------------

TFrameOptionPanel::TFrameOptionPanel(QWidget *parent, const QString &heading) : QWidget(parent)
{
    // An option panel: its components' language-file keys carry its class name.
    setProperty(languageTextRootProperty, true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 4);
    layout->setSpacing(4);
    panelHeading = new QLabel(heading, this);
    panelHeading->setObjectName(QStringLiteral("panelHeading"));
    panelHeading->setEnabled(false);
    QFont font = panelHeading->font();
    font.setBold(true);
    panelHeading->setFont(font);
    layout->addWidget(panelHeading);
    flowPanel = new QWidget(this);
    flowPanel->setObjectName(QStringLiteral("flowPanel"));
    // The layout attaches itself to flowPanel, where addGroup finds it again through layout().
    new TFlowLayout(flowPanel, 6);
    layout->addWidget(flowPanel, 1);
}

TFrameOptionPanel::~TFrameOptionPanel()
{
    // The spin boxes are child widgets and are deleted only after this body, so the pointers still
    // hold here.
    for (QSpinBox *spinEdit : FTrackBarSpinEdits)
        removeSpinEditTrackBar(spinEdit);
    // The handler refers to this panel: it must not outlive it in the queue.
    if (FHandler != nullptr && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FHandler);
}

QWidget *TFrameOptionPanel::addGroup(const QString &objectName)
{
    auto *group = new QWidget(flowPanel);
    group->setObjectName(objectName);
    auto *layout = new QVBoxLayout(group);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    flowPanel->layout()->addWidget(group);
    return group;
}

QSize TFrameOptionPanel::minimumSizeHint() const
{
    // Never narrower than the widest option group; as high as the groups need at that width.
    const QMargins m = layout()->contentsMargins();
    const int width = flowPanel->layout()->minimumSize().width() + m.left() + m.right();
    const int current = std::max(this->width(), width);
    // Measured at the larger of the present and the least width, since a wider panel may need
    // fewer rows.
    const int height = layout()->totalHeightForWidth(current);
    return {width, height};
}

QSize TFrameOptionPanel::sizeHint() const
{
    return minimumSizeHint();
}

void TFrameOptionPanel::registerHandler(std::unique_ptr<TAppEventHandler> handler)
{
    // Only one handler is remembered. A second call would replace the pointer, and the destructor
    // would then leave the first handler in the queue.
    if (isAppEventQueueInitialized())
        FHandler = appEventQueue().addHandler(std::move(handler));
}

void TFrameOptionPanel::postUiUpdate(TUiUpdateElementsSet elements)
{
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(this, elements));
}

QSpinBox *TFrameOptionPanel::createSpinEdit(QWidget *parent, const QString &objectName, int32_t minimum,
                                            int32_t maximum, int32_t value, int32_t maxLength)
{
    auto *spinEdit = new QSpinBox(parent);
    spinEdit->setObjectName(objectName);
    // The range comes first: a new QSpinBox allows 0 to 99, so a starting value of 100 would be
    // cut to 99.
    spinEdit->setRange(minimum, maximum);
    spinEdit->setValue(value);
    if (maxLength > 0)
        if (auto *edit = spinEdit->findChild<QLineEdit *>())
            edit->setMaxLength(maxLength);
    addSpinEditTrackBar(spinEdit);
    FTrackBarSpinEdits.push_back(spinEdit);
    return spinEdit;
}

bool isUiUpdateWith(TAppEvent &event, std::initializer_list<TUiUpdateElements> elements, const void *notFrom)
{
    auto *update = dynamic_cast<TUiUpdateEvent *>(&event);
    // Another kind of event makes the cast give null. With notFrom set, a panel ignores the
    // updates it sent itself and does not reload its controls from its own change.
    if (update == nullptr || (notFrom != nullptr && update->sender() == notFrom))
        return false;
    for (TUiUpdateElements element : elements)
        if (update->elements().contains(element))
            return true;
    return false;
}
