#pragma once

#include <cstdint>

#include <QString>
#include <QStringList>

#include "core/ui/BaseForm.h"

class QComboBox;
class QFileSystemModel;
class QKeyEvent;
class QLabel;
class QListView;
class QModelIndex;
class QPushButton;
class QShowEvent;
class QSortFilterProxyModel;
class QSpinBox;
class QTreeView;

// Lets the user pick image files of one folder to load as the frames of an animation: a folder
// tree, a multi-selection list of the folder's files of the chosen type (sorted by name ignoring
// case: the frame order), the position at which each image is placed, and the colour-quantisation
// settings for true-colour images.
class TDlgLoadAnimationFromSingleImages : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgLoadAnimationFromSingleImages(QWidget *parent = nullptr);
    ~TDlgLoadAnimationFromSingleImages() override;

    QTreeView *DirectoryListBox1;
    QLabel *DirLabel;
    QListView *FileListBox1;
    QComboBox *FilterComboBox1;
    QSpinBox *alignXSpinEdit;
    QSpinBox *alignYSpinEdit;
    QPushButton *Button1;
    QPushButton *btnOpen;
    QPushButton *Cancel;

    // The results after OK: where each image is placed in its frame.
    int32_t alignX = 0;
    int32_t alignY = 0;

    // The filter of the readable image types usable as icons or animation frames, in the file-format
    // registry's order: all files, all supported files, then one entry per type
    // ("description|*.ext|").
    static QString buildFileFilter();
    QString fileFilter() const { return FFileFilter; }

    // The folder shown; set before showing to start elsewhere than where the dialog was last used.
    QString folder() const { return FFolder; }
    void setFolder(const QString &folder);
    // The files the list shows, in its order (full paths).
    QStringList listedFiles() const;
    // The selected files, in the list's order (full paths).
    QStringList selectedFiles() const;
    // True once the file list holds the folder's contents.
    bool fileListLoaded() const { return FFileListLoaded; }

    void Button1Click();
    void btnOpenClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
    void applyFilterMask();
    void showFolderContents();
    void directorySelected(const QModelIndex &index);

    QFileSystemModel *FDirectoryModel;
    QFileSystemModel *FFileModel;
    QSortFilterProxyModel *FSortedFiles;
    QString FFileFilter;
    QString FFolder;
    bool FFileListLoaded = false;
};

// Shows the dialog modally. True after OK, with the files to load (in frame order) and the
// alignment.
bool askLoadAnimationFromSingleImages(QWidget *parent, QStringList &files, int32_t &alignX, int32_t &alignY);
