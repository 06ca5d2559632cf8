/*
 * Two file-system models drive the picker: one feeds the folder tree, the other feeds the file
 * list through a sorting proxy, and FFolder ties them together. A click in the tree and a call of
 * setFolder both set FFolder and then run showFolderContents, which points the label, the tree and
 * the list at it. The type box narrows the second model by name patterns cut from the filter text.
 * Open copies the spin values into alignX and alignY and stores the controls and the folder for
 * next time. The file names are not copied: askLoadAnimationFromSingleImages reads them from the
 * list after the dialog closes.
 */
#include "commands/ui/DlgLoadAnimationFromSingleImages.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "core/DialogService.h"
#include "commands/ui/DlgColorQuantization.h"
#include "core/Folders.h"
#include "core/RegIniFile.h"
#include "core/TextTable.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/ImageFileAccessor.h"

namespace {

// FormShow reads the folder under this section and key and btnOpenClick writes it, so both must
// use the same pair.
const QString settingsSection = QStringLiteral("TDlgLoadAnimationFromSingleImages");
const QString folderKey = QStringLiteral("folder");

// The frame order: by name ignoring case (names differing only in case keep a fixed order).
class TFileNameOrder : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override
    {
        const QString a = left.data(Qt::DisplayRole).toString();
        const QString b = right.data(Qt::DisplayRole).toString();
        // Names are compared character by character, not by number: "frame10.png" comes before
        // "frame2.png" because '1' sorts before '2'. Frame numbers therefore need leading zeros to
        // load in counting order. The second comparison only decides ties, so "A.png" comes before
        // "a.png".
        const int order = QString::compare(a, b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
    }
};

// A pattern that matches letters in either case ("*.png" also lists "FRAME.PNG"): the file
// system here tells case apart, the file types do not.
QString caseInsensitivePattern(const QString &pattern)
{
    QString result;
    for (const QChar c : pattern) {
        // Only letters that have two cases become a bracket pair: "*.png" turns into
        // "*.[pP][nN][gG]". The star, the dot and digits pass through unchanged.
        if (c.isLetter() && c.toLower() != c.toUpper())
            result += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            result += c;
    }
    return result;
}

// "*.*" of the filter means every file; on this platform a name need not have a dot.
QStringList nameFiltersOf(const QString &mask)
{
    QStringList filters;
    // "*.png; *.bmp" gives two patterns; the blanks are trimmed and empty parts, such as one after
    // a closing semicolon, are dropped.
    for (const QString &part : mask.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = part.trimmed();
        filters << (trimmed == QLatin1String("*.*") ? QStringLiteral("*") : caseInsensitivePattern(trimmed));
    }
    // An empty mask, as when the type box has no current item, lists every file instead of none.
    return filters.isEmpty() ? QStringList{QStringLiteral("*")} : filters;
}

} // namespace

QString TDlgLoadAnimationFromSingleImages::buildFileFilter()
{
    // The result is a chain of "description|pattern|" pairs. The text fetched first has to end
    // with a description, because the joined extensions are put right behind it as its pattern;
    // otherwise all later pairs would be shifted by one field when the constructor splits them.
    QString entries;
    QStringList extensions;
    if (TFileAccessorManager *manager = fileAccessorManager()) {
        for (int32_t i = 0; i < manager->getImageFileAccessorCount(); ++i) {
            const TImageFileAccessor *accessor = manager->getImageFileAccessor(i);
            const TImageFileUsage usage = accessor->getImageFileUsage();
            // A format needs read support and at least one of the two usages; one that can only be
            // written is left out even if it is meant for animation frames.
            if (!accessor->isReadSupported() || !(usage.contains(ifuIcon) || usage.contains(ifuAnimationFrame)))
                continue;
            const QString extension = accessor->getFileExtension();
            entries += accessor->getFileBoxDescription() + QStringLiteral("|*.") + extension + QLatin1Char('|');
            const QString pattern = QStringLiteral("*.") + extension;
            // Two formats may share an extension. Each still gets its own entry, but the combined
            // pattern names the extension once.
            if (!extensions.contains(pattern))
                extensions << pattern;
        }
    }
    return getTextValue(QStringLiteral("STRING_CONST.102a")) + QLatin1Char('|') + extensions.join(QLatin1Char(';')) +
           QLatin1Char('|') + entries;
}

