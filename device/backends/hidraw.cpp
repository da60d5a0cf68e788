#include "device/backends/hidraw.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace zelkor {
namespace fs = std::filesystem;
namespace {

// Plain system calls: every transaction reads these, and on a busy
// machine a stream's set-up costs more than the read. Relative to the class
// directory, which stays open.
std::optional<std::string> ReadSmallFile(int directory, const char* name) {
    const int fd = ::openat(directory, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[4096];  // sysfs attributes are small; cap what we take
    std::size_t got = 0;
    while (got < sizeof buffer) {
        const std::size_t wanted = sizeof buffer - got;
        const ssize_t n = ::read(fd, buffer + got, wanted);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) < wanted) break;  // sysfs hands over all it has at once
    }
    ::close(fd);
    return std::string(buffer, got);
}

std::optional<unsigned> ParseHex(const std::string& text, unsigned maxValue) {
    if (text.empty() || text.size() > 8) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    if (value > maxValue) return std::nullopt;
    return value;
}

// The USB device above a HID device, if there is one (uhid has none): its
// revision and serial number. It is the parent of the HID device's
// interface, so that is tried first. The kernel takes ".." on the real path,
// after any link on the way there.
UsbFacts FindUsbDevice(int directory, const std::string& hidDevice) {
    for (const char* up : {"/../../", "/../", "/../../../"}) {
        if (auto text = ReadSmallFile(directory, (hidDevice + up + "bcdDevice").c_str())) {
            std::string digits = *text;
            digits.erase(std::remove_if(digits.begin(), digits.end(),
                                        [](char c) { return c == '\n' || c == ' '; }),
                         digits.end());
            UsbFacts facts{ParseHex(digits, 0xFFFF), {}};
            if (auto serial = ReadSmallFile(directory, (hidDevice + up + "serial").c_str())) {
                facts.serial = *serial;
                while (!facts.serial.empty() && (facts.serial.back() == '\n' || facts.serial.back() == '\0'))
                    facts.serial.pop_back();
            }
            return facts;
        }
    }
    return {};
}

// hidraw2 before hidraw10.
bool NodeOrder(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

std::wstring Hex4(unsigned value) {
    static const wchar_t digits[] = L"0123456789ABCDEF";
    return {digits[(value >> 12) & 15], digits[(value >> 8) & 15], digits[(value >> 4) & 15], digits[value & 15]};
}

// The HID device behind a class entry, as a path relative to the class
// directory, and its IDs.
struct NodeDevice {
    std::string path;
    std::optional<HidIds> ids;
    bool named = false;  // found by the name the kernel gave it
    std::string location;
};

// The class entry links to the node under its HID device, whose name the
// kernel makes of the bus, vendor and product: one readlink tells them
// without walking there. Anything laid out otherwise is asked the long way.
NodeDevice DeviceOfNode(int classDir, const std::string& classPath, const std::string& node) {
    NodeDevice device;
    char link[PATH_MAX];
    const ssize_t length = ::readlinkat(classDir, node.c_str(), link, sizeof link - 1);
    if (length > 0) {
        const std::string target(link, static_cast<std::size_t>(length));
        const std::string tail = "/hidraw/" + node;
        if (target.size() > tail.size() && target.compare(target.size() - tail.size(), tail.size(), tail) == 0) {
            device.path = target.substr(0, target.size() - tail.size());
            device.ids = ParseHidDeviceName(device.path.substr(device.path.rfind('/') + 1));
            device.named = device.ids.has_value();
            device.location = UsbLocation(device.path);
        }
    }
    if (!device.ids) {
        device.path = node + "/device";
        if (auto uevent = ReadSmallFile(classDir, (device.path + "/uevent").c_str()))
            device.ids = ParseHidUevent(*uevent);
        char real[PATH_MAX];
        if (::realpath((classPath + "/" + device.path).c_str(), real)) device.location = UsbLocation(real);
    }
    return device;
}

}  // namespace

