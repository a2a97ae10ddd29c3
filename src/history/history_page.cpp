// Until the page generator is connected this reports that the page cannot be written.
#include "history/history_page.h"

namespace rowprobe::history {

Status writeHistoryPage(const std::string& path, const std::vector<QueryHistory>&) {
  return Status::failure(Fault::File, "cannot write " + path + ": the HTML page is not built in");
}

}  // namespace rowprobe::history
