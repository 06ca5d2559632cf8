/*
 * Exercises the two settings stores, one addressed by registry-style keys and one by a file name,
 * both directly and through the facade that adds typed reads and writes. The fixture redirects
 * QSettings to a temporary folder, so a test starts with no stored values. Several tests write
 * with one store object and read with a second one, or look at the raw file, to prove that values
 * really leave the first object. Others check that lookups leave the store's open key where it
 * was.
 */
#include <gtest/gtest.h>

#include "core/IniFile.h"
#include "core/PropertyContainerFacade.h"
#include "core/RegIniFile.h"

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace {

const QString baseKey = QStringLiteral("\\Software\\Vantrel\\Karvello 8");

// Every test gets its own folder for the per-user settings files.
class SettingsFixture : public ::testing::Test {
protected:
    // QSettings::setPath is process-wide and affects only QSettings objects made afterwards, so it
    // has to run before a test creates its first store.
    void SetUp() override
    {
        ASSERT_TRUE(FConfig.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FConfig.path());
    }

    // The parent key becomes the folder and the last key part the file name, so two program
    // generations give two separate files.
    QString settingsFile(const QString &application = QStringLiteral("Karvello 8")) const
    {
        return FConfig.path() + "/Vantrel/" + application + ".ini";
    }
    // An unreadable file gives an empty array; the contains checks then fail with a message
    // instead of stopping the run.
    QByteArray settingsBytes() const
    {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir FConfig;
};

TEST_F(SettingsFixture, RegistryStoreKeepsNumbersAndFlagsAsDecimalText)
{
    {
        TRegIniFile registry(baseKey);
        TPropertyContainerFacade facade(&registry);
        // Stored as a signed number: 0xFF808080 is 4286611584, and minus 2^32 that is -8355712,
        // the text expected in the file below.
        facade.WriteInteger("Preferences", "backgroundColor", static_cast<int32_t>(0xFF808080u));
        facade.WriteBool("Preferences", "showGrid", true);
        facade.WriteBool("Preferences", "snap", false);
        facade.WriteString("Directories", "AppDir", "/home/u/Karvello - V8");
        // The raw file is read next, so the values must be on disk by then.
        EXPECT_TRUE(registry.UpdateFile());
    }
    const QByteArray bytes = settingsBytes();
    EXPECT_TRUE(bytes.contains("[Preferences]")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("backgroundColor=-8355712")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("showGrid=1")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("snap=0")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("[Directories]")) << bytes.toStdString();

    // A fresh store reads them back.
    TRegIniFile registry(baseKey);
    const TPropertyContainerFacade facade(&registry);
    EXPECT_EQ(facade.ReadInteger("Preferences", "backgroundColor", 0), -8355712);
    EXPECT_TRUE(facade.ReadBool("Preferences", "showGrid", false));
    EXPECT_FALSE(facade.ReadBool("Preferences", "snap", true));
    EXPECT_EQ(facade.ReadString("Directories", "AppDir", ""), "/home/u/Karvello - V8");
}

TEST_F(SettingsFixture, RegistryReadsGiveDefaultsForMissingOrBadValues)
{
    TRegIniFile registry(baseKey);
    TPropertyContainerFacade facade(&registry);
    facade.WriteString("Preferences", "notANumber", "12abc");
    facade.WriteString("Preferences", "seven", "7");
    // "12abc" is not cut down to 12: text that is not wholly a number counts as no number, and the
    // default is returned.
    EXPECT_EQ(facade.ReadInteger("Preferences", "notANumber", 42), 42);
    EXPECT_EQ(facade.ReadInteger("Preferences", "missing", 42), 42);
    EXPECT_EQ(facade.ReadInteger("NoSection", "missing", -3), -3);
    EXPECT_TRUE(facade.ReadBool("Preferences", "seven", false)); // any number other than 0
    // The default is true here, so a bad value that was simply read as false would be noticed.
    EXPECT_TRUE(facade.ReadBool("Preferences", "notANumber", true));
    EXPECT_EQ(facade.ReadString("Preferences", "missing", "dflt"), "dflt");
}

TEST_F(SettingsFixture, RegistryStringsRoundTrip)
{
    // Comma, equals sign, at sign and backslash have a meaning of their own in the QSettings INI
    // format, and outer blanks are easily trimmed. The empty string must come back as a stored
    // value, not as "<missing>".
    const QStringList values = {"a, b", "=x", "@at", "back\\slash", QString::fromUtf8("Grüße"), " padded ", ""};
    {
        TRegIniFile registry(baseKey);
        for (int i = 0; i < values.size(); ++i)
            registry.WriteString("Strings", QStringLiteral("v%1").arg(i), values[i]);
    }
    TRegIniFile registry(baseKey);
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(registry.ReadString("Strings", QStringLiteral("v%1").arg(i), "<missing>"), values[i]) << i;
}

TEST_F(SettingsFixture, RegistryKeysNestAsGroupsOfOneFile)
{
    TRegIniFile registry(baseKey + "\\Dialogs");
    // The leading backslash marks a key counted from the root and is not part of the path reported
    // back.
    EXPECT_EQ(registry.CurrentPath(), "Software\\Vantrel\\Karvello 8\\Dialogs");
    // A section name may itself be a path. ReadSections below lists direct children only, so
    // "settings" does not appear there.
    registry.WriteString("TDlgColorPalette\\settings", "selectionMode", "rangeSelect");
    registry.WriteInteger("TDlgCreateProject", "width", 320);

    QStringList sections;
    registry.ReadSections(sections);
    sections.sort();
    EXPECT_EQ(sections, QStringList({"TDlgColorPalette", "TDlgCreateProject"}));

    ASSERT_TRUE(registry.OpenKey("TDlgColorPalette", false));
    EXPECT_EQ(registry.ReadString("settings", "selectionMode", ""), "rangeSelect");
    EXPECT_FALSE(registry.OpenKey("NoSuchDialog", false)); // leaves the open key
    EXPECT_EQ(registry.CurrentPath(), "Software\\Vantrel\\Karvello 8\\Dialogs\\TDlgColorPalette");
    // With a leading backslash the key is opened from the root, which leads out of Dialogs; the
    // name without one at the first OpenKey was looked up below the open key.
    ASSERT_TRUE(registry.OpenKey(baseKey, false));
    EXPECT_TRUE(registry.KeyExists("Dialogs\\TDlgCreateProject"));
    EXPECT_EQ(registry.ReadInteger("Dialogs\\TDlgCreateProject", "width", 0), 320);

    // Another generation of the program has a store of its own.
    TRegIniFile older("\\Software\\Vantrel\\Karvello 7");
    EXPECT_FALSE(older.KeyExists("Dialogs"));
    older.WriteString("Directories", "AppDir", "old");
    EXPECT_TRUE(older.UpdateFile());
    EXPECT_TRUE(QFile::exists(settingsFile("Karvello 7")));

    registry.WriteString("Preferences", "kept", "1");
    // Erasing takes the nested keys along but leaves the sibling section Preferences.
    registry.EraseSection("Dialogs");
    EXPECT_FALSE(registry.KeyExists("Dialogs"));
    EXPECT_EQ(registry.ReadString("Preferences", "kept", ""), "1");
    EXPECT_TRUE(registry.DeleteKey(baseKey)); // the whole tree
    EXPECT_FALSE(registry.KeyExists(baseKey));
    EXPECT_EQ(older.ReadString("Directories", "AppDir", ""), "old");
}

TEST_F(SettingsFixture, ValueExistsOnRegistryStoreReturnsToTheOpenKey)
{
    TRegIniFile registry(baseKey);
    registry.WriteString("", "zoom", "1"); // a value in the store's own key
    registry.WriteString("Grid", "drawgrid.enabled", "1");
    const TPropertyContainerFacade facade(&registry);

    // No section "Missing": false, although the open key holds a value of that name.
    EXPECT_FALSE(facade.valueExists("Missing", "zoom"));
    EXPECT_EQ(registry.CurrentPath(), "Software\\Vantrel\\Karvello 8");
    // The dot in the name is plain text and does not separate levels.
    EXPECT_TRUE(facade.valueExists("Grid", "drawgrid.enabled"));
    EXPECT_FALSE(facade.valueExists("Grid", "zoom"));
    // The path is compared after hits and misses alike: a lookup that stayed in "Grid" would send
    // the reads below to the wrong key.
    EXPECT_EQ(registry.CurrentPath(), "Software\\Vantrel\\Karvello 8");
    EXPECT_EQ(facade.ReadString("", "zoom", ""), "1");
    EXPECT_EQ(facade.ReadString("Grid", "drawgrid.enabled", ""), "1");

    // Also when the open key itself holds nothing but subkeys.
    TRegIniFile dialogs(baseKey + "\\Dialogs");
    dialogs.WriteString("TDlgX", "left", "10");
    const TPropertyContainerFacade dialogFacade(&dialogs);
    EXPECT_TRUE(dialogFacade.valueExists("TDlgX", "left"));
    EXPECT_EQ(dialogs.CurrentPath(), "Software\\Vantrel\\Karvello 8\\Dialogs");
    EXPECT_EQ(dialogFacade.ReadInteger("TDlgX", "left", 0), 10);
}

TEST_F(SettingsFixture, IniStoreThroughTheFacade)
{
    const QString fileName = FConfig.path() + "/project.presets.cfg";
    TIniFile ini(fileName);
    {
        TPropertyContainerFacade facade(&ini);
        // Asking with both defaults shows that the answer is the default and not a fixed value.
        // The valueExists check after it shows that reading creates no entry.
        EXPECT_FALSE(facade.ReadBool("grid", "drawgrid.enabled", false));
        EXPECT_TRUE(facade.ReadBool("grid", "drawgrid.enabled", true));
        EXPECT_FALSE(facade.valueExists("grid", "drawgrid.enabled"));
        facade.WriteBool("grid", "drawgrid.enabled", true);
        facade.WriteInteger("grid", "drawgrid.width", -16);
        facade.WriteString("grid", "drawgrid.mode", "box");
        EXPECT_TRUE(facade.valueExists("grid", "drawgrid.enabled"));
        EXPECT_FALSE(QFile::exists(fileName)); // held in memory until updated
        facade.updateFile();
        EXPECT_TRUE(QFile::exists(fileName));
    }
    // The facade is gone; the store it borrowed is still open and usable.
    EXPECT_EQ(ini.ReadInteger("grid", "drawgrid.width", 0), -16);
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The exact bytes fix the layout: CRLF line ends, names in the order written, true as 1, and
    // an empty line closing the section.
    EXPECT_EQ(file.readAll(), QByteArray("[grid]\r\ndrawgrid.enabled=1\r\ndrawgrid.width=-16\r\n"
                                         "drawgrid.mode=box\r\n\r\n"));
}

} // namespace
