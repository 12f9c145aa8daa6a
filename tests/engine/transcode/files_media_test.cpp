// Real RealMedia files from other tools: what opening them gives.
#include "OptionsTestSupport.h"

namespace {

using optionstest::TaskTest;
using RealMedia = TaskTest;
using testsupport::ExtraMedia;
using testsupport::Media;

// Every audio stream the file declares, empty ones too, has the format.
void ExpectAudioFormat(const AVFormatContext& input, int sampleRate, int channels) {
    // The count guards against a loop that checks nothing: a file without audio streams must fail
    // here, not pass unseen.
    int audio = 0;
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVCodecParameters* par = input.streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        ++audio;
        EXPECT_EQ(par->sample_rate, sampleRate) << i;
        EXPECT_EQ(par->ch_layout.nb_channels, channels) << i;
    }
    EXPECT_GT(audio, 0);
}

TEST_F(RealMedia, DamagedAndForeignFilesFailWithTheFileName) {
    std::vector<std::string> files = {Media("Real.rm")};
    // ExtraMediaMissing gives a reason as text; an empty one means the extra set is there. Without
    // it the test still runs on the one kept file.
    if (testsupport::ExtraMediaMissing().empty())
        files.push_back(ExtraMedia("DSC_0009.rmhd"));
    for (const std::string& file : files) {
        EXPECT_EQ(InputFailure(file), file + ": Invalid data found when processing input");
    }
    EXPECT_EQ(task.InputFileCount(), 0);
}

TEST_F(RealMedia, HeaderOnlyAndTruncatedFilesOpen) {
    // InputFailure gives an empty text when the file opens, and the input then stays in the task.
    for (const char* name : {"Real.ra", "rmvb_truncated-8192.rmvb"})
        EXPECT_EQ(InputFailure(Media(name)), "") << name;
    // This is the width of the second file, the last one opened.
    EXPECT_EQ(LastVideoSource().Width, 560);
}

TEST_F(RealMedia, SureStreamEntriesStayOnePerStream) {
    SKIP_WITHOUT_EXTRA_MEDIA();
    // Two data streams come first; a decoder forced for a later kind must not shift.
    task.SetOption("acodec", "cook");
    task.AddInputFile(ExtraMedia("test60.rm"));
    // Borrowed from the task, which goes on owning the input.
    const AVFormatContext* input = task.Options.InputFiles[0].get();
    ASSERT_EQ(task.InputCodecCount(), static_cast<int>(input->nb_streams));
    for (int k = 0; k < task.InputCodecCount(); ++k) {
        const auto& entry = task.Options.InputCodecs[k];
        EXPECT_EQ(entry.StreamIndex, k);
        const AVMediaType type = input->streams[k]->codecpar->codec_type;
        const bool decoded = type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
        // Data streams get an entry too, with no decoder. Leaving them out would shift the later
        // entries, and entry k would no longer describe stream k.
        EXPECT_EQ(entry.Decoder != nullptr, decoded) << k;
        // The forced name is held only for streams that are really cook; other audio streams are
        // left out of this check.
        if (type == AVMEDIA_TYPE_AUDIO && input->streams[k]->codecpar->codec_id == AV_CODEC_ID_COOK) {
            EXPECT_STREQ(entry.Codec->name, "cook") << k;
        }
    }
    // Makes sure the sample still begins with a data stream, without which the loop above could
    // not reveal a shift.
    EXPECT_EQ(input->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_DATA);
    EXPECT_EQ(LastVideoSource().Width, 640);
}

TEST_F(RealMedia, AnEmptyDeclaredAudioStreamStillGivesItsFormat) {
    task.AddInputFile(testsupport::Fixture("rv20_empty_audio.rm"));
    EXPECT_EQ(LastVideoSource().Width, 320);
    EXPECT_EQ(LastVideoSource().Height, 240);
    // With no packets in the stream there is no sound to decode, so rate and channels can only
    // come from what the file declares.
    ExpectAudioFormat(*task.Options.InputFiles[0], 44100, 2);
}

TEST_F(RealMedia, AnEmptyDeclaredAudioStreamOfARealProducerFile) {
    SKIP_WITHOUT_EXTRA_MEDIA();
    task.AddInputFile(ExtraMedia("Producer11-01.rm"));
    EXPECT_EQ(LastVideoSource().Width, 640);
    EXPECT_EQ(LastVideoSource().Height, 424);
    ExpectAudioFormat(*task.Options.InputFiles[0], 44100, 2);
    // In microseconds: 7 seconds, within a tenth.
    EXPECT_NEAR(task.TotalDuration, 7000000, 100000);
}

} // namespace
