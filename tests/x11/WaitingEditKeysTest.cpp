// Edits a tool window holds before they are steps (a colour dragged or typed in the palette
// window, a delay typed in the animation bar's field, an opacity typed in the layers window) meet
// the main window's keys, pressed on the X server while that window or field has the focus: undo
// and redo keep the undone step and the edit as steps of their own, quitting and closing ask,
// and a save takes the edit in so that leaving the field later marks nothing.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"
#include "ServerInput.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "commands/ui/DlgLayers.h"
#include "commands/ui/FrameLayerList.h"
#include "image/ColorTable.h"
#include "mainwindow/ui/MainMenuDefinition.h"
#include "painting/BitmapBrush.h"
#include "project/ProjectLayer.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QWindow>

namespace {

// Key symbols of the keys typed (X11 keysymdef: Latin-1 letters and digits are their codes).
constexpr xcb_keysym_t xkTab = 0xFF09;

class WaitingEditKeysTest : public ProgramLifetimeTest {
public:
    void SetUp() override
    {
        ProgramLifetimeTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(FKeyboard.isValid()) << "no X test extension";
    }

    // The window gets the input focus from the server, as a click on it gives it.
    void activate(QWidget &window)
    {
        ASSERT_TRUE(serveUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
        FKeyboard.focus(window);
        ASSERT_TRUE(serveUntil([&] { return window.isActiveWindow(); })) << window.objectName().toStdString();
    }

    // A left click through the server at a place of the widget.
    void click(QWidget &widget, QPoint at)
    {
        FKeyboard.movePointer(widget.mapToGlobal(at));
        FKeyboard.pressButton(1);
        FKeyboard.releaseButton(1);
    }

    void key(xcb_keysym_t symbol, bool ctrl = false)
    {
        if (ctrl)
            FKeyboard.press(xkControlL);
        FKeyboard.press(symbol);
        FKeyboard.release(symbol);
        if (ctrl)
            FKeyboard.release(xkControlL);
    }

    // Into the focused field: everything selected, then the text typed.
    void typeOver(const QString &text)
    {
        key('a', true);
        for (const QChar c : text)
            key(xcb_keysym_t(c.toLower().unicode()));
    }

    TMainForm &form() { return *FForm; }

    // A click into the field, through the server: the field has the focus.
    void enter(QSpinBox &field)
    {
        click(field, QPoint(8, field.height() / 2));
        ASSERT_TRUE(serveUntil([&field] { return field.hasFocus(); })) << field.objectName().toStdString();
    }

    // A press with the button held moved to another place and let go there.
    void dragWith(QWidget &widget, QPoint from, QPoint to)
    {
        FKeyboard.movePointer(widget.mapToGlobal(from));
        FKeyboard.pressButton(1);
        FKeyboard.movePointer(widget.mapToGlobal((from + to) / 2));
        FKeyboard.movePointer(widget.mapToGlobal(to));
        FKeyboard.releaseButton(1);
    }

    // The palette window shown on its editing side's RGB page.
    TDlgFloatingPalette &shownPalette()
    {
        TDlgFloatingPalette *palette = TDlgFloatingPalette::instance();
        EXPECT_NE(palette, nullptr);
        if (!palette->isVisible())
            FForm->triggerItem("miShowPaletteWindow");
        palette->tabControlOverallEditSwitch->setCurrentIndex(1);
        palette->PageControlModes->setCurrentIndex(TDlgFloatingPalette::pgRGB);
        letTimePass();
        return *palette;
    }

    TDlgLayers &shownLayers()
    {
        if (!FForm->menuItem(QStringLiteral("miShowLayerWindow"))->isChecked())
            FForm->triggerItem("miShowLayerWindow");
        letTimePass();
        TDlgLayers *layers = dlgLayers();
        EXPECT_NE(layers, nullptr);
        return *layers;
    }

    // A click on the strip above the red bar at a fraction of its width: the red of the
    // foreground entry becomes the strip's value there.
    void pickRed(TDlgFloatingPalette &palette, double fraction)
    {
        TColorRangeImage *strip = palette.imageRGBRedRange;
        ASSERT_TRUE(strip->isVisible());
        const int before = palette.scrollbarRGBRed->value();
        click(*strip, QPoint(int(strip->width() * fraction), strip->height() / 2));
        ASSERT_TRUE(serveUntil([&] { return palette.scrollbarRGBRed->value() != before; }))
            << "the click moved nothing from " << before;
    }

    static QString colourOf(const TProject &project, int32_t frame, int32_t index)
    {
        const TProjectLayer &layer = *project.getLayerStack().layerAt(0);
        const TRGBTableEntry entry =
            layer.framePlanes()->getFrame(fctIndexedColor, frame)->getRgbTablePtr()->at(size_t(index));
        return QStringLiteral("%1 %2 %3").arg(entry.red).arg(entry.green).arg(entry.blue);
    }

    // The first entries of the colour palette of the frame.
    static std::string paletteOf(const TProject &project, int32_t frame)
    {
        QStringList entries;
        for (int32_t index = 0; index < 12; ++index)
            entries << colourOf(project, frame, index);
        return entries.join(QLatin1Char('|')).toStdString();
    }

    static QByteArray pixelsOf(const TProject &project, int32_t frame)
    {
        const TFrame &plane = *project.getLayerStack().layerAt(0)->framePlanes()->getFrame(fctIndexedColor, frame);
        QByteArray pixels;
        for (int32_t y = 0; y < plane.height(); ++y)
            for (int32_t x = 0; x < plane.width(); ++x)
                pixels.append(char(plane.getPixel(x, y)));
        return pixels;
    }

    // A freehand stroke on the canvas across the active frame.
    void stroke()
    {
        TBitmapBrush &brush = *bitmapBrush();
        ASSERT_TRUE(brush.resize(3, 3, 1, TPlaneTypeSet{fctIndexedColor}));
        brush.getFrame(fctIndexedColor, 1)->fill(7);
        brush.setColors(7, 0);
        toolManager()->setActiveTool(tlPaintContinuous);
        letTimePass(1);
        mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, 0.2, 0.2);
        mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 0.2, 0.2);
        for (double f = 0.25; f <= 0.8; f += 0.05)
            mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, f, f);
        mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 0.8, 0.8);
        letTimePass();
    }

    // The program asked something (the answerer's Escape cancels it) and is still running.
    ::testing::AssertionResult asks(xcb_keysym_t symbol, TProject *project)
    {
        const qsizetype before = FAnswerer.seen.size();
        expectQuestion();
        key(symbol, true);
        if (!serveUntil([&] { return FAnswerer.seen.size() > before || applicationClosing; })) {
            FAnswerer.forget("QMessageBox");
            return ::testing::AssertionFailure() << "nothing was asked";
        }
        if (applicationClosing)
            return ::testing::AssertionFailure() << "the program ends without a question";
        serveUntil([] { return !QApplication::activeModalWidget(); });
        if (!projectManager()->exists(project))
            return ::testing::AssertionFailure() << "the project was closed";
        return ::testing::AssertionSuccess() << FAnswerer.seen.mid(before).join(QLatin1Char(' ')).toStdString();
    }

    TServerKeyboard FKeyboard;
};

