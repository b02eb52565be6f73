#include "telemetry/client_exit_reporter.h"

#include <optional>
#include <utility>

#include "base/clock.h"
#include "base/product.h"
#include "net/http_client.h"
#include "telemetry/client_exit_dump.h"
#include "telemetry/client_exit_report.h"

namespace varnok::telemetry {
namespace {

constexpr int kUploadTimeoutMs = 60'000;
constexpr char kDumpPartName[] = "dump";
constexpr char kDumpFileName[] = "crash.dmp";

// Runs on the report's own job.
void sendReport(const std::string& host, const net::FormFields& fields, const std::optional<std::string>& dumpPath,
                const base::CancelToken& cancel) {
  // A dump that has gone or fails its checks is left out, and the fields are posted without it.
  std::optional<std::string> dump = dumpPath ? readSignedDump(*dumpPath) : std::nullopt;
  std::string answer;
  unsigned status = 0;
  net::HttpClient::postMultipart(host, base::product::kApiClientExit, fields, dump ? kDumpPartName : "",
                                 dump ? kDumpFileName : "", dump ? *dump : std::string(), answer, status,
                                 kUploadTimeoutMs, cancel.flag());
}

}  // namespace

// sender_ is built from services_, not from the moved-from parameter, so services_ must stay
// declared before it.
ClientExitReporter::ClientExitReporter(ClientExitServices services)
    : services_(std::move(services)), sender_(services_.workers, services_.siteHost) {
  if (!services_.nowMs) services_.nowMs = [] { return base::files::nowMs(); };
}

bool ClientExitReporter::reportClientExit(std::uint32_t exitCode, std::int64_t startMs) {
  const core::Settings& settings = services_.settings.get();
  const bool crashed = isReportedCrash(exitCode);
  const bool withDump = crashed && settings.sendCrashReports;
  if (settings.installId.empty() || (settings.usageData != 1 && !withDump)) return false;

  const std::int64_t now = services_.nowMs();
  ClientExitFacts facts;
  facts.installId = settings.installId;
  facts.gameVersion = services_.gameVersion ? services_.gameVersion() : 0;
  facts.exitCode = exitCode;
  facts.runtimeS = runtimeSeconds(startMs, now);
  net::FormFields fields = clientExitFields(facts);
  std::optional<std::string> dumpPath =
      withDump ? findCrashDump(dumpFolderOf(settings.gamePath), now, facts.runtimeS) : std::nullopt;

  return sender_.start([host = sender_.host(), fields = std::move(fields),
                        dumpPath = std::move(dumpPath)](const base::CancelToken& cancel) {
    sendReport(host, fields, dumpPath, cancel);
  });
}

bool ClientExitReporter::finish(std::chrono::milliseconds grace) { return sender_.finish(grace); }

}  // namespace varnok::telemetry
