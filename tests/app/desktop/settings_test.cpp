/*
 * Checks that remembered settings survive a save and a load, and that Load falls back to defaults
 * when the file is absent, damaged or out of date. Each test works on a path inside its own
 * temporary folder. Mostly a new TAppSettings is made for each step, so what Load returns must
 * have come from the file and not from an object's memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "UnitAppSettings.h"

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The folders above the file are not created here, so a first Save has to make them
        // itself. The output folder is created, because Load accepts only a folder that exists.
        file_ = dir_.filePath(QStringLiteral("config/rmconv/rmconv.conf"));
        output_ = dir_.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(output_));
    }
    void Write(const QByteArray& text) {
        QDir().mkpath(QFileInfo(file_).path());
        QFile f(file_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QTemporaryDir dir_;
    QString file_, output_;
    // Only compared as text; it need not exist for Load to return it.
    const QString default_ = QStringLiteral("/home/u/Documents/Video Converter");
};

TEST_F(SettingsTest, WhatWasSavedIsWhatTheNextRunReads) {
    TRemembered saved;
    saved.OutputFolder = output_;
    saved.ProfileId = QStringLiteral("p203");
    // The lengths are given because the bytes contain zeros. Without them the text would end at
    // the first zero: Geometry would keep 4 of its 6 bytes and Panels none.
    saved.Geometry = QByteArray("\x01\xd9\xd0\xcb\x00\x03", 6);
    saved.Panels = QByteArray("\x00\x00\x00\xff", 4);
    saved.ParamsShown = true;
    saved.Language = QStringLiteral("zh_CN");
    ASSERT_TRUE(TAppSettings(file_).Save(saved));

    const TRemembered r = TAppSettings(file_).Load(default_);
    EXPECT_EQ(r.OutputFolder, output_);
    EXPECT_EQ(r.ProfileId, saved.ProfileId);
    EXPECT_EQ(r.Geometry, saved.Geometry);
    EXPECT_EQ(r.Panels, saved.Panels);
    EXPECT_TRUE(r.ParamsShown);
    EXPECT_EQ(r.Language, saved.Language);
}

TEST_F(SettingsTest, NoFileGivesTheDefaults) {
    const TRemembered r = TAppSettings(file_).Load(default_);
    EXPECT_EQ(r.OutputFolder, default_);
    EXPECT_TRUE(r.ProfileId.isEmpty());
    EXPECT_TRUE(r.Geometry.isEmpty());
    EXPECT_FALSE(r.ParamsShown);
    EXPECT_TRUE(r.Language.isEmpty());
}

TEST_F(SettingsTest, AnOutputFolderThatHasGoneFallsBackToTheDefault) {
    TRemembered saved;
    saved.OutputFolder = output_;
    ASSERT_TRUE(TAppSettings(file_).Save(saved));
    // The saved path is still in the file; only the folder is gone.
    ASSERT_TRUE(QDir(output_).removeRecursively());
    EXPECT_EQ(TAppSettings(file_).Load(default_).OutputFolder, default_);

    // A file where the folder was is no folder either.
    QFile(output_).open(QIODevice::WriteOnly);
    EXPECT_EQ(TAppSettings(file_).Load(default_).OutputFolder, default_);
}

TEST_F(SettingsTest, GarbageGivesTheDefaultsAndIsWrittenOver) {
    // The first sample has its length given because it starts with a zero byte. The second is well
    // formed as a file but holds values of the wrong kind, such as a language that does not exist,
    // and each must be dropped by itself.
    const QByteArray garbage[] = {
        QByteArray("\x00\xff\xfe[[[=\x01\n\x7f", 10),
        "[General]\nOutputFolder=@Variant(\\0\\0\\0\\x7f)\nWindow\\Geometry=12\n"
        "Window\\ParamsShown=maybe\nLanguage=klingon\nProfile=@ByteArray(x)\n",
        "[General\nOutputFolder\n==\n",
    };
    for (const QByteArray& text : garbage) {
        SCOPED_TRACE(text.toStdString());
        Write(text);
        const TRemembered r = TAppSettings(file_).Load(default_);
        EXPECT_EQ(r.OutputFolder, default_) << text.toStdString();
        EXPECT_TRUE(r.ProfileId.isEmpty()) << text.toStdString();
        EXPECT_TRUE(r.Geometry.isEmpty()) << text.toStdString();
        EXPECT_FALSE(r.ParamsShown) << text.toStdString();
        EXPECT_TRUE(r.Language.isEmpty()) << text.toStdString();

        // Saving over the damaged text must work, and the next load must find the new value.
        TRemembered saved;
        saved.OutputFolder = output_;
        ASSERT_TRUE(TAppSettings(file_).Save(saved));
        EXPECT_EQ(TAppSettings(file_).Load(default_).OutputFolder, output_);
    }
}

TEST_F(SettingsTest, AFileThatCannotBeReadIsKeptAsBadWithOneWarningAndTheDefaultsAreUsed) {
    QByteArray noise(4096, Qt::Uninitialized);
    // A fixed seed gives the same 4096 bytes on every run, so a failure can be repeated.
    std::mt19937 random(25);
    for (char& c : noise)
        c = static_cast<char>(random());
    Write(noise);
    // Kept in a variable because Kept and KeptName are asked of it after the load.
    const TAppSettings settings(file_);
    testing::internal::CaptureStderr();
    const TRemembered r = settings.Load(default_);
    TAppSettings(settings).Load(default_); // the window's second look finds nothing more to say
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.OutputFolder, default_);
    EXPECT_TRUE(r.ProfileId.isEmpty());
    EXPECT_TRUE(settings.Kept());
    EXPECT_TRUE(TAppSettings(settings).Kept()) << "the window's copy must know it";
    // The capture spans both loads, so a single line end means that the second one was silent.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("rmconv.conf.bad"), std::string::npos) << said;

    // What the run saves on exit is written anew; the damaged file stays as it was.
    TRemembered saved;
    saved.OutputFolder = output_;
    ASSERT_TRUE(settings.Save(saved));
    QFile kept(settings.KeptName());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Compared byte for byte with the noise, after a Save has already written the new file.
    EXPECT_EQ(kept.readAll(), noise);
    EXPECT_EQ(TAppSettings(file_).Load(default_).OutputFolder, output_);
}

TEST_F(SettingsTest, AnUnwritableFileIsReported) {
    const QString blocked = dir_.filePath(QStringLiteral("blocker"));
    QFile(blocked).open(QIODevice::WriteOnly);  // a file where the folder should be
    // A path below a regular file cannot be created even by root, so this does not depend on the
    // user's rights.
    EXPECT_FALSE(TAppSettings(blocked + QStringLiteral("/rmconv.conf")).Save(TRemembered{}));
}

} // namespace
