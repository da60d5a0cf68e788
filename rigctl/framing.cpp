#include "rigctl/framing.h"

#include <utility>

namespace zelkor::rigctl {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Any punctuation that names no command asks for an extended reply; all but
// '+' also name its separator.
bool IsModePrefix(char c) {
    const bool punctuation = (c >= '!' && c <= '/') || (c >= ':' && c <= '@') ||
                             (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
    return punctuation && c != '\\' && c != '#' && !FindShort(c);
}

}  // namespace

void CommandReader::Feed(const char* data, std::size_t length) {
    for (const char* end = data + length; !closed_ && data < end;) {
        const char* stop = data;
        while (stop < end && *stop != '\n' && *stop != '\r') ++stop;
        if (!overlong_) {
            partial_.append(data, std::size_t(stop - data));
            if (partial_.size() > kMaxLineBytes) {
                overlong_ = true;
                partial_.clear();
                partial_.shrink_to_fit();
            }
        }
        if (stop == end) break;
        data = stop + 1;
        // Blank lines (the LF of a CRLF ends one) hold nothing to run.
        if (overlong_) {
            lines_.push_back(std::nullopt);
            overlong_ = false;
        } else {
            bool blank = true;
            for (char c : partial_) blank = blank && IsSpace(c);
            if (!blank) lines_.push_back(partial_ + '\n');
            partial_.clear();
        }
    }
    Advance();
}

ParsedCommand CommandReader::Take() {
    ParsedCommand command = std::move(*next_);
    next_.reset();
    for (std::size_t i = 0; i < nextEnd_.line; ++i) lines_.pop_front();
    offset_ = nextEnd_.offset;
    if (!lines_.empty() && lines_.front() && offset_ == lines_.front()->size()) {
        lines_.pop_front();
        offset_ = 0;
    }
    Advance();
    return command;
}

void CommandReader::Close() {
    closed_ = true;
    next_.reset();
    lines_.clear();
    partial_.clear();
}

// Reads the command at the front of lines_ without consuming it: nothing
// while it is incomplete; *started tells whether anything but blanks and
// comments came before the end, *end where the command's text ends.
std::optional<ParsedCommand> CommandReader::Parse(bool* started, Position* end) const {
    ParsedCommand command;
    *started = false;
    Position at{0, offset_};
    auto atEnd = [&] { return at.line >= lines_.size(); };
    auto overlong = [&] { return !lines_[at.line]; };
    auto peek = [&] { return (*lines_[at.line])[at.offset]; };
    auto step = [&] {
        if (++at.offset == lines_[at.line]->size()) {
            ++at.line;
            at.offset = 0;
        }
    };
    auto dropLine = [&] {
        command = ParsedCommand{};
        command.overlong = true;
        *end = {at.line + 1, 0};
        return command;
    };
    // Past blanks, and past comments too while `comments`; false at the end
    // of what has come so far.
    auto skipSpace = [&](bool comments) {
        for (;;) {
            if (atEnd() || overlong()) return false;
            const char c = peek();
            if (IsSpace(c))
                step();
            else if (comments && c == '#')
                at = {at.line + 1, 0};  // a comment runs to the line end
            else
                return true;
        }
    };
    // A word up to the next blank, which the line's '\n' ends at the latest.
    auto word = [&] {
        const std::string& line = *lines_[at.line];
        std::size_t stop = at.offset;
        while (!IsSpace(line[stop])) ++stop;
        std::string text = line.substr(at.offset, stop - at.offset);
        at.offset = stop;
        return text;
    };

    for (;;) {
        if (!skipSpace(true)) {
            if (atEnd()) return std::nullopt;
            return dropLine();
        }
        if (!IsModePrefix(peek())) break;
        *started = true;
        command.prefixed = true;
        if (peek() != '+') command.separator = peek();
        step();
    }
    *started = true;
    if (peek() == '\\') {
        ++at.offset;
        command.def = FindLong(word());
    } else {
        command.def = FindShort(peek());
        step();
    }
    if (!command.def) {
        *end = at;
        return command;
    }
    const int wanted = command.def->arguments;
    if (wanted == kRestOfLine) {
        const std::string& rest = *lines_[at.line];
        const std::size_t stop = rest.size() - 1;
        command.arguments.push_back(rest.substr(at.offset, stop - at.offset));
        at.offset = stop;
    }
    for (int i = 0; i < wanted; ++i) {
        if (!skipSpace(false)) {
            if (atEnd()) return std::nullopt;
            return dropLine();
        }
        command.arguments.push_back(word());
    }
    *end = at;
    return command;
}

void CommandReader::Advance() {
    if (next_ || closed_) return;
    bool started = false;
    next_ = Parse(&started, &nextEnd_);
    if (next_) return;
    if (!started) {
        // Only blanks and comments so far.
        lines_.clear();
        offset_ = 0;
        return;
    }
    // A command still waiting for its arguments holds a few lines at most,
    // unless a client sends endless prefixes: refuse those as one long line.
    std::size_t held = 0;
    for (const auto& line : lines_) held += line ? line->size() : 0;
    if (held > 4 * kMaxLineBytes) {
        next_ = ParsedCommand{};
        next_->overlong = true;
        nextEnd_ = {lines_.size(), 0};
    }
}

}  // namespace zelkor::rigctl
