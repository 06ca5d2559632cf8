/*
 * Drives the panel and the dialogs that save a project's frames as numbered image files and read
 * such a series back. A test puts values into the project's export settings, lets a panel or
 * dialog fill its widgets from them, changes the widgets and confirms, then checks what was
 * written back. The save test goes further and feeds the stored settings and the chosen file
 * accessor to the writer, then compares the files with the frames. Project, temporary folder and
 * scripted dialog answers come from one fixture, and a project has to be made before a save dialog
 * or panel is given one.
 */
#include "HistoryTestSupport.h"
#include "commands/ui/DlgLoadAnimationFromSingleImages.h"
#include "commands/ui/DlgSaveAnimationAsSingleImages.h"
#include "core/AppEventQueue.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "core/WidgetTestApplication.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/ImageFileAccessor.h"
#include "image/Frame.h"
#include "mainwindow/FileCommands.h"
#include "project/LayerEffects.h"
#include "project/ProjectSettings.h"
#include "project/ui/FrameFrameExportSettings.h"
#include "project/ui/FrameRangeAndLayerSelection.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QKeyEvent>

#include <memory>

namespace {

// Smallest renderer the effect stack can hold: only identifier and caption are overridden. It
// reports the stroke identifier, the same one it is registered under in addRenderedEffect.
class TPlainEffect : public TLayerEffectRenderer {
public:
    using TLayerEffectRenderer::TLayerEffectRenderer;
    QString getTypeIdentifier() const override { return TLayerEffectTypeIds::stroke; }
    QString getCaption() const override { return getTypeIdentifier(); }
};

class FrameSeriesDialogsTest : public WidgetTestFixture {
protected:
    // The environment must report itself valid before the file accessors are set up. A failed
    // ASSERT here makes googletest skip the test body, but TearDown still runs.
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        FEnvironment = std::make_unique<THistoryTestEnvironment>();
        ASSERT_TRUE(FEnvironment->isValid());
        ASSERT_TRUE(FFolder.isValid());
        initializeFileAccessorManager();
        // Confirming a dialog writes into these global presets (the save test finds its folder
        // there), so a copy is kept and put back in TearDown to stop one test's choices from
        // reaching the next.
        FPresets = appPresets;
    }

    void TearDown() override
    {
        appPresets = FPresets;
        // Runs after every test, also after those that never registered the effect type.
        unregisterLayerEffectType(TLayerEffectTypeIds::stroke);
        // The project is released while the accessor registry and the environment, both set up
        // before it, still exist.
        project.reset();
        finalizeFileAccessorManager();
        FEnvironment.reset();
        finalizeAppEventQueue();
        finalizeTextTable();
        WidgetTestFixture::TearDown();
    }

    // Takes frames before layers, while createHistoryTestProject wants layers first. The canvas is
    // 5 by 4 pixels, which the read-back test relies on. EXPECT is used because ASSERT macros
    // cannot return from a function that has a return value.
    TProject &useProject(int32_t frames, int32_t layers = 1)
    {
        project = createHistoryTestProject(layers, frames, 5, 4, false);
        EXPECT_NE(project, nullptr);
        return *project;
    }

    // Needs useProject first. The layer is made visible and both the effect and its stack are
    // switched on; the last assertion confirms that the project now really counts as having
    // effects to render, so a later refusal can be put down to them.
    void addRenderedEffect()
    {
        registerLayerEffectType(TLayerEffectTypeIds::stroke, [](TProjectLayer *layer, TProject *p) {
            return std::make_unique<TPlainEffect>(layer, p);
        });
        TProjectLayer *layer = project->getLayerStack().getActiveLayer();
        layer->setVisible(true);
        TLayerEffectRenderer *effect =
            layer->effectStack()->addEffectRenderer(TLayerEffectTypeIds::stroke, project.get(), layer);
        ASSERT_NE(effect, nullptr);
        effect->FEnabled = true;
        layer->effectStack()->setEnableEffects(true);
        ASSERT_TRUE(project->getLayerStack().hasEffectsToBeRendered());
    }

