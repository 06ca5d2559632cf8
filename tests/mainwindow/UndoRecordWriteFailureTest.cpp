// Commands that read pictures into frames or render into them, in the running program, with one
// write of their undo records failing as on a full disk, write after write: the user is told once,
// and the project either stays as it was or has the command's change as a step that undo takes
// back and redo brings back whole (never a frame that comes back blank).

#include <gtest/gtest.h>

#include "../FileWriteFailure.h"
#include "../ProgramFixture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>

#include "commands/ui/DlgLoadAnimationFromSingleImages.h"
#include "painting/BitmapBrush.h"
#include "tools/ui/DlgCreate3DAnimation.h"

namespace {

// Every frame of every layer, colour and alpha, pixels and colour table.
struct TPicture {
    int32_t frames = 0;
    std::vector<QByteArray> planes;
    bool operator==(const TPicture &) const = default;
};

TPicture pictureOf(TProject &project)
{
    TPicture picture;
    picture.frames = project.getFrameCount();
    for (const std::unique_ptr<TProjectLayer> &layer : project.getLayerStack().layers()) {
        if (!layer->hasFrames())
            continue;
        for (int32_t f = 1; f <= layer->framePlanes()->frameCount(); ++f)
            for (TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
                const TFrame *frame = layer->framePlanes()->getFrame(plane, f);
                if (!frame)
                    continue;
                QByteArray bytes(qsizetype(frame->width()) * frame->height(), '\0');
                for (int32_t y = 0; y < frame->height(); ++y)
                    frame->getPixels(0, y, bytes.data() + qsizetype(y) * frame->width(), frame->width());
                bytes.append(reinterpret_cast<const char *>(frame->getRgbTablePtr()), sizeof(TRGBTable8));
                picture.planes.push_back(bytes);
            }
    }
    return picture;
}

QByteArray le16(uint16_t v)
{
    return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8));
}

// A sprite animation of frames x 4 x 2 pixels; frame f is all index 10 + f, in a palette of its own.
QByteArray spriteFile(int32_t frames)
{
    QByteArray bytes = QByteArray("SPR") + le16(uint16_t(frames)) + le16(4) + le16(2);
    for (int32_t f = 1; f <= frames; ++f) {
        bytes += le16(100);
        for (int32_t e = 0; e < 256; ++e) {
            bytes += char(e);
            bytes += char(255 - e);
            bytes += char((e * 7 + f) & 0xFF);
        }
        bytes += QByteArray(8, char(10 + f));
    }
    return bytes;
}

// An indexed PNG of the size whose pixels are mark and a pattern around it.
void writeIndexedPicture(const QString &fileName, int32_t width, int32_t height, uint8_t mark)
{
    QImage image(width, height, QImage::Format_Indexed8);
    QList<QRgb> colors;
    for (int i = 0; i < 256; ++i)
        colors << qRgb(i, (i * 3) & 0xFF, 255 - i);
    image.setColorTable(colors);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, uint((x + y) % 3 == 0 ? mark : (x * 5 + y) % 200));
    ASSERT_TRUE(image.save(fileName, "PNG"));
}

class UndoRecordWriteFailureTest : public ProgramLifetimeTest {
protected:
    QString writeBytes(const QString &name, const QByteArray &bytes)
    {
        const QString fileName = FHome.filePath(name);
        QFile file(fileName);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return fileName;
    }

    // The command with write n of its undo records failing, from the state the project is in;
    // answers whether it got as far as that write. Checks what it left, and puts the project
    // back where it was.
    bool runWithWriteFailing(TProject &project, int32_t n, const std::function<void()> &command)
    {
        const TPicture before = pictureOf(project);
        const int32_t position = project.operationHistory()->getPosition();
        collectMessages();
        bool reached = false;
        {
            TFileWriteFailure failure;
            reached = failure.run(n, command);
        }
        letTimePass(1);
        const TPicture after = pictureOf(project);
        if (reached) {
            EXPECT_EQ(FMessages.size(), 1) << FMessages.join(QLatin1Char('\n')).toStdString();
        } else {
            EXPECT_TRUE(after != before) << "the command did nothing";
        }
        if (after == before)
            return reached;
        // What the command left is one step: undo gives the project before it, redo the project
        // after it, frame for frame.
        EXPECT_TRUE(project.unsavedChanges());
        EXPECT_EQ(project.operationHistory()->getPosition(), position + 1);
        run("miUndo");
        EXPECT_EQ(project.operationHistory()->getPosition(), position);
        EXPECT_TRUE(pictureOf(project) == before) << "undo left other pixels than before the command";
        run("miRedo");
        EXPECT_TRUE(pictureOf(project) == after) << "redo brought back other pixels than the command made";
        run("miUndo");
        EXPECT_TRUE(pictureOf(project) == before);
        return reached;
    }

