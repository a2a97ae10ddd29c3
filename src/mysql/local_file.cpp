// Words the refusal of a local-file request; no file is ever opened.
#include "mysql/local_file.h"

#include "mysql/errors.h"

namespace mysql {

std::string localFileRefusal(std::string_view name) {
  while (!name.empty() && name.front() == '"') name.remove_prefix(1);
  while (!name.empty() && name.back() == '"') name.remove_suffix(1);
  constexpr std::string_view kReader = "Reader::";
  size_t at = name.find(kReader);
  if (at != std::string_view::npos && (at == 0 || name[at - 1] == '/')) {
    return withText(errors::kLocalReader, name.substr(at + kReader.size()));
  }
  return withText(errors::kLocalFile, name);
}

}  // namespace mysql
