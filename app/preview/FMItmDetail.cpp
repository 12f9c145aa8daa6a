/*
 * Builds a tool window filled by one text box and replaces the box's whole text whenever new
 * details are shown.
 */
#include "FMItmDetail.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

TItmDetailFM::TItmDetailFM(QWidget* parent) : QDialog(parent, Qt::Tool) {
    setObjectName(QStringLiteral("FMItmDetail"));
    setWindowTitle(tr("媒体文件信息"));
    mmoMdInfo = new QPlainTextEdit(this);
    mmoMdInfo->setObjectName(QStringLiteral("mmoMdInfo"));
    mmoMdInfo->setReadOnly(true);
    mmoMdInfo->setEnabled(false);
    mmoMdInfo->setFrameShape(QFrame::NoFrame);
    mmoMdInfo->setFont(QFont(QStringLiteral("Microsoft Sans Serif")));
    // A disabled box draws with the palette's disabled group.
    QPalette palette = mmoMdInfo->palette();
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 0, 0));
    palette.setColor(QPalette::Active, QPalette::Text, QColor(128, 0, 0));
    mmoMdInfo->setPalette(palette);
    mmoMdInfo->setPlainText(tr("暂无信息"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mmoMdInfo);
    // The size has to be set before the move, which reads it: 464 by 262 gives a middle of (231,
    // 130), and taking that from the parent's middle puts one over the other.
    resize(464, 262);
    if (parent)
        move(parent->geometry().center() - rect().center());
}

// Empty text shows a fixed line instead, so the box does not go blank.
void TItmDetailFM::ShowInfo(const QString& text) {
    mmoMdInfo->setPlainText(text.isEmpty() ? QStringLiteral("No Datas") : text);
}
