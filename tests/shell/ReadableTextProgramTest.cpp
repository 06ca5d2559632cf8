#include "../ProgramFixture.h"

#include "commands/ui/DlgColorImport.h"
#include "commands/ui/DlgEditGradient.h"
#include "commands/ui/DlgProjectPresetEdit.h"
#include "core/Notifications.h"
#include "core/ui/NotificationForm.h"
#include "core/ui/ReadableColors.h"
#include "fileio/ui/DlgAnimStrip.h"
#include "image/BitmapStatistics.h"
#include "image/Gradient.h"
#include "project/ProjectConfigurations.h"
#include "shell/ui/DlgAboutBox.h"
#include "shell/ui/UiStyle.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHash>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTextDocumentFragment>

#include <list>

namespace {

// What one text shows, as rendered: its colour and the colour under it.
struct TLabelReading {
    QString name;
    QString text;
    QColor textColor;
    QColor background;
    double ratio = 0;
};

// Where a widget draws its text, in its own coordinates, and the text; an empty text for a widget
// that shows none (a picture, an icon-only button). A line of plain text is measured; a wrapped
// or rich text is taken where the widget may draw it.
std::pair<QRect, QString> shownText(QWidget &widget)
{
    QStyle *style = widget.style();
    const auto line = [&](const QRect &room, int alignment, const QString &text) {
        return std::pair{style->itemTextRect(widget.fontMetrics(), room, alignment | Qt::TextShowMnemonic,
                                             widget.isEnabled(), text)
                             .intersected(room),
                         text};
    };
    if (auto *label = qobject_cast<QLabel *>(&widget)) {
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                          -label->margin());
        if (label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
            return {room, QTextDocumentFragment::fromHtml(label->text()).toPlainText()};
        if (label->wordWrap() || label->text().contains(QLatin1Char('\n')))
            return {room, label->text()};
        return line(room, int(label->alignment()), label->text());
    }
    if (auto *box = qobject_cast<QGroupBox *>(&widget)) {
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.lineWidth = 1;
        option.midLineWidth = 0;
        option.textAlignment = box->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (box->isCheckable())
            option.subControls |= QStyle::SC_GroupBoxCheckBox;
        if (box->isFlat())
            option.features |= QStyleOptionFrame::Flat;
        return {style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box), box->title()};
    }
    if (qobject_cast<QCheckBox *>(&widget) || qobject_cast<QRadioButton *>(&widget)) {
        auto &button = static_cast<QAbstractButton &>(widget);
        QStyleOptionButton option;
        option.initFrom(&button);
        option.text = button.text();
        option.icon = button.icon();
        option.iconSize = button.iconSize();
        const QRect room = style->subElementRect(
            qobject_cast<QCheckBox *>(&widget) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &option,
            &button);
        return button.icon().isNull() ? line(room, Qt::AlignLeft | Qt::AlignVCenter, button.text())
                                      : std::pair{room, button.text()};
    }
    if (auto *push = qobject_cast<QPushButton *>(&widget)) {
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        const QRect room = style->subElementRect(QStyle::SE_PushButtonContents, &option, push);
        return push->icon().isNull() ? line(room, Qt::AlignCenter, push->text()) : std::pair{room, push->text()};
    }
    if (auto *tool = qobject_cast<QToolButton *>(&widget)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            return {};
        const QRect room = tool->rect().adjusted(2, 2, -2, -2);
        return tool->icon().isNull() ? line(room, Qt::AlignCenter, tool->text()) : std::pair{room, tool->text()};
    }
    return {};
}

// Takes from the region (in the widget's coordinates) what the widget covers where it lies over
// it: a control or a panel that paints its background covers its whole rectangle; a plain
// container or a see-through hit area covers only what its children cover.
void subtractCover(QRegion &region, QWidget &widget, QWidget &cover)
{
    if (!cover.isVisible() || cover.isWindow())
        return;
    const bool container = cover.metaObject() == &QWidget::staticMetaObject ||
                           cover.testAttribute(Qt::WA_TranslucentBackground) ||
                           cover.testAttribute(Qt::WA_NoSystemBackground);
    if (!container || cover.autoFillBackground()) {
        region -= QRect(widget.mapFrom(widget.window(), cover.mapTo(widget.window(), QPoint())), cover.size());
        return;
    }
    for (QObject *child : cover.children())
        if (auto *inner = qobject_cast<QWidget *>(child))
            subtractCover(region, widget, *inner);
}

