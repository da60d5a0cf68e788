// The socket layer on Winsock 2.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

#include "rigctl/socket.h"
#include "rigctl/socket_common.h"

namespace zelkor::rigctl::net {

const bool kHalfCloseWakesEveryPoll = true;

namespace {

// SOCKET and Handle are both pointer-sized, so the cast round-trips. INVALID_SOCKET cast to Handle
// is -1, the value Valid() checks.
SOCKET Sock(const Socket& socket) { return SOCKET(socket.Get()); }

// Only a full descriptor table and exhausted buffer space count as running out of handles here.
bool OutOfHandles(int error) { return error == WSAEMFILE || error == WSAENOBUFS; }

// A nonzero FIONBIO argument turns non-blocking mode on; unlike POSIX, there is no flags word to
// keep.
bool SetNonBlocking(SOCKET s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

// Not inherited by programs this one starts.
Socket NewSocket(int family, int type, int protocol) {
    // WSA_FLAG_NO_HANDLE_INHERIT takes the place of SOCK_CLOEXEC. A failure gives INVALID_SOCKET
    // and so an invalid Socket.
    return Socket(Handle(::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)));
}

// FormatMessageA returns the count of characters written, or 0 when it has no text, which leaves
// out empty and yields "error N". Trailing CR, LF and full stops are stripped so the text can end
// a one-line "cannot ...: reason" message; a text ending ".\r\n" loses all three.
std::string Describe(int error) {
    char text[256] = "";
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                     DWORD(error), 0, text, sizeof text, nullptr);
    std::string out(text, n);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
    return out.empty() ? "error " + std::to_string(error) : out;
}

// Loads Winsock once per process; false with a reason.
bool Startup(std::string* error) {
    // A function-local static is initialized once even under threads, so WSAStartup runs at most
    // once. Its result, success or failure, is reused by every later call without a retry.
    static const int result = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (result == 0) return true;
    *error = "cannot start Winsock: " + Describe(result);
    return false;
}

}  // namespace

void Socket::Close() {
    if (handle_ != kNoHandle) ::closesocket(SOCKET(handle_));
    handle_ = kNoHandle;
}

bool Listen(const std::string& host, std::uint16_t port, Socket* listener, std::string* error) {
    const std::string where = host + ":" + std::to_string(port);
    // Winsock must be started before getaddrinfo or any socket call.
    if (!Startup(error)) return false;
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
    // The search works as on POSIX: the first address that binds, listens and turns non-blocking
    // wins, and sockets that fail close on leaving scope.
    for (addrinfo* a = found; a && !bound.Valid(); a = a->ai_next) {
        Socket s = NewSocket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (!s.Valid()) {
            lastError = ::WSAGetLastError();
            continue;
        }
        // SO_REUSEADDR here would let a second server take the port.
        const BOOL on = TRUE;
        ::setsockopt(Sock(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
        // lastError is read right after the failing step, before another Winsock call can
        // overwrite it.
        if (::bind(Sock(s), a->ai_addr, int(a->ai_addrlen)) == 0 && ::listen(Sock(s), SOMAXCONN) == 0 &&
            SetNonBlocking(Sock(s)))
            bound = std::move(s);
        else
            lastError = ::WSAGetLastError();
    }
    ::freeaddrinfo(found);
    if (!bound.Valid()) {
        *error = "cannot listen on " + where + ": " + Describe(lastError);
        return false;
    }
    *listener = std::move(bound);
    return true;
}

std::string LocalAddress(const Socket& socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (!socket.Valid() || ::getsockname(Sock(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return "";
    return FormatAddress(reinterpret_cast<sockaddr*>(&address), length);
}

AcceptResult Accept(const Socket& listener, Socket* client, std::string* peer) {
    for (;;) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        // Unlike accept4, accept sets no options in the same call, so non-blocking mode is set on
        // the new socket separately below.
        Socket s(Handle(::accept(Sock(listener), reinterpret_cast<sockaddr*>(&address), &length)));
        if (!s.Valid()) {
            const int error = ::WSAGetLastError();
            if (error == WSAEINTR) continue;
            if (error == WSAEWOULDBLOCK) return AcceptResult::NoneWaiting;
            return OutOfHandles(error) ? AcceptResult::OutOfHandles : AcceptResult::Failed;
        }
        // If that fails, s closes on return and the connection is dropped as Failed.
        if (!SetNonBlocking(Sock(s))) return AcceptResult::Failed;
        // Replies are single short lines that clients wait for.
        const BOOL on = TRUE;
        ::setsockopt(Sock(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        *peer = FormatAddress(reinterpret_cast<sockaddr*>(&address), length);
        *client = std::move(s);
        return AcceptResult::Accepted;
    }
}

long Receive(const Socket& socket, char* buffer, std::size_t size) {
    for (;;) {
        const int n = ::recv(Sock(socket), buffer, int(size), 0);
        // recv returns SOCKET_ERROR, -1, on failure, so only that case reaches WSAGetLastError.
        if (n >= 0) return n;
        const int error = ::WSAGetLastError();
        if (error == WSAEINTR) continue;
        return error == WSAEWOULDBLOCK ? kWouldBlock : kBroken;
    }
}

// Windows has no SIGPIPE, so no flag is needed to keep a lost client from ending the process.
long Send(const Socket& socket, const char* data, std::size_t size) {
    for (;;) {
        const int n = ::send(Sock(socket), data, int(size), 0);
        if (n > 0) return n;
        // As on POSIX, a send that moves nothing is reported as kWouldBlock.
        if (n == 0) return kWouldBlock;
        const int error = ::WSAGetLastError();
        if (error == WSAEINTR) continue;
        return error == WSAEWOULDBLOCK ? kWouldBlock : kBroken;
    }
}

// Translates the entries as on POSIX. A WSAPoll failure clears every revents and comes back as -1.
int Poll(PollFd* fds, std::size_t count, int timeoutMs) {
    std::vector<WSAPOLLFD> system(count);
    for (std::size_t i = 0; i < count; ++i) system[i] = {SOCKET(fds[i].handle), ToSystem(fds[i].events), 0};
    const int n = ::WSAPoll(system.data(), ULONG(count), timeoutMs);
    for (std::size_t i = 0; i < count; ++i) fds[i].revents = n > 0 ? FromSystem(system[i].revents) : 0;
    return n == SOCKET_ERROR ? -1 : n;
}

bool Waker::Open(std::string* error) {
    // Starts Winsock itself, since a Waker may be opened before any Listen.
    if (!Startup(error)) return false;
    Socket s = NewSocket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Winsock takes the address length as an int, both in and out of getsockname.
    int length = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address);
    // Bound to a free loopback port, then connected to itself.
    if (!s.Valid() || ::bind(Sock(s), any, length) != 0 || ::getsockname(Sock(s), any, &length) != 0 ||
        ::connect(Sock(s), any, length) != 0 || !SetNonBlocking(Sock(s))) {
        *error = "cannot make a wake-up socket: " + Describe(::WSAGetLastError());
        return false;
    }
    socket_ = std::move(s);
    return true;
}

// Uses only send and no errno, so unlike POSIX there is nothing to save and restore; a failed send
// is ignored.
void Waker::Notify() const {
    const char byte = 1;
    // A full buffer already holds a wake-up.
    ::send(Sock(socket_), &byte, 1, 0);
}

// Reads one datagram per recv until the non-blocking socket has none left and recv fails.
void Waker::Drain() const {
    char buffer[256];
    while (::recv(Sock(socket_), buffer, sizeof buffer, 0) > 0) {
    }
}

}  // namespace zelkor::rigctl::net
