// The detail the page shows for a failed file operation.
#pragma once

#include <string>

namespace varnok::gameconfig {

// "system error N: " + the system's message for errno N without its trailing line breaks,
// spaces and full stops; empty for 0.
std::string systemErrorText(int error);

}  // namespace varnok::gameconfig
