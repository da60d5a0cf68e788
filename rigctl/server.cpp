#include "rigctl/server.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>

#include "device/discovery.h"
#include "device/link.h"
#include "device/profile.h"
#include "device/status_log.h"
#include "rigctl/later.h"
#include "rigctl/session.h"

namespace zelkor::rigctl {
namespace {

// A client that stops reading holds at most this much of its replies here;
// its commands wait until it reads.
constexpr std::size_t kOutputLimit = 64 * 1024;
// Bytes taken from a socket at once; the session holds no more than one
// such chunk of commands not yet run.
constexpr std::size_t kReadChunk = 4096;
// With --restore: how often the receiver is looked for while no client
// asks for it (it is also looked for before each client's receiver
// command), so that one back is restored well within 2 s; and how soon a
// restore that failed on a receiver still there is tried again.
constexpr auto kWatchEvery = std::chrono::milliseconds(100);
constexpr auto kRestoreRetry = std::chrono::seconds(1);
// A failed transaction returns within 1.75 s of its start; a command that
// had to wait longer than this for its turn could not be answered within
// 2 s of its request.
constexpr auto kLongestWaitBehindFailure = std::chrono::milliseconds(250);

// The library's words for the codes a refusal carries.
std::string Meaning(int code) {
    switch (code) {
    case RIG_EINVAL: return " (invalid argument)";
    case RIG_EPROTO: return " (protocol error)";
    case RIG_ENAVAIL: return " (not available)";
    default: return "";
    }
}

std::string Describe(std::chrono::milliseconds span) {
    const auto ms = span.count();
    return ms % 1000 ? std::to_string(ms) + " ms" : std::to_string(ms / 1000) + " s";
}

}  // namespace

// A client's status-log lines, one printed line each, behind its address:
// printed as they come, or kept for the server to print if the transaction
// fails.
class Server::PrefixedLog final : public LogView {
public:
    using Printer = std::function<void(const std::string&)>;
    PrefixedLog(std::string prefix, Printer print, bool everyLine)
        : prefix_(std::move(prefix)), print_(std::move(print)), everyLine_(everyLine) {}
    void Clear() override { kept_.clear(); }
    void Append(const std::wstring& text) override {
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find(L"\r\n", start);
            if (end == std::wstring::npos) end = text.size();
            if (end > start) {
                std::string line;
                for (std::size_t i = start; i < end; ++i)
                    line += text[i] < 0x80 ? char(text[i]) : '?';
                if (everyLine_) print_(prefix_ + " " + line);
                else kept_.push_back(std::move(line));
            }
            start = end + 2;
        }
    }
    // The lines of the transaction under way, without the prefix.
    const std::vector<std::string>& Kept() const { return kept_; }
    const std::string& Prefix() const { return prefix_; }

private:
    std::string prefix_;
    Printer print_;
    bool everyLine_;
    std::vector<std::string> kept_;
};

// What the receiver thread keeps of every client's receiver commands: the
// last frequency a client set, so that a restore puts back that one rather
// than the profile's, and how the last command ended. A command that
// waited its turn behind a failure is answered with that failure at once
// (see Work).
struct Server::Turns {
    std::optional<std::uint32_t> lastKhz;
    int lastCode = RIG_OK;
    bool answerLastFailure = false;
};

class Server::TuneRecorder final : public Receiver {
public:
    TuneRecorder(Receiver& inner, Turns& shared) : inner_(inner), shared_(shared) {}
    int GetFrequency(std::uint32_t* hertz) override {
        if (shared_.answerLastFailure) return shared_.lastCode;
        return shared_.lastCode = inner_.GetFrequency(hertz);
    }
    int SetFrequency(std::uint32_t kilohertz) override {
        if (shared_.answerLastFailure) return shared_.lastCode;
        shared_.lastCode = inner_.SetFrequency(kilohertz);
        if (shared_.lastCode == RIG_OK) shared_.lastKhz = kilohertz;
        return shared_.lastCode;
    }

private:
    Receiver& inner_;
    Turns& shared_;
};

struct Server::Connection : std::enable_shared_from_this<Connection> {
    using Finished = std::function<void(const PrefixedLog& view, bool succeeded)>;
    using Refused = std::function<void(const std::string& peer, const std::string& command, int code)>;
    // Without `print`, nothing is logged; without `finished`, every line is
    // printed as it comes.
    Connection(net::Socket s, std::string who, DeviceLink& link, TurnLock& lock, PrefixedLog::Printer print,
               Finished finished, Refused refused, Turns& turns)
        : socket(std::move(s)),
          peer(std::move(who)),
          view(peer, print, !finished),
          receiver(link, lock, print ? &view : nullptr,
                   finished ? DeviceReceiver::Done([this, finished](bool ok) { finished(view, ok); })
                            : DeviceReceiver::Done()),
          tuned(receiver, turns),
          session(tuned, refused ? Session::Refused([this, refused](const std::string& command, int code) {
                                        refused(peer, command, code);
                                    })
                                  : Session::Refused()) {}