TDlgLoadAnimationFromSingleImages::TDlgLoadAnimationFromSingleImages(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgLoadAnimationFromSingleImages"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Load frames from single images"));

    FDirectoryModel = new QFileSystemModel(this);
    FDirectoryModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    // The empty root path makes the model cover the whole file system, so the tree is not confined
    // to one branch.
    FDirectoryModel->setRootPath(QString());
    DirectoryListBox1 = new QTreeView(this);
    DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
    DirectoryListBox1->setModel(FDirectoryModel);
    // Column 0 is the name; the size, type and date columns have no use in a folder tree.
    for (int column = 1; column < FDirectoryModel->columnCount(); ++column)
        DirectoryListBox1->hideColumn(column);
    DirectoryListBox1->header()->hide();
    DirectoryListBox1->setMinimumSize(240, 280);
    // This must follow setModel, which gives the view a new selection model. Listening to the
    // current item rather than to clicks makes moving through the tree with the keys change the
    // folder too.
    connect(DirectoryListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { directorySelected(current); });

    DirLabel = new QLabel(this);
    DirLabel->setObjectName(QStringLiteral("DirLabel"));
    // With the width ignored a long path cannot force the dialog wider; the tooltip set in
    // showFolderContents carries the full text.
    DirLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    FFileModel = new QFileSystemModel(this);
    FFileModel->setFilter(QDir::Files);
    // Files that miss the name patterns are hidden; by default the model would show them greyed
    // out.
    FFileModel->setNameFilterDisables(false);
    FSortedFiles = new TFileNameOrder(this);
    FSortedFiles->setSourceModel(FFileModel);
    // The model reads folders in the background, so rows arrive after the sort call; dynamic
    // sorting puts them in their place as they come.
    FSortedFiles->setDynamicSortFilter(true);
    FSortedFiles->sort(0, Qt::AscendingOrder);
    FileListBox1 = new QListView(this);
    FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
    FileListBox1->setModel(FSortedFiles);
    FileListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FileListBox1->setMinimumSize(240, 280);
    // The signal can arrive late for a folder the user has already left, so only a match with the
    // current one counts. Comparing as QDir keeps a difference in spelling, such as a closing
    // slash, from hiding a match.
    connect(FFileModel, &QFileSystemModel::directoryLoaded, this, [this](const QString &path) {
        if (QDir(path) == QDir(FFolder))
            FFileListLoaded = true;
    });

    FilterComboBox1 = new QComboBox(this);
    FilterComboBox1->setObjectName(QStringLiteral("FilterComboBox1"));
    FFileFilter = buildFileFilter();
    const QStringList fields = FFileFilter.split(QLatin1Char('|'));
    // "A|*.png|B|*.bmp|" splits into five fields, the last one empty. The loop takes the pairs at
    // 0 and 2 and stops at 4, since 4 + 1 is not below 5. The pattern goes into the item's data,
    // where applyFilterMask finds it.
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2)
        FilterComboBox1->addItem(fields[i], fields[i + 1]);
    // Connected after the items are added, because the first item becomes current at once and
    // would already fire the signal. FormShow applies the initial mask itself.
    connect(FilterComboBox1, &QComboBox::currentIndexChanged, this, [this](int) { applyFilterMask(); });

    auto *labelAlign = new QLabel(QStringLiteral("Place each image at x, y:"), this);
    alignXSpinEdit = new QSpinBox(this);
    alignXSpinEdit->setObjectName(QStringLiteral("alignXSpinEdit"));
    alignYSpinEdit = new QSpinBox(this);
    alignYSpinEdit->setObjectName(QStringLiteral("alignYSpinEdit"));
    for (QSpinBox *spin : {alignXSpinEdit, alignYSpinEdit}) {
        // The whole int range is open, so negative positions, left of or above the origin, can be
        // entered.
        spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        spin->setValue(0);
    }
    Button1 = new QPushButton(QStringLiteral("True-colour import..."), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    connect(Button1, &QPushButton::clicked, this, &TDlgLoadAnimationFromSingleImages::Button1Click);
    btnOpen = new QPushButton(QStringLiteral("Open"), this);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    btnOpen->setDefault(true);
    connect(btnOpen, &QPushButton::clicked, this, &TDlgLoadAnimationFromSingleImages::btnOpenClick);
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    connect(Cancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *lists = new QHBoxLayout;
    lists->addWidget(DirectoryListBox1, 1);
    lists->addWidget(FileListBox1, 1);
    auto *options = new QGridLayout;
    options->addWidget(new QLabel(QStringLiteral("File type:"), this), 0, 0);
    options->addWidget(FilterComboBox1, 0, 1, 1, 3);
    options->addWidget(labelAlign, 1, 0);
    options->addWidget(alignXSpinEdit, 1, 1);
    options->addWidget(alignYSpinEdit, 1, 2);
    options->addWidget(Button1, 1, 3);
    options->setColumnStretch(3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOpen);
    buttons->addWidget(Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DirLabel);
    layout->addLayout(lists, 1);
    layout->addLayout(options);
    layout->addLayout(buttons);
    resize(640, 460);
}

TDlgLoadAnimationFromSingleImages::~TDlgLoadAnimationFromSingleImages() = default;

void TDlgLoadAnimationFromSingleImages::setFolder(const QString &folder)
{
    // A relative path is resolved against the current directory here. Once FFolder is filled,
    // FormShow keeps it and does not look up the remembered folder.
    FFolder = QDir(folder).absolutePath();
    showFolderContents();
}

void TDlgLoadAnimationFromSingleImages::showFolderContents()
{
    // Cleared before the model gets its new root, since the directoryLoaded handler is what sets
    // it again.
    FFileListLoaded = false;
    DirLabel->setText(QDir::toNativeSeparators(FFolder));
    DirLabel->setToolTip(DirLabel->text());
    const QModelIndex directory = FDirectoryModel->index(FFolder);
    if (directory.isValid()) {
        // Without the blocker a folder set from code would change the current tree item, run
        // directorySelected and come back into this method.
        const QSignalBlocker blocker(DirectoryListBox1->selectionModel());
        DirectoryListBox1->setCurrentIndex(directory);
        DirectoryListBox1->scrollTo(directory);
    }
    FFileModel->setRootPath(FFolder);
    // The list works with the proxy's indexes, so the folder's index in the file model has to be
    // mapped before it can serve as root.
    FileListBox1->setRootIndex(FSortedFiles->mapFromSource(FFileModel->index(FFolder)));
}

void TDlgLoadAnimationFromSingleImages::directorySelected(const QModelIndex &index)
{
    // The tree can lose its current item; the folder shown then stays as it is.
    if (!index.isValid())
        return;
    FFolder = FDirectoryModel->filePath(index);
    showFolderContents();
}

void TDlgLoadAnimationFromSingleImages::applyFilterMask()
{
    FFileModel->setNameFilters(nameFiltersOf(FilterComboBox1->currentData().toString()));
}

QStringList TDlgLoadAnimationFromSingleImages::listedFiles() const
{
    QStringList files;
    const QModelIndex root = FileListBox1->rootIndex();
    // Rows are counted in the proxy, which gives the sorted order, but only the file model knows
    // paths, so each index is mapped back. While the folder is still being read the answer covers
    // just the rows that have arrived.
    for (int row = 0; row < FSortedFiles->rowCount(root); ++row)
        files << FFileModel->filePath(FSortedFiles->mapToSource(FSortedFiles->index(row, 0, root)));
    return files;
}

QStringList TDlgLoadAnimationFromSingleImages::selectedFiles() const
{
    // The list shows the name column only; a selected row is a selected name.
    QModelIndexList rows;
    for (const QModelIndex &index : FileListBox1->selectionModel()->selectedIndexes())
        if (index.column() == 0)
            rows << index;
    // The selection model reports indexes in no promised order. Sorting by row makes the result
    // follow the list: picking row 5 and then row 2 still loads row 2 first.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList files;
    for (const QModelIndex &index : rows)
        files << FFileModel->filePath(FSortedFiles->mapToSource(index));
    return files;
}

void TDlgLoadAnimationFromSingleImages::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window
    // returns; they must not reload the stored settings over what the user has entered.
    if (!event->spontaneous())
        FormShow();
}

