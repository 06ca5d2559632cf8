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

#include <QHash>
#include <QStyle>
#include <QStyleFactory>
#include <QTextDocumentFragment>

#include <list>

namespace {

// What one label shows, as rendered: its text's colour and the colour under it.
struct TLabelReading {
    QString name;
    QString text;
    QColor textColor;
    QColor background;
    double ratio = 0;
};

// Reads every shown label of the window from the window's rendered pixels: the colour met most
// often in the label's contents is what lies under the text, and the pixel that stands out from it
// most is the text itself (the edges of glyphs are blends, so this errs on the side of too little
// contrast, never too much).
std::vector<TLabelReading> readLabels(QWidget &window)
{
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const double ratio = shot.devicePixelRatio();
    std::vector<TLabelReading> readings;
    for (QLabel *label : window.findChildren<QLabel *>()) {
        // A disabled label's text is greyed on purpose.
        if (!label->isVisible() || !label->isEnabled() || label->visibleRegion().isEmpty())
            continue;
        const QString text = Qt::mightBeRichText(label->text())
                                 ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                 : label->text();
        if (text.trimmed().isEmpty())
            continue;
        const QRect contents = label->contentsRect().translated(label->mapTo(&window, QPoint()));
        const QRect pixels = QRect(int(contents.x() * ratio), int(contents.y() * ratio),
                                   int(contents.width() * ratio), int(contents.height() * ratio))
                                 .intersected(shot.rect());
        if (pixels.isEmpty())
            continue;
        QHash<QRgb, int> counts;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                ++counts[shot.pixel(x, y)];
        QRgb background = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                background = it.key();
            }
        TLabelReading reading{label->objectName(), text.left(40), QColor(background), QColor(background), 1.0};
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (const double r = contrastRatio(QColor(it.key()), QColor(background)); r > reading.ratio) {
                reading.ratio = r;
                reading.textColor = QColor(it.key());
            }
        readings.push_back(reading);
    }
    return readings;
}

// The labels of the window that do not read at the contrast text needs; empty when all do.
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

INSTANTIATE_TEST_SUITE_P(Styles, ReadableTextTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Dark" : "Light"; });

} // namespace
