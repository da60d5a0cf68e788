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

// Feeds the bytes and runs every command they complete, appending the
// replies to *out, as the server does without its receiver thread; false
// once the client quit.
inline bool FeedAndRun(Session& session, const char* data, std::size_t length, std::string* out) {
    session.Feed(data, length);
    while (session.HasCommand()) session.RunNext(out);
    return !session.Closed();
}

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
