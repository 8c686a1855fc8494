/*
 * Encodes generated pictures with host::encode_png and reads them back through libpng, so the
 * encoder is checked by an independent decoder. Size and every pixel's low 24 bits must survive,
 * whatever the number of colours.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <vector>

#include "host/files/png.h"

namespace {

// Decodes an encoded PNG back to 0xRRGGBB pixels.
std::vector<uint32_t> decode(const std::vector<uint8_t>& file, uint32_t& width, uint32_t& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint32_t> pixels;
    // On failure the result is empty and width and height keep the caller's values, so the size
    // checks fail too.
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return pixels;
    // Set before the buffer is sized: it makes libpng expand palette files to three bytes a pixel.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        width = image.width;
        height = image.height;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            pixels.push_back(uint32_t(rgb[i]) << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    }
    png_image_free(&image);
    return pixels;
}

TEST(HostPng, PixelsSurviveTheRoundTrip) {
    // Few colours (the palette path), exactly 256, and more than a palette holds.
    struct Case {
        const char* name;
        int width, height;
        uint32_t (*pixel)(int x, int y);
    };
    // In the last case the multiplier is odd, so modulo 2^24 no two of the 60000 indices share a
    // colour.
    const Case cases[] = {
        {"one colour", 9, 16, [](int, int) { return 0xFF0000AAu; }},
        {"sixteen", 720, 400, [](int x, int y) { return 0xFF000000u | uint32_t((x / 9 + y / 16) % 16) * 0x111111u; }},
        {"256 colours", 64, 64, [](int x, int y) { return uint32_t((y * 64 + x) % 256) * 0x010101u; }},
        {"257 colours", 257, 3, [](int x, int y) { return uint32_t(x) * 0x000101u + uint32_t(y); }},
        {"all different", 300, 200, [](int x, int y) { return uint32_t(y * 300 + x) * 0x9E3779u & 0xFFFFFFu; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> pixels;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) pixels.push_back(c.pixel(x, y));
        uint32_t width = 0, height = 0;
        std::vector<uint32_t> back = decode(host::encode_png(pixels.data(), c.width, c.height), width, height);
        EXPECT_EQ(width, uint32_t(c.width));
        EXPECT_EQ(height, uint32_t(c.height));
        ASSERT_EQ(back.size(), pixels.size());
        // The top byte is masked off because a decoded pixel has none; the first two cases set it
        // to 0xFF, the others leave it 0.
        for (size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(back[i], pixels[i] & 0xFFFFFF) << i;
    }
}

}  // namespace
