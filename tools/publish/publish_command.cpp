#include "publish_command.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>

#include "publish_tree.h"
#include "signing_key.h"

namespace varnok::publish {
namespace {

constexpr const char kUsage[] =
    "usage: varnok-publish COMMAND OPTIONS\n"
    "Builds the patch server's tree (served as is at /autopatcher) and signs its documents.\n"
    "\n"
    "  keygen  --out DIR\n"
    "          new RSA-2048 key pair: DIR/private.pem (mode 0600) and DIR/public.pem\n"
    "  version --key PRIVATE --game FOLDER --version N --tree DIR [--delta-from M]\n"
    "          packs FOLDER as game version N into DIR/N; with --delta-from, also a delta from\n"
    "          version M (published in DIR) for every file that changed since (DIR/N/deltas)\n"
    "  base    --key PRIVATE --game FOLDER --version B --tree DIR\n"
    "          packs FOLDER as the full-install set B into DIR/base/B\n"
    "  latest  --key PRIVATE --tree DIR --game-version N [--base-version B]\n"
    "          [--launcher FILE --launcher-version L] [--channel beta]\n"
    "          signed version document (DIR/latest.txt, or DIR/channels/beta/latest.txt)\n"
    "  news    --key PRIVATE --tree DIR --file NEWS\n"
    "          signed news (DIR/news.txt)\n"
    "\n"
    "Published versions and bases are never overwritten. Exit status: 0 done, 1 failed, 2 usage.\n";

// Option names are held without the leading dashes, the form in which parseOptions() looks them up
// and uses them as map keys.
struct CommandShape {
  std::vector<std::string> required;
  std::vector<std::string> optional;
};

const std::map<std::string, CommandShape>& commandShapes() {
  static const std::map<std::string, CommandShape> shapes{
      {"keygen", {{"out"}, {}}},
      {"version", {{"key", "game", "version", "tree"}, {"delta-from"}}},
      {"base", {{"key", "game", "version", "tree"}, {}}},
      {"latest", {{"key", "tree", "game-version"}, {"base-version", "launcher", "launcher-version", "channel"}}},
      {"news", {{"key", "tree", "file"}, {}}},
  };
  return shapes;
}

using Options = std::map<std::string, std::string>;

int usageError(std::ostream& err, const std::string& problem) {
  err << "varnok-publish: " << problem << "\n\n" << kUsage;
  return kExitUsage;
}

int failure(std::ostream& err, const std::string& problem) {
  err << "varnok-publish: " << problem << "\n";
  return kExitFailure;
}

// "--name value" pairs, each name once and known to the command.
bool parseOptions(const std::vector<std::string>& args, const CommandShape& shape, Options& options,
                  std::string& problem) {
  auto known = [&shape](const std::string& name) {
    return std::count(shape.required.begin(), shape.required.end(), name) +
               std::count(shape.optional.begin(), shape.optional.end(), name) > 0;
  };
  // Starts at 1 because args[0] is the command, then steps over a flag and its value together. In
  // "news --key k.pem --tree t" the flags are args[1] and args[3].
  for (size_t i = 1; i < args.size(); i += 2) {
    const std::string& flag = args[i];
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It runs first, which guarantees the two characters that substr(2) skips.
    if (flag.rfind("--", 0) != 0 || !known(flag.substr(2))) {
      problem = "unknown option " + flag;
      return false;
    }
    // An empty value counts as missing, so the runners can rely on non-empty text. A value is
    // taken as it stands, even when it begins with dashes.
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      problem = flag + " needs a value";
      return false;
    }
    if (!options.emplace(flag.substr(2), args[i + 1]).second) {
      problem = flag + " given twice";
      return false;
    }
  }
  // Once this loop passes, the runners may call options.at() on required names without it
  // throwing. Optional names still need a count() test first.
  for (const std::string& name : shape.required) {
    if (!options.count(name)) {
      problem = "--" + name + " is required";
      return false;
    }
  }
  return true;
}

// A version or build number: decimal digits only, 1 to 2,147,483,647.
std::optional<std::int32_t> positiveNumber(const std::string& text) {
  // Ten digits stay below 10,000,000,000, so stoll cannot overflow 64 bits, and the range check
  // below settles the rest. "2147483648" passes here and is refused there, "007" gives 7, and a
  // sign or space fails the digit test.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  std::int64_t value = std::stoll(text);
  if (value < 1 || value > 2147483647) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// Prints the reason itself, so a caller that gets nullopt only has to return kExitFailure.
std::optional<SigningKey> loadKey(const Options& options, std::ostream& err) {
  std::string error;
  std::optional<SigningKey> key = SigningKey::load(options.at("key"), error);
  if (!key) failure(err, error);
  return key;
}

int runKeygen(const Options& options, std::ostream& out, std::ostream& err) {
  std::string error;
  if (!generateKeyPair(options.at("out"), error)) return failure(err, error);
  out << "wrote " << options.at("out") << "/private.pem (keep it secret) and " << options.at("out")
      << "/public.pem\n";
  return kExitOk;
}

int runFileSet(bool base, const Options& options, std::ostream& out, std::ostream& err) {
  std::optional<std::int32_t> version = positiveNumber(options.at("version"));
  if (!version) return usageError(err, "--version must be a whole number from 1 to 2147483647");
  std::optional<SigningKey> key = loadKey(options, err);
  if (!key) return kExitFailure;
  const std::string& tree = options.at("tree");
  std::string target = base ? baseFolder(tree, *version) : versionFolder(tree, *version);
  std::string deltaFrom;
  if (options.count("delta-from")) {
    std::optional<std::int32_t> from = positiveNumber(options.at("delta-from"));
    if (!from || *from == *version)
      return usageError(err, "--delta-from must be another version, a whole number from 1 to 2147483647");
    deltaFrom = versionFolder(tree, *from);
  }
  FileSetSummary summary;
  std::string error;
  if (!publishFileSet(*key, options.at("game"), target, summary, error, deltaFrom)) return failure(err, error);
  out << "published " << (base ? "base " : "version ") << *version << " in " << target << ": " << summary.files
      << " files, " << summary.bytes << " bytes, " << summary.packedBytes << " packed\n";
  if (!deltaFrom.empty())
    out << "deltas from version " << options.at("delta-from") << ": " << summary.deltas << " files, "
        << summary.deltaBytes << " bytes instead of " << summary.deltaPackedBytes << " packed\n";
  return kExitOk;
}

int runLatest(const Options& options, std::ostream& out, std::ostream& err) {
  LatestOptions latest;
  std::optional<std::int32_t> game = positiveNumber(options.at("game-version"));
  if (!game) return usageError(err, "--game-version must be a whole number from 1 to 2147483647");
  latest.gameVersion = *game;
  if (options.count("base-version")) {
    latest.baseVersion = positiveNumber(options.at("base-version"));
    if (!latest.baseVersion) return usageError(err, "--base-version must be a whole number from 1 to 2147483647");
  }
  // A map's count() is 0 or 1, so the two differ exactly when one option was given without the
  // other.
  if (options.count("launcher") != options.count("launcher-version"))
    return usageError(err, "--launcher and --launcher-version go together");
  if (options.count("launcher")) {
    std::optional<std::int32_t> build = positiveNumber(options.at("launcher-version"));
    if (!build) return usageError(err, "--launcher-version must be a whole number from 1 to 2147483647");
    latest.launcherFile = options.at("launcher");
    latest.launcherVersion = *build;
  }
  if (options.count("channel")) {
    if (options.at("channel") != "beta") return usageError(err, "--channel takes only beta");
    latest.beta = true;
  }
  // The key is loaded after the options have been checked, so a usage mistake is reported before a
  // key file is read.
  std::optional<SigningKey> key = loadKey(options, err);
  if (!key) return kExitFailure;
  std::string text, error;
  if (!publishLatest(*key, options.at("tree"), latest, text, error)) return failure(err, error);
  out << "published the " << (latest.beta ? "beta" : "stable") << " version document:\n" << text;
  return kExitOk;
}

int runNews(const Options& options, std::ostream& out, std::ostream& err) {
  std::optional<SigningKey> key = loadKey(options, err);
  if (!key) return kExitFailure;
  std::string error;
  if (!publishNews(*key, options.at("tree"), options.at("file"), error)) return failure(err, error);
  out << "published the news from " << options.at("file") << "\n";
  return kExitOk;
}

}  // namespace

int runPublishCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return usageError(err, "no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    out << kUsage;
    return kExitOk;
  }
  auto shape = commandShapes().find(command);
  if (shape == commandShapes().end()) return usageError(err, "unknown command " + command);
  Options options;
  std::string problem;
  if (!parseOptions(args, shape->second, options, problem)) return usageError(err, problem);

  if (command == "keygen") return runKeygen(options, out, err);
  if (command == "version" || command == "base") return runFileSet(command == "base", options, out, err);
  if (command == "latest") return runLatest(options, out, err);
  // Only "news" can get here, because unknown names were refused at the table lookup. A command
  // added to the table needs its own branch above, or it would run as news.
  return runNews(options, out, err);
}

}  // namespace varnok::publish
