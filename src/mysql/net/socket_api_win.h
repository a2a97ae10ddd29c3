// The system headers of Winsock, for the socket code every platform shares (CMake names this
// file or socket_api_posix.h as MYSQL_SOCKET_API). winsock2.h must come before windows.h.
#pragma once

// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>
// clang-format on