    net::Socket socket;
    std::string peer;
    PrefixedLog view;
    DeviceReceiver receiver;
    TuneRecorder tuned;  // run on the receiver thread only, as the restore is
    Session session;
    std::string output;       // replies not yet sent
    std::string workReply;    // the receiver thread's reply, while busy
    bool busy = false;        // the receiver thread owns the session
    Clock::time_point queuedAt;  // when its receiver command was handed over
    bool ended = false;       // the client sent all it will send
    bool closed = false;
    Clock::time_point lastActive = Clock::now();

    bool WantsToRead() const {
        return !ended && !busy && !session.Closed() && !session.HasCommand() &&
               output.size() < kOutputLimit;
    }
};

Server::Server(DeviceLink& link, ServerOptions options)
    : link_(link), options_(std::move(options)), turns_(std::make_unique<Turns>()) {}

Server::~Server() = default;

bool Server::Listen(std::string* error) {
    if (!wakerOpen_) wakerOpen_ = waker_.Open(error);
    return wakerOpen_ && net::Listen(options_.host, options_.port, &listener_, error);
}

std::string Server::Address() const { return net::LocalAddress(listener_); }

void Server::Stop() {
    stopping_ = true;
    if (wakerOpen_) waker_.Notify();
}

void Server::Print(const std::string& line) {
    if (!options_.log) return;
    std::lock_guard<std::mutex> guard(printLock_);
    std::fprintf(options_.log, "%s\n", line.c_str());
    std::fflush(options_.log);
}

bool Server::Repeats(const std::vector<std::string>& lines) {
    std::lock_guard<std::mutex> guard(repeatLock_);
    if (lines == lastFailure_) return true;
    lastFailure_ = lines;
    return false;
}

void Server::TransactionDone(const PrefixedLog& view, bool succeeded) {
    // A receiver left unplugged under a polling client would fail every
    // second: the same failure is told once until something succeeds.
    if (succeeded) {
        std::lock_guard<std::mutex> guard(repeatLock_);
        lastFailure_.clear();
        return;
    }
    if (Repeats(view.Kept())) return;
    for (const std::string& line : view.Kept()) Print(view.Prefix() + " " + line);
}

void Server::LogRefusal(const std::string& peer, const std::string& command, int code) {
    // A client told "RPRT -1" may show nothing of why; the log says what it asked.
    const std::string line = "refused " + command + ": RPRT " + std::to_string(code) + Meaning(code);
    if (!options_.logTransactions && Repeats({line})) return;
    Print(peer + " " + line);
}

void Server::Run() {
    if (!listener_.Valid()) return;
    std::thread worker([this] { Work(); });
    std::vector<net::PollFd> fds;
    std::vector<ConnectionPtr> polled;
    while (!stopping_) {
        const auto now = Clock::now();
        CloseIdle(now);
        fds.clear();
        polled.clear();
        fds.push_back({waker_.Get(), net::kPollIn, 0});
        // Out of descriptors, the listener rests rather than wake the loop
        // for a connection it cannot take.
        fds.push_back({listener_.Get(), short(now < acceptPausedUntil_ ? 0 : net::kPollIn), 0});
        for (const ConnectionPtr& c : connections_) {
            const short events =
                short((c->WantsToRead() ? net::kPollIn : 0) | (c->output.empty() ? 0 : net::kPollOut));
            // One with nothing to do is still watched, so that a client's
            // reset closes it at once; not once it has half closed, nor
            // where a half close would wake every wait.
            if (!events && (c->ended || net::kHalfCloseWakesEveryPoll)) continue;
            fds.push_back({c->socket.Get(), events, 0});
            polled.push_back(c);
        }
        const int ready = net::Poll(fds.data(), fds.size(), PollTimeoutMs(now));
        if (stopping_) break;
        if (ready <= 0) continue;
        if (fds[0].revents) {
            waker_.Drain();
            TakeFinished();
        }
        for (std::size_t i = 0; i < polled.size(); ++i) {
            const short revents = fds[i + 2].revents;
            Connection& c = *polled[i];
            if (c.closed || !revents) continue;
            if (revents & net::kPollError) {
                Close(c, "disconnected");
                continue;
            }
            if (revents & (net::kPollIn | net::kPollHangUp)) {
                if (c.WantsToRead()) {
                    ReadFrom(c);
                } else if (revents & net::kPollHangUp) {
                    Close(c, "disconnected");
                    continue;
                }
            }
            if (!c.closed && (revents & net::kPollOut)) Flush(c);
            if (!c.closed) Advance(c);
        }
        Sweep();
        if (fds[1].revents) AcceptWaiting();
    }

    {
        std::lock_guard<std::mutex> guard(workLock_);
        workerStop_ = true;
        waiting_.clear();
    }
    workReady_.notify_all();
    // Waits for the one receiver command under way, if any.
    worker.join();
    listener_.Close();
    for (const ConnectionPtr& c : connections_) Close(*c, "disconnected");
    connections_.clear();
    finished_.clear();
}

