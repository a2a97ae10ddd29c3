// Decoding the parsed document into Config: exact keys, later entries win, merge keys fill
// only what the mapping leaves unset, type errors are collected rather than stopping.
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/config_format.h"
#include "config/yaml_document.h"
#include "config/yaml_scalar.h"

namespace rowprobe {
namespace {

namespace cf = config_format;
using yaml::Node;
using yaml::NodeKind;

// Bit i stands for field i; only the keys of `fields` matter, everything else is skipped.
using KeyMask = unsigned;

struct Field {
  std::string_view key;
  std::string Config::*text;  // null for Port
};

const std::array<Field, 9> fields = {{
    {cf::keyDBType, &Config::DBType},
    {cf::keyServer, &Config::Server},
    {cf::keyPort, nullptr},
    {cf::keyUser, &Config::User},
    {cf::keyPassword, &Config::Password},
    {cf::keyDatabase, &Config::Database},
    {cf::keyQuery, &Config::Query},
    {cf::keyIsolationLevel, &Config::IsolationLevel},
    {cf::keyPasswordFile, &Config::PasswordFile},
}};
constexpr size_t passwordField = 4;

// Merge chains deeper than this are refused; real files have one or two levels.
constexpr size_t maxMergeDepth = 100;

std::string typeErrorLine(const Node& node, std::string_view target) {
  std::string text = "line " + std::to_string(node.line) + ": cannot unmarshal ";
  text += yaml::shortTag(yaml::resolvedTag(node));
  if (node.kind == NodeKind::Scalar) {
    std::string_view value = node.value;
    text += " `";
    if (value.size() > cf::excerptLimit) {
      text += value.substr(0, cf::excerptKeep);
      text += "...";
    } else {
      text += value;
    }
    text += '`';
  }
  text += " into ";
  text += target;
  return text;
}

// Port: integers as they are, floats truncated toward zero, null as 0. Floats outside the
// 64-bit range and the inf/nan forms are type errors rather than a clamped port.
std::optional<int64_t> portValue(const Node& node) {
  if (node.kind != NodeKind::Scalar) return std::nullopt;
  std::string tag = yaml::resolvedTag(node);
  if (tag == yaml::nullTag) return 0;
  if (tag == yaml::intTag) return yaml::parseInt(node.value);
  if (tag != yaml::floatTag) return std::nullopt;
  if (yaml::looksLikeInt(node.value)) return yaml::parseInt(node.value);
  std::optional<double> value = yaml::parseFloat(node.value);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  double whole = std::trunc(*value);
  if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(whole);
}

class Decoder {
 public:
  Decoder(const yaml::Document& doc, Config& config)
      : doc_(doc), config_(config), keysMemo_(doc.nodes.size()) {}

  Status failure;                       // a structural error that ends decoding
  std::vector<std::string> typeErrors;  // in document order
  KeyMask decoded = 0;                  // every key that gave its field a value

  bool passwordGiven() const { return (decoded & bit(passwordField)) != 0; }

  void decodeMapping(size_t id, KeyMask shadow, size_t depth) {
    const Node& map = doc_.nodes[id];
    KeyMask taken = shadow | ownKeys(map);
    for (size_t i = 0; i + 1 < map.children.size() && failure.ok(); i += 2) {
      const Node& key = doc_.nodes[map.children[i]];
      size_t value = map.children[i + 1];
      if (isMergeKey(key)) {
        mergeFrom(value, taken, depth);
        continue;
      }
      std::optional<size_t> field = fieldOf(key);
      if (field && !(shadow & bit(*field))) decodeField(*field, doc_.nodes[value]);
    }
  }

 private:
  static KeyMask bit(size_t field) { return KeyMask{1} << field; }

  std::optional<size_t> fieldOf(const Node& key) const {
    if (key.kind != NodeKind::Scalar) return std::nullopt;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (key.value == fields[i].key) return i;
    }
    return std::nullopt;
  }

  static bool isMergeKey(const Node& key) {
    if (key.kind != NodeKind::Scalar) return false;
    if (key.tag == yaml::mergeTag) return true;
    return key.tag.empty() && key.plain && key.value == "<<";
  }

  KeyMask ownKeys(const Node& map) const {
    KeyMask mask = 0;
    for (size_t i = 0; i + 1 < map.children.size(); i += 2) {
      const Node& key = doc_.nodes[map.children[i]];
      if (isMergeKey(key)) continue;
      if (std::optional<size_t> field = fieldOf(key)) mask |= bit(*field);
    }
    return mask;
  }

