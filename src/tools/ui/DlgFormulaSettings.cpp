/*
 * Builds the formula dialog's controls in code, fills them from the caller's TFormula when the
 * window is shown and writes them back on OK. Each formula type has a tab holding a left-button
 * and a right-button page of expression memos, and the index of the outer tab doubles as the
 * formula type. On OK the required expressions are checked first, then all controls are gathered
 * into a copy, and the copy is run through the shared math library. Only a copy that raised no
 * error is assigned over the caller's formula, so the pointer has to be set before the dialog is
 * shown and stay valid until it closes.
 */
#include "tools/ui/DlgFormulaSettings.h"

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "image/ColorTable.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/MathLib.h"
#include "project/CurrentProject.h"
#include "project/Project.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The wrapping is visual only: toPlainText returns no breaks for wrapped lines, so expressionOf
// sees just the breaks the user typed.
QPlainTextEdit *memo(QWidget *parent, const char *name)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setFixedHeight(48);
    return edit;
}

// Expressions hold no line breaks and at most 1024 characters.
QString expressionOf(const QPlainTextEdit *edit)
{
    // A break becomes a space instead of vanishing, so names on two lines stay apart: "a" over "b"
    // gives "a b", not "ab". Characters past the limit are cut without a message; a text of 1030
    // loses its last 6.
    QString text = edit->toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.left(1024);
}

// Builds one page of captioned memos with the list of variables below. The page starts without a
// parent and is owned by the tab widget once addTab takes it; the memos, created as children of
// the dialog, move to the page when the layout adds them.
QWidget *page(const QString &variables, std::initializer_list<std::pair<QString, QPlainTextEdit *>> memos)
{
    auto *widget = new QWidget;
    auto *layout = new QFormLayout(widget);
    for (const auto &[caption, edit] : memos)
        layout->addRow(caption, edit);
    auto *help = new QLabel(variables, widget);
    help->setWordWrap(true);
    // Disabled only to look greyed; the label takes no input.
    help->setEnabled(false);
    layout->addRow(help);
    return widget;
}

} // namespace

