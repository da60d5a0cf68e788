// The command table: every command of the daemon, one row each, so that a
// line splits into commands as it does there and each reply carries the
// daemon's name for it. A row without a handler is "not available" here.
#pragma once

#include <string>
#include <vector>

#include "rigctl/protocol.h"

namespace zelkor::rigctl {

// What the receiver answers where it has nothing to set: one mode with one
// passband, one VFO, one level it can read (at a fixed value), its name.
constexpr char kModeName[] = "FM";
constexpr int kPassbandHz = 15000;
constexpr char kVfoName[] = "VFOA";
constexpr char kReadableLevel[] = "STRENGTH";
constexpr char kModelName[] = "Zelkor receiver";

// One value of a get-style reply; the label shows only in extended replies.
struct Value {
    std::string label;
    std::string text;
    // The daemon ends some values with a line break whatever separator the
    // client chose; multi-line blocks among them.
    bool lineBreak = false;
};

struct Outcome {
    int code = RIG_OK;
    std::vector<Value> values;  // empty for set-style commands
};

using Arguments = std::vector<std::string>;
// Runs one command; a receiver command is one transaction (about 2 s at
// most), every other one returns at once.
using Handler = Outcome (*)(Receiver& receiver, const Arguments& args);

enum CommandFlag : unsigned {
    kNoFlags = 0,
    kTouchesReceiver = 1u << 0,  // worth a turn at the device lock
    kAlwaysReports = 1u << 1,    // "RPRT 0" ends even the plain reply
    kChecksVfo = 1u << 2,        // one line, no header, no report; lends its response mode on
    kQuits = 1u << 3,            // ends the connection
};

constexpr int kRestOfLine = -1;

struct CommandDef {
    char shortName;        // 0: reachable by its long name only
    const char* longName;  // nullptr: reachable by its short name only
    int arguments;         // or kRestOfLine
    Handler run;           // nullptr: not available on this receiver
    unsigned flags = kNoFlags;

    bool Has(CommandFlag flag) const { return (flags & flag) != 0; }
};

// The handlers of `\dump_state` and `\dump_caps`: the capability blocks in
// the daemon's layout, each "can it" in them taken from this table
// (capabilities.cpp). Built once; return at once after that.
Outcome DumpState(Receiver& receiver, const Arguments& args);
Outcome DumpCaps(Receiver& receiver, const Arguments& args);

// The row a name reaches; nullptr for none.
const CommandDef* FindShort(char name);
const CommandDef* FindLong(const std::string& name);

// The command of this long name does something here rather than answer
// "not available"; false for a name the table lacks.
bool Available(const char* longName);

}  // namespace zelkor::rigctl
