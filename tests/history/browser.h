// Runs Debian's headless chromium on a local page for the history page tests: the DOM after the
// page's script has run, its console output, its network log and a screenshot.
#pragma once

#include <string>
#include <vector>

namespace rowprobe::history::testing {

// The chromium binary (ROWPROBE_CHROMIUM, else chromium or chromium-browser on PATH); empty
// when there is none.
std::string findChromium();

struct BrowserRun {
  bool finished = false;  // exited with status 0 within the time limit
  std::string dom;        // --dump-dom output
  std::string log;        // standard error, where console messages appear as "CONSOLE" lines
  std::string netLog;     // the network log's JSON
};

// Loads file `page` with the network blocked at name resolution, waits for its scripts (a
// virtual time budget) and dumps the DOM. With a non-empty `screenshot`, saves a PNG instead.
// `fragment` is appended to the file's address ("#exercise").
BrowserRun runBrowser(const std::string& chromium, const std::string& page,
                      const std::string& workDir, const std::string& screenshot = "",
                      const std::string& fragment = "");

// Console lines in the log (messages, uncaught errors), one per entry.
std::vector<std::string> consoleLines(const std::string& log);

// Requests a page made: network-log entries whose initiator is an origin (a file page's is
// "null"), as opposed to the browser's own background requests, which have none.
std::vector<std::string> pageRequests(const std::string& netLog);

}  // namespace rowprobe::history::testing
