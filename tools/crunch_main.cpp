// crunch OUT.cpp SOURCE...: converts the nine picture sources, in the show's
// order (portraits 0 to 2, pictures 0 to 5), into the show's picture data.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "crunch.h"

// Parses, checks and encodes each source in turn, pushing to both vectors so that index k pairs a
// picture with its stream for generate_source. Output starts only after all nine succeed. An Error
// ends the run with status 1, a wrong argument count with 2.
int main(int argc, char** argv) {
    using namespace crunch;
    if (argc != 11) {
        std::cerr << "usage: crunch OUT.cpp PORTRAIT0 PORTRAIT1 PORTRAIT2 PICTURE0 ... PICTURE5\n";
        return 2;
    }
    try {
        std::vector<Picture> pictures;
        std::vector<std::vector<uint8_t>> streams;
        for (int k = 0; k < 9; ++k) {
            std::string file = argv[k + 2];
            std::ifstream in(file, std::ios::binary);
            if (!in) throw Error(file + ": cannot read");
            std::ostringstream text;
            text << in.rdbuf();
            Picture p = parse_picture(text.str(), file);
            Kind kind = k < 3 ? Kind::portrait : Kind::picture;
            // Sources start at argv[2], so k = 5 reads argv[7] and must hold picture 2.
            int number = k < 3 ? k : k - 3;
            // Table entries carry no number, only their order, so swapped arguments would fill the
            // wrong slots.
            if (p.kind != kind || p.number != number)
                throw Error(file + ": expected " + (kind == Kind::portrait ? "portrait " : "picture ") +
                            std::to_string(number) + " here");
            check_place(p);
            streams.push_back(crunch_picture(p));
            pictures.push_back(std::move(p));
        }
        std::string out = argv[1];
        std::string tmp = out + ".tmp";
        {
            std::ofstream o(tmp, std::ios::binary);
            o << generate_source(pictures, streams);
            // Flushing here exposes a write failure that the destructor would swallow.
            if (!o.flush()) throw Error(tmp + ": cannot write");
        }
        // The stream is closed by now, and earlier failures leave an existing output untouched.
        if (std::rename(tmp.c_str(), out.c_str()) != 0) throw Error(out + ": cannot write");
    } catch (const Error& e) {
        std::cerr << "crunch: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
