// A conversion list over a scripted encoder and scripted sources.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include <QLabel>
#include <QTemporaryDir>

#include "FRMVideoItem.h"
#include "FRMVideoList.h"
#include "UnitPfDataAdapter.h"
#include "WorkspaceFakes.h"
#include "support/MainThread.h"

// Puts a real TVideoListFrm on screen, with a FakeEncoder in place of the engine and inspectors
// that answer from the sources map. A test adds rows, selects and starts them, fires events
// through the raw encoder pointer, then calls Deliver so that work queued for the main thread
// takes effect. Log and Current collect what the adapter reports meanwhile. Everything the list
// refers to is a member declared before it, so it outlives the list.
class ListFixture : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        ffe::MainThread::ensureInstalled();
        adapter = std::make_unique<TPfDataAdapter>();
        adapter->SetOutputFolder(out.path());
        adapter->AttachLogBox({[this](const QString& line) { Log << line; }, nullptr});
        adapter->AddItemListener(0, [this](TMediaInfo* item) { Current = item; });
        // The raw pointer is taken before the move, because the list receives the encoder and fake
        // is null afterwards.
        auto fake = std::make_unique<FakeEncoder>();
        encoder = fake.get();
        // The factory captures the fixture, so each inspector reads the live map and also sees
        // sources added after SetUp.
        list = std::make_unique<TVideoListFrm>(*adapter, dialogs, std::move(fake),
                                               [this] { return std::make_unique<FakeInspector>(sources); });
        list->SetMaxRunning(8); // whatever the machine's cores
        list->show();
        auto video = std::make_unique<TVideoCodc>();
        video->Name = video->Codec = QStringLiteral("mpeg4");
        video->Size = QStringLiteral("320x240");
        video->Bitrate = QStringLiteral("768K");
        auto audio = std::make_unique<TAudioCodc>();
        audio->Name = audio->Codec = QStringLiteral("aac");
        audio->Bitrate = QStringLiteral("128K");
        audio->SampleRate = QStringLiteral("44100");
        audio->Channels = QStringLiteral("2");
        profile.Name = QStringLiteral("MP4");
        profile.FullName = QStringLiteral("MP4 视频");
        profile.ExtName = QStringLiteral("mp4");
        profile.DefaultVCodec = QStringLiteral("mpeg4");
        profile.DefaultACodec = QStringLiteral("aac");
        profile.VideoCodecs.push_back(std::move(video));
        profile.AudioCodecs.push_back(std::move(audio));
    }
    void TearDown() override {
        // The list goes while the adapter, dialogs and sources it uses still exist; the drain then
        // runs what is still queued, so nothing waits for the next test.
        list.reset();
        ffe::MainThread::drain();
    }

    // n RealMedia rows, in file order.
    void AddRows(int n) {
        QByteArrayList files;
        for (int i = 0; i < n; ++i) {
            const std::string name = "/media/film" + std::to_string(i) + ".rm";
            // Registered before AddFiles, since an inspector opens only names found in the map.
            // Names restart at film0 with each call, and the check below compares n with the whole
            // row count, so call this on an empty list.
            sources[name] = FakeSource{};
            files.append(QByteArray::fromStdString(name));
        }
        list->AddFiles(files);
        ASSERT_EQ(list->Rows().size(), n);
    }
    TVidoeItemFrm* Row(int i) const { return list->Rows().at(i); }
    bool Select(int i, Qt::KeyboardModifiers modifiers = {}) const {
        return list->SelectRow(Row(i)->Info().Key, modifiers, &Row(i)->Info());
    }
    static QString Text(const TVidoeItemFrm* row, const char* label) {
        return row->findChild<QLabel*>(QString::fromLatin1(label))->text();
    }
    // Selects the rows, gives them the profile and starts them.
    void StartRows(std::initializer_list<int> rows) {
        for (int i : rows)
            Select(i, Qt::ControlModifier);
        adapter->SetCurrentProfile(&profile);
        ASSERT_TRUE(list->StartConversion());
    }
    // Runs what the encoder's threads handed to the main thread.
    static void Deliver() { ffe::MainThread::drain(); }

    QTemporaryDir out;
    std::unique_ptr<TPfDataAdapter> adapter;
    RecordingDialogs dialogs;
    std::map<std::string, FakeSource> sources;
    // Not owned: it dangles once the list has freed its encoder.
    FakeEncoder* encoder = nullptr;
    std::unique_ptr<TVideoListFrm> list;
    TProfile profile;
    QStringList Log;
    TMediaInfo* Current = nullptr;
};
