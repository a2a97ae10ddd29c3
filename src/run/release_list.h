// The run's release actions: registered as each resource is obtained, run
// last-registered-first at the normal end, never after a fatal stop.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace rowprobe {

class ReleaseList {
 public:
  void add(std::function<void()> action) { actions_.push_back(std::move(action)); }

  // Runs every action once, newest first; their outcomes are the actions' own business.
  void runAll() {
    while (!actions_.empty()) {
      auto action = std::move(actions_.back());
      actions_.pop_back();
      action();
    }
  }

  size_t size() const { return actions_.size(); }

 private:
  std::vector<std::function<void()>> actions_;
};

}  // namespace rowprobe
