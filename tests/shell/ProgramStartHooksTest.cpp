// What the program's own start connects between the model and the windows: every hook through
// which the model reaches the window layer is installed on the way to the main window, so that
// notifications show, Escape ends waits, the language file reaches the controls' lists, dialogs
// find the main window and hints stay as long as the program wants.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include "canvas/ui/AnimationWindow.h"
#include "core/LanguageFile.h"
#include "core/MessageProcessingTimer.h"
#include "core/Notifications.h"
#include "core/StringMap.h"
#include "core/ui/BaseForm.h"
#include "core/ui/NotificationForm.h"
#include "mainwindow/ui/FixedMainMenu.h"
#include "shell/CrashHandling.h"
#include "shell/WindowLayout.h"
#include "shell/ui/DlgPreferences.h"
#include "tools/ui/DlgToolOptions.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <stdexcept>

namespace {

using ProgramStartHooksTest = ProgramLifetimeTest;

// The text of every notification window on the screen.
QStringList shownNotifications()
{
    QStringList texts;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *notification = qobject_cast<TDlgNotification *>(window); notification && notification->isVisible())
            if (auto *text = notification->findChild<QLabel *>(QStringLiteral("textArea")))
                texts << text->text();
    return texts;
}

TEST_F(ProgramStartHooksTest, InstallsTheHooksThroughWhichTheModelReachesTheWindows)
{
    // Dialogs without a stored place centre on the main window, and those made for the model
    // have it as their owner.
    EXPECT_EQ(applicationMainForm(), FForm.get());

    // A notification is shown, not dropped.
    showNotification(QStringLiteral("Shown by the start-up test"), nkInfo, false, QString(), QString(), 20000);
    EXPECT_TRUE(shownNotifications().contains(QStringLiteral("Shown by the start-up test")));

    // The waits see Escape as the key tracker does.
    QTest::keyPress(FForm.get(), Qt::Key_Escape);
    EXPECT_TRUE(escapeKeyHeld());
    QTest::keyRelease(FForm.get(), Qt::Key_Escape);
    EXPECT_FALSE(escapeKeyHeld());

    // The language file's lists reach the items of combo boxes and list boxes.
    QWidget form;
    form.setProperty(languageTextRootProperty, true); // a window, as far as the keys go
    auto *combo = new QComboBox(&form); // owned by form
    combo->setObjectName(QStringLiteral("comboChoice"));
    combo->addItems({QStringLiteral("one"), QStringLiteral("two")});
    auto *list = new QListWidget(&form); // owned by form
    list->setObjectName(QStringLiteral("listChoice"));
    list->addItems({QStringLiteral("first")});
    TStringMap texts;
    texts.put(QStringLiteral("QWidget.comboChoice.Items-Count^"), QStringLiteral("2"));
    texts.put(QStringLiteral("QWidget.comboChoice.Items-0"), QStringLiteral("eins"));
    texts.put(QStringLiteral("QWidget.comboChoice.Items-1"), QStringLiteral("zwei"));
    texts.put(QStringLiteral("QWidget.listChoice.Items-Count^"), QStringLiteral("1"));
    texts.put(QStringLiteral("QWidget.listChoice.Items-0"), QStringLiteral("erste"));
    translateComponentTexts(&form, texts);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("eins"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("zwei"));
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("erste"));

    // The preview window's show item follows the window, however it is closed.
    EXPECT_TRUE(animationWindowVisibilityHookInstalled());
    QAction *previewItem = FForm->menuItem(QStringLiteral("miShowAnimationWindow"));
    ASSERT_NE(previewItem, nullptr);
    QWidget *preview = FForm->layoutWindow(TAppWindowPositions::wiPreview);
    ASSERT_NE(preview, nullptr);
    preview->show();
    letTimePass(1);
    EXPECT_TRUE(previewItem->isChecked());
    preview->close();
    letTimePass(1);
    EXPECT_FALSE(previewItem->isChecked());
}

// A command refused because every layer is locked says so in a notification window.
TEST_F(ProgramStartHooksTest, ARefusalShowsANotificationWindow)
{
    TProject *project = open(writeProject(QStringLiteral("locked.klp"), 32, 24, 2));
    ASSERT_NE(project, nullptr);
    for (const std::unique_ptr<TProjectLayer> &layer : project->getLayerStack().layers())
        layer->setLocked(true);
    ASSERT_TRUE(shownNotifications().isEmpty());
    FForm->triggerItem("miCutSelectionToClipboard");
    processEventsUntil([] { return false; }, 2);
    const QStringList shown = shownNotifications();
    ASSERT_EQ(shown.size(), 1) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(shown.first().contains(QStringLiteral("locked"))) << shown.first().toStdString();
}

