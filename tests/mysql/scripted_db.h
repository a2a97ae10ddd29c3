// A handle whose connections are scripted in-memory servers, one script per dial, so the
// tests can see every byte each connection sent and make any of them break.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "mysql/client_state.h"
#include "mysql/memory_transport.h"
#include "server_script.h"

namespace mysql_test {

using mysql::SharedTransport;

// The login every scripted connection starts with: greeting and OK.
inline std::string loginBytes() {
  return packet(0, greeting()) + packet(2, ok());
}

struct ScriptedServer {
  std::deque<std::string> scripts;  // server bytes of each connection, in dial order
  std::vector<std::shared_ptr<mysql::MemoryTransport>> dialled;

  std::unique_ptr<mysql::Db> open() {
    mysql::DsnConfig config;
    config.user = "rp";
    config.password = "pw";
    config.net = "tcp";
    config.address = "127.0.0.1:3306";
    return mysql::openWithDialer(
        config,
        [this](const mysql::DsnConfig&, std::string* error) -> std::unique_ptr<mysql::Transport> {
          if (scripts.empty()) {
            *error = "dial tcp 127.0.0.1:3306: connect: connection refused";
            return nullptr;
          }
          auto m = std::make_shared<mysql::MemoryTransport>(scripts.front());
          scripts.pop_front();
          dialled.push_back(m);
          return std::make_unique<SharedTransport>(m);
        });
  }
};

// A COM_QUERY packet as the client sends it.
inline std::string queryPacket(std::string_view text) {
  return packet(0, std::string(1, '\x03') + std::string(text));
}

}  // namespace mysql_test
