// The decision of a patch run, from the folder's state, the version document and the mode alone.
#include "patcher/run_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace varnok::patcher {
namespace {

constexpr std::int32_t kThisLauncher = 279;

struct Case {
  const char* what;
  PatchMode mode;
  LocalState local;
  OfferedVersions offered;
  bool launcherCheck;
  bool incomplete;  // what the completeness check finds, if it is asked
  RunStep step;
  std::int32_t target;
  bool full;
  bool ownVersion;
  bool checked;  // the completeness check was asked
};

const char* name(RunStep step) {
  switch (step) {
    case RunStep::OfferLauncher: return "OfferLauncher";
    case RunStep::InvalidVersion: return "InvalidVersion";
    case RunStep::UpToDate: return "UpToDate";
    case RunStep::NotAvailable: return "NotAvailable";
    case RunStep::BaseInstall: return "BaseInstall";
    case RunStep::Update: return "Update";
  }
  return "?";
}

TEST(RunPlan, DecidesEachRunFromTheFactsAlone) {
  using M = PatchMode;
  using S = RunStep;
  const Case cases[] = {
      // what                                   mode      {installed, marker, client}  {game, base, launcher}  check  found  step  target full own checked
      {"a newer launcher comes first",          M::Update, {300, false, true}, {310, 300, 280}, true,  false, S::OfferLauncher, 0, false, false, false},
      {"unless the run skips the offer",        M::Update, {310, false, true}, {310, 300, 280}, false, false, S::UpToDate, 310, false, false, true},
      {"an older or equal launcher is no offer", M::Update, {310, false, true}, {310, 300, 279}, true, false, S::UpToDate, 310, false, false, true},
      {"a document without a game version",     M::Update, {300, false, true}, {0, 300, 0},     true,  false, S::InvalidVersion, 0, false, false, false},
      {"current and complete",                  M::Update, {310, false, true}, {310, 300, 0},   true,  false, S::UpToDate, 310, false, false, true},
      {"current but files are gone",            M::Update, {310, false, true}, {310, 300, 0},   true,  true,  S::Update, 310, true, false, true},
      {"behind: an update",                     M::Update, {305, false, true}, {310, 300, 0},   true,  false, S::Update, 310, false, false, true},
      {"behind, files gone: a full update",     M::Update, {305, false, true}, {310, 300, 0},   true,  true,  S::Update, 310, true, false, true},
      {"a repair checks every file",            M::Repair, {310, false, true}, {310, 300, 0},   true,  false, S::Update, 310, true, false, true},
      {"newer than the document: kept",         M::Update, {320, false, true}, {310, 300, 0},   true,  true,  S::UpToDate, 320, false, false, false},
      {"newer, repaired against its own list",  M::Repair, {320, false, true}, {310, 300, 0},   true,  true,  S::Update, 320, true, true, false},
      {"no client: the base install",           M::Update, {0, false, false},  {310, 300, 0},   true,  true,  S::BaseInstall, 310, false, false, false},
      {"an install under way goes on",          M::Update, {0, true, true},    {310, 300, 0},   true,  true,  S::BaseInstall, 310, false, false, false},
      {"no client and no base install",         M::Update, {0, false, false},  {310, 0, 0},     true,  true,  S::NotAvailable, 0, false, false, false},
      {"no client, no base, an install marked", M::Update, {0, true, false},   {310, 0, 0},     true,  true,  S::Update, 310, false, false, false},
      {"a repair of a folder without a client", M::Repair, {0, false, false},  {310, 300, 0},   true,  true,  S::Update, 310, true, false, false},
      {"no base install: no completeness check", M::Update, {305, false, true}, {310, 0, 0},    true,  true,  S::Update, 310, false, false, false},
      {"a marked install: no completeness check", M::Update, {305, true, true}, {310, 300, 0},  true,  true,  S::BaseInstall, 310, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool checked = false;
    const RunPlan plan = planRun(c.mode, c.local, c.offered, c.launcherCheck, kThisLauncher, [&] {
      checked = true;
      return c.incomplete;
    });
    EXPECT_STREQ(name(plan.step), name(c.step));
    if (c.step == S::OfferLauncher || c.step == S::InvalidVersion || c.step == S::NotAvailable) {
      EXPECT_FALSE(checked) << "no check before a run that does not touch the folder";
      continue;
    }
    EXPECT_EQ(plan.target, c.target);
    EXPECT_EQ(plan.full, c.full);
    EXPECT_EQ(plan.ownVersion, c.ownVersion);
    EXPECT_EQ(checked, c.checked);
  }
}

}  // namespace
}  // namespace varnok::patcher
