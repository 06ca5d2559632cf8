#pragma once

#include <cstdint>

#include "core/ui/BaseForm.h"

class QKeyEvent;
class QPoint;
class QPushButton;
class QShowEvent;
class QSpinBox;

// Asks for one whole number within limits the caller sets. The spin edit itself accepts any
// number, so that a value typed outside the limits can be seen and corrected: OK is enabled
// only while the value lies within minValue .. maxValue.
class TDlgNumberEdit : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgNumberEdit(QWidget *parent = nullptr);
    ~TDlgNumberEdit() override;

    QSpinBox *SpinEdit;
    QPushButton *OkBtn;

    // The limits OK checks; set with the value before showing.
    int32_t minValue = 0;
    int32_t maxValue = 0;
    void setLimits(int32_t minimum, int32_t maximum);
    int32_t value() const;
    void setValue(int32_t value);

    void SpinEditChange();
    void OkBtnClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
};

// Shows the number dialog modally with its top-left corner at topLeft (screen coordinates), its
// limits and value. True and the new value after OK; false (value untouched) when it was
// closed otherwise.
bool editNumberInRange(QWidget *parent, const QPoint &topLeft, int32_t minValue, int32_t maxValue,
                       int32_t &value);
