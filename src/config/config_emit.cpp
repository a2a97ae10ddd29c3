// Drives libyaml's emitter event by event so the layout of the file is chosen here.
#include "config/config_emit.h"

#include <yaml.h>

#include <string_view>

#include "config/config_format.h"
#include "config/yaml_scalar.h"

namespace rowprobe {
namespace {

namespace cf = config_format;

// libyaml's write handler: it may be called several times with successive chunks, so each is
// appended, and returning 1 reports success.
int appendOutput(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

// The line-break test comes first, so multi-line text asks for a literal block whatever type it
// resembles. Otherwise the text is probed as a plain scalar: 3306 would read back as a number and
// gets double quotes, while mysql stays plain. The style is a request; libyaml falls back to a
// quoted form where the syntax rules it out, as for plain text containing a colon and a space.
yaml_scalar_style_t styleFor(std::string_view text) {
  if (text.find('\n') != std::string_view::npos) return YAML_LITERAL_SCALAR_STYLE;
  // A plain scalar that a reader would type as null, bool or number must be quoted.
  yaml::Node probe;
  probe.value = std::string(text);
  probe.plain = true;
  if (yaml::resolvedTag(probe) != yaml::strTag) return YAML_DOUBLE_QUOTED_SCALAR_STYLE;
  return YAML_PLAIN_SCALAR_STYLE;
}

class Emitter {
 public:
  // The emitter keeps the address of text_, which is why the class cannot be copied.
  Emitter() {
    initialized_ = yaml_emitter_initialize(&emitter_) != 0;
    ok_ = initialized_;
    if (!ok_) return;
    yaml_emitter_set_output(&emitter_, appendOutput, &text_);
    yaml_emitter_set_unicode(&emitter_, 1);
    yaml_emitter_set_break(&emitter_, YAML_LN_BREAK);
    // A negative width means no limit, so long plain values are not folded across lines.
    yaml_emitter_set_width(&emitter_, -1);
  }
  ~Emitter() {
    if (initialized_) yaml_emitter_delete(&emitter_);
  }
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  bool streamStart() {
    return ok_ && yaml_stream_start_event_initialize(&event_, YAML_UTF8_ENCODING) && emit();
  }
  bool documentStart() {
    // The final 1 makes the document start implicit, so no "---" line is written.
    return ok_ && yaml_document_start_event_initialize(&event_, nullptr, nullptr, nullptr, 1) &&
           emit();
  }
  bool mappingStart() {
    return ok_ &&
           yaml_mapping_start_event_initialize(&event_, nullptr, nullptr, 1,
                                               YAML_BLOCK_MAPPING_STYLE) &&
           emit();
  }
  // The length is passed explicitly, so the view needs no terminating null. With no tag given,
  // libyaml needs an implicit flag set; both are, for plain and for quoted styles.
  bool scalar(std::string_view text, yaml_scalar_style_t style) {
    auto* value = reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.data()));
    return ok_ &&
           yaml_scalar_event_initialize(&event_, nullptr, nullptr, value,
                                        static_cast<int>(text.size()), 1, 1, style) &&
           emit();
  }
  bool mappingEnd() { return ok_ && yaml_mapping_end_event_initialize(&event_) && emit(); }
  bool documentEnd() { return ok_ && yaml_document_end_event_initialize(&event_, 1) && emit(); }
  // libyaml buffers its output, so text_ can lag behind the events until the flush.
  bool streamEnd() {
    return ok_ && yaml_stream_end_event_initialize(&event_) && emit() &&
           yaml_emitter_flush(&emitter_);
  }

  Result<std::string> result() const {
    if (ok_) return text_;
    const char* problem = emitter_.problem;
    return Status::failure(problem ? problem : "emitter failed");
  }

 private:
  // Once an event is refused, ok_ stays false and every later step stops before building its
  // event.
  bool emit() {
    // yaml_emitter_emit takes the event over, also when it fails.
    ok_ = yaml_emitter_emit(&emitter_, &event_) != 0;
    return ok_;
  }

  yaml_emitter_t emitter_{};
  // One event serves all steps in turn, since each is handed over before the next is built.
  yaml_event_t event_{};
  std::string text_;
  bool initialized_ = false;
  bool ok_ = false;
};

}  // namespace

Result<std::string> emitConfig(const Config& config) {
  Emitter e;
  bool ok = e.streamStart() && e.documentStart() && e.mappingStart();
  auto text = [&](std::string_view key, const std::string& value) {
    ok = ok && e.scalar(key, YAML_PLAIN_SCALAR_STYLE) && e.scalar(value, styleFor(value));
  };
  text(cf::keyDBType, config.DBType);
  text(cf::keyServer, config.Server);
  // Port bypasses styleFor, which would quote the digits and turn the number into a string.
  ok = ok && e.scalar(cf::keyPort, YAML_PLAIN_SCALAR_STYLE) &&
       e.scalar(std::to_string(config.Port), YAML_PLAIN_SCALAR_STYLE);
  text(cf::keyUser, config.User);
  // The two keys exclude each other; the default record has no password file.
  if (config.PasswordFile.empty()) {
    text(cf::keyPassword, config.Password);
  } else {
    // A password that readConfig loaded from this file is left out of the YAML; only the path is
    // written.
    text(cf::keyPasswordFile, config.PasswordFile);
  }
  text(cf::keyDatabase, config.Database);
  text(cf::keyQuery, config.Query);
  text(cf::keyIsolationLevel, config.IsolationLevel);
  ok = ok && e.mappingEnd() && e.documentEnd() && e.streamEnd();
  return e.result();
}

}  // namespace rowprobe
