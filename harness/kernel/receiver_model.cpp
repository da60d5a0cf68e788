/*
 * Implements the receiver model from the report protocol. Answer copies up to 64 request bytes
 * into a zeroed buffer, lets Decode validate the command and fill read data against a copy of the
 * state, and commits that copy only when the command succeeded and no fixed status other than kOk
 * is set. Preview runs the same decode on scratch state and commits nothing. Restart puts back the
 * power-on values after the bootloader.
 */
#include "harness/kernel/receiver_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zelkor::guest {
namespace {

// Inclusive bounds for a frequency write; anything outside is refused and leaves the state
// untouched.
constexpr std::uint32_t kLowestHz = 100000u;
constexpr std::uint32_t kHighestHz = 2500000000u;
constexpr std::uint16_t kHighestIfGain = 59;
constexpr std::uint8_t kHighestIfFilter = 7;
constexpr std::uint8_t kHighestRfFilter = 10;

// Chooses, under the Reads habit, whether reply byte 1 carries the command code.
bool IsRead(std::uint8_t command) {
    switch (command) {
    case code::kGetFrequency:
    case code::kGetLna:
    case code::kGetRfFilter:
    case code::kGetMixerGain:
    case code::kGetIfGain:
    case code::kGetIfFilter:
    case code::kGetBiasT: return true;
    default: return false;
    }
}

// Assembles four bytes low first: 00 E1 F5 05 gives 0x05F5E100, which is 100000000 Hz.
std::uint32_t Little32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

bool ReceiverState::operator==(const ReceiverState& o) const {
    return frequencyHz == o.frequencyHz && rfFilter == o.rfFilter && ifFilter == o.ifFilter && biasT == o.biasT &&
           lna == o.lna && mixerGain == o.mixerGain && ifGain == o.ifGain;
}

std::string ReceiverState::Text() const {
    char text[200];
    std::snprintf(text, sizeof text,
                  "frequency=%u\nrf_filter=%u\nif_filter=%u\nbias_t=%u\nlna=%u\nmixer_gain=%u\nif_gain=%u\n",
                  unsigned(frequencyHz), unsigned(rfFilter), unsigned(ifFilter), unsigned(biasT), unsigned(lna),
                  unsigned(mixerGain), unsigned(ifGain));
    return text;
}

std::optional<Echo> ParseEcho(const std::string& word) {
    if (word == "all") return Echo::All;
    if (word == "reads") return Echo::Reads;
    if (word == "none") return Echo::None;
    if (word == "noise") return Echo::Noise;
    return std::nullopt;
}

const char* EchoName(Echo echo) {
    switch (echo) {
    case Echo::All: return "all";
    case Echo::Reads: return "reads";
    case Echo::None: return "none";
    case Echo::Noise: return "noise";
    }
    return "?";
}

// Its own band plan: two amateur bands of their own, then wide bands.
std::uint8_t ReceiverModel::RfFilterFor(std::uint32_t hertz) {
    struct Band {
        std::uint32_t from, below;
        std::uint8_t filter;
    };
    // The first matching band wins, so the two narrow bands must come before the wide ones: 145
    // MHz gets 7 rather than 6, and 435 MHz gets 9 rather than 8. Anything from 875 MHz up falls
    // through to 10.
    static const Band kBands[] = {
        {144000000u, 146000000u, 7}, {430000000u, 440000000u, 9}, {0, 4000000u, 0},
        {4000000u, 8000000u, 1},     {8000000u, 16000000u, 2},    {16000000u, 32000000u, 3},
        {32000000u, 75000000u, 4},   {75000000u, 125000000u, 5},  {125000000u, 250000000u, 6},
        {250000000u, 875000000u, 8},
    };
    for (const Band& band : kBands)
        if (hertz >= band.from && hertz < band.below) return band.filter;
    return 10;
}

bool ReceiverModel::Decode(std::uint8_t command, const std::uint8_t* p, ReceiverState& s, Wire& reply) const {
    std::uint8_t* data = reply.data() + kDataAt;
    // A flag write takes only 0 or 1 in payload byte 0; 2 or more refuses the command.
    auto flag = [&](std::uint8_t& field) {
        if (p[0] > 1) return false;
        field = p[0];
        return true;
    };
    switch (command) {
    case code::kSetFrequency: {
        const std::uint32_t hertz = Little32(p);
        if (hertz < kLowestHz || hertz > kHighestHz) return false;
        s.frequencyHz = hertz;
        // A frequency write also chooses the RF filter, replacing any filter set before it.
        s.rfFilter = RfFilterFor(hertz);
        return true;
    }
    case code::kSetLna: return flag(s.lna);
    case code::kSetMixerGain: return flag(s.mixerGain);
    case code::kSetBiasT: return flag(s.biasT);
    case code::kSetRfFilter:
        if (p[0] > kHighestRfFilter) return false;
        s.rfFilter = p[0];
        return true;
    case code::kSetIfFilter:
        if (p[0] > kHighestIfFilter) return false;
        s.ifFilter = p[0];
        return true;
    case code::kSetIfGain: {
        // Two payload bytes, low first: 3B 00 is 59 and accepted, while any nonzero high byte is
        // over the limit and refused.
        const std::uint16_t step = std::uint16_t(p[0] | p[1] << 8);
        if (step > kHighestIfGain) return false;
        s.ifGain = step;
        return true;
    }
    case code::kGetFrequency:
        for (int i = 0; i < 4; ++i) data[i] = std::uint8_t(s.frequencyHz >> (8 * i));
        return true;
    case code::kGetLna: data[0] = s.lna; return true;
    case code::kGetRfFilter: data[0] = s.rfFilter; return true;
    case code::kGetMixerGain: data[0] = s.mixerGain; return true;
    case code::kGetIfGain: data[0] = std::uint8_t(s.ifGain); return true;
    case code::kGetIfFilter: data[0] = s.ifFilter; return true;
    case code::kGetBiasT: data[0] = s.biasT; return true;
    // Accepted here with no state change; Answer marks the bootloader itself once the command is
    // carried out.
    case code::kBootloader: return true;
    default: return false;
    }
}

std::uint8_t ReceiverModel::OpenByte(std::uint8_t command) {
    switch (echo) {
    case Echo::All: return command;
    case Echo::Reads: return IsRead(command) ? command : 0;
    case Echo::None: return 0;
    // An xorshift step on noise_, so each reply under Noise advances the sequence.
    case Echo::Noise:
        noise_ ^= noise_ << 13;
        noise_ ^= noise_ >> 17;
        noise_ ^= noise_ << 5;
        return std::uint8_t(noise_);
    }
    return 0;
}

std::optional<Wire> ReceiverModel::Preview(const std::uint8_t* data, std::size_t length) const {
    Wire request = {}, reply = {};
    std::memcpy(request.data(), data, std::min(length, request.size()));
    ReceiverState scratch = state;
    const bool done = Decode(request[kCodeAt], request.data() + kPayloadAt, scratch, reply);
    const std::uint8_t command = request[kCodeAt];
    // Repeats OpenByte's choice without touching noise_, so a preview under Noise carries 0 in
    // byte 1.
    reply[kOpenByteAt] = echo == Echo::All || (echo == Echo::Reads && IsRead(command)) ? command : 0;
    // The status depends on the decode alone; fixedStatus and silent have no effect here.
    reply[kStatusAt] = done ? kOk : 0;
    return reply;
}

std::optional<Wire> ReceiverModel::Answer(const std::uint8_t* data, std::size_t length) {
    // Returns no reply at all, so the caller has nothing to send.
    if (silent || inBootloader) return std::nullopt;
    Wire request = {}, reply = {};
    std::memcpy(request.data(), data, std::min(length, request.size()));
    const std::uint8_t command = request[kCodeAt];
    ReceiverState next = state;
    const bool done = Decode(command, request.data() + kPayloadAt, next, reply);
    // A fixed status of kOk still carries commands out; a refused decode never does.
    const bool carriedOut = done && (!fixedStatus || *fixedStatus == kOk);
    if (carriedOut) {
        state = next;
        if (command == code::kBootloader) inBootloader = true;
    }
    // A forced failure status clears any read data that Decode wrote, so the reply carries no
    // values.
    if (fixedStatus && *fixedStatus != kOk) std::fill(reply.begin() + kDataAt, reply.end(), 0);
    reply[kOpenByteAt] = OpenByte(command);
    // A fixed status overrides the decode result, so even an unknown command is answered with it.
    reply[kStatusAt] = fixedStatus ? *fixedStatus : (done ? kOk : 0);
    return reply;
}

// Only the state, the bootloader flag and perhaps echo change; silent, fixedStatus and the noise
// sequence stay as they were.
void ReceiverModel::Restart(std::optional<Echo> newEcho) {
    state = ReceiverState{};
    inBootloader = false;
    if (newEcho) echo = *newEcho;
}

}  // namespace zelkor::guest
