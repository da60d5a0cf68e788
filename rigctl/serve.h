// zelkor-ctl's `serve`: the network control port as a program runs it.
#pragma once

#include "rigctl/server_options.h"

namespace zelkor {
class DeviceLink;
}

namespace zelkor::rigctl {

// Listens, announces the address on standard error and serves until SIGINT
// or SIGTERM (Ctrl+C or Ctrl+Break on Windows); a second one ends the
// process at once. Returns the exit status: 1 at once when it cannot
// listen, else 0 within a second of the request (at most the receiver
// command under way is finished). Every receiver access goes through `link`.
int Serve(DeviceLink& link, const ServerOptions& options);

}  // namespace zelkor::rigctl
