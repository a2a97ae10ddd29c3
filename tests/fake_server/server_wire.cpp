// Socket I/O of the fake server. Each wait is bounded by the process deadline, so a client
// that stalls cannot keep the server alive.
#include "server_wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace fake {

namespace {

// Past this much, a logged packet is cut: the log is for the handshake and commands.
constexpr size_t kLogLimit = 65536;

// The result is clamped at 0 because poll takes a negative timeout as "wait forever". Once the
// deadline has passed, poll therefore only checks whether something is ready at that instant.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

Conn::Conn(int fd, int number, Clock::time_point deadline, FILE* log)
    : fd_(fd), number_(number), deadline_(deadline), log_(log) {}

Conn::~Conn() {
  // SSL_free and SSL_CTX_free accept null, so a connection without TLS needs no branch. SSL_set_fd
  // leaves the descriptor with the caller, which is why it is closed here, after the session that
  // used it.
  SSL_free(ssl_);
  SSL_CTX_free(ctx_);
  ::close(fd_);
}

bool Conn::startTls(const std::string& certPrefix) {
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (ctx_ == nullptr ||
      SSL_CTX_use_certificate_chain_file(ctx_, (certPrefix + ".pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, (certPrefix + "-key.pem").c_str(), SSL_FILETYPE_PEM) != 1) {
    note("tls certificate unusable");
    return false;
  }
  ssl_ = SSL_new(ctx_);
  SSL_set_fd(ssl_, fd_);
  // The socket stays blocking; the deadline bounds each wait of the handshake.
  for (;;) {
    int rc = SSL_accept(ssl_);
    if (rc == 1) break;
    int err = SSL_get_error(ssl_, rc);
    if ((err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) || !waitReadable()) {
      note("tls handshake failed");
      // Resetting ssl_ to null keeps tls() false after a failed handshake and stops the destructor
      // from freeing the session twice. ctx_ stays set and is freed there.
      SSL_free(ssl_);
      ssl_ = nullptr;
      return false;
    }
  }
  note(std::string("tls ") + SSL_get_version(ssl_));
  return true;
}

// An interrupted poll is repeated with the time left worked out afresh, so signals cannot stretch
// the wait past the deadline. A hang-up or socket error also counts as ready; the read that
// follows then reports it.
bool Conn::waitReadable() {
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, remainingMs(deadline_));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

void Conn::note(const std::string& text) {
  if (!log_) return;
  std::fprintf(log_, "note %d %s\n", number_, text.c_str());
  std::fflush(log_);
}

// Loops because a stream may hand over fewer bytes than asked for. With n of 0 it returns true
// without touching the socket, which read() needs for empty packets.
bool Conn::readExact(char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    if (ssl_ != nullptr) {
      // Bytes OpenSSL has already decrypted are invisible to poll. Without the SSL_pending check,
      // the rest of a record already taken in would be waited for until the deadline.
      if (SSL_pending(ssl_) == 0 && !waitReadable()) return false;
      size_t r = 0;
      if (SSL_read_ex(ssl_, out + got, n - got, &r) != 1) return false;
      got += r;
      continue;
    }
    if (!waitReadable()) return false;
    ssize_t r = ::recv(fd_, out + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// Joins the frames of a long packet into one payload and keeps the sequence number of the first.
// Frames of 16777215 and 5 bytes give a payload of 16777220 bytes. On false the payload may hold a
// partial packet.
bool Conn::read(Packet* packet) {
  packet->payload.clear();
  bool first = true;
  for (;;) {
    unsigned char header[4];
    if (!readExact(reinterpret_cast<char*>(header), 4)) {
      if (log_) std::fprintf(log_, "eof %d\n", number_), std::fflush(log_);
      return false;
    }
    // The length is three bytes, lowest first: 05 01 00 means 5 + 256 = 261.
    size_t len = header[0] | (header[1] << 8) | (header[2] << 16);
    if (first) packet->seq = header[3];
    first = false;
    size_t at = packet->payload.size();
    packet->payload.resize(at + len);
    if (!readExact(packet->payload.data() + at, len)) {
      if (log_) std::fprintf(log_, "eof %d\n", number_), std::fflush(log_);
      return false;
    }
    // A full-length frame says that another follows. A payload of exactly 16777215 bytes therefore
    // ends with an empty frame, and stopping early would leave that header to be read as the next
    // packet.
    if (len < 0xFFFFFF) break;
  }
  if (log_) {
    std::string_view shown(packet->payload);
    // The size logged is the full one even when the hex is cut, so a cut line can be told by its
    // hex being shorter than twice the size.
    std::fprintf(log_, "recv %d %u %zu %s\n", number_, packet->seq, packet->payload.size(),
                 toHex(shown.substr(0, kLogLimit)).c_str());
    std::fflush(log_);
  }
  return true;
}

// Writes one frame and does not split, so the payload must stay below 16777215 bytes: that length
// would announce a continuation, and a larger one does not fit the three length bytes.
bool Conn::send(std::string_view payload, uint8_t seq) {
  std::string frame;
  frame.push_back(static_cast<char>(payload.size() & 0xFF));
  frame.push_back(static_cast<char>((payload.size() >> 8) & 0xFF));
  frame.push_back(static_cast<char>((payload.size() >> 16) & 0xFF));
  frame.push_back(static_cast<char>(seq));
  frame.append(payload);
  if (ssl_ != nullptr) {
    size_t written = 0;
    return SSL_write_ex(ssl_, frame.data(), frame.size(), &written) == 1;
  }
  size_t sent = 0;
  while (sent < frame.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE would by
    // default end the whole server.
    ssize_t w = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    sent += static_cast<size_t>(w);
  }
  return true;
}

void put16(std::string* out, unsigned v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string* out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Picks the shortest form: 250 is the single byte FA, 300 becomes FC 2C 01, and 70000 (0x011170)
// becomes FD 70 11 01.
void putLenenc(std::string* out, uint64_t v) {
  if (v < 251) {
    out->push_back(static_cast<char>(v));
  } else if (v < 0x10000) {
    out->push_back(static_cast<char>(0xFC));
    put16(out, static_cast<unsigned>(v));
  } else if (v < 0x1000000) {
    out->push_back(static_cast<char>(0xFD));
    put16(out, static_cast<unsigned>(v & 0xFFFF));
    out->push_back(static_cast<char>(v >> 16));
  } else {
    out->push_back(static_cast<char>(0xFE));
    put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(v >> 32));
  }
}

void putLenencString(std::string* out, std::string_view s) {
  putLenenc(out, s.size());
  out->append(s);
}

bool Reader::u8(uint8_t* v) {
  if (pos_ + 1 > data_.size()) return false;
  *v = static_cast<uint8_t>(data_[pos_++]);
  return true;
}

bool Reader::u16(uint16_t* v) {
  uint8_t a, b;
  if (!u8(&a) || !u8(&b)) return false;
  *v = static_cast<uint16_t>(a | (b << 8));
  return true;
}

// A failed multi-byte read may already have consumed some bytes, so a caller should give up on the
// payload rather than try another getter.
bool Reader::u32(uint32_t* v) {
  uint16_t a, b;
  if (!u16(&a) || !u16(&b)) return false;
  *v = a | (static_cast<uint32_t>(b) << 16);
  return true;
}

bool Reader::bytes(size_t n, std::string* v) {
  // The check subtracts rather than adding n to pos_, because n can come from a length the client
  // sent and the sum could wrap round. pos_ never exceeds the size, so the subtraction cannot.
  if (n > data_.size() - pos_) return false;
  v->assign(data_.substr(pos_, n));
  pos_ += n;
  return true;
}

bool Reader::nulString(std::string* v) {
  size_t end = data_.find('\0', pos_);
  if (end == std::string_view::npos) return false;
  v->assign(data_.substr(pos_, end - pos_));
  pos_ = end + 1;
  return true;
}

bool Reader::lenenc(uint64_t* v) {
  uint8_t first;
  if (!u8(&first)) return false;
  if (first < 251) {
    *v = first;
    return true;
  }
  // The first bytes FB and FF introduce no integer here; they get width 0 and fail.
  size_t width = first == 0xFC ? 2 : first == 0xFD ? 3 : first == 0xFE ? 8 : 0;
  if (width == 0) return false;
  *v = 0;
  for (size_t i = 0; i < width; ++i) {
    uint8_t b;
    if (!u8(&b)) return false;
    *v |= static_cast<uint64_t>(b) << (8 * i);
  }
  return true;
}

bool Reader::lenencString(std::string* v) {
  uint64_t n;
  return lenenc(&n) && bytes(static_cast<size_t>(n), v);
}

std::string Reader::rest() {
  std::string out(data_.substr(pos_));
  pos_ = data_.size();
  return out;
}

std::string toHex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned loop variable matters: a negative char shifted right would index before the
  // digits. Byte 0xAF gives "af".
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

}  // namespace fake
