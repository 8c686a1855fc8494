/*
 * Puts the emulator libraries' differing interfaces behind one that takes register writes and
 * gives mono 16-bit samples. A build flag selects either the DBOPL adapter or the AdPlug template,
 * and make_fm_core constructs the requested core from whichever set was compiled in.
 */
#include "emu/fm_core.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#if KORVAND_FM_DBOPL
#include "dbopl.h"
#else
#include <adplug/emuopl.h>
#include <adplug/nemuopl.h>
#include <adplug/wemuopl.h>
#endif

namespace emu {

namespace {

#if KORVAND_FM_DBOPL

class DosboxCore : public FmCore {
public:
    DosboxCore() { opl_.Init(OPL_RATE); }
    void write(uint8_t reg, uint8_t value) override { opl_.WriteReg(reg, value); }
    void generate(int16_t* out, size_t n) override {
        // DBOPL mixes in 32 bits, so its samples pass through this buffer and are clamped; a plain
        // cast would wrap loud peaks to the opposite sign.
        block_.resize(n);
        opl_.chip.GenerateBlock2(n, block_.data());  // OPL2 mode: mono
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<int16_t>(std::clamp<Bit32s>(block_[i], -32768, 32767));
    }

private:
    DBOPL::Handler opl_;
    std::vector<Bit32s> block_;
};

#else

template <class Core, bool STEREO>  // STEREO: the core writes left/right pairs
class AdplugCore : public FmCore {
public:
    template <class... Args>
    explicit AdplugCore(Args... args) : opl_(args...) { opl_.init(); }
    void write(uint8_t reg, uint8_t value) override { opl_.write(reg, value); }
    void generate(int16_t* out, size_t n) override {
        if constexpr (!STEREO) {
            opl_.update(out, static_cast<int>(n));
            return;
        }
        // A stereo core writes 2 * n values, more than `out` has room for. Just the left one of
        // each pair is kept.
        pairs_.resize(2 * n);
        opl_.update(pairs_.data(), static_cast<int>(n));
        for (size_t i = 0; i < n; ++i) out[i] = pairs_[2 * i];
    }

private:
    Core opl_;
    std::vector<int16_t> pairs_;
};

#endif

}  // namespace

std::unique_ptr<FmCore> make_fm_core(OplCore core) {
    switch (core) {
#if KORVAND_FM_DBOPL
        case OplCore::dosbox: return std::make_unique<DosboxCore>();
#else
        case OplCore::nuked: return std::make_unique<AdplugCore<CNemuopl, true>>(OPL_RATE);
        case OplCore::mame: return std::make_unique<AdplugCore<CEmuopl, false>>(OPL_RATE, true, false);
        case OplCore::woody: return std::make_unique<AdplugCore<CWemuopl, false>>(OPL_RATE, true, false);
#endif
        default: break;
    }
    // Reached for an enumerator whose case was compiled out, so a caller never gets a null
    // pointer.
    throw std::invalid_argument("this build carries no such FM core");
}

}  // namespace emu
