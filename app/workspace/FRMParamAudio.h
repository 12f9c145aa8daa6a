// Page 2 of the full parameter panel: the audio codec, its settings and the
// volume.
#pragma once

#include "FRMAllParams.h"

class TParamAudioFrm : public TStripedParamPage {
    Q_OBJECT
public:
    explicit TParamAudioFrm(QWidget* parent = nullptr);

    QComboBox* cbbACdc = nullptr;
    QComboBox* cbbSRate = nullptr;
    QComboBox* cbbABitrate = nullptr;
    QComboBox* cbbAChanel = nullptr;
    QComboBox* cbbVolumn = nullptr;
};
