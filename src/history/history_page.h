// The HTML page of the histories: turns each query's kept runs and days into the page's
// input and writes the page.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"
#include "history/query_history.h"

namespace rowprobe::history {

[[nodiscard]] Status writeHistoryPage(const std::string& path,
                                      const std::vector<QueryHistory>& queries);

}  // namespace rowprobe::history
