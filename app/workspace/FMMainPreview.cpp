// The main window's joints with the preview frames: the player panel, the
// effects editor and the media-information window. Until those frames are
// part of the program, the column under the quick panel stays an empty
// frame and the actions that open them do nothing.
#include <QFrame>
#include <QVBoxLayout>

#include "FMMain.h"
#include "FRMVideoList.h"
#include "UnitPfDataAdapter.h"

void TMainApp::CreatePlayPanel(QVBoxLayout* column) {
    auto* place = new QFrame(panelPlay);
    place->setObjectName(QStringLiteral("panelPlayHolder"));
    column->addWidget(place, 1);
}

void TMainApp::RunEffectsEditor(int page, bool releasePlayer) {
    Q_UNUSED(page);
    Q_UNUSED(releasePlayer);
    const TMediaInfo* item = adapter_->CurrentItem;
    if (item)
        FRMVideoList->ShowEffectMark(item->Clip || item->Crop || item->WaterMark);
}

void TMainApp::ShowItemDetail() {}

void TMainApp::ReleasePlayPanel() {}
