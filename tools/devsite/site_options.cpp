/*
 * Fills SiteOptions from the command line in one pass from left to right, then checks the result
 * as a whole. The first problem ends the parse with a message, and options may by then be partly
 * filled, so a caller should use them only after a true result. Numbers go through one
 * range-checked helper.
 */
#include "devsite/site_options.h"

#include <charconv>

#include "base/files.h"
#include "devsite/control.h"

namespace varnok::devsite {
namespace {

// The whole text has to be a number, so "80x" fails on the end check. The range is tested after
// the store: "70000" as a port returns false but leaves 70000 in value.
bool parseInt(const std::string& text, int low, int high, int& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

}  // namespace

std::string defaultFeedsDir() { return VARNOK_DEVSITE_DEFAULT_FEEDS; }

std::string siteUsage() {
  return "usage: varnok-devsite --cert FILE --key FILE [--host 127.0.0.1] [--port N|0] [--tree DIR]\n"
         "                      [--feeds DIR] [--accounts FILE] [--heroes FILE] [--log FILE]\n"
         "                      [--control-secret S | --control-secret-file FILE]\n"
         "                      [--hold-hours N] [--bind-days N] [--no-guests]\n"
         "       varnok-devsite hash-password   (reads the password from standard input)\n";
}

bool parseSiteOptions(const std::vector<std::string>& args, SiteOptions& options, std::string& error) {
  // Set before the loop so that --feeds can replace it.
  options.feedsDir = defaultFeedsDir();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--no-guests") {
      options.guests = false;
      continue;
    }
    // The flag without a value was dealt with above, so whatever comes here needs a following
    // argument.
    if (i + 1 >= args.size()) {
      error = name.rfind("--", 0) == 0 ? name + " needs a value" : "unknown argument " + name;
      return false;
    }
    const std::string& value = args[++i];
    // Plain text options differ only in their target, so the name picks a member and one
    // assignment serves them all. A repeated option overwrites the earlier value.
    std::string* text = name == "--host"                 ? &options.host
                        : name == "--cert"               ? &options.certFile
                        : name == "--key"                ? &options.keyFile
                        : name == "--tree"               ? &options.treeDir
                        : name == "--feeds"              ? &options.feedsDir
                        : name == "--accounts"           ? &options.accountsFile
                        : name == "--heroes"             ? &options.heroesFile
                        : name == "--log"                ? &options.logFile
                        : name == "--control-secret"     ? &options.controlSecret
                                                         : nullptr;
    if (text) {
      *text = value;
    } else if (name == "--control-secret-file") {
      auto secret = base::files::readFile(value);
      if (!secret) {
        error = "cannot read the control secret file " + value;
        return false;
      }
      // Keeps the first line only, so the line break an editor adds does not become part of the
      // secret: "abc\n" gives "abc". Without a break, find_first_of returns npos and the whole
      // text is taken.
      options.controlSecret = secret->substr(0, secret->find_first_of("\r\n"));
    } else if (name == "--port") {
      if (!parseInt(value, 0, 65535, options.port)) {
        error = "--port needs a number from 0 to 65535";
        return false;
      }
    } else if (name == "--hold-hours" || name == "--bind-days") {
      int& target = name == "--hold-hours" ? options.guestHours : options.bindDays;
      if (!parseInt(value, 1, 100000, target)) {
        error = name + " needs a positive number";
        return false;
      }
    } else {
      error = "unknown option " + name;
      return false;
    }
  }
  if (options.certFile.empty() || options.keyFile.empty()) {
    error = "--cert and --key are required (scripts/dev-certs makes a pair)";
    return false;
  }
  // DevSite::start() makes the same check, which covers callers that fill in SiteOptions
  // themselves.
  if (!isLoopbackHost(options.host)) {
    error = "refusing to listen on " + options.host + ": only loopback addresses are allowed";
    return false;
  }
  return true;
}

}  // namespace varnok::devsite
