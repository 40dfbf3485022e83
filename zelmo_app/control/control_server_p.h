// SPDX-License-Identifier: MIT
#pragma once

// Test-only access to the control server's internals; not part of its interface.

#include "zelmo_app/control/control_server.h"

namespace zelmo {

struct ControlServerInternals
{
    // Tests shorten the wait for a request.
    static void set_request_timeout(ControlServer &server, int ms) { server._request_timeout_ms = ms; }
    // How long claim_instance waits for the holder of the place; below 0, CLAIM_WAIT_MS again.
    static void set_claim_wait(int ms);
};

} // namespace zelmo
