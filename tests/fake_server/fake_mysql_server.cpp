// A scripted MySQL server for tests: listens on 127.0.0.1, prints "PORT <n>", plays one
// scenario per connection and logs every client packet. It stops by itself in all cases.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "server_auth.h"
#include "server_options.h"
#include "server_scenarios.h"
#include "server_wire.h"

int main(int argc, char** argv) {
  fake::Options options;
  if (!fake::parseOptions(argc, argv, &options)) return 64;
  // Backstop should a wait ever escape the deadline: the default action ends the process.
  alarm(static_cast<unsigned>(options.maxSeconds + 5));
  const auto deadline = fake::Clock::now() + std::chrono::seconds(options.maxSeconds);

  const fake::RsaKey key;
  FILE* log = options.logPath.empty() ? nullptr : std::fopen(options.logPath.c_str(), "a");
  if (!options.logPath.empty() && !log) {
    std::perror("log");
    return 1;
  }

  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(options.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("PORT %d\n", ntohs(addr.sin_port));
  std::fflush(stdout);

  int status = 0;
  for (int n = 1; n <= options.connections; ++n) {
    pollfd p{listener, POLLIN, 0};
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - fake::Clock::now());
    int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) {
      --n;
      continue;
    }
    if (ready <= 0) {
      status = 2;  // ran out of time before all connections came
      break;
    }
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    if (log) std::fprintf(log, "conn %d\n", n), std::fflush(log);
    // One process per connection, so a client that holds one open can still open another.
    pid_t child = ::fork();
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(listener);
      {
        fake::Conn conn(fd, n, deadline, log);
        fake::serveConnection(conn, options, key);
      }
      if (log) std::fflush(log);
      _exit(0);
    }
    ::close(fd);
  }
  ::close(listener);
  while (::wait(nullptr) > 0 || errno == EINTR) {
  }
  if (log) std::fclose(log);
  return status;
}