int Server::PollTimeoutMs(Clock::time_point now) const {
    // Finished receiver work arrives through the waker; the timeout only
    // serves the idle limit and a resting listener.
    auto first = now < acceptPausedUntil_ ? acceptPausedUntil_ : Clock::time_point::max();
    if (options_.idleLimit.count() > 0)
        for (const ConnectionPtr& c : connections_)
            if (!c->busy) first = std::min(first, Later(c->lastActive, options_.idleLimit));
    if (first == Clock::time_point::max()) return -1;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(first - now).count() + 1;
    return int(std::clamp<long long>(wait, 0, 60 * 1000));
}

void Server::CloseIdle(Clock::time_point now) {
    if (options_.idleLimit.count() <= 0) return;
    for (const ConnectionPtr& c : connections_)
        if (!c->busy && now - c->lastActive >= options_.idleLimit)
            Close(*c, "closed: idle for " + Describe(options_.idleLimit));
    Sweep();
}

bool Server::MakeRoom() {
    return connections_.size() < options_.maxClients || CloseIdleLongest();
}

bool Server::CloseIdleLongest() {
    // One waiting for the receiver is not idle.
    ConnectionPtr oldest;
    for (const ConnectionPtr& c : connections_)
        if (!c->busy && (!oldest || c->lastActive < oldest->lastActive)) oldest = c;
    if (!oldest) return false;
    Close(*oldest, "closed: idle longest while the server is full");
    Sweep();
    return true;
}

void Server::AcceptWaiting() {
    // A bounded batch, so that a flood of connections cannot starve the
    // clients already served.
    for (int i = 0; i < 64; ++i) {
        net::Socket socket;
        std::string peer;
        const net::AcceptResult result = net::Accept(listener_, &socket, &peer);
        if (result == net::AcceptResult::NoneWaiting) return;
        if (result == net::AcceptResult::OutOfHandles) {
            // The idle longest gives way; with none, the backlog waits.
            if (!CloseIdleLongest()) acceptPausedUntil_ = Later(Clock::now(), std::chrono::milliseconds(100));
            return;
        }
        if (result != net::AcceptResult::Accepted) return;
        if (!MakeRoom()) continue;  // everyone is waiting for the receiver: refused
        PrefixedLog::Printer print;
        Connection::Finished finished;
        Connection::Refused refused;
        if (options_.log) {
            print = [this](const std::string& line) { Print(line); };
            refused = [this](const std::string& who, const std::string& command, int code) {
                LogRefusal(who, command, code);
            };
        }
        if (options_.log && !options_.logTransactions)
            finished = [this](const PrefixedLog& view, bool ok) { TransactionDone(view, ok); };
        connections_.push_back(std::make_shared<Connection>(std::move(socket), peer, link_, deviceLock_,
                                                            std::move(print), std::move(finished),
                                                            std::move(refused), *turns_));
        Print(peer + " connected");
    }
}

void Server::ReadFrom(Connection& c) {
    char buffer[kReadChunk];
    const long n = net::Receive(c.socket, buffer, sizeof buffer);
    if (n == net::kWouldBlock) return;
    if (n == net::kBroken) {
        Close(c, "disconnected");
        return;
    }
    c.lastActive = Clock::now();
    if (n == 0) {
        // Half closed: what it sent is still answered.
        c.ended = true;
        return;
    }
    c.session.Feed(buffer, std::size_t(n));
}

void Server::Advance(Connection& c) {
    while (!c.closed && !c.busy && c.output.size() < kOutputLimit && c.session.HasCommand()) {
        if (c.session.NextNeedsReceiver()) {
            c.busy = true;
            c.queuedAt = Clock::now();
            {
                std::lock_guard<std::mutex> guard(workLock_);
                waiting_.push_back(c.shared_from_this());
            }
            workReady_.notify_one();
            return;
        }
        c.session.RunNext(&c.output);
        Flush(c);
    }
    if (c.closed || c.busy) return;
    const bool done = c.session.Closed() || (c.ended && !c.session.HasCommand());
    if (done && c.output.empty()) Close(c, "disconnected");
}

