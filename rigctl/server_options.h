// How the network control port serves: the one set of options that
// zelkor-ctl's `serve` parses and the server runs with.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "device/profile.h"

namespace zelkor::rigctl {

struct ServerOptions {
    std::string host = "127.0.0.1";  // loopback: strangers must not retune the receiver
    std::uint16_t port = 4532;       // 0: any free port (see Server::Address)
    std::FILE* log = stdout;         // connections and failures; nullptr: quiet
    // Every transaction's log lines too, not only those of one that failed.
    bool logTransactions = false;
    // A connection that sends and takes nothing for this long is closed;
    // zero keeps idle connections open.
    std::chrono::milliseconds idleLimit = std::chrono::minutes(10);
    // Connections held at once; one more closes the one idle longest.
    std::size_t maxClients = 256;
    // Applied at the start and whenever the receiver comes back after it
    // was gone, with the last frequency a client set in place of its own.
    std::optional<Profile> restore;
    std::string restoreFrom;  // the file it came from, for the log
};

}  // namespace zelkor::rigctl
