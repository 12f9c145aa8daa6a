// The planes are shrunk in blocks of Block output rows: a vertical pass over
// whole rows, then the block's rows interleaved sample by sample, so that the
// horizontal pass works on all the block's rows at once with the same taps
// (a vector of Block samples per source column) instead of gathering taps
// along a row. Sums stay in 16 bits: 255 * 256 fits, and so does a column
// pair's 510 * 128.
//
// The loops are written for the compiler's vectorizer (this unit is built
// with -O3; the vector types and shuffles are the GCC and Clang ones); on
// x86-64 the block loop has a second version for AVX2, picked at load time,
// the default one keeping to the baseline (and serving the sanitized builds).
#include "player/FFPlayShrink.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace ffe::player {
namespace {

static_assert(std::endian::native == std::endian::little, "the samples are packed as bytes");

constexpr int Block = 8;
constexpr int OutShift = 8; // the weights of both axes multiplied: 256 / group
// One sample of each row of a block. Plain loops over the rows would be
// vectorized over the taps, which are too few.
using Samples = uint16_t __attribute__((vector_size(2 * Block)));
using Taps = PictureShrinker::Taps;
using Axis = PictureShrinker::Axis;

// Calls f with the tap count n as a constant, for the loops over the taps to
// be unrolled: std::integral_constant<int, n> for n from Most down to
// Last + 1, Last for any other n.
template <int Most, int Last, typename F> void WithCount(int n, F&& f) {
    if constexpr (Most == Last) {
        f(std::integral_constant<int, Last>{});
    } else if (n == Most) {
        f(std::integral_constant<int, Most>{});
    } else {
        WithCount<Most - 1, Last>(n, f);
    }
}

template <int Group> uint16_t Column(const uint8_t* row, int x) {
    if constexpr (Group == 1) {
        return row[x];
    } else {
        uint16_t pair; // the two bytes' sum, whatever their order
        std::memcpy(&pair, row + 2 * x, sizeof pair);
        return static_cast<uint16_t>((pair & 0xFF) + (pair >> 8));
    }
}

// One output row (Group: its columns summed in pairs) from N source rows,
// added to what is in out unless first; rounded to the column's sample size
// when last.
template <int Group, int N>
void VerticalTaps(const uint8_t* const* rows, const uint16_t* weights, int width,
                  uint16_t* __restrict out, bool first, bool last) {
    constexpr int shift = Group == 1 ? 8 : 7;
    constexpr uint16_t half = 1 << (shift - 1); // rounds the sum
    const uint8_t* r[N];
    uint16_t w[N];
    for (int k = 0; k < N; ++k) {
        r[k] = rows[k];
        w[k] = weights[k];
    }
    auto run = [&](auto first, auto last) {
        for (int x = 0; x < width / Group; ++x) {
            uint16_t sum = first ? half : out[x];
            for (int k = 0; k < N; ++k)
                sum += Column<Group>(r[k], x) * w[k];
            out[x] = last ? sum >> shift : sum;
        }
        if (Group == 2 && width % 2) { // the last column is its own pair
            uint16_t sum = first ? half : out[width / 2];
            for (int k = 0; k < N; ++k)
                sum += 2 * r[k][width - 1] * w[k];
            out[width / 2] = last ? sum >> shift : sum;
        }
    };
    if (first && last)
        run(std::true_type{}, std::true_type{});
    else if (first)
        run(std::true_type{}, std::false_type{});
    else if (last)
        run(std::false_type{}, std::true_type{});
    else
        run(std::false_type{}, std::false_type{});
}

template <int Group>
void VerticalPass(const uint8_t* source, int pitch, const Axis& rowAxis, const Taps& taps,
                  int width, uint16_t* out) {
    const uint8_t* rows[4];
    for (int k = 0; k < taps.count;) {
        const int n = std::min(4, taps.count - k);
        for (int i = 0; i < n; ++i)
            rows[i] = source + static_cast<std::ptrdiff_t>(taps.first + k + i) * pitch;
        const uint16_t* w = rowAxis.weights.data() + taps.offset + k;
        const bool first = k == 0, last = k + n == taps.count;
        WithCount<4, 1>(n, [&](auto tapCount) {
            VerticalTaps<Group, decltype(tapCount)::value>(rows, w, width, out, first, last);
        });
        k += n;
    }
}

// Transposes of Block x Block samples, written with shuffles: the
// vectorizer turns the plain loops into one sample at a time.
using Words = uint16_t __attribute__((vector_size(16)));
using Bytes16 = uint8_t __attribute__((vector_size(16)));

// rows holds Block rows of width samples, stride apart; out gets, for each
// column, its Block samples.
void Interleave(const uint16_t* __restrict rows, int stride, int width, uint16_t* __restrict out) {
    int x = 0;
    for (; x + Block <= width; x += Block) {
        Words v[Block];
        for (int r = 0; r < Block; ++r)
            std::memcpy(&v[r], rows + r * stride + x, sizeof(Words));
        // Pairs of rows by word, then by two words, then by four.
        Words a[Block], b[Block];
        for (int i = 0; i < 4; ++i) {
            a[2 * i] = __builtin_shufflevector(v[2 * i], v[2 * i + 1], 0, 8, 1, 9, 2, 10, 3, 11);
            a[2 * i + 1] =
                __builtin_shufflevector(v[2 * i], v[2 * i + 1], 4, 12, 5, 13, 6, 14, 7, 15);
        }
        for (int i = 0; i < 2; ++i)
            for (int h = 0; h < 2; ++h) {
                const Words p = a[4 * i + h], q = a[4 * i + 2 + h];
                b[4 * i + 2 * h] = __builtin_shufflevector(p, q, 0, 1, 8, 9, 2, 3, 10, 11);
                b[4 * i + 2 * h + 1] = __builtin_shufflevector(p, q, 4, 5, 12, 13, 6, 7, 14, 15);
            }
        for (int c = 0; c < 4; ++c) {
            const Words p = b[c], q = b[4 + c];
            const Words lo = __builtin_shufflevector(p, q, 0, 1, 2, 3, 8, 9, 10, 11);
            const Words hi = __builtin_shufflevector(p, q, 4, 5, 6, 7, 12, 13, 14, 15);
            std::memcpy(out + (x + 2 * c) * Block, &lo, sizeof lo);
            std::memcpy(out + (x + 2 * c + 1) * Block, &hi, sizeof hi);
        }
    }
    for (; x < width; ++x)
        for (int r = 0; r < Block; ++r)
            out[x * Block + r] = rows[r * stride + x];
}

// Output x's sums for the block's rows. N taps (0: as many as the axis has,
// the same for every output).
template <int N> Samples Sums(const uint16_t* in, const Axis& columns, int count, int x) {
    const int n = N ? N : count;
    const int first = columns.taps[x].first;
    const uint16_t* weights = columns.weights.data() + x * n;
    Samples sum = Samples{} + static_cast<uint16_t>(1 << (OutShift - 1));
    for (int k = 0; k < n; ++k) {
        Samples column;
        std::memcpy(&column, in + (first + k) * Block, sizeof column);
        sum += column * weights[k];
    }
    return sum;
}

// The horizontal pass, into rowCount rows of out.
template <int N>
void HorizontalPass(const uint16_t* __restrict in, const Axis& columns, int rowCount,
                    uint8_t* __restrict out, int pitch) {
    const int count = columns.taps[0].count;
    int x = 0;
    if (rowCount == Block)
        for (; x + Block <= columns.outSize; x += Block) {
            // Two columns' samples row by row, as bytes: the sums' high
            // bytes are the samples (the low byte first in memory).
            Bytes16 v[Block / 2];
            for (int i = 0; i < Block / 2; ++i) {
                const Samples pair =
                    (Sums<N>(in, columns, count, x + 2 * i) >> OutShift) |
                    (Sums<N>(in, columns, count, x + 2 * i + 1) & uint16_t{0xFF00});
                std::memcpy(&v[i], &pair, sizeof pair);
            }
            Bytes16 w[Block / 2];
            for (int h = 0; h < 2; ++h) {
                const Bytes16 p = v[2 * h], q = v[2 * h + 1];
                w[2 * h] = __builtin_shufflevector(p, q, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21,
                                                   6, 7, 22, 23);
                w[2 * h + 1] = __builtin_shufflevector(p, q, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13,
                                                       28, 29, 14, 15, 30, 31);
            }
            for (int h = 0; h < 2; ++h) {
                const Bytes16 p = w[h], q = w[2 + h];
                const Bytes16 lo = __builtin_shufflevector(p, q, 0, 1, 2, 3, 16, 17, 18, 19, 4, 5,
                                                           6, 7, 20, 21, 22, 23);
                const Bytes16 hi = __builtin_shufflevector(p, q, 8, 9, 10, 11, 24, 25, 26, 27, 12,
                                                           13, 14, 15, 28, 29, 30, 31);
                std::memcpy(out + (4 * h) * pitch + x, &lo, Block);
                std::memcpy(out + (4 * h + 1) * pitch + x,
                            reinterpret_cast<const uint8_t*>(&lo) + Block, Block);
                std::memcpy(out + (4 * h + 2) * pitch + x, &hi, Block);
                std::memcpy(out + (4 * h + 3) * pitch + x,
                            reinterpret_cast<const uint8_t*>(&hi) + Block, Block);
            }
        }
    for (; x < columns.outSize; ++x) {
        const Samples v = Sums<N>(in, columns, count, x) >> OutShift;
        for (int r = 0; r < rowCount; ++r)
            out[r * pitch + x] = static_cast<uint8_t>(v[r]);
    }
}

struct Work {
    uint16_t* rows;
    int stride;
    uint16_t* interleaved;
};

template <int Group>
void ShrinkBlocks(const uint8_t* source, int pitch, const Axis& rowAxis, const Axis& columns,
                  uint8_t* out, int outPitch, const Work& work) {
    const int width = columns.sourceSize, outHeight = rowAxis.outSize;
    const int sums = (width + Group - 1) / Group;
    for (int y = 0; y < outHeight; y += Block) {
        const int count = std::min(Block, outHeight - y);
        // A short last block repeats its last row in the rows it lacks.
        for (int r = 0; r < Block; ++r)
            VerticalPass<Group>(source, pitch, rowAxis, rowAxis.taps[y + std::min(r, count - 1)],
                                width, work.rows + r * work.stride);
        Interleave(work.rows, work.stride, sums, work.interleaved);
        uint8_t* rows = out + static_cast<std::ptrdiff_t>(y) * outPitch;
        // 0: as many taps as there are, counted.
        WithCount<4, 0>(columns.taps[0].count, [&](auto tapCount) {
            HorizontalPass<decltype(tapCount)::value>(work.interleaved, columns, count, rows,
                                                      outPitch);
        });
    }
}

// Everything inlined, so that the AVX2 version's loops are AVX2 loops. The
// choice is made by a resolver the loader runs before anything else, which
// the sanitizers' instrumented code cannot survive: their builds keep to the
// default version.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx2", "default"), flatten))
#else
__attribute__((flatten))
#endif
void ShrinkPlaneSamples(const uint8_t* source, int pitch, const Axis& rowAxis, const Axis& columns,
                        uint8_t* out, int outPitch, const Work& work) {
    if (columns.group == 1)
        ShrinkBlocks<1>(source, pitch, rowAxis, columns, out, outPitch, work);
    else
        ShrinkBlocks<2>(source, pitch, rowAxis, columns, out, outPitch, work);
}

} // namespace

