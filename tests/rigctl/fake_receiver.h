// A receiver that answers at once as told, and one conversation with a
// fresh session over it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rigctl/protocol.h"
#include "rigctl/session.h"

namespace zelkor::rigctl {

class FakeReceiver final : public Receiver {
public:
    int GetFrequency(std::uint32_t* hertz) override {
        ++reads;
        if (code == RIG_OK) *hertz = frequencyHz;
        return code;
    }
    int SetFrequency(std::uint32_t kilohertz) override {
        tuned.push_back(kilohertz);
        return code;
    }
    std::uint32_t frequencyHz = 145000000;
    int code = RIG_OK;
    int reads = 0;
    std::vector<std::uint32_t> tuned;
};

// Feeds the chunks to one session and runs every command they complete.
inline std::string Converse(FakeReceiver& receiver, const std::vector<std::string>& chunks,
                            bool* open = nullptr) {
    Session session(receiver);
    std::string out;
    bool stillOpen = true;
    for (const std::string& chunk : chunks) stillOpen = FeedAndRun(session, chunk.data(), chunk.size(), &out);
    if (open) *open = stillOpen;
    return out;
}

}  // namespace zelkor::rigctl