// The part of the widget the window shows: not cut off by its parents, nor covered by a widget
// stacked above it or above one of its parents (a panel centred over a narrow strip).
QRegion uncoveredRegion(QWidget &widget, QWidget &window)
{
    QRegion region = widget.visibleRegion();
    for (QWidget *child = &widget; child != &window && child->parentWidget(); child = child->parentWidget()) {
        const QObjectList &siblings = child->parentWidget()->children();
        for (qsizetype i = siblings.indexOf(child) + 1; i < siblings.size(); ++i)
            if (auto *above = qobject_cast<QWidget *>(siblings[i]))
                subtractCover(region, widget, *above);
    }
    return region;
}

// The number of pixels in the region.
int64_t areaOf(const QRegion &region)
{
    int64_t area = 0;
    for (const QRect &part : region)
        area += int64_t(part.width()) * part.height();
    return area;
}

// Reads every shown text of the window (labels, check box and radio button texts, group box
// titles, button texts) from the window's rendered pixels: the colour met most often where the
// text is drawn is what lies under it, and the pixel that stands out from it most is the text
// itself (the edges of glyphs are blends, so this errs on the side of too little contrast, never
// too much; an icon beside the text errs the other way).
std::vector<TLabelReading> readLabels(QWidget &window)
{
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const double ratio = shot.devicePixelRatio();
    std::vector<TLabelReading> readings;
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        // A disabled text is greyed on purpose. The window's tool windows are windows of their
        // own: they are not in its picture.
        if (widget->window() != &window || !widget->isVisible() || !widget->isEnabled())
            continue;
        const auto [area, text] = shownText(*widget);
        if (text.trimmed().isEmpty() || area.isEmpty())
            continue;
        // A text cut off at the window's edge or covered for the most part by another control
        // (a narrow window) reads no better in any colour: only a text shown for the most part is
        // judged.
        const QRegion shown = uncoveredRegion(*widget, window).intersected(area);
        if (areaOf(shown) * 2 < int64_t(area.width()) * area.height())
            continue;
        const QPoint offset = widget->mapTo(&window, QPoint());
        QHash<QRgb, int> counts;
        for (const QRect &part : shown) {
            const QRect contents = part.translated(offset);
            const QRect pixels = QRect(int(contents.x() * ratio), int(contents.y() * ratio),
                                       int(contents.width() * ratio), int(contents.height() * ratio))
                                     .intersected(shot.rect());
            for (int y = pixels.top(); y <= pixels.bottom(); ++y)
                for (int x = pixels.left(); x <= pixels.right(); ++x)
                    ++counts[shot.pixel(x, y)];
        }
        if (counts.isEmpty())
            continue;
        QRgb background = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                background = it.key();
            }
        const QString name = widget->objectName().isEmpty()
                                 ? QString::fromLatin1(widget->metaObject()->className())
                                 : widget->objectName();
        TLabelReading reading{name, text.left(40), QColor(background), QColor(background), 1.0};
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (const double r = contrastRatio(QColor(it.key()), QColor(background)); r > reading.ratio) {
                reading.ratio = r;
                reading.textColor = QColor(it.key());
            }
        readings.push_back(reading);
    }
    return readings;
}

// The texts of the window that do not read at the contrast text needs; empty when all do.
QStringList unreadableLabels(QWidget &window)
{
    QStringList unreadable;
    for (const TLabelReading &reading : readLabels(window))
        if (reading.ratio < minimumTextContrast)
            unreadable << QStringLiteral("%1 \"%2\": %3 on %4, %5:1")
                              .arg(reading.name, reading.text, reading.textColor.name(), reading.background.name())
                              .arg(reading.ratio, 0, 'f', 2);
    return unreadable;
}

