#include "rigctl/serve.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rigctl/server.h"
#include "rigctl/stop_requests.h"

namespace zelkor::rigctl {
namespace {

std::atomic<Server*> g_serving{nullptr};
std::atomic<int> g_stopRequests{0};

// The first request stops the server cleanly; the second ends the process
// at once, whatever it is doing.
void RequestStop(int) {
    if (g_stopRequests++ > 0) std::_Exit(130);
    if (Server* server = g_serving.load()) server->Stop();
}

}  // namespace

int Serve(DeviceLink& link, const ServerOptions& options) {
    Server server(link, options);
    std::string error;
    if (!server.Listen(&error)) {
        std::fprintf(stderr, "zelkor-ctl: %s\n", error.c_str());
        return 1;
    }
    g_stopRequests = 0;
    g_serving = &server;
    CatchStopRequests(RequestStop);
    std::fprintf(stderr, "zelkor-ctl: serving on %s\n", server.Address().c_str());
    std::fflush(stderr);
    server.Run();
    ReleaseStopRequests();
    g_serving = nullptr;
    return 0;
}

}  // namespace zelkor::rigctl
