// Saving under a new name when the file cannot be written, and opening a project when the
// temporary folder is nearly full: the project keeps the name of the file it has, and a refusal
// tells where to make room and how much.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"
#include "../ZipMembers.h"

#include "core/FileWriteHook.h"
#include "core/Folders.h"
#include "core/TextTable.h"
#include "fileio/ProjectFile.h"
#include "platform/ZipTools.h"
#include "project/ProjectSettings.h"

#include <QMessageBox>
#include <QRegularExpression>

namespace {

QByteArray bytesOf(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// --- a Save As that fails ------------------------------------------------------------------------

class FailedSaveAsTest : public ProgramLifetimeTest {
protected:
    void TearDown() override
    {
        setProjectSaveFaultHookForTests({});
        ProgramLifetimeTest::TearDown();
    }

    // A pixel of the first layer set, as a stroke leaves it: the project is changed.
    static void changePixel(TProject &project, uint8_t value)
    {
        TProjectLayer &layer = *project.getLayerStack().layers().front();
        layer.framePlanes()->getFrame(fctIndexedColor, project.getActiveFrameIndex())->setPixel(3, 4, value);
        project.backupActiveFrameData();
        project.setUnsavedChanges(true);
    }

    // Ctrl+S typed in the main window.
    void pressSave()
    {
        QAction *item = FForm->menuItem(QStringLiteral("miSaveProject"));
        ASSERT_NE(item, nullptr);
        const QKeySequence key = item->shortcut();
        ASSERT_EQ(key, QKeySequence(Qt::CTRL | Qt::Key_S));
        QKeyEvent press(QEvent::KeyPress, key[0].key(), key[0].keyboardModifiers());
        QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &press);
        QKeyEvent release(QEvent::KeyRelease, key[0].key(), key[0].keyboardModifiers());
        QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &release);
        letTimePass();
    }

    QString tabText(TProject *project) const
    {
        return FForm->projectTabs()->tabText(FForm->getProjectTabIndex(project));
    }
};

