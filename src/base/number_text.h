// Numbers written into what the launcher shows (versions, sizes, speeds) and sends the page.
// GTK sets the process's locale from the environment, so printf's "%.2f" gives "2,80" under
// a German desktop; these never depend on the locale.
#pragma once

#include <string>

namespace varnok::base {

// `value` with exactly `decimals` digits after a '.', rounded as "%.*f" rounds in the "C"
// locale: fixedDecimal(2.8, 2) is "2.80".
std::string fixedDecimal(double value, int decimals);

}  // namespace varnok::base
