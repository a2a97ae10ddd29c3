// Fingerprints of the query text and of the rendered result: CRC-32, written as eight
// lower-case hex digits, whose ASCII bytes are encoded in Base58; always 11 characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "measure/result_checksum.h"

namespace rowprobe {

// CRC-32 of IEEE 802.3 (the zlib/gzip/PNG checksum); 0 for no bytes.
uint32_t crc32Of(std::string_view data);
uint32_t crc32Of(const ResultChecksum& data);

// The "%08x" text of a checksum.
std::string checksumText(uint32_t crc);

// Base58 with the Bitcoin alphabet, big-endian, one '1' per leading zero byte.
std::string base58(std::string_view bytes);

std::string fingerprint(std::string_view data);
std::string fingerprint(const ResultChecksum& data);

}  // namespace rowprobe