TEST_F(FailedSaveAsTest, TheProjectKeepsItsFileAndTheNextSaveWritesIt)
{
    struct Case {
        const char *what;
        const char *failingStage;
        bool changed;     // the project has unsaved changes before the Save As
        bool pressCtrlS;  // the next save: Ctrl+S, else "Save all modified projects"
    };
    const Case cases[] = {
        {"the members fail, then Ctrl+S", "members", true, true},
        {"the archive fails, then Save all modified", "archive", true, false},
        {"a saved project, the archive fails, then Ctrl+S", "archive", false, true},
    };
    TProject *project = openProject(32, 24);
    ASSERT_NE(project, nullptr);
    const QString file = project->fileName();
    const QString newFile = FHome.filePath("renamed.klp");
    uint8_t value = 1;
    // A tile-map project's engine keeps its own file name among the connected projects, too.
    for (const bool tileMap : {false, true}) {
        SCOPED_TRACE(tileMap ? "tile map" : "plain");
        if (tileMap) {
            turnIntoTileMap(project);
            ASSERT_FALSE(HasFatalFailure());
            run("miSaveProject");
            ASSERT_FALSE(project->unsavedChanges());
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            if (c.changed)
                changePixel(*project, value++);
            const QStringList recent = recentFiles;
            const QByteArray before = bytesOf(file);
            ASSERT_FALSE(before.isEmpty());

            const QString stage = QString::fromLatin1(c.failingStage);
            setProjectSaveFaultHookForTests(
                [stage](const QString &at) { return at == stage ? refusedFileWriteReason() : QString(); });
            QStringList errors;
            chooseInNextFileDialog(newFile);
            FAnswerer.answerOnce("QMessageBox", [&errors](QWidget &window) {
                errors << static_cast<QMessageBox &>(window).text();
                static_cast<QMessageBox &>(window).done(QMessageBox::Ok);
            });
            FForm->triggerItem("miSaveProjectas");
            letTimePass();
            setProjectSaveFaultHookForTests({});
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors.front().contains(refusedFileWriteReason())) << errors.front().toStdString();

            // Nothing was written: the project is the one of its old file, as it was.
            EXPECT_FALSE(QFileInfo::exists(newFile));
            EXPECT_TRUE(bytesOf(file) == before) << "the project's file changed";
            EXPECT_EQ(project->fileName().toStdString(), file.toStdString());
            EXPECT_EQ(project->unsavedChanges(), c.changed);
            EXPECT_EQ(recentFiles.join(QLatin1Char('\n')).toStdString(), recent.join(QLatin1Char('\n')).toStdString());
            if (tileMap) {
                const QStringList connected = project->tileMapEngine()->connectedMapProjects().getFileNames(false);
                EXPECT_EQ(connected.join(QLatin1Char(' ')).toStdString(), file.toStdString());
            }
            // The user draws on: the tab and the title, shown afresh, still name the old file.
            changePixel(*project, value++);
            letTimePass(1);
            const QString label = QFileInfo(file).fileName() + QLatin1Char('*');
            EXPECT_EQ(tabText(project).toStdString(), label.toStdString());
            EXPECT_TRUE(FForm->windowTitle().startsWith(label + QLatin1Char(' ')))
                << FForm->windowTitle().toStdString();

            // The next save writes the project's own file without asking for a name.
            const qsizetype seen = FAnswerer.seen.size();
            if (c.pressCtrlS)
                pressSave();
            else
                run("miSaveModifiedProjects");
            EXPECT_EQ(FAnswerer.seen.mid(seen).join(QLatin1Char('\n')).toStdString(), "");
            EXPECT_FALSE(QFileInfo::exists(newFile));
            EXPECT_TRUE(bytesOf(file) != before) << "the project's file was not written";
            EXPECT_FALSE(project->unsavedChanges());
            EXPECT_EQ(project->fileName().toStdString(), file.toStdString());
        }
    }
}

// --- opening with little room in the temporary folder --------------------------------------------

class OpenWithLittleTemporarySpaceTest : public ProgramLifetimeTest {
protected:
    void TearDown() override
    {
        TZipTools::setFreeSpaceForTesting(-1);
        ProgramLifetimeTest::TearDown();
    }

    // The file queued as a double-click does, with the temporary folder's file system reporting
    // free bytes free. The texts of the message boxes shown meanwhile.
    QStringList openWithFreeSpace(const QString &fileName, qint64 free)
    {
        if (!FCollecting)
            collectMessages();
        FCollecting = true;
        const qsizetype before = FMessages.size();
        TZipTools::setFreeSpaceForTesting(free);
        FForm->queueFile(fileName);
        letTimePass();
        TZipTools::setFreeSpaceForTesting(-1);
        return FMessages.mid(before);
    }

    bool isOpen(const QString &fileName) const
    {
        for (const std::unique_ptr<TProject> &project : projectManager()->Projects())
            if (project->fileName() == fileName)
                return true;
        return false;
    }

    bool FCollecting = false;
};

TEST_F(OpenWithLittleTemporarySpaceTest, ASmallProjectOpensWithAFewMegabytesFree)
{
    const QString file = writeProject(QStringLiteral("small.klp"), 64, 48, 2);
    const QStringList shown = openWithFreeSpace(file, qint64(3) << 20);
    EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(isOpen(file));
}

