// The operating-system text of the usage events: the distribution's PRETTY_NAME from os-release
// and the kernel release, "Debian GNU/Linux 12 (bookworm) (6.1.0-28-amd64)"; "Linux" stands in
// for a name that cannot be read.
#pragma once

#include <string>
#include <vector>

namespace varnok::telemetry {

// PRETTY_NAME of an os-release text with its shell quoting undone; empty when it has none.
std::string prettyNameOf(const std::string& osRelease);

// The first os-release file that can be read names the system, then " (" + kernelRelease + ")"
// when the kernel release is known.
std::string osTextFrom(const std::vector<std::string>& osReleaseFiles, const std::string& kernelRelease);

// This machine's text: /etc/os-release, else /usr/lib/os-release, and uname's release.
std::string osText();

}  // namespace varnok::telemetry
