/*
 * Drives the message box with a remembered answer and checks both what it returns and what it
 * leaves in the settings store. Each test queues dialog results beforehand, so the length of the
 * recorded call list shows whether a question was really put or answered from memory. Names ending
 * in Check and Result hold the two stored halves of an answer. The last test installs the Qt
 * service instead and operates a real box from timers.
 */
#include <gtest/gtest.h>

#include "core/WidgetTestApplication.h"

#include "core/DialogService.h"
#include "core/AdvMsgBox.h"
#include "core/ui/QtDialogService.h"
#include "core/RegIniFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

const QString hintsKey = QStringLiteral("\\Software\\Vantrel\\Karvello 8\\Hints");
const TMsgDlgButtons yesNo{mbYes, mbNo};

class AdvMsgBoxTest : public WidgetTestFixture {
protected:
    QString storedValue(const QString &name) const
    {
        const TRegIniFile store(hintsKey);
        return store.ReadString(QString(), name, "<none>");
    }

    // The default name leads to the values confirmDeleteCheck and confirmDeleteResult. Tests that
    // need an independent question pass another name.
    int32_t ask(bool forgetNegativeAnswer = false, const QString &regName = "confirmDelete")
    {
        return showExtendedMessageDlg("Delete", "Delete the brush?", regName, yesNo, forgetNegativeAnswer);
    }

    // Must stay declared before FInstaller, which holds its address: members are destroyed in
    // reverse order, so the installer goes first.
    TScriptedDialogService FDialogs;
    TDialogServiceInstaller FInstaller{&FDialogs};
};

} // namespace

TEST_F(AdvMsgBoxTest, AnUntickedAnswerIsStoredButAskedAgain)
{
    // The second argument is the state of the check box when the dialog closes: 0 unticked, 1
    // ticked.
    FDialogs.queueMessageResult(mrYes, 0);
    EXPECT_EQ(ask(), mrYes);
    ASSERT_EQ(FDialogs.calls().size(), 1u);
    const TMessageDlgRequest &request = FDialogs.calls()[0].message;
    EXPECT_EQ(request.title, "Delete");
    EXPECT_EQ(request.text, "Delete the brush?");
    EXPECT_EQ(request.dlgType, mtInformation);
    EXPECT_TRUE(request.buttons == yesNo);
    EXPECT_EQ(request.checkBoxCaption, "Do not show this message again.");
    EXPECT_FALSE(request.checkBoxChecked);
    EXPECT_EQ(storedValue("confirmDeleteCheck"), "0");
    // The answer is stored even though the box was unticked; only the Check value of 0 makes the
    // next call ask again.
    EXPECT_EQ(storedValue("confirmDeleteResult"), "6");

    FDialogs.queueMessageResult(mrNo, 0);
    EXPECT_EQ(ask(), mrNo);
    ASSERT_EQ(FDialogs.calls().size(), 2u);
    EXPECT_FALSE(FDialogs.calls()[1].message.checkBoxChecked);
    EXPECT_EQ(storedValue("confirmDeleteResult"), "7");
}

TEST_F(AdvMsgBoxTest, ATickedAnswerIsGivenWithoutAsking)
{
    FDialogs.queueMessageResult(mrYes, 1);
    EXPECT_EQ(ask(), mrYes);
    EXPECT_EQ(storedValue("confirmDeleteCheck"), "1");
    // Nothing is queued for these calls, so the stored answer alone has to supply mrYes.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ask(), mrYes);
    EXPECT_EQ(FDialogs.calls().size(), 1u);
    // Other questions are not affected.
    FDialogs.queueMessageResult(mrNo, 0);
    EXPECT_EQ(ask(false, "confirmOther"), mrNo);
    EXPECT_EQ(FDialogs.calls().size(), 2u);
}

