/*
 * Runs each report as a Workers job and counts the unfinished ones, so that finish() can wait for
 * them. The counter, its mutex and its condition variable are shared with each job, which keeps
 * them alive even if the job ends after the sender is gone.
 */
#include "telemetry/report_sender.h"

#include "net/http_client.h"

namespace varnok::telemetry {

namespace {
constexpr int kReportTimeoutMs = 15'000;
}

bool ReportSender::post(const std::string& path, std::string body) {
  return start([host = host_, path, body = std::move(body)](const base::CancelToken& cancel) {
    std::string answer;
    unsigned status = 0;
    net::HttpClient::postJson(host, path, body, answer, status, kReportTimeoutMs, cancel.flag());
  });
}

bool ReportSender::start(base::Workers::Job send) {
  std::shared_ptr<InFlight> inFlight = inFlight_;
  {
    std::lock_guard<std::mutex> lock(inFlight->mutex);
    // Counted before the job starts: a quick job could otherwise count down first and take the
    // number below 0.
    ++inFlight->count;
  }
  auto done = [inFlight] {
    std::lock_guard<std::mutex> lock(inFlight->mutex);
    if (--inFlight->count == 0) inFlight->idle.notify_all();
  };
  const bool started = workers_.start([send = std::move(send), done](const base::CancelToken& cancel) {
    send(cancel);
    done();
  });
  // A job that never started cannot call done(), and its leftover count would make finish() wait
  // out the whole grace.
  if (!started) done();
  return started;
}

bool ReportSender::finish(std::chrono::milliseconds grace) {
  std::unique_lock<std::mutex> lock(inFlight_->mutex);
  return inFlight_->idle.wait_for(lock, grace, [this] { return inFlight_->count == 0; });
}

}  // namespace varnok::telemetry
