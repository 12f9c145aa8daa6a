#include <gtest/gtest.h>

#include <cstdio>

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QWidget>

#include "DesktopTestApp.h"
#include "UnitFileDrop.h"
#include "UnitTools.h"

namespace {

// The extensions of the open dialog's filter, as the add actions use them.
const QString Filter = QStringLiteral("Video Files|*.AVI;*.MP4;*.RM;*.RMVB;|All Files|*.*");

class FileDropTest : public ::testing::Test {
protected:
    void SetUp() override {
        DesktopTestApp();
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path();
    }
    // The file's path as the file system's bytes.
    QByteArray Make(const QString& relative) {
        const QString path = root_ + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile(path).open(QIODevice::WriteOnly);
        return QFile::encodeName(path);
    }
    QByteArray Root() const { return QFile::encodeName(root_); }

    QTemporaryDir dir_;
    QString root_;
};

TEST_F(FileDropTest, FoldersAreSearchedAndFilesKept) {
    const QByteArray film = Make("in/film.RMVB");
    Make("in/notes.txt");
    const QByteArray clip = Make("in/sub/clip.rm");
    // A link back up must not make the search go round for ever.
    ASSERT_TRUE(QFile::link(root_ + "/in", root_ + "/in/sub/loop"));
    const QByteArray single = Make("other/readme.txt");
    const QString gone = root_ + "/nowhere.rm";

    const TExpandedFiles got = TFileDrop::Expand({Root() + "/in", single, QFile::encodeName(gone)}, Filter);
    EXPECT_EQ(got.Files.size(), 3) << got.Files.join(", ").toStdString();
    EXPECT_TRUE(got.Files.contains(film));
    EXPECT_TRUE(got.Files.contains(clip));
    // A file given by itself goes to the list, which judges its format.
    EXPECT_EQ(got.Files.last(), single);
    EXPECT_EQ(got.Missing, QStringList{gone});
}

TEST_F(FileDropTest, AFolderOfThousandsOfFilesIsSearchedOnce) {
    for (int i = 0; i < 3000; ++i)
        Make(QStringLiteral("many/f%1.%2").arg(i).arg(i % 3 == 0 ? "rm" : "log"));
    EXPECT_EQ(TFileDrop::Expand({Root() + "/many"}, Filter).Files.size(), 1000);
}

TEST_F(FileDropTest, OnlyLocalFilesAreTaken) {
    const QList<QUrl> urls{QUrl::fromLocalFile("/a/b.rm"), QUrl("https://example.org/c.rm"),
                           QUrl("smb://host/d.rm")};
    EXPECT_EQ(TFileDrop::LocalPaths(urls), QByteArrayList{"/a/b.rm"});
}

// A name that is not UTF-8 keeps its bytes from the drop to the list, and is
// shown with its odd bytes escaped.
TEST_F(FileDropTest, ANameThatIsNotUtf8KeepsItsBytes) {
    const QByteArray odd = Root() + "/odd/a \xff\xfe.rm";
    QDir().mkpath(root_ + "/odd");
    FILE* file = std::fopen(odd.constData(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const QList<QUrl> urls{QUrl::fromEncoded("file://" + odd.toPercentEncoding("/"))};
    EXPECT_EQ(TFileDrop::LocalPaths(urls), QByteArrayList{odd});
    EXPECT_EQ(TFileDrop::Expand({odd}, Filter).Files, QByteArrayList{odd});
    EXPECT_EQ(TFileDrop::Expand({Root() + "/odd"}, Filter).Files, QByteArrayList{odd}) << "from a folder";
    EXPECT_EQ(TPFTools::DisplayName("/x/a \xff\xfe\xe6\xb5\x8b.rm"), QString::fromUtf8("/x/a \\xff\\xfe测.rm"));
}

TEST_F(FileDropTest, ADropOnTheTargetHandsTheFilesOver) {
    const QByteArray film = Make("d/film.rm");
    QWidget target;
    QList<TExpandedFiles> added;
    new TFileDrop(&target, Filter, [&](const TExpandedFiles& f) { added << f; });
    EXPECT_TRUE(target.acceptDrops());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(root_ + "/d")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added[0].Files, QByteArrayList{film});

    // Text is no file: the drag is refused and nothing is added.
    QMimeData text;
    text.setText("film.rm");
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    refused.setAccepted(false);
    QCoreApplication::sendEvent(&target, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(added.size(), 1);
}

} // namespace
