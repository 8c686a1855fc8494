// The console of a run without a screen view: the program's console bytes go to
// a descriptor as it writes them, as UTF-8 or as its own code page 437 bytes.
#pragma once

#include "host/files/output_file.h"
#include "shared/output.h"

namespace host {

enum class ConsoleEncoding { utf8, raw };

class ConsoleWriter : public shared::Output {
public:
    ConsoleWriter(int fd, ConsoleEncoding encoding) : out_(fd, false), encoding_(encoding) {}
    void console(emu::nanos t, const uint8_t* bytes, size_t n) override;

private:
    DescriptorWriter out_;
    ConsoleEncoding encoding_;
};

}  // namespace host