TDlgFormulaSettings::TDlgFormulaSettings(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgFormulaSettings"));
    setWindowTitle(tr("Formula"));
    auto *layout = new QVBoxLayout(this);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(new QLabel(tr("Title"), this));
    editTitle = new QLineEdit(this);
    editTitle->setObjectName(QStringLiteral("editTitle"));
    editTitle->setMaxLength(80);
    titleRow->addWidget(editTitle, 1);
    layout->addLayout(titleRow);

    pageControlFormulaTypes = new QTabWidget(this);
    pageControlFormulaTypes->setObjectName(QStringLiteral("pageControlFormulaTypes"));
    // The inner tabs sit at the bottom, which sets the left/right button choice apart from the
    // type tabs at the top.
    auto makeInner = [this](const char *name) {
        auto *inner = new QTabWidget(this);
        inner->setObjectName(QString::fromLatin1(name));
        inner->setTabPosition(QTabWidget::South);
        return inner;
    };
    pageControlIndexed = makeInner("pageControlIndexed");
    pageControlRGB = makeInner("pageControlRGB");
    pageControlHSB = makeInner("pageControlHSB");
    editFormulaIndexed = memo(this, "editFormulaIndexed");
    editRightClickFormulaIndexed = memo(this, "editRightClickFormulaIndexed");
    editFormulaRed = memo(this, "editFormulaRed");
    editFormulaGreen = memo(this, "editFormulaGreen");
    editFormulaBlue = memo(this, "editFormulaBlue");
    editRightClickFormulaRed = memo(this, "editRightClickFormulaRed");
    editRightClickFormulaGreen = memo(this, "editRightClickFormulaGreen");
    editRightClickFormulaBlue = memo(this, "editRightClickFormulaBlue");
    editFormulaHue = memo(this, "editFormulaHue");
    editFormulaSaturation = memo(this, "editFormulaSaturation");
    editFormulaBrightness = memo(this, "editFormulaBrightness");
    editRightClickFormulaHue = memo(this, "editRightClickFormulaHue");
    editRightClickFormulaSaturation = memo(this, "editRightClickFormulaSaturation");
    editRightClickFormulaBrightness = memo(this, "editRightClickFormulaBrightness");

    const QString indexedVariables =
        tr("a, b: image and brush pixel index; gs, ge: start and end of the current gradient; x, y: image "
           "position; wi, he: image size; bx, by: brush position; bwi, bhe: brush size; fg, bg: first and second "
           "colour");
    const QString rgbVariables =
        tr("ar, ag, ab / br, bg, bb: image and brush pixel RGB; a, b, x, y, wi, he, bx, by, bwi, bhe; fgr, fgg, fgb "
           "/ bgr, bgg, bgb: first and second colour. Green and blue may be left empty to use the red formula.");
    const QString hsbVariables =
        tr("ah, as, ab / bh, bs, bb: image and brush pixel HSB; a, b, x, y, wi, he, bx, by, bwi, bhe; fgh, fgs, fgb "
           "/ bgh, bgs, bgb: first and second colour");
    // In each inner tab widget the left-button page is added first, because btnOkClick goes to
    // page 0 to show a missing left-button expression.
    pageControlIndexed->addTab(page(indexedVariables, {{tr("Index"), editFormulaIndexed}}), tr("Left button"));
    pageControlIndexed->addTab(page(indexedVariables, {{tr("Index"), editRightClickFormulaIndexed}}),
                               tr("Right button"));
    pageControlRGB->addTab(page(rgbVariables, {{tr("Red"), editFormulaRed},
                                               {tr("Green"), editFormulaGreen},
                                               {tr("Blue"), editFormulaBlue}}),
                           tr("Left button"));
    pageControlRGB->addTab(page(rgbVariables, {{tr("Red"), editRightClickFormulaRed},
                                               {tr("Green"), editRightClickFormulaGreen},
                                               {tr("Blue"), editRightClickFormulaBlue}}),
                           tr("Right button"));
    pageControlHSB->addTab(page(hsbVariables, {{tr("Hue"), editFormulaHue},
                                               {tr("Saturation"), editFormulaSaturation},
                                               {tr("Brightness"), editFormulaBrightness}}),
                           tr("Left button"));
    pageControlHSB->addTab(page(hsbVariables, {{tr("Hue"), editRightClickFormulaHue},
                                               {tr("Saturation"), editRightClickFormulaSaturation},
                                               {tr("Brightness"), editRightClickFormulaBrightness}}),
                           tr("Right button"));
    // The order of these tabs must follow the values of TFormulaType: loadFromFormula uses the
    // type as a tab index and btnOkClick casts the index back to the type.
    pageControlFormulaTypes->addTab(pageControlIndexed, tr("Indexed"));
    pageControlFormulaTypes->addTab(pageControlRGB, tr("RGB"));
    pageControlFormulaTypes->addTab(pageControlHSB, tr("HSB"));
    layout->addWidget(pageControlFormulaTypes, 1);

    checkBoxLimitToGradient = new QCheckBox(tr("Limit colour matching to the current gradient"), this);
    checkBoxLimitToGradient->setObjectName(QStringLiteral("checkBoxLimitToGradient"));
    layout->addWidget(checkBoxLimitToGradient);
    auto *ditherRow = new QHBoxLayout;
    lableDitherMode = new QLabel(tr("Dither"), this);
    lableDitherMode->setObjectName(QStringLiteral("lableDitherMode"));
    ComboBoxDitherMode = new QComboBox(this);
    ComboBoxDitherMode->setObjectName(QStringLiteral("ComboBoxDitherMode"));
    // The item order must follow TDitherType, since the index is loaded from and stored into
    // ditherType without a mapping.
    ComboBoxDitherMode->addItems({tr("No dither"), tr("Ordered"), tr("Random")});
    ditherRow->addWidget(lableDitherMode);
    ditherRow->addWidget(ComboBoxDitherMode);
    ditherRow->addStretch(1);
    layout->addLayout(ditherRow);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(tr("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    resize(560, 420);

    // The connection is made after the tabs were added, so the change signal of the first addTab
    // was not seen; the direct call sets the visibility for the starting tab.
    connect(pageControlFormulaTypes, &QTabWidget::currentChanged, this, [this] { pageControlFormulaTypesChange(); });
    pageControlFormulaTypesChange();
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
}

// Loads the controls anew on showing, so text left over from a cancelled edit does not come back.
void TDlgFormulaSettings::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    loadFromFormula();
    editTitle->setFocus();
}

// Fills the memos of all three types, not just the current one, so that switching tabs shows what
// the formula stores for the others. With no formula the controls stay as they are.
void TDlgFormulaSettings::loadFromFormula()
{
    if (formula == nullptr)
        return;
    editTitle->setText(formula->title);
    pageControlFormulaTypes->setCurrentIndex(formula->formulaType);
    // Called directly because setCurrentIndex sends no signal when the wanted tab is already the
    // current one.
    pageControlFormulaTypesChange();
    // Pairs each memo with its string; the right-click memos go with the fields ending in 2. An
    // expression added here needs its line in btnOkClick as well, or edits to it would be lost.
    const std::pair<QPlainTextEdit *, const QString *> memos[] = {
        {editFormulaIndexed, &formula->formulaIndexed},
        {editRightClickFormulaIndexed, &formula->formulaIndexed2},
        {editFormulaRed, &formula->formulaRed},
        {editFormulaGreen, &formula->formulaGreen},
        {editFormulaBlue, &formula->formulaBlue},
        {editRightClickFormulaRed, &formula->formulaRed2},
        {editRightClickFormulaGreen, &formula->formulaGreen2},
        {editRightClickFormulaBlue, &formula->formulaBlue2},
        {editFormulaHue, &formula->formulaHue},
        {editFormulaSaturation, &formula->formulaSaturation},
        {editFormulaBrightness, &formula->formulaBrightness},
        {editRightClickFormulaHue, &formula->formulaHue2},
        {editRightClickFormulaSaturation, &formula->formulaSaturation2},
        {editRightClickFormulaBrightness, &formula->formulaBrightness2}};
    for (const auto &[edit, text] : memos)
        edit->setPlainText(*text);
    checkBoxLimitToGradient->setChecked(formula->limitToGradient);
    ComboBoxDitherMode->setCurrentIndex(formula->ditherType);
}

// The gradient and dither controls are shown for RGB and HSB only. Hiding them does not reset
// them: btnOkClick stores their values for an indexed formula too, so the settings survive a
// change of type.
void TDlgFormulaSettings::pageControlFormulaTypesChange()
{
    const bool rgbOrHsb = pageControlFormulaTypes->currentIndex() != ftIndexed;
    checkBoxLimitToGradient->setVisible(rgbOrHsb);
    lableDitherMode->setVisible(rgbOrHsb);
    ComboBoxDitherMode->setVisible(rgbOrHsb);
}

// Finds errors by evaluating the formula, not by parsing it here. It needs no dialog, only the
// shared library, whose active formula is replaced during the run. Without a library the result is
// empty, which btnOkClick takes as passed.
QString TDlgFormulaSettings::testFormula(const TFormula &formula)
{
    TMathLib *lib = mathLib();
    if (lib == nullptr)
        return {};
    // The test runs on a copy swapped into the library; the active formula is put back after.
    TFormula copy = formula;
    if (currentProject == nullptr)
        copy.limitToGradient = false; // no gradients to match against

    // May be null when no formula was active. The library is pointed at a local copy below, so
    // this pointer has to be put back before the function returns.
    TFormula *previous = lib->formula();
    lib->setFormula(&copy);
    lib->getLastError(); // forget older errors
    QString error;
    TColorTable fallbackTable;
    TColorTable *table = &fallbackTable;
    // Failing to get the current colour table is no error of the formula: the default-made table
    // takes its place and the test goes on.
    try {
        table = getCurrentColorTable();
    } catch (const std::exception &) {
        table = &fallbackTable;
    }
    // False selects the left-button expressions, true the right-button ones. The loop stops at the
    // first error, so a right-button error is reported only when the left side passed.
    for (const bool second : {false, true}) {
        lib->initActiveFormula(second);
        // The numbers are sample inputs. The calculated colour is dropped and only the library's
        // error text counts; without a project there are no gradients to pass.
        if (currentProject != nullptr)
            lib->calculateResult(1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 10, 20, 30, 40, *table, currentProject->getGradients());
        else
            lib->calculateResult(1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 10, 20, 30, 40, *table, nullptr);
        error = lib->getLastError();
        if (!error.isEmpty())
            break;
    }
    lib->setFormula(previous);
    // The loop left the library prepared for the copy, so the restored formula has to be prepared
    // again, for the left button. With none active before, there is nothing to prepare.
    if (previous != nullptr)
        lib->initActiveFormula(false);
    return error;
}

// True means closed, not saved: a built-in formula closes the dialog with mrCancel and still
// answers true. False leaves the dialog open, after a missing expression or a failed test, or when
// no formula is set.
bool TDlgFormulaSettings::btnOkClick()
{
    if (formula == nullptr)
        return false;
    // Refused before any control is read, so a built-in formula never changes. The caller sees an
    // ordinary cancel.
    if (formula->builtIn) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.dlgFormulaSettings.defaultFormulaCanNotBeModified")),
                   mtError, {mbOK});
        setModalResult(mrCancel);
        return true;
    }
    const int type = pageControlFormulaTypes->currentIndex();
    // Only left-button expressions of the chosen type are required. RGB asks for red alone, as
    // green and blue may be left empty to use the red formula, while HSB needs all three. An HSB
    // formula with only hue given stops at the saturation memo.
    std::vector<std::pair<QTabWidget *, QPlainTextEdit *>> required;
    if (type == ftIndexed)
        required = {{pageControlIndexed, editFormulaIndexed}};
    else if (type == ftRgb)
        required = {{pageControlRGB, editFormulaRed}};
    else
        required = {{pageControlHSB, editFormulaHue},
                    {pageControlHSB, editFormulaSaturation},
                    {pageControlHSB, editFormulaBrightness}};
    // Trimming makes a memo with just spaces or line breaks count as empty.
    for (const auto &[pages, edit] : required)
        if (expressionOf(edit).trimmed().isEmpty()) {
            // The left-button page must be in front before the focus is set, or the memo would be
            // hidden. The outer tab is already right, since the type was read from it.
            pages->setCurrentIndex(0);
            edit->setFocus();
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.dlgFormulaSettings.enterFormula")), mtError, {mbOK});
            return false;
        }
    // Starting from a copy keeps the fields that have no control here, such as builtIn. The
    // expressions of all three types are taken over, so choosing another type does not discard
    // them.
    TFormula edited = *formula;
    edited.title = editTitle->text();
    edited.formulaType = static_cast<TFormulaType>(type);
    edited.formulaIndexed = expressionOf(editFormulaIndexed);
    edited.formulaIndexed2 = expressionOf(editRightClickFormulaIndexed);
    edited.formulaRed = expressionOf(editFormulaRed);
    edited.formulaGreen = expressionOf(editFormulaGreen);
    edited.formulaBlue = expressionOf(editFormulaBlue);
    edited.formulaRed2 = expressionOf(editRightClickFormulaRed);
    edited.formulaGreen2 = expressionOf(editRightClickFormulaGreen);
    edited.formulaBlue2 = expressionOf(editRightClickFormulaBlue);
    edited.formulaHue = expressionOf(editFormulaHue);
    edited.formulaSaturation = expressionOf(editFormulaSaturation);
    edited.formulaBrightness = expressionOf(editFormulaBrightness);
    edited.formulaHue2 = expressionOf(editRightClickFormulaHue);
    edited.formulaSaturation2 = expressionOf(editRightClickFormulaSaturation);
    edited.formulaBrightness2 = expressionOf(editRightClickFormulaBrightness);
    edited.limitToGradient = checkBoxLimitToGradient->isChecked();
    // A combo box with no selection answers -1; the limit turns that into 0, the "No dither"
    // entry.
    edited.ditherType = static_cast<TDitherType>(std::max(0, ComboBoxDitherMode->currentIndex()));
    // Tested before it is stored: a formula with an error must not replace the working one.
    const QString error = testFormula(edited);
    // The controls are left untouched on an error, so the user can correct the expression and
    // press OK again.
    if (!error.isEmpty()) {
        messageDlg(error, mtError, {mbOK});
        return false;
    }
    *formula = edited;
    setModalResult(mrOk);
    return true;
}
