/*
 * Renders SVG sheets of square cells into pixmaps, icons and mouse cursors and hands them to
 * widgets by cell number. A button's request goes from assignIcon through icon or multiStateIcon
 * to pixmap, which caches per number and ratio, and on to image, which cuts the cell from a sheet
 * cached per cell side. Objects with an "iconIndex" property get their icon when
 * followIconIndexProperties visits them and again from an event filter at each change.
 * TDlgVisualResources builds all cursors in its constructor, so later lookups only read finished
 * lists. The shared instance exists only after setVisualResources.
 */
#include "core/ui/VisualResources.h"

#include "core/MessageProcessingTimer.h"
#include "core/Preferences.h"
#include "core/ui/UiUtils.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

const char *const iconIndexProperty = "iconIndex";

// A whole number can serve as a map key where a floating-point ratio compares badly: 1.25 becomes
// 125. Ratios that round to the same hundredth share one cached pixmap.
int32_t ratioKey(qreal devicePixelRatio)
{
    return int32_t(std::lround(devicePixelRatio * 100.0));
}

// Rounds to the nearest pixel: 13 at 1.25 is 16.25 and gives 16. The lower bound of 1 keeps
// image() from creating an empty picture.
int32_t devicePixels(int32_t logical, qreal devicePixelRatio)
{
    return std::max<int32_t>(1, int32_t(std::lround(logical * devicePixelRatio)));
}

} // namespace

// Re-assigns the icon of a button or menu item when its "iconIndex" property changes.
class TIconHandler::TIconIndexFollower : public QObject {
public:
    explicit TIconIndexFollower(const TIconHandler *handler) : FHandler(handler) {}

    // Qt sends DynamicPropertyChange after the new value is stored, so applyIndexProperty can read
    // it from the object. Returning false lets the event go on to the object itself.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::DynamicPropertyChange &&
            static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == iconIndexProperty)
            FHandler->applyIndexProperty(watched);
        return false;
    }

private:
    // Not owned. The handler owns this follower through FFollower, so the pointer is valid for as
    // long as the filter exists.
    const TIconHandler *FHandler;
};

// ---- TIconHandler ------------------------------------------------------------------------------

TIconHandler::TIconHandler(const QString &sheetFile, int32_t sourceCellSize, double scaling)
    : FSheetFile(sheetFile), FSourceCellSize(std::max<int32_t>(1, sourceCellSize)), FScaling(scaling)
{
    FCellSize = scaledCellSize(FSourceCellSize, scaling);
    FFollower = std::make_unique<TIconIndexFollower>(this);
    // The renderer is kept only if the sheet holds at least one whole cell. A non-null FRenderer
    // therefore means that FColumns is above 0, which image() relies on when it divides by it.
    auto renderer = std::make_unique<QSvgRenderer>();
    if (!sheetFile.isEmpty() && renderer->load(sheetFile) && renderer->isValid()) {
        const QRectF box = renderer->viewBoxF();
        FColumns = int32_t(box.width()) / FSourceCellSize;
        FRows = int32_t(box.height()) / FSourceCellSize;
        if (FColumns > 0 && FRows > 0)
            FRenderer = std::move(renderer);
        else
            FColumns = FRows = 0;
    }
}

// Defined here because the header only declares QSvgRenderer and TIconIndexFollower, and
// unique_ptr needs the complete types to delete them.
TIconHandler::~TIconHandler() = default;

int32_t TIconHandler::scaledCellSize(int32_t sourceCellSize, double scaling)
{
    if (scaling >= 0.9 && scaling <= 1.1)
        return sourceCellSize;
    // Truncates and does not round: 13 at 1.5 is 19.5 and gives 19. The bound of 1 covers factors
    // so small that nothing would be left.
    return std::max<int32_t>(1, int32_t(std::trunc(sourceCellSize * scaling)));
}

