/*
 * Checks the table of user-visible texts and the shortcut names built on it. Each fixture test
 * starts from a freshly built table over an empty temporary program folder, and a scripted dialog
 * service records the error that a lookup of an unknown key raises. From there the tests cover the
 * built-in keys, placeholder filling, shortcut names in both directions and the overrides read
 * from a language file. Tests that need such a file must tear the table down, write the file and
 * build the table again, because the file is read while the table is built. The closing tests work
 * without the fixture.
 */
#include <gtest/gtest.h>

#include "core/DialogService.h"
#include "core/LanguageFile.h"
#include "core/MessageProcessingTimer.h"
#include "core/ShortCut.h"
#include "core/StringMap.h"
#include "core/TextTable.h"

#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// The text a caller gets in place of an unknown key's value. It contains no placeholder, so the
// lookups with arguments or a shortcut return it unchanged as well.
const QString missing = QStringLiteral("** Could not get Text **");

// The wording includes the key exactly as requested, so the tests can tell which lookup caused a
// report.
QString missingKeyMessage(const QString &key)
{
    return "Internal Error! The Text Value for " + key + " could not be found in the internal Translation Map.";
}

// A text table over a program folder of our own (so no real language file is read) with the
// scripted dialog service catching the missing-key reports.
class TextTableTest : public ::testing::Test {
protected:
    // The folder has to be set before the table is built, since building it looks there for a
    // language file. A failed assertion in SetUp keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        setProgramFolder(folder.path());
        initializeTextTable();
    }
    // Runs before the members are destroyed, so the program folder is already reset when
    // QTemporaryDir deletes the directory. Finalizing the table also leaves textTable() null,
    // which the test without the fixture at start-up relies on.
    void TearDown() override
    {
        finalizeLanguageManagement();
        finalizeTextTable();
        setProgramFolder(QString());
    }
    // Replaces the whole file; the QFile closes at the end of the function, so the bytes are on
    // disk before the table is built again. A failed open marks the test as failed but returns
    // only from this helper, not from the test that called it.
    void writeLanguageFile(const QByteArray &bytes)
    {
        QFile f(QDir(folder.path()).filePath("karvell.lang"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir folder;
    // Must be declared before the installer, which takes its address. Members are destroyed in
    // reverse order, so the installer goes first and does not outlive the service it points to.
    TScriptedDialogService dialogs;
    TDialogServiceInstaller installer{&dialogs};
};

TEST_F(TextTableTest, HoldsEveryListedKeyGroup)
{
    // Group sizes as listed for the built-in table, plus the keys other parts request (01DD among
    // the numbered ones, general.error.fileNotOpened, the commands' "function unavailable" and
    // "cannot create a project", the history's backup errors, the project file's errors for
    // layer lists and archive sizes, the selection file's, and the tile export's refusal of tile
    // images for a map format that names one tile-set image, the question that offers the
    // backups of a program the system ended, and the one that asks what to do about a running
    // program that does not answer).
    struct Group {
        // Compared as a plain beginning of the key, so the closing dot matters: without it,
        // "STRING_CONST.paintMode" would also count the paintModeSettings keys.
        const char *prefix;
        int count;
    };
    const Group groups[] = {
        {"STRING_CONST.global.", 1},          {"STRING_CONST.layout.", 2},
        {"STRING_CONST.paintMode.", 3},       {"STRING_CONST.fileBoxDescription.", 37},
        {"STRING_CONST.DlgAnimStripSize.", 1}, {"STRING_CONST.dlgFormulaSettings.", 2},
        {"STRING_CONST.paintModeSettings.", 2}, {"STRING_CONST.dlgSingleColorEdit.", 3},
        {"STRING_CONST.dlgSelectionBorderModification.", 4}, {"STRING_CONST.dlgAddWindowLayout.", 2},
        {"STRING_CONST.dlgCreateTextBrush.", 1}, {"STRING_CONST.dlgWindowLayoutSettings.", 2},
        {"STRING_CONST.dlgLayers.", 8},       {"STRING_CONST.dlgResizeProject.", 2},
        {"STRING_CONST.mathlib.", 7},         {"STRING_CONST.saving.", 1},
        {"STRING_CONST.gradient.", 8},        {"STRING_CONST.layers.", 43},
        {"STRING_CONST.patternDrawing.", 2},  {"STRING_CONST.tileMapping.", 47},
        {"STRING_CONST.general.", 45},        {"STRING_CONST.hint.", 4},
        {"STRING_CONST.confirmation.", 1},    {"STRING_CONST.warning.", 1},
        {"STRING_CONST.layerModification.", 4}, {"STRING_CONST.floatingPalette.", 6},
        {"STRING_CONST.magnifyWindow.", 2},   {"STRING_CONST.newProject.", 6},
        {"STRING_CONST.project.", 1},         {"STRING_CONST.brushContainer.", 8},
        {"STRING_CONST.presetManagement.", 7}, {"STRING_CONST.tips.", 50},
        {"STRING_CONST.error.", 13},          {"STRING_CONST.bmfformat.", 2},
        {"STRING_CONST.drawGrid.", 3},        {"STRING_CONST.halftone.", 1},        {"STRING_CONST.layerSelection.", 5},
        {"STRING_CONST.mainForm.", 9},        {"STRING_CONST.tool.", 86},
        {"STRING_CONST.colorConstraints.", 1}, {"STRING_CONST.frameScrolling.", 1},
        {"STRING_CONST.workSpace.", 1},       {"STRING_CONST.updater.", 1},
        {"STRING_CONST.wine.", 1},            {"STRING_CONST.betaVersion.", 2},
        {"STRING_CONST.debug.", 1},           {"animationWindow.", 2},
        {"STRING_CONST.fileio.", 18},          {"STRING_CONST.pngio.", 7},
        {"STRING_CONST.DlgAviCompression.", 7},
        {"STRING_CONST.history.", 3},
        {"STRING_CONST.clipboard.", 3},
        {"STRING_CONST.imageio.", 5},
        {"STRING_CONST.chunkFile.", 1},
        {"STRING_CONST.bitmapFont.", 1},
        {"STRING_CONST.aboutBox.", 1},        {"STRING_CONST.homeScreen.", 1},
        {"STRING_CONST.coordinateDisplay.", 5},
        {"STRING_CONST.thumbnail.", 3},       {"STRING_CONST.print.", 2},
        {"STRING_CONST.palette.", 1},
    };
    const TStringMap &table = *textTable();
    int numbered = 0;
    // Exactly four hex digits in either case, because some numbered keys use lower-case letters,
    // such as 102a. The anchors keep longer keys that merely begin this way out of the count.
    const QRegularExpression numberedKey("^STRING_CONST\\.[0-9A-Fa-f]{4}$");
    for (int32_t i = 0; i < table.getNumberOfItems(); ++i)
        if (numberedKey.match(table.getKey(i)).hasMatch())
            ++numbered;
    EXPECT_EQ(numbered, 126);
    // Starts with the keys that belong to no group. The sum is compared with the table's size at
    // the end, so a new key fails the test even when no prefix matches it, and a key counted under
    // two prefixes fails it too. Whoever adds a text must raise the count of its group, or this
    // number for a key outside the groups.
    int total = numbered + 2; // noPaletteData, UNTITLED
    for (const Group &g : groups) {
        int n = 0;
        for (int32_t i = 0; i < table.getNumberOfItems(); ++i)
            if (table.getKey(i).startsWith(g.prefix))
                ++n;
        EXPECT_EQ(n, g.count) << g.prefix;
        total += g.count;
    }
    EXPECT_EQ(table.getNumberOfItems(), total);
    // The tips have a gap: number 32 has no text, yet number 51 has one. The count of 50 can
    // therefore not be used as the number of the last tip.
    EXPECT_EQ(table.get("STRING_CONST.tips.tip32"), QString());
    EXPECT_FALSE(table.get("STRING_CONST.tips.tip51").isEmpty());
}

TEST_F(TextTableTest, FixedWordingIsKept)
{
    const std::pair<const char *, const char *> fixed[] = {
        {"STRING_CONST.general.shortCut.leftWinKey", "Left WinKey"},
        {"STRING_CONST.general.shortCut.rightWinKey", "Right WinKey"},
        {"STRING_CONST.general.shortCut.appsKey", "App Key"},
        {"STRING_CONST.general.shortCut.shiftKey", "Shift"},
        {"STRING_CONST.general.shortCut.ctrlKey", "Ctrl"},
        {"STRING_CONST.general.shortCut.altKey", "Alt"},
        {"STRING_CONST.fileBoxDescription.png24", "PNG - Portable Network 24/32 bit"},
        {"STRING_CONST.fileBoxDescription.sbmp24", "BMP - Sprite Sheet Bitmap 24/32 Bit"},
        {"STRING_CONST.fileBoxDescription.c3jsonTileMapLayerDictionary", "JSON - Construct 3 Tile Map (Layer Dictionary)"},
        {"STRING_CONST.fileBoxDescription.spr", "SPR - Karvello Simple Sprite"},
    };
    for (const auto &[key, text] : fixed)
        EXPECT_EQ(getTextValue(key), text) << key;
    // The dialog service records a call for a key that is not found, so an empty list shows that
    // each lookup above hit a real entry.
    EXPECT_TRUE(dialogs.calls().empty());
}

TEST_F(TextTableTest, PlaceholdersSitWhereCallersFillThem)
{
    const TStringMap &table = *textTable();
    for (int32_t i = 0; i < table.getNumberOfItems(); ++i) {
        const QString key = table.getKey(i);
        const QString text = table.getValue(i);
        // Toolbox hints are completed with a shortcut. The placeholder has to stand in brackets at
        // the very end, so that a tool without a shortcut loses the brackets instead of showing an
        // empty pair.
        if (key.endsWith(".toolbox.hint")) {
            EXPECT_TRUE(text.endsWith("(%1)")) << key.toStdString();
        }
        // Only the callers that pass two or more arguments get a second placeholder.
        if (key != "STRING_CONST.tool.pipette.usage.hint" &&
            key != "STRING_CONST.gradient.createFromCycling.confirmAffectedGradientsAndLayer" &&
            key != "STRING_CONST.tileMapping.error.integrityCheckFailed" &&
            key != "STRING_CONST.tileMapping.error.mapFile.tileIndexTooLarge" &&
            key != "STRING_CONST.fileio.error.invalidFrameRange" &&
            key != "STRING_CONST.fileio.error.aviTooLargeToLoad" &&
            key != "STRING_CONST.fileio.error.aviPictureTooLarge" &&
            key != "STRING_CONST.fileio.error.framesTooLargeToLoad" &&
            key != "STRING_CONST.fileio.error.animationPartlyRead" &&
            key != "STRING_CONST.fileio.error.animationReadEndedEarly" &&
            key != "STRING_CONST.fileio.warning.animationReadStopped" &&
            key != "STRING_CONST.fileio.error.animationAppendPartlyRead" &&
            key != "STRING_CONST.fileio.error.animationAppendEndedEarly" &&
            key != "STRING_CONST.fileio.warning.animationAppendStopped" &&
            key != "STRING_CONST.mainForm.busyCount" &&
            key != "STRING_CONST.fileio.error.fileTooLargeToLoad" &&
            key != "STRING_CONST.fileio.error.celTileSize" &&
            key != "STRING_CONST.halftone.error.patternTooLarge" &&
            key != "STRING_CONST.imageio.error.planeFileSize" &&
            key != "STRING_CONST.presetManagement.error.damaged" &&
            key != "STRING_CONST.presetManagement.error.keptAside" &&
            key != "STRING_CONST.general.error.projectLayerIdTwice" &&
            key != "STRING_CONST.general.error.archiveTooLargeToUnpack" &&
            key != "STRING_CONST.general.error.tooLittleSpaceToUnpack" &&
            key != "STRING_CONST.general.error.archiveMemberLargerThanDeclared" &&
            key != "STRING_CONST.thumbnail.error.damaged" &&
            key != "STRING_CONST.general.error.projectMemberLeftOut" &&
            key != "STRING_CONST.general.confirmation.saveWithoutPartsLeftOut" &&
            key != "STRING_CONST.palette.warning.entriesLeftOut") {
            // A placeholder without an argument stays in the text, so a stray %2 would be shown to
            // the user as it is. A text that gains a second argument has to be added to the
            // exceptions above together with its caller.
            EXPECT_FALSE(text.contains("%2")) << key.toStdString();
        }
    }
    for (const char *key : {"STRING_CONST.0220", "STRING_CONST.0226", "STRING_CONST.022C", "STRING_CONST.1007"})
        EXPECT_TRUE(table.get(key).endsWith("(%1)")) << key;
    // The opposite check: an argument without a placeholder is dropped silently, so these texts
    // would lose the detail their callers pass.
    for (const char *key : {"STRING_CONST.dlgAddWindowLayout.confirm.overwrite", "STRING_CONST.layers.warning.someLayerNotTransparent",
                            "STRING_CONST.tileMapping.error.otherProjectBlocksUndo", "STRING_CONST.general.error.projectOfNewerSoftwareVersion",
                            "STRING_CONST.mainForm.buttonPlaceTiles.hint", "STRING_CONST.tool.moveLayer.usage.hint",
                            "STRING_CONST.tool.crop.transform.usage.hint", "STRING_CONST.tool.magicWandSelection.usage.hint"})
        EXPECT_TRUE(table.get(key).contains("%1")) << key;
    const QString pipette = table.get("STRING_CONST.tool.pipette.usage.hint");
    EXPECT_TRUE(pipette.contains("%1") && pipette.contains("%2"));
}

TEST_F(TextTableTest, KeysAreCaseSensitiveAndAMissingKeyIsReportedOncePerRun)
{
    // The table holds this key with a lower-case letter; the same number with a capital A below is
    // a different key and counts as missing.
    EXPECT_FALSE(getTextValue("STRING_CONST.102a").isEmpty());
    EXPECT_NE(getTextValue("STRING_CONST.102a"), missing);
    EXPECT_TRUE(dialogs.calls().empty());

    EXPECT_EQ(getTextValue("STRING_CONST.102A"), missing);
    // An assertion that stops the test, since front() on an empty list would be undefined
    // behaviour.
    ASSERT_EQ(dialogs.calls().size(), 1u);
    const auto &call = dialogs.calls().front();
    EXPECT_EQ(call.kind, TScriptedDialogService::ckMessageDlg);
    EXPECT_EQ(call.message.text, missingKeyMessage("STRING_CONST.102A"));
    EXPECT_EQ(call.message.dlgType, mtError);
    EXPECT_EQ(call.message.buttons, TMsgDlgButtons({mbOK}));

    // The key is remembered once it has been reported, and the lookup with arguments shares that
    // memory. Both calls still return the replacement text, but the number of dialogs stays at
    // one.
    EXPECT_EQ(getTextValue("STRING_CONST.102A"), missing);
    EXPECT_EQ(getTextValueWithArgs("STRING_CONST.102A", {"x"}), missing);
    EXPECT_EQ(dialogs.calls().size(), 1u);
    // Another key gets a report of its own, so the memory is kept per key and does not silence
    // later errors in general.
    EXPECT_EQ(getTextValueWithShortCut("another.missing", 17), missing);
    EXPECT_EQ(dialogs.calls().size(), 2u);
}

TEST_F(TextTableTest, ArgumentsReplacePlaceholdersPassByPass)
{
    struct Case {
        const char *label;
        QString text;
        QStringList args;
        QString expected;
    };
    // Pass n replaces every %n in the text as it stands after the pass before. With "<%2>" and
    // "B", pass 1 turns "%1 %2" into "<%2> %2", and pass 2 then fills both places. With ten
    // arguments, pass 1 already takes the "%1" out of "%10", leaving "a0", so the tenth argument
    // has nowhere to go.
    const Case cases[] = {
        {"one argument", "Layer %1 hidden", {"Sky"}, "Layer Sky hidden"},
        {"no argument keeps the placeholder", "Layer %1 hidden", {}, "Layer %1 hidden"},
        {"every occurrence", "%1 and %1", {"x"}, "x and x"},
        {"surplus arguments ignored", "%1", {"a", "b"}, "a"},
        {"missing argument leaves %2", "%1-%2", {"a"}, "a-%2"},
        {"argument holding %2 is replaced again", "%1 %2", {"<%2>", "B"}, "<B> B"},
        {"tenth placeholder falls to the first pass", "%1 %10",
         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, "a a0"},
        {"case-sensitive text without placeholders", "plain", {"a"}, "plain"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Writes into the live table, replacing the entry of the previous case. Nothing carries
        // over to other tests, because TearDown discards the table.
        textTable()->put("test.args", c.text);
        EXPECT_EQ(getTextValueWithArgs("test.args", c.args), c.expected);
    }
    EXPECT_TRUE(dialogs.calls().empty());
}

TEST_F(TextTableTest, ShortCutHintLosesEmptyBrackets)
{
    textTable()->put("test.hint", "Fill (%1)");
    // Code 0 has an empty name, so the text first becomes "Fill ()" and then loses the brackets;
    // the blank before them stays.
    EXPECT_EQ(getTextValueWithShortCut("test.hint", 0), "Fill ");
    EXPECT_EQ(getTextValueWithShortCut("test.hint", 17), "Fill (Ctrl)");
    EXPECT_EQ(getTextValueWithShortCut("test.hint", scCtrl | 0x41), "Fill (Ctrl+A)");
    // Every empty pair is removed, not just the one left by the placeholder: "a()b() ()" becomes
    // "ab ". A hint text can therefore not show "()" on purpose when it goes through this
    // function.
    textTable()->put("test.hint", "a()b() (%1)");
    EXPECT_EQ(getTextValueWithShortCut("test.hint", 0), "ab ");
}

TEST_F(TextTableTest, ShortCutDisplayTexts)
{
    // The low byte is the key and the sc flags are modifiers. A modifier key's own code gives the
    // plain name with or without its flag, so 17 and 17 + scCtrl both read "Ctrl" and not
    // "Ctrl+Ctrl". A flag with no nameable key gives an empty text rather than half a name.
    const std::pair<TShortCut, const char *> cases[] = {
        {91, "Left WinKey"},
        {92, "Right WinKey"},
        {93, "App Key"},
        {17, "Ctrl"},
        {17 + scCtrl, "Ctrl"},
        {16, "Shift"},
        {16 + scShift, "Shift"},
        {18, "Alt"},
        {18 + scAlt, "Alt"},
        {0, ""},
        {scCtrl | 0x41, "Ctrl+A"},
        {scShift | 0x70, "Shift+F1"},
        {scCtrl | scShift | 0x53, "Ctrl+Shift+S"},
        {scAlt | 0x0D, "Alt+Return"},
        {0x2E, "Del"},
        {scCtrl | 0xFF, ""}, // a code without a key name
        {scCtrl, ""},
    };
    for (const auto &[code, text] : cases)
        EXPECT_EQ(shortCutToLocalizedText(code), text) << code;
}

TEST_F(TextTableTest, DisplayTextsBackToShortCuts)
{
    // The three special keys are recognised by comparing with the table's current texts, and
    // letter case counts, so "left winkey" finds nothing. The value 0 stands for no shortcut;
    // unknown names and sequences of two key presses end there too.
    EXPECT_EQ(localizedTextToShortCut("Left WinKey"), 91);
    EXPECT_EQ(localizedTextToShortCut("Right WinKey"), 92);
    EXPECT_EQ(localizedTextToShortCut("App Key"), 93);
    EXPECT_EQ(localizedTextToShortCut("left winkey"), 0);
    EXPECT_EQ(localizedTextToShortCut("Ctrl+A"), scCtrl | 0x41);
    EXPECT_EQ(localizedTextToShortCut("Ctrl+Shift+S"), scCtrl | scShift | 0x53);
    // The lone modifier names are display-only.
    EXPECT_EQ(localizedTextToShortCut("Ctrl"), 0);
    EXPECT_EQ(localizedTextToShortCut(""), 0);
    EXPECT_EQ(localizedTextToShortCut("no such key"), 0);
    EXPECT_EQ(localizedTextToShortCut("Ctrl+A, Ctrl+B"), 0);
}

TEST_F(TextTableTest, LanguageFileRenamesAddsAndRemovesTexts)
{
    // SetUp has already built a table, and a file written now would not change it, so it is
    // dropped first and built again after the write.
    finalizeTextTable();
    // The lines cover three effects: a known key with a new text is replaced, a known key with
    // nothing after the equals sign is removed, and an unknown key is added.
    writeLanguageFile("STRING_CONST.0009=Vorschau\r\n"
                      "STRING_CONST.general.shortCut.leftWinKey=Linke Win-Taste\r\n"
                      "STRING_CONST.001A=\r\n"
                      "extra.key=added\r\n");
    initializeTextTable();
    EXPECT_EQ(getTextValue("STRING_CONST.0009"), "Vorschau");
    EXPECT_EQ(getTextValue("extra.key"), "added");
    EXPECT_EQ(shortCutToLocalizedText(91), "Linke Win-Taste");
    // Reading follows the translated name, and the built-in name is no longer accepted. Shortcut
    // texts saved under one language may thus not be readable under another.
    EXPECT_EQ(localizedTextToShortCut("Linke Win-Taste"), 91);
    EXPECT_EQ(localizedTextToShortCut("Left WinKey"), 0);
    EXPECT_TRUE(dialogs.calls().empty());
    // A removed key does not fall back to its built-in text; it is treated and reported like one
    // that never existed.
    EXPECT_EQ(getTextValue("STRING_CONST.001A"), missing);
    ASSERT_EQ(dialogs.calls().size(), 1u);
    EXPECT_EQ(dialogs.calls().front().message.text, missingKeyMessage("STRING_CONST.001A"));
}

// A large language file with its keys in no order is read in one pass. Inserting its lines one
// by one into the middle of the table would take minutes at this size.
TEST_F(TextTableTest, LargeLanguageFileOutOfOrderOverridesTheTable)
{
    finalizeTextTable();
    constexpr int keyCount = 50000;
    // The removal comes first and the override of 0009 last, with all the new keys between them,
    // so both ends of a large file are checked.
    QByteArray bytes = "STRING_CONST.001A=\r\n";
    for (int i = 0; i < keyCount; ++i) {
        // A fixed permutation of the keys (7919 is prime and does not divide the count).
        const int k = int((int64_t(i) * 7919) % keyCount);
        bytes += "STRING_CONST.translated." + QByteArray::number(k) + "=Text number " + QByteArray::number(k) + "\r\n";
    }
    bytes += "STRING_CONST.0009=Vorschau\r\n";
    writeLanguageFile(bytes);
    initializeTextTable();
    const TStringMap *table = textTable();
    ASSERT_NE(table, nullptr);
    // A second map with just the built-in texts supplies the base count, so this test need not
    // change when texts are added to the program.
    TStringMap builtIn;
    putBuiltInTexts(builtIn);
    // One entry less for the removed 001A and 50000 more for the new keys. The override of 0009
    // replaces an entry and does not change the count.
    EXPECT_EQ(table->getNumberOfItems(), builtIn.getNumberOfItems() - 1 + keyCount);
    EXPECT_EQ(getTextValue("STRING_CONST.translated.0"), "Text number 0");
    EXPECT_EQ(getTextValue("STRING_CONST.translated.49999"), "Text number 49999");
    EXPECT_EQ(getTextValue("STRING_CONST.0009"), "Vorschau");
    EXPECT_EQ(getTextValue("STRING_CONST.general.shortCut.altKey"), "Alt");
    EXPECT_TRUE(dialogs.calls().empty());
    EXPECT_EQ(table->get("STRING_CONST.001A"), QString());
    ASSERT_NE(formTextMap(), nullptr);
    // This map counts what the file itself supplies: the 50000 new keys and 0009. The line without
    // a text is not among them, although the file has 50002 lines.
    EXPECT_EQ(formTextMap()->getNumberOfItems(), keyCount + 1);
}

TEST(TextTableLifetimeTest, BuiltInTextsServeBeforeStartUp)
{
    // Uses no fixture, so no table has been built here. The check guards the premise: if an
    // earlier test left its table behind, the lookup below would prove nothing about the time
    // before start-up.
    ASSERT_EQ(textTable(), nullptr);
    TScriptedDialogService dialogs;
    TDialogServiceInstaller installer(&dialogs);
    EXPECT_EQ(getTextValue("STRING_CONST.general.shortCut.altKey"), "Alt");
    EXPECT_TRUE(dialogs.calls().empty());
}

TEST(ShortCutTest, VirtualKeysMapToQtKeysAndBack)
{
    struct Case {
        TShortCut code;
        QKeyCombination combination;
    };
    // Letters and digits have their ASCII codes, and function keys count up from 0x70, so F24 is
    // 0x70 + 23 = 0x87. Numeric pad keys need the keypad modifier on the Qt side, since Qt has no
    // separate key value for them, while their virtual key codes are distinct.
    const Case cases[] = {
        {0x41, QKeyCombination(Qt::Key_A)},
        {0x5A | scShift, QKeyCombination(Qt::ShiftModifier, Qt::Key_Z)},
        {0x30, QKeyCombination(Qt::Key_0)},
        {0x69, QKeyCombination(Qt::KeypadModifier, Qt::Key_9)},
        {0x6B, QKeyCombination(Qt::KeypadModifier, Qt::Key_Plus)},
        {0x70 | scAlt, QKeyCombination(Qt::AltModifier, Qt::Key_F1)},
        {0x87, QKeyCombination(Qt::Key_F24)},
        {0x0D | scCtrl, QKeyCombination(Qt::ControlModifier, Qt::Key_Return)},
        {0x21, QKeyCombination(Qt::Key_PageUp)},
        {0x2E, QKeyCombination(Qt::Key_Delete)},
        {0xBA, QKeyCombination(Qt::Key_Semicolon)},
        {0xDE, QKeyCombination(Qt::Key_Apostrophe)},
        {0x5B, QKeyCombination(Qt::Key_Super_L)},
        {0x5D, QKeyCombination(Qt::Key_Menu)},
    };
    // Each row is checked in both directions, so only pairs that map one to one belong in the
    // table. Keys that share a virtual key are tested separately below.
    for (const Case &c : cases) {
        EXPECT_EQ(shortCutToKeyCombination(c.code), c.combination) << c.code;
        EXPECT_EQ(keyCombinationToShortCut(c.combination), c.code) << c.code;
    }
}

TEST(ShortCutTest, QtOnlyKeysFoldOntoTheirVirtualKey)
{
    // A US layout reports Shift+1 as "!", and the keypad's Enter as Enter.
    EXPECT_EQ(keyCombinationToShortCut(QKeyCombination(Qt::ShiftModifier, Qt::Key_Exclam)), scShift | 0x31);
    // This works in one direction only: 0x0D turns back into Return, as the table above shows, and
    // the keypad origin is lost.
    EXPECT_EQ(keyCombinationToShortCut(QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter)), 0x0D);
    EXPECT_EQ(keyCombinationToShortCut(QKeyCombination(Qt::KeypadModifier, Qt::Key_Left)), 0x25);
    // When the key has no virtual key code, the modifier is dropped as well, so the result is 0
    // and not a bare scCtrl.
    EXPECT_EQ(keyCombinationToShortCut(QKeyCombination(Qt::ControlModifier, Qt::Key_unknown)), 0);
    EXPECT_EQ(keyCombinationToShortCut(QKeyCombination(Qt::Key_Eacute)), 0);
    EXPECT_EQ(shortCutToKeyCombination(0x07).key(), Qt::Key_unknown);
    EXPECT_TRUE(shortCutToKeySequence(0).isEmpty());
    // A shortcut code has room for one key press, so a sequence of two gives 0 instead of keeping
    // just the first.
    EXPECT_EQ(keySequenceToShortCut(QKeySequence(Qt::CTRL | Qt::Key_A, Qt::CTRL | Qt::Key_B)), 0);
}

} // namespace
