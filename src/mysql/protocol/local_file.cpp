// Words the refusal of a local-file request; no file is ever opened.
#include "mysql/protocol/local_file.h"

#include "mysql/text/errors.h"

namespace mysql::detail {

std::string localFileRefusal(std::string_view name) {
  // The reader form is decided on the name as sent, and keeps any quotes in it; only a file
  // name loses the double quotes at its ends.
  constexpr std::string_view kReader = "Reader::";
  size_t at = name.find(kReader);
  if (at != std::string_view::npos && (at == 0 || name[at - 1] == '/')) {
    return withText(errors::kLocalReader, name.substr(at + kReader.size()));
  }
  while (!name.empty() && name.front() == '"') name.remove_prefix(1);
  while (!name.empty() && name.back() == '"') name.remove_suffix(1);
  return withText(errors::kLocalFile, name);
}

}  // namespace mysql::detail
