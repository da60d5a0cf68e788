// The command-line tool's commands: parsed whole before anything is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/link_options.h"
#include "device/profile.h"
#include "rigctl/server_options.h"

namespace zelkor {
class DeviceLink;
}

namespace zelkor::ctl {

enum class Verb { Status, Tune, BiasT, Lna, MixerGain, IfGain, IfFilter, Defaults, Bootloader, List, Save, Load };

struct Command {
    Verb verb = Verb::Status;
    std::uint32_t value = 0;
    std::string path;  // save, load
    Profile profile;   // load: read and checked before anything is sent
};

struct Invocation {
    bool simulate = false;
    bool trace = false;
    bool quiet = false;  // no log lines: results, and errors on standard error
    bool keepGoing = false;  // a failed command does not stop the ones after it
    LinkOptions link;    // --device, --correction
    std::vector<Command> commands;
    // `serve`: the network control port, run after any other commands.
    std::optional<rigctl::ServerOptions> serve;
};

// The parsed command line, or the one-line error for standard error.
struct ParseResult {
    std::optional<Invocation> invocation;
    std::string error;
    bool help = false;
    bool version = false;
};
ParseResult ParseArguments(const std::vector<std::string>& args);

extern const char kUsage[];

// The command as it was typed: "tune 145000", "bias-t on".
std::string Describe(const Command& command);

// Runs one command through the device link; true when every transaction
// found the receiver and got status 1. `status` and `list` leave what they
// print in *summary; `list` leaves its lines for standard error in *error
// when it found no receiver (the link's selector names).
bool RunCommand(DeviceLink& link, const Command& command, std::string* summary, std::string* error);

}  // namespace zelkor::ctl
