// Effects put on an item in the editor reach the output: a real file
// converted through the option builder and the encoder is clipped, cropped
// and carries the mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QDir>
#include <QTemporaryDir>

#include "app/AppTestSupport.h"
#include "EditorDriver.h"
#include "QtTestApp.h"
#include "TestSupport.h"
#include "UnitOptionBuilder.h"
#include "UnitPfDataAdapter.h"
#include "UnitWaterMark.h"
#include "encoder/FFEncode.h"
#include "inspector/FFDecode.h"

using namespace previewtest;
using namespace std::chrono_literals;

namespace {

// A failed open is reported as a failure of the running test, but the function goes on and returns
// whatever the decoder then gives.
TSourceFacts FactsOf(const QString& path) {
    ffe::TFFDecoder decoder;
    EXPECT_TRUE(decoder.OpenFile(path.toStdString())) << decoder.LastError();
    ffe::TFileStreamInfo info;
    decoder.GetFileStreamInfo(info);
    TSourceFacts facts;
    facts.FileName = path;
    facts.InfoText = QString::fromStdString(decoder.GetFileInfoText());
    facts.Duration = info.Duration;
    facts.VideoStreamCount = decoder.Summary().VideoStreamCount;
    facts.FirstVideoWidth = decoder.Summary().FirstVideoWidth;
    facts.FirstVideoHeight = decoder.Summary().FirstVideoHeight;
    return facts;
}

struct Output {
    // -1 until the file has been read, which no expected clip length comes near.
    int64_t duration = -1;
    ffe::Bitmap first;
};

// Only the first decoded picture is kept, so pictures of two files are compared at their
// respective beginnings.
Output Read(const std::string& path) {
    Output o;
    ffe::TFFDecoder decoder;
    EXPECT_TRUE(decoder.OpenFile(path)) << decoder.LastError();
    ffe::TFileStreamInfo info;
    decoder.GetFileStreamInfo(info);
    o.duration = info.Duration;
    EXPECT_TRUE(decoder.DecodeNextFrame(-1)) << decoder.LastError();
    EXPECT_TRUE(decoder.CopyToBitmap(o.first)) << decoder.LastError();
    return o;
}

// convert() can run more than once in a test. Each run overwrites clip, but mark is written only
// by a run with a watermark, so it outlives a later plain run.
class EffectsOutput : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        testsupport::LoadEngine();
        ASSERT_TRUE(ws.Loaded) << ws.LoadError.toStdString();
        source = QString::fromStdString(testsupport::Fixture("rv20_long.rm"));
        facts = FactsOf(source);
    }
    // The item edited in the editor, converted; the output's path.
    std::string convert(const EditedEffects& what, ffe::TOutputOptions& out) {
        TMediaInfo item;
        AttachSource(item, facts);
        ApplyProfile(item, FindProfile(ws, QStringLiteral("P101")));
        EXPECT_NE(item.Profile, nullptr);
        item.VideoBitrate = QStringLiteral("4000K");
        ws.SetCurrentItem(&item);
        EditWithTheEditor(ws, facts.Duration, what);
        // The item is local to this call, so the adapter must not keep its address.
        ws.SetCurrentItem(nullptr);
        EXPECT_TRUE(item.Clip && item.Clip->Enabled && item.Crop && item.Crop->Enabled);
        EXPECT_EQ(bool(item.WaterMark), what.watermark);
        clip = *item.Clip;

        // The picture size asked for is the cropped one, so that the output
        // is not scaled back to the source's.
        QString error;
        // Built twice. This pass turns the crop's percentages into pixels, from which item.Size is
        // set: 64 off the left and 48 off the top give 256x192. The second pass then starts from
        // cleared options and takes that size in.
        EXPECT_TRUE(BuildOutputOptions(item, dir.path(), DefaultRandomLetters(), out, error))
            << error.toStdString();
        item.Size = QStringLiteral("%1x%2").arg(320 - out.CropLeft - out.CropRight)
                        .arg(240 - out.CropTop - out.CropBottom);
        out = {};
        EXPECT_TRUE(BuildOutputOptions(item, dir.path(), DefaultRandomLetters(), out, error))
            << error.toStdString();
        ffe::TInputOptions in = BuildInputOptions(item, facts);
        ffe::TFFEncoder encoder;
        // Atomic because the callback may write them on a different thread from the one that
        // waits.
        std::atomic<bool> final{false}, finished{false};
        // TaskIndex -1 ends the wait; any other index brings the outcome of the task itself, which
        // is checked afterwards.
        encoder.OnTerminate.Set([&](ffe::TCustomEncoder&, const ffe::TTerminateInfo& info) {
            if (info.TaskIndex == -1)
                final = true;
            else
                finished = info.Finished;
        });
        if (item.WaterMark) {
            mark = WaterMarkSnapshot(*item.WaterMark);
            // The hook carries its own copy of the mark, so it doesn't reach back into the fixture
            // while encoding. A call without a bitmap draws nothing.
            encoder.OnVideoOutputHook.Set([m = mark](ffe::TCustomEncoder&, ffe::PHookInfo hook) {
                QImage image = hook->Bitmap ? HookImage(*hook->Bitmap) : QImage();
                if (!image.isNull())
                    DrawWaterMark(image, m);
            });
        }
        const int task = encoder.AddTask(source.toStdString(), &in);
        EXPECT_GE(task, 0) << encoder.LastError();
        EXPECT_TRUE(encoder.SetOutputFile(task, out.FileName, &out)) << encoder.LastError();
        encoder.StartTask(1);
        EXPECT_TRUE(WaitFor([&] { return final.load(); }, 60s));
        EXPECT_TRUE(finished);
        return out.FileName;
    }

    TPfDataAdapter ws;
    QTemporaryDir dir;
    QString source;
    TSourceFacts facts;
    TDurationEft clip;
    TWaterMarkSnapshot mark;
};

