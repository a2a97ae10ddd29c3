// The system's socket calls, each as thin as the system makes it, one file per platform
// (socket_ops_posix.cpp over BSD sockets, socket_ops_win.cpp over Winsock; CMake picks one).
// Everything above them (the address rules, the dial loop, the transport and its bounded
// waits) is written once; where it needs the socket structures it includes MYSQL_SOCKET_API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "mysql/status.h"

struct addrinfo;

namespace mysql::detail {

// A descriptor, or a Winsock SOCKET.
using SocketHandle = uintptr_t;
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};

// What one call on a socket did.
struct SocketCall {
  enum class Outcome { Done, WouldBlock, Interrupted, Failed };
  Outcome outcome = Outcome::Done;
  size_t bytes = 0;  // Done: the bytes moved; a read of 0 is the end of the stream
  int error = 0;     // Failed: the system's code
};

// Readies the socket layer once for the process (Winsock's start). A failure's text is the
// system's reason.
Status startSockets();
// The system's description of an error code of the socket calls.
std::string socketErrorText(int code);
// The code the last failed call left (errno, WSAGetLastError).
int lastSocketError();

// The resolver's text for one of its codes.
std::string lookupErrorText(int code);

// A stream socket for the address, not inherited by child processes; kNoSocket on failure.
SocketHandle openStreamSocket(const addrinfo* address);
// Keep-alive (15 s idle, 15 s interval) and no Nagle delay.
void setStreamOptions(SocketHandle socket);
void setNonBlocking(SocketHandle socket, bool on);
// WouldBlock: a non-blocking connect under way.
SocketCall connectTo(SocketHandle socket, const addrinfo* address);
// The outcome of a finished non-blocking connect: 0, or the system's code.
int pendingConnectError(SocketHandle socket);

// Where the system bounds waits per call (BSD sockets), reads and writes that must not block
// say so; where it bounds them per socket (Winsock), boundWaits sets the socket's mode and
// every call follows it. A call that would block answers WouldBlock.
void boundWaits(SocketHandle socket, bool bounded);
SocketCall receiveSome(SocketHandle socket, char* buffer, size_t capacity, bool mayBlock);
SocketCall sendSome(SocketHandle socket, const char* data, size_t size, bool mayBlock);
// Looks for one byte without taking it and without waiting: WouldBlock while quiet.
SocketCall peekByte(SocketHandle socket);
void closeSocket(SocketHandle socket);

// One poll of the socket: 1 ready (or failed or hung up: the next call says), 0 timed out,
// -1 failed, -2 interrupted. budgetMs -1 waits without limit.
int pollSocket(SocketHandle socket, bool forWriting, int budgetMs);

}  // namespace mysql::detail