TEST_F(OpenWithLittleTemporarySpaceTest, ARefusalNamesTheFolderAndWhatToFreeAndThatIsEnough)
{
    const QString file = writeProject(QStringLiteral("work.klp"), 64, 48, 2);
    const qint64 free = 4096;
    const QStringList shown = openWithFreeSpace(file, free);
    ASSERT_EQ(shown.size(), 1) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(isOpen(file));

    // The numbers and the folder, read through the text the program shows.
    QString pattern =
        QRegularExpression::escape(getTextValue(QStringLiteral("STRING_CONST.general.error.tooLittleSpaceToUnpack")));
    pattern.replace(QStringLiteral("\\%1"), QStringLiteral("(\\d+)"));
    pattern.replace(QStringLiteral("\\%2"), QStringLiteral("(.+)"));
    pattern.replace(QStringLiteral("\\%3"), QStringLiteral("(\\d+)"));
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(shown.front());
    ASSERT_TRUE(match.hasMatch()) << shown.front().toStdString();
    const qint64 unpacked = match.captured(1).toLongLong();
    const QString folder = match.captured(2);
    const qint64 toFree = match.captured(3).toLongLong();
    EXPECT_TRUE(folder.startsWith(getTempFolder())) << folder.toStdString();
    EXPECT_GT(unpacked, free);
    EXPECT_GT(toFree, unpacked - free);

    // One byte less than named is not enough; what it names is.
    EXPECT_EQ(openWithFreeSpace(file, free + toFree - 1).size(), 1);
    EXPECT_FALSE(isOpen(file));
    const QStringList after = openWithFreeSpace(file, free + toFree);
    EXPECT_TRUE(after.isEmpty()) << after.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(isOpen(file));
}

} // namespace

namespace {

// --- several files handed over at once -----------------------------------------------------------

class OpenFileListTest : public ProgramLifetimeTest {};

// Files handed over together (a drop, a second start, the command line) that cannot be read each
// get a message that names the file; the readable one opens.
TEST_F(OpenFileListTest, EachUnreadableFileIsNamedInItsMessage)
{
    const struct {
        const char *name;
        QByteArray bytes;
    } broken[] = {
        {"not-a-picture.png", QByteArray("just some text, no picture at all")},
        {"cut-short.png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x30", 20)},
    };
    QStringList files;
    for (const auto &file : broken) {
        const QString fileName = FHome.filePath(QString::fromLatin1(file.name));
        QFile out(fileName);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file.bytes);
        files << fileName;
    }
    const QString good = writePicture(QStringLiteral("good.png"));
    collectMessages();
    const int32_t before = projectManager()->getCount();
    FForm->queueFile(files[0]);
    FForm->queueFile(good);
    FForm->queueFile(files[1]);
    letTimePass();
    EXPECT_EQ(projectManager()->getCount(), before + 1);
    ASSERT_EQ(FMessages.size(), 2) << FMessages.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(FMessages[i].contains(QString::fromLatin1(broken[i].name))) << FMessages[i].toStdString();
}

} // namespace