TEST_F(EffectsOutput, TheOutputIsClippedCroppedAndMarked) {
    ffe::TOutputOptions marked, plain;
    const Output a = Read(convert({true}, marked));
    const Output b = Read(convert({false}, plain));

    // The editor puts both ends on whole steps of the track bar, so each may lie a little late.
    // The length depends on two such ends and gets the wider tolerance.
    EXPECT_NEAR(clip.StartTime, 2'000'000, 20'000);
    EXPECT_NEAR(clip.Duration, 3'000'000, 30'000);
    EXPECT_NEAR(a.duration, clip.Duration, 120'000);

    // The top-left handle went in by about 20 % of the area each way.
    EXPECT_NEAR(marked.CropLeft, 320 * 0.2, 4);
    // The corner moves by 68 and 48 px in an area of 345 x 260: 19.7 % of 320 is about 63 and 18.5
    // % of 240 about 44, within 4 of the expected 64 and 48.
    EXPECT_NEAR(marked.CropTop, 240 * 0.2, 4);
    EXPECT_EQ(marked.CropRight, 0);
    EXPECT_EQ(marked.CropBottom, 0);
    EXPECT_EQ(a.first.width(), 320 - marked.CropLeft);
    EXPECT_EQ(a.first.height(), 240 - marked.CropTop);

    // The picture is the source's lower right part: the colour bars of the
    // source's row 20 + top are the output's row 20, shifted by the left margin.
    const Output source = Read(this->source.toStdString());
    // The output starts about 2 s into the source, while this picture is the source's first, so
    // the comparison needs a row that stays the same over time. Row 20 also lies above the mark,
    // which begins 40 % down.
    int same = 0;
    for (int x = 0; x < a.first.width(); ++x)
        same += Difference(a.first.pixel(x, 20),
                           source.first.pixel(x + marked.CropLeft, 20 + marked.CropTop)) < 40;
    EXPECT_GT(same, a.first.width() * 9 / 10);

    // The mark changes the picture in its box, and hardly anything else.
    ASSERT_EQ(a.first.width(), b.first.width());
    ASSERT_EQ(a.first.height(), b.first.height());
    // A blank image of the output's size, needed only to work out the mark's box.
    QImage probe(a.first.width(), a.first.height(), QImage::Format_RGB32);
    const QRect box = WaterMarkRect(probe, mark);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_EQ(box.topLeft(), QPoint(a.first.width() * 40 / 100, a.first.height() * 40 / 100));
    // Encoding can spread the mark a little past its box, so changes in this 16 px border are
    // counted neither as inside nor as outside.
    const QRect near = box.adjusted(-16, -16, 16, 16);
    int inside = 0, outside = 0;
    for (int y = 0; y < a.first.height(); ++y)
        for (int x = 0; x < a.first.width(); ++x) {
            // Both files went through a lossy encoder, so small differences are expected and only
            // clear ones count.
            const bool changed = Difference(a.first.pixel(x, y), b.first.pixel(x, y)) > 60;
            if (box.contains(x, y))
                inside += changed;
            else if (!near.contains(x, y))
                outside += changed;
        }
    EXPECT_GT(inside, 20);
    EXPECT_LT(outside, 10);
}

} // namespace