  // The mappings a merge value names, in order; sets failure for anything else.
  std::vector<size_t> mergeSources(size_t id) {
    const Node& node = doc_.nodes[id];
    if (node.kind == NodeKind::Mapping) return {id};
    if (node.kind == NodeKind::Sequence) {
      for (size_t item : node.children) {
        if (doc_.nodes[item].kind != NodeKind::Mapping) {
          setMergeFailure(doc_.nodes[item]);
          return {};
        }
      }
      return node.children;
    }
    setMergeFailure(node);
    return {};
  }

  void setMergeFailure(const Node& node) {
    failure =
        Status::failure(std::string(cf::yamlErrorPrefix) + "line " + std::to_string(node.line) +
                        ": merge value must be a mapping or a sequence of mappings");
  }

  bool tooDeep(size_t depth, const Node& node) {
    if (depth <= maxMergeDepth) return false;
    failure = Status::failure(std::string(cf::yamlErrorPrefix) + "line " +
                              std::to_string(node.line) + ": merge keys nested deeper than " +
                              std::to_string(maxMergeDepth) + " levels");
    return true;
  }

  // Earlier sources win over later ones, and none overrides a key in `taken`. A source
  // that cannot add an untaken key is not walked at all: that keeps repeated aliases of
  // the same mapping linear instead of exponential.
  void mergeFrom(size_t value, KeyMask& taken, size_t depth) {
    for (size_t source : mergeSources(value)) {
      if (!failure.ok() || tooDeep(depth + 1, doc_.nodes[source])) return;
      KeyMask provides = keysOf(source, depth + 1);
      if (!failure.ok()) return;
      if (provides & ~taken) decodeMapping(source, taken, depth + 1);
      taken |= provides;
    }
  }

  // Every key a mapping sets, itself or through its merges; memoised per node.
  KeyMask keysOf(size_t id, size_t depth) {
    if (keysMemo_[id]) return *keysMemo_[id];
    const Node& map = doc_.nodes[id];
    KeyMask mask = ownKeys(map);
    for (size_t i = 0; i + 1 < map.children.size(); i += 2) {
      if (!isMergeKey(doc_.nodes[map.children[i]])) continue;
      const Node& value = doc_.nodes[map.children[i + 1]];
      std::vector<size_t> sources;
      if (value.kind == NodeKind::Mapping) sources.push_back(map.children[i + 1]);
      if (value.kind == NodeKind::Sequence) sources = value.children;
      for (size_t source : sources) {
        if (doc_.nodes[source].kind != NodeKind::Mapping) continue;
        if (tooDeep(depth + 1, doc_.nodes[source])) return 0;
        mask |= keysOf(source, depth + 1);
        if (!failure.ok()) return 0;
      }
    }
    keysMemo_[id] = mask;
    return mask;
  }

  void decodeField(size_t field, const Node& value) {
    decoded |= bit(field);
    if (fields[field].text == nullptr) {
      if (std::optional<int64_t> port = portValue(value)) {
        config_.Port = *port;
      } else {
        typeErrors.push_back(typeErrorLine(value, cf::portTypeName));
      }
      return;
    }
    if (value.kind != NodeKind::Scalar) {
      typeErrors.push_back(typeErrorLine(value, cf::textTypeName));
      return;
    }
    std::string& text = config_.*fields[field].text;
    text = yaml::resolvedTag(value) == yaml::nullTag ? std::string() : value.value;
  }

  const yaml::Document& doc_;
  Config& config_;
  std::vector<std::optional<KeyMask>> keysMemo_;
};

Status unmarshalFailure(const std::vector<std::string>& errors) {
  std::string text(cf::unmarshalHeader);
  for (const std::string& line : errors) text += "\n  " + line;
  return Status::failure(std::move(text));
}

}  // namespace

Result<Config> decodeConfig(std::string_view bytes) {
  Result<yaml::Document> parsed = yaml::parseFirstDocument(bytes);
  if (!parsed.ok()) return parsed.status();
  const yaml::Document& doc = *parsed;
  Config config;
  if (!doc.root) return config;
  const Node& root = doc.nodes[*doc.root];
  if (root.kind != NodeKind::Mapping) {
    // An empty document ("---", "~") is an empty configuration, not an error.
    if (root.kind == NodeKind::Scalar && yaml::resolvedTag(root) == yaml::nullTag) return config;
    return unmarshalFailure({typeErrorLine(root, cf::recordTypeName)});
  }
  Decoder decoder(doc, config);
  decoder.decodeMapping(*doc.root, 0, 0);
  if (!decoder.failure.ok()) return decoder.failure;
  if (!decoder.typeErrors.empty()) return unmarshalFailure(decoder.typeErrors);
  // Even `password: ""` is a password, and which of the two was meant cannot be guessed.
  if (!config.PasswordFile.empty() && decoder.passwordGiven()) {
    return Status::failure(cf::bothPasswordsText(configFileName, config.PasswordFile));
  }
  return config;
}

}  // namespace rowprobe
