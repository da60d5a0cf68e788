// What the two socket layers share word for word: BSD sockets and Winsock
// spell these calls, flags and types alike. Included only by socket_posix.cpp
// and socket_win32.cpp, after their system headers.
#pragma once

#include <string>

#include "rigctl/socket.h"

namespace zelkor::rigctl::net {

// "host:port", "[v6]:port"; "?" for a part the system cannot name.
inline std::string FormatAddress(const sockaddr* address, socklen_t length) {
    char host[NI_MAXHOST] = "?";
    char port[NI_MAXSERV] = "?";
    ::getnameinfo(address, length, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
    if (address->sa_family == AF_INET6) return std::string("[") + host + "]:" + port;
    return std::string(host) + ":" + port;
}

inline short ToSystem(short events) {
    return short(((events & kPollIn) ? POLLIN : 0) | ((events & kPollOut) ? POLLOUT : 0));
}

inline short FromSystem(short revents) {
    return short(((revents & POLLIN) ? kPollIn : 0) | ((revents & POLLOUT) ? kPollOut : 0) |
                 ((revents & POLLHUP) ? kPollHangUp : 0) | ((revents & (POLLERR | POLLNVAL)) ? kPollError : 0));
}

}  // namespace zelkor::rigctl::net