// The program started in the dark style (the default) or the light one.
class ReadableTextTest : public ProgramLifetimeTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        FStyle = QApplication::style()->name();
        FPalette = QApplication::palette();
        ProgramLifetimeTest::SetUp();
    }
    void beforeMainWindow() override
    {
        preferences.useDarkSkin = GetParam();
        applyUiStyle();
    }
    void TearDown() override
    {
        ProgramLifetimeTest::TearDown();
        QApplication::setStyle(QStyleFactory::create(FStyle));
        QApplication::setPalette(FPalette);
        preferences.useDarkSkin = false;
        applyUiStyle();
    }

    // The notification window the program shows for a hint of this kind.
    static QWidget *notification(TNotificationKind kind)
    {
        showNotification(QStringLiteral("Hold Shift to draw straight lines from the last point."), kind, false,
                         QString(), QString(), 60000);
        for (QWidget *window : QApplication::topLevelWidgets())
            if (qobject_cast<TDlgNotification *>(window) && window->isVisible())
                return window;
        return nullptr;
    }

    // The colour-import dialog for a source whose colour 1 is the project's, or a colour the
    // project lacks (optionally the source's transparent colour).
    QWidget *colorImport(bool lacking, bool transparent)
    {
        TProject *project = currentProject;
        if (!project)
            return nullptr;
        // The dialog borrows the source's palette and statistics while it is open.
        TRGBTable8 &colors = FSourcePalettes.emplace_back(*project->getFramePlane(1, fctIndexedColor)->getRgbTablePtr());
        if (lacking)
            colors[1] = TRGBTableEntry{1, 2, 3, 0};
        TFrame source;
        if (!source.resize(2, 1))
            return nullptr;
        source.setPixel(0, 0, 1);
        source.setPixel(1, 0, 2);
        TBitmapStatistics &statistics = FSourceStatistics.emplace_back();
        statistics.update(&source);
        if (transparent)
            statistics.setTransparentColor(1);
        auto dialog = std::make_unique<TDlgColorImport>(FForm.get(), project);
        dialog->prepare(colors, statistics);
        return keep(std::move(dialog));
    }

    QWidget *animStripLayout(int32_t rows)
    {
        auto dialog = std::make_unique<TDlgAnimStripLayout>(FForm.get());
        dialog->frameCount = 12;
        dialog->show();
        dialog->SpinEditRows->setValue(rows);
        return keep(std::move(dialog));
    }

    QWidget *animStripSizeThatDoesNotDivide()
    {
        auto dialog = std::make_unique<TDlgAnimStripSize>(FForm.get());
        dialog->animStripWidth = 100;
        dialog->animStripHeight = 30;
        dialog->show();
        dialog->SpinEditColumns->setValue(3);
        return keep(std::move(dialog));
    }

    QWidget *gradientWithTwiceTheSameColour()
    {
        auto dialog = std::make_unique<TDlgEditGradient>(FForm.get(), currentProject, false);
        FGradient = std::make_unique<TGradient>(fctIndexedColor);
        for (const int32_t index : {4, 9, 4}) {
            TGradientSlot *slot = FGradient->addSlot();
            slot->paletteIndex = index;
            slot->isKeyIndex = true;
        }
        dialog->setGradient(FGradient.get());
        dialog->show();
        return keep(std::move(dialog));
    }

    QWidget *builtInPreset()
    {
        auto dialog = std::make_unique<TDlgProjectPresetEdit>(FForm.get());
        dialog->selectedPreset->id = TProjectPreset::standardPresetId;
        dialog->selectedPreset->title = QStringLiteral("Standard");
        return keep(std::move(dialog));
    }

    // The window as it stands and on each page of its tab bars, the pages a page shows among
    // them: each shown text reads. The project tabs are left alone (they switch projects).
    void checkPages(QWidget &window, QSet<QTabBar *> walked)
    {
        EXPECT_FALSE(readLabels(window).empty());
        const QStringList unreadable = unreadableLabels(window);
        EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join(QLatin1Char('\n')).toStdString();
        for (QTabBar *found : window.findChildren<QTabBar *>()) {
            const QPointer<QTabBar> tabs = found;
            if (walked.contains(found) || tabs == FForm->projectTabs() || tabs->window() != &window ||
                !tabs->isVisible() || !tabs->isEnabled())
                continue;
            walked.insert(found);
            const int before = tabs->currentIndex();
            for (int index = 0; tabs && index < tabs->count(); ++index) {
                if (index == before || !tabs->isTabEnabled(index) || !tabs->isTabVisible(index))
                    continue;
                SCOPED_TRACE(tabs->tabText(index).toStdString());
                tabs->setCurrentIndex(index);
                letTimePass(1);
                checkPages(window, walked);
            }
            if (tabs) {
                tabs->setCurrentIndex(before);
                letTimePass(1);
            }
        }
    }

    QWidget *keep(std::unique_ptr<QWidget> window)
    {
        FWindows.push_back(std::move(window));
        return FWindows.back().get();
    }

    std::vector<std::unique_ptr<QWidget>> FWindows;
    std::list<TRGBTable8> FSourcePalettes;
    std::list<TBitmapStatistics> FSourceStatistics;
    std::unique_ptr<TGradient> FGradient;
    QString FStyle;
    QPalette FPalette;
};

