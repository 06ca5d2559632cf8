/*
 * Checks that a language file in the program folder changes the texts of component trees and the
 * entries of the text table, and that generation mode writes such a file. initializeTextTable
 * reads the file into both maps, translateFormTexts walks a tree of QObjects and looks up keys
 * built from component path and property name, and the finalize calls drop the maps. In generation
 * mode the walk collects texts instead of setting them, and finalizeLanguageManagement saves them
 * together with the text table. These maps are global, so a test has to finalize before it reads a
 * changed file.
 */
#include <gtest/gtest.h>

#include "core/DialogService.h"
#include "core/LanguageFile.h"
#include "core/MessageProcessingTimer.h"
#include "core/StringMap.h"
#include "core/TextTable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

// Stand-ins for windows, option panels and their components: QByteArray properties are the
// 8-bit texts, QStringList properties the string lists.
class TTestPreferencesForm : public QObject {
    Q_OBJECT
    Q_PROPERTY(QByteArray Caption MEMBER caption)
    Q_PROPERTY(QString windowTitle MEMBER windowTitle)

public:
    explicit TTestPreferencesForm(QObject *parent = nullptr) : QObject(parent)
    {
        // This mark makes the window a root: the paths of components below it start with its class
        // name.
        setProperty(languageTextRootProperty, true);
    }
    QByteArray caption = "Preferences";
    QString windowTitle = "Preferences";
};

class TFrameOptions : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList Lines MEMBER lines)

public:
    explicit TFrameOptions(QObject *parent = nullptr) : QObject(parent)
    {
        // The panel is a root too, so paths start afresh here even when it sits inside a window
        // that is itself a root.
        setProperty(languageTextRootProperty, true);
    }
    QStringList lines{"first", "second"};
};

// Holds one property for each outcome of the walk: a list, 8-bit texts with translated names, one
// whose name is not translated, one too short and one wide text. It is no root, so its path
// depends on its parents and its object name.
class TTestCombo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList Items MEMBER items)
    Q_PROPERTY(QByteArray Caption MEMBER caption)
    Q_PROPERTY(QByteArray HintText MEMBER hintText)
    Q_PROPERTY(QByteArray Other MEMBER other)
    Q_PROPERTY(QByteArray Title MEMBER title)
    Q_PROPERTY(QString Hint MEMBER hint)

public:
    TTestCombo(QObject *parent, const QString &name) : QObject(parent) { setObjectName(name); }
    QStringList items{"1x1", "2x2", "4x4", "8x8"};
    QByteArray caption = "Size";
    QByteArray hintText = "Pattern size";
    QByteArray other = "untouched";
    QByteArray title = "T"; // shorter than 2 characters: left alone
    QString hint = "wide text";
};