// A stroke on frame 1, frame 2 shown, the red bar of a colour clicked in the palette window, then
// Ctrl+Z and Ctrl+Y with that window active: the colour edit is the latest step, undone and
// redone on its own, and the stroke stays a step that undo and redo reach after it.
TEST_F(WaitingEditKeysTest, UndoAndRedoWithThePaletteWindowActiveKeepTheStrokeAndTheColourEdit)
{
    TProject *project = open(writeProject(QStringLiteral("frames.klp"), 48, 32, 2, false));
    ASSERT_NE(project, nullptr);
    showWhole(*project);
    const QByteArray blank = pixelsOf(*project, 1);
    stroke();
    const QByteArray stroked = pixelsOf(*project, 1);
    ASSERT_NE(stroked, blank) << "the stroke painted nothing";
    TOperationHistory &history = *project->operationHistory();
    const int32_t strokeStep = history.getPosition();
    ASSERT_GT(strokeStep, 0);
    FForm->triggerItem("miNextFrame");
    letTimePass();
    ASSERT_EQ(project->getActiveFrameIndex(), 2);

    TDlgFloatingPalette &palette = shownPalette();
    activate(palette);
    const int32_t index = palette.editArea().foregroundIndex();
    const QString original = colourOf(*project, 2, index);
    pickRed(palette, palette.scrollbarRGBRed->value() < 128 ? 0.8 : 0.2);
    ASSERT_TRUE(serveUntil([&] { return colourOf(*project, 2, index) != original; }));
    const QString edited = colourOf(*project, 2, index);
    ASSERT_TRUE(palette.isActiveWindow());

    const auto state = [&] {
        return QStringLiteral("frame %1, step %2 of %3, colour %4, stroke %5")
            .arg(project->getActiveFrameIndex())
            .arg(history.getPosition())
            .arg(history.getCount() - 1)
            .arg(colourOf(*project, 2, index))
            .arg(pixelsOf(*project, 1) == stroked ? "there" : pixelsOf(*project, 1) == blank ? "gone" : "other")
            .toStdString();
    };
    const auto serveUntilState = [&](int32_t position, const QString &colour, const QByteArray &frame1) {
        return serveUntil([&] {
            return history.getPosition() == position && colourOf(*project, 2, index) == colour &&
                   pixelsOf(*project, 1) == frame1;
        });
    };

    key('z', true);
    EXPECT_TRUE(serveUntilState(strokeStep, original, stroked)) << "after Ctrl+Z: " << state();
    key('y', true);
    EXPECT_TRUE(serveUntilState(strokeStep + 1, edited, stroked)) << "after Ctrl+Y: " << state();
    EXPECT_EQ(history.getCount() - 1, strokeStep + 1) << state();

    // Both undone and redone again, in their order.
    key('z', true);
    key('z', true);
    EXPECT_TRUE(serveUntilState(strokeStep - 1, original, blank)) << "after Ctrl+Z twice: " << state();
    key('y', true);
    key('y', true);
    EXPECT_TRUE(serveUntilState(strokeStep + 1, edited, stroked)) << "after Ctrl+Y twice: " << state();
}

