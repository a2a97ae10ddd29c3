// Reading the client options and their duration texts.
#include "mysql/dsn/client_options.h"

#include <array>
#include <cstdint>

#include "mysql/dsn/percent_decode.h"
#include "mysql/text/errors.h"
#include "mysql/text/quote.h"

namespace mysql::detail {
namespace {

// Turns the option part of a data source name into a ClientOptions and derives the timeouts used
// during and after login. parseClientOptions splits the text into pairs, finds each name in
// kNames, decodes the value and lets applyOption check and store it. Rules that span several
// options run only after the last pair, so the order in which options are written does not matter.
// Refusals come back as InvalidDsn statuses, and the first one ends the reading.
enum class Name { SslMode, SslCa, SslCert, SslKey, TlsVersion, Connect, Read, Write };

struct Known {
  std::string_view text;
  Name name;
  bool needsTls;  // meaningless, so refused, without a mode that uses TLS
};
// The position of an entry here is also its index in the seen array of parseClientOptions.
constexpr std::array<Known, 8> kNames{{
    {"ssl-mode", Name::SslMode, false},
    {"ssl-ca", Name::SslCa, true},
    {"ssl-cert", Name::SslCert, true},
    {"ssl-key", Name::SslKey, true},
    {"tls-version", Name::TlsVersion, true},
    {"connect-timeout", Name::Connect, false},
    {"read-timeout", Name::Read, false},
    {"write-timeout", Name::Write, false},
}};

Status invalid(std::string text) {
  return Status::failure(Kind::InvalidDsn, std::move(text));
}

Status badValue(std::string_view name, std::string_view value, const char* expected) {
  return invalid(formatText(errors::kOptionBadValue, std::string(name).c_str(),
                            quoted(value).c_str(), expected));
}

// Only a is folded to upper case, so b must already be upper case, as the names in kModes are:
// "verify_ca" matches "VERIFY_CA", but not the other way round.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

constexpr std::pair<std::string_view, SslMode> kModes[] = {
    {"DISABLED", SslMode::Disabled},
    {"PREFERRED", SslMode::Preferred},
    {"REQUIRED", SslMode::Required},
    {"VERIFY_CA", SslMode::VerifyCa},
    {"VERIFY_IDENTITY", SslMode::VerifyIdentity},
};

std::optional<SslMode> sslModeNamed(std::string_view value) {
  for (const auto& [text, mode] : kModes) {
    if (equalsIgnoringCase(value, text)) return mode;
  }
  return std::nullopt;
}

// "TLSv1.2", "TLSv1.3" or both, comma-separated, each at most once.
bool readVersions(std::string_view value, TlsSettings* tls) {
  // Both start off, so a version stays allowed only if the list names it.
  tls->allowTls12 = tls->allowTls13 = false;
  for (;;) {
    size_t comma = value.find(',');
    std::string_view one = value.substr(0, comma);
    bool* flag = one == "TLSv1.2"   ? &tls->allowTls12
                 : one == "TLSv1.3" ? &tls->allowTls13
                                    : nullptr;
    // A flag already set means a repeated version. An empty piece matches neither name, so
    // "TLSv1.2," is refused for its trailing comma.
    if (flag == nullptr || *flag) return false;
    *flag = true;
    if (comma == std::string_view::npos) return true;
    value.remove_prefix(comma + 1);
  }
}

Status applyOption(Name name, std::string_view nameText, const std::string& value,
                   ClientOptions* o) {
  switch (name) {
    case Name::SslMode:
      if (auto mode = sslModeNamed(value)) {
        o->sslMode = *mode;
        return okStatus();
      }
      return badValue(nameText, value, errors::kOptionModes);
    case Name::SslCa:
    case Name::SslCert:
    case Name::SslKey: {
      // A NUL inside a path would cut it short wherever it is used as a C string.
      if (value.empty() || value.find('\0') != std::string::npos) {
        return badValue(nameText, value, errors::kOptionPath);
      }
      std::string& file = name == Name::SslCa     ? o->tls.caFile
                          : name == Name::SslCert ? o->tls.certFile
                                                  : o->tls.keyFile;
      file = value;
      return okStatus();
    }
    case Name::TlsVersion:
      if (readVersions(value, &o->tls)) return okStatus();
      return badValue(nameText, value, errors::kOptionVersions);
    case Name::Connect:
    case Name::Read:
    case Name::Write: {
      // Zero is a valid duration; for connect-timeout it means no overall deadline, see
      // loginTimeouts.
      std::optional<std::chrono::milliseconds> d = parseDuration(value);
      if (!d) return badValue(nameText, value, errors::kOptionDuration);
      (name == Name::Connect ? o->connectTimeout
       : name == Name::Read  ? o->readTimeout
                             : o->writeTimeout) = *d;
      return okStatus();
    }
  }
  return okStatus();
}

// Only the two VERIFY modes ask for a certificate check; the other modes all give None.
TlsSettings::Verify verifyFor(SslMode mode) {
  switch (mode) {
    case SslMode::VerifyCa:
      return TlsSettings::Verify::Chain;
    case SslMode::VerifyIdentity:
      return TlsSettings::Verify::Identity;
    default:
      return TlsSettings::Verify::None;
  }
}

}  // namespace

// Reads a decimal number of seconds, or of milliseconds with "ms", by counting in whole
// microseconds and rounding up to milliseconds. "1.5" gives 1000000 + 500000 microseconds, so 1500
// ms; "0.5ms" gives 500 microseconds, so 1 ms.
std::optional<std::chrono::milliseconds> parseDuration(std::string_view text) {
  // The largest number of microseconds accepted, so the arithmetic below cannot overflow.
  constexpr uint64_t kMaxMicros = static_cast<uint64_t>(kMaxTimeout.count()) * 1000;
  uint64_t scale = 1000000;  // microseconds per unit
  // "ms" has to be tried before "s", or "5ms" would lose only its last letter and fail on the "m".
  if (text.size() > 2 && text.substr(text.size() - 2) == "ms") {
    scale = 1000;
    text.remove_suffix(2);
  } else if (text.size() > 1 && text.back() == 's') {
    text.remove_suffix(1);
  }
  size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // Digits are needed on both sides of a point, so ".5" and "5." are refused.
  if (whole.empty() || (point != std::string_view::npos && fraction.empty())) return std::nullopt;
  uint64_t micros = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    micros = micros * 10 + static_cast<uint64_t>(c - '0') * scale;
    // A loose bound that stops a long run of digits before the sum can wrap; the exact limit is
    // checked at the end.
    if (micros > kMaxMicros * 10) return std::nullopt;
  }
  // Digits beyond a microsecond still have to be digits; any of them rounds up.
  bool remainder = false;
  uint64_t digitScale = scale;
  for (char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    // For seconds the sixth digit is worth 1 microsecond and the seventh brings the scale to 0,
    // where it stays.
    digitScale /= 10;
    if (digitScale == 0) {
      remainder = remainder || c != '0';
    } else {
      micros += static_cast<uint64_t>(c - '0') * digitScale;
    }
  }
  if (remainder) ++micros;
  if (micros > kMaxMicros) return std::nullopt;
  // Rounding up keeps a tiny non-zero duration from becoming 0: "0.0000001" counts as 1
  // microsecond and returns 1 ms.
  return std::chrono::milliseconds((micros + 999) / 1000);
}