namespace {

// --- a project file with a damaged member it can do without -------------------------------------

class OpenDamagedMemberTest : public ProgramLifetimeTest {
protected:
    // A project file of two frames whose member is replaced by junk; the description flag that
    // announces the member is set when one is named.
    QString damagedProject(const QString &name, const QString &member, const QByteArray &flag)
    {
        const QString good = writeProject(QStringLiteral("good-") + name, 16, 8, 2, false);
        const QString folder = FHome.filePath(QStringLiteral("members-") + name);
        EXPECT_EQ(TZipTools::unzipFiles(good, folder, nullptr), QString());
        QDir members(folder);
        const QString descriptionFile = members.filePath(QStringLiteral("~karvell.klp"));
        QByteArray description = bytesOf(descriptionFile);
        EXPECT_FALSE(description.isEmpty());
        if (!flag.isEmpty()) {
            const qsizetype at = description.indexOf("\r\n" + flag + "=");
            if (at >= 0)
                description.replace(at, description.indexOf("\r\n", at + 2) - at, "\r\n" + flag + "=1");
            else
                description.replace("[settings]\r\n", "[settings]\r\n" + flag + "=1\r\n");
        }
        QFile out(descriptionFile);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(description);
        out.close();
        QFile junk(members.filePath(member));
        EXPECT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
        junk.write("damaged member");
        junk.close();
        QStringList files{descriptionFile};
        for (const QString &file : members.entryList(QDir::Files, QDir::Name))
            if (file != QStringLiteral("~karvell.klp"))
                files << members.filePath(file);
        const QString fileName = FHome.filePath(name);
        EXPECT_EQ(TZipTools::zipFiles(fileName, files, false), QString());
        return fileName;
    }
};

// A damaged member the project can do without (brushes, selection mask, spare frame) is left
// out: the layers open, one message names the member and says why (not where the load unpacked
// it), and the project counts as changed, so that writing the file back is the user's choice. The
// file stays as it was.
TEST_F(OpenDamagedMemberTest, TheLayersOpenAndTheMemberLeftOutIsNamed)
{
    const struct {
        const char *member;
        QByteArray flag;
    } cases[] = {{"~karvell.brc", QByteArray()}, {"~karvell.msk", "mask"}, {"~spare-frame.png", "hasSpareFrame"}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.member);
        const QString fileName =
            damagedProject(QStringLiteral("damaged%1.klp").arg(++n), QString::fromLatin1(c.member), c.flag);
        const QByteArray bytes = bytesOf(fileName);
        QStringList messages;
        FAnswerer.answerOnce("QMessageBox", [&messages](QWidget &window) {
            auto &box = static_cast<QMessageBox &>(window);
            messages << box.text();
            box.done(QMessageBox::Ok);
        });
        const qsizetype windowsBefore = FAnswerer.seen.size();
        TProject *project = open(fileName);
        ASSERT_NE(project, nullptr) << messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(project->getLayerStack().count(), 1);
        EXPECT_EQ(project->getFrameCount(), 2);
        EXPECT_EQ(FAnswerer.seen.size(), windowsBefore + 1) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains(QString::fromLatin1(c.member))) << messages[0].toStdString();
        // The member as the user knows it, not the file it was unpacked into.
        EXPECT_FALSE(messages[0].contains(QDir::cleanPath(getTempFolder()))) << messages[0].toStdString();
        EXPECT_TRUE(project->unsavedChanges());
        EXPECT_EQ(project->fileName(), fileName);
        if (c.flag == "mask") {
            EXPECT_FALSE(project->isPixelSelectionEnabled());
        }
        if (c.flag == "hasSpareFrame") {
            EXPECT_FALSE(project->isSpareFrameEnabled());
        }
        EXPECT_TRUE(closeAsks(project));
        closeCurrentProject();
        EXPECT_EQ(bytesOf(fileName), bytes);
    }
}

