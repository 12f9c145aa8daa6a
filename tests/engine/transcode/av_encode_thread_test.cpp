// An encoder on a thread of its own: the same packets as on the caller's
// thread, its errors reported to the caller, and no wait on destruction.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "support/FFPtr.h"
#include "transcode/EncodeThread.h"
#include "transcode/FFmpegTypes.h"

namespace {

using ffe::lavc;
using ffe::lavu;

// Encodes the same sine tone directly and through the encoder thread, then compares the packets by
// time stamp and content. The helpers open an encoder, build numbered frames and copy packets out
// for the comparison. Each test opens the encoder before it creates the thread object that works
// on its raw pointer, so the thread object is destroyed first. A null frame marks the end of the
// input, after which receiving goes on until the end of file is returned.
class EncodeThread : public ::testing::Test {
protected:
    void SetUp() override { testsupport::LoadEngine(); }

    // An open MP2 encoder: 44.1 kHz stereo, 1152 samples a frame.
    static ffe::CodecContextPtr OpenMp2() {
        const AVCodec* codec = lavc.avcodec_find_encoder(AV_CODEC_ID_MP2);
        ffe::CodecContextPtr enc(lavc.avcodec_alloc_context3(codec));
        enc->sample_rate = 44100;
        enc->sample_fmt = AV_SAMPLE_FMT_S16;
        enc->bit_rate = 128000;
        lavu.av_channel_layout_default(&enc->ch_layout, 2);
        enc->time_base = {1, 44100};
        EXPECT_GE(lavc.avcodec_open2(enc.get(), codec, nullptr), 0);
        return enc;
    }

    // Frame k of a tone, of `samples` samples.
    static ffe::FramePtr Tone(int k, int samples) {
        ffe::FramePtr frame(lavu.av_frame_alloc());
        frame->format = AV_SAMPLE_FMT_S16;
        frame->sample_rate = 44100;
        frame->nb_samples = samples;
        lavu.av_channel_layout_default(&frame->ch_layout, 2);
        // The buffer size is worked out from the format, sample count and channel layout, so all
        // three must be set before this call.
        EXPECT_GE(lavu.av_frame_get_buffer(frame.get(), 0), 0);
        auto* data = reinterpret_cast<int16_t*>(frame->data[0]);
        // The samples are interleaved: both channels of sample i lie side by side in the first
        // plane, at 2i and 2i + 1.
        for (int i = 0; i < samples; ++i)
            data[2 * i] = data[2 * i + 1] =
                static_cast<int16_t>(8000 * std::sin((k * samples + i) * 0.06));
        // The encoder's time base is 1/44100, so a time stamp is a sample count: frame 3 of 1152
        // samples starts at 3456.
        frame->pts = static_cast<int64_t>(k) * samples;
        return frame;
    }

    struct Packet {
        int64_t pts;
        std::vector<uint8_t> data;
        bool operator==(const Packet&) const = default;
    };
    // The bytes are copied, so the packet can be unreferenced or filled again afterwards.
    static Packet Take(const AVPacket* p) { return {p->pts, {p->data, p->data + p->size}}; }
};

TEST_F(EncodeThread, GivesThePacketsOfTheCallersThreadInOrder) {
    constexpr int Frames = 60;
    std::vector<Packet> direct, threaded;
    ffe::PacketPtr packet(lavc.av_packet_alloc());
    {
        auto enc = OpenMp2();
        // One round more than there are frames: the last sends null, which makes the encoder give
        // out what it still holds.
        for (int k = 0; k <= Frames; ++k) {
            const ffe::FramePtr frame = k < Frames ? Tone(k, 1152) : nullptr;
            ASSERT_GE(lavc.avcodec_send_frame(enc.get(), frame.get()), 0);
            while (lavc.avcodec_receive_packet(enc.get(), packet.get()) >= 0) {
                direct.push_back(Take(packet.get()));
                lavc.av_packet_unref(packet.get());
            }
        }
    }
    auto enc = OpenMp2();
    ffe::TEncodeThread thread(enc.get());
    for (int k = 0; k < Frames; ++k) {
        ASSERT_EQ(thread.Send(Tone(k, 1152).get()), 0);
        // Polling ends as soon as no packet is ready. What is still being encoded is collected
        // after the null frame, so timing decides which loop takes a packet but not the order.
        while (thread.Receive(packet.get(), false) == 0)
            threaded.push_back(Take(packet.get()));
    }
    ASSERT_EQ(thread.Send(nullptr), 0);
    int r;
    // Waiting for each packet means that only the end of file or an error ends this loop.
    while ((r = thread.Receive(packet.get(), true)) == 0)
        threaded.push_back(Take(packet.get()));
    EXPECT_EQ(r, AVERROR_EOF);
    EXPECT_EQ(threaded.size(), direct.size());
    EXPECT_TRUE(threaded == direct);
    // After its end an encoder takes nothing more, on either thread.
    EXPECT_EQ(thread.Send(Tone(0, 1152).get()), AVERROR_EOF);
}

TEST_F(EncodeThread, AnEncoderErrorReachesTheCaller) {
    auto enc = OpenMp2();
    ffe::TEncodeThread thread(enc.get());
    ffe::PacketPtr packet(lavc.av_packet_alloc());
    // More samples than the encoder's frame size.
    ASSERT_EQ(thread.Send(Tone(0, 5000).get()), 0);
    // Sending only queued the frame and returned 0, so the error first shows here. The send that
    // follows must return the same code.
    const int r = thread.Receive(packet.get(), true);
    EXPECT_EQ(r, AVERROR(EINVAL));
    EXPECT_EQ(thread.Send(Tone(1, 1152).get()), r);
}

TEST_F(EncodeThread, DestructionDropsWhatIsQueued) {
    auto enc = OpenMp2();
    {
        ffe::TEncodeThread thread(enc.get());
        // Nothing is received, so the scope ends with all output untaken. The encoder is declared
        // outside it and outlives the thread object.
        for (int k = 0; k < 40; ++k)
            ASSERT_EQ(thread.Send(Tone(k, 1152).get()), 0);
    }
    // The encoder is left usable by the caller.
    EXPECT_GE(lavc.avcodec_send_frame(enc.get(), nullptr), 0);
}

} // namespace
