// Animations whose reading ends early, opened with File > Open animation in the whole program:
// the user presses Escape while the frames are read, the file is damaged part way, or the decoder
// makes no picture at all. The project keeps only the frames read, the message says what happened,
// and the file does not become the project's own, so Save animation asks for a name instead of
// writing the frames read over the file.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"
#include "../fileio/AviTestFiles.h"

#include <QFileDialog>

#include "core/Log.h"
#include "fileio/AnimationFileAccessorAvi.h"
#include "fileio/AnimationFileAccessorIff.h"
#include "fileio/AnimationFileAccessorSpr.h"
#include "platform/InputUtils.h"
#include "platform/VideoCodec.h"

namespace {

constexpr int32_t fileFrames = 5;

// Frame f of the test files shows colour index f, whose palette entry is its own colour.
TRGBTableEntry colourOf(int32_t index)
{
    return TRGBTableEntry{uint8_t(index * 40), uint8_t(250 - index * 40), 60, 0};
}

// --- the files -----------------------------------------------------------------------------------

QByteArray le16(uint16_t v)
{
    return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8));
}

// A sprite file of 4 x 2 frames.
QByteArray sprFile()
{
    QByteArray bytes = QByteArray("SPR") + le16(fileFrames) + le16(4) + le16(2);
    for (int32_t f = 1; f <= fileFrames; ++f) {
        bytes += le16(100);
        for (int32_t e = 0; e < 256; ++e) {
            const TRGBTableEntry c = colourOf(e);
            bytes += char(c.red);
            bytes += char(c.green);
            bytes += char(c.blue);
        }
        bytes += QByteArray(8, char(f));
    }
    return bytes;
}

// An 8-bit AVI of 4 x 2 frames, stored rows.
QByteArray aviFile()
{
    using namespace aviTestFiles;
    TAviSpec spec;
    spec.bitCount = 8;
    QByteArray palette;
    for (int32_t e = 0; e < 256; ++e) {
        const TRGBTableEntry c = colourOf(e);
        palette += char(c.blue);
        palette += char(c.green);
        palette += char(c.red);
        palette += char(0);
    }
    spec.palette = palette;
    QList<QByteArray> chunks;
    for (int32_t f = 1; f <= fileFrames; ++f)
        chunks << frameChunk(QByteArray(8, char(f)));
    return aviTestFiles::aviFile(spec, chunks);
}

QByteArray be32(uint32_t v)
{
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((v >> shift) & 0xFF));
    return out;
}

QByteArray iffChunk(const char *id, const QByteArray &data)
{
    QByteArray out = QByteArray(id, 4) + be32(uint32_t(data.size())) + data;
    if (data.size() & 1)
        out.append('\0');
    return out;
}

// An IFF animation of 16 x 2 frames of 3 planes: the key frame shows index 0, and each delta
// (built on the frame before) sets one more plane of the first 8 pixels of row 0: 1, 3, 7, then
// the planes again. The two forms at the end loop back and are no frames.
QByteArray iffFile()
{
    QByteArray bmhd("\x00\x10\x00\x02", 4);
    bmhd += QByteArray(4, '\0');
    bmhd += QByteArray("\x03\x00\x00\x00", 4);
    bmhd += QByteArray("\x00\x00\x01\x01\x00\x10\x00\x02", 8);
    QByteArray cmap;
    for (int32_t e = 0; e < 256; ++e) {
        const TRGBTableEntry c = colourOf(e);
        cmap += char(c.red);
        cmap += char(c.green);
        cmap += char(c.blue);
    }
    QByteArray forms = iffChunk("FORM", QByteArray("ILBM") + iffChunk("BMHD", bmhd) + iffChunk("CMAP", cmap) +
                                            iffChunk("BODY", QByteArray(2 * 3 * 2, '\0')));
    for (int32_t d = 0; d < fileFrames + 1; ++d) {
        QByteArray anhd(40, '\0');
        anhd[0] = 5;
        anhd[18] = 1;
        QByteArray offsets;
        for (int p = 0; p < 16; ++p)
            offsets += be32(p == d % 3 ? 64 : 0);
        const QByteArray ops("\x01\x00\x01\xFF\x00", 5);
        forms += iffChunk("FORM", QByteArray("ILBM") + iffChunk("ANHD", anhd) + iffChunk("DLTA", offsets + ops));
    }
    return iffChunk("FORM", QByteArray("ANIM") + forms);
}

