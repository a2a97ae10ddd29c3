// Failures inside the YAML library itself (out of memory, say), which no input file can
// provoke: the library calls are wrapped at link time and made to fail on demand.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <yaml.h>

#include "config/config.h"
#include "support/harness.h"
#include "support/status_text.h"

namespace {

enum class Fail { None, ParserInit, Parse, Emit };
Fail failing = Fail::None;

}  // namespace

extern "C" {
int __real_yaml_parser_initialize(yaml_parser_t* parser);
int __real_yaml_parser_parse(yaml_parser_t* parser, yaml_event_t* event);
int __real_yaml_emitter_emit(yaml_emitter_t* emitter, yaml_event_t* event);

int __wrap_yaml_parser_initialize(yaml_parser_t* parser) {
  if (failing == Fail::ParserInit) return 0;
  return __real_yaml_parser_initialize(parser);
}

// A memory error carries no problem text.
int __wrap_yaml_parser_parse(yaml_parser_t* parser, yaml_event_t* event) {
  if (failing != Fail::Parse) return __real_yaml_parser_parse(parser, event);
  parser->error = YAML_MEMORY_ERROR;
  return 0;
}

int __wrap_yaml_emitter_emit(yaml_emitter_t* emitter, yaml_event_t* event) {
  if (failing != Fail::Emit) return __real_yaml_emitter_emit(emitter, event);
  yaml_event_delete(event);  // the emitter owns the event, also when it fails
  emitter->error = YAML_EMITTER_ERROR;
  emitter->problem = "expected SCALAR";
  return 0;
}
}

namespace rowprobe {
namespace {

class YamlFailure : public testing::Test {
 protected:
  void TearDown() override { failing = Fail::None; }
};

TEST_F(YamlFailure, ReaderWithoutProblemTextStillSaysYaml) {
  for (Fail f : {Fail::ParserInit, Fail::Parse}) {
    failing = f;
    Result<Config> result = decodeConfig("port: 1\n");
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(testing_support::errorOf(result), "yaml: unknown problem parsing YAML content");
  }
}

TEST_F(YamlFailure, WriterFailureIsReportedAndLeavesNoFile) {
  testing_support::TempDir dir;
  const std::string path = dir.file("config.yaml");
  failing = Fail::Emit;
  std::optional<std::string> error = testing_support::failureText(writeDefaultConfig(path));
  failing = Fail::None;
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "Error marshaling default config: expected SCALAR");
  struct stat st {};
  EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

}  // namespace
}  // namespace rowprobe