// The same parts damaged in the archive itself, where a bad sector hits: their compressed data no
// longer inflates (or no longer matches its checksum). Each is left out as above, with one
// message that names the part and not the private folder it was unpacked into; the other parts
// open with the layers.
TEST_F(OpenDamagedMemberTest, APartWhoseCompressedDataIsDamagedIsLeftOut)
{
    // Two frames with alpha, a selection mask and a spare frame (colour and alpha member): every
    // part the project can do without is in the file.
    const auto whole = [this](const QString &name, bool thumbnail) {
        TProject *project = projectManager()->createNewProject(16, 8, 2, true, false);
        EXPECT_NE(project, nullptr);
        if (!project)
            return QString();
        EXPECT_TRUE(project->enablePixelSelection(true));
        EXPECT_TRUE(project->createSpareFrame());
        project->projectSettings()->setStoreThumbnail(thumbnail);
        const QString fileName = FHome.filePath(name);
        EXPECT_EQ(projectManager()->save(project, fileName, true), QString());
        projectManager()->deleteProject(project);
        return fileName;
    };
    const QByteArray plain = bytesOf(whole(QStringLiteral("whole.klp"), false));
    const QByteArray withThumbnail = bytesOf(whole(QStringLiteral("whole-thumbnail.klp"), true));
    ASSERT_TRUE(plain.startsWith("PK"));
    ASSERT_TRUE(withThumbnail.startsWith("BM"));
    // The archive behind the thumbnail begins where the BMP's size field says.
    const auto *header = reinterpret_cast<const uint8_t *>(withThumbnail.constData());
    const qsizetype archiveStart = qsizetype(header[2] | header[3] << 8 | header[4] << 16 | header[5] << 24);

    const struct {
        const char *member;
        const char *part; // the part the message names
        TZipDamage damage;
        bool thumbnail;
    } cases[] = {
        {"~karvell.brc", "~karvell.brc", zdStreamStart, false},
        {"~karvell.brc", "~karvell.brc", zdMiddle, true},
        {"~karvell.msk", "~karvell.msk", zdStreamStart, false},
        {"~karvell.msk", "~karvell.msk", zdMiddle, false},
        {"~spare-frame.png", "~spare-frame.png", zdStreamStart, true},
        {"~spare-frame.png", "~spare-frame.png", zdMiddle, false},
        // Without its alpha plane the spare frame is not whole: it is left out.
        {"~spare-frame.alpha.png", "~spare-frame.png", zdStreamStart, false},
    };
    const QString privateFolder = QDir::cleanPath(getTempFolder());
    ASSERT_FALSE(privateFolder.isEmpty());
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.member) + (c.damage == zdStreamStart ? ", stream start" : ", middle") +
                     (c.thumbnail ? ", behind a thumbnail" : ""));
        QByteArray bytes = c.thumbnail ? withThumbnail : plain;
        const TZipMemberData data = zipMemberData(bytes, c.member, c.thumbnail ? archiveStart : 0);
        ASSERT_GE(data.offset, 0);
        ASSERT_EQ(data.method, 8) << "deflated";
        ASSERT_TRUE(damageZipMember(bytes, c.member, c.damage, c.thumbnail ? archiveStart : 0));
        const QString fileName = FHome.filePath(QStringLiteral("bad-sector%1.klp").arg(++n));
        QFile out(fileName);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
        out.close();

        QStringList messages;
        FAnswerer.answerOnce("QMessageBox", [&messages](QWidget &window) {
            auto &box = static_cast<QMessageBox &>(window);
            messages << box.text();
            box.done(QMessageBox::Ok);
        });
        // File > Open project, the file picked in its dialog.
        const int32_t projectsBefore = projectManager()->getCount();
        chooseInNextFileDialog(fileName);
        const qsizetype windowsBefore = FAnswerer.seen.size();
        FForm->triggerItem("miLoadProject");
        letTimePass();
        ASSERT_EQ(projectManager()->getCount(), projectsBefore + 1) << messages.join(QLatin1Char('\n')).toStdString();
        TProject *project = currentProject;
        ASSERT_NE(project, nullptr);
        EXPECT_EQ(project->fileName(), fileName);
        EXPECT_EQ(project->getLayerStack().count(), 1);
        EXPECT_EQ(project->getFrameCount(), 2);
        // The file dialog and the one message.
        EXPECT_EQ(FAnswerer.seen.size(), windowsBefore + 2) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(messages.size(), 1);
        const QString &message = messages[0];
        EXPECT_TRUE(message.contains(QStringLiteral("\"%1\"").arg(QString::fromLatin1(c.part)))) << message.toStdString();
        EXPECT_FALSE(message.contains(privateFolder)) << message.toStdString();
        // The part was left out, not the file: nothing says the archive as a whole failed.
        EXPECT_FALSE(message.contains(getTextValue(QStringLiteral("STRING_CONST.general.error.unzipFailed"))))
            << message.toStdString();
        const QString part = QString::fromLatin1(c.part);
        EXPECT_EQ(project->isPixelSelectionEnabled(), part != projectMaskMemberName);
        EXPECT_EQ(project->isSpareFrameEnabled(), part != projectSpareFrameMemberName);
        EXPECT_TRUE(project->unsavedChanges());
        EXPECT_TRUE(closeAsks(project));
        closeCurrentProject();
        EXPECT_EQ(bytesOf(fileName), bytes);
    }
}

} // namespace