// Every window that colours some of its text or backgrounds itself: each shown label reads at
// 4.5:1 at least against what lies under it, in the dark style and in the light one.
TEST_P(ReadableTextTest, EveryLabelOfTheWindowsWithColoursOfTheirOwnReads)
{
    ASSERT_NE(open(writeProject(QStringLiteral("colours.klp"), 32, 32, 1)), nullptr);
    struct TCase {
        const char *window;
        std::function<QWidget *()> open;
    };
    const TCase cases[] = {
        {"information notification", [] { return notification(nkInfo); }},
        {"warning notification", [] { return notification(nkWarning); }},
        {"error notification", [] { return notification(nkError); }},
        {"sprite-sheet rows filling whole rows", [this] { return animStripLayout(4); }},
        {"sprite-sheet rows leaving a row short", [this] { return animStripLayout(5); }},
        {"sprite-sheet size that does not divide", [this] { return animStripSizeThatDoesNotDivide(); }},
        {"colour import, nothing missing", [this] { return colorImport(false, false); }},
        {"colour import, a colour missing", [this] { return colorImport(true, false); }},
        {"colour import, the transparent colour missing", [this] { return colorImport(true, true); }},
        {"gradient with a colour twice", [this] { return gradientWithTwiceTheSameColour(); }},
        {"built-in project preset", [this] { return builtInPreset(); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.window);
        // The notification window deletes itself when it closes.
        const QPointer<QWidget> window = c.open();
        ASSERT_FALSE(window.isNull());
        window->show();
        QCoreApplication::processEvents();
        ASSERT_FALSE(window.isNull());
        ASSERT_TRUE(window->isVisible());
        EXPECT_FALSE(readLabels(*window).empty());
        const QStringList unreadable = unreadableLabels(*window);
        EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join(QLatin1Char('\n')).toStdString();
        if (window)
            window->close();
        letTimePass(1);
    }
    FWindows.clear();
}

// The main window and every tool window shown with a project open, a tile-map project among
// them (its tile palette), in each page of their tab bars (pages within pages too): each shown
// text reads at 4.5:1 at least, in the dark style and in the light one.
TEST_P(ReadableTextTest, EveryTextOfTheMainWindowAndTheToolWindowsReads)
{
    TProject *tiles = open(writeProject(QStringLiteral("tiles.klp"), 64, 64, 1));
    ASSERT_NE(tiles, nullptr);
    turnIntoTileMap(tiles);
    // Frames: the animation window shows the playing range in its caption.
    TProject *plain = open(writeProject(QStringLiteral("colours.klp"), 32, 32, 3));
    ASSERT_NE(plain, nullptr);
    for (TProject *project : {tiles, plain}) {
        switchTo(project);
        // The playing range cut to one frame, as the end-frame button sets it: the animation
        // window's caption warns of it in red.
        if (project == plain)
            FForm->setPlaybackRangeEnd(true, 1);
        showEveryToolWindow();
        lookAtEverything();
        QStringList windows;
        for (const QPointer<QWidget> &window : visibleWindows()) {
            if (!window || window->isModal())
                continue;
            windows << QString::fromLatin1(window->metaObject()->className());
            SCOPED_TRACE(windows.constLast().toStdString());
            checkPages(*window, {});
        }
        EXPECT_TRUE(windows.contains(QStringLiteral("TMainForm")));
        // The layers, palette, brush and tool windows, the canvas and the animation window.
        EXPECT_GE(windows.size(), 7) << windows.join(QLatin1Char(' ')).toStdString();
        if (project == tiles) {
            EXPECT_TRUE(windows.contains(QStringLiteral("TDlgTilePalette")));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, ReadableTextTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Dark" : "Light"; });

} // namespace