// --- pressing Escape while the frames are read ---------------------------------------------------

// Passes every progress report on to the main window and presses Escape, as a key event the
// program receives, once the reader of the given id has reported the given number of frames.
class TEscapeDuringRead final : public IProgressSink {
public:
    TEscapeDuringRead(int32_t id, int32_t pressAtReport) : FId(id), FPressAt(pressAtReport), FPrevious(progressSink())
    {
        setProgressSink(this);
    }
    ~TEscapeDuringRead() override
    {
        setProgressSink(FPrevious);
        if (pressed)
            key(QEvent::KeyRelease);
    }
    TEscapeDuringRead(const TEscapeDuringRead &) = delete;
    TEscapeDuringRead &operator=(const TEscapeDuringRead &) = delete;

    int32_t progress(int32_t id, int32_t value) override
    {
        if (id == FId && value != -1 && !pressed) {
            // The first report starts the job; each one after it follows a frame.
            if (FReports++ == FPressAt) {
                key(QEvent::KeyPress);
                pressed = true;
            }
        }
        return FPrevious ? FPrevious->progress(id, value) : 0;
    }

    bool pressed = false;

private:
    static void key(QEvent::Type type)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        QKeyEvent event(type, Qt::Key_Escape, Qt::NoModifier);
        if (target)
            QCoreApplication::sendEvent(target, &event);
        else
            QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
    }

    int32_t FId;
    int32_t FPressAt;
    int32_t FReports = 0;
    IProgressSink *FPrevious;
};

class OpenAnimationCutShortTest : public ProgramLifetimeTest {
protected:
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString fileName = FHome.filePath(name);
        QFile file(fileName);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return fileName;
    }

    static QByteArray readFile(const QString &fileName)
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // File > Open animation on the file; the project it opened as, or null.
    TProject *openAnimation(const QString &fileName)
    {
        const int32_t before = projectManager()->getCount();
        chooseInNextFileDialog(fileName);
        FForm->triggerItem("miLoadAnimation");
        lookAtEverything();
        return projectManager()->getCount() == before + 1 ? currentProject : nullptr;
    }

    // The project has exactly the frames read, each with the colour index the file gave it and
    // that colour; Save animation asks for a name and leaves the file as it was.
    void expectFramesReadAndFileKept(TProject &project, const QString &fileName, const std::vector<int> &indices)
    {
        ASSERT_EQ(project.getFrameCount(), int32_t(indices.size()));
        for (int32_t f = 1; f <= project.getFrameCount(); ++f) {
            const TFrame *frame = project.getFramePlane(f, fctIndexedColor);
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->getPixel(0, 0), indices[size_t(f - 1)]) << f;
            const TRGBTableEntry shown = frame->getRgbTableEntry(frame->getPixel(0, 0));
            EXPECT_EQ(shown.red, colourOf(indices[size_t(f - 1)]).red) << f;
            EXPECT_EQ(shown.green, colourOf(indices[size_t(f - 1)]).green) << f;
        }
        EXPECT_TRUE(project.animationFileName.isEmpty()) << project.animationFileName.toStdString();

        const QByteArray before = readFile(fileName);
        const qsizetype answered = FAnswerer.seen.size();
        FForm->triggerItem("miSaveAnimation");
        lookAtEverything();
        const QStringList shown = FAnswerer.seen.mid(answered);
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                                [](const QString &window) { return window.startsWith(QStringLiteral("QFileDialog")); }))
            << "Save animation asked for no name: " << shown.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(readFile(fileName), before);
    }
};