QImage TIconHandler::image(int32_t index, qreal devicePixelRatio) const
{
    if (devicePixelRatio <= 0)
        devicePixelRatio = 1.0;
    const int32_t side = devicePixels(FCellSize, devicePixelRatio);
    QImage result(side, side, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    if (FRenderer && index >= 0 && index < count()) {
        // The whole sheet is rendered once per cell side, then cut: the cells fall on whole
        // pixels at any side, and drawing one cell costs as much as drawing the sheet.
        auto found = FSheetImages.find(side);
        if (found == FSheetImages.end()) {
            // The scale comes from the rounded side, not from scaling times ratio, so a cell
            // covers exactly side pixels. Cells of 13 units at a side of 19 are scaled by 19/13,
            // and the fourth cell starts at pixel 57.
            const double scale = double(side) / FSourceCellSize;
            const QSizeF drawn = FRenderer->viewBoxF().size() * scale;
            QImage sheet(int(std::ceil(drawn.width())), int(std::ceil(drawn.height())),
                         QImage::Format_ARGB32_Premultiplied);
            sheet.fill(Qt::transparent);
            QPainter painter(&sheet);
            FRenderer->render(&painter, QRectF(QPointF(0, 0), drawn));
            // The painter has to let go of the image before the image is moved into the cache.
            painter.end();
            found = FSheetImages.emplace(side, std::move(sheet)).first;
        }
        // Numbers run along the rows: with 10 columns and a side of 48, index 13 is column 3 of
        // row 1 and is cut at (144, 48).
        result = found->second.copy((index % FColumns) * side, (index / FColumns) * side, side, side);
    }
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

// Gives a null pixmap, not a transparent one, for an index without a cell, which lets icon() and
// multiStateIcon() leave it out. Entries stay cached for the life of the handler; the copies
// handed out share their pixel data.
QPixmap TIconHandler::pixmap(int32_t index, qreal devicePixelRatio) const
{
    if (!FRenderer || index < 0 || index >= count())
        return QPixmap();
    if (devicePixelRatio <= 0)
        devicePixelRatio = 1.0;
    const auto key = std::make_pair(index, ratioKey(devicePixelRatio));
    auto found = FPixmapCache.find(key);
    if (found != FPixmapCache.end())
        return found->second;
    QPixmap result = QPixmap::fromImage(image(index, devicePixelRatio));
    result.setDevicePixelRatio(devicePixelRatio);
    FPixmapCache.emplace(key, result);
    return result;
}

std::vector<qreal> TIconHandler::iconDevicePixelRatios()
{
    // Each ratio is listed once, so no picture is added to an icon twice: screens at 1 and 1.5
    // give 1, 2, 1.5. Icons built earlier do not learn of a screen attached later.
    std::vector<qreal> ratios{1.0, 2.0};
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        for (const QScreen *screen : QGuiApplication::screens())
            if (std::find(ratios.begin(), ratios.end(), screen->devicePixelRatio()) == ratios.end())
                ratios.push_back(screen->devicePixelRatio());
    return ratios;
}

QIcon TIconHandler::icon(int32_t index) const
{
    QIcon result;
    for (qreal ratio : iconDevicePixelRatios()) {
        const QPixmap cell = pixmap(index, ratio);
        if (cell.isNull())
            continue;
        // Every mode explicitly: otherwise the style derives a greyed or tinted picture.
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Disabled, QIcon::Selected})
            for (QIcon::State state : {QIcon::Off, QIcon::On})
                result.addPixmap(cell, mode, state);
    }
    return result;
}

// Only the base cell is required. For base 8 the cells are 8 to 11; one that lies past the end of
// the sheet is skipped, and QIcon then finds its own substitute for that state.
QIcon TIconHandler::multiStateIcon(int32_t baseIndex) const
{
    QIcon result;
    for (qreal ratio : iconDevicePixelRatios()) {
        const QPixmap normal = pixmap(baseIndex, ratio);
        if (normal.isNull())
            continue;
        const QPixmap hot = pixmap(baseIndex + 1, ratio);
        const QPixmap disabled = pixmap(baseIndex + 2, ratio);
        const QPixmap pressed = pixmap(baseIndex + 3, ratio);
        result.addPixmap(normal, QIcon::Normal, QIcon::Off);
        if (!hot.isNull())
            result.addPixmap(hot, QIcon::Active, QIcon::Off);
        if (!disabled.isNull()) {
            result.addPixmap(disabled, QIcon::Disabled, QIcon::Off);
            result.addPixmap(disabled, QIcon::Disabled, QIcon::On);
        }
        if (!pressed.isNull()) {
            result.addPixmap(pressed, QIcon::Selected, QIcon::Off);
            result.addPixmap(pressed, QIcon::Normal, QIcon::On);
            result.addPixmap(pressed, QIcon::Active, QIcon::On);
            result.addPixmap(pressed, QIcon::Selected, QIcon::On);
        }
    }
    return result;
}

void TIconHandler::assignIcon(QToolButton *button, int32_t index) const
{
    if (!button)
        return;
    button->setIcon(multiStateIcon(index));
    // Without this the style's default icon size applies, which need not match the cell.
    button->setIconSize(QSize(FCellSize, FCellSize));
}

void TIconHandler::assignIcon(QPushButton *button, int32_t index) const
{
    if (!button)
        return;
    button->setIcon(icon(index));
    button->setIconSize(QSize(FCellSize, FCellSize));
}

void TIconHandler::assignIcon(QLabel *picture, int32_t index) const
{
    if (!picture)
        return;
    // A label holds one pixmap, not an icon with several, so the ratio is settled at this moment.
    // An index without a cell clears the label.
    const qreal ratio = picture->devicePixelRatioF() > 0 ? picture->devicePixelRatioF() : 1.0;
    picture->setPixmap(pixmap(index, ratio));
}