void Server::Flush(Connection& c) {
    std::size_t sent = 0;
    while (sent < c.output.size()) {
        const long n = net::Send(c.socket, c.output.data() + sent, c.output.size() - sent);
        if (n == net::kWouldBlock) break;
        if (n == net::kBroken) {
            // Gone: whatever it asked for and is still queued is dropped.
            Close(c, "disconnected");
            return;
        }
        sent += std::size_t(n);
        c.lastActive = Clock::now();
    }
    c.output.erase(0, sent);
}

// Marks it closed; it leaves connections_ at the next Sweep.
void Server::Close(Connection& c, const std::string& why) {
    if (c.closed) return;
    c.closed = true;
    c.socket.Close();
    c.output.clear();
    if (c.busy) {
        // Still queued: dropped here. Under way: its reply is dropped when
        // it comes back.
        std::lock_guard<std::mutex> guard(workLock_);
        waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                      [&](const ConnectionPtr& p) { return p.get() == &c; }),
                       waiting_.end());
    }
    Print(c.peer + " " + why);
}

void Server::Sweep() {
    connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                      [](const ConnectionPtr& c) { return c->closed; }),
                       connections_.end());
}

void Server::TakeFinished() {
    std::vector<ConnectionPtr> done;
    {
        std::lock_guard<std::mutex> guard(workLock_);
        done.swap(finished_);
    }
    for (const ConnectionPtr& c : done) {
        c->busy = false;
        if (c->closed) continue;
        c->output += c->workReply;
        c->workReply.clear();
        Flush(*c);
        Advance(*c);
    }
}

void Server::Work() {
    for (;;) {
        ConnectionPtr c;
        {
            std::unique_lock<std::mutex> guard(workLock_);
            const auto ready = [&] { return workerStop_ || !waiting_.empty(); };
            if (options_.restore) workReady_.wait_until(guard, nextWatch_, ready);
            else workReady_.wait(guard, ready);
            if (workerStop_) return;
            // One command per turn: a client with a long pipeline goes to
            // the back after each, behind everyone else who asked.
            if (!waiting_.empty()) {
                c = waiting_.front();
                waiting_.pop_front();
            }
        }
        // Between two commands, never beside a transaction; before a
        // client's, so that a receiver just back gets its profile first.
        if (options_.restore && (c || Clock::now() >= nextWatch_)) WatchForReturn(Clock::now());
        if (!c) continue;
        // A failed transaction can take 1.75 s: one more after it would
        // answer its client past 2 s of the request. A command that waited
        // behind a failure gets that failure at once, without the receiver.
        turns_->answerLastFailure =
            turns_->lastCode != RIG_OK && Clock::now() - c->queuedAt > kLongestWaitBehindFailure;
        c->session.RunNext(&c->workReply);
        turns_->answerLastFailure = false;
        {
            std::lock_guard<std::mutex> guard(workLock_);
            finished_.push_back(c);
        }
        waker_.Notify();
    }
}

void Server::WatchForReturn(Clock::time_point now) {
    nextWatch_ = Later(now, kWatchEvery);
    const std::vector<HidInterfaceInfo> found = FindReceivers(link_.Backend(), HARDWARE_ID_PATTERN, link_.Selector());
    if (found.empty()) {
        // Gone, or in its bootloader: whatever comes next is a return.
        restoredTo_.clear();
        failureToldFor_.clear();
        return;
    }
    const std::string receiver = found.front().path + '\n' + found.front().instance;
    if (receiver == restoredTo_ || now < nextRestoreTry_) return;
    Profile profile = *options_.restore;
    const std::optional<std::uint32_t>& lastClientKhz_ = turns_->lastKhz;
    if (lastClientKhz_) profile.frequencyKhz = lastClientKhz_;
    std::string applied, failed;
    const bool ok = ApplyProfile(link_, profile, &applied, &failed);
    // The commands waiting behind it are judged as behind a client's.
    turns_->lastCode = ok ? RIG_OK : RIG_ETIMEOUT;
    const std::string source = options_.restoreFrom.empty() ? std::string("the profile") : options_.restoreFrom;
    const std::string client = lastClientKhz_ ? " (the frequency a client set last)" : "";
    if (ok) {
        restoredTo_ = receiver;
        failureToldFor_.clear();
        Print("restored " + source + ": " + applied + client);
        return;
    }
    nextRestoreTry_ = Later(Clock::now(), kRestoreRetry);
    if (failureToldFor_ == receiver) return;
    failureToldFor_ = receiver;
    Print("restore of " + source + " failed at " + failed +
          (applied.empty() ? std::string() : " (taken before it: " + applied + ")") +
          "; tried again every second while the receiver is there");
}

}  // namespace zelkor::rigctl
