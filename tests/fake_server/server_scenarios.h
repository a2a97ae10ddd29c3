// One client connection played through to its end according to the chosen scenario.
#pragma once

#include "server_auth.h"
#include "server_options.h"
#include "server_wire.h"

namespace fake {

void serveConnection(Conn& conn, const Options& options, const RsaKey& key);

}  // namespace fake
