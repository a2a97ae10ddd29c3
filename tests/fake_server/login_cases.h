// The login paths of the scripted server that the mariadb client has checked: the peer check
// runs each with that client, and our client's suite runs the same ones and its own.
#pragma once

#include <string>
#include <vector>

namespace fake_test {

struct LoginCase {
  const char* name;
  std::vector<std::string> flags;  // the scripted server's
  std::string password;            // what the client gives
  const char* expectedNote;        // a server-side event that proves the path taken
};

inline std::vector<LoginCase> checkedLoginCases() {
  return {
      {"native", {}, "p", ""},
      {"native_empty", {"--password", ""}, "", ""},
      {"sha2_fast", {"--greeting-plugin", "caching_sha2_password"}, "p", ""},
      {"sha2_full",
       {"--greeting-plugin", "caching_sha2_password", "--sha2-cache", "full"},
       "p",
       "note 1 rsa password ok"},
      {"sha2_empty", {"--greeting-plugin", "caching_sha2_password", "--password", ""}, "", ""},
      {"sha256", {"--greeting-plugin", "sha256_password"}, "p", "note 1 rsa password ok"},
      {"switch_native_to_sha2_full",
       {"--account-plugin", "caching_sha2_password", "--sha2-cache", "full"},
       "p",
       "note 1 switch to caching_sha2_password"},
      {"switch_sha2_to_native",
       {"--greeting-plugin", "caching_sha2_password", "--account-plugin", "mysql_native_password"},
       "p",
       "note 1 switch to mysql_native_password"},
  };
}

// The checked cases followed by more.
inline std::vector<LoginCase> withCheckedLoginCases(std::vector<LoginCase> more) {
  std::vector<LoginCase> all = checkedLoginCases();
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

}  // namespace fake_test
