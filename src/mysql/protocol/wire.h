// Bounded reading and plain writing of the protocol's integer and string encodings.
// A ByteReader never reads past what it was given; a failed read leaves it failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mysql::detail {

// Length-encoded integer first bytes.
inline constexpr uint8_t kLenencNull = 0xFB;  // NULL in a text row
inline constexpr uint8_t kLenenc2 = 0xFC;
inline constexpr uint8_t kLenenc3 = 0xFD;
inline constexpr uint8_t kLenenc8 = 0xFE;

class ByteReader {
 public:
  explicit ByteReader(std::string_view data) : data_(data) {}

  bool ok() const { return ok_; }
  size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }
  bool atEnd() const { return ok_ && pos_ == data_.size(); }
  std::string_view rest() const { return ok_ ? data_.substr(pos_) : std::string_view(); }

  uint8_t u8();
  uint16_t u16();
  uint32_t u24();
  uint32_t u32();
  uint64_t u64();
  void skip(size_t n);
  std::string_view bytes(size_t n);
  // Up to the next NUL, which is consumed; a missing NUL fails.
  std::string_view nulString();
  // Returns false for the NULL marker (0xFB), which is consumed.
  bool lenenc(uint64_t* value);
  std::string_view lenencString();
  std::string_view restOfPacket();

 private:
  bool need(size_t n);
  uint64_t fixed(size_t n);

  std::string_view data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

void putU8(std::string& out, uint8_t v);
void putU16(std::string& out, uint16_t v);
void putU24(std::string& out, uint32_t v);
void putU32(std::string& out, uint32_t v);
void putLenenc(std::string& out, uint64_t v);
void putLenencString(std::string& out, std::string_view s);
void putNulString(std::string& out, std::string_view s);

}  // namespace mysql::detail