    // Runs the command with each of its writes failing in turn, then with none.
    void sweep(TProject &project, const std::function<void()> &command)
    {
        bool reached = true;
        int32_t n = 0;
        for (; reached && n < 200 && !HasFatalFailure(); ++n) {
            SCOPED_TRACE(testing::Message() << "write " << n << " fails");
            reached = runWithWriteFailing(project, n, command);
        }
        EXPECT_FALSE(reached) << "more writes than the test tries";
        EXPECT_GT(n, 1) << "the command wrote no undo record";
    }
};

TEST_F(UndoRecordWriteFailureTest, ImportingAnImageIntoTheFrame)
{
    TProject *project = openProject(48, 32, 2);
    ASSERT_NE(project, nullptr);
    const QString picture = FHome.filePath(QStringLiteral("picture.png"));
    writeIndexedPicture(picture, 48, 32, 77);
    sweep(*project, [&] {
        chooseInNextFileDialog(picture);
        FForm->triggerItem("miImportImage");
    });
}

// The frames of the file go after the project's own, as read or cut to the frames' size.
TEST_F(UndoRecordWriteFailureTest, AppendingAnAnimation)
{
    const QString animation = writeBytes(QStringLiteral("appended.spr"), spriteFile(3));
    for (const TPoint size : {TPoint(4, 2), TPoint(6, 3)}) {
        SCOPED_TRACE(testing::Message() << "frames of " << size.x << " x " << size.y);
        TProject *project = openProject(size.x, size.y, 2);
        ASSERT_NE(project, nullptr);
        sweep(*project, [&] {
            chooseInNextFileDialog(animation);
            FForm->triggerItem("miAppedAnimationFile");
        });
        closeCurrentProject();
    }
}

TEST_F(UndoRecordWriteFailureTest, AppendingSingleImagesAsFrames)
{
    const QString folder = FHome.filePath(QStringLiteral("series"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int32_t i = 0; i < 3; ++i)
        writeIndexedPicture(QDir(folder).filePath(QStringLiteral("frame%1.png").arg(i)), 24, 16, uint8_t(90 + i));
    TProject *project = openProject(24, 16, 1);
    ASSERT_NE(project, nullptr);
    sweep(*project, [&] {
        // The user picks the folder and every image in it.
        FAnswerer.answerOnce("TDlgLoadAnimationFromSingleImages", [folder](QWidget &window) {
            auto &dialog = static_cast<TDlgLoadAnimationFromSingleImages &>(window);
            // Shown again, it opens where it was used last.
            if (dialog.folder() != QDir(folder).absolutePath())
                dialog.setFolder(folder);
            dialog.FilterComboBox1->setCurrentIndex(1); // all supported files
            EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.fileListLoaded() && dialog.listedFiles().size() == 3; }));
            dialog.FileListBox1->selectAll();
            dialog.btnOpen->click();
        });
        FForm->triggerItem("miLoadAnimationAsSingleImages");
    });
}

TEST_F(UndoRecordWriteFailureTest, RenderingAThreeDimensionalBrushAnimation)
{
    TProject *project = openProject(64, 48, 4);
    ASSERT_NE(project, nullptr);
    TBitmapBrush &brush = *bitmapBrush();
    ASSERT_TRUE(brush.resize(9, 5, 1, TPlaneTypeSet{fctIndexedColor}));
    brush.getFrame(fctIndexedColor, 1)->fill(33);
    brush.setColors(33, 0);
    sweep(*project, [&] {
        FAnswerer.answerOnce("TDlgCreate3DAnimation", [](QWidget &window) {
            auto &dialog = static_cast<TDlgCreate3DAnimation &>(window);
            dialog.spinEditFirstFrame->setValue(1);
            dialog.spinEditLastFrame->setValue(4);
            dialog.btnRender->click();
        });
        FForm->triggerItem("miCreate3dAnimation");
    });
}

} // namespace
