// The socket layer on BSD sockets (Linux).
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "rigctl/socket.h"
#include "rigctl/socket_common.h"

namespace zelkor::rigctl::net {

// False: the rule the header gives for Windows does not hold on this layer, so callers may keep an
// idle socket in the Poll set.
const bool kHalfCloseWakesEveryPoll = false;

namespace {

// Every handle made here comes from an int descriptor, so narrowing back to int is exact, and
// kNoHandle becomes -1.
int Fd(const Socket& socket) { return int(socket.Get()); }

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// The per-process and system-wide descriptor limits and a lack of kernel memory are all counted as
// running out of handles.
bool OutOfHandles(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

// Reads the current flags first so that setting O_NONBLOCK keeps the others; false if either call
// fails.
bool SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Not inherited by programs this one starts.
Socket NewSocket(int family, int type, int protocol) {
    // The flag rides on the type, so close-on-exec is set in the same call. A failed socket()
    // gives -1, which Valid() treats as no socket.
    return Socket(::socket(family, type | SOCK_CLOEXEC, protocol));
}

}  // namespace

void Socket::Close() {
    if (handle_ != kNoHandle) ::close(int(handle_));
    handle_ = kNoHandle;
}

bool Listen(const std::string& host, std::uint16_t port, Socket* listener, std::string* error) {
    const std::string where = host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (lookup != 0) {
        *error = "cannot listen on " + where + ": " + gai_strerror(lookup);
        return false;
    }
    int lastError = 0;
    Socket bound;
    for (addrinfo* a = found; a && !bound.Valid(); a = a->ai_next) {
        // A socket that fails a later step closes itself when s leaves scope at the end of the
        // pass.
        Socket s = NewSocket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (!s.Valid()) {
            lastError = errno;
            continue;
        }
        // Lets a restarted server bind while connections from its last run linger. The result is
        // ignored because bind decides.
        const int on = 1;
        ::setsockopt(Fd(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Short-circuit order leaves errno set by the step that failed.
        if (::bind(Fd(s), a->ai_addr, a->ai_addrlen) == 0 && ::listen(Fd(s), SOMAXCONN) == 0 &&
            SetNonBlocking(Fd(s)))
            bound = std::move(s);
        else
            lastError = errno;
    }
    ::freeaddrinfo(found);
    if (!bound.Valid()) {
        *error = "cannot listen on " + where + ": " + std::strerror(lastError);
        return false;
    }
    *listener = std::move(bound);
    return true;
}

std::string LocalAddress(const Socket& socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (!socket.Valid() || ::getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return "";
    return FormatAddress(reinterpret_cast<sockaddr*>(&address), length);
}

AcceptResult Accept(const Socket& listener, Socket* client, std::string* peer) {
    for (;;) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        // accept4 marks the new socket close-on-exec and non-blocking in the same call.
        Socket s(::accept4(Fd(listener), reinterpret_cast<sockaddr*>(&address), &length,
                           SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!s.Valid()) {
            const int error = errno;
            if (error == EINTR) continue;
            if (WouldBlock(error)) return AcceptResult::NoneWaiting;
            return OutOfHandles(error) ? AcceptResult::OutOfHandles : AcceptResult::Failed;
        }
        // Replies are single short lines that clients wait for.
        const int on = 1;
        ::setsockopt(Fd(s), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        *peer = FormatAddress(reinterpret_cast<sockaddr*>(&address), length);
        *client = std::move(s);
        return AcceptResult::Accepted;
    }
}

long Receive(const Socket& socket, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(Fd(socket), buffer, size, 0);
        if (n >= 0) return long(n);
        if (errno == EINTR) continue;
        return WouldBlock(errno) ? kWouldBlock : kBroken;
    }
}

long Send(const Socket& socket, const char* data, std::size_t size) {
    for (;;) {
        // A client gone mid-reply is an error here, not SIGPIPE.
        const ssize_t n = ::send(Fd(socket), data, size, MSG_NOSIGNAL);
        if (n > 0) return long(n);
        // A send that moves nothing is reported as kWouldBlock, so a positive result always means
        // progress.
        if (n == 0) return kWouldBlock;
        if (errno == EINTR) continue;
        return WouldBlock(errno) ? kWouldBlock : kBroken;
    }
}

// Rebuilds the system's pollfd array on every call. When poll returns 0 or -1, every revents is
// cleared, so no flags from an earlier wait remain. For example, a socket whose peer closed can
// come back with POLLIN and POLLHUP, which FromSystem turns into kPollIn | kPollHangUp, 5.
int Poll(PollFd* fds, std::size_t count, int timeoutMs) {
    std::vector<pollfd> system(count);
    for (std::size_t i = 0; i < count; ++i) system[i] = {int(fds[i].handle), ToSystem(fds[i].events), 0};
    const int n = ::poll(system.data(), nfds_t(count), timeoutMs);
    for (std::size_t i = 0; i < count; ++i) fds[i].revents = n > 0 ? FromSystem(system[i].revents) : 0;
    return n;
}

// The zero sin_port asks for any free port. getsockname writes the chosen port back into address,
// and connecting to it makes every send arrive at this same socket. On any failure s closes itself
// and socket_ stays as it was.
bool Waker::Open(std::string* error) {
    Socket s = NewSocket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address);
    // Bound to a free loopback port, then connected to itself.
    if (!s.Valid() || ::bind(Fd(s), any, length) != 0 || ::getsockname(Fd(s), any, &length) != 0 ||
        ::connect(Fd(s), any, length) != 0 || !SetNonBlocking(Fd(s))) {
        *error = std::string("cannot make a wake-up socket: ") + std::strerror(errno);
        return false;
    }
    socket_ = std::move(s);
    return true;
}

void Waker::Notify() const {
    const int saved = errno;  // a signal handler must leave errno as it was
    const char byte = 1;
    // A full buffer already holds a wake-up.
    [[maybe_unused]] const ssize_t n = ::send(Fd(socket_), &byte, 1, MSG_NOSIGNAL);
    errno = saved;
}

// Each recv takes one datagram, so the loop runs until the non-blocking socket reports nothing
// left. Any number of Notify calls made before a Drain leave nothing behind.
void Waker::Drain() const {
    char buffer[256];
    while (::recv(Fd(socket_), buffer, sizeof buffer, 0) > 0) {
    }
}

}  // namespace zelkor::rigctl::net
