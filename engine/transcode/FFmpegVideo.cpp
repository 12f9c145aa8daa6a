// Video path: input preparation (host input hook, plug-ins), the filter graph
// ("vf", deinterlacing), frame-rate synchronisation, crop and scale, the
// host output hook, the preview and encoding. A picture that needs neither
// crop, scale nor hook goes from the decoder to the encoder by reference.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "support/FFLog.h"
#include "support/MyUtils.h"
#include "transcode/FFmpeg.h"
#include "transcode/FFmpegAudioVideoRules.h"
#include "transcode/FFStreamTime.h"
#include "transcode/Previewer.h"

namespace ffe {

namespace {

// av_get_pix_fmt_name gives null for AV_PIX_FMT_NONE and for numbers it does not know. The
// fallback text matters because the callers print the result with %s.
const char* PixelFormatName(int format) {
    const char* name = lavu.av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
    return name ? name : "none";
}

// A picture of that size and format that nobody else references (the
// encoder may still hold the previous one).
AVFrame* WritableVideoFrame(FramePtr& frame, int width, int height, int format) {
    if (!frame) {
        frame.reset(lavu.av_frame_alloc());
        if (!frame)
            return nullptr;
    }
    // The buffer is used again only while this handle holds the sole reference. An encoder that
    // keeps a reference for lookahead or prediction makes av_frame_is_writable fail, and drawing
    // over that buffer would change a picture still waiting to be coded.
    if (frame->buf[0] && frame->width == width && frame->height == height &&
        frame->format == format && lavu.av_frame_is_writable(frame.get()))
        return frame.get();
    // This drops only our reference, so a buffer the encoder holds lives on. It also resets the
    // frame's fields, which is why size and format are set after it and before
    // av_frame_get_buffer, which reads them.
    lavu.av_frame_unref(frame.get());
    frame->width = width;
    frame->height = height;
    frame->format = format;
    return lavu.av_frame_get_buffer(frame.get(), 0) < 0 ? nullptr : frame.get();
}

// Allocates the frame structure once per handle and then returns the same one, without touching
// its content. Callers have to unreference it before they take a new reference into it.
AVFrame* NewFrame(FramePtr& frame) {
    if (!frame)
        frame.reset(lavu.av_frame_alloc());
    if (!frame)
        throw FFmpegException("av_frame_alloc fail");
    return frame.get();
}

// A linked filter after `last`.
AVFilterContext* AppendFilter(AVFilterGraph* graph, AVFilterContext* last, const char* name,
                              const std::string& args) {
    AVFilterContext* ctx = nullptr;
    // The graph owns the new filter, so a throw below leaves nothing to free here: the filter goes
    // with the graph.
    int r = lavfi.avfilter_graph_create_filter(&ctx, lavfi.avfilter_get_by_name(name), nullptr,
                                               args.c_str(), nullptr, graph);
    if (r >= 0)
        r = lavfi.avfilter_link(last, 0, ctx, 0);
    if (r < 0)
        throw FFmpegException(ErrorText(TextFmt("%s=%s", name, args.c_str()), r));
    return ctx;
}

} // namespace

void TCustomFFmpeg::SetVideoInputHook(TVideoHookProc proc) {
    std::lock_guard lock(HookMutex);
    // Read before the move on the next line, after which the content of proc is unspecified.
    VideoInputHookEnabled = static_cast<bool>(proc);
    VideoInputHook = proc ? std::make_shared<const TVideoHookProc>(std::move(proc)) : nullptr;
}

void TCustomFFmpeg::SetVideoOutputHook(TVideoHookProc proc) {
    std::lock_guard lock(HookMutex);
    VideoOutputHookEnabled = static_cast<bool>(proc);
    VideoOutputHook = proc ? std::make_shared<const TVideoHookProc>(std::move(proc)) : nullptr;
}

void TCustomFFmpeg::SetPreviewBitmapProc(TPreviewBitmapProc proc) {
    std::lock_guard lock(HookMutex);
    PreviewBitmapProc = proc ? std::make_shared<const TPreviewBitmapProc>(std::move(proc)) : nullptr;
}

std::pair<uint8_t, bool> TCustomFFmpeg::PreviewState() const {
    // Both values are read under one lock, so a caller does not pair old flags with a new change
    // mark.
    std::lock_guard lock(RunState.Mutex);
    return {PreviewFlags, PreviewFlagsChanged};
}

std::recursive_mutex& TCustomFFmpeg::PreviewLock() {
    // One lock for the whole process, shared by every task, so previews of parallel tasks are
    // delivered one after another. It is recursive so that a preview callback may take it again on
    // the same thread without a deadlock.
    static std::recursive_mutex lock;
    return lock;
}

void TCustomFFmpeg::SetUpVideoPath(TOutputStreamState& ost, TInputStreamState& ist) {
    AVCodecContext* enc = ost.Encoder;
    const AVCodecParameters* in = ist.Stream->codecpar;
    ost.CropNeeded = Options.CropTop + Options.CropBottom + Options.CropLeft + Options.CropRight != 0;
    // The Band fields may change when the picture size changes during the run. The Initial ones
    // stay as set here, with the size they were asked for, and CropAndScale computes the new bands
    // from them.
    ost.BandTop = ost.InitialBandTop = Options.CropTop;
    ost.BandBottom = ost.InitialBandBottom = Options.CropBottom;
    ost.BandLeft = ost.InitialBandLeft = Options.CropLeft;
    ost.BandRight = ost.InitialBandRight = Options.CropRight;
    ost.InitialWidth = in->width;
    ost.InitialHeight = in->height;
    ost.ScaleSrcWidth = in->width - Options.CropLeft - Options.CropRight;
    ost.ScaleSrcHeight = in->height - Options.CropTop - Options.CropBottom;
    ost.ScaleSrcPixFmt = static_cast<AVPixelFormat>(in->format);
    const AVRational sourceRate =
        lavf.av_guess_frame_rate(Options.InputFiles[ist.FileIndex].get(), ist.Stream, nullptr);
    // Length of a source picture in ticks of the encoder's time base, at most 1. A 50 fps source
    // with an encoder base of 1/25 gives 1 / (50 * 0.04) = 0.5; a 25 fps source with a base of
    // 1/50 would give 2 and is capped to 1. An unknown rate gives 0. PictureDuration falls back on
    // this value.
    ost.SourcePeriods = sourceRate.num > 0 && sourceRate.den > 0
                            ? std::min(1.0, 1.0 / (av_q2d(sourceRate) * av_q2d(enc->time_base)))
                            : 0.0;
    if (in->width <= 0 || in->height <= 0)
        throw FFmpegException(TextFmt("Input stream #%d.%d has no picture size", ist.FileIndex,
                                      ist.StreamIndex));
    if (ost.ScaleSrcWidth <= 0 || ost.ScaleSrcHeight <= 0)
        throw FFmpegException(std::string(ost.ScaleSrcHeight <= 0 ? "Vertical" : "Horizontal") +
                              " crop dimensions are outside the range of the original image.");
    // Compared after cropping: a 720x576 source with bands of 8 at top and bottom counts as
    // 720x560 here. Only if size and format both match can pictures reach the encoder without a
    // scaler.
    const bool scaled = ost.ScaleSrcWidth != enc->width || ost.ScaleSrcHeight != enc->height ||
                        ost.ScaleSrcPixFmt != enc->pix_fmt;
    if (scaled)
        enc->bits_per_raw_sample = 0;
    // The bitmaps are made again only when their layout no longer fits HookBitDepth; otherwise
    // those of an earlier set-up stay in use.
    for (HookBitmapState* state : {&InputHookState, &OutputHookState})
        if (state->bitDepth != BitmapLayoutFor(HookBitDepth).bitDepth ||
            state->rgbFormat != BitmapLayoutFor(HookBitDepth).rgbFormat)
            ResetBitmapState(*state, HookBitDepth);
    // Zero means that no preview has been shown yet, so the first picture is not held back by the
    // interval.
    LastPreviewTime = 0;
    if (!Options.UseVideoFilters && !Options.Deinterlace) {
        // Without a graph the scaler exists only when it is needed. CropAndScale relies on this: a
        // missing scaler tells it that pictures go to the encoder at their own size and format.
        if (scaled)
            OpenScaler(ost);
        return;
    }
    // The size asked for is kept before the encoder's size is overwritten below. If 640x360 is
    // asked and a filter pads to 640x480, the encoder gets 640x480 while a later rebuild still
    // scales to 640x360 and then pads again. Taking the encoder's size on a rebuild would apply
    // the padding to a picture already padded.
    ost.GraphScaleWidth = enc->width;
    ost.GraphScaleHeight = enc->height;
    try {
        BuildFilterGraph(ost, in->width, in->height, ost.ScaleSrcPixFmt, in->sample_aspect_ratio);
    } catch (const FFmpegException& e) {
        GetLogger().Log(this, llError, e.what());
        throw FFmpegException("Error opening filters!");
    }
    // The filters decide the final picture size, and it is known only once the graph is
    // configured. The encoder needs it before avcodec_open2.
    enc->width = lavfi.av_buffersink_get_w(ost.OutputFilter);
    enc->height = lavfi.av_buffersink_get_h(ost.OutputFilter);
}

void TCustomFFmpeg::BuildFilterGraph(TOutputStreamState& ost, int width, int height,
                                     AVPixelFormat format, AVRational sampleAspect) {
    // Replacing the graph frees the old one with all its filters, so the two filter pointers into
    // it are cleared at once. A failure further down then leaves no pointer to a freed filter.
    ost.FilterGraph.reset(lavfi.avfilter_graph_alloc());
    ost.InputFilter = ost.OutputFilter = nullptr;
    AVFilterGraph* graph = ost.FilterGraph.get();
    if (!graph)
        throw FFmpegException("avfilter_graph_alloc fail");
    // FilterVideo compares each decoded picture with these three values and builds the graph again
    // when one differs.
    ost.GraphWidth = width;
    ost.GraphHeight = height;
    ost.GraphPixFmt = format;
    // The buffer source takes 0/1 as an unknown aspect. A zero denominator or a negative value
    // would make its arguments invalid.
    if (sampleAspect.num <= 0 || sampleAspect.den <= 0)
        sampleAspect = AVRational{0, 1};
    // The time base is one microsecond because FilterVideo stamps the pictures it feeds with the
    // input's Pts, which counts in that unit.
    const std::string sourceArgs =
        TextFmt("video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=%d/%d", width, height,
                static_cast<int>(format), AV_TIME_BASE, sampleAspect.num, sampleAspect.den);
    int r = lavfi.avfilter_graph_create_filter(&ost.InputFilter, lavfi.avfilter_get_by_name("buffer"),
                                               "src", sourceArgs.c_str(), nullptr, graph);
    if (r < 0)
        throw FFmpegException(ErrorText("buffer=" + sourceArgs, r));
    r = lavfi.avfilter_graph_create_filter(&ost.OutputFilter,
                                           lavfi.avfilter_get_by_name("buffersink"), "out",
                                           nullptr, nullptr, graph);
    // A list with one entry, its size given in bytes. It makes the graph end in the encoder's
    // pixel format, with a conversion inserted where needed. The option belongs to the sink's
    // private context, hence the search in children.
    const AVPixelFormat encoderFormat = ost.Encoder->pix_fmt;
    if (r >= 0)
        r = lavu.av_opt_set_bin(ost.OutputFilter, "pix_fmts",
                                reinterpret_cast<const uint8_t*>(&encoderFormat),
                                sizeof(encoderFormat), AV_OPT_SEARCH_CHILDREN);
    if (r < 0)
        throw FFmpegException(ErrorText("buffersink", r));
    const int64_t swsFlags = ScalerFlags();
    // These options go to the scale filters the graph inserts itself for format conversion. The
    // graph frees the string with the library's allocator, so it has to come from av_strdup.
    graph->scale_sws_opts = lavu.av_strdup(TextFmt("flags=0x%X", static_cast<unsigned>(swsFlags)).c_str());
    AVFilterContext* last = ost.InputFilter;
    // Deinterlacing comes before crop and scale because it needs the lines of both fields where
    // they were: a vertical scale would blend them.
    if (Options.Deinterlace)
        last = AppendFilter(graph, last, "yadif", "");
    const int cropWidth = width - ost.BandLeft - ost.BandRight;
    const int cropHeight = height - ost.BandTop - ost.BandBottom;
    if (ost.CropNeeded)
        last = AppendFilter(graph, last, "crop",
                            TextFmt("w=%d:h=%d:x=%d:y=%d", cropWidth, cropHeight, ost.BandLeft,
                                    ost.BandTop));
    // With 720x576 input, bands of 8 at top and bottom and 720x560 asked, the crop alone gives the
    // size and no scale filter is added.
    if (cropWidth != ost.GraphScaleWidth || cropHeight != ost.GraphScaleHeight)
        last = AppendFilter(graph, last, "scale",
                            TextFmt("%d:%d:sws_flags=%" PRId64, ost.GraphScaleWidth,
                                    ost.GraphScaleHeight, swsFlags));
    if (!Options.VideoFilters.empty()) {
        AVFilterInOut* outputs = lavfi.avfilter_inout_alloc();
        AVFilterInOut* inputs = lavfi.avfilter_inout_alloc();
        if (outputs && inputs) {
            // The names are seen from the user's filter string: its open input "in" is fed by the
            // last filter built so far, and its open output "out" leads to the sink.
            outputs->name = lavu.av_strdup("in");
            outputs->filter_ctx = last;
            inputs->name = lavu.av_strdup("out");
            inputs->filter_ctx = ost.OutputFilter;
            r = lavfi.avfilter_graph_parse_ptr(graph, Options.VideoFilters.c_str(), &inputs, &outputs, nullptr);
        } else {
            r = AVERROR(ENOMEM);
        }
        // The parser may have consumed or replaced both lists, so they are freed through the
        // pointers it updated. Freeing a null list does nothing, which also covers an allocation
        // that failed.
        lavfi.avfilter_inout_free(&inputs);
        lavfi.avfilter_inout_free(&outputs);
        if (r < 0)
            throw FFmpegException(ErrorText(Options.VideoFilters, r));
    } else if ((r = lavfi.avfilter_link(last, 0, ost.OutputFilter, 0)) < 0) {
        throw FFmpegException(ErrorText("avfilter_link", r));
    }
    // Formats and sizes are negotiated here. The sink's width and height have no meaning before
    // this succeeds.
    r = lavfi.avfilter_graph_config(graph, nullptr);
    if (r < 0)
        throw FFmpegException(ErrorText("avfilter_graph_config", r));
}

void TCustomFFmpeg::PrepareInputPicture(TInputStreamState& ist, AVFrame* frame) {
    // Counted before the early return, so the number a hook receives is the picture's place in the
    // stream even if the hook is installed midway.
    ++ist.PictureCount;
    const bool hook = Callback(VideoInputHook) != nullptr;
    const bool plugins = Options.UseHooks && !FrameHooks.empty();
    if (!hook && !plugins)
        return;
    // The decoder may still predict from this picture.
    if (lavu.av_frame_make_writable(frame) < 0) {
        // Not fatal: the picture goes on as decoded, without hook or plug-ins.
        GetLogger().Log(this, llError, "hook buf malloc error.");
        return;
    }
    // The host's hook takes precedence: while one is set, the plug-ins are not run on the picture.
    if (hook) {
        RunVideoHook(VideoInputHook, InputHookState, ist.Pts, ist.PictureCount, frame, frame);
    } else {
        FrameHookPicture picture{};
        // Only the plane pointers and strides are copied, so the plug-ins work on the frame's own
        // pixels and no step back is needed.
        for (int i = 0; i < 4; ++i) {
            picture.data[i] = frame->data[i];
            picture.linesize[i] = frame->linesize[i];
        }
        RunHooks(FrameHooks, &picture, static_cast<AVPixelFormat>(frame->format), frame->width,
                 frame->height, ist.Pts);
    }
}

// Converts the source to the state's bitmap, lets the callback draw on it and converts the result
// into the target. Converted tells the caller that the bitmap still matches the picture, so a
// preview can use it without another conversion; Written tells that the target holds a complete
// picture. Source and target may be the same frame.
TCustomFFmpeg::THookResult TCustomFFmpeg::RunVideoHook(std::shared_ptr<const TVideoHookProc>& slot,
                                                      HookBitmapState& state, int64_t time,
                                                      int frameNumber, const AVFrame* source,
                                                      AVFrame* target) {
    THookResult result;
    // When working in place the target already holds the picture, so it stays usable even if the
    // hook changes nothing or a conversion fails.
    result.Written = source == target;
    // This reference keeps the callback alive during the call, even if another thread replaces the
    // hook meanwhile. HookMutex is not held by this method while the callback runs.
    const auto hook = Callback(slot);
    if (!hook)
        return result;
    const auto format = static_cast<AVPixelFormat>(source->format);
    result.Converted = PictureToBitmap(state, const_cast<uint8_t* const*>(source->data),
                                       source->linesize, format, source->height, source->width);
    bool stop = !result.Converted;
    if (!result.Converted) {
        GetLogger().Log(this, llError, "Cannot initialize the toRGB conversion context");
    } else {
        // The callback clears update to leave the picture as it was, and sets stop to be removed
        // after this call. An exception counts as no update but does not by itself remove the
        // hook.
        bool update = true;
        try {
            std::lock_guard canvas(state.bitmap->canvasLock());
            (*hook)(*this, *state.bitmap, frameNumber, time, update, stop);
        } catch (const std::exception& e) {
            GetLogger().Log(this, llError, std::string("Error occurs VideoHook event: ") + e.what());
            update = false;
        }
        if (update) {
            BitmapToRGB(state);
            if (state.curIsSource)
                result.Written = true; // the rows went back into the source itself
            else if (RGBToPicture(state, target->data, target->linesize, format, target->height,
                                  target->width))
                result.Written = true;
            else {
                GetLogger().Log(this, llError, "Cannot initialize the fromRGB conversion context");
                stop = true;
            }
        } else if (PreviewState().first != 0) {
            result.Converted = false; // the preview converts the unchanged picture afresh
        }
    }
    if (stop) {
        // The slot is cleared only if it still holds the callback that just ran. One that the host
        // installed in the meantime stays.
        std::lock_guard lock(HookMutex);
        if (slot == hook)
            slot.reset();
    }
    return result;
}

void TCustomFFmpeg::DeliverPreview(const AVFrame* picture, bool converted, int64_t time,
                                   int frameNumber) {
    // Held for the whole delivery, including the host's callback. RunState.Mutex is taken inside
    // it, so code that needs both must take them in this order.
    std::lock_guard lock(PreviewLock());
    const auto [current, changed] = PreviewState();
    uint8_t flags = current;
    const auto bitmapProc = Callback(PreviewBitmapProc);
    // Bit 2 asks for the bitmap callback and bit 1 for the preview window. With both set the
    // callback wins, and the window is used only if no callback is installed.
    const bool toBitmap = (flags & 2) && bitmapProc;
    if (!toBitmap && !(flags & 1))
        return;
    const int64_t now = lavu.av_gettime_relative();
    // Pictures that come too soon are left out before the costly conversion. The change mark stays
    // set on this path, so the next picture shown still sees it.
    if (LastPreviewTime != 0 && now - LastPreviewTime <= PreviewIntervalUs)
        return;
    LastPreviewTime = now;
    // The output hook's bitmap is used as it is if it belongs to this picture and the preview
    // settings have not changed; otherwise the picture is converted now.
    bool ok = (converted && !changed) ||
              PictureToBitmap(OutputHookState, const_cast<uint8_t* const*>(picture->data),
                              picture->linesize, static_cast<AVPixelFormat>(picture->format),
                              picture->height, picture->width);
    if (!ok)
        GetLogger().Log(this, llError, "Cannot initialize the toRGB conversion context");
    if (toBitmap) {
        if (ok)
            (*bitmapProc)(*this, *OutputHookState.bitmap, frameNumber, time);
        else
            flags &= static_cast<uint8_t>(~2);
    } else {
        if (ok) {
            if (!Previewer)
                Previewer = CreatePreviewer();
            ok = Previewer && Previewer->ShowFrame(*OutputHookState.bitmap, frameNumber, time);
        }
        if (!ok)
            flags &= static_cast<uint8_t>(~1);
    }
    if (flags != current)
        SetPreviewFlags(flags);
    std::lock_guard state(RunState.Mutex);
    PreviewFlagsChanged = false;
}

void TCustomFFmpeg::DoVideoOut(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame) {
    if (frame && TreatsInputFrames(ost, ist))
        PrepareInputPicture(ist, frame);
    // A null frame marks the end of the input. Only a graph can still hold pictures then; without
    // one there is nothing to flush here.
    if (ost.FilterGraph)
        FilterVideo(ost, ist, frame);
    else if (frame)
        EncodeVideo(ost, ist, frame, ost.SyncInput->Pts);
}

void TCustomFFmpeg::FilterVideo(TOutputStreamState& ost, TInputStreamState& ist, AVFrame* frame) {
    int r;
    if (frame) {
        if (frame->width != ost.GraphWidth || frame->height != ost.GraphHeight ||
            frame->format != ost.GraphPixFmt) {
            GetLogger().LogFmt(this, llQuiet, "Input Stream #%d.%d frame size changed to %dx%d, %s",
                               ist.FileIndex, ist.StreamIndex, frame->width, frame->height,
                               PixelFormatName(frame->format));
            try {
                BuildFilterGraph(ost, frame->width, frame->height,
                                 static_cast<AVPixelFormat>(frame->format), frame->sample_aspect_ratio);
            } catch (const FFmpegException& e) {
                throw FFmpegException(std::string("Error opening filters! ") + e.what());
            }
            // The encoder's size is fixed once it is open, so a graph built again has to end at
            // the same size as the first one.
            if (lavfi.av_buffersink_get_w(ost.OutputFilter) != ost.Encoder->width ||
                lavfi.av_buffersink_get_h(ost.OutputFilter) != ost.Encoder->height)
                throw FFmpegException("Assertion failure: the filtered picture changed its size");
        }
        // The graph counts in microseconds; the decoder's own stamp stays.
        const int64_t decoded = frame->pts;
        frame->pts = ist.Pts;
        // KEEP_REF makes the graph take its own reference. The frame stays the caller's, and its
        // stamp can be put back on the next line.
        r = lavfi.av_buffersrc_add_frame_flags(ost.InputFilter, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
        frame->pts = decoded;
    } else {
        // A null frame tells the graph that the input has ended, so filters that hold pictures
        // back release them to the loop below.
        r = lavfi.av_buffersrc_add_frame_flags(ost.InputFilter, nullptr, 0);
    }
    if (r < 0)
        throw FFmpegException(ErrorText("Error while filtering", r));
    AVFrame* filtered = NewFrame(ost.FilteredPicture);
    // One picture in may give none, one or several out, so the sink is read until it asks for more
    // input or reports the end.
    for (;;) {
        r = lavfi.av_buffersink_get_frame(ost.OutputFilter, filtered);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return;
        if (r < 0)
            throw FFmpegException(ErrorText("Error while filtering", r));
        // Filters may change the time base (a deinterlacer halves it).
        const int64_t pts =
            ost.SyncInput == &ist && filtered->pts != AV_NOPTS_VALUE
                ? lavu.av_rescale_q(filtered->pts, lavfi.av_buffersink_get_time_base(ost.OutputFilter),
                                    MicrosecondBase)
                : ost.SyncInput->Pts;
        EncodeVideo(ost, ist, filtered, pts);
        lavu.av_frame_unref(filtered);
    }
}

int64_t TCustomFFmpeg::ScalerFlags() const {
    // The set-up value is only the default: the option context, where there is one, supplies the
    // flags instead.
    int64_t flags = Options.SwsFlags;
    if (OptionContexts.Scaler)
        lavu.av_opt_get_int(OptionContexts.Scaler.get(), "sws_flags", 0, &flags);
    return flags;
}

void TCustomFFmpeg::OpenScaler(TOutputStreamState& ost) {
    const AVCodecContext* enc = ost.Encoder;
    // A source format the probe did not learn: the first picture differs from
    // it and makes the scaler again, so the encoder's format stands in until then.
    const AVPixelFormat source =
        ost.ScaleSrcPixFmt == AV_PIX_FMT_NONE ? enc->pix_fmt : ost.ScaleSrcPixFmt;
    // Ownership passes to the library, which either returns the same context or frees it and makes
    // a new one. Hence release() on the way in and reset() with the result; keeping the old
    // pointer would free it twice.
    ost.Scaler.reset(lsws.sws_getCachedContext(
        ost.Scaler.release(), ost.ScaleSrcWidth, ost.ScaleSrcHeight, source, enc->width,
        enc->height, enc->pix_fmt, static_cast<int>(ScalerFlags()), nullptr, nullptr, nullptr));
    if (!ost.Scaler)
        throw FFmpegException("Cannot get resampling context");
}

const AVFrame* TCustomFFmpeg::CropAndScale(TOutputStreamState& ost, TInputStreamState& ist,
                                           const AVFrame* picture) {
    const AVCodecContext* enc = ost.Encoder;
    // The expected picture size is the scaler's source size plus the bands, so the check also
    // works for cropped streams.
    if (picture->height - (ost.BandTop + ost.BandBottom) != ost.ScaleSrcHeight ||
        picture->width - (ost.BandLeft + ost.BandRight) != ost.ScaleSrcWidth ||
        picture->format != ost.ScaleSrcPixFmt) {
        GetLogger().LogFmt(this, llQuiet, "Input Stream #%d.%d frame size changed to %dx%d, %s",
                           ist.FileIndex, ist.StreamIndex, picture->width, picture->height,
                           PixelFormatName(picture->format));
        // Without a scaler the picture goes to the encoder unchanged, and an open encoder cannot
        // follow a new size or format.
        if (!ost.Scaler)
            throw FFmpegException(TextFmt(
                "Assertion failure: the picture of input stream #%d.%d changed to %dx%d, %s "
                "while the output stream #%d.%d is not scaled",
                ist.FileIndex, ist.StreamIndex, picture->width, picture->height,
                PixelFormatName(picture->format), ost.FileIndex, ost.StreamIndex));
        // The bands keep their share of the picture, on even lines and columns.
        const auto band = [](int size, int initialBand, int initialSize) {
            return initialSize > 0 ? (size * initialBand / initialSize) & ~1 : 0;
        };
        ost.BandTop = band(picture->height, ost.InitialBandTop, ost.InitialHeight);
        ost.BandBottom = band(picture->height, ost.InitialBandBottom, ost.InitialHeight);
        ost.BandLeft = band(picture->width, ost.InitialBandLeft, ost.InitialWidth);
        ost.BandRight = band(picture->width, ost.InitialBandRight, ost.InitialWidth);
        ost.ScaleSrcHeight = picture->height - ost.BandTop - ost.BandBottom;
        ost.ScaleSrcWidth = picture->width - ost.BandLeft - ost.BandRight;
        ost.ScaleSrcPixFmt = static_cast<AVPixelFormat>(picture->format);
        OpenScaler(ost);
    }
    const AVFrame* formatted = picture;
    if (ost.CropNeeded) {
        AVFrame* cropped = NewFrame(ost.CroppedPicture);
        lavu.av_frame_unref(cropped);
        // The crop works on a new reference: applying it only moves the plane pointers and reduces
        // the size, with no pixels copied and the decoder's frame untouched. UNALIGNED keeps the
        // exact left edge instead of rounding it for alignment.
        int r = lavu.av_frame_ref(cropped, picture);
        if (r >= 0) {
            cropped->crop_top = static_cast<std::size_t>(ost.BandTop);
            cropped->crop_bottom = static_cast<std::size_t>(ost.BandBottom);
            cropped->crop_left = static_cast<std::size_t>(ost.BandLeft);
            cropped->crop_right = static_cast<std::size_t>(ost.BandRight);
            r = lavu.av_frame_apply_cropping(cropped, AV_FRAME_CROP_UNALIGNED);
        }
        if (r < 0) {
            if (Options.ExitOnError)
                throw FFmpegException("error cropping picture");
            GetLogger().Log(this, llError, "error cropping picture");
            // Null tells WritePictures to write nothing for this picture.
            return nullptr;
        }
        formatted = cropped;
    }
    if (!ost.Scaler)
        return formatted;
    AVFrame* scaled = WritableVideoFrame(ost.ScaledPicture, enc->width, enc->height, enc->pix_fmt);
    if (!scaled)
        throw FFmpegException("Cannot allocate temp picture, check pix fmt");
    lsws.sws_scale(ost.Scaler.get(), formatted->data, formatted->linesize, 0, ost.ScaleSrcHeight,
                   scaled->data, scaled->linesize);
    // sws_scale writes only pixels. Stamps, field flags and other properties have to be carried
    // over from the source picture.
    lavu.av_frame_copy_props(scaled, picture);
    return scaled;
}

double TCustomFFmpeg::PictureDuration(const TOutputStreamState& ost, const TInputStreamState& ist,
                                      const AVFrame* picture) const {
    // Out of a graph the packet's duration is no longer in the stream's units.
    if (!ost.FilterGraph && picture->pkt_duration > 0) {
        // A duration of 3600 at 1/90000 is 0.04 s, one tick of a 1/25 encoder base. A duration of
        // 1500 gives about 0.42, which rounds to 0 and so falls back to SourcePeriods, where the
        // fraction is kept.
        const double periods = static_cast<double>(picture->pkt_duration) *
                               av_q2d(ist.Decoder->pkt_timebase) / av_q2d(ost.Encoder->time_base);
        const long whole = std::lrintf(static_cast<float>(periods));
        if (whole > 0)
            return static_cast<double>(whole);
    }
    return ost.SourcePeriods;
}

void TCustomFFmpeg::EncodeVideo(TOutputStreamState& ost, TInputStreamState& ist,
                                const AVFrame* picture, int64_t ptsUs) {
    // The output starts at 0: what the decoder gives before it (from the key
    // frame before a clip's start) is not part of the output.
    if (ptsUs < 0 && !Options.CopyTs)
        return;
    const AVCodecContext* enc = ost.Encoder;
    const double sync = OutputFramePosition(ptsUs - Options.StartTime, enc->time_base);
    // AVI writes an empty chunk for a frame that is left out, which players
    // show as the picture before: over a gap it keeps the source's pictures.
    const bool variableRate = (ost.File->oformat->flags & AVFMT_VARIABLE_FPS) ||
                              std::strcmp(ost.File->oformat->name, "avi") == 0;
    // Frames is how often something is written for this picture, and Repeats how many of those
    // show the previous one. Frames 3 with Repeats 2 writes the previous picture twice and then
    // this one once; Frames 0 leaves this picture out.
    const TVideoSync plan = VideoSyncFrames(Options.VideoSyncMethod, variableRate, sync,
                                            PictureDuration(ost, ist, picture), ost.NextOutPts);
    if (plan.Frames == 0) {
        ++FramesDrop;
        DupDropChanged = true;
        if (Options.Verbose > 2)
            GetLogger().Log(this, llVerbose, "*** drop!");
    } else if (plan.Frames > 1) {
        FramesDup += plan.Frames - 1;
        DupDropChanged = true;
        if (Options.Verbose > 2)
            GetLogger().LogFmt(this, llVerbose, "*** %d dup!", plan.Frames - 1);
    }
    // The frame limit can bring this to zero or below. With a limit of 100, 99 written and 3
    // planned, one frame is left; two planned repeats are then cut to one and the new picture is
    // not written.
    const int frames = std::min(plan.Frames, Options.MaxFrames[0] - ost.FrameNumber);
    AVFrame* previous = ost.PreviousPicture.get();
    const bool hasPrevious = previous && previous->buf[0];
    // A gap before this picture shows the previous one, as the source does.
    const int repeats = hasPrevious ? std::clamp(plan.Repeats, 0, std::max(frames, 0)) : 0;
    if (repeats > 0)
        WritePictures(ost, ist, previous, repeats);
    if (frames > repeats)
        WritePictures(ost, ist, picture, frames - repeats);
    // The picture is kept even if it was dropped, since it is what a following gap has to show. It
    // is a reference to the uncropped picture, so a repeat passes through WritePictures again from
    // the start.
    if (!previous)
        previous = NewFrame(ost.PreviousPicture);
    lavu.av_frame_unref(previous);
    if (lavu.av_frame_ref(previous, picture) < 0)
        throw FFmpegException("av_frame_ref fail");
}

void TCustomFFmpeg::WritePictures(TOutputStreamState& ost, TInputStreamState& ist,
                                  const AVFrame* picture, int count) {
    AVCodecContext* enc = ost.Encoder;
    // A graph has already cropped and scaled the picture. Otherwise this is done once for all
    // repeats, while hook and preview below run for each frame written.
    const AVFrame* final = ost.FilterGraph ? picture : CropAndScale(ost, ist, picture);
    if (!final)
        return;
    const AVCodecContext* options = OptionContexts.Codec[0].get();
    const bool interlacedCoding =
        options && (options->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME));
    AVFrame* out = NewFrame(ost.EncodePicture);
    // A stop request is looked at between frames, so a long run of repeats does not delay it.
    for (int i = 0; i < count && !StopRequested(); ++i) {
        const int frameNumber = ost.FrameNumber + 1;
        // The time on the output's clock, not the source's: NextOutPts 50 with a base of 1/25
        // gives 2000000 microseconds.
        const int64_t hookTime = lavu.av_rescale_q(ost.NextOutPts, enc->time_base, MicrosecondBase);
        const AVFrame* source = final;
        bool converted = false;
        if (Callback(VideoOutputHook)) {
            // The hook's result is a new picture; only a picture already in
            // the bitmap's layout is drawn on in place, so it is copied first.
            AVFrame* target = WritableVideoFrame(ost.HookPicture, final->width, final->height, final->format);
            const bool inPlace = final->format == OutputHookState.rgbFormat;
            if (!target || (inPlace && lavu.av_frame_copy(target, final) < 0)) {
                // Without a target the frame is still encoded, just without the hook's drawing.
                GetLogger().Log(this, llError, "hook buf malloc error.");
            } else {
                const THookResult hooked = RunVideoHook(VideoOutputHook, OutputHookState, hookTime,
                                                        frameNumber, inPlace ? target : final, target);
                converted = hooked.Converted;
                if (hooked.Written) {
                    lavu.av_frame_copy_props(target, final);
                    source = target;
                }
            }
        }
        if (PreviewState().first != 0)
            DeliverPreview(source, converted, hookTime, frameNumber);
        lavu.av_frame_unref(out);
        // The encoder gets its own reference, so the stamp, quality and type set below do not
        // alter the source frame, which may be needed for the next repeat.
        if (lavu.av_frame_ref(out, source) < 0)
            throw FFmpegException("Video encoding failed");
        if (interlacedCoding && Options.TopFieldFirst != -1)
            out->top_field_first = Options.TopFieldFirst;
        // With SameQuality the quantiser comes from the picture passed in; otherwise the encoder's
        // global setting applies.
        out->quality = Options.SameQuality ? picture->quality : enc->global_quality;
        if (Options.MeThreshold == 0)
            out->pict_type = AV_PICTURE_TYPE_NONE;
        // Stamps are consecutive ticks of the encoder's time base, whatever the source's times
        // were. Gaps and surplus pictures have been settled by EncodeVideo, which measures the
        // next picture against NextOutPts, so it must advance once per frame sent.
        out->pts = ost.NextOutPts;
        EncodeAndWrite(ost, out);
        lavu.av_frame_unref(out);
        ++ost.NextOutPts;
        ++ost.FrameNumber;
    }
}

} // namespace ffe
