#pragma once

// Test-only access to the control server's internals; not part of its interface.

#include "zelmo_app/control/control_server.h"

namespace zelmo {

struct ControlServerInternals
{
    // Tests shorten the wait for a request.
    static void set_request_timeout(ControlServer &server, int ms) { server._request_timeout_ms = ms; }
};

} // namespace zelmo
