// A small bounded reader for the client's handshake response.
#include "support/handshake_reader.h"

namespace mysql_test {
namespace {

// Decodes bytes a client has written: packetPayloads strips the packet headers, and readHandshake
// walks one payload field by field. Both pull from a Reader whose failure flag sticks, so reads
// can be chained without a check after each one, and a single look at the end tells whether they
// all succeeded.
constexpr uint32_t kConnectWithDb = 1u << 3;
constexpr uint32_t kPluginAuth = 1u << 19;
constexpr uint32_t kConnectAttrs = 1u << 20;
constexpr uint32_t kPluginAuthLenencData = 1u << 21;

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && pos_ == data_.size(); }

  uint64_t fixed(size_t n) {
    if (!need(n)) return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
      v |= uint64_t{static_cast<unsigned char>(data_[pos_ + i])} << (8 * i);
    pos_ += n;
    return v;
  }
  std::string bytes(uint64_t n) {
    if (!need(n)) return {};
    std::string s(data_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  std::string nul() {
    size_t end = ok_ ? data_.find('\0', pos_) : std::string_view::npos;
    if (end == std::string_view::npos) {
      ok_ = false;
      return {};
    }
    std::string s(data_.substr(pos_, end - pos_));
    pos_ = end + 1;
    return s;
  }
  // A first byte below 0xFB is the value itself; 0xFC, 0xFD and 0xFE announce 2, 3 or 8
  // little-endian bytes, so FC 2C 01 gives 300. What reaches the last test, 0xFB or 0xFF, is no
  // length and fails the reader.
  uint64_t lenenc() {
    uint64_t first = fixed(1);
    if (first == 0xFC) return fixed(2);
    if (first == 0xFD) return fixed(3);
    if (first == 0xFE) return fixed(8);
    if (first >= 0xFB) ok_ = false;
    return first;
  }
  std::string lenencString() { return bytes(lenenc()); }
  size_t position() const { return pos_; }

 private:
  // Comparing n with the bytes left, instead of adding it to pos_, cannot overflow even for a
  // 64-bit length; pos_ never exceeds the size, so the subtraction cannot wrap.
  bool need(uint64_t n) {
    if (!ok_ || data_.size() - pos_ < n) ok_ = false;
    return ok_;
  }
  std::string_view data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace

HandshakeFields readHandshake(std::string_view payload) {
  HandshakeFields h;
  Reader r(payload);
  h.caps = static_cast<uint32_t>(r.fixed(4));
  h.maxPacket = static_cast<uint32_t>(r.fixed(4));
  h.charset = static_cast<unsigned>(r.fixed(1));
  h.filler = r.bytes(23);
  h.user = r.nul();
  h.auth = (h.caps & kPluginAuthLenencData) ? r.lenencString() : r.bytes(r.fixed(1));
  if (h.caps & kConnectWithDb) h.database = r.nul();
  if (h.caps & kPluginAuth) h.plugin = r.nul();
  if (h.caps & kConnectAttrs) {
    const uint64_t length = r.lenenc();
    const size_t end = r.position() + length;
    while (r.ok() && r.position() < end) {
      std::string key = r.lenencString();
      h.attributes.emplace_back(std::move(key), r.lenencString());
    }
    // The pairs must stop exactly at the announced length; a last pair running past it leaves the
    // position above end.
    h.complete = r.atEnd() && r.position() == end;
  } else {
    h.complete = r.atEnd();
  }
  return h;
}

std::vector<std::string> packetPayloads(std::string_view written) {
  std::vector<std::string> out;
  Reader r(written);
  for (;;) {
    const uint64_t length = r.fixed(3);
    r.fixed(1);
    std::string payload = r.bytes(length);
    // Also the normal way out: with no bytes left, the header read fails and ends the loop.
    if (!r.ok()) break;
    out.push_back(std::move(payload));
  }
  return out;
}

}  // namespace mysql_test
