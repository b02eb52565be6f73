// The page's contract against what is really there: the commands ui/*.js sends, the LauncherUI
// functions it defines, the page calls in the sources, and the handlers a whole App registers.
#include "host/page_contract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app.h"
#include "core/command_table.h"
#include "core/module_registry.h"
#include "fakes/fake_machine.h"

namespace varnok::host {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every first group of `pattern` in the files under `folder` whose names end in one of `exts`.
std::set<std::string> matches(const fs::path& folder, std::initializer_list<const char*> exts, const std::regex& pattern) {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (std::none_of(exts.begin(), exts.end(), [&](const char* e) { return ext == e; })) continue;
    const std::string text = slurp(entry.path());
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) found.insert((*it)[1]);
  }
  return found;
}

const fs::path kSource = VARNOK_SOURCE_DIR;

std::set<std::string> contractCommands() {
  std::set<std::string> names;
  for (const core::CommandSpec& spec : pageCommands()) names.emplace(spec.name);
  return names;
}

TEST(PageContract, ListsExactlyTheCommandsThePageSendsEachOnce) {
  const auto sent = matches(kSource / "ui", {".js"}, std::regex(R"(\bsend\(\s*'([A-Za-z]+)')"));
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(contractCommands(), sent);
  EXPECT_EQ(contractCommands().size(), pageCommands().size()) << "a command listed twice";
  for (const core::CommandSpec& spec : pageCommands()) EXPECT_FALSE(spec.owner.empty()) << spec.name;
}

TEST(PageContract, EveryPageCallOfTheSourcesIsListedAndThePageDefinesIt) {
  const auto called =
      matches(kSource / "src", {".cpp", ".h"}, std::regex(R"(\b(?:call|callRaw|callPage|callPageRaw)\(\s*"([A-Za-z]+)\")"));
  const std::set<std::string> listed(pageCalls().begin(), pageCalls().end());
  ASSERT_FALSE(called.empty());
  EXPECT_EQ(listed, called);
  EXPECT_EQ(listed.size(), pageCalls().size()) << "a call listed twice";

  // The members of the page's LauncherUI object.
  const std::string page = slurp(kSource / "ui" / "launcher.js");
  const auto begin = page.find("var LauncherUI = {");
  ASSERT_NE(begin, std::string::npos);
  const std::string object = page.substr(begin, page.find("\n};", begin) - begin);
  std::set<std::string> defined;
  const std::regex member(R"(\n  ([A-Za-z]+): function)");
  for (std::sregex_iterator it(object.begin(), object.end(), member), end; it != end; ++it) defined.insert((*it)[1]);
  for (std::string_view name : pageCalls()) EXPECT_TRUE(defined.count(std::string(name))) << name;
}

struct WholeApp : ::testing::Test, test::FakeMachine {};

TEST_F(WholeApp, EveryCommandThePageSendsHasExactlyOneHandler) {
  App app(platform, "");
  ASSERT_TRUE(app.start());
  const auto sent = matches(kSource / "ui", {".js"}, std::regex(R"(\bsend\(\s*'([A-Za-z]+)')"));
  const std::vector<std::string> handled = app.commands().names();
  // The table holds one handler per name; a second registration would have ended the process.
  EXPECT_EQ(std::set<std::string>(handled.begin(), handled.end()), sent);
}

using ContractDeath = WholeApp;

TEST_F(ContractDeath, ARegistrationOutsideTheContractOrTwiceEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto registryWith = [this](std::initializer_list<const char*> names) {
    core::CommandTable table;
    core::Switchboard switchboard;
    core::ModuleRegistry registry(table, switchboard, loop, pageCommands());
    for (const char* name : names) registry.command(name, [](const nlohmann::json&) {});
  };
  EXPECT_DEATH(registryWith({"plya"}), "\"plya\" is not in the page's contract");
  EXPECT_DEATH(registryWith({"play", "play"}), "\"play\" has a handler already");
  EXPECT_DEATH(registryWith({"refreshAccount"}), "not in the page's contract");
  registryWith({"play", "login"});  // listed, once each
}

}  // namespace
}  // namespace varnok::host
