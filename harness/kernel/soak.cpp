// zelkor-soak: an unattended station in minutes. Three clients use the
// network port as programs do (one polls f every second, one tunes with F
// every second as a tracker does, one polls l STRENGTH nine times a second
// and reconnects every 30 s) while the receiver (zelkor-gadget on the
// independent model) is unplugged and plugged in again, some of those
// while a transaction is under way, restarted into its bootloader, silent
// for 3 s and stops taking reports so that the kernel holds a write. Every
// reply is judged against the model's timeline (what the receiver held at
// each moment, written by the gadget): true, or an RPRT error, within
// 2.0 s of its request. After each return the profile's settings must be
// back within 2 s. The service's descriptors, threads and resident memory
// are printed each minute and must not grow after the first.
//
//   zelkor-soak --seconds S --service PID --gadget PID --faults FILE
//               --timeline FILE --log FILE [--port N] [--seed N]
//
// It shares no code with the product: it judges it.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

long long NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void SleepMs(long long ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The station's profile, as the guest script writes it for the service.
struct Settings {
    unsigned frequency = 0, ifFilter = 0, biasT = 0, lna = 0, mixerGain = 0, ifGain = 0;
};
const Settings kProfile{145000000, 3, 1, 0, 0, 37};

struct Reply {
    char kind = 0;          // 'f', 'F', 'l'
    long long sent = 0, got = -1;  // got < 0: no reply
    unsigned asked = 0;     // F: the hertz asked for
    std::string text;
};

std::atomic<bool> g_stop{false};

class Client {
public:
    explicit Client(int port) : port_(port) {}
    ~Client() { Close(); }
    bool Connect() {
        Close();
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) return false;
        timeval limit{10, 0};  // a reply later than this counts as none
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            Close();
            return false;
        }
        buffer_.clear();
        return true;
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // One request, one reply line; false when none came.
    bool Ask(const std::string& line, Reply& reply) {
        reply.sent = NowMs();
        reply.got = -1;
        if (fd_ < 0 && !Connect()) {
            reply.text = "(could not connect)";
            return false;
        }
        const std::string out = line + "\n";
        if (::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != ssize_t(out.size())) {
            reply.text = "(send failed: " + std::string(std::strerror(errno)) + ")";
            Close();
            return false;
        }
        for (;;) {
            const auto end = buffer_.find('\n');
            if (end != std::string::npos) {
                reply.got = NowMs();
                reply.text = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return true;
            }
            char chunk[512];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            // The bootloader's zelkor-ctl ending is a signal to the process.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                reply.text = n == 0 ? "(connection closed by the server)"
                             : errno == EAGAIN || errno == EWOULDBLOCK
                                 ? "(no reply within 10 s)"
                                 : "(receive failed: " + std::string(std::strerror(errno)) + ")";
                Close();
                return false;
            }
            buffer_.append(chunk, std::size_t(n));
        }
    }

private:
    int port_;
    int fd_ = -1;
    std::string buffer_;
};

// One client's habit: `line` every `everyMs`, reconnecting every
// `reconnectMs` (0: never).
void RunClient(int port, char kind, int everyMs, int reconnectMs, std::vector<Reply>& replies,
               std::atomic<long>& count) {
    Client client(port);
    long long next = NowMs(), reconnectAt = reconnectMs ? next + reconnectMs : -1;
    unsigned step = 0;
    while (!g_stop) {
        if (reconnectAt >= 0 && NowMs() >= reconnectAt) {
            client.Close();
            reconnectAt = NowMs() + reconnectMs;
        }
        Reply reply;
        reply.kind = kind;
        std::string line;
        if (kind == 'f') line = "f";
        if (kind == 'l') line = "l STRENGTH";
        if (kind == 'F') {
            // A satellite's downlink under Doppler: a new value each second.
            reply.asked = 437000000 + (step++ % 400) * 1000 + 250;
            line = "F " + std::to_string(reply.asked);
        }
        client.Ask(line, reply);
        replies.push_back(reply);
        ++count;
        next += everyMs;
        SleepMs(next - NowMs());
    }
}

struct Point {
    long long ms;
    bool mark;
    std::string event;  // mark
    Settings state;     // otherwise
};

