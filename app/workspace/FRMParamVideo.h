// Page 1 of the full parameter panel: the video codec and its settings.
#pragma once

#include "FRMAllParams.h"

class TParamVideoFrm : public TStripedParamPage {
    Q_OBJECT
public:
    explicit TParamVideoFrm(QWidget* parent = nullptr);

    QComboBox* cbbVCdec = nullptr;
    QComboBox* cbbFrmSize = nullptr;
    QComboBox* cbbBitrate = nullptr;
    QComboBox* cbbFRate = nullptr;
    QComboBox* cbbZoom = nullptr;
    QComboBox* cbbScreen = nullptr;
};
