#include "host/files/png.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

#include "host/files/output_file.h"

namespace host {

namespace {

std::vector<uint8_t> write_to_memory(png_image& image, const void* data, const void* colormap) {
    // Into a buffer that holds any outcome: one encoding, not one to learn
    // the size and another to write.
    std::vector<uint8_t> out(PNG_IMAGE_PNG_SIZE_MAX(image));
    png_alloc_size_t size = out.size();
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, data, 0, colormap)) {
        if (size <= out.size())  // not the buffer's size: the encoding failed
            throw std::runtime_error(std::string("PNG encoding failed: ") + image.message);
        out.resize(size);
        if (!png_image_write_to_memory(&image, out.data(), &size, 0, data, 0, colormap))
            throw std::runtime_error(std::string("PNG encoding failed: ") + image.message);
    }
    out.resize(size);
    return out;
}

}  // namespace

std::vector<uint8_t> encode_png(const uint32_t* pixels, int width, int height) {
    const size_t count = size_t(width) * height;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    // A screen has at most 16 colours: written with a palette it is a third of
    // the data to compress, and a far smaller file.
    std::vector<uint8_t> index(count);
    uint8_t colormap[256 * 3];
    uint32_t colours[256];
    unsigned used = 0, last = 0;
    bool fits = true;
    for (size_t i = 0; i < count && fits; ++i) {
        uint32_t c = pixels[i] & 0xFFFFFF;
        if (used == 0 || colours[last] != c) {
            last = 0;
            while (last < used && colours[last] != c) ++last;
            if (last == used && used == 256) {
                fits = false;
            } else if (last == used) {
                colours[used] = c;
                colormap[used * 3 + 0] = uint8_t(c >> 16);
                colormap[used * 3 + 1] = uint8_t(c >> 8);
                colormap[used * 3 + 2] = uint8_t(c);
                ++used;
            }
        }
        index[i] = uint8_t(last);
    }
    if (fits) {
        image.format = PNG_FORMAT_RGB_COLORMAP;
        image.colormap_entries = used;
        return write_to_memory(image, index.data(), colormap);
    }
    std::vector<uint8_t> rgb(count * 3);
    for (size_t i = 0; i < count; ++i) {
        rgb[i * 3 + 0] = uint8_t(pixels[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(pixels[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(pixels[i]);
    }
    image.format = PNG_FORMAT_RGB;
    return write_to_memory(image, rgb.data(), nullptr);
}

void write_png(const std::string& path, const uint32_t* pixels, int width, int height) {
    std::vector<uint8_t> png = encode_png(pixels, width, height);
    write_file(path, png.data(), png.size());
}

}  // namespace host
