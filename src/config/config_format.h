// The exact texts of the configuration file: key names, default values, the default file
// and the failure messages, kept together so they can be checked against the outside world.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rowprobe::config_format {

inline constexpr std::string_view keyDBType = "db_type";
inline constexpr std::string_view keyServer = "server";
inline constexpr std::string_view keyPort = "port";
inline constexpr std::string_view keyUser = "user";
inline constexpr std::string_view keyPassword = "password";
inline constexpr std::string_view keyDatabase = "database";
inline constexpr std::string_view keyQuery = "query";
inline constexpr std::string_view keyIsolationLevel = "isolation_level";
inline constexpr std::string_view keyPasswordFile = "password_file";

inline constexpr std::string_view defaultDBType = "mysql";
// A private-range placeholder: nothing answers there until the user edits the file.
inline constexpr std::string_view defaultServer = "192.168.0.10";
inline constexpr int64_t defaultPort = 3306;
inline constexpr std::string_view defaultUser = "mysql-user";
inline constexpr std::string_view defaultPassword = "admin-changeme";
inline constexpr std::string_view defaultDatabase = "mysql-database";
inline constexpr std::string_view defaultQuery =
    "SELECT t.*\n"
    "  FROM information_schema.TABLES t\n"
    "  LIMIT 501";
inline constexpr std::string_view defaultIsolationLevel = "READ UNCOMMITTED";

// What the emitter must produce from the default record, byte for byte.
inline constexpr std::string_view defaultFileText =
    "db_type: mysql\n"
    "server: 192.168.0.10\n"
    "port: 3306\n"
    "user: mysql-user\n"
    "password: admin-changeme\n"
    "database: mysql-database\n"
    "query: |-\n"
    "  SELECT t.*\n"
    "    FROM information_schema.TABLES t\n"
    "    LIMIT 501\n"
    "isolation_level: READ UNCOMMITTED\n";

// The default file holds a password: owner only.
inline constexpr unsigned defaultFileMode = 0600;

inline constexpr std::string_view marshalErrorPrefix = "Error marshaling default config: ";
inline constexpr std::string_view writeErrorPrefix = "Error writing default config to file: ";

inline constexpr std::string_view yamlErrorPrefix = "yaml: ";
inline constexpr std::string_view unknownProblem = "unknown problem parsing YAML content";
inline constexpr std::string_view unmarshalHeader = "yaml: unmarshal errors:";
// Target names in "cannot unmarshal ... into %s".
inline constexpr std::string_view portTypeName = "int";
inline constexpr std::string_view textTypeName = "string";
inline constexpr std::string_view recordTypeName = "rowprobe.Config";

// The password file's failures; none of them shows a byte of the file.
inline std::string bothPasswordsText(std::string_view configName, std::string_view path) {
  return std::string(configName) + " sets both password and password_file " + std::string(path) +
         ": keep one of the two";
}
// "password_file: open PATH: No such file or directory", and so for read and stat.
inline constexpr std::string_view passwordFileLabel = "password_file: ";
// "password_file PATH has mode 0644: other users may read it; chmod 0600 PATH (or 0640 ...)"
inline std::string looseModeText(std::string_view path, std::string_view mode,
                                 std::string_view who) {
  const std::string p(path);
  return "password_file " + p + " has mode " + std::string(mode) + ": " + std::string(who) +
         "; chmod 0600 " + p + " (or 0640 to let its group read it)";
}
inline constexpr std::string_view emptyFileReason = " is empty";
inline constexpr std::string_view emptyFirstLineReason = " has an empty first line";
inline std::string emptyPasswordText(std::string_view path, std::string_view reason) {
  return "password_file " + std::string(path) + std::string(reason) +
         "; an empty password is written as password: \"\" instead";
}

// Values longer than this are cut to excerptKeep bytes and "..." in a type error.
inline constexpr size_t excerptLimit = 10;
inline constexpr size_t excerptKeep = 7;

}  // namespace rowprobe::config_format