std::vector<Point> ReadTimeline(const std::string& path) {
    std::vector<Point> points;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        Point p{};
        std::istringstream words(line);
        words >> p.ms;
        std::string rest;
        std::getline(words, rest);
        if (rest.rfind(" # ", 0) == 0) {
            p.mark = true;
            p.event = rest.substr(3);
        } else if (std::sscanf(rest.c_str(), " frequency=%u if_filter=%u bias_t=%u lna=%u mixer_gain=%u if_gain=%u",
                               &p.state.frequency, &p.state.ifFilter, &p.state.biasT, &p.state.lna,
                               &p.state.mixerGain, &p.state.ifGain) != 6) {
            continue;
        }
        points.push_back(p);
    }
    return points;
}

// Whether the model held `hertz` at some moment from `from` to `to`.
bool Held(const std::vector<Point>& timeline, long long from, long long to, unsigned hertz) {
    const Settings* before = nullptr;
    for (const Point& p : timeline) {
        if (p.mark) continue;
        if (p.ms <= from) {
            before = &p.state;
            continue;
        }
        if (p.ms > to) break;
        if (p.state.frequency == hertz) return true;
    }
    return before && before->frequency == hertz;
}

bool SameButFrequency(const Settings& a, const Settings& b) {
    return a.ifFilter == b.ifFilter && a.biasT == b.biasT && a.lna == b.lna && a.mixerGain == b.mixerGain &&
           a.ifGain == b.ifGain;
}

struct Figures {
    long fds = -1, threads = -1, rssKb = -1;
};

Figures MeasureOnce(pid_t pid) {
    Figures f;
    const std::string proc = "/proc/" + std::to_string(pid);
    if (DIR* dir = ::opendir((proc + "/fd").c_str())) {
        f.fds = 0;
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++f.fds;
        ::closedir(dir);
    }
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) f.threads = std::atol(line.c_str() + 8);
        if (line.rfind("VmRSS:", 0) == 0) f.rssKb = std::atol(line.c_str() + 6);
    }
    return f;
}

// The least of ten looks 20 ms apart: a transaction holds two descriptors
// for a moment, and a connection may be coming or going; a leak stays.
Figures Measure(pid_t pid) {
    Figures least = MeasureOnce(pid);
    for (int i = 1; i < 10; ++i) {
        SleepMs(20);
        const Figures f = MeasureOnce(pid);
        least.fds = std::min(least.fds, f.fds);
        least.threads = std::min(least.threads, f.threads);
        least.rssKb = std::min(least.rssKb, f.rssKb);
    }
    return least;
}

