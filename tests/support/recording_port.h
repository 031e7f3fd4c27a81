#pragma once
// A port that records every step it is handed and answers status reads from a script: the
// queued values first, then a fixed value. It can also pass everything on to another port (a
// simulated device, say), recording on the way; status values then come from that port.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "core/parallel_port.h"

namespace velda::test {

class RecordingPort : public ParallelPort {
 public:
  RecordingPort() = default;
  explicit RecordingPort(ParallelPort* forward) : forward_(forward) {}

  void Run(std::span<const PortStep> steps, std::uint8_t* status) override {
    runStarts_.push_back(steps_.size());
    runSizes_.push_back(steps.size());
    steps_.insert(steps_.end(), steps.begin(), steps.end());
    if (forward_) {
      forward_->Run(steps, status);
      for (const PortStep& s : steps) {
        if (s.op == PortOp::ReadStatus) statusGiven_.push_back(*status++);
      }
      return;
    }
    for (const PortStep& s : steps) {
      if (s.op != PortOp::ReadStatus) continue;
      std::uint8_t v = fixedStatus_;
      if (!queue_.empty()) {
        v = queue_.front();
        queue_.pop_front();
      }
      statusGiven_.push_back(v);
      *status++ = v;
    }
  }
  std::string Describe() const override { return "recording port"; }

  // Status script: these values are answered first, in order; then the fixed value.
  void QueueStatus(std::initializer_list<std::uint8_t> values) {
    queue_.insert(queue_.end(), values.begin(), values.end());
  }
  void QueueStatus(std::span<const std::uint8_t> values) {
    queue_.insert(queue_.end(), values.begin(), values.end());
  }
  void SetFixedStatus(std::uint8_t value) { fixedStatus_ = value; }
  std::size_t QueuedStatus() const { return queue_.size(); }

  // Every step of every Run, in order; the number of steps of each Run call.
  const std::vector<PortStep>& Steps() const { return steps_; }
  const std::vector<std::size_t>& RunSizes() const { return runSizes_; }
  std::size_t Runs() const { return runSizes_.size(); }
  // The steps of the n-th Run call (from 0).
  std::vector<PortStep> RunSteps(std::size_t n) const {
    const auto start = steps_.begin() + static_cast<std::ptrdiff_t>(runStarts_.at(n));
    return {start, start + static_cast<std::ptrdiff_t>(runSizes_[n])};
  }
  // The status values handed out, in order.
  const std::vector<std::uint8_t>& StatusGiven() const { return statusGiven_; }

  std::size_t Count(PortOp op) const {
    std::size_t n = 0;
    for (const PortStep& s : steps_) n += s.op == op;
    return n;
  }
  std::size_t RegisterWrites() const {
    return Count(PortOp::WriteData) + Count(PortOp::WriteControl);
  }

  void Clear() {
    steps_.clear();
    runStarts_.clear();
    runSizes_.clear();
    statusGiven_.clear();
  }

 private:
  ParallelPort* forward_ = nullptr;
  std::vector<PortStep> steps_;
  std::vector<std::size_t> runStarts_, runSizes_;
  std::vector<std::uint8_t> statusGiven_;
  std::deque<std::uint8_t> queue_;
  std::uint8_t fixedStatus_ = 0xFF;
};

}  // namespace velda::test
