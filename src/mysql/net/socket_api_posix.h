// The system headers of BSD sockets, for the socket code every platform shares (CMake names
// this file or socket_api_win.h as MYSQL_SOCKET_API).
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
