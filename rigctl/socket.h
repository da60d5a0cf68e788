// The little the network port needs from the system's sockets. One
// implementation per platform, chosen by the build: socket_posix.cpp (BSD
// sockets) and socket_win32.cpp (Winsock); no system header reaches the
// files that include this one. Every socket here is non-blocking, and all
// waiting goes through Poll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelkor::rigctl::net {

// A descriptor on POSIX, a SOCKET on Windows: both fit, and both systems'
// invalid value is -1 here.
using Handle = std::intptr_t;
constexpr Handle kNoHandle = -1;

// Owns one socket; closes it when destroyed.
class Socket {
public:
    Socket() = default;
    explicit Socket(Handle handle) : handle_(handle) {}
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = other.handle_;
            other.handle_ = kNoHandle;
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    Handle Get() const { return handle_; }
    bool Valid() const { return handle_ != kNoHandle; }
    // Returns at once; nothing unsent is waited for.
    void Close();

private:
    Handle handle_ = kNoHandle;
};

// Binds and listens on HOST:PORT (a numeric address or a name; a name may
// take a lookup's time). On failure, false with "cannot listen on HOST:PORT:
// reason" in *error.
bool Listen(const std::string& host, std::uint16_t port, Socket* listener, std::string* error);

// The address a socket is bound to as "host:port" ("[v6]:port"); empty for
// none. Returns at once.
std::string LocalAddress(const Socket& socket);

enum class AcceptResult { Accepted, NoneWaiting, OutOfHandles, Failed };
// One waiting connection, non-blocking, without Nagle's delay, and its
// peer's address as LocalAddress words it. Returns at once.
AcceptResult Accept(const Socket& listener, Socket* client, std::string* peer);

// Bytes moved (> 0), 0 for the end of the stream (Receive only), kWouldBlock,
// or kBroken for a connection that is gone. Return at once.
constexpr long kWouldBlock = -1;
constexpr long kBroken = -2;
long Receive(const Socket& socket, char* buffer, std::size_t size);
long Send(const Socket& socket, const char* data, std::size_t size);

// What Poll waits for (events) and what it found (revents).
enum PollFlag : short {
    kPollIn = 1,        // readable, or the peer's end of stream
    kPollOut = 2,       // writable
    kPollHangUp = 4,    // the peer is gone
    kPollError = 8,     // an error on the socket, or not a socket
};
struct PollFd {
    Handle handle;
    short events;
    short revents;
};

// Waits for readiness at most timeoutMs (-1: no limit); the number of ready
// entries, 0 on timeout, -1 on a signal or an error.
int Poll(PollFd* fds, std::size_t count, int timeoutMs);

// Windows reports a client's half close on every wait: there a socket with
// nothing to do must not be watched, or the wait never rests.
extern const bool kHalfCloseWakesEveryPoll;

// Wakes a thread in Poll from any thread or from a signal handler: a
// datagram socket on loopback that sends to itself.
class Waker {
public:
    // False with a reason in *error. Returns at once.
    bool Open(std::string* error);
    Handle Get() const { return socket_.Get(); }
    // Async-signal-safe; returns at once.
    void Notify() const;
    // Takes every pending wake-up; returns at once.
    void Drain() const;

private:
    Socket socket_;
};

}  // namespace zelkor::rigctl::net
