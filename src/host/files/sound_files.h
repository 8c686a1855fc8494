// The run's sound as files: the mixed samples as a WAV, the FM register stream
// as DOSBox Raw OPL v2.0 for AdLib players.
#pragma once

#include <string>
#include <vector>

#include "host/files/output_file.h"
#include "shared/audio.h"
#include "shared/output.h"

namespace host {

// 16-bit PCM, mono, AUDIO_RATE.
class WavWriter : public shared::AudioSink {
public:
    explicit WavWriter(const std::string& path);
    void samples(const int16_t* data, size_t count) override;
    void finish() override;

private:
    OutputFile file_;
    bool streamed_;  // into a pipe: the header's sizes say "unknown" and stay so
    uint32_t samples_ = 0;
};

// Every write that reaches an OPL2 register, with the milliseconds between
// them, from the first write to the end of the run. Writes to addresses where
// the chip has no register are left out: they change nothing, and the
// format's code map has room for only 128 registers.
class DroWriter : public shared::Output {
public:
    explicit DroWriter(const std::string& path);
    void port_write(emu::nanos t, uint16_t port, uint8_t value) override;
    void finish(emu::Machine& m) override;

    static bool is_register(uint8_t reg);

private:
    void delay_to(emu::nanos t);
    OutputFile file_;
    uint8_t index_ = 0;
    bool started_ = false;
    emu::nanos start_ = 0;
    uint64_t ms_ = 0;  // the stream's time so far
    std::vector<std::pair<uint8_t, uint8_t>> pairs_;  // register or delay code, value
    std::vector<uint8_t> codemap_;                    // code → register
    uint8_t code_of_[256];
};

}  // namespace host
