// The console of a run without a screen view: the program's console bytes go to
// a stream as it writes them, as UTF-8 or as its own code page 437 bytes.
#pragma once

#include <cstdio>

#include "shared/output.h"

namespace host {

enum class ConsoleEncoding { utf8, raw };

class ConsoleWriter : public shared::Output {
public:
    ConsoleWriter(std::FILE* out, ConsoleEncoding encoding) : out_(out), encoding_(encoding) {}
    void console(emu::nanos t, const uint8_t* bytes, size_t n) override;

private:
    std::FILE* out_;
    ConsoleEncoding encoding_;
};

}  // namespace host