std::optional<HidIds> ParseHidUevent(const std::string& uevent) {
    for (std::size_t start = 0, end; start < uevent.size(); start = end + 1) {
        end = uevent.find('\n', start);
        if (end == std::string::npos) end = uevent.size();
        const std::string line = uevent.substr(start, end - start);
        if (line.rfind("HID_ID=", 0) != 0) continue;
        const std::string value = line.substr(7);
        const auto first = value.find(':');
        const auto second = first == std::string::npos ? first : value.find(':', first + 1);
        if (second == std::string::npos) return std::nullopt;
        auto bus = ParseHex(value.substr(0, first), 0xFFFF);
        auto vendor = ParseHex(value.substr(first + 1, second - first - 1), 0xFFFF);
        auto product = ParseHex(value.substr(second + 1), 0xFFFF);
        if (!bus || !vendor || !product) return std::nullopt;
        return HidIds{*bus, *vendor, *product};
    }
    return std::nullopt;
}

std::optional<HidIds> ParseHidDeviceName(const std::string& name) {
    // Four hex digits each, as the kernel names them.
    if (name.size() < 15 || name[4] != ':' || name[9] != ':' || name[14] != '.') return std::nullopt;
    auto bus = ParseHex(name.substr(0, 4), 0xFFFF);
    auto vendor = ParseHex(name.substr(5, 4), 0xFFFF);
    auto product = ParseHex(name.substr(10, 4), 0xFFFF);
    if (!bus || !vendor || !product) return std::nullopt;
    return HidIds{*bus, *vendor, *product};
}

std::string UsbLocation(const std::string& hidDevicePath) {
    // .../usb1/1-1.4/1-1.4:1.0/0003:04D8:FB31.0001
    const auto up = [](const std::string& path) {
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash);
    };
    const auto name = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    const std::string interfacePath = up(hidDevicePath);
    const std::string interface = name(interfacePath);
    const auto colon = interface.find(':');
    if (interfacePath.empty() || colon == std::string::npos) return {};
    const std::string location = interface.substr(0, colon);
    const std::string usbDevice = up(interfacePath);
    // Bus, a dash, then ports joined by dots, and the USB device named so.
    bool dash = false, digit = false;
    for (char c : location) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if ((c == '-' && !dash) || (c == '.' && dash)) {
            if (!digit) return {};
            dash = true;
            digit = false;
        } else {
            return {};
        }
    }
    if (!dash || !digit || usbDevice.empty() || name(usbDevice) != location) return {};
    return location;
}

std::vector<std::wstring> HardwareIdsFor(const HidIds& ids, std::optional<unsigned> bcdDevice) {
    const std::wstring base = L"HID\\VID_" + Hex4(ids.vendor) + L"&PID_" + Hex4(ids.product);
    std::vector<std::wstring> list;
    if (bcdDevice) list.push_back(base + L"&REV_" + Hex4(*bcdDevice));
    list.push_back(base);
    return list;
}

HidrawBackend::HidrawBackend(std::string sysfsRoot, std::string devRoot)
    : sysfsRoot_(std::move(sysfsRoot)), devRoot_(std::move(devRoot)) {}

HidrawBackend::~HidrawBackend() {
    if (classFd_ >= 0) ::close(classFd_);
}

HidHandle HidrawBackend::Open(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        lastOpenErrno_ = errno;
        return kInvalidHandle;
    }
    return fd;
}

HidOpenError HidrawBackend::LastOpenError() {
    std::lock_guard<std::mutex> lock(mutex_);
    const int error = lastOpenErrno_;
    if (error == ENOENT || error == ENODEV || error == ENXIO || error == 0) return {};
    HidOpenError result{std::strerror(error), {}};
    if (error == EACCES || error == EPERM) {
        char exe[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        const std::string program = n > 0 ? std::string(exe, std::size_t(n)) : std::string();
        result.advice = AccessAdvice(kUdevRuleDirs, SourceTreeOfBuild(fs::path(program).parent_path().string()));
    }
    return result;
}

const std::vector<std::string> kUdevRuleDirs = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                                "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d",
                                                "/lib/udev/rules.d"};

