// Bodies a broken or compromised site could answer with, for the tables of hostile replies. The
// test server (test_https_server.h) sends them as they are, and trickles, stalls or cuts any of
// them with its faults.
#pragma once

#include <cstddef>
#include <string>

namespace varnok::test {

// An object of `members` (its inside, such as "\"coins\":1") and one more, "x", whose value is
// `depth` arrays nested in each other: {"coins":1,"x":[[[...]]]}.
std::string nestedDocument(const std::string& members, int depth);

// `document`, a NUL byte, then `after`: a parser that stops at the NUL takes only the document.
std::string withNul(const std::string& document, const std::string& after = ");alert(1)//");

// `document` followed by blanks up to `bytes` in all: still the same JSON, only large.
std::string paddedDocument(const std::string& document, std::size_t bytes);

}  // namespace varnok::test
