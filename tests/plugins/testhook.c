/* A frame-hook plug-in that inverts the luma of planar YUV and grey pictures.
 *
 * Arguments: any; "-fail" makes Configure fail. The counters below are read
 * by the tests through dlsym on the same module. */
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "transcode/FrameHook.h"

#define EXPORT __attribute__((visibility("default")))

EXPORT int TestHookConfigured; /* successful Configure calls */
EXPORT int TestHookReleased;
EXPORT int TestHookLastArgc;
EXPORT char TestHookLastArgs[512]; /* argv joined by "," */
EXPORT long TestHookProcessed;     /* pictures seen, over all instances */
EXPORT int64_t TestHookLastPts;

struct Instance {
    long pictures;
};

#ifndef TESTHOOK_NO_CONFIGURE
EXPORT int Configure(void** context, int argc, char* argv[]) {
    size_t used = 0;
    TestHookLastArgc = argc;
    TestHookLastArgs[0] = '\0';
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "-fail") == 0)
            return -1;
        size_t n = strlen(argv[i]);
        if (used + n + 2 > sizeof TestHookLastArgs)
            break;
        if (i > 0)
            TestHookLastArgs[used++] = ',';
        memcpy(TestHookLastArgs + used, argv[i], n + 1);
        used += n;
    }
    *context = calloc(1, sizeof(struct Instance));
    if (!*context)
        return -1;
    ++TestHookConfigured;
    return 0;
}
#endif

#ifndef TESTHOOK_NO_PROCESS
static int hasLumaPlane(enum AVPixelFormat format) {
    switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUV440P:
    case AV_PIX_FMT_YUV411P:
    case AV_PIX_FMT_YUV410P:
    case AV_PIX_FMT_GRAY8:
        return 1;
    default:
        return 0;
    }
}

EXPORT void Process(void* context, FrameHookPicture* picture, enum AVPixelFormat format,
                    int width, int height, int64_t pts) {
    struct Instance* self = context;
    if (self)
        ++self->pictures;
    ++TestHookProcessed;
    TestHookLastPts = pts;
    if (!hasLumaPlane(format))
        return;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture->data[0] + (ptrdiff_t)y * picture->linesize[0];
        for (int x = 0; x < width; ++x)
            row[x] = (uint8_t)(255 - row[x]);
    }
}
#endif

EXPORT void Release(void* context) {
    free(context);
    ++TestHookReleased;
}