void TIconHandler::assignIcon(QImage &surface, int32_t index, qreal devicePixelRatio) const
{
    surface = image(index, devicePixelRatio);
}

void TIconHandler::assignIcon(QTabWidget *tabs, int32_t tab, int32_t index) const
{
    if (!tabs || tab < 0 || tab >= tabs->count())
        return;
    tabs->setTabIcon(tab, icon(index));
    tabs->setIconSize(QSize(FCellSize, FCellSize));
}

void TIconHandler::assignIcon(QAction *item, int32_t index) const
{
    if (item)
        item->setIcon(icon(index));
}

// Reads the number from the object and picks the overload by its type: a tool button gets the four
// states, an action one picture, other types nothing. A removed property or a value that is no
// number leaves the present icon alone.
void TIconHandler::applyIndexProperty(QObject *target) const
{
    bool valid = false;
    const int32_t index = target->property(iconIndexProperty).toInt(&valid);
    if (!valid)
        return;
    if (auto *button = qobject_cast<QToolButton *>(target)) {
        assignIcon(button, index);
        // A button whose number has no cell keeps its text, as it would otherwise show nothing.
        if (!button->icon().isNull())
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    } else if (auto *item = qobject_cast<QAction *>(target)) {
        assignIcon(item, index);
    }
}

void TIconHandler::followIconIndexProperties(QObject *root) const
{
    if (!root)
        return;
    std::vector<QObject *> targets{root};
    for (QObject *child : root->findChildren<QObject *>())
        targets.push_back(child);
    // Menus a button opens and actions a widget carries are not always its children.
    std::vector<QObject *> extra;
    for (QObject *object : targets)
        if (auto *widget = qobject_cast<QWidget *>(object)) {
            for (QAction *action : widget->actions())
                extra.push_back(action);
            if (auto *button = qobject_cast<QToolButton *>(widget); button && button->menu())
                for (QAction *action : button->menu()->actions())
                    extra.push_back(action);
        }
    targets.insert(targets.end(), extra.begin(), extra.end());
    // An action can turn up as a child, on a widget and in a menu. Sorting by address puts equal
    // pointers side by side, so unique leaves each object once.
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    for (QObject *target : targets) {
        // Only objects that carry the property now are followed; one that gets it later needs
        // another call. Calling again is harmless, since the filter is taken off before it is
        // installed.
        if (!target->property(iconIndexProperty).isValid())
            continue;
        applyIndexProperty(target);
        target->removeEventFilter(FFollower.get());
        target->installEventFilter(FFollower.get());
    }
}

// ---- TDlgVisualResources ----------------------------------------------------------------------

namespace {

struct TSheetDefinition {
    const char *fileName;
    int32_t cellSize;
};

// In loading order.
constexpr std::array<TSheetDefinition, 6> sheetDefinitions{{
    {"icons.multi-32x32.svg", 32},
    {"icons.multi-20x20.svg", 20},
    {"icons.single-16x16.svg", 16},
    {"icons.multi-16x16.svg", 16},
    {"icons.single-13x13.svg", 13},
    {"cursors.32x32.svg", 32},
}};

// Created on first use, so it does not depend on the order in which static objects of other files
// are built.
std::unique_ptr<TDlgVisualResources> &visualResourcesInstance()
{
    static std::unique_ptr<TDlgVisualResources> instance;
    return instance;
}

const TCursorMasks &emptyMasks()
{
    static const TCursorMasks empty;
    return empty;
}

} // namespace

QString TDlgVisualResources::sheetFileName(int32_t sheet)
{
    if (sheet < 0 || sheet >= int32_t(sheetDefinitions.size()))
        return QString();
    return QString::fromLatin1(sheetDefinitions[std::size_t(sheet)].fileName);
}

TDlgVisualResources::TDlgVisualResources(const QString &programFolder, double scaling, bool doubleCursorSize,
                                         qreal cursorDevicePixelRatio)
{
    QString folder = programFolder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    folder += QStringLiteral("icons/");
    // Ties a handler to its sheet by position in sheetDefinitions, which gives both the file name
    // and the cell size. Reordering that table means changing the numbers below as well.
    auto sheet = [&](int32_t i, double factor) {
        const QString file = folder + sheetFileName(i);
        return std::make_unique<TIconHandler>(file, sheetDefinitions[std::size_t(i)].cellSize, factor);
    };
    iconHandler32x32 = sheet(0, scaling);
    iconHandlerSingle13x13 = sheet(4, scaling);
    iconHandlerMulti20x20 = sheet(1, scaling);
    iconHandlerSingle16x16 = sheet(2, scaling);
    iconHandlerMulti16x16 = sheet(3, scaling);
    // Factor 1 keeps the cell at 32 on every monitor, which FCursorSize counts on. This handler
    // must exist before buildCursors, which draws from it.
    iconHandlerCursors32x32 = sheet(5, 1.0);
    buildCursors(doubleCursorSize, cursorDevicePixelRatio);
}