long LinesIn(const std::string& path) {
    std::ifstream in(path);
    long n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

struct Options {
    int seconds = 600;
    int port = 4532;
    pid_t service = 0, gadget = 0;
    std::string faults, timeline, log;
    unsigned seed = 33;
};

class Faults {
public:
    Faults(const Options& o) : o_(o) {}
    // The gadget's faults from now on; none: none.
    void Set(const std::string& words) {
        std::ofstream(o_.faults) << words << "\n";
        ::kill(o_.gadget, SIGHUP);
    }

private:
    const Options& o_;
};

enum class Event { Unplug, UnplugMidTransaction, Bootloader, Silence, HeldWrite };

const char* Name(Event e) {
    switch (e) {
    case Event::Unplug: return "unplug";
    case Event::UnplugMidTransaction: return "unplug during a transaction";
    case Event::Bootloader: return "bootloader restart";
    case Event::Silence: return "3 s of silence";
    case Event::HeldWrite: return "held write";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i], value = argv[i + 1];
        if (arg == "--seconds") o.seconds = std::atoi(value.c_str());
        else if (arg == "--port") o.port = std::atoi(value.c_str());
        else if (arg == "--service") o.service = pid_t(std::atoi(value.c_str()));
        else if (arg == "--gadget") o.gadget = pid_t(std::atoi(value.c_str()));
        else if (arg == "--faults") o.faults = value;
        else if (arg == "--timeline") o.timeline = value;
        else if (arg == "--log") o.log = value;
        else if (arg == "--seed") o.seed = unsigned(std::atoi(value.c_str()));
        else {
            std::fprintf(stderr, "zelkor-soak: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    if (o.seconds < 60 || !o.service || !o.gadget || o.faults.empty() || o.timeline.empty() || o.log.empty()) {
        std::fprintf(stderr, "zelkor-soak: --seconds (60 or more), --service, --gadget, --faults, --timeline and "
                             "--log are needed\n");
        return 2;
    }

    // The full run's events (10 minutes: 50 replugs, 5 bootloader restarts,
    // 5 silences, 2 held writes), in proportion to the run's length.
    const auto share = [&](int full) { return std::max(1, (full * o.seconds + 300) / 600); };
    std::vector<Event> events;
    const int unplugs = share(50);
    for (int i = 0; i < unplugs; ++i) events.push_back(i % 4 == 3 ? Event::UnplugMidTransaction : Event::Unplug);
    for (int i = 0; i < share(5); ++i) events.push_back(Event::Bootloader);
    for (int i = 0; i < share(5); ++i) events.push_back(Event::Silence);
    for (int i = 0; i < share(2); ++i) events.push_back(Event::HeldWrite);
    std::mt19937 random(o.seed);
    std::shuffle(events.begin(), events.end(), random);
    std::printf("soak: %d s, seed %u: %d unplugs (%d during a transaction), %d bootloader restarts, %d silences, "
                "%d held writes\n",
                o.seconds, o.seed, unplugs, unplugs / 4, share(5), share(5), share(2));
    std::fflush(stdout);

    std::vector<Reply> polled, tuned, strength;
    std::atomic<long> replies{0};
    const long long start = NowMs();
    std::thread a(RunClient, o.port, 'f', 1000, 0, std::ref(polled), std::ref(replies));
    std::thread b(RunClient, o.port, 'F', 1000, 0, std::ref(tuned), std::ref(replies));
    std::thread c(RunClient, o.port, 'l', 111, 30000, std::ref(strength), std::ref(replies));

    // The figures each minute; the events spread over the run, each in a
    // slot of its own so that every return has 2 s to be restored.
    Faults faults(o);
    std::vector<Figures> minutes;
    const long long slot = (o.seconds * 1000LL - 5000) / (long long)events.size();
    std::uniform_int_distribution<int> jitter(0, 1000), away(300, 1500);
    std::size_t next = 0;
    long long nextMinute = start + 60000;
    std::vector<std::string> eventLog;
    while (NowMs() - start < o.seconds * 1000LL) {
        if (NowMs() >= nextMinute) {
            const Figures f = Measure(o.service);
            minutes.push_back(f);
            std::printf("soak: minute %zu: fds %ld, threads %ld, RSS %ld kB, %ld replies, %ld log lines\n",
                        minutes.size(), f.fds, f.threads, f.rssKb, replies.load(), LinesIn(o.log));
            std::fflush(stdout);
            nextMinute += 60000;
        }
        if (next < events.size() && NowMs() >= start + 2000 + (long long)next * slot) {
            SleepMs(jitter(random));
            const Event e = events[next++];
            eventLog.push_back(std::to_string(NowMs() - start) + " ms: " + Name(e));
            switch (e) {
            case Event::Unplug:
                faults.Set("--power-cycle-ms " + std::to_string(away(random)));
                break;
            case Event::UnplugMidTransaction:
                faults.Set("--unplug-after 1 --replug-after-ms " + std::to_string(away(random)) + " --cold-replug");
                break;
            case Event::Bootloader:
                faults.Set("");
                if (std::system("zelkor-ctl --quiet bootloader >/dev/null 2>&1") != 0)
                    eventLog.back() += " (zelkor-ctl bootloader failed; retried by the next event)";
                break;
            case Event::Silence:
                faults.Set("--silent");
                SleepMs(3000);
                faults.Set("");
                break;
            case Event::HeldWrite:
                faults.Set("--stall-ms 6000 --stall-drops");
                break;
            }
        }
        SleepMs(50);
    }
    g_stop = true;
    a.join();
    b.join();
    c.join();
    const Figures end = Measure(o.service);
    const bool alive = ::kill(o.service, 0) == 0;
    SleepMs(100);

    // ---- the verdict
    const std::vector<Point> timeline = ReadTimeline(o.timeline);
    long total = 0, wrong = 0, none = 0;
    long long worst = 0;
    std::vector<std::string> examples;
    const auto judge = [&](const Reply& r, bool ok) {
        ++total;
        if (r.got < 0) {
            ++none;
            ok = false;
        } else {
            worst = std::max(worst, r.got - r.sent);
            if (r.got - r.sent > 2000 && examples.size() < 10)
                examples.push_back(std::string(1, r.kind) + " at " + std::to_string(r.sent - start) +
                                   " ms: late, after " + std::to_string(r.got - r.sent) + " ms");
        }
        if (!ok) {
            ++wrong;
            if (examples.size() < 10)
                examples.push_back(std::string(1, r.kind) + (r.asked ? " " + std::to_string(r.asked) : "") +
                                   " at " + std::to_string(r.sent - start) + " ms => '" +
                                   r.text + "'");
        }
    };
    const auto isError = [](const std::string& text) { return text.rfind("RPRT -", 0) == 0; };
    for (const Reply& r : polled)
        judge(r, r.got >= 0 && (isError(r.text) || (!r.text.empty() && r.text.find_first_not_of("0123456789") ==
                                                                             std::string::npos &&
                                                    Held(timeline, r.sent - 1, r.got + 1,
                                                         unsigned(std::strtoul(r.text.c_str(), nullptr, 10))))));
    for (const Reply& r : tuned) {
        const unsigned hertz = (r.asked + 500) / 1000 * 1000;
        judge(r, r.got >= 0 && (isError(r.text) || (r.text == "RPRT 0" && Held(timeline, r.sent - 1, r.got + 1, hertz))));
    }
    for (const Reply& r : strength) judge(r, r.got >= 0 && (isError(r.text) || r.text == "-54"));

    // Each return: the profile back within 2 s, with the tracker's frequency
    // (the last it had set by the return, or one it asked for since).
    long restores = 0, late = 0;
    for (const Point& p : timeline) {
        if (!p.mark || p.event != "plugged in") continue;
        unsigned lastSet = kProfile.frequency;
        for (const Reply& r : tuned)
            if (r.got >= 0 && r.got <= p.ms && r.text == "RPRT 0") lastSet = (r.asked + 500) / 1000 * 1000;
        bool back = false;
        for (const Point& q : timeline) {
            if (q.mark || q.ms < p.ms) continue;
            if (q.ms > p.ms + 2000) break;
            if (!SameButFrequency(q.state, kProfile)) continue;
            bool askedSince = false;
            for (const Reply& r : tuned)
                if (r.sent >= p.ms - 1000 && r.sent <= q.ms && (r.asked + 500) / 1000 * 1000 == q.state.frequency)
                    askedSince = true;
            if (q.state.frequency == lastSet || askedSince) {
                back = true;
                break;
            }
        }
        if (back) ++restores;
        else {
            ++late;
            // When it did come back, if it did: the settings alone.
            std::string when = "not before the next unplug";
            for (const Point& q : timeline) {
                if (q.ms <= p.ms) continue;
                if (q.mark) break;
                if (SameButFrequency(q.state, kProfile)) {
                    when = "back after " + std::to_string(q.ms - p.ms) + " ms, frequency " +
                           std::to_string(q.state.frequency) + " (the tracker's last: " + std::to_string(lastSet) + ")";
                    break;
                }
            }
            if (examples.size() < 10)
                examples.push_back("return at " + std::to_string(p.ms - start) +
                                   " ms: the profile not back within 2 s; " + when);
        }
    }

    std::printf("soak: end: fds %ld, threads %ld, RSS %ld kB, %ld replies, %ld log lines\n", end.fds, end.threads,
                end.rssKb, replies.load(), LinesIn(o.log));
    for (const std::string& line : eventLog) std::printf("soak: event at %s\n", line.c_str());
    for (const std::string& line : examples) std::printf("soak: WRONG: %s\n", line.c_str());
    const Figures first = minutes.empty() ? end : minutes.front();
    const long lines = LinesIn(o.log);
    std::printf("soak: log: %ld lines in %d s, %ld an hour\n", lines, o.seconds, lines * 3600 / o.seconds);
    std::printf("soak: %ld replies, %ld wrong, %lld.%02lld s worst reply, fds %ld->%ld, threads %ld->%ld, "
                "RSS %ld->%ld kB, %ld restores\n",
                total, wrong, worst / 1000, worst % 1000 / 10, first.fds, end.fds, first.threads, end.threads,
                first.rssKb, end.rssKb, restores);
    bool ok = true;
    const auto need = [&](bool what, const std::string& text) {
        if (!what) std::printf("soak: FAILED: %s\n", text.c_str());
        ok = ok && what;
    };
    need(alive, "the service still running");
    need(wrong == 0, std::to_string(wrong) + " replies wrong or missing (" + std::to_string(none) + " missing)");
    need(worst <= 2000, "every reply within 2.0 s of its request");
    need(late == 0, std::to_string(late) + " returns without the profile back within 2 s");
    need(restores > 0, "a return restored");
    need(end.fds <= first.fds && end.threads <= first.threads && end.rssKb <= first.rssKb,
         "no more descriptors, threads or memory at the end than after the first minute");
    return ok ? 0 : 1;
}
