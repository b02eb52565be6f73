/*
 * Turns a client's exit code and times into the report's text fields; the code is classified by
 * its unsigned bits but sent as a signed number.
 */
#include "telemetry/client_exit_report.h"

#include <string>

#include "base/product.h"

namespace varnok::telemetry {

bool isReportedCrash(std::uint32_t exitCode) {
  return (exitCode & 0xF0000000u) == 0xC0000000u || exitCode == 0x80000003u;
}

std::int64_t runtimeSeconds(std::int64_t startMs, std::int64_t nowMs) {
  if (startMs <= 0 || startMs >= nowMs) return 0;
  // The fraction is dropped: 1,999 ms counts as 1 s.
  return (nowMs - startMs) / 1000;
}

// An exit code of 0xC0000005 is sent as "-1073741819" with "crashed" set to "1".
net::FormFields clientExitFields(const ClientExitFacts& facts) {
  return {
      {"installId", facts.installId},
      {"gameVersion", std::to_string(facts.gameVersion)},
      {"launcherVersion", std::to_string(base::product::kLauncherBuild)},
      {"exitCode", std::to_string(static_cast<std::int32_t>(facts.exitCode))},
      {"runtimeS", std::to_string(facts.runtimeS)},
      {"crashed", isReportedCrash(facts.exitCode) ? "1" : "0"},
  };
}

}  // namespace varnok::telemetry
