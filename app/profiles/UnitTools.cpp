#include "UnitTools.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

QString RandomLetters(int count) {
    static const QString Letters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    QString s;
    s.reserve(count);
    for (int i = 0; i < count; ++i)
        s += Letters[QRandomGenerator::global()->bounded(static_cast<int>(Letters.size()))];
    return s;
}

void CollectMediaFiles(const QString& folder, const QString& filter, QStringList& found) {
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (entry.isDir()) {
            if (!entry.isSymLink())
                CollectMediaFiles(folder + name + u'/', filter, found);
            continue;
        }
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot >= 0 && filter.contains(name.mid(dot).toUpper()))
            found << folder + name;
    }
}

} // namespace

QString TPFTools::FormatDuration(int64_t microseconds) {
    const int64_t us = std::max<int64_t>(microseconds, 0);
    return QString::asprintf("%.2lld:%.2lld:%.2lld.%.3lld", static_cast<long long>(us / 3600000000),
                             static_cast<long long>(us / 60000000 % 60),
                             static_cast<long long>(us / 1000000 % 60),
                             static_cast<long long>(us % 1000000 * 1000 / 1000000));
}

QString TPFTools::TextBetween(const QString& text, const QString& marker,
                              const QString& terminator) {
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        return {};
    const qsizetype start = at + marker.size();
    const qsizetype end = text.indexOf(terminator, start);
    return end < 0 ? QString() : text.mid(start, end - start);
}

QString TPFTools::RandomLetters16() {
    return RandomLetters(16);
}
QString TPFTools::RandomLetters4() {
    return RandomLetters(4);
}

QString TPFTools::FormatSize(int64_t bytes) {
    constexpr int64_t KB = 1024, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024;
    const double b = static_cast<double>(bytes);
    if (bytes > TB)
        return QString::asprintf("%.2fTB", b / TB);
    if (bytes >= GB)
        return QString::asprintf("%.2fGB", b / GB);
    if (bytes >= MB)
        return QString::asprintf("%.2fMB", b / MB);
    if (bytes >= KB)
        return QString::asprintf("%.2fKB", b / KB);
    return {};
}

bool TPFTools::BrowseFolder(IUiDialogs& dialogs, const QString& title, QString& folder) {
    return dialogs.ChooseFolder(title, folder);
}

QStringList TPFTools::FindMediaFiles(const QString& folder, const QString& filter) {
    QString root = folder.trimmed();
    if (!root.endsWith(u'/'))
        root += u'/';
    QStringList found;
    if (QFileInfo(root).isDir())
        CollectMediaFiles(root, filter.toUpper(), found);
    return found;
}
