/*
 * Puts the receiver model behind a log and two optional files. Each report taken becomes a hex
 * line marked '>', each reply sent '<', each report sent unasked '~', and each note starts with
 * '#'. After every report, SaveState mirrors the model's state into a state file, replaced by
 * rename, and into a timeline of lines stamped with monotonic milliseconds. Each is written only
 * when the state differs from what that file last got. The rest is shared plumbing for the device
 * programs: option parsing, a stop flag set from signal handlers, and whole-file attribute reads
 * and writes. The order expected is: construct, Apply the options, then Take for each report and
 * LogSent for each reply that goes out.
 */
#include "harness/kernel/wire_receiver.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace zelkor::guest {
namespace {

// Atomic, so the store made in the signal handler is seen by the serving loop through
// StopRequested().
std::atomic<bool> g_stop{false};

void OnStop(int) { g_stop = true; }

// Base 0 accepts decimal, 0x hex and leading-0 octal. Null, empty, trailing text or out-of-range
// input give nullopt. For example, "0x10" with range 0..255 gives 16, and "12abc" gives nullopt.
std::optional<long> ParseLong(const char* text, long min, long max) {
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 0);
    if (*end || value < min || value > max) return std::nullopt;
    return value;
}

long long MonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 3 s and 250000000 ns give 3250 ms; the part below a millisecond is dropped.
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

WireReceiver::WireReceiver(const std::string& logPath)
    : log_(logPath.empty() ? stderr : std::fopen(logPath.c_str(), "a")) {
    // A log that fails to open falls back to standard error, so log_ is never null.
    if (!log_) log_ = stderr;
}

WireReceiver::~WireReceiver() {
    // Standard error is not owned here, so it is never closed.
    if (log_ != stderr) std::fclose(log_);
    if (timeline_) std::fclose(timeline_);
}

// Buffered: the line of a report taken goes out with its reply's, after
// the reply, which a real receiver would not hold up for a log either.
void WireReceiver::Line(char direction, const std::uint8_t* data, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    // Each byte becomes a space and two lowercase hex digits after the direction mark. For
    // example, '>' with 0x0A 0xFF gives "> 0a ff".
    std::string line(1, direction);
    for (std::size_t i = 0; i < length; ++i) {
        const char hex[3] = {' ', digits[data[i] >> 4], digits[data[i] & 15]};
        line.append(hex, 3);
    }
    line += '\n';
    // Not flushed here; the callers decide when the line goes out.
    std::fputs(line.c_str(), log_);
}

std::optional<Wire> WireReceiver::Take(const std::uint8_t* data, std::size_t length) {
    Line('>', data, length);
    // Counts every report, including those the model leaves unanswered.
    ++reportsTaken;
    auto reply = model.Answer(data, length);
    // The state is saved before the reply is returned, so the files already hold the new state
    // when the reply goes out.
    SaveState();
    // Flushed only when there is no reply. Otherwise the '>' line waits in the buffer until
    // LogSent flushes it together with the '<' line.
    if (!reply) std::fflush(log_);
    return reply;
}

void WireReceiver::LogSent(const std::uint8_t* data, std::size_t length) {
    Line('<', data, length);
    std::fflush(log_);
}

void WireReceiver::LogUnasked(const std::uint8_t* data, std::size_t length) {
    Line('~', data, length);
    std::fflush(log_);
}

void WireReceiver::KeepStateIn(const std::string& path) {
    statePath_ = path;
    // Clearing saved_ makes SaveState write the file now, even when the state equals what an
    // earlier path got.
    saved_.reset();
    SaveState();
}

void WireReceiver::KeepTimelineIn(const std::string& path) {
    // A timeline already open stays open, and a new path is then ignored. Clearing timed_ still
    // writes the current state again.
    if (!timeline_) timeline_ = std::fopen(path.c_str(), "a");
    timed_.reset();
    SaveState();
}

void WireReceiver::Mark(const char* event) {
    if (!timeline_) return;
    // The "#" after the stamp tells event lines from state lines.
    std::fprintf(timeline_, "%lld # %s\n", MonotonicMs(), event);
    std::fflush(timeline_);
}

void WireReceiver::Apply(const ServeOptions& options) {
    model.silent = options.silent;
    model.fixedStatus = options.status;
    model.echo = options.echo;
    if (!options.state.empty()) KeepStateIn(options.state);
    if (!options.timeline.empty() && !timeline_) KeepTimelineIn(options.timeline);
}

