// A handle whose connections are scripted in-memory servers, one script per dial, so the
// tests can see every byte each connection sent and make any of them break.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "mysql/session/client_state.h"
#include "support/memory_transport.h"
#include "support/server_script.h"

namespace mysql_test {

// The login every scripted connection starts with: greeting and OK.
inline std::string loginBytes() {
  return packet(0, greeting()) + packet(2, ok());
}

struct ScriptedServer {
  std::deque<std::string> scripts;  // server bytes of each connection, in dial order
  std::vector<std::shared_ptr<MemoryTransport>> dialled;
  std::vector<std::string> diagnostics;  // every diagnostic text of the handles opened here

  std::unique_ptr<mysql::Db> open() {
    mysql::detail::DsnConfig config;
    config.user = "rp";
    config.password = "pw";
    config.net = "tcp";
    config.address = "127.0.0.1:3306";
    mysql::detail::ConnectionSetup setup;
    setup.diagnostics = [this](std::string_view text) { diagnostics.emplace_back(text); };
    setup.host = {"Linux", "x86_64", "4242"};
    return mysql::detail::openWithDialer(
        config,
        [this](const mysql::detail::DsnConfig&)
            -> mysql::Result<std::unique_ptr<mysql::detail::Transport>> {
          if (scripts.empty()) {
            return mysql::Status::failure(mysql::Kind::DialFailed,
                                          "dial tcp 127.0.0.1:3306: connect: connection refused");
          }
          auto m = std::make_shared<MemoryTransport>(scripts.front());
          scripts.pop_front();
          dialled.push_back(m);
          return std::unique_ptr<mysql::detail::Transport>(std::make_unique<SharedTransport>(m));
        },
        std::move(setup));
  }
};

// A COM_QUERY packet as the client sends it.
inline std::string queryPacket(std::string_view text) {
  return packet(0, std::string(1, '\x03') + std::string(text));
}

}  // namespace mysql_test