// Where a holder's edit is made and how the user leaves it again.
struct THolder {
    const char *name;
    // The user makes an edit; each step (1, 2, 3) gives another value.
    std::function<void(WaitingEditKeysTest &, int step)> edit;
    // The value the project holds now (what the file keeps of it).
    std::function<QString(TProject &)> value;
    // The user turns to something else: the field or the window loses the focus.
    std::function<void(WaitingEditKeysTest &)> leave;
};

class WaitingEditHolderTest : public WaitingEditKeysTest, public ::testing::WithParamInterface<THolder> {};

// Per holder, each key pressed while an edit waits: Ctrl+S stores it and leaving the field or the
// window afterwards marks nothing; Ctrl+Q asks; the key given to Close project asks; the file
// holds the saved edit.
TEST_P(WaitingEditHolderTest, SaveKeepsTheEditWithoutALaterMarkAndQuitAndCloseAsk)
{
    const THolder &holder = GetParam();
    // The user's key for Close project.
    QAction *closeItem = FForm->menuItem(QStringLiteral("miCloseProject"));
    ASSERT_NE(closeItem, nullptr);
    setActionShortCut(*closeItem, scCtrl | 'W');

    const QString fileName = writeProject(QStringLiteral("held.klp"), 48, 32, 2, false);
    TProject *project = open(fileName);
    ASSERT_NE(project, nullptr);
    QStringList values{holder.value(*project)};
    const auto makeEdit = [&](int step) {
        holder.edit(*this, step);
        values << holder.value(*project);
        return !HasFatalFailure() && values.count(values.last()) == 1;
    };

    ASSERT_TRUE(makeEdit(1)) << values.join(QLatin1Char('|')).toStdString();
    key('s', true);
    ASSERT_TRUE(serveUntil([&] { return !project->unsavedChanges(); })) << "Ctrl+S saved nothing";
    holder.leave(*this);
    letTimePass();
    EXPECT_FALSE(project->unsavedChanges()) << "leaving marked the saved project again";

    ASSERT_TRUE(makeEdit(2)) << values.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(asks('q', project)) << "Ctrl+Q";
    EXPECT_EQ(holder.value(*project), values.last());

    ASSERT_TRUE(makeEdit(3)) << values.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(asks('w', project)) << "the key of Close project";

    closeCurrentProject();
    ASSERT_FALSE(projectManager()->exists(project));
    TProject *reopened = open(fileName);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(holder.value(*reopened), values[1]);
}

