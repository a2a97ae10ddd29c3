// Bounded byte reading and writing for the wire encodings.
#include "mysql/protocol/wire.h"

namespace mysql::detail {

// Decodes and encodes little-endian integers and the protocol's string forms. Integer and byte
// reads pass through need(), which either grants the whole length or clears ok_; from then on
// reads yield zero or empty, so a caller can chain several and test ok() once. pos_ stays within
// the data, so the subtraction cannot wrap, and a huge n cannot overflow as pos_ + n could. The
// put functions append to the caller's string.
bool ByteReader::need(size_t n) {
  if (!ok_ || data_.size() - pos_ < n) {
    ok_ = false;
    return false;
  }
  return true;
}

// Lowest byte first: 2C 01 gives 0x012C, or 300. n must not exceed 8, or the shift would pass 64
// bits.
uint64_t ByteReader::fixed(size_t n) {
  if (!need(n)) return 0;
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    v |= static_cast<uint64_t>(static_cast<uint8_t>(data_[pos_ + i])) << (8 * i);
  }
  pos_ += n;
  return v;
}

uint8_t ByteReader::u8() {
  return static_cast<uint8_t>(fixed(1));
}
uint16_t ByteReader::u16() {
  return static_cast<uint16_t>(fixed(2));
}
uint32_t ByteReader::u24() {
  return static_cast<uint32_t>(fixed(3));
}
uint32_t ByteReader::u32() {
  return static_cast<uint32_t>(fixed(4));
}
uint64_t ByteReader::u64() {
  return fixed(8);
}

void ByteReader::skip(size_t n) {
  if (need(n)) pos_ += n;
}

std::string_view ByteReader::bytes(size_t n) {
  if (!need(n)) return {};
  std::string_view s = data_.substr(pos_, n);
  pos_ += n;
  return s;
}

std::string_view ByteReader::nulString() {
  if (!ok_) return {};
  size_t end = data_.find('\0', pos_);
  if (end == std::string_view::npos) {
    ok_ = false;
    return {};
  }
  std::string_view s = data_.substr(pos_, end - pos_);
  pos_ = end + 1;
  return s;
}

bool ByteReader::lenenc(uint64_t* value) {
  *value = 0;
  uint8_t first = u8();
  // A failed read also returns true, with *value 0, because false is kept for NULL; callers have
  // to test ok() as well.
  if (!ok_) return true;
  switch (first) {
    case kLenencNull:
      return false;
    case kLenenc2:
      *value = fixed(2);
      break;
    case kLenenc3:
      *value = fixed(3);
      break;
    case kLenenc8:
      *value = fixed(8);
      break;
    case 0xFF:
      ok_ = false;
      break;  // not a valid first byte
    default:
      *value = first;
  }
  return true;
}

std::string_view ByteReader::lenencString() {
  uint64_t n = 0;
  if (!lenenc(&n)) {
    ok_ = false;  // NULL is not a string here
    return {};
  }
  // Checked while n is still 64 bits wide, before the cast to size_t could cut it down.
  if (!ok_ || n > remaining()) {
    ok_ = false;
    return {};
  }
  return bytes(static_cast<size_t>(n));
}

std::string_view ByteReader::restOfPacket() {
  return bytes(remaining());
}

void putU8(std::string& out, uint8_t v) {
  out.push_back(static_cast<char>(v));
}

static void putFixed(std::string& out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void putU16(std::string& out, uint16_t v) {
  putFixed(out, v, 2);
}
void putU24(std::string& out, uint32_t v) {
  putFixed(out, v, 3);
}
void putU32(std::string& out, uint32_t v) {
  putFixed(out, v, 4);
}

void putLenenc(std::string& out, uint64_t v) {
  // First bytes from 251 (0xFB) up are markers, so 250 is written as FA but 251 as FC FB 00, and
  // 65536 as FD 00 00 01.
  if (v < 251) {
    putU8(out, static_cast<uint8_t>(v));
  } else if (v < (1u << 16)) {
    putU8(out, kLenenc2);
    putFixed(out, v, 2);
  } else if (v < (1u << 24)) {
    putU8(out, kLenenc3);
    putFixed(out, v, 3);
  } else {
    putU8(out, kLenenc8);
    putFixed(out, v, 8);
  }
}

void putLenencString(std::string& out, std::string_view s) {
  putLenenc(out, s.size());
  out.append(s);
}

void putNulString(std::string& out, std::string_view s) {
  out.append(s);
  out.push_back('\0');
}

}  // namespace mysql::detail
