// The busy indicator while the program works on something long: every report inside a job is a
// running share, so the main window, which takes 0 and 100 as the end of a job, keeps showing the
// job until its own end.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"
#include "../RunningProgressRecorder.h"

#include <QImage>

namespace {

class BusyProgressProgramTest : public ProgramLifetimeTest {};

// A true-colour picture of more colours than a palette holds is reduced to 256 as it opens: the
// colour reduction's row reports keep the job running from its first row to its last.
TEST_F(BusyProgressProgramTest, ReducingAPicturesColoursReportsARunningJobFromItsFirstRow)
{
    QImage picture(120, 90, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 2, y * 2, (x * 7 + y * 5) & 0xFF));
    const QString fileName = FHome.filePath(QStringLiteral("colours.png"));
    ASSERT_TRUE(picture.save(fileName, "PNG"));

    // The user takes the colour reduction's proposal.
    FAnswerer.answerOnce("TDlgColorQuantization", [](QWidget &dialog) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &enter);
    });
    TRunningProgressRecorder progress;
    TProject *project = open(fileName);
    ASSERT_NE(project, nullptr);
    EXPECT_GE(progress.endedJobs(), 1);
    EXPECT_EQ(progress.endedMidJob(), std::vector<std::string>{});
}

} // namespace