// Escape pressed while the frames of an AVI, SPR or IFF animation are read: the frames read open,
// the ones not read are not there, and the message says that the reading was stopped.
TEST_F(OpenAnimationCutShortTest, EscapeDuringTheReadKeepsTheFramesReadAndLeavesTheFile)
{
    struct TCase {
        const char *format;
        std::function<QByteArray()> bytes;
        std::function<int32_t()> progressId;
        int32_t pressAtReport;    // the IFF reader reports no progress for its key frame
        std::vector<int> indices; // of the frames that open
    };
    const TCase cases[] = {
        {"avi", aviFile, aviProgressId, 3, {1, 2, 3}},
        {"spr", sprFile, sprProgressId, 3, {1, 2, 3}},
        {"iff", iffFile, iffAnimProgressId, 2, {0, 1, 3}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.format);
        const QString name = writeFile(QStringLiteral("stopped.%1").arg(QLatin1String(c.format)), c.bytes());
        collectMessages();
        TProject *project = nullptr;
        {
            TEscapeDuringRead escape(c.progressId(), c.pressAtReport);
            project = openAnimation(name);
            EXPECT_TRUE(escape.pressed);
        }
        EXPECT_FALSE(TInputUtils::isEscapeDown());
        ASSERT_NE(project, nullptr) << FMessages.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(FMessages.size(), 1) << FMessages.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(FMessages[0], getTextValueWithArgs(QStringLiteral("STRING_CONST.fileio.warning.animationReadStopped"),
                                                     {name, QString::number(c.indices.size()),
                                                      QString::number(fileFrames)}));
        expectFramesReadAndFileKept(*project, name, c.indices);
        closeCurrentProject();
    }
}

// Escape pressed while the frames of an AVI or SPR animation are appended, to frames of the file's
// size or of another: the frames read are added and the others are not, the message says how
// many of how many, and undo and redo take the append back and bring it back as one step.
TEST_F(OpenAnimationCutShortTest, EscapeDuringAnAppendKeepsTheFramesReadAndDropsTheRest)
{
    struct TCase {
        const char *format;
        std::function<QByteArray()> bytes;
        std::function<int32_t()> progressId;
        TPoint size; // of the project's frames
    };
    const TCase cases[] = {
        {"avi", aviFile, aviProgressId, TPoint(4, 2)},
        {"avi", aviFile, aviProgressId, TPoint(6, 3)},
        {"spr", sprFile, sprProgressId, TPoint(4, 2)},
        {"spr", sprFile, sprProgressId, TPoint(6, 3)},
    };
    const std::vector<int> read = {1, 2, 3};
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " onto " << c.size.x << " x " << c.size.y);
        const QString name = writeFile(QStringLiteral("appended.%1").arg(QLatin1String(c.format)), c.bytes());
        TProject *project = openProject(c.size.x, c.size.y, 1);
        ASSERT_NE(project, nullptr);
        const TFrame own(*project->getFramePlane(1, fctIndexedColor));
        const int32_t position = project->operationHistory()->getPosition();
        collectMessages();
        {
            TEscapeDuringRead escape(c.progressId(), 3);
            chooseInNextFileDialog(name);
            FForm->triggerItem("miAppedAnimationFile");
            lookAtEverything();
            EXPECT_TRUE(escape.pressed);
        }
        EXPECT_FALSE(TInputUtils::isEscapeDown());
        // The frames' own colour tables end the layer's shared one, which the program says too.
        ASSERT_FALSE(FMessages.isEmpty());
        EXPECT_EQ(FMessages.front(), getTextValueWithArgs(QStringLiteral("STRING_CONST.fileio.warning.animationAppendStopped"),
                                                          {name, QString::number(read.size()), QString::number(fileFrames)}));
        for (const QString &message : FMessages.mid(1))
            EXPECT_EQ(message, getTextValue(QStringLiteral("STRING_CONST.general.warning.globalColorLayerPaletteDeactivated")));
        const auto expectAppended = [&] {
            ASSERT_EQ(project->getFrameCount(), 1 + int32_t(read.size()));
            EXPECT_TRUE(project->getFramePlane(1, fctIndexedColor)->equals(own));
            for (int32_t f = 2; f <= project->getFrameCount(); ++f) {
                const TFrame *frame = project->getFramePlane(f, fctIndexedColor);
                const int index = read[size_t(f - 2)];
                EXPECT_EQ(frame->getPixel(0, 0), index) << f;
                EXPECT_EQ(frame->getPixel(3, 1), index) << f;
                EXPECT_EQ(frame->getRgbTableEntry(uint8_t(index)).red, colourOf(index).red) << f;
            }
        };
        expectAppended();
        EXPECT_TRUE(project->unsavedChanges());
        ASSERT_EQ(project->operationHistory()->getPosition(), position + 1);

        run("miUndo");
        EXPECT_EQ(project->getFrameCount(), 1);
        EXPECT_TRUE(project->getFramePlane(1, fctIndexedColor)->equals(own));
        run("miRedo");
        expectAppended();
        // The question on closing is answered No, not read as a message.
        FAnswerer.answerOnce("QMessageBox", [](QWidget &window) {
            if (QAbstractButton *no = static_cast<QMessageBox &>(window).button(QMessageBox::No))
                no->click();
        });
        closeCurrentProject();
        ASSERT_FALSE(projectManager()->exists(project));
    }
}

