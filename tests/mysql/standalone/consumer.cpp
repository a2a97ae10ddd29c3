// Opens the library the way a program does, through its public headers only, and prints
// what it answers without connecting anywhere.
#include <cstdio>
#include <string>

#include "mysql/client.h"
#include "mysql/column_types.h"
#include "mysql/crypto_init.h"
#include "mysql/diagnostics.h"
#include "mysql/status.h"

int main() {
  mysql::prepareCrypto();
  mysql::ClientSetup setup{
      [](std::string_view text) { std::printf("diag %.*s\n", int(text.size()), text.data()); },
      "consumer"};
  auto wrongDriver = mysql::Db::open("postgres", "u:p@tcp(127.0.0.1:1)/d", setup);
  std::printf("%s\n", wrongDriver.status().text().c_str());
  auto badDsn = mysql::Db::open("mysql", "u:p@tcp(127.0.0.1:1/d", setup);
  std::printf("%s\n", badDsn.status().text().c_str());
  auto opened = mysql::Db::open("mysql", "u:p@tcp(127.0.0.1:1)/d?connect-timeout=1s", setup);
  std::printf("opened %d\n", opened.ok() ? 1 : 0);
  mysql::ColumnInfo column{"n", mysql::ColumnType::LongLong, mysql::kUnsignedFlag};
  std::printf("unsigned %d\n", column.isUnsigned() ? 1 : 0);
  return 0;
}
