/*
 * Tests the editor for a position and a rotation in space by driving its widgets: text goes into
 * the edits, and mouse, key and focus events are sent straight to them. The fixture opens an
 * editor with known start values, and the tests then check that the edit texts, the numbers read
 * from them and the wire frame position agree. The preset for showing the frame picture lives
 * outside the editor, so the tests that depend on it set it before they open one.
 */
#include <gtest/gtest.h>

#include "Create3DAnimationDialogTestSupport.h"
#include "core/Preferences.h"
#include "tools/ui/DlgRotationPosition.h"
#include "tools/ui/PaintBox.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QToolButton>

#include <memory>

namespace {

class DlgRotationPositionTest : public Create3DAnimationDialogTest {
protected:
    // The editor of frame frameNr with position (1, 2, 3) and rotation (10, 20, 30), shown.
    std::unique_ptr<TDlgRotationPosition> openEditor(int32_t frameNr = 1)
    {
        auto editor = std::make_unique<TDlgRotationPosition>();
        // The frame number, the preset and the texts are all in place before show(), so the first
        // picture a test sees already belongs to them.
        editor->FrameNr = frameNr;
        const char *texts[] = {"1", "2", "3", "10", "20", "30"};
        // Pairs with texts by index: edits[3] is the X rotation and gets "10". Both arrays must
        // keep the same order and length as the loop bound.
        QLineEdit *edits[] = {editor->editPosX,      editor->editPosY,      editor->editPosZ,
                              editor->editRotationX, editor->editRotationY, editor->editRotationZ};
        for (int i = 0; i < 6; ++i)
            edits[i]->setText(QString::fromLatin1(texts[i]));
        editor->show();
        return editor;
    }

    static void sendMouse(QWidget *target, QEvent::Type type, QPoint position, Qt::MouseButton button,
                          Qt::MouseButtons buttons)
    {
        // button is the one that changed and buttons are those held down, so a drag is a move with
        // Qt::NoButton and Qt::LeftButton. sendEvent delivers at once, so the result can be
        // checked on the next line without running the event loop.
        QMouseEvent event(type, QPointF(position), target->mapToGlobal(QPointF(position)), button, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }

    static bool boxIsBlack(TPaintBox *box)
    {
        // The mask drops the alpha byte, so opaque and transparent black both count as black. A
        // single pixel with any colour ends the search.
        const QImage &image = box->canvas();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) != 0)
                    return false;
        return true;
    }
};

