// One connection's conversation in the line protocol of the rig-control
// library's network daemon, as far as a receive-only radio with one tuning
// knob can honour it, reply for reply as that daemon words it. No sockets
// here: bytes in, reply text out.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "rigctl/framing.h"
#include "rigctl/protocol.h"

namespace zelkor::rigctl {

// The server feeds what it receives, then runs the waiting commands one at
// a time, so each reply can go out as soon as its command is done and a
// client that hangs up leaves nothing behind to run.
class Session {
public:
    // Hears each command answered with an error without the receiver being
    // asked (an argument out of range, something this receiver cannot do):
    // the command as the client may have typed it, and the reply's code.
    using Refused = std::function<void(const std::string& command, int code)>;
    explicit Session(Receiver& receiver, Refused refused = {})
        : receiver_(receiver), refused_(std::move(refused)) {}

    // Buffers received bytes (see CommandReader::Feed); returns at once.
    void Feed(const char* data, std::size_t length) { reader_.Feed(data, length); }
    // A complete command is waiting and the client has not quit.
    bool HasCommand() const { return reader_.HasCommand(); }
    // The waiting command will touch the receiver (worth a turn at the
    // device lock); false when none is waiting.
    bool NextNeedsReceiver() const;
    // Runs the waiting command and appends its reply to *out; a receiver
    // command takes one transaction. Returns false once the client quit;
    // nothing after its quit is ever run.
    bool RunNext(std::string* out);
    bool Closed() const { return reader_.Closed(); }

private:
    Receiver& receiver_;
    Refused refused_;
    CommandReader reader_;
    // The daemon keeps the response mode of `\chk_vfo` for the command after
    // it; clients written against it see the same here.
    bool extended_ = false;
    char separator_ = '\n';
};

}  // namespace zelkor::rigctl
