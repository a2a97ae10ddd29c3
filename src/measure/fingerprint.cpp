// CRC-32 through libdeflate, which is zlib's checksum computed faster.
#include "measure/fingerprint.h"

#include <libdeflate.h>

#include <vector>

#include "common/hex.h"

namespace rowprobe {
namespace {

// A character's index is its digit value, so '1' stands for zero and 'z' for 57.
constexpr std::string_view kBase58Alphabet =
    "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Encodes the eight ASCII hex characters, not the four raw CRC bytes. None of them is a zero byte,
// so the leading-zero rule in base58 never applies here.
std::string fingerprintOf(uint32_t crc) {
  return base58(checksumText(crc));
}

}  // namespace

uint32_t crc32Of(std::string_view data) {
  return libdeflate_crc32(0, data.data(), data.size());
}

uint32_t crc32Of(const ResultChecksum& data) {
  return data.crc32();
}

std::string checksumText(uint32_t crc) {
  std::string text(8, '0');
  // Fills from the right, one nibble per step, so a small checksum keeps its zeros: 0x1a gives
  // "0000001a".
  for (int i = 7; i >= 0; --i, crc >>= 4) text[static_cast<size_t>(i)] = hexDigit(crc);
  return text;
}

std::string base58(std::string_view bytes) {
  // Big-endian base-256 digits converted to base 58 by repeated division; inputs are short.
  std::vector<uint8_t> number(bytes.begin(), bytes.end());
  size_t leadingZeros = 0;
  while (leadingZeros < number.size() && number[leadingZeros] == 0) ++leadingZeros;

  std::string reversed;
  size_t start = leadingZeros;
  while (start < number.size()) {
    unsigned remainder = 0;
    // One pass divides the whole number by 58 in place and leaves the next digit, lowest first.
    // Bytes {1, 0} (256) leave 4 remainder 24, 'R', then 4 gives '5': "5R".
    for (size_t i = start; i < number.size(); ++i) {
      unsigned value = remainder * 256 + number[i];
      number[i] = static_cast<uint8_t>(value / 58);
      remainder = value % 58;
    }
    reversed.push_back(kBase58Alphabet[remainder]);
    while (start < number.size() && number[start] == 0) ++start;
  }
  std::string text(leadingZeros, '1');
  text.append(reversed.rbegin(), reversed.rend());
  return text;
}

std::string fingerprint(std::string_view data) {
  return fingerprintOf(crc32Of(data));
}

std::string fingerprint(const ResultChecksum& data) {
  return fingerprintOf(crc32Of(data));
}

}  // namespace rowprobe