QString foregroundColourOfFrame1(TProject &project)
{
    TDlgFloatingPalette *palette = TDlgFloatingPalette::instance();
    return WaitingEditKeysTest::colourOf(project, 1, palette ? palette->editArea().foregroundIndex() : 0);
}

const THolder holders[] = {
    {"paletteRedStrip",
     [](WaitingEditKeysTest &test, int step) {
         TDlgFloatingPalette &palette = test.shownPalette();
         test.activate(palette);
         test.pickRed(palette, 0.1 + 0.25 * step);
     },
     foregroundColourOfFrame1, [](WaitingEditKeysTest &test) { test.activate(test.form()); }},
    {"paletteColourField",
     [](WaitingEditKeysTest &test, int step) {
         TDlgFloatingPalette &palette = test.shownPalette();
         test.activate(palette);
         QLineEdit *field = palette.editWebColor;
         test.click(*field, field->rect().center());
         ASSERT_TRUE(serveUntil([field] { return field->hasFocus(); }));
         const QString text = QStringList{QStringLiteral("40A0C8"), QStringLiteral("C86420"), QStringLiteral("1E8C3C")}
                                  .at(step - 1);
         test.typeOver(text);
         ASSERT_TRUE(serveUntil([field, text] { return field->text().toUpper() == text; }))
             << field->text().toStdString();
     },
     foregroundColourOfFrame1, [](WaitingEditKeysTest &test) { test.key(xkTab); }},
    {"delayField",
     [](WaitingEditKeysTest &test, int step) {
         test.activate(test.form());
         QSpinBox *field = test.form().spinEditFrameDelay;
         test.click(*field, QPoint(8, field->height() / 2));
         ASSERT_TRUE(serveUntil([field] { return field->hasFocus(); }));
         const int value = 125 * (step + 1);
         test.typeOver(QString::number(value));
         ASSERT_TRUE(serveUntil([field, value] { return field->value() == value; })) << field->value();
     },
     [](TProject &project) { return QString::number(project.delays[1]); },
     [](WaitingEditKeysTest &test) { test.form().PanelLowerControls->setFocus(); }},
    {"opacityField",
     [](WaitingEditKeysTest &test, int step) {
         TDlgLayers &layers = test.shownLayers();
         test.activate(layers);
         QSpinBox *field = layers.spinEditOpacity;
         test.click(*field, QPoint(8, field->height() / 2));
         ASSERT_TRUE(serveUntil([field] { return field->hasFocus(); }));
         const int value = 20 * step + 5;
         test.typeOver(QString::number(value));
         ASSERT_TRUE(serveUntil([field, value] { return field->value() == value; })) << field->value();
     },
     [](TProject &project) { return QString::number(project.getLayerStack().layerAt(0)->opacity); },
     [](WaitingEditKeysTest &test) { test.activate(test.form()); }},
};

INSTANTIATE_TEST_SUITE_P(Holders, WaitingEditHolderTest, ::testing::ValuesIn(holders),
                         [](const ::testing::TestParamInfo<THolder> &info) { return std::string(info.param.name); });

// How the user walks the history with the keyboard: undo outside the field (Ctrl+Z and Ctrl+U
// are the field's own keys), redo with the focus left in it.
struct THistoryWalk {
    const char *name;
    std::function<void(WaitingEditKeysTest &)> undo;
    std::function<void(WaitingEditKeysTest &)> redo;
    // Each key takes one step, else all steps at once.
    bool stepwise;
};

class DelayFieldHistoryTest : public WaitingEditKeysTest, public ::testing::WithParamInterface<THistoryWalk> {};

