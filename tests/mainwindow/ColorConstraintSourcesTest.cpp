// Colour constraints reach a project from a project file, a preset or the new-project dialog's
// remembered settings; whatever number of colours per tile such a file holds, switching the
// indication on (the menu command) checks the project with the dialog's largest tile palette.

#include "FrameColorCommandsFixture.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>

#include <climits>

#include "commands/ui/DlgCreateProject.h"
#include "core/RegIniFile.h"
#include "core/ui/BaseForm.h"
#include "image/ColorConstraintProcessor.h"
#include "mainwindow/FileCommands.h"
#include "project/ProjectConfigurations.h"

namespace {

// The constraints every source below carries, with a stored colours-per-tile value.
QStringList constraintKeys(const QString &colorsPerTile)
{
    // Each entry has the form key=value, because the preset case writes the lines to its file
    // unchanged while the remembered-settings case splits them at the equals sign. A key must
    // therefore hold no equals sign itself.
    return {QStringLiteral("colorConstraints.globalColors="),
            QStringLiteral("colorConstraints.useTilePalettes=1"),
            QStringLiteral("colorConstraints.useColor0InsteadOfTilePaletteColor0=0"),
            QStringLiteral("colorConstraints.limitOnTiles=1"),
            QStringLiteral("colorConstraints.tileWidth=8"),
            QStringLiteral("colorConstraints.tileHeight=8"),
            QStringLiteral("colorConstraints.colorsPerTile=") + colorsPerTile,
            QStringLiteral("colorConstraints.limitMaxPaletteEntry=0"),
            QStringLiteral("colorConstraints.maxPaletteEntry=255"),
            QStringLiteral("colorConstraints.limitOverallColors=0"),
            QStringLiteral("colorConstraints.overallColors=256")};
}

// Each source puts the stored number where the program will read it, then has the program build a
// project from it, so the number passes through the reading code under test. The helpers answer
// null when a preparing step fails, which the test checks before it uses the project.
class ColorConstraintSourcesTest : public FrameColorCommandsTest {
protected:
    enum TSource { fromProjectFile, fromPreset, fromRememberedSettings };

