#pragma once

#include "core/Point.h"
#include "core/Set.h"
#include "core/ui/BaseForm.h"
#include "image/HalftonePattern.h"

#include <QFrame>

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class TPaintBox;
class THalftonePatternManager;

using TPatternTypes = TSet<TPatternType, 2>;

// One row of the pattern dialog: the pattern's title above its preview (a level ramp for a
// repeating pattern, the picture itself for a fixed one) and a separator line.
class TFrameHalftonePatternManagementEntry : public QFrame {
    Q_OBJECT

public:
    explicit TFrameHalftonePatternManagementEntry(QWidget *parent = nullptr);

    void initialize(TManagedHalftonePattern *managedHalftonePattern, TPoint pixelSize);
    TManagedHalftonePattern *managedHalftonePattern() const { return FPattern; }
    bool selected() const { return FSelected; }
    void setSelected(bool value);

    std::function<void(TFrameHalftonePatternManagementEntry *)> onSelection;
    std::function<void(TFrameHalftonePatternManagementEntry *)> onDoubleClick;

    QLabel *LabelName;
    TPaintBox *imagePatternPreview;
    QFrame *separator;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void layoutEntry();
    // Draws the pattern and asks for its paint.
    void draw();
    // Only draws the pattern: also what the preview's paint runs.
    void drawPattern();

    TManagedHalftonePattern *FPattern = nullptr;
    TPoint FPixelSize{1, 1};
    bool FSelected = false;
};

// Lets the user pick a pattern of the patterns folder and change that folder. The caller sets the
// public fields, shows the dialog modally and, after OK, copies selectedHalftonePattern (the
// manager's instance) with TManagedHalftonePattern::assign.
class TDlgHalftonePatternManagement : public TBaseForm {
    Q_OBJECT

public:
    // manager: null for the application's manager.
    explicit TDlgHalftonePatternManagement(QWidget *parent = nullptr, THalftonePatternManager *manager = nullptr);
    ~TDlgHalftonePatternManagement() override;

    TPoint pixelSize{1, 1};
    TManagedHalftonePattern *selectedHalftonePattern = nullptr;
    TPatternTypes patternTypes{ptRepeating, ptFixed};
    bool allowNonMatching = false;

    // FormShow: folder label, the check box, rebuild and preselection (run by showEvent).
    void prepareShow();
    void rebuild();
    void preselect();
    const std::vector<TFrameHalftonePatternManagementEntry *> &entries() const { return FEntries; }
    TFrameHalftonePatternManagementEntry *selectedEntry() const { return FSelectedEntry; }
    void selectEntry(TFrameHalftonePatternManagementEntry *entry);

    QLabel *LabelFolder;
    QPushButton *btnChooseFolder;
    QPushButton *btnRefresh;
    QPushButton *btnOpenExplorerFolder;
    QCheckBox *checkBoxOnlyShowMatching;
    QScrollArea *scrollBox;
    QLabel *labelNoPaletteFileFound;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;

public slots:
    void btnChooseFolderClick();
    void btnRefreshClick();
    void btnOpenExplorerFolderClick();
    void OKBtnClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    THalftonePatternManager *manager() const;
    void showFolder();

    THalftonePatternManager *FManager;
    std::vector<TFrameHalftonePatternManagementEntry *> FEntries;
    TFrameHalftonePatternManagementEntry *FSelectedEntry = nullptr;
    QWidget *FEntryContainer = nullptr;
};

// Shows the pattern dialog modally (both pattern types, pattern preselected); on OK copies the
// chosen pattern into pattern and answers true. For windows that pick a pattern through a hook.
bool selectHalftonePatternWithDialog(QWidget *owner, TPoint pixelSize, TManagedHalftonePattern &pattern);
