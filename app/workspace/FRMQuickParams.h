// The quick parameter panel: the current item's profile description and its
// aspect, picture size and video and audio quality. Every box changes the
// current item only.
#pragma once

#include <functional>

#include <QFrame>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class TAllParamsFrm;
class TMediaInfo;
class TPfDataAdapter;
class TProfile;

class TQuickParamsFrm : public QFrame {
    Q_OBJECT
public:
    TQuickParamsFrm(TPfDataAdapter& adapter, QWidget* parent = nullptr);

    // The frames this one asks to refresh: the list's size estimates and the
    // full panel's pages.
    void SetPeers(std::function<void()> refreshEstimates, TAllParamsFrm* allParams);

    void ResetControlsState(bool hasProfile, bool enabled);
    void FillControlData();

public slots:
    void cbbScreenChange(int index);
    void cbbFrmSizeChange(int index);
    void cbbVQualityChange(int index);
    void cbbAQualityChange(int index);
    void ProfileChanged(TProfile* profile);
    void ItemChanged(TMediaInfo* item);

private:
    void buildControls();
    void wireEvents();
    // The current item when it has a profile, else null.
    TMediaInfo* profiledItem() const;
    void refreshEstimates();
    void refreshVideoPage();
    void refreshAudioPage();

    TPfDataAdapter& adapter_;
    std::function<void()> refreshEstimates_;
    TAllParamsFrm* allParams_ = nullptr;

    QLabel* spnlTitle = nullptr;
    QPlainTextEdit* mmoProDescrip = nullptr;
    QComboBox* cbbScreen = nullptr;
    QComboBox* cbbFrmSize = nullptr;
    QComboBox* cbbVQuality = nullptr;
    QComboBox* cbbAQuality = nullptr;
};
