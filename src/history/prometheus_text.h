// The Prometheus text exposition of each probe and series, for node_exporter's textfile
// collector or a Pushgateway: gauges without timestamps. Per series (labels probe,
// query_hash, server, database) the last run and the 7-day median; per probe (label probe)
// its newest start and how many series it has, 0 for a probe that never ran.
#pragma once

#include <string>
#include <vector>

#include "history/query_history.h"

namespace rowprobe::history {

// probes: every probe found, so that one without any record still has its sample.
std::string renderPrometheus(const std::vector<QueryHistory>& queries,
                             const std::vector<std::string>& probes);

}  // namespace rowprobe::history