const char* sslModeName(SslMode mode) {
  for (const auto& [text, named] : kModes) {
    // The table's texts are string literals, so data() ends in a NUL and stays valid for the whole
    // run.
    if (named == mode) return text.data();
  }
  return "";
}

// A positive connect timeout becomes one fixed point in time, replacing the per-read and per-write
// limits. The clock starts at this call, so time spent between it and the dial counts against the
// login.
IoTimeouts loginTimeouts(const ClientOptions& options) {
  IoTimeouts t;
  if (options.connectTimeout.count() > 0) {
    t.deadline = IoTimeouts::Clock::now() + options.connectTimeout;
  } else {
    t.read = options.readTimeout;
    t.write = options.writeTimeout;
  }
  return t;
}

IoTimeouts sessionTimeouts(const ClientOptions& options) {
  IoTimeouts t;
  t.read = options.readTimeout;
  t.write = options.writeTimeout;
  return t;
}

Result<ClientOptions> parseClientOptions(std::string_view text) {
  ClientOptions options;
  bool seen[kNames.size()] = {};
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    // Empty pairs, as in "a=1&&b=2" or after a final "&", are skipped.
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string_view name = pair.substr(0, eq);
    size_t index = 0;
    while (index < kNames.size() && kNames[index].text != name) ++index;
    if (index == kNames.size()) return invalid(withText(errors::kDsnUnknownOption, quoted(name)));
    if (seen[index]) return invalid(withText(errors::kOptionRepeated, quoted(name)));
    seen[index] = true;
    // An option without "=" is read as having an empty value, which applyOption refuses for each
    // of the names.
    std::string_view raw = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    // Decoding comes after the splitting, so an escaped "&" or "=" stays part of its value.
    Result<std::string> value = percentDecode(raw);
    if (!value.ok()) {
      return invalid(formatText(errors::kOptionBadEscape, std::string(name).c_str(),
                                quoted(raw).c_str(), value.status().text().c_str()));
    }
    if (Status s = applyOption(kNames[index].name, name, *value, &options); !s.ok()) return s;
  }

  for (size_t i = 0; i < kNames.size(); ++i) {
    // Checked here because ssl-mode may come after the options that depend on it.
    if (kNames[i].needsTls && seen[i] && !options.usesTls()) {
      return invalid(withText(errors::kOptionNeedsTls, kNames[i].text));
    }
  }
  // A certificate and its key are given together or not at all.
  if (options.tls.certFile.empty() != options.tls.keyFile.empty()) {
    return invalid(errors::kOptionCertWithKey);
  }
  // Set last, from the final mode, so it is also right when ssl-mode was not given and the default
  // stands.
  options.tls.verify = verifyFor(options.sslMode);
  return options;
}

}  // namespace mysql::detail
