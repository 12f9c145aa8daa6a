// Page 0 of the full parameter panel: the output extension and the clip
// times (shown only; the effects editor sets the clip).
#pragma once

#include <QFrame>

class QComboBox;
class QTimeEdit;

class TParamCommenFrm : public QFrame {
    Q_OBJECT
public:
    explicit TParamCommenFrm(QWidget* parent = nullptr);

    QComboBox* cbbExtName = nullptr;
    QTimeEdit* sTimePickerStart = nullptr;
    QTimeEdit* sTimePickerEnd = nullptr;
};
