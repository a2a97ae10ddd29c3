// The Prometheus text exposition of each query's last run, for node_exporter's textfile
// collector: gauges labelled query_hash, server and database, without timestamps.
#pragma once

#include <string>
#include <vector>

#include "history/query_history.h"

namespace rowprobe::history {

std::string renderPrometheus(const std::vector<QueryHistory>& queries);

}  // namespace rowprobe::history
