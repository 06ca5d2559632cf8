#pragma once

#include "core/DialogService.h"

// The dialog service on QMessageBox and QFileDialog, installed by the main window. Boxes are
// owned by the active window so that they open over it.
class TQtDialogService : public IDialogService {
public:
    int32_t messageDlg(TMessageDlgRequest &request) override;
    void showMessage(const QString &text) override;
    bool selectFolder(const QString &title, QString &folder) override;
    bool chooseFileName(TFileDialogRequest &request) override;
};
