#include "host/window/scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shared/render.h"

namespace host {

namespace {

// a and b blended, b weighing w/256, each byte rounded: two bytes at a time.
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t w) {
    uint32_t lo = ((a & 0xFF00FF) * (256 - w) + (b & 0xFF00FF) * w + 0x800080) >> 8;
    uint32_t hi = ((a >> 8 & 0xFF00FF) * (256 - w) + (b >> 8 & 0xFF00FF) * w + 0x800080);
    return (lo & 0xFF00FF) | (hi & 0xFF00FF00);
}

// The same for eight pixels at once, in the vector unit: their bytes, and the
// bytes widened to 16 bits, where a × (256 - w) + b × w + 128 (at most
// 255 × 256 + 128) fits, so that every byte comes out as blend's.
constexpr size_t LANES = 8;
using Bytes = uint8_t __attribute__((vector_size(4 * LANES)));
using Words = uint16_t __attribute__((vector_size(8 * LANES)));
using Pixels = uint32_t __attribute__((vector_size(4 * LANES)));

// (Vectors go by reference: these are inlined, and no call passes a vector
// wider than the baseline's registers.)
inline void blend8(const Bytes& a, const Bytes& b, const Words& w, uint32_t* out) {
    Words sum = __builtin_convertvector(a, Words) * (256 - w) + __builtin_convertvector(b, Words) * w + 128;
    Bytes o = __builtin_convertvector(sum >> 8, Bytes);
    std::memcpy(out, &o, sizeof o);
}

// Where the processor has AVX2 the loops below run in its wider registers:
// the loader picks the version once, as the module loads.
#if defined(__x86_64__) && !defined(__clang__)
#define WIDER_WHERE_THERE __attribute__((target_clones("avx2", "default")))
#else
#define WIDER_WHERE_THERE
#endif

// out[x] as a[x] and b[x] blended, b weighing w/256.
WIDER_WHERE_THERE void blend_rows(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t* out, size_t width) {
    const Words to_b = Words{} + static_cast<uint16_t>(w);
    size_t x = 0;
    for (; x + LANES <= width; x += LANES) {
        Bytes pa, pb;
        std::memcpy(&pa, a + x, sizeof pa);
        std::memcpy(&pb, b + x, sizeof pb);
        blend8(pa, pb, to_b, out + x);
    }
    for (; x < width; ++x) out[x] = blend(a[x], b[x], w);
}

// out[x] as the two pixels of `in` its tap names blended; `weights` holds each
// tap's weight four times, once for each byte of a pixel.
WIDER_WHERE_THERE void blend_across(const uint32_t* in, const PictureScaler::Tap* taps, const uint16_t* weights,
                                    uint32_t* out, size_t width) {
    size_t x = 0;
    for (; x + LANES <= width; x += LANES) {
        // Put together in registers: through memory, the vector's load would
        // wait for the eight stores before it.
        const PictureScaler::Tap* t = taps + x;
        Pixels a = {in[t[0].a], in[t[1].a], in[t[2].a], in[t[3].a], in[t[4].a], in[t[5].a], in[t[6].a], in[t[7].a]};
        Pixels b = {in[t[0].b], in[t[1].b], in[t[2].b], in[t[3].b], in[t[4].b], in[t[5].b], in[t[6].b], in[t[7].b]};
        Words w;
        std::memcpy(&w, weights + 4 * x, sizeof w);
        blend8(reinterpret_cast<Bytes>(a), reinterpret_cast<Bytes>(b), w, out + x);
    }
    for (; x < width; ++x) out[x] = blend(in[taps[x].a], in[taps[x].b], taps[x].to_b);
}

}  // namespace

Placement place_picture(int width, int height) {
    Placement p{};
    if (int64_t{width} * 3 >= int64_t{height} * 4) {
        p.height = height;
        p.width = height * 4 / 3;
    } else {
        p.width = width;
        p.height = width * 3 / 4;
    }
    p.x = (width - p.width) / 2;
    p.y = (height - p.height) / 2;
    p.prescale_x = std::max(1, p.width / shared::SCREEN_WIDTH);
    p.prescale_y = std::max(1, p.height / shared::SCREEN_HEIGHT);
    return p;
}

std::vector<PictureScaler::Tap> PictureScaler::taps(int source, int multiple, int size) {
    // Output pixel i's centre, in the coordinates of the sharp enlargement.
    const int sharp = source * multiple;
    std::vector<Tap> t(static_cast<size_t>(std::max(size, 0)));
    for (int i = 0; i < size; ++i) {
        double u = std::clamp((i + 0.5) * sharp / size - 0.5, 0.0, sharp - 1.0);
        int j = static_cast<int>(u);
        int w = static_cast<int>(std::lround((u - j) * 256));
        int a = j / multiple, b = std::min(j + 1, sharp - 1) / multiple;
        if (a == b || w == 0) b = a, w = 0;
        t[static_cast<size_t>(i)] = {uint16_t(a), uint16_t(b), uint16_t(w)};
    }
    return t;
}

