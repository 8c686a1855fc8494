#include "host/files/sound_files.h"

#include <cerrno>
#include <cstring>

namespace host {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// The sizes of a stream whose length is not known when its header is
// written, as stream readers take them: as large as the fields go.
constexpr uint32_t UNKNOWN_SIZE = 0xFFFFFFFF;

std::vector<uint8_t> wav_header(uint32_t samples, bool streamed) {
    std::vector<uint8_t> h;
    uint32_t data = streamed ? UNKNOWN_SIZE : samples * 2;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    put32(h, streamed ? UNKNOWN_SIZE : 36 + data);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(h, 16);
    put16(h, 1);  // PCM
    put16(h, 1);  // mono
    put32(h, shared::AUDIO_RATE);
    put32(h, shared::AUDIO_RATE * 2);
    put16(h, 2);
    put16(h, 16);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put32(h, data);
    return h;
}

constexpr uint8_t NO_CODE = 0xFF;

}  // namespace

// --- WAV ------------------------------------------------------------------------

WavWriter::WavWriter(const std::string& path) : file_(path), streamed_(!file_.seekable()) {
    std::vector<uint8_t> h = wav_header(0, streamed_);
    file_.write(h.data(), h.size());
}

void WavWriter::samples(const int16_t* data, size_t count) {
    std::vector<uint8_t> bytes(count * 2);
    for (size_t i = 0; i < count; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(data[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(data[i]) >> 8);
    }
    file_.write(bytes.data(), bytes.size());
    samples_ += static_cast<uint32_t>(count);
}

void WavWriter::finish() {
    if (!streamed_) {
        std::vector<uint8_t> h = wav_header(samples_, false);
        if (std::fseek(file_.stream(), 0, SEEK_SET) != 0)
            throw FileError("cannot write " + file_.path() + ": " + std::strerror(errno));
        file_.write(h.data(), h.size());
    }
    file_.commit();
}

// --- DRO ------------------------------------------------------------------------

DroWriter::DroWriter(const std::string& path) : file_(path) {
    std::memset(code_of_, NO_CODE, sizeof code_of_);
}

bool DroWriter::is_register(uint8_t reg) {
    if (reg >= 0x20 && reg < 0xA0) {  // operator registers: 18 a row, with gaps
        uint8_t slot = reg & 0x1F;
        return slot < 0x16 && (slot & 7) < 6;
    }
    if (reg >= 0xE0) return reg < 0xF6 && ((reg - 0xE0) & 7) < 6;
    return reg == 0x01 || reg == 0x02 || reg == 0x03 || reg == 0x04 || reg == 0x08 ||
           (reg >= 0xA0 && reg <= 0xA8) || (reg >= 0xB0 && reg <= 0xB8) || reg == 0xBD ||
           (reg >= 0xC0 && reg <= 0xC8);
}

void DroWriter::delay_to(emu::nanos t) {
    uint64_t ms = (t - start_) / 1'000'000;
    while (ms > ms_) {
        uint64_t gap = ms - ms_;
        // Short delays of 1..256 ms, long ones of 256..65536 in steps of 256.
        if (gap >= 256) {
            uint64_t n = std::min<uint64_t>(gap / 256, 256);
            pairs_.emplace_back(0xFF, static_cast<uint8_t>(n - 1));  // long delay, coded at the end
            ms_ += n * 256;
        } else {
            pairs_.emplace_back(0xFE, static_cast<uint8_t>(gap - 1));  // short delay
            ms_ += gap;
        }
    }
}

void DroWriter::port_write(emu::nanos t, uint16_t port, uint8_t value) {
    if (port == 0x388) index_ = value;
    if (port != 0x389 || !is_register(index_)) return;
    if (!started_) {
        started_ = true;
        start_ = t;
    }
    delay_to(t);
    if (code_of_[index_] == NO_CODE) {
        code_of_[index_] = static_cast<uint8_t>(codemap_.size());
        codemap_.push_back(index_);
    }
    pairs_.emplace_back(index_, value);
}

void DroWriter::finish(emu::Machine& m) {
    if (started_) delay_to(m.now());
    // The OPL2 has 123 registers: codes 0..122, and the two delay codes right
    // after them, all keep the bank bit (80h) clear.
    const uint8_t short_code = static_cast<uint8_t>(codemap_.size());
    const uint8_t long_code = static_cast<uint8_t>(short_code + 1);
    std::vector<uint8_t> out;
    out.insert(out.end(), {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L'});
    put16(out, 2);  // version 2.0
    put16(out, 0);
    put32(out, static_cast<uint32_t>(pairs_.size()));
    put32(out, static_cast<uint32_t>(ms_));
    out.push_back(0);  // hardware: OPL2
    out.push_back(0);  // format: register and value interleaved
    out.push_back(0);  // no compression
    out.push_back(short_code);
    out.push_back(long_code);
    out.push_back(static_cast<uint8_t>(codemap_.size()));
    out.insert(out.end(), codemap_.begin(), codemap_.end());
    // pairs_ holds registers, and 0xFE/0xFF for delays (no OPL2 register).
    for (auto [reg, value] : pairs_) {
        out.push_back(reg == 0xFE ? short_code : reg == 0xFF ? long_code : code_of_[reg]);
        out.push_back(value);
    }
    file_.write(out.data(), out.size());
    file_.commit();
}

}  // namespace host