// A delay typed in the "ms" field and a stroke are two steps, both undone. With the focus in the
// field they are redone: the delay an undo or redo puts into the field is no edit of the user's, so
// no step is made up of it, the redo list stays and the stroke comes back.
TEST_P(DelayFieldHistoryTest, UndoAndRedoWithTheFocusInTheFieldKeepTheRedoList)
{
    const THistoryWalk &walk = GetParam();
    TProject *project = open(writeProject(QStringLiteral("delays.klp"), 48, 32, 2, false));
    ASSERT_NE(project, nullptr);
    showWhole(*project);
    TOperationHistory &history = *project->operationHistory();
    QSpinBox &field = *form().spinEditFrameDelay;
    const int original = project->delays[1];
    const int typed = original == 250 ? 300 : 250;

    activate(form());
    enter(field);
    typeOver(QString::number(typed));
    ASSERT_TRUE(serveUntil([&] { return field.value() == typed; })) << field.value();
    form().PanelLowerControls->setFocus();
    letTimePass();
    ASSERT_EQ(project->delays[1], typed);
    const int32_t delayStep = history.getPosition();
    const QByteArray blank = pixelsOf(*project, 1);
    stroke();
    const QByteArray stroked = pixelsOf(*project, 1);
    ASSERT_NE(stroked, blank) << "the stroke painted nothing";
    ASSERT_EQ(history.getPosition(), delayStep + 1);

    const auto state = [&] {
        QWidget *focus = QApplication::focusWidget();
        return QStringLiteral("step %1 of %2, delay %3, field %4, stroke %5, focus on %6")
            .arg(history.getPosition())
            .arg(history.getCount() - 1)
            .arg(project->delays[1])
            .arg(field.value())
            .arg(pixelsOf(*project, 1) == stroked ? "there" : pixelsOf(*project, 1) == blank ? "gone" : "other")
            .arg(focus ? focus->objectName() + QLatin1Char(' ') + focus->metaObject()->className() : "nothing")
            .toStdString();
    };
    const auto serveUntilState = [&](int32_t position, int delay, const QByteArray &frame1) {
        return serveUntil([&] {
            return history.getPosition() == position && project->delays[1] == delay && field.value() == delay &&
                   pixelsOf(*project, 1) == frame1;
        });
    };

    activate(form());
    walk.undo(*this);
    if (walk.stepwise) {
        ASSERT_TRUE(serveUntilState(delayStep, typed, blank)) << "after the first undo: " << state();
        walk.undo(*this);
    }
    ASSERT_TRUE(serveUntilState(delayStep - 1, original, blank)) << "after undoing both: " << state();
    enter(field);
    walk.redo(*this);
    if (walk.stepwise) {
        ASSERT_TRUE(serveUntilState(delayStep, typed, blank)) << "after the first redo: " << state();
        walk.redo(*this);
    }
    EXPECT_TRUE(serveUntilState(delayStep + 1, typed, stroked)) << "after redoing both: " << state();
    EXPECT_EQ(history.getCount() - 1, delayStep + 1) << state();
    EXPECT_TRUE(field.hasFocus()) << state();

    // Leaving the field afterwards records nothing either.
    form().PanelLowerControls->setFocus();
    letTimePass();
    EXPECT_EQ(history.getPosition(), delayStep + 1) << state();
    EXPECT_EQ(history.getCount() - 1, delayStep + 1) << state();
}

const THistoryWalk historyWalks[] = {
    {"undoAndRedo", [](WaitingEditKeysTest &test) { test.key('z', true); },
     [](WaitingEditKeysTest &test) { test.key('y', true); }, true},
    {"undoAllAndRedoAll", [](WaitingEditKeysTest &test) { test.key('u', true); },
     [](WaitingEditKeysTest &test) { test.key('i', true); }, false},
};

INSTANTIATE_TEST_SUITE_P(Walks, DelayFieldHistoryTest, ::testing::ValuesIn(historyWalks),
                         [](const ::testing::TestParamInfo<THistoryWalk> &info) { return std::string(info.param.name); });

// A change in the palette window that waits for its OK button; round 1 or 2 of the test.
struct TPendingPaletteChange {
    const char *name;
    // The page it is made on, shown before the window is activated (activation gives the focus
    // to the window's key target; a page switched to later would take it away).
    int page;
    std::function<void(WaitingEditKeysTest &, TDlgFloatingPalette &, int round)> make;
};

class PendingPaletteChangeTest : public WaitingEditKeysTest,
                                 public ::testing::WithParamInterface<TPendingPaletteChange> {};