// A sprite file cut short inside its fourth frame opens with the three frames it holds whole and
// says that it is damaged, as a cut AVI file does.
TEST_F(OpenAnimationCutShortTest, ASpriteFileCutInsideAFrameOpensWithTheFramesItHoldsWhole)
{
    QByteArray bytes = sprFile();
    const qsizetype frameBytes = 2 + 768 + 8;
    bytes.truncate(9 + 3 * frameBytes + 2 + 768 + 3);
    const QString name = writeFile(QStringLiteral("cut.spr"), bytes);
    collectMessages();
    TProject *project = openAnimation(name);
    ASSERT_NE(project, nullptr) << FMessages.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(FMessages.size(), 1) << FMessages.join(QLatin1Char('\n')).toStdString();
    // The file holds the beginning of four frames.
    EXPECT_EQ(FMessages[0], getTextValue(QStringLiteral("STRING_CONST.0042")) + QStringLiteral("\r\n\r\n") +
                                getTextValueWithArgs(QStringLiteral("STRING_CONST.fileio.error.animationPartlyRead"),
                                                     {name, QStringLiteral("3"), QStringLiteral("4")}));
    expectFramesReadAndFileKept(*project, name, {1, 2, 3});
}

// An AVI whose decoder takes none of its frames gives no picture at all: the read fails with the
// decoding message and opens nothing, where blank frames would have opened as the file's own.
TEST_F(OpenAnimationCutShortTest, AnAviWhoseDecoderRefusesEveryFrameOpensNothing)
{
    using namespace aviTestFiles;
    const uint32_t mpeg4 = uint32_t('F') | uint32_t('M') << 8 | uint32_t('P') << 16 | uint32_t('4') << 24;
    if (!TVideoDecoder::canDecode(mpeg4))
        GTEST_SKIP() << "the installed codec libraries have no MPEG-4 part 2 decoder";
    TAviSpec spec;
    spec.width = 32;
    spec.height = 24;
    spec.compression = mpeg4;
    QList<QByteArray> chunks;
    for (int32_t f = 0; f < fileFrames; ++f)
        chunks << frameChunk(QByteArray(600, char(0xFF)), "01dc");
    const QString name = writeFile(QStringLiteral("refused.avi"), aviTestFiles::aviFile(spec, chunks));

    const int32_t projectsBefore = projectManager()->getCount();
    TProject *before = currentProject;
    collectMessages();
    confirmNextQuantization();
    EXPECT_EQ(openAnimation(name), nullptr);
    EXPECT_EQ(projectManager()->getCount(), projectsBefore);
    EXPECT_EQ(currentProject, before);
    EXPECT_EQ(FMessages, QStringList{getTextValue(QStringLiteral("STRING_CONST.0037"))});
    EXPECT_TRUE(std::any_of(FAnswerer.seen.begin(), FAnswerer.seen.end(), [](const QString &window) {
        return window.startsWith(QStringLiteral("TDlgColorQuantization"));
    })) << "the read never began";
}

} // namespace
