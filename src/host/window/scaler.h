// How the window shows the 720x400 picture: where it goes, and the enlargement
// itself for the views that draw without a GPU.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

// Where the 720x400 picture goes in a window of `width` × `height` pixels:
// the largest 4:3 rectangle, centred. `prescale_x` and `prescale_y` are the
// whole multiples of 720 and 400 that fit in it; the picture is enlarged by
// them with sharp pixels, and the rest of the way smoothly.
struct Placement {
    int x, y, width, height;
    int prescale_x, prescale_y;
    bool operator==(const Placement&) const = default;
};
Placement place_picture(int width, int height);

// A rectangle of pixels: columns left..right-1, rows top..bottom-1.
struct Area {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return left >= right || top >= bottom; }
    bool operator==(const Area&) const = default;
};

// The enlargement of a Placement in one pass, on the CPU: each output pixel
// is the linear blend (as a GPU's bilinear filter gives it, at pixel centres,
// edges clamped) of the two nearest pixels of the picture enlarged by the
// whole multiples, which are each a pixel of the picture itself.
class PictureScaler {
public:
    explicit PictureScaler(const Placement& p);

    // Scales what depends on the picture's pixels in `changed` into `out`,
    // the placement's rectangle with `stride` pixels a row; returns the
    // rectangle of `out` written.
    Area scale(const uint32_t* picture, const Area& changed, uint32_t* out, int stride);

    // An output pixel's (or row's) source: two pixels of the picture.
    struct Tap {
        uint16_t a, b;   // the two source pixels
        uint16_t to_b;   // weight of b, 0..256
    };

private:
    static std::vector<Tap> taps(int source, int multiple, int size);

    Placement p_;
    std::vector<Tap> columns_, rows_;
    std::vector<uint16_t> column_weights_;  // each column's to_b, once for each byte of a pixel
    std::vector<uint32_t> wide_;  // two source rows enlarged across, width pixels each
    std::vector<int> first_alike_;  // of each source row, the first row alike (itself if none)
};

}  // namespace host
