#include "host/files/console_writer.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "shared/cp437.h"

namespace host {

void ConsoleWriter::console(emu::nanos, const uint8_t* bytes, size_t n) {
    // Unbuffered, so that whoever reads sees the console as the program writes it.
    bool ok;
    if (encoding_ == ConsoleEncoding::raw) {
        ok = out_.write(bytes, n);
    } else {
        std::string text = shared::console_utf8(bytes, n);
        ok = out_.write(text.data(), text.size());
    }
    if (!ok) throw FileError(std::string("cannot write standard output: ") + std::strerror(errno));
}

}  // namespace host