TEST_F(DlgRotationPositionTest, DraggingChangesTheValuesOfTheChosenAxes)
{
    struct TCase {
        const char *control;
        bool rotation;
        double x, y, z; // the resulting values of the dragged kind
    };
    // A drag 3 pixels right and 2 down at scale 1: dx = 3, dy = 2; screen y grows downwards.
    const TCase cases[] = {
        {"XY", false, 4, 0, 3},   {"XZ", false, 4, 2, -7}, {"ZY", false, 1, -8, 6},
        {"X", false, 4, 2, 3},    {"Y", false, 1, 0, 3},   {"Z", false, 1, 2, 18},
        {"XY", true, 8, 23, 30},  {"XZ", true, 8, 20, 33}, {"ZY", true, 10, 23, 32},
        {"X", true, 8, 20, 30},   {"Y", true, 10, 23, 30}, {"Z", true, 10, 20, 33},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.control << (c.rotation ? " rotation" : " position"));
        auto editor = openEditor();
        // The expected values hold only at scale 1, where one pixel is one unit, so another scale
        // ends the test here.
        ASSERT_DOUBLE_EQ(editor->brushWireFrameScaleX(), 1.0);
        ASSERT_DOUBLE_EQ(editor->brushWireFrameScaleY(), 1.0);
        for (QToolButton *button : {editor->btnControlXY, editor->btnControlXZ, editor->btnControlZY,
                                    editor->btnControlX, editor->btnControlY, editor->btnControlZ})
            if (button->text() == QString::fromLatin1(c.control))
                button->click();
        (c.rotation ? editor->RotCheck : editor->PosCheck)->setChecked(true);

        sendMouse(editor->PaintBox, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
        // The first move goes 1 right and 4 down, the second 2 right and 2 back up. Only the sum
        // (3, 2) may count, so a drag that ignores the way back or measures from the wrong point
        // gives other values.
        sendMouse(editor->PaintBox, QEvent::MouseMove, QPoint(6, 9), Qt::NoButton, Qt::LeftButton);
        sendMouse(editor->PaintBox, QEvent::MouseMove, QPoint(8, 7), Qt::NoButton, Qt::LeftButton);

        const TPoint3 changed = c.rotation ? editor->deltaRotation3d() : editor->deltaPosition3d();
        const TPoint3 kept = c.rotation ? editor->deltaPosition3d() : editor->deltaRotation3d();
        EXPECT_DOUBLE_EQ(changed.x, c.x);
        EXPECT_DOUBLE_EQ(changed.y, c.y);
        EXPECT_DOUBLE_EQ(changed.z, c.z);
        // The kind that was not dragged keeps its start value: position x is 1 and rotation x is
        // 10.
        EXPECT_DOUBLE_EQ(kept.x, c.rotation ? 1 : 10);
        // The edits show the values, and the wire frame follows them.
        QLineEdit *xEdit = c.rotation ? editor->editRotationX : editor->editPosX;
        EXPECT_EQ(xEdit->text(), QString::number(c.x));
        // Poses a fresh 3 by 3 rectangle with the editor's own values, so this checks that the
        // wire frame was updated after the drag, not the pose arithmetic itself.
        TBrush3dPos expected = TBrush3dPos::from(3, 3);
        expected.pose(TPoint3{}, editor->deltaRotation3d(), editor->deltaPosition3d());
        EXPECT_DOUBLE_EQ(editor->finalBrushPosition3d().topLeft.x, expected.topLeft.x);

        // Moving without the button held changes nothing more.
        sendMouse(editor->PaintBox, QEvent::MouseMove, QPoint(40, 40), Qt::NoButton, Qt::NoButton);
        // Had the move to (40, 40) counted, x in the XY position case would have grown by another
        // 32 from the last point at (8, 7).
        EXPECT_DOUBLE_EQ((c.rotation ? editor->deltaRotation3d() : editor->deltaPosition3d()).x, c.x);
    }
}

TEST_F(DlgRotationPositionTest, EditsThatAreNoNumberCountAsZero)
{
    auto editor = openEditor();
    struct TCase {
        const char *text;
        double value;
    };
    // A text is taken whole or not at all: "1e" starts with a digit but gives 0, not 1. Blanks
    // around a number do no harm, so " 7 " gives 7.
    for (const TCase &c : {TCase{"1e", 0}, TCase{"", 0}, TCase{"-2.5", -2.5}, TCase{"abc", 0}, TCase{" 7 ", 7}}) {
        SCOPED_TRACE(c.text);
        editor->editPosZ->setText(QString::fromLatin1(c.text));
        EXPECT_DOUBLE_EQ(editor->deltaPosition3d().z, c.value);
        EXPECT_DOUBLE_EQ(editor->finalBrushPosition3d().center.z, c.value);
    }
    // Entering an edit picks the kind of value the mouse drags.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    // Rotation comes first and position second, so whichever button was checked at the start, at
    // least one of the two steps has to switch it. Sending the event directly keeps the test
    // independent of window activation.
    QCoreApplication::sendEvent(editor->editRotationY, &focusIn);
    EXPECT_TRUE(editor->RotCheck->isChecked());
    QCoreApplication::sendEvent(editor->editPosX, &focusIn);
    EXPECT_TRUE(editor->PosCheck->isChecked());
}

TEST_F(DlgRotationPositionTest, ShowFrameFollowsThePresetAndIsRefusedBeyondTheFrames)
{
    struct TCase {
        int32_t frameNr;
        bool preset;
        bool checked, enabled, presetAfter;
    };
    // With frame 5 the box is unchecked and disabled, and opening the editor also clears the
    // preset, so a wish to show the frame does not survive an editor that cannot show it.
    const TCase cases[] = {{2, true, true, true, true}, {2, false, false, true, false}, {5, true, false, false, false}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameNr << " " << c.preset);
        appPresets.showFrameIn3dAnimationCreator = c.preset;
        auto editor = openEditor(c.frameNr);
        EXPECT_EQ(editor->checkBoxShowFrame->isChecked(), c.checked);
        EXPECT_EQ(editor->checkBoxShowFrame->isEnabled(), c.enabled);
        EXPECT_EQ(appPresets.showFrameIn3dAnimationCreator, c.presetAfter);
        // The frame picture (never black: white below, the checkerboard through holes) or black.
        const QImage &box = editor->PaintBox->canvas();
        EXPECT_EQ((box.pixel(0, 0) & 0xFFFFFF) != 0, c.checked);
    }
    // A click stores the box's state in the preset.
    auto editor = openEditor(1);
    // The last case above left the preset false, so the box starts unchecked and the first click
    // turns it on.
    editor->checkBoxShowFrame->click();
    EXPECT_TRUE(appPresets.showFrameIn3dAnimationCreator);
    editor->checkBoxShowFrame->click();
    EXPECT_FALSE(appPresets.showFrameIn3dAnimationCreator);
}

