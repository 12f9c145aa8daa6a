// Shrinks YUV 4:2:0 pictures with an area average, for the display sinks:
// the library's scaler costs several times an unscaled colour conversion at
// the panel's sizes, so the sinks shrink the planes here and only convert the
// colours there.
#pragma once

#include <cstdint>
#include <vector>

namespace ffe::player {

class PictureShrinker {
  public:
    // Shrinks the picture of width x height (4:2:0: its chroma planes are
    // the halves rounded up) to outWidth x outHeight, both no larger than the
    // picture's; each output sample is the average of the picture's area it
    // covers. Where the picture is at least twice as wide as the output, the
    // columns are first summed in pairs, which costs half the work and only
    // softens the edges of each area by a sample. The result stays in the
    // shrinker until the next call.
    void shrink(const uint8_t* const planes[3], const int pitches[3], int width, int height,
                int outWidth, int outHeight);

    // The planes of the last result, as the library's scaler takes them.
    // An odd height's luma plane has a spare row after its last, so that
    // the rows can be converted in pairs.
    const uint8_t* const* planes() const { return outPlanes_; }
    const int* pitches() const { return outPitches_; }

    // Where one output row or column comes from: `count` source samples
    // (or column pairs) from `first`, with weights summing to the axis' one.
    struct Taps {
        int first;
        int count;
        int offset; // into the axis' weights
    };
    struct Axis {
        int sourceSize = -1, outSize = -1, num = 0, den = 0, group = 0, one = 0;
        bool padded = false;
        std::vector<Taps> taps;
        std::vector<uint16_t> weights;
        // Output j covers [j * num, (j + 1) * num) in units of 1/den of a
        // source sample, cut at the source's end; the source samples are
        // taken `group` at a time, the last group maybe short. Padded: every
        // output gets as many taps as the most any has (zero weights), so
        // that a loop over them runs alike for all.
        void build(int sourceSize, int outSize, int num, int den, int group, int one, bool padded);
    };

  private:
    struct Plane {
        Axis rows, columns;
        std::vector<uint8_t> out;
        int pitch = 0;
    };
    void shrinkPlane(Plane& plane, const uint8_t* source, int pitch);

    Plane planes_[3];
    // One block of output rows after the vertical pass, row by row, then
    // interleaved sample by sample.
    std::vector<uint16_t> rows_, interleaved_;
    const uint8_t* outPlanes_[4]{};
    int outPitches_[4]{};
};

} // namespace ffe::player