    // Opening for writing creates the file, and the QFile destructor closes it, leaving zero
    // bytes. That is enough where only names are listed.
    void touch(const QString &name)
    {
        QFile file(FFolder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    std::unique_ptr<THistoryTestEnvironment> FEnvironment;
    std::unique_ptr<TProject> project;
    // Googletest builds a new fixture object for each test, so each one starts with an empty
    // folder, which is deleted along with the object.
    QTemporaryDir FFolder;
    TAppPresets FPresets;
};

// --- export panel ------------------------------------------------------------------------------

TEST_F(FrameSeriesDialogsTest, ExportPanelStoresTheRangeByTheFrameCount)
{
    useProject(10);
    TFrameExportSettings &settings = project->frameExportSettings;
    struct TCase {
        const char *name;
        int32_t presetFirst, presetLast; // stored before
        int32_t typedFirst, typedLast;   // 0: as shown
        int32_t storedFirst, storedLast;
    };
    // The project has 10 frames. Typing 1 to 10 covers them all and is stored as -1 and -1, so the
    // range is not tied to a number. A stored end of 99 is cut to 10, but 3 to 10 is not the whole
    // and keeps its numbers. Typing 7 and 2 is stored in ascending order as 2 and 7.
    const TCase cases[] = {
        {"every frame", 2, 4, 1, 10, -1, -1},
        {"beyond the end", 3, 99, 0, 0, 3, 10},
        {"a part", -1, -1, 3, 5, 3, 5},
        {"reversed", 3, 3, 7, 2, 2, 7},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The stored range has to be in place before initialize, which fills the spin boxes from
        // it.
        settings.firstFrame = c.presetFirst;
        settings.lastFrame = c.presetLast;
        TFrameFrameExportSettings panel;
        panel.allowFrameRangeSelectionChange = true;
        panel.initialize(project.get());
        // With 0 the boxes keep what initialize put there, so the "beyond the end" case shows the
        // limiting of a stored value rather than of a typed one.
        if (c.typedFirst != 0) {
            panel.frameRangeAndLayerSelection->FirstFrameSpin->setValue(c.typedFirst);
            panel.frameRangeAndLayerSelection->LastFrameSpin->setValue(c.typedLast);
        }
        ASSERT_TRUE(panel.finalize());
        EXPECT_EQ(settings.firstFrame, c.storedFirst);
        EXPECT_EQ(settings.lastFrame, c.storedLast);
    }
    // Without permission to change the range the stored one stays.
    settings.firstFrame = 2;
    settings.lastFrame = 4;
    TFrameFrameExportSettings panel;
    panel.initialize(project.get());
    // 9 would be a valid last frame out of 10, so only the flag left unset can explain why 4
    // survives.
    panel.frameRangeAndLayerSelection->LastFrameSpin->setValue(9);
    ASSERT_TRUE(panel.finalize());
    EXPECT_EQ(settings.lastFrame, 4);
}

TEST_F(FrameSeriesDialogsTest, FlatteningToTheBackgroundColourIsNotOfferedOverTheTransparencyPattern)
{
    useProject(2);
    TFrameExportSettings &settings = project->frameExportSettings;
    struct TCase {
        TLayerBackgroundMode mode;
        bool offered;
    };
    // The pattern mode comes first and last, so the box is seen going from disabled to enabled and
    // back again on the same panel.
    const TCase cases[] = {
        {lbmTransparencyPattern, false},
        {lbmColor, true},
        {lbmPaletteIndex, true},
        {lbmTransparencyPattern, false},
    };
    // One panel over the changing project: a box disabled before is offered again.
    TFrameFrameExportSettings panel;
    for (const TCase &c : cases) {
        SCOPED_TRACE(int(c.mode));
        project->getLayerStack().backGroundMode = c.mode;
        // Set to true before every round, so that a false after finalize must have been written by
        // the panel and cannot be left over from the round before.
        settings.flattenToBackgroundColor = true;
        panel.initialize(project.get());
        EXPECT_EQ(panel.CheckBoxFlattenToBackgroundColor->isChecked(), c.offered);
        EXPECT_EQ(panel.CheckBoxFlattenToBackgroundColor->isEnabled(), c.offered);
        ASSERT_TRUE(panel.finalize());
        EXPECT_EQ(settings.flattenToBackgroundColor, c.offered);
    }

    // The save dialog's panel follows the same rule.
    project->getLayerStack().backGroundMode = lbmTransparencyPattern;
    settings.flattenToBackgroundColor = true;
    TDlgSaveAnimationAsSingleImages dialog;
    dialog.project = project.get();
    dialog.show();
    EXPECT_FALSE(dialog.frameExportSettings->CheckBoxFlattenToBackgroundColor->isChecked());
    EXPECT_FALSE(dialog.frameExportSettings->CheckBoxFlattenToBackgroundColor->isEnabled());
}

TEST_F(FrameSeriesDialogsTest, EffectsWithOneFilePerLayerKeepTheSaveDialogOpen)
{
    useProject(3, 2);
    addRenderedEffect();
    TFrameExportSettings &settings = project->frameExportSettings;
    // With a folder already stored, the OK click has no reason to ask for one, and the single
    // error counted below belongs to the effects.
    settings.imageSeriesExportFolder = FFolder.path();
    settings.flattenLayers = true;
    TDlgSaveAnimationAsSingleImages dialog;
    dialog.project = project.get();
    dialog.show();
    dialog.frameExportSettings->comboBoxLayerMerging->setCurrentIndex(1);
    dialog.frameExportSettings->CheckBoxIncludeEffects->setChecked(true);
    dialog.editFileNamePrefix->setText(QStringLiteral("x"));
    dialog.OKBtn->click();
    EXPECT_TRUE(dialog.isVisible());
    // No accessor is handed out on refusal, so a caller has nothing to write with. The merging
    // choice and the prefix "x" must not have reached the settings either, as a rejected dialog
    // changes nothing.
    EXPECT_EQ(dialog.imageFileAccessor, nullptr);
    EXPECT_EQ(FEnvironment->takeErrorCount(), 1u);
    EXPECT_TRUE(settings.flattenLayers) << "nothing stored";
    EXPECT_TRUE(settings.imageSeriesFileNamePrefix.isEmpty());
}

// --- saving a series ---------------------------------------------------------------------------

TEST_F(FrameSeriesDialogsTest, FramesSavedAsNumberedFilesAndReadBack)
{
    useProject(6);
    // Starts from a type other than the one picked later, so the final check for png proves that
    // the choice replaced the stored value.
    project->frameExportSettings.imageSeriesExportFileType = QStringLiteral("bmp");
    const QString target = FFolder.filePath(QStringLiteral("series"));
    ASSERT_TRUE(QDir().mkpath(target));
    // The scripted answer has to be queued before btnChooseFolderClick asks for a folder.
    FEnvironment->dialogs().queueFolder(target);

    TDlgSaveAnimationAsSingleImages dialog;
    dialog.project = project.get();
    dialog.show();
    ASSERT_FALSE(dialog.fileAccessors.empty());
    EXPECT_EQ(dialog.Filters->count(), int(dialog.fileAccessors.size()));
    EXPECT_EQ(dialog.fileAccessors[size_t(dialog.Filters->currentIndex())]->getFileTypeId(), QStringLiteral("bmp"))
        << "the stored type is preselected";
    // Rows of the filter box run parallel to fileAccessors, so the index found here can be used
    // directly as the row to select.
    int png = -1;
    for (size_t i = 0; i < dialog.fileAccessors.size(); ++i) {
        const QString type = dialog.fileAccessors[i]->getFileTypeId();
        if (type == QStringLiteral("png"))
            png = int(i);
        // Formats kept for icons, fonts or tile libraries alone are not offered for frames.
        EXPECT_NE(type, QStringLiteral("ico"));
        EXPECT_NE(type, QStringLiteral("bmf"));
        EXPECT_NE(type, QStringLiteral("gbcel"));
    }
    ASSERT_GE(png, 0);
    dialog.btnChooseFolderClick();
    EXPECT_EQ(dialog.DirLabel->toolTip(), target);
    dialog.Filters->setCurrentIndex(png);
    dialog.editFileNamePrefix->setText(QStringLiteral("walk"));
    // Only digits (and the codes 128 to 255) go into the start index.
    for (const QChar c : QStringLiteral("0a0-05x")) {
        // The key code is 0, so the character is carried by the event's text alone. From "0a0-05x"
        // the letters and the minus are dropped, leaving 0, 0, 0, 5.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(dialog.EditStartIndex, &key);
    }
    EXPECT_EQ(dialog.EditStartIndex->text(), QStringLiteral("0005"));
    dialog.frameExportSettings->frameRangeAndLayerSelection->FirstFrameSpin->setValue(3);
    dialog.frameExportSettings->frameRangeAndLayerSelection->LastFrameSpin->setValue(5);
    dialog.OKBtn->click();
    ASSERT_EQ(dialog.result(), mrOk);
    ASSERT_NE(dialog.imageFileAccessor, nullptr);

    const TFrameExportSettings &settings = project->frameExportSettings;
    EXPECT_EQ(settings.imageSeriesFileNamePrefix, QStringLiteral("walk"));
    EXPECT_EQ(settings.imageSeriesFileNameStartIndex, QStringLiteral("0005"));
    EXPECT_EQ(settings.imageSeriesExportFileType, QStringLiteral("png"));
    EXPECT_EQ(settings.imageSeriesExportFolder, target);
    EXPECT_EQ(appPresets.animationSaveAsSingleImagesFolder, target);
    EXPECT_EQ(settings.firstFrame, 3);
    EXPECT_EQ(settings.lastFrame, 5);

    // Uses the settings exactly as the dialog stored them, so a value lost on confirming would
    // show up in the files.
    ASSERT_TRUE(writeFramesAsSingleImages(*project, *dialog.imageFileAccessor, settings));
    // Numbers count up from the start index and not from the frame number: frame 3 becomes 0005,
    // frame 5 becomes 0007. The leading zeros typed into the index set the width of four digits.
    EXPECT_EQ(QDir(target).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("walk0005.png"), QStringLiteral("walk0006.png"), QStringLiteral("walk0007.png")}));
    const TFramePlanes &planes = *project->getLayerStack().layerAt(0)->framePlanes();
    for (int32_t f = 3; f <= 5; ++f) {
        SCOPED_TRACE(f);
        std::unique_ptr<TFrame> color;
        std::unique_ptr<TFrame> alpha;
        // Frame 3 was written as number 5, hence f + 2, padded with zeros to four digits.
        const QString name = QDir(target).filePath(QStringLiteral("walk%1.png").arg(f + 2, 4, 10, QLatin1Char('0')));
        // An empty string means the file was loaded; otherwise the returned text appears in the
        // failure message.
        ASSERT_EQ(fileAccessorManager()->loadImageFile(name, color, alpha), QString());
        const TFrame &source = *planes.getFrame(fctIndexedColor, f);
        ASSERT_EQ(color->width(), 5);
        ASSERT_EQ(color->height(), 4);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 5; ++x) {
                // Each pixel is resolved through its own frame's colour table before comparing,
                // because the loaded file need not use the same pixel values as the indexed
                // source.
                const TRGBTableEntry a = source.getRgbTableEntry(source.getPixel(x, y));
                const TRGBTableEntry b = color->getRgbTableEntry(color->getPixel(x, y));
                ASSERT_TRUE(a.red == b.red && a.green == b.green && a.blue == b.blue) << x << "," << y;
            }
    }
}

