// Packet framing for the fake server: bounded reads and writes on one socket, and a log
// line for every packet the client sends, so tests can check the client byte for byte.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace fake {

using Clock = std::chrono::steady_clock;

struct Packet {
  uint8_t seq = 0;
  std::string payload;
};

class Conn {
 public:
  Conn(int fd, int number, Clock::time_point deadline, FILE* log);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // False when the client closed, the read failed or the process deadline passed.
  bool read(Packet* packet);
  bool send(std::string_view payload, uint8_t seq);
  void note(const std::string& text);  // a server-side event in the log
  int number() const { return number_; }

  // Accepts a TLS session on the connection with <certPrefix>.pem and <certPrefix>-key.pem;
  // from then on every packet travels inside it. False (and a note) when it fails.
  bool startTls(const std::string& certPrefix);
  bool tls() const { return ssl_ != nullptr; }

 private:
  bool readExact(char* out, size_t n);
  bool waitReadable();
  int fd_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  int number_;
  Clock::time_point deadline_;
  FILE* log_;
};

// Little-endian and length-encoded building blocks.
void put16(std::string* out, unsigned v);
void put32(std::string* out, uint32_t v);
void putLenenc(std::string* out, uint64_t v);
void putLenencString(std::string* out, std::string_view s);

// Bounds-checked reading of a payload; every getter fails once past the end.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool u8(uint8_t* v);
  bool u16(uint16_t* v);
  bool u32(uint32_t* v);
  bool bytes(size_t n, std::string* v);
  bool nulString(std::string* v);
  bool lenenc(uint64_t* v);
  bool lenencString(std::string* v);
  std::string rest();
  bool done() const { return pos_ == data_.size(); }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

std::string toHex(std::string_view bytes);

}  // namespace fake
