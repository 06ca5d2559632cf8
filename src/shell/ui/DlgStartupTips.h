#pragma once

#include "core/ui/BaseForm.h"

#include <QStringList>

#include <cstdint>

class QCheckBox;
class QLabel;
class QPushButton;

// The tips shown after start-up: one tip at a time, starting at a random one; "Next" steps
// through them and starts again after the last. The check box decides whether the tips come
// again at the next start.
class TDlgStartupTips : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgStartupTips(QWidget *parent = nullptr);
    ~TDlgStartupTips() override;

    // Chooses a random tip and shows it.
    void FormShow();
    void BtnNextTipClick();
    void showTip();

    QLabel *LabelText = nullptr;
    QCheckBox *CheckBoxShowAtStart = nullptr;
    QPushButton *BtnNextTip = nullptr;
    QPushButton *CloseBtn = nullptr;

    QStringList tips;
    int32_t tipIdx = 0;

public slots:
    // Every way of closing stores whether the tips come at the next start.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
};

// The keys of the tips, in order: tip1 to tip51 without tip32.
QStringList startupTipKeys();
// Shows the tips modally.
void showStartupTips(QWidget *parent);
