// Posts usage reports in the background and forgets them: each one is an owned job on the
// launcher's Workers with its own copy of the host, the path and the body; failures and answers
// are ignored, nothing is retried. At exit the reports still in flight get a short grace before
// Workers::stopAll cancels their transfers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "base/workers.h"

namespace varnok::telemetry {

class ReportSender {
 public:
  ReportSender(base::Workers& workers, std::string host) : workers_(workers), host_(std::move(host)) {}

  // POSTs `body` as JSON to host + path with a 15 s timeout. False when no job could start.
  bool post(const std::string& path, std::string body);
  // Runs `send` as an owned job, counted in flight until it returns. False when no job could
  // start.
  bool start(base::Workers::Job send);
  const std::string& host() const { return host_; }
  // Waits until no report is in flight or `grace` has passed; true when none is left. UI thread,
  // before Workers::stopAll.
  bool finish(std::chrono::milliseconds grace);

 private:
  struct InFlight {
    std::mutex mutex;
    std::condition_variable idle;
    int count = 0;
  };

  base::Workers& workers_;
  std::string host_;
  std::shared_ptr<InFlight> inFlight_ = std::make_shared<InFlight>();
};

}  // namespace varnok::telemetry
