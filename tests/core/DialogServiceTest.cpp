/*
 * Exercises the dialog layer without showing a dialog: the answer chosen for a dismissed box, the
 * default button, and the service behind the global dialog functions. That service is one shared
 * pointer, which installers replace for a scope and put back afterwards. The scripted service
 * hands out queued answers in order and records each request it receives.
 */
#include <gtest/gtest.h>

#include "core/DialogService.h"

namespace {

TEST(DialogServiceTest, DismissedBoxAnswersTheMostCautiousButton)
{
    // The rows together fix a ranking. Cancel wins wherever it is offered, No beats Yes, Abort
    // beats Retry, and Retry beats Ignore. Help is passed over in favour of All, and a box without
    // buttons still answers Cancel.
    struct Case {
        TMsgDlgButtons buttons;
        int32_t expected;
    };
    const Case cases[] = {
        {{mbYes, mbNo, mbCancel}, mrCancel},
        {{mbYes, mbNo}, mrNo},
        {{mbOK}, mrOk},
        {{mbOK, mbCancel}, mrCancel},
        {{mbAbort, mbRetry, mbIgnore}, mrAbort},
        {{mbRetry, mbIgnore}, mrRetry},
        {{mbYes, mbYesToAll}, mrYes},
        {{mbHelp, mbAll}, mrAll},
        {{mbClose}, mrClose},
        {{}, mrCancel},
    };
    for (const Case &c : cases)
        EXPECT_EQ(msgDlgDismissResult(c.buttons), c.expected);
}

TEST(DialogServiceTest, DefaultButtonPrefersOkThenYesThenRetry)
{
    EXPECT_EQ(msgDlgDefaultButton({mbYes, mbNo, mbOK}), mbOK);
    EXPECT_EQ(msgDlgDefaultButton({mbNo, mbYes, mbCancel}), mbYes);
    EXPECT_EQ(msgDlgDefaultButton({mbAbort, mbRetry, mbIgnore}), mbRetry);
    // None of the three preferred buttons is present here, and a button from the set is still
    // picked.
    EXPECT_EQ(msgDlgDefaultButton({mbIgnore, mbClose}), mbIgnore);
}

TEST(DialogServiceTest, HeadlessDefaultAnswersWithoutAUser)
{
    // The call returns the service that was installed before, so null shows that no earlier test
    // left one behind. With none installed, the built-in default answers.
    ASSERT_EQ(setDialogService(nullptr), nullptr);
    EXPECT_EQ(messageDlg("Delete everything?", mtConfirmation, {mbYes, mbNo}), mrNo);
    showMessage("nothing to click");
    QString folder = "/start";
    // The folder is both input and output. A false result must leave the caller's start value as
    // it was, and the same holds for the file name below.
    EXPECT_FALSE(dialogService().selectFolder("Pick", folder));
    EXPECT_EQ(folder, "/start");
    TFileDialogRequest request;
    request.fileName = "keep.png";
    EXPECT_FALSE(dialogService().chooseFileName(request));
    EXPECT_EQ(request.fileName, "keep.png");
}

// Installers nest like a stack: each one puts back what it found, so they must be destroyed in
// reverse order, which the inner scopes ensure. The final null shows that the outer one restored
// the empty state.
TEST(DialogServiceTest, InstallerRestoresThePreviousService)
{
    TScriptedDialogService outer;
    TScriptedDialogService inner;
    {
        TDialogServiceInstaller a(&outer);
        {
            TDialogServiceInstaller b(&inner);
            EXPECT_EQ(&dialogService(), &inner);
        }
        EXPECT_EQ(&dialogService(), &outer);
    }
    EXPECT_EQ(setDialogService(nullptr), nullptr);
}

TEST(DialogServiceTest, ScriptedServiceAnswersInOrderAndRecordsCalls)
{
    TScriptedDialogService fake;
    TDialogServiceInstaller installer(&fake);
    // The second argument is the state of the check box, which comes back through the request.
    fake.queueMessageResult(mrYes, 1);
    fake.queueMessageResult(mrIgnore);
    fake.queueFolder("/chosen");
    fake.queueFolder("");
    // The second argument comes back as the filter index.
    fake.queueFileName("/tmp/a.gif", 2);

    TMessageDlgRequest first;
    first.title = "Title";
    first.text = "Question";
    first.dlgType = mtWarning;
    first.buttons = {mbYes, mbNo};
    first.checkBoxCaption = "Do not show this message again.";
    EXPECT_EQ(dialogService().messageDlg(first), mrYes);
    EXPECT_TRUE(first.checkBoxChecked);
    EXPECT_EQ(messageDlg("second", mtError, {mbAbort, mbIgnore}), mrIgnore);
    // Queue empty: the dismiss answer.
    EXPECT_EQ(messageDlg("third", mtError, {mbYes, mbCancel}), mrCancel);

    QString folder = "/old";
    EXPECT_TRUE(dialogService().selectFolder("", folder));
    EXPECT_EQ(folder, "/chosen");
    EXPECT_FALSE(dialogService().selectFolder("", folder));
    EXPECT_EQ(folder, "/chosen");

    TFileDialogRequest file;
    file.filter = "GIF (*.gif);;PNG (*.png)";
    EXPECT_TRUE(dialogService().chooseFileName(file));
    EXPECT_EQ(file.fileName, "/tmp/a.gif");
    EXPECT_EQ(file.filterIndex, 2);
    showMessage("info");

    // Calls of every kind share one list in the order they were made: three message boxes, two
    // folder choices, one file choice and one plain message. The plain message is the last entry
    // but is not counted as a message box, hence 3 below and not 4.
    ASSERT_EQ(fake.calls().size(), 7u);
    EXPECT_EQ(fake.calls()[0].message.title, "Title");
    EXPECT_FALSE(fake.calls()[0].message.checkBoxChecked); // recorded as it came in
    EXPECT_EQ(fake.calls()[1].message.text, "second");
    EXPECT_EQ(fake.calls()[1].message.dlgType, mtError);
    EXPECT_EQ(fake.calls()[4].folder, "/chosen");
    EXPECT_EQ(fake.calls()[5].file.filter, "GIF (*.gif);;PNG (*.png)");
    EXPECT_EQ(fake.calls()[6].message.text, "info");
    EXPECT_EQ(fake.callCount(TScriptedDialogService::ckMessageDlg), 3u);
    EXPECT_EQ(fake.callCount(TScriptedDialogService::ckSelectFolder), 2u);
}

} // namespace