// A command that fails when its shortcut is pressed is handled like every error that reaches the
// event loop: the user gets the crash box (and the projects their backup).
TEST_F(ProgramStartHooksTest, ACommandFailingUnderItsShortcutIsHandledAsACrash)
{
    // The sub-menu above the shortcut's item is built as the shortcut runs, and fails.
    QAction *parent = FForm->menuItem(QStringLiteral("miNewProject"));
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(parent->menu(), nullptr);
    QObject::connect(parent->menu(), &QMenu::aboutToShow, FForm.get(),
                     [] { throw std::runtime_error("a failing command"); });
    QString boxText;
    FAnswerer.answerOnce("QMessageBox", [&boxText](QWidget &box) {
        boxText = static_cast<QMessageBox &>(box).text();
        static_cast<QMessageBox &>(box).reject();
    });
    FForm->mainMenu()->IsShortCut(scCtrl | 'N');
    letTimePass();
    EXPECT_EQ(boxText, crashMessageText());
}

// A wait that Escape may end (playback, colour cycling, a helper program) ends when the user
// presses Escape in a window of the program.
TEST_F(ProgramStartHooksTest, EscapeEndsARunningWait)
{
    TMessageProcessingTimer *timer = messageProcessingTimer();
    ASSERT_NE(timer, nullptr);
    bool stoppedByTest = false;
    QTimer::singleShot(0, FForm.get(), [this] { QTest::keyPress(FForm.get(), Qt::Key_Escape); });
    // Only a guard against a wait that never ends: the wait must end long before.
    QTimer guard;
    guard.setSingleShot(true);
    guard.setInterval(10000);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        stoppedByTest = true;
        timer->stop();
    });
    guard.start();
    timer->start();
    timer->waitUntil(10u * 60u * 1000u, true, 10);
    guard.stop();
    timer->stop();
    QTest::keyRelease(FForm.get(), Qt::Key_Escape);
    EXPECT_FALSE(stoppedByTest) << "Escape did not end the wait";
}

// The program sets how long a hint stays: 4 seconds, for the controls that set no time of their own.
TEST_F(ProgramStartHooksTest, HintsStayForFourSeconds)
{
    QWidget *control = nullptr;
    for (QWidget *widget : FForm->findChildren<QWidget *>())
        if (widget->isVisible() && !widget->toolTip().isEmpty() && widget->toolTipDuration() < 0) {
            control = widget;
            break;
        }
    ASSERT_NE(control, nullptr) << "no control of the main window has a hint";
    const QPoint at = control->rect().center();
    QHelpEvent hint(QEvent::ToolTip, at, control->mapToGlobal(at));
    QApplication::sendEvent(control, &hint);
    EXPECT_EQ(control->toolTipDuration(), 4000);
    EXPECT_TRUE(QToolTip::isVisible());
    QToolTip::hideText();
}

// A language file next to the program, as a translator ships it: the lists of the windows and of
// the option panels on them take its lines, keyed by the window's or the panel's class.
class ProgramLanguageFileTest : public ProgramLifetimeTest {
protected:
    ProgramLanguageFileTest()
    {
        QDir().mkpath(FHome.filePath(QStringLiteral("program")));
        TStringMap file;
        file.put(QStringLiteral("karvello.languagename^"), QStringLiteral("test"));
        const QString sizes = QStringLiteral("TDlgPreferences.comboBoxTransparencyPatternSize.Items");
        file.put(sizes + QStringLiteral("-Count^"), QStringLiteral("4"));
        for (int i = 0; i < 4; ++i)
            file.put(sizes + QLatin1Char('-') + QString::number(i), QStringLiteral("size %1").arg(i));
        const QString modes = QStringLiteral("TFrameSymmetrySettings.ComboBoxMode.Items");
        file.put(modes + QStringLiteral("-Count^"), QStringLiteral("5"));
        for (int i = 0; i < 5; ++i)
            file.put(modes + QLatin1Char('-') + QString::number(i), QStringLiteral("mode %1").arg(i));
        file.save(FHome.filePath(QStringLiteral("program/karvell.lang")), true);
    }
};

TEST_F(ProgramLanguageFileTest, ListsOfWindowsAndOptionPanelsAreTranslated)
{
    ASSERT_EQ(languageName(), QStringLiteral("test"));

    // An option panel on a window carries its own class name, wherever it is placed.
    auto *toolOptions = FForm->findChild<TDlgToolOptions *>();
    ASSERT_NE(toolOptions, nullptr);
    auto *modes = toolOptions->findChild<QComboBox *>(QStringLiteral("ComboBoxMode"));
    ASSERT_NE(modes, nullptr);
    ASSERT_EQ(modes->count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(modes->itemText(i), QStringLiteral("mode %1").arg(i));

    // A dialog's list is translated when the dialog is made.
    QStringList sizes;
    FAnswerer.answerOnce("TDlgPreferences", [&sizes](QWidget &dialog) {
        if (auto *combo = dialog.findChild<QComboBox *>(QStringLiteral("comboBoxTransparencyPatternSize")))
            for (int i = 0; i < combo->count(); ++i)
                sizes << combo->itemText(i);
        static_cast<QDialog &>(dialog).reject();
    });
    FForm->triggerItem("miPreferences");
    letTimePass();
    EXPECT_EQ(sizes, (QStringList{"size 0", "size 1", "size 2", "size 3"}));
}

} // namespace
