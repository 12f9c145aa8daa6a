/*
 * Builds the common page from one combo box and two time boxes, all disabled at first.
 */
#include "FRMParamCommen.h"

#include <QComboBox>
#include <QTimeEdit>

#include "FRMAllParams.h"
#include "UnitNamedControls.h"

TParamCommenFrm::TParamCommenFrm(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("FRMParamCommen"));
    TParamRows rows(this);
    cbbExtName = rows.Add<QComboBox>("cbbExtName", tr("文件扩展名:"));
    sTimePickerStart = rows.Add<QTimeEdit>("sTimePickerStart", tr("开始时间:"));
    sTimePickerEnd = rows.Add<QTimeEdit>("sTimePickerEnd", tr("结束时间:"));
    for (QTimeEdit* time : {sTimePickerStart, sTimePickerEnd}) {
        // Both times read 00:00:00 until they are set from elsewhere.
        time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        time->setTime(QTime(0, 0));
        time->setEnabled(false);
    }
    // Three rows give a height of 3 * 28 + 2 = 86 pixels.
    rows.Finish();
}
