/*
 * Small helpers for text and files: they format durations and sizes, cut a piece out of a text,
 * make random letter strings and find media files below a folder. The search keeps paths as raw
 * bytes from start to end, so names that are not UTF-8 come through unchanged; DisplayName() makes
 * such a name readable. The functions share no state beyond Qt's global random generator.
 */
#include "UnitTools.h"

#include <algorithm>
#include <filesystem>
#include <vector>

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

// Entries by name, as bytes: the file system's own order is no order a user
// would know, and a name that is not UTF-8 is kept as it is.
void CollectMediaFiles(const std::filesystem::path& folder, const QByteArray& filter, QByteArrayList& found) {
    std::error_code error;
    std::vector<std::filesystem::directory_entry> entries;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& entry : entries) {
        std::error_code kind;
        if (entry.is_directory(kind)) {
            // is_directory() follows links, so linked folders are skipped here to keep a link to a
            // parent from recursing again and again. Links to files are still taken.
            if (!entry.is_symlink(kind))
                CollectMediaFiles(entry.path(), filter, found);
            continue;
        }
        const std::string name = entry.path().filename().native();
        // For "clip.Mp4" this searches for ".MP4", in a filter that FindMediaFiles() has already
        // uppercased; names without a dot are skipped.
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos && filter.contains(QByteArray::fromStdString(name.substr(dot)).toUpper()))
            found << QByteArray::fromStdString(entry.path().native());
    }
}

} // namespace

QString TPFTools::FormatDuration(int64_t microseconds) {
    // 3723456789 gives "01:02:03.456": the rest below a millisecond is cut, not rounded, and
    // negative input counts as zero.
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
    // The terminator is searched for only after the marker, so an earlier one does not count; if
    // it is missing, the result is empty rather than the rest of the text.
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
    // 1536 gives "1.50KB"; sizes below 1024 give an empty string.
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

QByteArrayList TPFTools::FindMediaFiles(const QByteArray& folder, const QString& filter) {
    const std::filesystem::path root(folder.trimmed().toStdString());
    QByteArrayList found;
    std::error_code error;
    if (std::filesystem::is_directory(root, error))
        CollectMediaFiles(root, filter.toUpper().toUtf8(), found);
    return found;
}

QString TPFTools::DisplayName(const QByteArray& name) {
    // Each run of valid UTF-8 as text, every other byte as \xHH.
    QString shown;
    for (qsizetype at = 0; at < name.size();) {
        const auto lead = uchar(name[at]);
        // The lead byte's top bits tell the sequence length: 0xC3 >> 5 is 6, so two bytes. Zero
        // marks a byte that cannot start a sequence.
        const int length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
        const QByteArray sequence = name.mid(at, length);
        const QString text = QString::fromUtf8(sequence);
        // The round trip catches malformed sequences, which fromUtf8() replaces with U+FFFD. Size
        // is tested because mid() may return fewer bytes at the end, and length because zero would
        // match an empty text and at would not advance.
        if (length > 0 && sequence.size() == length && text.toUtf8() == sequence) {
            shown += text;
            at += length;
        } else {
            // A lone 0xE9 at the end announces three bytes, has one, and shows as \xe9.
            shown += QStringLiteral("\\x%1").arg(lead, 2, 16, QLatin1Char('0'));
            ++at;
        }
    }
    return shown;
}
