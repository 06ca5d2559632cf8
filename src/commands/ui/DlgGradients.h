#pragma once

#include "core/GlobalDefinitions.h"
#include "core/ui/BaseForm.h"

#include <QPointer>

#include "commands/ui/FrameGradientList.h"

#include <cstdint>

class QKeyEvent;
class QLabel;
class QPushButton;
class QScrollBar;
class QShowEvent;
class QToolButton;
class TGradient;
class TGradientCollection;
class TOperationHistory;
class TProject;

// Manages the gradients of one collection: lists them (in the shared gradient list), adds,
// duplicates, edits and removes them, sets the colour-cycling speed of the selected one and, with
// a project, plays colour cycling while a button is held. With a project OK returns the selected
// gradient; without one the dialog can only be closed.
class TDlgGradients : public TBaseForm {
    Q_OBJECT

public:
    static constexpr int32_t maxGradients = 64;

    // The project's current collection and history (the project is borrowed).
    TDlgGradients(QWidget *owner, TProject *project);
    // A collection without project, on a copy of the palette; the history may be null.
    TDlgGradients(QWidget *owner, TGradientCollection *gradients, const TRGBTable8 &rgbTable,
                  TOperationHistory *operationHistory);
    ~TDlgGradients() override;

    TGradient *getSelectedGradient() const;
    TFrameGradientList *frameGradientList() const { return FFrameGradientList.data(); }

    QWidget *panelGradientList;
    QWidget *panelBottom;
    QPushButton *btnAddGradient;
    QPushButton *btnEdit;
    QPushButton *btnDuplicate;
    QPushButton *btnRemove;
    QScrollBar *speedScrollbar;
    QLabel *Label1;
    QLabel *labelCycleSpeed;
    QToolButton *GradPlayBtn;
    QPushButton *OKBtn;
    QPushButton *BitBtn2;

    void btnAddGradientClick();
    void btnDuplicateClick();
    void btnRemoveClick();
    // The gradient editor on the gradient; true when it closed with OK.
    void editGradient(TGradient *gradient);
    void selectionChanged(TGradient *gradient);
    void speedScrollbarChange();
    void GradPlayBtnDown();
    void GradPlayBtnUp();

public slots:
    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void FormShow();
    // Opens the editor on a gradient just added to the collection; records it on OK, removes it
    // again on cancel. True on OK.
    bool editNewGradient(TGradient *gradient);
    bool runEditor(TGradient *gradient, bool storeUndoData);
    void forwardGradients();
    void releaseList();

    TOperationHistory *FOperationHistory = nullptr;
    TGradientCollection *FGradients = nullptr;
    TProject *FProject = nullptr;
    TRGBTable8 FRGBTable{};
    // The shared list (kept after closing, so that the selection can be read).
    QPointer<TFrameGradientList> FFrameGradientList;
    bool FPlayHeld = false;
    int32_t FWheelRemainder = 0;
};

// The gradients dialog on the project's current collection; on OK the dialog's selected gradient
// becomes the collection's selected one. True on OK.
bool editProjectGradients(QWidget *owner, TProject &project);
