/*
 * Checks the two animation strip dialogs, one that arranges a number of frames in rows and one
 * that cuts a strip into frames, and the hooks through which other code opens them. The tests set
 * a dialog's fields, show it, change its spin boxes and click OK, then read labels, result and
 * fields. Messages go to a scripted dialog service, which counts them instead of waiting for a
 * user.
 */
#include "fileio/ui/DlgAnimStrip.h"
#include "core/ui/ReadableColors.h"

#include "ProjectTestHome.h"
#include "core/WidgetTestApplication.h"

#include "commands/ProjectCommands.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "fileio/SpriteSheet.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

class DlgAnimStripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs the application object before the first widget is created.
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
    }

    QTemporaryDir FHome;
    TScriptedDialogService FDialogs;
    // Declared after FDialogs, so it is destroyed first and the service outlives its installation.
    TDialogServiceInstaller FInstaller{&FDialogs};
};

TEST_F(DlgAnimStripTest, LayoutShowsColumnsAndRefusesRowsThatDoNotDivide)
{
    TDlgAnimStripLayout dialog;
    dialog.frameCount = 12;
    dialog.frameRows = 5;
    dialog.show();
    // 5 rows do not divide 12 frames, so the dialog opens with 1 row instead.
    EXPECT_EQ(dialog.SpinEditRows->value(), 1);
    EXPECT_EQ(dialog.LabelAnimStripLayout->text(), QStringLiteral("12 x 1"));
    struct Case {
        int rows;
        const char *layout;
        bool whole;
    };
    // Columns are rounded up: 12 frames in 5 rows need 3 columns and leave gaps, while 4 rows fill
    // 3 columns exactly. The refused case comes first because the accepted one sets the modal
    // result.
    for (const Case c : {Case{5, "3 x 5", false}, Case{4, "3 x 4", true}}) {
        SCOPED_TRACE(c.rows);
        dialog.SpinEditRows->setValue(c.rows);
        EXPECT_EQ(dialog.LabelAnimStripLayout->text(), QString::fromLatin1(c.layout));
        EXPECT_EQ(dialog.LabelAnimStripLayout->palette().color(QPalette::WindowText),
                  signalTextColor(c.whole ? tsGood : tsBad, dialog.palette()));
        FDialogs.clearCalls();
        dialog.OkBtn->click();
        EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), c.whole ? 0u : 1u);
        EXPECT_EQ(dialog.modalResult(), c.whole ? mrOk : 0);
    }
    EXPECT_EQ(dialog.frameRows, 4);
}

TEST_F(DlgAnimStripTest, SizeFollowsColumnsOrFrameSizeAndChecksTheFit)
{
    TDlgAnimStripSize dialog;
    dialog.animStripWidth = 256;
    dialog.animStripHeight = 64;
    dialog.show();
    EXPECT_EQ(dialog.LabelAnimStripSize->text(), QStringLiteral("256x64"));
    EXPECT_EQ(dialog.SpinEditFrameWidth->value(), 256);
    EXPECT_EQ(dialog.lblNumFrames->text(), QStringLiteral("1"));

    dialog.SpinEditColumns->setValue(8);
    dialog.SpinEditRows->setValue(2);
    EXPECT_EQ(dialog.SpinEditFrameWidth->value(), 32);
    EXPECT_EQ(dialog.SpinEditFrameHeight->value(), 32);
    EXPECT_EQ(dialog.lblNumFrames->text(), QStringLiteral("16"));
    EXPECT_TRUE(dialog.labelError->isHidden());

    // 256 / 30 is cut to 8 columns, which cover 240 of the 256 pixels. The remainder makes the
    // size a misfit, so OK shows a message and the dialog stays open.
    dialog.SpinEditFrameWidth->setValue(30);
    EXPECT_EQ(dialog.SpinEditColumns->value(), 8);
    EXPECT_EQ(dialog.lblNumFrames->text(), getTextValue(QStringLiteral("STRING_CONST.102d")));
    EXPECT_FALSE(dialog.labelError->isHidden());
    dialog.OkBtn->click();
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
    EXPECT_EQ(dialog.modalResult(), 0);

    // 256 / 64 leaves no remainder, so OK is accepted and the frame size is written back to the
    // fields.
    dialog.SpinEditFrameWidth->setValue(64);
    dialog.OkBtn->click();
    EXPECT_EQ(dialog.modalResult(), mrOk);
    EXPECT_EQ(dialog.frameWidth, 64);
    EXPECT_EQ(dialog.frameHeight, 32);
}

TEST_F(DlgAnimStripTest, RegistrationFillsBothHooksAndRemovesThem)
{
    registerAnimStripDialogs();
    EXPECT_TRUE(bool(spriteSheetDialogs().showAnimStripLayout));
    EXPECT_TRUE(bool(spriteSheetDialogs().showAnimStripSize));
    EXPECT_TRUE(bool(projectCommandHooks().showAnimStripLayoutDialog));
    // Also leaves the global hooks empty for tests that run later.
    unregisterAnimStripDialogs();
    EXPECT_FALSE(bool(spriteSheetDialogs().showAnimStripLayout));
    EXPECT_FALSE(bool(projectCommandHooks().showAnimStripLayoutDialog));
}

} // namespace