std::string AccessAdvice(const std::vector<std::string>& ruleDirs, const std::string& sourceTree) {
    std::error_code ignored;
    for (const std::string& dir : ruleDirs) {
        const std::string rule = dir + "/" + kRuleFile;
        if (fs::is_regular_file(rule, ignored))
            return "the udev rule " + rule +
                   " lets the user at the seat and the group zelkor open it: run the program in the desktop "
                   "session at the seat, or join the group (sudo usermod -aG zelkor $USER, then log in again); "
                   "if the receiver was plugged in before the rule came, plug it in again";
    }
    const std::string source = sourceTree + "/packaging/" + kRuleFile;
    if (!sourceTree.empty() && fs::is_regular_file(source, ignored))
        return "to grant access, install the udev rule " + source + ": sudo cp " + source +
               " /etc/udev/rules.d/ && sudo udevadm control --reload-rules && sudo udevadm trigger, "
               "then plug the receiver in again";
    return std::string("to grant access, install the zelkor package, whose udev rule ") + kRuleFile +
           " lets the user at the seat open the receiver, then plug the receiver in again";
}

std::string SourceTreeOfBuild(const std::string& programDir) {
    std::FILE* cache = std::fopen((programDir + "/CMakeCache.txt").c_str(), "r");
    if (!cache) return {};
    static const char kKey[] = "zelkor_SOURCE_DIR:STATIC=";
    std::string tree;
    char line[PATH_MAX + sizeof kKey + 2];
    while (tree.empty() && std::fgets(line, sizeof line, cache)) {
        if (std::strncmp(line, kKey, sizeof kKey - 1) != 0) continue;
        tree = line + sizeof kKey - 1;
        while (!tree.empty() && (tree.back() == '\n' || tree.back() == '\r')) tree.pop_back();
    }
    std::fclose(cache);
    return tree;
}

namespace {

void Wake(int) {}

// A signal that interrupts a blocked flock at its deadline, or 0 when
// someone else owns it. Aimed at one thread, so it may be let through there
// even where every signal is blocked.
int WakeSignal() {
    static const int signal = [] {
        const int candidate = SIGRTMIN + 6;
        struct sigaction current {};
        if (::sigaction(candidate, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return 0;
        struct sigaction wake {};
        wake.sa_handler = Wake;  // no SA_RESTART: flock returns EINTR
        sigemptyset(&wake.sa_mask);
        return ::sigaction(candidate, &wake, nullptr) == 0 ? candidate : 0;
    }();
    return signal;
}

timespec Span(std::chrono::nanoseconds span) {
    return {static_cast<time_t>(span.count() / 1000000000), static_cast<long>(span.count() % 1000000000)};
}

}  // namespace

HidLock HidrawBackend::Lock(HidHandle handle, int timeoutMs) {
    // The turn's pause spaces commands by 10 ms, not by 10 ms and the 50 us
    // the kernel may add to a sleep of this thread by default.
    static thread_local const bool precise = ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL) == 0;
    (void)precise;
    const int fd = static_cast<int>(handle);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return HidLock::Had;
    // A node that cannot be locked is used as before, without the lock.
    if (errno != EWOULDBLOCK) return HidLock::Had;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int signal = WakeSignal();
    timer_t timer{};
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = signal;
    event._sigev_un._tid = ::gettid();
    sigset_t wake, previous;
    sigemptyset(&wake);
    sigaddset(&wake, signal);
    const bool unblocked = signal != 0 && ::pthread_sigmask(SIG_UNBLOCK, &wake, &previous) == 0;
    if (unblocked && ::timer_create(CLOCK_MONOTONIC, &event, &timer) == 0) {
        // Repeats, in case the first signal lands before flock sleeps.
        const itimerspec when{Span(std::chrono::milliseconds(20)),
                              Span(std::max(deadline - Clock::now(), Clock::duration(1)))};
        ::timer_settime(timer, 0, &when, nullptr);
        bool locked = false;
        while (!locked && Clock::now() < deadline) {
            locked = ::flock(fd, LOCK_EX) == 0;
            if (!locked && errno != EINTR) break;
        }
        ::timer_delete(timer);
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return locked ? HidLock::Had : HidLock::Busy;
    }
    if (unblocked) ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return HidLock::Had;
    }
    return HidLock::Busy;
}