    // A 16 x 16 project whose constraints came from source holding colorsPerTile.
    TProject *projectFrom(TSource source, const QString &colorsPerTile)
    {
        switch (source) {
        case fromProjectFile: {
            TProject *made = newProject(1, 16, 16);
            TColorConstraintSettings settings;
            settings.limitOnTiles = true;
            settings.useTilePalettes = true;
            settings.useColor0InsteadOfTilePaletteColor0 = false;
            // The number must fit an int: toInt answers 0 for text out of range, and 2147483647 is
            // the largest that still comes through.
            settings.colorsPerTile = colorsPerTile.toInt();
            made->setColorConstraintSettings(settings);
            const QString file = FHome.filePath(QStringLiteral("constrained.klp"));
            // The project is closed after saving so that the one returned is built from the file,
            // not the one the settings were put into. A failed save skips the close, and after a
            // successful one made must not be used again.
            if (!FForm->fileCommands().saveProject(file, made, true) || !FForm->closeProject(made))
                return nullptr;
            FForm->fileCommands().loadFile(file);
            return currentProject;
        }
        case fromPreset: {
            // The standard preset comes first and is the one the dialog starts with.
            const QStringList lines = QStringList{QStringLiteral("[.info]"), QStringLiteral("version=1"), QString(),
                                                  QStringLiteral("[preset_default_1]"), QStringLiteral("version=1"),
                                                  QStringLiteral("title=Standard"), QStringLiteral("type=0"), QString(),
                                                  QStringLiteral("[preset_console]"), QStringLiteral("version=1"),
                                                  QStringLiteral("title=Console"), QStringLiteral("type=0"),
                                                  QStringLiteral("canvas.width=16"), QStringLiteral("canvas.height=16"),
                                                  QStringLiteral("frameCount=1")} +
                                      constraintKeys(colorsPerTile);
            // The constraint keys come last in the list, so they fall under the preset_console
            // section. Keys put before that heading would belong to the standard preset.
            QFile file(TProjectConfigurations::userPresetFileName());
            if (!file.open(QIODevice::WriteOnly))
                return nullptr;
            file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
            // Closing writes out what is still buffered, so the preset is complete on disk before
            // the dialog is opened.
            file.close();
            return createWithDialog([](TDlgCreateProject &dialog) {
                // The user picks the preset from the list.
                dialog.comboBoxPreset->setCurrentIndex(dialog.comboBoxPreset->findData(QStringLiteral("preset_console")));
            });
        }
        case fromRememberedSettings: {
            {
                // The inner block destroys the settings object before the dialog is opened.
                const std::unique_ptr<TRegIniFile> ini = openDialogsRegistry();
                const QString section = QStringLiteral("TDlgCreateProject\\settings");
                ini->WriteInteger(section, QStringLiteral("canvasWidth"), 16);
                ini->WriteInteger(section, QStringLiteral("canvasHeight"), 16);
                // The first section call takes the key, the second everything after the first
                // equals sign; the globalColors line thus stores an empty string.
                for (const QString &line : constraintKeys(colorsPerTile))
                    ini->WriteString(section, line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
            }
            // Nothing is chosen here: the dialog is accepted as it opens, so the constraints can
            // come only from what it remembered.
            return createWithDialog([](TDlgCreateProject &) {});
        }
        }
        return nullptr;
    }

    TProject *createWithDialog(std::function<void(TDlgCreateProject &)> choose)
    {
        // The answer is registered before the command runs, since it is the command that brings up
        // the dialog. It holds its own copy of choose.
        whenShown<TDlgCreateProject>([choose](TDlgCreateProject &dialog) {
            choose(dialog);
            dialog.OKBtn->click();
        });
        const int32_t before = projectManager()->getCount();
        run("miCreateProject", viaMenu);
        EXPECT_TRUE(FShown);
        // The count decides, because currentProject alone could still be a project that was open
        // before.
        return projectManager()->getCount() == before + 1 ? currentProject : nullptr;
    }
};

// Palettes of 64 colours: in the top-left tile colour 70 (palette 1) is outnumbered by colour 1
// (palette 0) and is marked; every other tile uses palette 0 alone. Read unbounded, the stored
// number either overflowed the palette count or made one palette of everything.
TEST_F(ColorConstraintSourcesTest, StoredColoursPerTileAreBoundedToTheDialogsRange)
{
    struct TCase {
        const char *name;
        TSource source;
        const char *colorsPerTile;
    };
    // 2147483393 is the smallest number that passes the 32-bit limit when 255 is added, as in a
    // round-up division of 256 colours: the sum is 2147483648. 1000 overflows nothing but would
    // put all 256 colours into one palette.
    const TCase cases[] = {
        {"project file, largest integer", fromProjectFile, "2147483647"},
        {"project file, just past the palette count's limit", fromProjectFile, "2147483393"},
        {"preset", fromPreset, "2147483647"},
        {"preset, above the dialog's range", fromPreset, "1000"},
        {"remembered dialog settings", fromRememberedSettings, "2147483647"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TProject *project = projectFrom(c.source, QString::fromLatin1(c.colorsPerTile));
        ASSERT_NE(project, nullptr);
        // Checked before the indication is switched on, so the bound must already hold in the
        // settings the project received.
        EXPECT_EQ(project->colorConstraintSettings()->colorsPerTile, TColorConstraintSettings::maxColorsPerTile);
        TFrame &frame = *project->getSelectedFramePlane(fctIndexedColor);
        ASSERT_EQ(frame.width(), 16);
        frame.fill(1);
        // With 64 colours each, 70 / 64 gives palette 1 and 1 / 64 gives palette 0. The 8 x 8 tile
        // then holds 63 pixels of palette 0 against this one.
        frame.setPixel(0, 0, 70);

        run("miToggleColorConstraintsIndication", viaMenu);

        ASSERT_TRUE(project->isColorConstraintsErrorDetectionEnabled());
        const TFrame &indicator = *project->indicatorLayer();
        // Pixel 0,0 tells the cases apart: with one palette for everything, colours 1 and 70 would
        // fit together and it would stay 0.
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x)
                ASSERT_EQ(indicator.getPixel(x, y), (x == 0 && y == 0) ? 1 : 0) << x << "," << y;
        run("miToggleColorConstraintsIndication", viaMenu);
        EXPECT_FALSE(project->isColorConstraintsErrorDetectionEnabled());
        // Drawing changed the project, so the mark is cleared to let it close without a question
        // about saving before the next case.
        project->setUnsavedChanges(false);
        ASSERT_TRUE(FForm->closeProject(project));
    }
}

} // namespace
