// The main window's joints with the preview frames: the player panel, the
// effects editor and the media-information window.
#include <QFrame>
#include <QVBoxLayout>

#include "FFPlayerAdapter.h"
#include "FMEffects.h"
#include "FMItmDetail.h"
#include "FMMain.h"
#include "FRMPlayControl.h"
#include "UiDialogs.h"
#include "UnitPfDataAdapter.h"

void TMainApp::CreatePlayPanel(QVBoxLayout* column) {
    FRMPlayControl = new TPlayControlFrm(*adapter_, TFFPlayerAdapter::Factory(), panelPlay);
    FRMPlayControl->ShowError = [this](const QString& text) { dialogs_->Warning(text); };
    FRMPlayControl->SnapshotTaken = [this](const QString& path) { ShowSnapshot(path); };
    column->addStretch(1);
    column->addWidget(FRMPlayControl);
}

// The editor plays the source itself: with releasePlayer, the panel's player
// is let go while it runs and made again afterwards.
void TMainApp::RunEffectsEditor(int page, bool releasePlayer) {
    if (releasePlayer)
        FRMPlayControl->SetPlayerActive(false);
    {
        TEffectForm editor(*adapter_, TFFPlayerAdapter::Factory()(), *dialogs_, this);
        editor.StartPage = page;
        editor.ShowError = [this](const QString& text) { dialogs_->Warning(text); };
        editor.exec();
    }
    if (releasePlayer)
        FRMPlayControl->SetPlayerActive(true);
}

void TMainApp::ShowItemDetail() {
    if (!itemDetail_)
        itemDetail_ = new TItmDetailFM(this);
    if (itemDetail_->isActiveWindow())
        return;
    itemDetail_->ShowInfo(DetailText);
    itemDetail_->show();
}

void TMainApp::ReleasePlayPanel() { FRMPlayControl->SetPlayerActive(false); }