TEST_F(AdvMsgBoxTest, NegativeAnswersAreForgottenWhenAsked)
{
    // The answer is lost only when forgetting is requested and the answer is No, Cancel or Abort;
    // Yes and OK are kept regardless.
    struct Case {
        int32_t answer;
        bool forget;
        bool remembered;
    };
    const Case cases[] = {
        {mrNo, true, false},  {mrCancel, true, false}, {mrAbort, true, false},
        {mrYes, true, true},  {mrOk, true, true},      {mrNo, false, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A fresh name per case (question0, question1 and so on) keeps one case's stored answer
        // from answering the next.
        const QString name = QString("question%1").arg(n++);
        FDialogs.clearCalls();
        FDialogs.queueMessageResult(c.answer, 1);
        EXPECT_EQ(ask(c.forget, name), c.answer);
        EXPECT_EQ(storedValue(name + "Check") != "<none>", c.remembered) << c.answer << " " << c.forget;
        EXPECT_EQ(storedValue(name + "Result") != "<none>", c.remembered) << c.answer << " " << c.forget;
        // The next call asks again exactly when nothing is remembered.
        FDialogs.queueMessageResult(mrIgnore, 0);
        const int32_t next = ask(c.forget, name);
        // No case uses mrIgnore as its answer, so getting it back proves the dialog was shown. For
        // {mrNo, true} that means mrIgnore and two calls; for {mrYes, true} it means mrYes and one
        // call.
        EXPECT_EQ(next, c.remembered ? c.answer : mrIgnore);
        EXPECT_EQ(FDialogs.calls().size(), c.remembered ? 1u : 2u);
        // Assigning in place keeps the address the installer was given.
        if (c.remembered)
            FDialogs = TScriptedDialogService(); // drop the unused answer
    }
}

TEST_F(AdvMsgBoxTest, ShowCheckedBehaviourSuppressesOnAnUntickedBox)
{
    FDialogs.queueMessageResult(mrOk, 0);
    TAdvMsgBox box;
    // This mode inverts the box: an unticked box suppresses later questions and a ticked one keeps
    // them coming.
    box.setBehavior(amShowChecked);
    box.setRegKey(hintsKey, "tip");
    EXPECT_EQ(box.Execute(), mrOk);
    EXPECT_EQ(box.Execute(), mrOk);
    EXPECT_EQ(FDialogs.calls().size(), 1u);

    // Ticked ("show again"): asked every time.
    FDialogs.queueMessageResult(mrCancel, 1);
    TAdvMsgBox other;
    other.setBehavior(amShowChecked);
    other.setRegKey(hintsKey, "tip2");
    EXPECT_EQ(other.Execute(), mrCancel);
    FDialogs.queueMessageResult(mrOk, 1);
    EXPECT_EQ(other.Execute(), mrOk);
    EXPECT_EQ(FDialogs.calls().size(), 3u);
    // Deleting the answer resets the box to its meaning's default.
    other.DeleteRegEntries();
    // The default here is ticked, since in this mode ticked means "keep asking".
    EXPECT_TRUE(other.CBoxChecked());
    EXPECT_EQ(other.Result(), 0);
    EXPECT_EQ(storedValue("tip2Check"), "<none>");
}

TEST_F(AdvMsgBoxTest, AnAnswerCountsAsRememberedOnlyWithBothValues)
{
    {
        TRegIniFile store(hintsKey);
        store.WriteInteger(QString(), "halfCheck", 1);
    }
    TAdvMsgBox box;
    box.setRegKey(hintsKey, "half");
    // A lone Check value of 1 is ignored, so the box starts unticked and with no result.
    EXPECT_FALSE(box.CBoxChecked());
    EXPECT_EQ(box.Result(), 0);
    box.DeleteRegEntries(); // nothing remembered: nothing deleted
    EXPECT_EQ(storedValue("halfCheck"), "1");
    FDialogs.queueMessageResult(mrYes, 1);
    EXPECT_EQ(box.Execute(), mrYes);
    EXPECT_EQ(FDialogs.calls().size(), 1u);

    // Now both exist: a new box loads them.
    TAdvMsgBox loaded;
    loaded.setRegKey(hintsKey, "half");
    EXPECT_TRUE(loaded.CBoxChecked());
    EXPECT_EQ(loaded.Result(), mrYes);
    loaded.DeleteRegEntries();
    EXPECT_FALSE(loaded.CBoxChecked());
    EXPECT_EQ(storedValue("halfResult"), "<none>");
}

TEST_F(AdvMsgBoxTest, WithoutAKeyNothingIsRemembered)
{
    TAdvMsgBox box;
    box.setText({"line one", "line two"});
    box.setTitle("Title");
    box.setButtons(TMsgDlgButtons{mbOK, mbCancel});
    FDialogs.queueMessageResult(mrOk, 1);
    FDialogs.queueMessageResult(mrOk, 1);
    EXPECT_EQ(box.Execute(), mrOk);
    EXPECT_EQ(box.Execute(), mrOk);
    ASSERT_EQ(FDialogs.calls().size(), 2u);
    EXPECT_EQ(FDialogs.calls()[0].message.text, "line one\nline two");
    // Without a key the tick from the first answer lives only in the object; it presets the second
    // dialog but does not suppress it.
    EXPECT_TRUE(FDialogs.calls()[1].message.checkBoxChecked); // the box remembers its own state
    const TRegIniFile store(hintsKey);
    EXPECT_FALSE(store.KeyExists(hintsKey));

    // A key outside the settings store cannot be opened: nothing is remembered, nothing breaks.
    TAdvMsgBox elsewhere;
    elsewhere.setRegKey("\\Nowhere", "x");
    // Two different answers, both ticked, show that each Execute really asked.
    FDialogs.queueMessageResult(mrYes, 1);
    FDialogs.queueMessageResult(mrNo, 1);
    EXPECT_EQ(elsewhere.Execute(), mrYes);
    EXPECT_EQ(elsewhere.Execute(), mrNo);
}

TEST_F(AdvMsgBoxTest, TheRealBoxRemembersDoNotShowAgain)
{
    TQtDialogService qtDialogs;
    TDialogServiceInstaller installer(&qtDialogs);

    bool answered = false;
    // Must be scheduled before ask(), which blocks: the timer fires inside the modal box's own
    // event loop.
    QTimer::singleShot(0, [&answered] {
        QMessageBox *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        ASSERT_NE(box->checkBox(), nullptr);
        EXPECT_EQ(box->checkBox()->text(), "Do not show this message again.");
        EXPECT_FALSE(box->checkBox()->isChecked());
        box->checkBox()->setChecked(true);
        box->button(QMessageBox::Yes)->click();
        answered = true;
    });
    // Ends any box still open, so that a failure cannot hang the test.
    QTimer::singleShot(0, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
    });
    // Forgetting is on, but Yes is not a negative answer, so the tick is still honoured below.
    EXPECT_EQ(ask(true), mrYes);
    EXPECT_TRUE(answered);

    bool shownAgain = false;
    QTimer::singleShot(0, [&shownAgain] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            shownAgain = true;
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        }
    });
    EXPECT_EQ(ask(true), mrYes);
    // A remembered answer returns without running an event loop, so the probe timer is still
    // pending. Running events here lets it fire while shownAgain is still in scope.
    processEventsUntil([] { return false; }, 5);
    EXPECT_FALSE(shownAgain);
}
