// The password files the configuration stage refuses, shared by the suites that run the real
// binary on them: each with the config.yaml keys that name it and the failure line's text.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

struct PasswordFileRefusal {
  const char* name;
  std::string content;  // of the file; none is written when the mode is 0
  mode_t mode;
  std::string keys;     // the password keys of config.yaml
  std::string failure;  // the failure line's text, without its line feed
};

// The cases for a password file called `file` in the run's directory. Its content, where
// there is one, holds "topsecret", which no output may show.
inline std::vector<PasswordFileRefusal> passwordFileRefusals(const std::string& file) {
  const std::string key = "password_file: " + file + "\n";
  const std::string chmod = "; chmod 0600 " + file + " (or 0640 to let its group read it)";
  const std::string emptyInstead = "an empty password is written as password: \"\" instead";
  const std::string both =
      "config.yaml sets both password and password_file " + file + ": keep one of the two";
  return {
      {"both keys", "topsecret\n", 0600, "password: other\n" + key, both},
      {"both keys, the password empty", "topsecret\n", 0600, "password: \"\"\n" + key, both},
      {"missing", "", 0, key, "password_file: open " + file + ": No such file or directory"},
      {"others may read", "topsecret\n", 0644, key,
       "password_file " + file + " has mode 0644: other users may read it" + chmod},
      {"others only may read", "topsecret\n", 0604, key,
       "password_file " + file + " has mode 0604: other users may read it" + chmod},
      {"group may write", "topsecret\n", 0660, key,
       "password_file " + file + " has mode 0660: its group may write it" + chmod},
      {"empty", "", 0600, key, "password_file " + file + " is empty; " + emptyInstead},
      {"first line empty", "\ntopsecret\n", 0600, key,
       "password_file " + file + " has an empty first line; " + emptyInstead},
  };
}

}  // namespace testing_support
