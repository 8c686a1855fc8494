/*
 * Drops the top byte of 0xXXRRGGBB pixels to get packed RGB, has libpng encode that in memory, and
 * writes the result through an OutputFile. Encoding comes before the file is opened, so a failed
 * encoding leaves the path untouched.
 */
#include "host/png.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

#include "host/output_file.h"

namespace host {

std::vector<uint8_t> encode_png(const uint32_t* pixels, int width, int height) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        rgb[i * 3 + 0] = uint8_t(pixels[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(pixels[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(pixels[i]);
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With no buffer this call only works out the size needed. The second call fills the buffer
    // and sets size to the bytes written, hence the resize.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr))
        throw std::runtime_error(std::string("PNG encoding failed: ") + image.message);
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr))
        throw std::runtime_error(std::string("PNG encoding failed: ") + image.message);
    out.resize(size);
    return out;
}

void write_png(const std::string& path, const uint32_t* pixels, int width, int height) {
    std::vector<uint8_t> png = encode_png(pixels, width, height);
    OutputFile file(path);
    file.write(png.data(), png.size());
    file.commit();
}

}  // namespace host
