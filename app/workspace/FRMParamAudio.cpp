/*
 * Builds the audio page as five captioned combo boxes, all disabled at first; only the volume list
 * is filled here.
 */
#include "FRMParamAudio.h"

#include <QComboBox>

TParamAudioFrm::TParamAudioFrm(QWidget* parent) : TStripedParamPage(parent) {
    setObjectName(QStringLiteral("FRMParamAudio"));
    TParamRows rows(this);
    cbbACdc = rows.Add<QComboBox>("cbbACdc", tr("音频编码器:"));
    cbbSRate = rows.Add<QComboBox>("cbbSRate", tr("采样率:"));
    cbbABitrate = rows.Add<QComboBox>("cbbABitrate", tr("码率:"));
    cbbAChanel = rows.Add<QComboBox>("cbbAChanel", tr("声道:"));
    cbbVolumn = rows.Add<QComboBox>("cbbVolumn", tr("音量:"));
    // The items must be in before setCurrentText, which selects a matching entry.
    cbbVolumn->addItems(TAllParamsFrm::VolumeItems());
    cbbVolumn->setCurrentText(QStringLiteral("100%"));
    rows.Finish();
}