void HidrawBackend::Unlock(HidHandle handle) { ::flock(static_cast<int>(handle), LOCK_UN); }

// The class directory stays open: walking its path costs more than
// listing it, every transaction.
std::vector<std::string> HidrawBackend::ListNodesLocked() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (classFd_ < 0)
            classFd_ = ::open((sysfsRoot_ + "/class/hidraw").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (classFd_ < 0) return {};
        std::vector<std::string> nodes;
        bool listed = ::lseek(classFd_, 0, SEEK_SET) == 0;
        alignas(dirent64) char buffer[4096];
        for (ssize_t got; listed && (got = ::getdents64(classFd_, buffer, sizeof buffer)) != 0;) {
            listed = got > 0;
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                if (std::strncmp(entry->d_name, "hidraw", 6) == 0) nodes.emplace_back(entry->d_name);
                at += entry->d_reclen;
            }
        }
        if (listed && !nodes.empty()) {
            std::sort(nodes.begin(), nodes.end(), NodeOrder);
            return nodes;
        }
        // Nothing there, or a directory the kernel has removed since (the
        // class goes with the hidraw module): look the path up again.
        ::close(classFd_);
        classFd_ = -1;
    }
    return {};
}

std::vector<HidInterfaceInfo> HidrawBackend::Enumerate() {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<std::string> nodes = ListNodesLocked();
    std::vector<HidInterfaceInfo> devices;
    devices.reserve(nodes.size());
    std::map<std::string, UsbFacts> seen;
    const std::string classPath = sysfsRoot_ + "/class/hidraw";
    for (const std::string& node : nodes) {
        HidInterfaceInfo info;
        info.path = devRoot_ + "/" + node;
        const NodeDevice device = DeviceOfNode(classFd_, classPath, node);
        if (device.ids) {
            // The kernel never gives a HID device's name to another, so what
            // was read of its USB device under that name holds while the
            // name is listed.
            const auto known = device.named ? usb_.find(device.path) : usb_.end();
            const UsbFacts facts = known != usb_.end() ? known->second : FindUsbDevice(classFd_, device.path);
            if (device.named) {
                seen.emplace(device.path, facts);
                // The kernel numbers each HID device anew: a receiver back
                // at the same node is told from the one before by this.
                info.instance = device.path.substr(device.path.rfind('/') + 1);
            }
            info.hardwareIds = HardwareIdsFor(*device.ids, facts.revision);
            info.location = device.location;
            info.serial = facts.serial;
        }
        devices.push_back(std::move(info));
    }
    usb_ = std::move(seen);
    return devices;
}

HidHandle HidrawBackend::OpenWrite(const std::string& path) { return Open(path, O_WRONLY); }

HidHandle HidrawBackend::OpenRead(const std::string& path) { return Open(path, O_RDONLY); }

bool HidrawBackend::Write(HidHandle handle, const std::uint8_t* report, int /*timeoutMs*/) {
    // Unnumbered reports: the kernel takes report ID 0 in front and strips it.
    ssize_t written;
    do {
        written = ::write(static_cast<int>(handle), report, REPORT_SIZE);
    } while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(REPORT_SIZE);
}

HidIo HidrawBackend::Read(HidHandle handle, std::uint8_t* report, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd pfd{static_cast<int>(handle), POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return HidIo::Failed;
        if (ready == 0) return HidIo::Timeout;
        if (!(pfd.revents & POLLIN)) return HidIo::Failed;  // POLLERR/POLLHUP: unplugged
        break;
    }
    // The kernel hands back the 64 data bytes without a report ID.
    std::memset(report, 0, REPORT_SIZE);
    ssize_t got;
    do {
        got = ::read(static_cast<int>(handle), report + 1, REPORT_SIZE - 1);
    } while (got < 0 && errno == EINTR);
    return got > 0 ? HidIo::Ok : HidIo::Failed;
}

void HidrawBackend::Close(HidHandle handle) { ::close(static_cast<int>(handle)); }

std::unique_ptr<HidBackend> MakePlatformHidBackend() { return std::make_unique<HidrawBackend>(); }

}  // namespace zelkor
