// Builds the node graph from libyaml's event stream and turns libyaml's errors into text.
#include "config/yaml_document.h"

#include <yaml.h>

#include <string>
#include <unordered_map>

#include "config/config_format.h"

namespace rowprobe::yaml {
namespace {

// Pulls events from libyaml one at a time and turns them into nodes kept in one vector, where
// parents name their children by index. parseFirstDocument owns the parser and each event; Builder
// holds the state between events, a stack of open collections and a table of anchors. Input that
// libyaml rejects is worded by parserError, and input that Builder refuses by Builder itself.
// Either failure ends the loop, and the partly built graph is dropped.
std::string lineError(size_t line, std::string_view problem) {
  std::string text(config_format::yamlErrorPrefix);
  text += "line " + std::to_string(line) + ": ";
  text += problem;
  return text;
}

// Reader errors carry a byte offset, not a mark; count the line breaks before it so the
// user still learns where the bad bytes are. CR LF counts once, a lone CR counts too.
size_t lineAtOffset(std::string_view bytes, size_t offset, yaml_encoding_t encoding) {
  // UTF-16 is walked two bytes at a time, so a 0x0A that is only half of another character is not
  // taken for a line break.
  size_t unit = (encoding == YAML_UTF16LE_ENCODING || encoding == YAML_UTF16BE_ENCODING) ? 2 : 1;
  if (offset > bytes.size()) offset = bytes.size();
  size_t line = 1;
  bool afterCr = false;
  for (size_t i = 0; i + unit <= offset; i += unit) {
    unsigned c = static_cast<unsigned char>(bytes[i]);
    if (unit == 2) {
      unsigned lo = static_cast<unsigned char>(bytes[i]);
      unsigned hi = static_cast<unsigned char>(bytes[i + 1]);
      c = encoding == YAML_UTF16LE_ENCODING ? (hi << 8 | lo) : (lo << 8 | hi);
    }
    if (c == '\n') {
      if (!afterCr) ++line;
      afterCr = false;
    } else {
      if (c == '\r') ++line;
      afterCr = c == '\r';
    }
  }
  return line;
}

Status configFailure(std::string text) {
  return Status::failure(std::move(text));
}

std::string unknownError() {
  return std::string(config_format::yamlErrorPrefix) + std::string(config_format::unknownProblem);
}

std::string parserError(const yaml_parser_t& parser, std::string_view bytes) {
  // Must come first, since building a string_view from a null pointer is undefined.
  if (parser.problem == nullptr) return unknownError();
  std::string_view problem = parser.problem;
  if (parser.error == YAML_READER_ERROR) {
    return lineError(lineAtOffset(bytes, parser.problem_offset, parser.encoding), problem);
  }
  if (parser.error != YAML_SCANNER_ERROR && parser.error != YAML_PARSER_ERROR) {
    return std::string(config_format::yamlErrorPrefix) + std::string(problem);
  }
  // The problem mark is where the parser gave up. For an unclosed simple key or an
  // unterminated scalar that is a later line, so point at where the construct began.
  const yaml_mark_t* mark = &parser.problem_mark;
  // The context is optional in libyaml, so null becomes empty text before the comparison below.
  std::string_view context = parser.context ? parser.context : "";
  // This matches libyaml's own wording exactly; with any other text the problem mark stays in use.
  if (parser.error == YAML_SCANNER_ERROR &&
      (context == "while scanning a simple key" || problem == "found unexpected end of stream")) {
    mark = &parser.context_mark;
  }
  // libyaml counts lines from 0, while the messages count from 1.
  return lineError(mark->line + 1, problem);
}

// Ties an anchor name to an index in Document::nodes. The complete flag stays false while the
// collection is still open, which is how an alias to an enclosing collection is recognised.
struct Anchor {
  size_t node;
  bool complete;
};

// Expects events in parser order: an end event pops the stack without a check, relying on libyaml
// to pair starts and ends. The Document is held by reference and must outlive the Builder.
class Builder {
 public:
  explicit Builder(Document& doc) : doc_(doc) {}

