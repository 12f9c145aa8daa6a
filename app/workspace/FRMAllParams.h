// The full parameter panel: the common, video, audio and metadata pages of
// the current item in a bar of collapsible pages. It starts hidden in the
// window but is kept filled like the quick panel.
#pragma once

#include <functional>

#include <QFrame>
#include <QLabel>
#include <QStringList>

#include "UnitNamedControls.h"

class QComboBox;
class QPainter;
class TFrameBar;
class TMediaInfo;
class TParamAudioFrm;
class TParamCommenFrm;
class TParamMetadataFrm;
class TParamVideoFrm;
class TPfDataAdapter;
class TProfile;
class TQuickParamsFrm;
class IUiDialogs;

// Lays a page's label and box rows on its 28-pixel stripes.
class TParamRows {
public:
    static constexpr int RowHeight = 28;
    explicit TParamRows(QWidget* page) : page_(page) {}

    template <class W>
    W* Add(const char* name, const QString& label) {
        const int y = row_++ * RowHeight;
        auto* caption = new QLabel(label, page_);
        caption->setGeometry(4, y + 4, 72, 20);
        W* box = make<W>(page_, name);
        box->setGeometry(82, y + 3, 120, 22);
        box->setEnabled(false);
        return box;
    }
    void Finish() { page_->setFixedHeight(row_ * RowHeight + 2); }

private:
    QWidget* page_;
    int row_ = 0;
};

// The video and audio pages: their rows on stripes (pb1Paint).
class TStripedParamPage : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TAllParamsFrm : public QFrame {
    Q_OBJECT
public:
    enum { PageCommen, PageVideo, PageAudio, PageMetadata };

    TAllParamsFrm(TPfDataAdapter& adapter, IUiDialogs& dialogs, QWidget* parent = nullptr);

    void SetPeers(std::function<void()> refreshEstimates, TQuickParamsFrm* quickParams);

    void FillPages();
    void EnablePages(bool clear, bool enabled);
    void RefreshVideoPage();
    void RefreshAudioPage();
    void FillAudioSubItemData();

    QWidget* sfrmbrParamsItems0CreateFrame(QWidget* parent);
    QWidget* sfrmbrParamsItems1CreateFrame(QWidget* parent);
    QWidget* sfrmbrParamsItems2CreateFrame(QWidget* parent);
    QWidget* sfrmbrParamsItems3CreateFrame(QWidget* parent);

    // The video and audio pages' background.
    static void pb1Paint(QPainter& painter, int height);
    static QStringList VolumeItems();

    TFrameBar* FrameBar() const { return sfrmbrParams; }

public slots:
    void cbbExtNameChange(int index);
    void sTimePickerStartChange();
    void cbbVCdecChange(int index);
    void cbbFrmSizeChange(int index);
    void cbbBitrateChange(int index);
    void cbbFRateChange(int index);
    void cbbZoomChange(int index);
    void cbbScreenChange(int index);
    void cbbACdcChange(int index);
    void cbbSRateChange(int index);
    void cbbABitrateChange(int index);
    void cbbAChanelChange(int index);
    void cbbVolumnChange(int index);
    void ProfileChanged(TProfile* profile);
    void ItemChanged(TMediaInfo* item);

private:
    void buildControls();
    void showMetadataPage();
    // The current item when it has a profile, else null.
    TMediaInfo* profiledItem() const;
    void enableVideoPage(bool clear, bool enabled);
    void enableAudioPage(bool clear, bool enabled);
    void refreshEstimates();
    void fillQuickPanel();

    TPfDataAdapter& adapter_;
    IUiDialogs& dialogs_;
    std::function<void()> refreshEstimates_;
    TQuickParamsFrm* quickParams_ = nullptr;

    QLabel* spnlTitle = nullptr;
    TFrameBar* sfrmbrParams = nullptr;
    QFrame* spnlFooter = nullptr;
    TParamCommenFrm* commen_ = nullptr;
    TParamVideoFrm* video_ = nullptr;
    TParamAudioFrm* audio_ = nullptr;
    TParamMetadataFrm* metadata_ = nullptr;
};