TEST_F(FrameSeriesDialogsTest, SaveWithoutAFolderAsksForOne)
{
    useProject(2);
    project->frameExportSettings.imageSeriesExportFolder.clear();
    // An empty answer plays the user closing the folder dialog without a choice. The save dialog
    // must then stay open, and the next OK click asks again.
    FEnvironment->dialogs().queueFolder(QString());
    TDlgSaveAnimationAsSingleImages dialog;
    dialog.project = project.get();
    dialog.show();
    dialog.OKBtn->click();
    EXPECT_TRUE(dialog.isVisible()) << "files would land wherever the program was started";
    FEnvironment->dialogs().queueFolder(FFolder.path());
    dialog.OKBtn->click();
    EXPECT_EQ(dialog.result(), mrOk);
    EXPECT_EQ(project->frameExportSettings.imageSeriesExportFolder, FFolder.path());
}

// --- loading a series --------------------------------------------------------------------------

TEST_F(FrameSeriesDialogsTest, LoadFilterListsReadableFrameTypesOnce)
{
    const QString filter = TDlgLoadAnimationFromSingleImages::buildFileFilter();
    const QString head = getTextValue(QStringLiteral("STRING_CONST.102a")) + QLatin1Char('|');
    ASSERT_TRUE(filter.startsWith(head));
    // After the head comes the combined mask, then pairs of caption and mask. A filter ending in
    // "*.a;*.b|A|*.a|B|*.b|" splits into the joined mask, two pairs and an empty field left by the
    // final bar.
    QStringList fields = filter.mid(head.size()).split(QLatin1Char('|'));
    ASSERT_TRUE(fields.last().isEmpty()) << "every entry ends with |";
    fields.removeLast();
    // Taking the combined mask off the front leaves only pairs, so the remaining count must be
    // even and the masks sit at the odd positions.
    const QStringList mask = fields.takeFirst().split(QLatin1Char(';'));
    ASSERT_EQ(fields.size() % 2, 0);
    QStringList entryMasks;
    for (qsizetype i = 0; i < fields.size(); i += 2)
        entryMasks << fields[i + 1];
    // Every entry in the registry's order, the combined mask holds each extension once.
    TFileAccessorManager &manager = *fileAccessorManager();
    QStringList expected;
    for (int32_t i = 0; i < manager.getImageFileAccessorCount(); ++i) {
        const TImageFileAccessor *a = manager.getImageFileAccessor(i);
        const TImageFileUsage usage = a->getImageFileUsage();
        // Same rule the dialog has to follow: the format can be read and is meant for icons or
        // animation frames. Two accessors sharing an extension would both be listed here, which is
        // why the combined mask is compared as a set further down.
        if (a->isReadSupported() && (usage.contains(ifuIcon) || usage.contains(ifuAnimationFrame)))
            expected << QStringLiteral("*.") + a->getFileExtension();
    }
    EXPECT_EQ(entryMasks, expected);
    EXPECT_TRUE(mask.contains(QStringLiteral("*.png")));
    EXPECT_TRUE(mask.contains(QStringLiteral("*.ico")));
    // A set drops repeats, so equal sizes prove that no extension appears twice in the combined
    // mask.
    EXPECT_EQ(QSet<QString>(mask.begin(), mask.end()).size(), mask.size()) << mask.join(QLatin1Char(';')).toStdString();
    EXPECT_EQ(QSet<QString>(mask.begin(), mask.end()), QSet<QString>(expected.begin(), expected.end()));

    TDlgLoadAnimationFromSingleImages dialog;
    EXPECT_EQ(dialog.fileFilter(), filter);
    // Two rows come on top of the single formats; row 1 is the one for all supported files.
    EXPECT_EQ(dialog.FilterComboBox1->count(), 2 + entryMasks.size());
}

