#pragma once

#include <vector>

#include "core/ui/BaseForm.h"

class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class TFrameFrameExportSettings;
class TImageFileAccessor;
class TProject;

// Asks where and how the frames of a project are saved as a series of numbered image files: the
// export options (range, layers, flattening), the folder, an optional prefix and start index of
// the names, and the file type. OK stores the choices in the project's export settings and
// answers the image writer in imageFileAccessor.
class TDlgSaveAnimationAsSingleImages : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgSaveAnimationAsSingleImages(QWidget *parent = nullptr);
    ~TDlgSaveAnimationAsSingleImages() override;

    TFrameFrameExportSettings *frameExportSettings;
    QFrame *panelLowerArea;
    QLabel *labelCaptionFolder;
    QLabel *DirLabel;
    QPushButton *btnChooseFolder;
    QLineEdit *editFileNamePrefix;
    QLineEdit *EditStartIndex;
    QComboBox *Filters;
    QPushButton *OKBtn;
    QPushButton *Button2;

    // Set by the caller (borrowed).
    TProject *project = nullptr;
    // The writers offered, in the order of Filters (owned by the file-format registry).
    std::vector<TImageFileAccessor *> fileAccessors;
    // The result after OK (owned by the file-format registry).
    TImageFileAccessor *imageFileAccessor = nullptr;

    // A typed character of the start index is kept when it is a control character, a digit or a
    // code from 128 to 255.
    static bool startIndexCharAllowed(QChar c);

    void btnChooseFolderClick();
    void OKBtnClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void FormShow();
    void showFolder();
};

// Shows the dialog for the project. The chosen image writer after OK (the project's export
// settings then hold the choices); null when cancelled or no writer exists.
TImageFileAccessor *askSaveAnimationAsSingleImages(QWidget *parent, TProject *project);
