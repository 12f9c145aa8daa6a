/*
 * Turns an engine error text into a translated sentence for the user. The engine's classifier
 * picks a kind, the kind picks a source text, and that text is translated before its subject, if
 * it takes one, is filled in.
 */
#include "UnitFailureWords.h"

#include <QCoreApplication>

#include "support/FailureKind.h"
#include "UnitNamedControls.h"

namespace workspace {

namespace {

// The texts are only marked for translation here; FailureWords translates them in the same
// "TFailureWords" context, which must match for the lookup to succeed. Null means there is no
// plainer text.
const char* WordsOf(ffe::TFailureKind kind) {
    using ffe::TFailureKind;
    switch (kind) {
    case TFailureKind::fkFolder:
        return QT_TRANSLATE_NOOP("TFailureWords", "这是一个文件夹, 不是文件");
    case TFailureKind::fkNotRealMedia:
        return QT_TRANSLATE_NOOP("TFailureWords", "不是 RealMedia 文件");
    case TFailureKind::fkRealMediaHD:
        return QT_TRANSLATE_NOOP("TFailureWords", "不支持 RealMedia HD 文件");
    case TFailureKind::fkDamaged:
        return QT_TRANSLATE_NOOP("TFailureWords", "RealMedia 文件已损坏或不完整");
    case TFailureKind::fkNoStreams:
        return QT_TRANSLATE_NOOP("TFailureWords", "文件中没有音频或视频数据");
    case TFailureKind::fkEmptyStream:
        return QT_TRANSLATE_NOOP("TFailureWords", "源文件的%1流中没有数据");
    case TFailureKind::fkUnknownEncoder:
        return QT_TRANSLATE_NOOP("TFailureWords", "没有这个编码器: %1");
    case TFailureKind::fkReadOnly:
        return QT_TRANSLATE_NOOP("TFailureWords", "输出目录所在的磁盘是只读的");
    case TFailureKind::fkDiskFull:
        return QT_TRANSLATE_NOOP("TFailureWords", "磁盘空间不足");
    case TFailureKind::fkOther:
        break;
    }
    return nullptr;
}

// The engine's "audio", "video" or "audio and video" in the interface's words.
QString StreamKinds(const std::string& kinds) {
    // Works by replacement, so one stream kind or both take the same path: with no translation
    // loaded, "audio and video" ends as "音频和视频".
    QString words = FromEngine(kinds);
    words.replace(QStringLiteral(" and "), QCoreApplication::translate("TFailureWords", "和"));
    words.replace(QStringLiteral("audio"), QCoreApplication::translate("TFailureWords", "音频"));
    words.replace(QStringLiteral("video"), QCoreApplication::translate("TFailureWords", "视频"));
    return words;
}

} // namespace

QString FailureWords(const std::string& input, const std::string& reason) {
    const ffe::TFailure failure = ffe::ClassifyFailure(input, reason);
    const char* words = WordsOf(failure.Kind);
    // The empty result lets the caller fall back to the engine's own text.
    if (!words)
        return {};
    QString text = QCoreApplication::translate("TFailureWords", words);
    // Only these two texts hold a %1. A new text with a place marker needs its own branch here, or
    // the user sees the bare marker.
    if (failure.Kind == ffe::TFailureKind::fkUnknownEncoder)
        text = text.arg(FromEngine(failure.Subject));
    else if (failure.Kind == ffe::TFailureKind::fkEmptyStream)
        text = text.arg(StreamKinds(failure.Subject));
    return text;
}

} // namespace workspace
