#include "host/window/scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shared/render.h"

namespace host {

namespace {

// a and b blended, b weighing w/256, rounded; two colour channels at a time.
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t w) {
    uint32_t rb = ((a & 0xFF00FF) * (256 - w) + (b & 0xFF00FF) * w + 0x800080) >> 8;
    uint32_t g = ((a & 0x00FF00) * (256 - w) + (b & 0x00FF00) * w + 0x008000) >> 8;
    return 0xFF000000u | (rb & 0xFF00FF) | (g & 0x00FF00);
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
      wide_(static_cast<size_t>(shared::SCREEN_HEIGHT) * static_cast<size_t>(std::max(p.width, 0))) {}

void PictureScaler::scale(const uint32_t* picture, int first, int last, uint32_t* out, int stride,
                          int* top, int* bottom) {
    const size_t width = static_cast<size_t>(p_.width);
    for (int r = first; r <= last; ++r) {
        const uint32_t* in = picture + r * shared::SCREEN_WIDTH;
        uint32_t* wide = &wide_[static_cast<size_t>(r) * width];
        for (size_t x = 0; x < width; ++x) {
            const Tap& t = columns_[x];
            wide[x] = t.to_b ? blend(in[t.a], in[t.b], t.to_b) : in[t.a];
        }
    }
    // The output rows that read a changed row: one band, as the taps only grow.
    int y0 = 0, y1 = p_.height;
    while (y0 < y1 && rows_[static_cast<size_t>(y0)].b < first) ++y0;
    while (y1 > y0 && rows_[static_cast<size_t>(y1 - 1)].a > last) --y1;
    for (int y = y0; y < y1; ++y) {
        const Tap& t = rows_[static_cast<size_t>(y)];
        const uint32_t* a = &wide_[t.a * width];
        const uint32_t* b = &wide_[t.b * width];
        uint32_t* o = out + static_cast<ptrdiff_t>(y) * stride;
        if (t.to_b == 0) {
            std::memcpy(o, a, width * sizeof *o);
        } else {
            for (size_t x = 0; x < width; ++x) o[x] = blend(a[x], b[x], t.to_b);
        }
    }
    *top = y0;
    *bottom = y1;
}

}  // namespace host