PictureScaler::PictureScaler(const Placement& p)
    : p_(p),
      columns_(taps(shared::SCREEN_WIDTH, p.prescale_x, p.width)),
      rows_(taps(shared::SCREEN_HEIGHT, p.prescale_y, p.height)),
      wide_(2 * static_cast<size_t>(std::max(p.width, 0))),
      first_alike_(shared::SCREEN_HEIGHT) {
    for (const Tap& t : columns_) column_weights_.insert(column_weights_.end(), 4, t.to_b);
}

Area PictureScaler::scale(const uint32_t* picture, const Area& changed, uint32_t* out, int stride) {
    // The output rows and columns that read a changed pixel: one band each
    // way, as the taps only grow.
    auto band = [](const std::vector<Tap>& taps, int from, int to) {
        auto first = std::partition_point(taps.begin(), taps.end(), [&](const Tap& t) { return t.b < from; });
        auto end = std::partition_point(first, taps.end(), [&](const Tap& t) { return t.a < to; });
        return std::pair{static_cast<int>(first - taps.begin()), static_cast<int>(end - taps.begin())};
    };
    const auto [y0, y1] = band(rows_, changed.top, changed.bottom);
    const auto [x0, x1] = band(columns_, changed.left, changed.right);
    if (y0 >= y1 || x0 >= x1) return {};
    const size_t width = static_cast<size_t>(x1 - x0);
    const Tap* columns = columns_.data() + x0;
    const uint16_t* weights = column_weights_.data() + 4 * x0;
    // Text cells repeat their rows of pixels: down the halves of blocks, and
    // every second row in the shades. Of rows alike over the columns read,
    // only the first is enlarged across, and an output row between two alike
    // rows is that row as it is (a blend of a pixel with itself is the pixel).
    const int from = columns[0].a, to = columns[width - 1].b + 1;
    const int first = rows_[static_cast<size_t>(y0)].a, last = rows_[static_cast<size_t>(y1 - 1)].b;
    auto row = [&](int r) { return picture + r * shared::SCREEN_WIDTH; };
    auto alike = [&](int r, int above) {
        return above >= first && std::equal(row(r) + from, row(r) + to, row(above) + from);
    };
    for (int r = first; r <= last; ++r) {
        int& same = first_alike_[static_cast<size_t>(r)];
        same = alike(r, r - 1) ? first_alike_[static_cast<size_t>(r - 1)]
               : alike(r, r - 2) ? first_alike_[static_cast<size_t>(r - 2)]
                                 : r;
    }
    // Two rows enlarged across are kept, as an output row reads two at most:
    // they stay in the cache, where a whole enlarged picture would not.
    // `keep` is the other row the output row reads, else the one used last.
    int held[2] = {-1, -1}, older = 0;
    auto across = [&](int r, int keep) {
        int k = held[0] == r ? 0 : held[1] == r ? 1 : held[older] == keep ? 1 - older : older;
        uint32_t* wide = &wide_[static_cast<size_t>(k) * width];
        if (held[k] != r) blend_across(row(r), columns, weights, wide, width);
        held[k] = r;
        older = 1 - k;
        return wide;
    };
    // Between two alternating rows the same few weights come back every few
    // output rows: a blend written already is copied. A blend of a and b with
    // b weighing w is that of b and a with a weighing 256 - w, byte for byte.
    struct Blend {
        int a, b, to_b;
        const uint32_t* row;
    };
    Blend recent[8] = {};
    size_t next = 0;
    for (int y = y0; y < y1; ++y) {
        // The display read the window's memory since the last frame, and a
        // write waits for its line: the lines of the row two below are asked
        // for ahead.
        if (y + 2 < y1) {
            uint32_t* ahead = out + static_cast<ptrdiff_t>(y + 2) * stride + x0;
            for (size_t i = 0; i < width; i += 16) __builtin_prefetch(ahead + i, 1);
            __builtin_prefetch(ahead + width - 1, 1);
        }
        const Tap& t = rows_[static_cast<size_t>(y)];
        int a = first_alike_[static_cast<size_t>(t.a)], b = first_alike_[static_cast<size_t>(t.b)];
        uint32_t* o = out + static_cast<ptrdiff_t>(y) * stride + x0;
        if (a == b || t.to_b == 0) {
            std::memcpy(o, across(a, -1), width * sizeof *o);
            continue;
        }
        int to_b = t.to_b;
        if (a > b) std::swap(a, b), to_b = 256 - to_b;
        const Blend* same = std::find_if(std::begin(recent), std::end(recent), [&](const Blend& r) {
            return r.row && r.a == a && r.b == b && r.to_b == to_b;
        });
        if (same != std::end(recent)) {
            std::memcpy(o, same->row, width * sizeof *o);
        } else {
            const uint32_t* upper = across(a, b);
            blend_rows(upper, across(b, a), static_cast<uint32_t>(to_b), o, width);
            recent[next++ % std::size(recent)] = {a, b, to_b, o};
        }
    }
    return {x0, y0, x1, y1};
}

}  // namespace host
