// The FM synthesizer behind the OPL2's register file: one emulator core,
// running at the chip's own rate. Which cores a build carries, and which one a
// run gets, is decided here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace emu {

// nuked, mame and woody are AdPlug's cores (the native build); dosbox is the
// DOSBox team's DBOPL core, the one the web build carries.
enum class OplCore { nuked, mame, woody, dosbox };

constexpr int OPL_RATE = 49716;  // the chip's own sample rate: 14.318 MHz / 288

class FmCore {
public:
    virtual ~FmCore() = default;
    virtual void write(uint8_t reg, uint8_t value) = 0;
    // The next `n` mono samples, 16-bit scale.
    virtual void generate(int16_t* out, size_t n) = 0;
};

// Throws std::invalid_argument for a core this build does not carry.
std::unique_ptr<FmCore> make_fm_core(OplCore core);

}  // namespace emu
