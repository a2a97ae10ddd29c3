// The first document of a YAML stream as a small node graph. Aliases are resolved to the
// node they name, so a graph built from n bytes stays O(n) however often it is referenced.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace rowprobe::yaml {

enum class NodeKind { Scalar, Sequence, Mapping };

struct Node {
  NodeKind kind = NodeKind::Scalar;
  size_t line = 0;     // 1-based line where the node starts
  std::string tag;     // as resolved by the parser ("tag:yaml.org,2002:str", "!"), empty if none
  std::string value;   // scalar text after quotes, escapes, folding
  bool plain = false;  // unquoted, non-block scalar: subject to implicit typing
  std::vector<size_t> children;  // sequence items, or mapping key/value pairs in file order
};

struct Document {
  std::vector<Node> nodes;
  std::optional<size_t> root;  // absent for an empty stream
};

// Collections nested deeper than this are refused rather than walked.
inline constexpr size_t maxDepth = 1000;

// Parses only the first document; whatever follows it is never read. A failure carries the
// full "yaml: ..." text.
Result<Document> parseFirstDocument(std::string_view bytes);

}  // namespace rowprobe::yaml