TDlgVisualResources::~TDlgVisualResources()
{
    iconHandler32x32.reset();
    iconHandlerSingle13x13.reset();
    iconHandlerMulti20x20.reset();
    iconHandlerSingle16x16.reset();
    iconHandlerMulti16x16.reset();
    iconHandlerCursors32x32.reset();
}

// The ratio comes from the form's screen, else from the primary screen, else it is 1. The cursor
// preference is read here once, so a later change needs a new object.
std::unique_ptr<TDlgVisualResources> TDlgVisualResources::create(const QWidget *form)
{
    const double scaling = form ? double(getMonitorDpiScale(form)) : 1.0;
    qreal ratio = 1.0;
    if (form && form->screen())
        ratio = form->screen()->devicePixelRatio();
    else if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QGuiApplication::primaryScreen())
        ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    return std::make_unique<TDlgVisualResources>(programFolder(), scaling, preferences.doubleCoursorSize, ratio);
}

// Turns cell number - 1 into cursor number. At ratio 2 a cell is 64 pixels wide, doubled 128, and
// shown at 64 logical pixels. A number without a cell still gets an entry, made from a transparent
// picture, so later numbers do not shift.
void TDlgVisualResources::buildCursors(bool doubleCursorSize, qreal devicePixelRatio)
{
    // Cursor pictures are drawn on whole pixels, so a whole ratio keeps every colour exact.
    const int32_t ratio = std::max<int32_t>(1, int32_t(std::lround(devicePixelRatio)));
    FCursorSize = doubleCursorSize ? 64 : 32;
    FCursors.clear();
    FCursorMasks.clear();
    for (int32_t number = 1; number <= cursorCount; ++number) {
        QImage surface;
        iconHandlerCursors32x32->assignIcon(surface, number - 1, qreal(ratio));
        // The cell arrives with premultiplied colours; this format has plain ones, with each pixel
        // in one 32-bit value as the copy below expects.
        surface = surface.convertToFormat(QImage::Format_ARGB32);
        int32_t width = surface.width();
        int32_t height = surface.height();
        std::vector<uint32_t> pixels(std::size_t(width) * std::size_t(height));
        for (int32_t y = 0; y < height; ++y) {
            const auto *line = reinterpret_cast<const uint32_t *>(surface.constScanLine(y));
            std::copy(line, line + width, pixels.begin() + std::ptrdiff_t(y) * width);
        }
        if (doubleCursorSize) {
            pixels = doubleCursorPicture(pixels.data(), width, height);
            width *= 2;
            height *= 2;
        }
        TCursorMasks masks = buildCursorMasks(pixels.data(), width, height);
        const std::vector<uint32_t> shown = cursorDisplayPixels(masks);
        QImage picture(width, height, QImage::Format_ARGB32);
        for (int32_t y = 0; y < height; ++y)
            std::copy(shown.begin() + std::ptrdiff_t(y) * width, shown.begin() + std::ptrdiff_t(y + 1) * width,
                      reinterpret_cast<uint32_t *>(picture.scanLine(y)));
        QPixmap pixmap = QPixmap::fromImage(picture);
        pixmap.setDevicePixelRatio(ratio);
        // The masks give the hot spot in device pixels, while QCursor wants logical ones: 20 at
        // ratio 2 becomes 10. The masks are moved away only after this use.
        FCursors.emplace_back(pixmap, masks.hotSpotX / ratio, masks.hotSpotY / ratio);
        FCursorMasks.push_back(std::move(masks));
    }
}

QCursor TDlgVisualResources::cursor(int32_t number) const
{
    if (number < 1 || number > int32_t(FCursors.size()))
        return QCursor(Qt::ArrowCursor);
    return FCursors[std::size_t(number - 1)];
}

// The reference points into this object, or to a static empty value, and must not be kept beyond
// the life of the resources.
const TCursorMasks &TDlgVisualResources::cursorMasks(int32_t number) const
{
    if (number < 1 || number > int32_t(FCursorMasks.size()))
        return emptyMasks();
    return FCursorMasks[std::size_t(number - 1)];
}

TDlgVisualResources *visualResources()
{
    return visualResourcesInstance().get();
}

// Destroys the previous object, so pointers obtained earlier from visualResources() must no longer
// be used.
void setVisualResources(std::unique_ptr<TDlgVisualResources> resources)
{
    visualResourcesInstance() = std::move(resources);
}

QCursor programCursor(int32_t number)
{
    if (TDlgVisualResources *resources = visualResources())
        return resources->cursor(number);
    return QCursor(Qt::ArrowCursor);
}