TEST_F(FrameSeriesDialogsTest, LoadListsTheFolderByNameIgnoringCaseAndRemembersItsChoices)
{
    // Seven files, of which notes.txt must be filtered out, leaving the six waited for below. The
    // mixed case checks both the sorting and that C.PNG matches a lower-case mask.
    for (const char *name : {"b.png", "A.png", "a10.png", "a2.png", "C.PNG", "notes.txt", "d.bmp"})
        touch(QString::fromLatin1(name));
    {
        TDlgLoadAnimationFromSingleImages dialog;
        dialog.setFolder(FFolder.path());
        dialog.show();
        dialog.FilterComboBox1->setCurrentIndex(1); // all supported files
        // The folder is listed in the background, so events are processed for up to 2000 ms until
        // all six names are there.
        ASSERT_TRUE(processEventsUntil([&] { return dialog.fileListLoaded() && dialog.listedFiles().size() == 6; }, 2000))
            << dialog.listedFiles().join(QLatin1Char(' ')).toStdString();
        QStringList names;
        for (const QString &file : dialog.listedFiles())
            names << QFileInfo(file).fileName();
        // Names are compared character by character, without regard to case and without reading
        // numbers: a10 comes before a2 because 1 sorts before 2.
        EXPECT_EQ(names, (QStringList{QStringLiteral("A.png"), QStringLiteral("a10.png"), QStringLiteral("a2.png"),
                                      QStringLiteral("b.png"), QStringLiteral("C.PNG"), QStringLiteral("d.bmp")}));
        // Selected in any order, given in the list's order.
        QItemSelectionModel *selection = dialog.FileListBox1->selectionModel();
        // The files are children of the folder's index in the model, so rows have to be looked up
        // below the view's root.
        const QModelIndex root = dialog.FileListBox1->rootIndex();
        // Rows 3, 0 and 4 are b.png, A.png and C.PNG; the result must come back as rows 0, 3, 4.
        for (int row : {3, 0, 4})
            selection->select(dialog.FileListBox1->model()->index(row, 0, root), QItemSelectionModel::Select);
        EXPECT_EQ(dialog.selectedFiles(), (QStringList{FFolder.filePath(QStringLiteral("A.png")),
                                                       FFolder.filePath(QStringLiteral("b.png")),
                                                       FFolder.filePath(QStringLiteral("C.PNG"))}));
        dialog.alignXSpinEdit->setValue(-7);
        dialog.alignYSpinEdit->setValue(12);
        dialog.btnOpen->click();
        EXPECT_EQ(dialog.result(), mrOk);
        EXPECT_EQ(dialog.alignX, -7);
        EXPECT_EQ(dialog.alignY, 12);
    }
    // The first dialog is already destroyed and no folder is set here, so everything checked below
    // must have been remembered outside the dialog object.
    TDlgLoadAnimationFromSingleImages dialog;
    dialog.show();
    EXPECT_EQ(dialog.folder(), QDir(FFolder.path()).absolutePath());
    EXPECT_EQ(dialog.FilterComboBox1->currentIndex(), 1);
    EXPECT_EQ(dialog.alignXSpinEdit->value(), -7);
    EXPECT_EQ(dialog.alignYSpinEdit->value(), 12);
}

} // namespace
