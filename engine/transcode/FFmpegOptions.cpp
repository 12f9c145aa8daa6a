// Option state of a task: defaults, reset and release, the library option
// contexts and the option dispatcher.
#include <cstring>

#include "support/FFLog.h"
#include "transcode/FFmpeg.h"
#include "transcode/FFmpegParse.h"

namespace ffe {

namespace {

// Media-type option flags of the codec option slots, in slot order.
constexpr int SlotTypeFlags[5] = {AV_OPT_FLAG_VIDEO_PARAM, AV_OPT_FLAG_AUDIO_PARAM, 0,
                                  AV_OPT_FLAG_SUBTITLE_PARAM, 0};
// These values index both SlotTypeFlags and OptionContexts.Codec, so they must keep in step with
// both. Slots 2 and 4 have no media-type flag, and a search with flags 0 filters nothing out.
enum TSlot { slotVideo = 0, slotAudio = 1, slotSubtitle = 3 };

// Sets a generic option on obj when its class has it; null when it has not.
const AVOption* SetKnownOption(void* obj, const std::string& name, const std::string& value,
                               int& result) {
    // Leaves result untouched when the option is unknown, so the caller has to test the returned
    // pointer before it reads result.
    const AVOption* option = lavu.av_opt_find(obj, name.c_str(), nullptr, 0, 0);
    if (option)
        result = lavu.av_opt_set(obj, name.c_str(), value.c_str(), 0);
    return option;
}

// Looks an option up without an instance. With the fake-object flag the library needs only a
// pointer to a class pointer, which &cls supplies. The option found can be inspected but not set
// through this.
const AVOption* FindInClass(const AVClass* cls, const std::string& name, int searchFlags) {
    return lavu.av_opt_find(&cls, name.c_str(), nullptr, 0, searchFlags | AV_OPT_SEARCH_FAKE_OBJ);
}

// Encoders are tried first, so a name that both kinds share gives the encoder; null when neither
// knows it.
const AVCodec* CodecByName(const std::string& name) {
    const AVCodec* codec = lavc.avcodec_find_encoder_by_name(name.c_str());
    return codec ? codec : lavc.avcodec_find_decoder_by_name(name.c_str());
}

} // namespace

TCustomFFmpeg::TCustomFFmpeg() {
    About = "transcoding task";
    SetVersion("1.0");
}

TCustomFFmpeg::~TCustomFFmpeg() {
    // The worker must be gone before what it works on is released.
    ShutdownRun();
    ReleaseAll();
}

// Assigning a fresh struct resets every field, including ones added later. TotalDuration lives
// outside the struct and needs its own line.
void TCustomFFmpeg::ResetOptions() {
    Options = TTaskOptions{};
    TotalDuration = -1;
}

void TCustomFFmpeg::ReleaseAll() {
    // SetOptionNames holds raw pointers to these contexts, so the names and the contexts must go
    // together.
    OptionContexts = TOptionContexts{};
    // Encoders before their outputs, outputs (which delete what stayed empty)
    // before the inputs.
    Options.OutputCodecs.clear();
    Options.OutputFiles.clear();
    Options.OutputFileRecords.clear();
    Options.InputCodecs.clear();
    Options.InputFiles.clear();
    Options.IntraMatrix.clear();
    Options.InterMatrix.clear();
    Options.VideoRcOverride.clear();
    Options.VStatsFileName.clear();
    Options.VideoCodecName.clear();
    Options.AudioCodecName.clear();
    Options.SubtitleCodecName.clear();
    Options.VideoStandard.clear();
    Options.VideoLanguage.clear();
    Options.AudioLanguage.clear();
    Options.SubtitleLanguage.clear();
    Options.SubtitleCodecTag = 0;
}

void TCustomFFmpeg::ResetState() {
    // The calls below go through the loaded libraries, so without them the method returns and
    // leaves the existing state as it is.
    if (!TFFLoader::Instance().AllLoaded(EngineLibraries))
        return;
    // Must run before ResetOptions: assigning over Options would release files and codecs in
    // member order, not in the order ReleaseAll keeps.
    ReleaseAll();
    ResetOptions();
    for (auto& codec : OptionContexts.Codec)
        codec.reset(lavc.avcodec_alloc_context3(nullptr));
    OptionContexts.Format.reset(lavf.avformat_alloc_context());
    OptionContexts.Scaler.reset(lsws.sws_alloc_context());
    for (const auto& codec : OptionContexts.Codec)
        if (!codec)
            throw FFmpegException("avcodec_alloc_context3 failed");
    if (!OptionContexts.Format || !OptionContexts.Scaler)
        throw FFmpegException("option context allocation failed");
    // Set directly and not recorded in SetOptionNames, so CopyOptions does not take this default
    // for a choice of the user.
    lavu.av_opt_set_int(OptionContexts.Scaler.get(), "sws_flags", Options.SwsFlags, 0);
}

// Tries the codec slots, the format, the scaler, the private options and last a name with its a, v
// or s prefix removed; each step runs only if the earlier ones found nothing. Returns true only
// when a value was accepted.
bool TCustomFFmpeg::SetDefaultOption(const std::string& rawName, const std::string& rawValue) {
    const std::string name = Trim(rawName), value = Trim(rawValue);
    auto& slots = OptionContexts;
    if (name.empty() || value.empty() || !slots.Codec[slotVideo])
        return false;

    const AVOption* found = nullptr;
    int result = 0;
    std::vector<const void*> takers;
    // The bit rate "b" is the video's; the audio's is "ab".
    const bool videoOnly = name == "b";
    // One option may belong to several media types and is then set in each matching slot. The
    // first failure ends the loop.
    for (int slot = 0; slot < 5 && result >= 0; ++slot) {
        if (videoOnly && slot != slotVideo)
            continue;
        // The video context answers for every slot because all five share the generic codec class;
        // the slot's type flags do the filtering.
        const AVOption* option = lavu.av_opt_find(slots.Codec[slotVideo].get(), name.c_str(),
                                                  nullptr, SlotTypeFlags[slot], 0);
        if (option) {
            found = option;
            result = lavu.av_opt_set(slots.Codec[slot].get(), name.c_str(), value.c_str(), 0);
            takers.push_back(slots.Codec[slot].get());
        }
    }
    auto tryContext = [&](void* context, const std::string& optionName) {
        if ((found = SetKnownOption(context, optionName, value, result)) != nullptr)
            takers.push_back(context);
    };
    if (!found)
        tryContext(slots.Format.get(), name);
    if (!found)
        tryContext(slots.Scaler.get(), name);
    // Private options are kept in dictionaries and not in a context, so they are left out of
    // SetOptionNames below.
    const bool isPrivate = !found && (found = SetPrivateOption(name, value, result)) != nullptr;
    // Example: "vbufsize", unknown as a whole, becomes "bufsize" on the video slot. The length
    // test keeps a lone "s" from becoming an empty name.
    if (!found && name.size() > 1 && std::strchr("avs", name[0])) {
        const int slot = name[0] == 'a' ? slotAudio : name[0] == 'v' ? slotVideo : slotSubtitle;
        tryContext(slots.Codec[slot].get(), name.substr(1));
    }
    if (found && result < 0) {
        lavu.av_log(nullptr, AV_LOG_ERROR, "Invalid value \"%s\" for option \"%s\"\n",
                    value.c_str(), name.c_str());
        return false;
    }
    if (!found)
        return false;
    // Records the library's own name for the option, so "vbufsize" is stored as "bufsize", the
    // name CopyOptions must look up.
    if (!isPrivate)
        for (const void* taker : takers)
            slots.SetOptionNames.emplace_back(found->name, taker);
    if (slots.Codec[slotVideo]->debug || slots.Format->debug)
        GetLogger().SetLogLevel(llDebug);
    return true;
}

// Keeps a private option in a dictionary until its codec or format is opened. Returns null when
// nothing knows the name; a negative result together with an option means the value was refused.
const AVOption* TCustomFFmpeg::SetPrivateOption(const std::string& name, const std::string& value,
                                                int& result) {
    struct TKind {
        const std::string& CodecName;
        DictionaryPtr& Options;
        int Flag;
    };
    TKind kinds[] = {{Options.VideoCodecName, Options.VideoPrivOpts, AV_OPT_FLAG_VIDEO_PARAM},
                     {Options.AudioCodecName, Options.AudioPrivOpts, AV_OPT_FLAG_AUDIO_PARAM},
                     {Options.SubtitleCodecName, Options.SubtitlePrivOpts, AV_OPT_FLAG_SUBTITLE_PARAM}};
    // av_dict_set may create or move the dictionary, so ownership is released before the call and
    // the updated pointer is taken back afterwards.
    auto keep = [&](DictionaryPtr& options) {
        AVDictionary* dict = options.release();
        lavu.av_dict_set(&dict, name.c_str(), value.c_str(), 0);
        options.reset(dict);
    };

    // A codec already named is asked first, and checks the value at once.
    for (auto& kind : kinds) {
        const AVCodec* codec = kind.CodecName.empty() ? nullptr : CodecByName(kind.CodecName);
        if (!codec || !codec->priv_class)
            continue;
        const AVOption* option = FindInClass(codec->priv_class, name, 0);
        if (!option)
            continue;
        // A throwaway context gives the codec's private data something to parse the value into;
        // only the dictionary entry outlives it.
        CodecContextPtr scratch(lavc.avcodec_alloc_context3(codec));
        result = scratch ? lavu.av_opt_set(scratch->priv_data, name.c_str(), value.c_str(), 0)
                         : AVERROR(ENOMEM);
        if (result >= 0)
            keep(kind.Options);
        // The first named codec that has the option settles it, in the order video, audio,
        // subtitle.
        return option;
    }
    // Otherwise any codec's option is kept for the kinds it applies to and
    // checked when the codec opens.
    if (const AVOption* option = FindInClass(lavc.avcodec_get_class(), name, AV_OPT_SEARCH_CHILDREN)) {
        bool kept = false;
        for (auto& kind : kinds)
            if (option->flags & kind.Flag) {
                keep(kind.Options);
                kept = true;
            }
        // An option without any of the three media flags is kept with the video options.
        if (!kept)
            keep(Options.VideoPrivOpts);
        return option;
    }
    if (const AVOption* option = FindInClass(lavf.avformat_get_class(), name, AV_OPT_SEARCH_CHILDREN)) {
        keep(Options.FormatPrivOpts);
        return option;
    }
    return nullptr;
}

bool TCustomFFmpeg::SetDefaultOptionInt(const std::string& name, int value) {
    return SetDefaultOption(name, std::to_string(value));
}

// Copies only options that were explicitly set on source, so the target's other defaults survive.
// Values travel as text, read from the source as it is now; a name recorded twice just writes the
// same value again.
void TCustomFFmpeg::CopyOptions(const void* source, void* target, int flags) const {
    for (const auto& [name, taker] : OptionContexts.SetOptionNames) {
        // The taker test matters because one name can be recorded for several contexts; flags
        // further limits the copy to options that carry all of those flags.
        if (taker != source ||
            !lavu.av_opt_find(const_cast<void*>(source), name.c_str(), nullptr, flags, 0))
            continue;
        uint8_t* raw = nullptr;
        const int got = lavu.av_opt_get(const_cast<void*>(source), name.c_str(), 0, &raw);
        const LibraryMemoryPtr<uint8_t> text(raw);
        if (got >= 0 && text)
            lavu.av_opt_set(target, name.c_str(), reinterpret_cast<const char*>(text.get()), 0);
    }
}

} // namespace ffe