namespace {

// Gives each test its own temporary program folder and a scripted dialog service, so that reading,
// writing and error messages stay within the test.
class LanguageFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        setProgramFolder(folder.path());
    }
    void TearDown() override
    {
        // The language management goes first because in generation mode its end writes the text
        // table's entries into the file. Several tests have finalized both before this point, so
        // the calls must bear being repeated.
        finalizeLanguageManagement();
        finalizeTextTable();
        setProgramFolder(QString());
        // The provider set by a test captures that test's local variables by reference and must
        // not outlive them into the next test.
        setStringListPropertyProvider(nullptr);
    }
    QString languagePath() const { return QDir(folder.path()).filePath("karvell.lang"); }
    void writeLanguageFile(const QByteArray &bytes)
    {
        // Opening with WriteOnly truncates, so a second call replaces the earlier file. The data
        // is flushed when the QFile goes out of scope, before a test starts reading.
        QFile f(languagePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // A preferences window with the combo box inside an unnamed container, as layouts nest them.
    struct TForm {
        // The window must stay the first member, as the initializers below use its address. Panel
        // and combo are deleted through their Qt parents.
        TTestPreferencesForm window;
        QObject *panel = new QObject(&window);
        TTestCombo *combo = new TTestCombo(panel, "comboBoxTransparencyPatternSize");
    };

    QTemporaryDir folder;
    // Declared before the installer, which holds its address, so it is destroyed after it.
    TScriptedDialogService dialogs;
    TDialogServiceInstaller installer{&dialogs};
};

TEST_F(LanguageFileTest, WithoutAFileNothingIsTouched)
{
    initializeTextTable();
    EXPECT_EQ(languageFileName(), folder.path() + "/karvell.lang");
    EXPECT_EQ(languageName(), "en");
    EXPECT_EQ(formTextMap(), nullptr);
    TForm form;
    translateFormTexts(&form.window);
    EXPECT_EQ(form.combo->items, QStringList({"1x1", "2x2", "4x4", "8x8"}));
    EXPECT_EQ(form.combo->caption, "Size");
    EXPECT_EQ(form.window.caption, "Preferences");
}

// A path is the class name of the nearest root above plus the object name; the unnamed panel in
// between leaves no trace. Without a root, the class name of the parent serves once that parent
// has a name, and before that the result is "untitled".
TEST_F(LanguageFileTest, ComponentPathsFollowTheOwningWindowOrPanel)
{
    TForm form;
    auto *frame = new TFrameOptions(form.panel);
    auto *inFrame = new TTestCombo(frame, "edit");
    QObject loose;
    auto *orphan = new TTestCombo(&loose, "x");
    EXPECT_EQ(getComponentTextPath(&form.window), "TTestPreferencesForm");
    EXPECT_EQ(getComponentTextPath(form.combo), "TTestPreferencesForm.comboBoxTransparencyPatternSize");
    EXPECT_EQ(getComponentTextPath(frame), "TFrameOptions");
    EXPECT_EQ(getComponentTextPath(inFrame), "TFrameOptions.edit");
    EXPECT_EQ(getComponentTextPath(orphan), "untitled");
    loose.setObjectName("named");
    EXPECT_EQ(getComponentTextPath(orphan), "QObject.x");
}

// The count in the file must equal the number of items the component holds now, here 4; a
// different or unreadable count leaves the list alone. Once the count fits, a missing line becomes
// an empty entry rather than keeping the old one.
TEST_F(LanguageFileTest, ListTakesTheFileLinesOnlyWhenTheCountMatches)
{
    const QByteArray key = "TTestPreferencesForm.comboBoxTransparencyPatternSize.Items";
    struct Case {
        const char *label;
        QByteArray lines;
        QStringList expected;
    };
    const Case cases[] = {
        {"count 4", key + "-Count^=4\r\n" + key + "-0=A\r\n" + key + "-1=B\r\n" + key + "-2=C\r\n" + key + "-3=D\r\n",
         {"A", "B", "C", "D"}},
        {"count 3", key + "-Count^=3\r\n" + key + "-0=A\r\n" + key + "-1=B\r\n" + key + "-2=C\r\n",
         {"1x1", "2x2", "4x4", "8x8"}},
        {"count 4 without line 1", key + "-Count^=4\r\n" + key + "-0=A\r\n" + key + "-2=C\r\n" + key + "-3=D\r\n",
         {"A", "", "C", "D"}},
        {"count not a number", key + "-Count^=four\r\n" + key + "-0=A\r\n", {"1x1", "2x2", "4x4", "8x8"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        writeLanguageFile(c.lines);
        initializeTextTable();
        TForm form;
        translateFormTexts(&form.window);
        EXPECT_EQ(form.combo->items, c.expected);
        // Both maps must go before the next case, so that initializeTextTable reads the newly
        // written file.
        finalizeLanguageManagement();
        finalizeTextTable();
    }
}

TEST_F(LanguageFileTest, EightBitTextsAreSetFromTheFileAndWideTextsKept)
{
    // The literal is split before the "e" because a hex escape takes in as many hex digits as
    // follow, and e is one of them.
    writeLanguageFile("TTestPreferencesForm.comboBoxTransparencyPatternSize.Caption=Gr\xC3\xB6\xC3\x9F" "e\r\n"
                      "TTestPreferencesForm.comboBoxTransparencyPatternSize.Other=changed\r\n"
                      "TTestPreferencesForm.comboBoxTransparencyPatternSize.Title=changed\r\n"
                      "TTestPreferencesForm.comboBoxTransparencyPatternSize.Hint=changed\r\n"
                      "TTestPreferencesForm.Caption=Einstellungen\r\n"
                      "TTestPreferencesForm.windowTitle=changed\r\n");
    initializeTextTable();
    TForm form;
    translateFormTexts(&form.window);
    EXPECT_EQ(form.combo->caption, "Gr\xC3\xB6\xC3\x9F" "e");
    EXPECT_EQ(form.combo->hintText, ""); // a translated name the file lacks becomes empty
    EXPECT_EQ(form.combo->other, "untouched");
    EXPECT_EQ(form.combo->title, "T");
    EXPECT_EQ(form.combo->hint, "wide text");
    EXPECT_EQ(form.window.caption, "Einstellungen");
    EXPECT_EQ(form.window.windowTitle, "Preferences");
    // The walk marks which class each handled path belongs to.
    EXPECT_EQ(formTextMap()->get("TTestPreferencesForm.comboBoxTransparencyPatternSize."), "TTestCombo");
    EXPECT_EQ(formTextMap()->get("TTestPreferencesForm."), "TTestPreferencesForm");
}

// An odd tag (3 on the window, 1 on the panel) shields the component's own texts but not its
// children. The count of 2 for Lines fits the panel's list, so the tag alone keeps "first" and
// "second".
TEST_F(LanguageFileTest, OddTagKeepsOwnTextsButTranslatesOwnedOnes)
{
    writeLanguageFile("TTestPreferencesForm.Caption=Einstellungen\r\n"
                      "TFrameOptions.Lines-Count^=2\r\nTFrameOptions.Lines-0=eins\r\nTFrameOptions.Lines-1=zwei\r\n"
                      "TFrameOptions.inner.Caption=Innen\r\n"
                      "TTestPreferencesForm.comboBoxTransparencyPatternSize.Caption=Gr\r\n");
    initializeTextTable();
    TForm form;
    auto *frame = new TFrameOptions(form.combo);
    auto *inner = new TTestCombo(frame, "inner");
    form.window.setProperty(componentTagProperty, 3);
    frame->setProperty(componentTagProperty, 1);
    translateFormTexts(&form.window);
    EXPECT_EQ(form.window.caption, "Preferences");
    EXPECT_EQ(form.combo->caption, "Gr");
    EXPECT_EQ(frame->lines, QStringList({"first", "second"}));
    EXPECT_EQ(inner->caption, "Innen");
}

TEST_F(LanguageFileTest, TextTableKeysChangeNoWindowText)
{
    writeLanguageFile("STRING_CONST.0009=Vorschau\r\nSTRING_CONST.000D=\r\n");
    initializeTextTable();
    TForm form;
    auto *frame = new TFrameOptions(&form.window);
    translateFormTexts(&form.window);
    EXPECT_EQ(form.combo->items, QStringList({"1x1", "2x2", "4x4", "8x8"}));
    EXPECT_EQ(frame->lines, QStringList({"first", "second"}));
    EXPECT_EQ(getTextValue("STRING_CONST.0009"), "Vorschau");
    EXPECT_EQ(getTextValue("STRING_CONST.000D"), "** Could not get Text **");
    // The lookup of 0009 succeeds silently; the one call comes from 000D, whose empty value
    // removed the key.
    EXPECT_EQ(dialogs.calls().size(), 1u);
}

// The file is read once and its lines given to both the form texts and the text table, each in
// file order: a later line overrides an earlier one, and an empty value removes the key (from the
// text table also when the key was a built-in text).
TEST_F(LanguageFileTest, OneReadGivesBothMapsTheFileInLineOrder)
{
    writeLanguageFile("TTestPreferencesForm.comboBoxTransparencyPatternSize.Items-Count^=4\r\n"
                      "STRING_CONST.0009=first\r\n"
                      "TTestPreferencesForm.comboBoxTransparencyPatternSize.Items-0=eins\r\n"
                      "STRING_CONST.0009=Vorschau\r\n"
                      "STRING_CONST.000D=\r\n"
                      "TTestPreferencesForm.comboBoxTransparencyPatternSize.Items-1=zwei\r\n"
                      "TTestPreferencesForm.comboBoxTransparencyPatternSize.Items-1=\r\n"
                      "added.key=x\r\n"
                      "added.key=\r\n"
                      "added.key=back\r\n");
    initializeTextTable();
    ASSERT_NE(formTextMap(), nullptr);
    const TStringMap &form = *formTextMap();
    EXPECT_EQ(form.get("STRING_CONST.0009"), "Vorschau");
    EXPECT_EQ(form.get("added.key"), "back");
    // The four left are Items-Count^, Items-0, STRING_CONST.0009 and added.key. Items-1 and
    // STRING_CONST.000D were removed by their empty values, while added.key came back with its
    // last line.
    EXPECT_EQ(form.getNumberOfItems(), 4);
    EXPECT_EQ(getTextValue("STRING_CONST.0009"), "Vorschau");
    EXPECT_EQ(getTextValue("added.key"), "back");
    EXPECT_EQ(getTextValue("STRING_CONST.000D"), "** Could not get Text **");
    EXPECT_EQ(textTable()->get("TTestPreferencesForm.comboBoxTransparencyPatternSize.Items-0"), "eins");

    TForm window;
    translateFormTexts(&window.window);
    EXPECT_EQ(window.combo->items, QStringList({"eins", "", "", ""}));
}

TEST_F(LanguageFileTest, LanguageNameComesFromTheFile)
{
    struct Case {
        QByteArray bytes;
        QString expected;
    };
    // A file without the name key gives an empty name, unlike the "en" used when there is no file.
    // In the last case the byte E7 followed by "a" is not valid UTF-8, so the text has to be read
    // as Windows-1252.
    const Case cases[] = {
        {"karvello.languagename^=Deutsch\r\n", "Deutsch"},
        {"STRING_CONST.0009=Vorschau\r\n", ""},
        // Windows-1252 bytes from an older file.
        {"karvello.languagename^=Fran\xE7" "ais\r\n", QString::fromUtf16(u"Fran\u00E7ais")},
    };
    for (const Case &c : cases) {
        writeLanguageFile(c.bytes);
        initializeTextTable();
        EXPECT_EQ(languageName(), c.expected);
        finalizeLanguageManagement();
        finalizeTextTable();
    }
}

TEST_F(LanguageFileTest, GarbageFileIsUsedAsFarAsItReads)
{
    QByteArray garbage;
    // The factor 131 is odd, so any 256 steps in a row run through each byte value once. The noise
    // thus contains zero bytes, line ends and equal signs.
    for (int i = 0; i < 3000; ++i)
        garbage.append(char((i * 131 + 7) & 0xFF));
    garbage.append("\r\nSTRING_CONST.0009=Vorschau\r\n");
    // The length is passed because the literal starts with a zero byte, which would otherwise end
    // it at once.
    garbage.append(QByteArray("\0\xFF=\x01", 4));
    writeLanguageFile(garbage);
    initializeTextTable();
    EXPECT_EQ(getTextValue("STRING_CONST.0009"), "Vorschau");
    TForm form;
    translateFormTexts(&form.window);
    EXPECT_EQ(form.combo->items, QStringList({"1x1", "2x2", "4x4", "8x8"}));
}

TEST_F(LanguageFileTest, ProviderListsAreTranslatedLikeListProperties)
{
    QStringList held{"red", "green"};
    // For the component named "list" the provider hands over a property name with a getter and a
    // setter. The walk compares the count through the getter and stores the translated lines
    // through the setter, using the same key form as for real properties.
    setStringListPropertyProvider([&](QObject *component, std::vector<TStringListProperty> &lists) {
        if (component->objectName() == "list")
            lists.push_back({"Items", [&] { return held; }, [&](const QStringList &l) { held = l; }});
    });
    writeLanguageFile("TTestPreferencesForm.list.Items-Count^=2\r\nTTestPreferencesForm.list.Items-0=rot\r\n"
                      "TTestPreferencesForm.list.Items-1=gr\xC3\xBCn\r\n");
    initializeTextTable();
    TTestPreferencesForm window;
    // Declared after the window, so it is destroyed first and leaves its parent; the other way
    // round the window would try to delete an object on the stack.
    QObject list(&window);
    list.setObjectName("list");
    translateFormTexts(&window);
    EXPECT_EQ(held, QStringList({"rot", QString::fromUtf16(u"gr\u00FCn")}));
}

// Notes are the keys ending in "^". They survive when they belong to a known text key or are a
// window's FormDescription, while the stale Items-Count^=9 gives way to the real count of 4.
TEST_F(LanguageFileTest, GenerationModeWritesTextsAndKeepsKnownNotes)
{
    // Start-up in generation mode: the text table holds only its built-in texts.
    initializeTextTable();
    writeLanguageFile("TTestPreferencesForm.FormDescription^=The preferences window\r\n"
                      "TTestPreferencesForm.note^=dropped under a bare class marker\r\n"
                      "STRING_CONST.0009.note^=kept under a text key\r\n"
                      "TTestPreferencesForm.comboBoxTransparencyPatternSize.Items-Count^=9\r\n"
                      "unknown.path^=dropped\r\n"
                      "old.text=dropped\r\n");
    initializeLanguageManagement(true, "lang");
    ASSERT_NE(formTextMap(), nullptr);
    // The text table keeps its built-in texts in generation mode.
    EXPECT_EQ(getTextValue("STRING_CONST.0009"), "Preview");
    TForm form;
    translateFormTexts(&form.window);
    EXPECT_EQ(form.combo->items, QStringList({"1x1", "2x2", "4x4", "8x8"}));
    finalizeLanguageManagement();
    EXPECT_EQ(formTextMap(), nullptr);

    TStringMap written;
    ASSERT_EQ(written.load(languagePath()), QString());
    const QString combo = "TTestPreferencesForm.comboBoxTransparencyPatternSize";
    const std::pair<QString, QString> expected[] = {
        {"TTestPreferencesForm.", "TTestPreferencesForm"},
        {"TTestPreferencesForm.Caption", "Preferences"},
        {combo + ".", "TTestCombo"},
        {combo + ".Caption", "Size"},
        {combo + ".HintText", "Pattern size"},
        {combo + ".Items-Count^", "4"},
        {combo + ".Items-0", "1x1"},
        {combo + ".Items-3", "8x8"},
        {"TTestPreferencesForm.FormDescription^", "The preferences window"},
        {"STRING_CONST.0009.note^", "kept under a text key"},
        {"STRING_CONST.0009", "Preview"},
        {"STRING_CONST.general.shortCut.appsKey", "App Key"},
        {"TTestPreferencesForm.note^", ""},
        {"unknown.path^", ""},
        {"old.text", ""},
        {combo + ".Other", ""},
        {combo + ".Title", ""},
        {combo + ".Hint", ""},
    };
    // An absent key reads as an empty text, so the rows with an empty value check that the key was
    // not written.
    for (const auto &[key, value] : expected)
        EXPECT_EQ(written.get(key), value) << key.toStdString();
    // The 12 are the window's marker and caption, the combo's marker, caption and hint text, its
    // item count and four items, and the two kept notes.
    EXPECT_EQ(written.getNumberOfItems(), textTable()->getNumberOfItems() + 12);

    // The written file serves as a language file: edited, it translates a new window.
    written.put(combo + ".Items-2", "four by four");
    ASSERT_EQ(written.save(languagePath()), QString());
    finalizeTextTable();
    initializeTextTable();
    TForm again;
    translateFormTexts(&again.window);
    EXPECT_EQ(again.combo->items, QStringList({"1x1", "2x2", "four by four", "8x8"}));
    EXPECT_EQ(again.combo->caption, "Size");
}

// Empty texts get no line at all, and the line break inside the item is written as the visible
// characters \r\n, so that an entry stays on one line.
TEST_F(LanguageFileTest, LanguageFileBytesAsWritten)
{
    initializeTextTable();
    initializeLanguageManagement(true, "lang");
    TTestCombo root(nullptr, "");
    root.items = QStringList{"a\r\nb"};
    root.caption = "";
    root.hintText = "";
    translateFormTexts(&root);
    // Drop the text table from the output to see the walk's own lines.
    finalizeTextTable();
    finalizeLanguageManagement();
    QFile f(languagePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("TTestCombo.=TTestCombo\r\n"
                                      "TTestCombo.Items-0=a\\r\\nb\r\n"
                                      "TTestCombo.Items-Count^=1\r\n"));
}

} // namespace

#include "LanguageFileTest.moc"