// The change waits for OK while the window is active; the keys of the main window meet it there.
// Ctrl+S stores it as the click on another window would, a step of its own that the file holds;
// Ctrl+Q stores it too and asks about it.
TEST_P(PendingPaletteChangeTest, SaveAndQuitKeysStoreTheChangeAsLeavingTheWindowDoes)
{
    const TPendingPaletteChange &change = GetParam();
    TProject *project = open(writeProject(QStringLiteral("palette.klp"), 48, 32, 2, false));
    ASSERT_NE(project, nullptr);
    TOperationHistory &history = *project->operationHistory();
    TDlgFloatingPalette &palette = shownPalette();
    palette.PageControlModes->setCurrentIndex(change.page);
    activate(palette);
    const auto pendingChange = [&](int round) {
        const std::string before = paletteOf(*project, 1);
        change.make(*this, palette, round);
        if (HasFatalFailure())
            return std::string();
        // The preview reaches the frame.
        letTimePass();
        EXPECT_NE(paletteOf(*project, 1), before) << "the change shows nothing";
        EXPECT_TRUE(palette.btnOkCt->isVisible() || palette.btnOkCE->isVisible()) << "nothing waits for OK";
        EXPECT_TRUE(palette.isActiveWindow());
        return paletteOf(*project, 1);
    };
    const auto waitsNoMore = [&] { return !palette.btnOkCt->isVisible() && !palette.btnOkCE->isVisible(); };

    const std::string original = paletteOf(*project, 1);
    const int32_t start = history.getPosition();
    const std::string first = pendingChange(1);
    ASSERT_FALSE(HasFailure());
    key('s', true);
    ASSERT_TRUE(serveUntil([&] { return !project->unsavedChanges(); })) << "Ctrl+S saved nothing";
    EXPECT_EQ(paletteOf(*project, 1), first);
    EXPECT_EQ(history.getPosition(), start + 1);
    EXPECT_TRUE(waitsNoMore());
    // The change is a step of its own.
    run("miUndo");
    EXPECT_EQ(history.getPosition(), start);
    EXPECT_EQ(paletteOf(*project, 1), original);
    run("miRedo");
    EXPECT_EQ(history.getPosition(), start + 1);
    EXPECT_EQ(paletteOf(*project, 1), first);
    activate(palette);

    const std::string second = pendingChange(2);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(asks('q', project)) << "Ctrl+Q";
    EXPECT_EQ(paletteOf(*project, 1), second);
    EXPECT_EQ(history.getPosition(), start + 2);
    EXPECT_TRUE(waitsNoMore());
}

const TPendingPaletteChange pendingPaletteChanges[] = {
    // A click into the brightness bar's groove on the adjustment page, a few entries selected.
    {"contrastAdjustment", TDlgFloatingPalette::pgContrast,
     [](WaitingEditKeysTest &test, TDlgFloatingPalette &palette, int round) {
         palette.editArea().grid().selectRange(4, 6);
         QScrollBar &bar = *palette.BrightnessScrollCT;
         ASSERT_TRUE(bar.isVisible());
         test.click(bar, QPoint(int(bar.width() * (round == 1 ? 0.8 : 0.2)), bar.height() / 2));
         ASSERT_TRUE(serveUntil([&] { return bar.value() != 0 && palette.btnOkCt->isVisible(); })) << bar.value();
     }},
    // A colour dragged onto another place of the edit page, with movements waiting for OK.
    {"colourMove", TDlgFloatingPalette::pgEdit,
     [](WaitingEditKeysTest &test, TDlgFloatingPalette &palette, int round) {
         palette.miAutoCommitMovement->setChecked(false);
         palette.btnSingleSelectCE->defaultAction()->trigger();
         palette.actionMoveOnDrag->trigger();
         const TPaletteEditDisplay &grid = palette.editArea().grid();
         const int32_t from = round == 1 ? 4 : 8;
         test.dragWith(*palette.PaintboxPalette, grid.getColorSlotRect(from).center(),
                       grid.getColorSlotRect(from + 2).center());
         ASSERT_TRUE(serveUntil([&] { return palette.btnOkCE->isVisible(); }));
     }},
};

INSTANTIATE_TEST_SUITE_P(Changes, PendingPaletteChangeTest, ::testing::ValuesIn(pendingPaletteChanges),
                         [](const ::testing::TestParamInfo<TPendingPaletteChange> &info) {
                             return std::string(info.param.name);
                         });

// How the user turns away from the opacity field and comes back to it, before the pause after
// typing has ended.
struct TOpacityReturn {
    const char *name;
    // With the field focused on the first layer; ends with the field focused again.
    std::function<void(WaitingEditKeysTest &, TDlgLayers &, TProjectLayer &other)> away;
    bool otherLayer;
};

