// Converts the image sheets into the show's sprite images, texture and span
// pictures. Usage: images OUTPUT.cpp SHEET...
#include <cstdio>
#include <sstream>

#include "image_sheet.h"

namespace {

// An array with its exact bound, so that a bound declared otherwise in
// data/images.h fails to compile.
void write_array(std::ostream& out, const std::string& name, const std::vector<uint8_t>& bytes,
                 int per_line) {
    out << "const uint8_t " << name << "[" << bytes.size() << "] = {";
    tools::write_bytes(out, bytes.data(), bytes.size(), static_cast<size_t>(per_line));
    out << "};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: images OUTPUT.cpp SHEET...\n");
        return 2;
    }
    std::ostringstream out;
    out << "// Generated from art/images by tools/images.cpp. Do not edit.\n"
           "#include \"data/images.h\"\n\nnamespace korvand {\n\n";
    for (int a = 2; a < argc; ++a) {
        auto sheet = tools::read_sheet("images", argv[a], image_sheet::parse);
        if (!sheet) return 1;
        const image_sheet::Image& img = *sheet;
        if (img.kind == "spans") {
            write_array(out, img.name + "_tall", image_sheet::encode_spans(img.cells), 16);
            write_array(out, img.name + "_short",
                        image_sheet::encode_spans(image_sheet::every_second_row(img)), 16);
            continue;
        }
        std::vector<uint8_t> bytes = img.cells;
        if (img.kind == "sprite") bytes.push_back(0);  // the pad the last blit column reads
        write_array(out, img.name, bytes, img.width);
    }
    out << "}  // namespace korvand\n";
    return tools::write_source("images", argv[1], out.str()) ? 0 : 1;
}
