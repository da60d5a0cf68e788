// The network control port: one thread waits on every socket and answers
// what needs no receiver at once; a second runs receiver commands one at a
// time, taking the waiting connections in turn.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rigctl/device_receiver.h"
#include "rigctl/server_options.h"
#include "rigctl/socket.h"

namespace zelkor::rigctl {

class Server {
public:
    // Every receiver access goes through `link`, which must outlive it.
    Server(DeviceLink& link, ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens; false with a one-line reason in *error.
    bool Listen(std::string* error);
    // The bound address as "host:port", with the port actually chosen.
    std::string Address() const;
    // Serves until Stop(); returns once every connection is closed, after
    // at most the receiver command under way.
    void Run();
    // Safe from any thread and from a signal handler.
    void Stop();

private:
    struct Connection;
    class PrefixedLog;
    class TuneRecorder;
    struct Turns;
    using ConnectionPtr = std::shared_ptr<Connection>;
    using Clock = std::chrono::steady_clock;

    void AcceptWaiting();
    bool MakeRoom();
    bool CloseIdleLongest();
    void ReadFrom(Connection& c);
    void Advance(Connection& c);
    void Flush(Connection& c);
    void Close(Connection& c, const std::string& why);
    void Sweep();
    void TakeFinished();
    void CloseIdle(Clock::time_point now);
    int PollTimeoutMs(Clock::time_point now) const;
    void Work();
    void Print(const std::string& line);
    // Receiver thread, after each transaction in the default log.
    void TransactionDone(const PrefixedLog& view, bool succeeded);
    // Receiver thread: with --restore, looks for the receiver and restores
    // the profile on one that is new since the last restore.
    void WatchForReturn(Clock::time_point now);
    // Either thread: a command answered with an error without a transaction.
    void LogRefusal(const std::string& peer, const std::string& command, int code);
    // Whether these lines repeat the last failure or refusal logged, with no
    // success between; remembers them when not.
    bool Repeats(const std::vector<std::string>& lines);

    DeviceLink& link_;
    ServerOptions options_;
    net::Socket listener_;
    net::Waker waker_;
    bool wakerOpen_ = false;
    std::atomic<bool> stopping_{false};
    Clock::time_point acceptPausedUntil_;
    std::vector<ConnectionPtr> connections_;  // the socket thread's own

    // Handed between the socket thread and the receiver thread.
    std::mutex workLock_;
    std::condition_variable workReady_;
    std::deque<ConnectionPtr> waiting_;   // each has one receiver command to run
    std::vector<ConnectionPtr> finished_;
    bool workerStop_ = false;
    std::mutex repeatLock_;
    std::vector<std::string> lastFailure_;  // under repeatLock_

    // --restore, receiver thread only. A receiver is told by its node and
    // the instance the system gave its arrival.
    Clock::time_point nextWatch_{};
    Clock::time_point nextRestoreTry_{};
    std::string restoredTo_;        // the receiver restored last; empty once one was gone
    std::string failureToldFor_;    // the receiver whose failed restore was logged
    std::unique_ptr<Turns> turns_;  // every connection's, the receiver thread's only

    TurnLock deviceLock_;  // every receiver access, with its log view swap
    std::mutex printLock_;
};

}  // namespace zelkor::rigctl
