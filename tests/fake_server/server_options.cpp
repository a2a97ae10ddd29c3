// Flag parsing kept apart so the scenarios read without argv noise.
#include "server_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fake {

// Walks argv once and writes each flag into an Options whose defaults stand for flags not given.
// Two switches take no value; the other flags consume the next argument, whatever it looks like.
// Values that depend on other flags are settled after the loop, so the order of flags does not
// matter.
bool parseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--no-protocol41") {
      o->protocol41 = false;
      continue;
    }
    if (flag == "--no-long-flag") {
      o->longFlag = false;
      continue;
    }
    // Checked before the name is compared, so an unknown flag in last place is reported as lacking
    // a value.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "flag %s needs a value\n", flag.c_str());
      return false;
    }
    const std::string value = argv[++i];
    if (flag == "--port")
      o->port = std::atoi(value.c_str());
    else if (flag == "--log")
      o->logPath = value;
    else if (flag == "--connections")
      o->connections = std::atoi(value.c_str());
    else if (flag == "--max-seconds")
      o->maxSeconds = std::atoi(value.c_str());
    else if (flag == "--scenario")
      o->scenario = value;
    else if (flag == "--protocol-version")
      o->protocolVersion = std::atoi(value.c_str());
    else if (flag == "--user")
      o->user = value;
    else if (flag == "--password")
      o->password = value;
    else if (flag == "--greeting-plugin")
      o->greetingPlugin = value;
    else if (flag == "--account-plugin")
      o->accountPlugin = value;
    else if (flag == "--sha2-cache")
      o->sha2Cached = value != "full";
    else if (flag == "--key-reply")
      o->keyReply = value;
    else if (flag == "--rows")
      o->rows = std::atoi(value.c_str());
    else if (flag == "--local-file")
      o->localFile = value;
    else if (flag == "--tls-cert")
      o->tlsCert = value;
    else {
      std::fprintf(stderr, "unknown flag %s\n", flag.c_str());
      return false;
    }
  }
  // With a greeting of "none" there is no method to copy, so the account falls back to the native
  // one.
  if (o->accountPlugin.empty()) {
    o->accountPlugin = o->greetingPlugin == "none" ? "mysql_native_password" : o->greetingPlugin;
  }
  // atoi gives 0 for text without a number, so "--max-seconds abc" ends up as 30, as zero and
  // negative values do.
  if (o->maxSeconds <= 0) o->maxSeconds = 30;
  if (o->connections <= 0) o->connections = 1;
  return true;
}

}  // namespace fake