  // Takes one event into the graph, or says why it cannot.
  Status take(const yaml_event_t& event) {
    size_t line = event.start_mark.line + 1;
    switch (event.type) {
      case YAML_SCALAR_EVENT: {
        size_t id = add(NodeKind::Scalar, line, event.data.scalar.tag);
        // The reference stays valid through attach, which grows a parent's child list but not the
        // nodes vector.
        Node& node = doc_.nodes[id];
        node.value.assign(reinterpret_cast<const char*>(event.data.scalar.value),
                          event.data.scalar.length);
        node.plain = event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        // A scalar is complete at once. Reusing an anchor name overwrites the entry, so later
        // aliases mean the newer node.
        if (event.data.scalar.anchor) anchors_[anchorName(event.data.scalar.anchor)] = {id, true};
        attach(id);
        return okStatus();
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        // Checked before the node is added: 1000 open collections are accepted, and the start of
        // the 1001st is refused.
        if (stack_.size() >= maxDepth) {
          return configFailure(
              lineError(line, "nesting deeper than " + std::to_string(maxDepth) + " levels"));
        }
        bool mapping = event.type == YAML_MAPPING_START_EVENT;
        const yaml_char_t* tag =
            mapping ? event.data.mapping_start.tag : event.data.sequence_start.tag;
        const yaml_char_t* anchor =
            mapping ? event.data.mapping_start.anchor : event.data.sequence_start.anchor;
        size_t id = add(mapping ? NodeKind::Mapping : NodeKind::Sequence, line, tag);
        // Must run before the push below, or the collection would become its own child.
        attach(id);
        std::string name = anchor ? anchorName(anchor) : std::string();
        // Registered before the content so that an alias inside it is caught as a cycle.
        if (anchor) anchors_[name] = {id, false};
        stack_.push_back({id, std::move(name), anchor != nullptr});
        return okStatus();
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        Open open = std::move(stack_.back());
        stack_.pop_back();
        if (open.anchored) {
          auto it = anchors_.find(open.anchor);
          // The name may have been reused inside the collection. In "&a [&a x]" the entry already
          // points at x when the sequence ends, so the index differs and the entry is left alone.
          if (it != anchors_.end() && it->second.node == open.node) it->second.complete = true;
        }
        return okStatus();
      }
      case YAML_ALIAS_EVENT: {
        std::string name = anchorName(event.data.alias.anchor);
        auto it = anchors_.find(name);
        if (it == anchors_.end())
          return configFailure(lineError(line, "unknown anchor '" + name + "' referenced"));
        if (!it->second.complete) {
          return configFailure(lineError(line, "anchor '" + name + "' value contains itself"));
        }
        // No copy is made; the same index may sit under several parents, so a walk can meet a node
        // more than once.
        attach(it->second.node);
        return okStatus();
      }
      default:
        return okStatus();
    }
  }

 private:
  struct Open {
    size_t node;
    std::string anchor;
    bool anchored;
  };

  // Copies the name, because the event that owns the characters is deleted once take returns.
  static std::string anchorName(const yaml_char_t* anchor) {
    return reinterpret_cast<const char*>(anchor);
  }

  // Returns an index rather than a reference, since a later push_back may move the nodes.
  size_t add(NodeKind kind, size_t line, const yaml_char_t* tag) {
    Node node;
    node.kind = kind;
    node.line = line;
    if (tag) node.tag = reinterpret_cast<const char*>(tag);
    doc_.nodes.push_back(std::move(node));
    return doc_.nodes.size() - 1;
  }

  // The innermost open collection is the parent. Keys and values arrive as separate events, so a
  // mapping's children alternate between them.
  void attach(size_t id) {
    if (stack_.empty()) {
      if (!doc_.root) doc_.root = id;
      return;
    }
    doc_.nodes[stack_.back().node].children.push_back(id);
  }

  Document& doc_;
  std::vector<Open> stack_;
  std::unordered_map<std::string, Anchor> anchors_;
};

}  // namespace

Result<Document> parseFirstDocument(std::string_view bytes) {
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) return configFailure(unknownError());
  // The parser reads from the caller's bytes without copying them, so they must stay alive until
  // yaml_parser_delete.
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(bytes.data()),
                               bytes.size());
  Document document;
  Builder builder(document);
  Status status;
  for (;;) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) {
      // The error text is built before yaml_parser_delete, which clears the fields it is read
      // from.
      status = configFailure(parserError(parser, bytes));
      break;
    }
    // Saved now because yaml_event_delete wipes the event, and the loop still needs its type.
    yaml_event_type_t type = event.type;
    status = builder.take(event);
    yaml_event_delete(&event);
    if (!status.ok()) break;
    // The stream end is reached without a document end when the input holds no document; the
    // result is then a success with no root.
    if (type == YAML_DOCUMENT_END_EVENT || type == YAML_STREAM_END_EVENT) break;
  }
  yaml_parser_delete(&parser);
  if (!status.ok()) return status;
  return document;
}

}  // namespace rowprobe::yaml