void PictureShrinker::Axis::build(int source, int outCount, int scaleNum, int scaleDen, int groupOf,
                                  int weightOne, bool padTaps) {
    if (source == sourceSize && outCount == outSize && scaleNum == num && scaleDen == den &&
        groupOf == group && weightOne == one && padTaps == padded)
        return;
    sourceSize = source;
    outSize = outCount;
    num = scaleNum;
    den = scaleDen;
    group = groupOf;
    one = weightOne;
    padded = padTaps;
    taps.clear();
    weights.clear();
    const int64_t end = int64_t{source} * den;
    for (int j = 0; j < outCount; ++j) {
        int64_t lo = int64_t{j} * num, hi = std::min(lo + num, end);
        if (hi <= lo) { // past the source's end: its last sample
            lo = end - den;
            hi = end;
        }
        const int first = static_cast<int>(lo / den / group);
        const int last = static_cast<int>((hi - 1) / den / group);
        // Rounding the running sum keeps the weights' total exact, so a
        // flat area stays flat, and spreads the rounding over the samples.
        const int64_t length = hi - lo;
        int64_t covered = 0, before = 0;
        Taps t{first, 0, static_cast<int>(weights.size())};
        for (int i = first; i <= last; ++i) {
            const int64_t from = int64_t{i} * group * den;
            const int64_t to = std::min(from + int64_t{group} * den, end);
            covered += std::min(hi, to) - std::max(lo, from);
            const int64_t upTo = (covered * 2 * one + length) / (2 * length);
            const auto w = static_cast<uint16_t>(upTo - before);
            before = upTo;
            if (w == 0 && t.count == 0) {
                ++t.first; // a sliver: no weight
                continue;
            }
            weights.push_back(w);
            ++t.count;
        }
        while (weights.back() == 0) {
            weights.pop_back();
            --t.count;
        }
        taps.push_back(t);
    }
    if (!padded)
        return;
    int most = 0;
    for (const Taps& t : taps)
        most = std::max(most, t.count);
    const int groups = (source + group - 1) / group;
    std::vector<uint16_t> spread;
    for (Taps& t : taps) {
        // Zeros after the taps, or before them at the source's end.
        const int before = std::max(0, t.first + most - groups);
        spread.insert(spread.end(), before, 0);
        spread.insert(spread.end(), weights.begin() + t.offset,
                      weights.begin() + t.offset + t.count);
        spread.insert(spread.end(), most - t.count - before, 0);
        t = {t.first - before, most, static_cast<int>(spread.size()) - most};
    }
    weights = std::move(spread);
}

