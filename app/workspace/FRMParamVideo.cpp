/*
 * Builds the video page as six captioned combo boxes, left empty and disabled for their owner to
 * fill.
 */
#include "FRMParamVideo.h"

#include <QComboBox>

TParamVideoFrm::TParamVideoFrm(QWidget* parent) : TStripedParamPage(parent) {
    setObjectName(QStringLiteral("FRMParamVideo"));
    TParamRows rows(this);
    cbbVCdec = rows.Add<QComboBox>("cbbVCdec", tr("视频编码器:"));
    cbbFrmSize = rows.Add<QComboBox>("cbbFrmSize", tr("视频分辨率:"));
    cbbBitrate = rows.Add<QComboBox>("cbbBitrate", tr("比特率:"));
    cbbFRate = rows.Add<QComboBox>("cbbFRate", tr("帧率:"));
    cbbZoom = rows.Add<QComboBox>("cbbZoom", tr("缩放模式:"));
    cbbScreen = rows.Add<QComboBox>("cbbScreen", tr("宽高比:"));
    // Six rows give a height of 6 * 28 + 2 = 170 pixels.
    rows.Finish();
}
