#pragma once

#include <QPointer>

#include <cstdint>

#include "core/ui/ToolingForm.h"

class QKeyEvent;
class QPushButton;
class QShowEvent;
class QWheelEvent;
class TFrameGradientList;
class TGradient;
class TProject;

// The pop-up list over the main window's gradient bar: a click on a gradient picks it and closes
// the list with OK. Its buttons add a gradient (recorded in the history) or close the list to go to
// the gradient manager.
class TDlgGradientSelect : public TToolingForm {
    Q_OBJECT

public:
    static constexpr int32_t maxGradients = 64;

    // The project's gradients of its main edit plane (the project is borrowed).
    TDlgGradientSelect(QWidget *owner, TProject *project);
    ~TDlgGradientSelect() override;

    // Loads the stored position and size, puts the top-left corner at (left, top) in screen
    // coordinates and shows the dialog modally; answers the modal result.
    int32_t showModal(int32_t left, int32_t top);

    void btnAddClick();

    TFrameGradientList *frameGradientList() const { return FFrameGradientList.data(); }

    // The gradient clicked in the list; null until one is.
    TGradient *selectedGradient = nullptr;
    // Set by the gradient-manager button: the caller opens the gradient list dialog afterwards.
    bool gotoGradientEditor = false;

    QWidget *panelGradients;
    QWidget *panelBottom;
    QPushButton *btnAdd;
    QPushButton *btnGradientManager;

public slots:
    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void FormShow();
    void releaseList();

    TProject *FProject;
    QPointer<TFrameGradientList> FFrameGradientList;
};