TEST_F(DlgRotationPositionTest, WireFrameBehindTheEyeIsNotDrawn)
{
    // Without the frame picture the background is black, so any coloured pixel must come from the
    // wire frame.
    appPresets.showFrameIn3dAnimationCreator = false;
    auto editor = openEditor();
    editor->editPosZ->setText(QStringLiteral("0"));
    EXPECT_TRUE(editor->finalBrushPosition3d().isVisible());
    EXPECT_FALSE(boxIsBlack(editor->PaintBox));
    // Every corner at z <= -focal length.
    editor->editPosZ->setText(QStringLiteral("-600"));
    EXPECT_FALSE(editor->finalBrushPosition3d().isVisible());
    EXPECT_TRUE(boxIsBlack(editor->PaintBox));
}

TEST_F(DlgRotationPositionTest, LargeProjectIsScaledIntoTheWorkArea)
{
    // Small projects show 1:1 (the other tests); one far wider than any screen is scaled down in
    // its aspect ratio and the box fills the panel above the controls.
    ASSERT_TRUE(FProject->setSize(3000, 100, frameCount));
    auto editor = openEditor();
    EXPECT_LT(editor->brushWireFrameScaleX(), 1.0);
    EXPECT_EQ(editor->PaintBox->geometry(), editor->ppanel->rect());
    // The scale is the box width over the project width: a box 1500 pixels wide would give 0.5.
    EXPECT_DOUBLE_EQ(editor->brushWireFrameScaleX(), double(editor->PaintBox->width()) / 3000);
}

TEST_F(DlgRotationPositionTest, DraggedValuesAreWrittenWhole)
{
    struct TCase {
        const char *control;
        bool rotation;
        QPoint moveTo; // from a press at (5, 5), scale 1
        // A pointer to member lets the table name an edit before any editor exists; each pass
        // applies it to its own editor.
        QLineEdit *TDlgRotationPosition::*edit;
        const char *text;
    };
    // Start values: position (1, 2, 3), rotation (10, 20, 30).
    const TCase cases[] = {
        {"XY", false, {-19995, 5}, &TDlgRotationPosition::editPosX, "-19999"},
        {"Z", false, {20005, 5}, &TDlgRotationPosition::editPosZ, "100003"},
        {"X", true, {5, 12350}, &TDlgRotationPosition::editRotationX, "-12335"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.text);
        auto editor = openEditor();
        for (QToolButton *button : {editor->btnControlXY, editor->btnControlXZ, editor->btnControlZY,
                                    editor->btnControlX, editor->btnControlY, editor->btnControlZ})
            if (button->text() == QString::fromLatin1(c.control))
                button->click();
        (c.rotation ? editor->RotCheck : editor->PosCheck)->setChecked(true);

        sendMouse(editor->PaintBox, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
        sendMouse(editor->PaintBox, QEvent::MouseMove, c.moveTo, Qt::NoButton, Qt::LeftButton);

        // What the caller reads back on OK is what the preview shows.
        QLineEdit *edit = (*editor).*c.edit;
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.text));
        const TPoint3 values = c.rotation ? editor->deltaRotation3d() : editor->deltaPosition3d();
        // The table drags only x or position z, so these two components are enough.
        const double shown = c.edit == &TDlgRotationPosition::editPosZ ? values.z : values.x;
        EXPECT_DOUBLE_EQ(shown, parse3dEditValue(edit->text()));

        // Typing still takes five characters at most: one character off, and nothing more goes in.
        QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &backspace);
        QKeyEvent digit(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, QStringLiteral("7"));
        QCoreApplication::sendEvent(edit, &digit);
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.text).left(5));
    }
}

} // namespace