class OpacityReturnTest : public WaitingEditKeysTest, public ::testing::WithParamInterface<TOpacityReturn> {};

// An opacity typed, the field left and entered again (on the same layer or after another layer was
// chosen) and a second opacity typed, all within the pause: each typed opacity is its own step,
// undone on its own, and no empty step is recorded.
TEST_P(OpacityReturnTest, EachTypedOpacityIsItsOwnStep)
{
    const TOpacityReturn &way = GetParam();
    TProject *project = open(writeProject(QStringLiteral("layers.klp"), 48, 32, 2, false));
    ASSERT_NE(project, nullptr);
    run("miNewAnimationLayer");
    TProjectLayerStack &stack = project->getLayerStack();
    ASSERT_EQ(stack.count(), 2);
    TDlgLayers &layers = shownLayers();
    // The pause ends when the test lets time pass.
    layers.timerFinalizeOpacityChange->setInterval(3600 * 1000);
    TProjectLayer &first = *stack.getActiveLayer();
    TProjectLayer &other = *(stack.layerAt(0) == &first ? stack.layerAt(1) : stack.layerAt(0));
    ASSERT_EQ(first.opacity, 100);
    ASSERT_EQ(other.opacity, 100);
    TOperationHistory &history = *project->operationHistory();
    const int32_t start = history.getPosition();
    QSpinBox &field = *layers.spinEditOpacity;

    activate(layers);
    enter(field);
    typeOver(QStringLiteral("45"));
    ASSERT_TRUE(serveUntil([&] { return first.opacity == 45; })) << first.opacity;
    way.away(*this, layers, other);
    ASSERT_TRUE(field.hasFocus());
    TProjectLayer &second = way.otherLayer ? other : first;
    ASSERT_EQ(stack.getActiveLayer(), &second);
    typeOver(QStringLiteral("60"));
    ASSERT_TRUE(serveUntil([&] { return second.opacity == 60; })) << second.opacity;
    letTimePass();

    // Looked up by id: an undo too many would take the new layer away.
    const QString firstId = first.id();
    const QString otherId = other.id();
    const auto opacities = [&] {
        const auto opacity = [&](const QString &id) {
            const TProjectLayer *layer = stack.getLayerById(id);
            return layer ? QString::number(layer->opacity) : QStringLiteral("gone");
        };
        return QStringLiteral("%1 %2").arg(opacity(firstId), opacity(otherId)).toStdString();
    };
    const auto state = [&] {
        return QStringLiteral("step %1 of %2 (from %3)")
                   .arg(history.getPosition())
                   .arg(history.getCount() - 1)
                   .arg(start)
                   .toStdString() +
               ", opacities " + opacities();
    };
    EXPECT_EQ(history.getPosition(), start + 2) << state();
    EXPECT_EQ(history.getCount() - 1, start + 2) << state();
    EXPECT_EQ(opacities(), way.otherLayer ? "45 60" : "60 100");
    activate(form());
    run("miUndo");
    EXPECT_EQ(opacities(), "45 100") << state();
    run("miUndo");
    EXPECT_EQ(opacities(), "100 100") << state();
}

const TOpacityReturn opacityReturns[] = {
    {"fieldLeftAndEnteredAgain",
     [](WaitingEditKeysTest &test, TDlgLayers &layers, TProjectLayer &) {
         QSpinBox &field = *layers.spinEditOpacity;
         test.key(xkTab);
         ASSERT_TRUE(serveUntil([&] { return !field.hasFocus(); }));
         test.enter(field);
     },
     false},
    {"otherLayerChosen",
     [](WaitingEditKeysTest &test, TDlgLayers &layers, TProjectLayer &other) {
         TFrameLayerListEntry *row = layers.FFrameLayerList->findEntry(&other);
         ASSERT_NE(row, nullptr);
         QWidget &hitArea = *row->labelDummyForOverallAccess;
         test.click(hitArea, hitArea.rect().center());
         ASSERT_TRUE(serveUntil([&] { return currentProject->getLayerStack().getActiveLayer() == &other; }));
         test.enter(*layers.spinEditOpacity);
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Returns, OpacityReturnTest, ::testing::ValuesIn(opacityReturns),
                         [](const ::testing::TestParamInfo<TOpacityReturn> &info) { return std::string(info.param.name); });

} // namespace
