// Line framing and parsing: a client's bytes in, its commands out one at a
// time, split as the daemon splits them. Nothing is run here.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "rigctl/commands.h"

namespace zelkor::rigctl {

struct ParsedCommand {
    const CommandDef* def = nullptr;  // nullptr: not a command
    bool overlong = false;            // stands for a line beyond kMaxLineBytes
    std::vector<std::string> arguments;
    bool prefixed = false;            // asked for an extended reply
    std::optional<char> separator;    // the last prefix that names one
};

// A line may hold several commands ("fmv", "F 145000000 f"); a command's
// arguments may follow on later lines, as the daemon allows. CR, LF and
// CRLF all end a line; `#` starts a comment.
class CommandReader {
public:
    // Buffers received bytes; only complete lines yield commands. The buffer
    // grows with whatever the client sends: feed more once HasCommand() is
    // false. Ignored once closed.
    void Feed(const char* data, std::size_t length);
    // A complete command is waiting.
    bool HasCommand() const { return next_.has_value(); }
    // The waiting one; only while HasCommand().
    const ParsedCommand& Next() const { return *next_; }
    // Consumes the waiting one and parses the command after it.
    ParsedCommand Take();
    // Drops everything held and takes nothing more.
    void Close();
    bool Closed() const { return closed_; }

private:
    struct Position {
        std::size_t line = 0;    // index into lines_
        std::size_t offset = 0;  // byte in that line
    };
    void Advance();
    std::optional<ParsedCommand> Parse(bool* started, Position* end) const;

    std::string partial_;  // the line being received
    bool overlong_ = false;
    // Complete lines not yet consumed (their line ends turned into '\n');
    // nothing for a line beyond kMaxLineBytes. Only the front is partly
    // consumed, up to offset_.
    std::deque<std::optional<std::string>> lines_;
    std::size_t offset_ = 0;
    std::optional<ParsedCommand> next_;
    Position nextEnd_;  // where the waiting command's text ends
    bool closed_ = false;
};

}  // namespace zelkor::rigctl
