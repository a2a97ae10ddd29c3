// YAML 1.1 typing of scalars: which tag an untagged plain scalar implies, and the numeric
// forms a port may take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/yaml_document.h"

namespace rowprobe::yaml {

inline constexpr std::string_view tagPrefix = "tag:yaml.org,2002:";
inline constexpr std::string_view nullTag = "tag:yaml.org,2002:null";
inline constexpr std::string_view boolTag = "tag:yaml.org,2002:bool";
inline constexpr std::string_view intTag = "tag:yaml.org,2002:int";
inline constexpr std::string_view floatTag = "tag:yaml.org,2002:float";
inline constexpr std::string_view timestampTag = "tag:yaml.org,2002:timestamp";
inline constexpr std::string_view strTag = "tag:yaml.org,2002:str";
inline constexpr std::string_view seqTag = "tag:yaml.org,2002:seq";
inline constexpr std::string_view mapTag = "tag:yaml.org,2002:map";
inline constexpr std::string_view mergeTag = "tag:yaml.org,2002:merge";

// The node's explicit tag, or for an untagged node the one YAML 1.1 implies. Quoted and
// block scalars, and the non-specific tag "!", are strings.
std::string resolvedTag(const Node& node);

// "tag:yaml.org,2002:str" -> "!!str"; any other tag stays as written.
std::string shortTag(std::string_view tag);

// The YAML 1.1 integer forms, plus "0o" octal; underscores after the first digit are
// ignored. Absent when the text is not such an integer or does not fit 64 bits.
bool looksLikeInt(std::string_view text);
std::optional<int64_t> parseInt(std::string_view text);

// Decimal floats with a point or an exponent, and the .inf / .nan forms.
bool looksLikeFloat(std::string_view text);
std::optional<double> parseFloat(std::string_view text);

bool isNullText(std::string_view text);
bool isBoolText(std::string_view text);
bool isTimestampText(std::string_view text);

}  // namespace rowprobe::yaml
