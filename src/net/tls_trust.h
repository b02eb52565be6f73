// What the launcher's HTTPS calls trust beside the system CA store.
#pragma once

#include <string>

namespace varnok::net {

// Trusts the CA certificates of a PEM file beside the system store, for handles made from now
// on (a thread's kept handle is replaced at its next call). Development builds start with
// build::kExtraCaFile; the headless patch tool passes its --ca, tests their own CA. Empty: the
// system store only.
void setExtraCaFile(const std::string& pemPath);
std::string extraCaFile();

}  // namespace varnok::net
