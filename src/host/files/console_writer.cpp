#include "host/files/console_writer.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "host/files/output_file.h"
#include "shared/cp437.h"

namespace host {

void ConsoleWriter::console(emu::nanos, const uint8_t* bytes, size_t n) {
    bool ok;
    if (encoding_ == ConsoleEncoding::raw) {
        ok = std::fwrite(bytes, 1, n, out_) == n;
    } else {
        std::string text = shared::console_utf8(bytes, n);
        ok = std::fwrite(text.data(), 1, text.size(), out_) == text.size();
    }
    // Flushed at once so that whoever reads sees the console as the program writes it.
    if (!ok || std::fflush(out_) != 0)
        throw FileError(std::string("cannot write standard output: ") + std::strerror(errno));
}

}  // namespace host
