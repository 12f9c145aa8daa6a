// Runs one conversion with a watermark-style output hook: every picture gets
// a 200x40 box blended in at (16, 16), as the application draws its text
// watermark into each frame.
// usage: rmconv-hookbench -i INPUT [-name value]... OUTPUT
#include <cstdio>
#include <string>

#include "support/FFLoad.h"
#include "support/MainThread.h"
#include "transcode/FFmpeg.h"

int main(int argc, char* argv[]) {
    ffe::MainThread::ensureInstalled();
    auto& loader = ffe::TFFLoader::Instance();
    if (!loader.LoadLibrarySet(ffe::EngineLibraries)) {
        std::fprintf(stderr, "%s\n", loader.GetLastLoadError().c_str());
        return 2;
    }
    ffe::TFFmpeg task;
    task.ResetState();
    try {
        for (int i = 1; i < argc - 1; i += 2) {
            const std::string name = argv[i][0] == '-' ? argv[i] + 1 : argv[i];
            if (name == "i")
                task.AddInputFile(argv[i + 1]);
            else
                task.SetOption(name, argv[i + 1]);
        }
        if (argc < 2)
            return 1;
        task.AddOutputFile(argv[argc - 1], false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    task.SetVideoOutputHook([](ffe::TCustomFFmpeg&, ffe::Bitmap& bitmap, int, int64_t, bool&, bool&) {
        const int bytes = bitmap.bitDepth() / 8;
        for (int y = 16; y < 56 && y < bitmap.height(); ++y) {
            uint8_t* row = bitmap.scanLine(y);
            for (int x = 16 * bytes; x < 216 * bytes && x < bitmap.width() * bytes; ++x)
                row[x] = static_cast<uint8_t>((row[x] + 255) / 2);
        }
    });
    task.Start(false);
    if (!task.Completed()) {
        std::fprintf(stderr, "%s\n", task.ErrorMessage().c_str());
        return 1;
    }
    return 0;
}
