/*
 * Builds the client's command line from an optional resume pid and hero reservation, leaving out
 * whichever is absent.
 */
#include "clients/launch_arguments.h"

#include <algorithm>

namespace varnok::clients {

namespace {

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool isOwnerChar(char c) { return isAsciiAlnum(c) || c == '-' || c == '.' || c == '_'; }

}  // namespace

std::string heroArgument(const HeldHero& hero, std::int64_t nowSeconds) {
  if (hero.name.empty() || nowSeconds >= hero.expires) return {};
  // A comma in the name would shift the fields, so a bad name drops the whole argument, while a
  // bad owner is only replaced: job 2, gender 1, name Ana and owner x/y give "--hero=2,1,Ana,-".
  if (!std::all_of(hero.name.begin(), hero.name.end(), isAsciiAlnum)) return {};
  const bool ownerOk = !hero.owner.empty() && std::all_of(hero.owner.begin(), hero.owner.end(), isOwnerChar);
  return "--hero=" + std::to_string(hero.job) + "," + std::to_string(hero.gender) + "," + hero.name + "," +
         (ownerOk ? hero.owner : std::string("-"));
}

std::vector<std::string> launchArguments(std::uint32_t resumePid, const std::string& heroArgument) {
  std::vector<std::string> args;
  if (resumePid != 0) args.push_back("--crash-resume=" + std::to_string(resumePid));
  if (!heroArgument.empty()) args.push_back(heroArgument);
  return args;
}

}  // namespace varnok::clients