void TDlgLoadAnimationFromSingleImages::FormShow()
{
    loadFromRegistry(QString());
    // Called directly because the type box sends no signal when its index stays the same after the
    // stored state is read.
    applyFilterMask();
    if (FFolder.isEmpty()) {
        const auto registry = openDialogsRegistry();
        QString remembered = registry->ReadString(settingsSection, folderKey, QString());
        // A remembered folder may have been deleted or renamed since, in which case the documents
        // folder takes its place.
        if (remembered.isEmpty() || !QFileInfo(remembered).isDir())
            remembered = getDocumentsFolder();
        setFolder(remembered);
    } else {
        showFolderContents();
    }
    FileListBox1->setFocus();
}

void TDlgLoadAnimationFromSingleImages::Button1Click()
{
    // The answer is ignored: nothing in this dialog depends on whether the quantisation settings
    // were accepted.
    executeColorQuantizationDialog(this, true);
}

void TDlgLoadAnimationFromSingleImages::btnOpenClick()
{
    // Enter can press Open while a spin box still has the focus, so typed text is turned into a
    // value before it is read.
    for (QSpinBox *spin : {alignXSpinEdit, alignYSpinEdit})
        spin->interpretText();
    alignX = alignXSpinEdit->value();
    alignY = alignYSpinEdit->value();
    storeToRegistry(QString());
    // The folder is written here only, so Cancel leaves the one remembered earlier in place.
    openDialogsRegistry()->WriteString(settingsSection, folderKey, FFolder);
    setModalResult(mrOk);
}

void TDlgLoadAnimationFromSingleImages::keyPressEvent(QKeyEvent *event)
{
    // Enter goes through the button's click, so it does the same as the mouse, and the event ends
    // here even when the button is disabled.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (btnOpen->isEnabled())
            btnOpen->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

bool askLoadAnimationFromSingleImages(QWidget *parent, QStringList &files, int32_t &alignX, int32_t &alignY)
{
    TDlgLoadAnimationFromSingleImages dialog(parent);
    if (dialog.exec() != mrOk)
        return false;
    // The list has to be read before the dialog goes out of scope. After Cancel the caller's
    // variables are untouched. Open with nothing selected still answers true, with an empty list,
    // so callers must expect that.
    files = dialog.selectedFiles();
    alignX = dialog.alignX;
    alignY = dialog.alignY;
    return true;
}
