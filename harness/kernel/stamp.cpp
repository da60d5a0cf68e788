// zelkor-stamp: times what a program shows from the outside, so the guest
// can tell when each of zelkor-ctl's transactions failed without trusting
// the program's own clock.
//
//   zelkor-stamp [--limit S] -- COMMAND [ARG...]
//     runs COMMAND, prints each line of its standard output as "@MS LINE",
//     MS the milliseconds since just before it was started, then
//     "@MS #exit N", "@MS #signal N" or, past the limit (default 30 s), kills
//     it and prints "@MS #hang". The first line, "@0 #start MS", gives the
//     start on the monotonic clock (milliseconds since boot), so runs side
//     by side can be laid on one time line. Its standard error passes through. Exits
//     with COMMAND's status (128+N for a signal, 124 for a hang).
//   zelkor-stamp --port PORT [--limit S] LINE...
//     a plain client of the network port on 127.0.0.1: sends each LINE and
//     reads one reply line, printing "@SENT @GOT LINE => REPLY".
//   zelkor-stamp --open PATH
//     opens PATH for reading and writing: "@MS open ok" or "@MS open ERROR".
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point g_start;

long Ms() {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_start).count());
}

int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

int RunStamped(char** argv, int limitS) {
    int out[2];
    if (::pipe(out) != 0) return 125;
    g_start = Clock::now();
    std::printf("@0 #start %lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(g_start.time_since_epoch()).count()));
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) return 125;
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execvp(argv[0], argv);
        std::fprintf(stderr, "zelkor-stamp: %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    ::close(out[1]);
    const auto deadline = g_start + std::chrono::seconds(limitS);
    std::string line;
    bool hung = false;
    for (;;) {
        pollfd pfd{out[0], POLLIN, 0};
        const int ready = ::poll(&pfd, 1, MsLeft(deadline));
        if (ready == 0) {
            hung = true;
            break;
        }
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        const long at = Ms();
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] != '\n') {
                line += buffer[i];
                continue;
            }
            std::printf("@%ld %s\n", at, line.c_str());
            line.clear();
        }
        std::fflush(stdout);
    }
    if (!line.empty()) std::printf("@%ld %s\n", Ms(), line.c_str());
    int status = 0;
    if (hung) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        std::printf("@%ld #hang\n", Ms());
        return 124;
    }
    // Output closed: the program is ending, or closed its output and hangs.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            std::printf("@%ld #hang\n", Ms());
            return 124;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFSIGNALED(status)) {
        std::printf("@%ld #signal %d\n", Ms(), WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    std::printf("@%ld #exit %d\n", Ms(), WEXITSTATUS(status));
    return WEXITSTATUS(status);
}

int PortClient(int port, char** lines, int count, int limitS) {
    g_start = Clock::now();
    const auto deadline = g_start + std::chrono::seconds(limitS);
    int fd = -1;
    while (fd < 0) {  // the port may still be starting
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
        ::close(fd);
        fd = -1;
        if (Clock::now() >= deadline) {
            std::printf("@%ld #no connection\n", Ms());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string pending;
    int status = 0;
    for (int i = 0; i < count; ++i) {
        const std::string request = std::string(lines[i]) + "\n";
        const long sent = Ms();
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
            std::printf("@%ld @%ld %s => #send failed\n", sent, Ms(), lines[i]);
            return 1;
        }
        std::string reply;
        for (;;) {
            const auto newline = pending.find('\n');
            if (newline != std::string::npos) {
                reply = pending.substr(0, newline);
                pending.erase(0, newline + 1);
                break;
            }
            pollfd pfd{fd, POLLIN, 0};
            char buffer[1024];
            ssize_t got = 0;
            if (::poll(&pfd, 1, MsLeft(deadline)) <= 0 || (got = ::recv(fd, buffer, sizeof buffer, 0)) <= 0) {
                reply = got == 0 && pfd.revents ? "#closed" : "#no reply";
                status = 1;
                break;
            }
            pending.append(buffer, std::size_t(got));
        }
        std::printf("@%ld @%ld %s => %s\n", sent, Ms(), lines[i], reply.c_str());
        std::fflush(stdout);
        if (status) break;
    }
    ::close(fd);
    return status;
}

int TimeOpen(const char* path) {
    g_start = Clock::now();
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    const int error = errno;
    const long at = Ms();
    if (fd < 0) {
        std::printf("@%ld open %s\n", at, std::strerror(error));
        return 1;
    }
    std::printf("@%ld open ok\n", at);
    ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int limitS = 30;
    int port = -1;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--limit" && i + 1 < argc) {
            limitS = std::atoi(argv[++i]);
        } else if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--open" && i + 1 < argc) {
            return TimeOpen(argv[i + 1]);
        } else if (arg == "--") {
            ++i;
            break;
        } else {
            break;
        }
    }
    if (limitS <= 0) limitS = 30;
    if (port > 0) return PortClient(port, argv + i, argc - i, limitS);
    if (i >= argc) {
        std::fputs("usage: zelkor-stamp [--limit S] -- COMMAND [ARG...] | --port PORT LINE... | --open PATH\n",
                   stderr);
        return 2;
    }
    return RunStamped(argv + i, limitS);
}