// Renamed into place, so a reader never sees half a file. Only when the
// settings changed: the write comes before the reply, and reads change
// nothing, so they do not even format it.
void WireReceiver::SaveState() const {
    // The timeline keeps its own record of what it last got, separate from the state file's.
    if (timeline_ && timed_ != model.state) {
        timed_ = model.state;
        const ReceiverState& st = model.state;
        std::fprintf(timeline_, "%lld frequency=%u if_filter=%u bias_t=%u lna=%u mixer_gain=%u if_gain=%u\n",
                     MonotonicMs(), unsigned(st.frequencyHz), unsigned(st.ifFilter), unsigned(st.biasT),
                     unsigned(st.lna), unsigned(st.mixerGain), unsigned(st.ifGain));
        std::fflush(timeline_);
    }
    if (statePath_.empty()) return;
    // When the state is unchanged, nothing is formatted or written.
    if (saved_ == model.state) return;
    const std::string text = model.state.Text();
    const std::string temporary = statePath_ + ".new";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file) return;
    std::fputs(text.c_str(), file);
    // The fclose result is checked because it flushes the buffered text. When the write or the
    // rename fails, saved_ stays as it was, so the next call tries again.
    const bool written = std::fclose(file) == 0;
    if (written && std::rename(temporary.c_str(), statePath_.c_str()) == 0) saved_ = model.state;
}

void WireReceiver::Note(const char* format, ...) {
    // Notes are flushed at once, unlike report lines.
    std::fputs("# ", log_);
    va_list args;
    va_start(args, format);
    std::vfprintf(log_, format, args);
    va_end(args);
    std::fputc('\n', log_);
    std::fflush(log_);
}

bool ParseServeOption(int argc, char** argv, int& i, ServeOptions& options, std::string& error) {
    const std::string arg = argv[i];
    // Reads the next argument and checks its range. It moves i past the argument only on success;
    // on failure it sets error and returns nullopt. For example, "--status 300" gives "--status
    // needs a number from 0 to 255".
    auto value = [&](long min, long max) -> std::optional<long> {
        const char* text = i + 1 < argc ? argv[i + 1] : nullptr;
        auto number = ParseLong(text, min, max);
        if (!number) error = arg + " needs a number from " + std::to_string(min) + " to " + std::to_string(max);
        else ++i;
        return number;
    };
    if (arg == "--silent") {
        options.silent = true;
    } else if (arg == "--log") {
        if (i + 1 >= argc) error = "--log needs a file";
        else options.log = argv[++i];
    } else if (arg == "--timeline") {
        if (i + 1 >= argc) error = "--timeline needs a file";
        else options.timeline = argv[++i];
    } else if (arg == "--state") {
        if (i + 1 >= argc) error = "--state needs a file";
        else options.state = argv[++i];
    } else if (arg == "--echo") {
        // A missing argument gives the same error as one that ParseEcho rejects.
        const auto echo = i + 1 < argc ? ParseEcho(argv[i + 1]) : std::nullopt;
        if (echo) {
            options.echo = *echo;
            ++i;
        } else {
            error = "--echo takes all, reads, none or noise";
        }
    } else if (arg == "--status") {
        if (auto v = value(0, 255)) options.status = std::uint8_t(*v);
    } else if (arg == "--unplug-after") {
        if (auto v = value(1, 1000000)) options.unplugAfter = int(*v);
    } else if (arg == "--replug-after-ms") {
        if (auto v = value(0, 60000)) options.replugAfterMs = int(*v);
    } else if (arg == "--lifetime") {
        if (auto v = value(1, 3600)) options.lifetimeS = int(*v);
    } else {
        // Unknown options leave i and error untouched.
        return false;
    }
    return true;
}

void InstallStopHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnStop;  // no SA_RESTART: blocking calls return EINTR
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // With SIGPIPE ignored, a write to a closed pipe returns an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() { return g_stop; }

bool WriteAttribute(const std::string& path, const std::string& value) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // One write call; anything short of the full value returns false, and the descriptor is closed
    // either way.
    const ssize_t written = ::write(fd, value.data(), value.size());
    ::close(fd);
    return written == static_cast<ssize_t>(value.size());
}

std::optional<std::string> ReadAttribute(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[256];
    // A single read of at most 256 bytes, so longer content is cut.
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (got < 0) return std::nullopt;
    std::string text(buffer, std::size_t(got));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace zelkor::guest