void PictureShrinker::shrinkPlane(Plane& plane, const uint8_t* source, int pitch) {
    const int width = plane.columns.sourceSize, outWidth = plane.columns.outSize;
    plane.pitch = (outWidth + 31) & ~31;
    plane.out.resize(static_cast<std::size_t>(plane.pitch) * ((plane.rows.outSize + 1) & ~1));
    const int stride = (width + 15) & ~15;
    rows_.resize(static_cast<std::size_t>(stride) * Block);
    interleaved_.resize(static_cast<std::size_t>(width) * Block);
    ShrinkPlaneSamples(source, pitch, plane.rows, plane.columns, plane.out.data(), plane.pitch,
                       {rows_.data(), stride, interleaved_.data()});
}

void PictureShrinker::shrink(const uint8_t* const planes[3], const int pitches[3], int width,
                             int height, int outWidth, int outHeight) {
    // Columns in pairs where a pair is no wider than an output sample.
    const int group = width >= 2 * outWidth ? 2 : 1;
    const int one = 256 / group;
    for (int i = 0; i < 3; ++i) {
        Plane& plane = planes_[i];
        if (i == 0) {
            plane.columns.build(width, outWidth, width, outWidth, group, one, true);
            plane.rows.build(height, outHeight, height, outHeight, 1, one, false);
        } else {
            // A chroma sample covers two luma samples each way, so the
            // luma's ratio holds; an odd output size's last chroma sample
            // covers what is left of the picture.
            plane.columns.build((width + 1) / 2, (outWidth + 1) / 2, width, outWidth, group, one,
                                true);
            plane.rows.build((height + 1) / 2, (outHeight + 1) / 2, height, outHeight, 1, one,
                             false);
        }
        shrinkPlane(plane, planes[i], pitches[i]);
        outPlanes_[i] = plane.out.data();
        outPitches_[i] = plane.pitch;
    }
}

} // namespace ffe::player
