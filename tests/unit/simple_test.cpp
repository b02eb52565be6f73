// The native simple launcher: the window's state table, progress and toast; the module's routed
// page calls, its start, its buttons, and the install question answered through the real
// install module.
#include "simple/simple_module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "core/localizer.h"
#include "core/settings.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_dialogs.h"
#include "fakes/fake_folder_picker.h"
#include "fakes/fake_processes.h"
#include "fakes/fake_simple_window.h"
#include "fakes/module_harness.h"
#include "install/install_module.h"
#include "simple/simple_view.h"

namespace varnok::simple {
namespace {

using nlohmann::json;
using Answer = platform::Dialogs::Answer;
using Button = platform::SimpleWindow::Button;

std::string english(const std::string& key, const std::string& path = {}) {
  return core::Localizer::lookup(key, "en", path);
}
const NativeText kText = [](const std::string& key) { return english(key); };

constexpr std::int64_t kMiB = 1024 * 1024;

// ---------------------------------------------------------------------------------------------
// The view

TEST(SimpleView, StartsCheckingWithPlayAndRepairOff) {
  // No status has arrived yet, so both buttons that act on the game stay off until one turns them
  // on.
  const SimpleState state = initialState(kText);
  EXPECT_EQ(state.view.title, "Varnok");
  EXPECT_EQ(state.view.status, "Checking for updates...");
  EXPECT_EQ(state.view.note, "Simple launcher (Linux / Wine). News, your account and the shop are on the website.");
  EXPECT_EQ(state.view.playLabel, "PLAY");
  EXPECT_EQ(state.view.repairLabel, "Repair game files");
  EXPECT_EQ(state.view.websiteLabel, "Website");
  EXPECT_EQ(state.view.exitLabel, "Exit");
  EXPECT_FALSE(state.view.playEnabled);
  EXPECT_FALSE(state.view.repairEnabled);
  EXPECT_EQ(state.view.progress, 0);
}

TEST(SimpleView, StatusTable) {
  // Each row gives the full outcome of one status. The bar keeps its 500 except for ready (1000)
  // and error (0). Maintenance shows its message on the detail line, error puts its message into
  // the status line and its detail below, and downloading and ready show neither even when sent.
  struct Case {
    json status;
    std::string line, detail;
    // Running is the one state with PLAY on and Repair off; paused and error are the reverse.
    bool play, repair;
    int progress;  // the bar stood at 500 before
  } cases[] = {
      {{{"state", "checking"}}, "Checking for updates...", "", false, false, 500},
      {{{"state", "downloading"}, {"message", "m"}, {"detail", "d"}}, "Downloading game files...", "", false, false, 500},
      {{{"state", "verifying"}}, "Checking the game files...", "", false, false, 500},
      {{{"state", "paused"}}, "Download paused. Press Resume to continue.", "", false, true, 500},
      {{{"state", "ready"}, {"detail", "d"}}, "Ready to play.", "", true, true, 1000},
      {{{"state", "running"}}, "Varnok is running.", "", true, false, 500},
      {{{"state", "maintenance"}, {"message", "Back at 18:00"}, {"detail", "d"}},
       "The server is in maintenance. Please try again later.", "Back at 18:00", false, false, 500},
      {{{"state", "error"}, {"message", "Download failed"}, {"detail", "Check your connection."}},
       "Something went wrong: Download failed", "Check your connection.", false, true, 0},
      {{{"state", "error"}}, "Something went wrong: ", "", false, true, 0},
      // Anything else reads as checking.
      {{{"state", "Ready"}}, "Checking for updates...", "", false, false, 500},
      {{{"state", 3}}, "Checking for updates...", "", false, false, 500},
      {json::object(), "Checking for updates...", "", false, false, 500},
      {json("ready"), "Checking for updates...", "", false, false, 500},
      {json(nullptr), "Checking for updates...", "", false, false, 500},
  };
  for (const auto& c : cases) {
    SimpleState state = initialState(kText);
    // The starting values are set against the expected ones: stale detail text and both buttons
    // inverted. A status that forgot to set one of them would fail its row.
    state.view.progress = 500;
    state.view.detail = "old detail";
    state.view.playEnabled = !c.play;
    state.view.repairEnabled = !c.repair;
    // The return value carries an install error; for the states in this table it has to be empty.
    EXPECT_EQ(applyStatus(state, c.status, kText), "") << c.status;
    EXPECT_EQ(state.view.status, c.line) << c.status;
    EXPECT_EQ(state.view.detail, c.detail) << c.status;
    EXPECT_EQ(state.view.playEnabled, c.play) << c.status;
    EXPECT_EQ(state.view.repairEnabled, c.repair) << c.status;
    EXPECT_EQ(state.view.progress, c.progress) << c.status;
  }
}

TEST(SimpleView, TheInstallStatusChangesNothingAndHandsOverItsError) {
  SimpleState state = initialState(kText);
  // Paused comes first because it gives the window a state that is easy to lose: the Resume label
  // and an enabled button. The install status must leave both alone.
  applyStatus(state, {{"state", "paused"}}, kText);
  const SimpleState before = state;
  json install = {{"state", "install"}, {"installPath", "/home/me/Games/Varnok"}, {"installError", ""}};
  EXPECT_EQ(applyStatus(state, install, kText), "");
  install["installError"] = "Not enough free space on this drive.";
  EXPECT_EQ(applyStatus(state, install, kText), "Not enough free space on this drive.");
  // An error that is not text counts as no error.
  install["installError"] = 12;
  EXPECT_EQ(applyStatus(state, install, kText), "");
  EXPECT_EQ(state.lastState, before.lastState);
  EXPECT_EQ(state.view.status, before.view.status);
  EXPECT_EQ(state.view.repairLabel, "Resume");
  EXPECT_TRUE(state.view.repairEnabled);
}

TEST(SimpleView, PausedTurnsRepairIntoResumeAndBack) {
  SimpleState state = initialState(kText);
  struct Step {
    const char* state;
    const char* label;
    bool enabled;
  } steps[] = {
      {"downloading", "Repair game files", false}, {"paused", "Resume", true},  {"paused", "Resume", true},
      {"downloading", "Repair game files", false}, {"paused", "Resume", true},  {"error", "Repair game files", true},
      {"ready", "Repair game files", true},
  };
  // The steps run on one state, so each builds on the one before. Paused comes twice in a row to
  // show that the label is set from the state and not flipped, and Resume must give way to the
  // repair label whichever state follows.
  for (const auto& step : steps) {
    applyStatus(state, {{"state", step.state}}, kText);
    EXPECT_EQ(state.view.repairLabel, step.label) << step.state;
    EXPECT_EQ(state.view.repairEnabled, step.enabled) << step.state;
    EXPECT_EQ(state.lastState, step.state);
  }
}

TEST(SimpleView, ProgressBarAndDetailLine) {
  // The bar counts tenths of a percent, so 29.3 becomes 293. Speed is divided by 1024 * 1024:
  // 5242880 gives 5.0 MB/s, and 1025, just above the limit for showing it, rounds to 0.0.
  struct Case {
    json progress;
    int bar;
    std::string detail;
  } cases[] = {
      {{{"progress", 25}, {"totalBytes", 0}, {"fileCount", 12}, {"fileIndex", 3}}, 250, "3 / 12"},
      {{{"progress", 29.3}, {"downloadedBytes", 300 * kMiB}, {"totalBytes", 1024 * kMiB}, {"speedBps", 5242880.0}},
       293, "300 MB / 1024 MB  (5.0 MB/s)"},
      // Integer divisions; a speed of 1 KiB/s or less is not shown.
      {{{"downloadedBytes", kMiB - 1}, {"totalBytes", 2 * kMiB - 1}, {"speedBps", 1024}}, 0, "0 MB / 1 MB"},
      {{{"downloadedBytes", 0}, {"totalBytes", kMiB}, {"speedBps", 1025}}, 0, "0 MB / 1 MB  (0.0 MB/s)"},
      // Bytes win over files; no counts at all leave the line empty.
      {{{"totalBytes", kMiB}, {"fileCount", 4}, {"fileIndex", 1}}, 0, "0 MB / 1 MB"},
      {{{"progress", 100}, {"fileCount", 0}, {"fileIndex", 0}}, 1000, ""},
      // The bar stays within 0 … 1000.
      {{{"progress", 250}}, 1000, ""},
      {{{"progress", -3}}, 0, ""},
      {{{"progress", 1e300}}, 1000, ""},
  };
  for (const auto& c : cases) {
    platform::SimpleWindowView view;
    // The old text shows that the detail line is replaced on each call, and emptied when the
    // progress brings no counts.
    view.detail = "old";
    applyProgress(view, c.progress);
    EXPECT_EQ(view.progress, c.bar) << c.progress;
    EXPECT_EQ(view.detail, c.detail) << c.progress;
  }
}

TEST(SimpleView, ToastGoesToTheDetailLine) {
  platform::SimpleWindowView view;
  applyToast(view, "Copied to the clipboard");
  EXPECT_EQ(view.detail, "Copied to the clipboard");
  // Only text counts as a toast. An object or a number is ignored and the earlier toast stays,
  // instead of being cleared.
  applyToast(view, json{{"text", "no"}});
  applyToast(view, 5);
  EXPECT_EQ(view.detail, "Copied to the clipboard");
}

// The values arrive as untyped JSON, and nlohmann::json throws when a value is read as a type it
// does not hold, so a wrong type has to be checked for before reading. The table also holds
// numbers far outside the integer range.
TEST(SimpleView, ArgumentsOfAnyTypeNeverThrow) {
  const json odd[] = {json(nullptr), json(7), json("text"), json::array({1, 2}), json(true),
                      json{{"state", json::array()}, {"message", 5}, {"detail", json::object()}},
                      json{{"state", "error"}, {"message", json::array()}, {"detail", false}},
                      json{{"state", "install"}, {"installError", json::object()}},
                      json{{"progress", "50"}, {"totalBytes", "9"}, {"downloadedBytes", json::array()},
                           {"speedBps", "fast"}, {"fileCount", 2.9}, {"fileIndex", nullptr}},
                      json{{"totalBytes", 1e300}, {"downloadedBytes", -1e300}, {"speedBps", 1e300}},
                      json{{"totalBytes", std::uint64_t(-1)}, {"fileCount", -4}}};
  // Each value goes through all three functions, so a payload shaped for one is also odd input for
  // the others. A fresh state keeps one value's effects away from the next.
  for (const json& value : odd) {
    SimpleState state = initialState(kText);
    EXPECT_NO_THROW(applyStatus(state, value, kText)) << value;
    EXPECT_NO_THROW(applyProgress(state.view, value)) << value;
    EXPECT_NO_THROW(applyToast(state.view, value)) << value;
  }
  // Not throwing is only half of it; these checks show what the odd values turn into.
  SimpleState state = initialState(kText);
  applyStatus(state, {{"state", "error"}, {"message", json::array()}, {"detail", false}}, kText);
  EXPECT_EQ(state.view.status, "Something went wrong: ");
  EXPECT_EQ(state.view.detail, "");
  // The text "50" is no number and reads as 0, the count 2.9 is cut to 2, and the null index
  // becomes 0, which gives "0 / 2".
  applyProgress(state.view, {{"progress", "50"}, {"fileCount", 2.9}, {"fileIndex", nullptr}});
  EXPECT_EQ(state.view.progress, 0);
  EXPECT_EQ(state.view.detail, "0 / 2");
}

// ---------------------------------------------------------------------------------------------
// The module

// The launcher as the player downloaded it, with a home of its own; the install module is the
// real one, given the simple module's chooser as App gives it in simple mode.
struct SimpleRoot {
  // A base class of its own because base classes are built before members: ModuleHarness needs a
  // path inside root in its constructor, so root cannot be a member of SimpleRig.
  test::TempDir root;
};

struct SimpleRig : SimpleRoot, test::ModuleHarness {
  SimpleRig()
      : ModuleHarness(root.at("Downloads")),
        folders{root.write("Downloads/varnok-setup", "launcher"), root.at("home"), root.at("home/.local/share"),
                root.at("home/.config"), root.at("home/Desktop")},
        paths(folders) {
    ::chmod(folders.exePath.c_str(), 0700);
    // Read at each call, so a test can set running later to act as if an update run were under
    // way.
    patch.idle = [this] { return !running; };
    patch.startUpdate = [this] { ++updateRuns; };
    // Stands in for the two commands behind the Repair button and notes their names in the order
    // they ran.
    for (const char* name : {"repair", "resume"})
      registry.command(name, [this, name](const json&) { commands.push_back(name); });
  }

  // `installed`: the launcher runs from an install, so the start checks for updates.
  SimpleModule& make(bool installed = false) {
    // The two modules need each other. The simple one is built first because the install module
    // takes its chooser; in return, its callbacks reach install through this only when they are
    // called. They must therefore not run before make() has set install.
    SimpleServices services{registry, bridge, loop, window, settings, paths, flags, patch};
    services.nativeText = [](const std::string& key, const std::string& path) { return english(key, path); };
    services.dialogs = &dialogs;
    services.desktop = &desktop;
    services.folderPicker = &picker;
    // With installed set, the real install module is not asked at all, so the test does not have
    // to lay out an installed folder.
    services.needsInstall = [this, installed] { return !installed && install->needsInstall(); };
    services.enterInstallMode = [this] { install->enterInstallModeIfNeeded(true); };
    services.installPath = [this] { return install->installPath(); };
    services.requestPlay = [this] { ++plays; };
    services.sendBootEvent = [this] { ++boots; };
    services.quit = [this] { ++quits; };
    simple = std::make_unique<SimpleModule>(std::move(services));

    install::InstallServices installServices{registry, settings, page, paths, patch};
    // The chooser comes from the simple module and not from picker directly, so that the install
    // module's request for a folder passes through the question box first.
    installServices.folderPicker = simple->installFolderPicker();
    installServices.desktop = &desktop;
    installServices.processes = &processes;
    // Only records the code. The test process goes on, so a test can check both the exit and what
    // came before it.
    installServices.exitNow = [this](int code) { exits.push_back(code); };
    installServices.simpleMode = true;
    // A fixed 100 GB keeps the free-space check independent of the disk the tests run on.
    installServices.freeBytes = [](const std::string&) { return std::int64_t{100'000'000'000}; };
    install = std::make_unique<install::InstallModule>(std::move(installServices));
    return *simple;
  }

  // The texts of the boxes shown, in order.
  std::vector<std::string> boxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : dialogs.boxes) texts.push_back(box.text);
    return texts;
  }
  // Builds the expected question from the same text key, so the tests compare the folder it names
  // without repeating the wording.
  std::string question(const std::string& folder) const { return english("sm_install_ask", folder); }

  base::SystemFolders folders;
  base::paths::Paths paths;
  test::FakeSimpleWindow window;
  test::FakeDialogs dialogs;
  test::FakeDesktop desktop;
  test::FakeFolderPicker picker;
  test::FakeProcesses processes;
  core::LauncherFlags flags;
  core::PatchControl patch;
  bool running = false;
  int updateRuns = 0, plays = 0, boots = 0, quits = 0;
  std::vector<std::string> commands;
  std::vector<int> exits;
  // Declared before install, so it is destroyed after it: the install module holds a chooser that
  // came from here.
  std::unique_ptr<SimpleModule> simple;
  std::unique_ptr<install::InstallModule> install;
};

TEST(SimpleModule, PageCallsReachTheWindowAndEveryOtherCallIsDropped) {
  SimpleRig rig;
  // There is no start() here: building the module is enough for the first view to show and for
  // page calls to be routed to the window.
  rig.make(true);
  EXPECT_EQ(rig.window.view.status, "Checking for updates...");
  rig.page.call("setStatus", {{"state", "downloading"}});
  rig.page.call("setProgress", {{"progress", 50}, {"fileCount", 8}, {"fileIndex", 2}});
  EXPECT_EQ(rig.window.view.status, "Downloading game files...");
  EXPECT_EQ(rig.window.view.progress, 500);
  EXPECT_EQ(rig.window.view.detail, "2 / 8");
  rig.page.call("toast", "Saved");
  EXPECT_EQ(rig.window.view.detail, "Saved");

  // Counting the shows proves that a dropped call does not even redraw the window, which comparing
  // the texts alone would miss.
  const int shows = rig.window.shows;
  rig.page.call("setVersions", {{"launcher", "2.7.9"}});
  rig.page.callRaw("setUser", "null");
  rig.page.runScript("alert(1)");
  EXPECT_EQ(rig.window.shows, shows);
  EXPECT_TRUE(rig.view.scripts.empty());  // nothing reaches a page
  // A status that is not an object still counts as a status and reads as checking, so it replaces
  // the downloading line.
  rig.page.call("setStatus", "not an object");
  EXPECT_EQ(rig.window.view.status, "Checking for updates...");
}

TEST(SimpleModule, StartFromAnInstallChecksForUpdatesOnce) {
  SimpleRig rig;
  rig.make(true).start();
  EXPECT_EQ(rig.window.view.status, "Checking for updates...");
  EXPECT_EQ(rig.simple->state().lastState, "checking");
  EXPECT_EQ(rig.updateRuns, 1);
  EXPECT_EQ(rig.boots, 1);
  EXPECT_EQ(rig.desktop.refreshed, (std::vector<std::vector<std::string>>{{rig.paths.exePath()}}));
  EXPECT_FALSE(core::shellIconNeedsRefresh(rig.settings.file(), rig.paths.exePath()));
  rig.loop.pump();
  EXPECT_TRUE(rig.dialogs.boxes.empty());

  rig.simple->start();
  EXPECT_EQ(rig.updateRuns, 1);
  EXPECT_EQ(rig.boots, 1);

  // The icon refresh is once per executable path, over restarts too.
  SimpleRig again;
  again.settings.change([](core::Settings&) {});
  core::markShellIconRefreshed(again.settings.file(), again.paths.exePath());
  again.make(true).start();
  EXPECT_TRUE(again.desktop.refreshed.empty());
}

TEST(SimpleModule, Buttons) {
  SimpleRig rig;
  rig.make(true).start();

  // PLAY and Repair start disabled.
  rig.window.click(Button::Play);
  // The fake delivers the click although the button is off, so the module itself has to check the
  // enabled state.
  rig.window.click(Button::Repair);
  EXPECT_EQ(rig.plays, 0);
  EXPECT_TRUE(rig.commands.empty());

  // Ready turns both buttons on, so from here a click that does nothing is held back by something
  // other than the button's state.
  rig.page.call("setStatus", {{"state", "ready"}});
  rig.window.click(Button::Play);
  EXPECT_EQ(rig.plays, 1);
  rig.window.click(Button::Repair);
  EXPECT_EQ(rig.commands, std::vector<std::string>{"repair"});

  // No repair while a client is open or a run is under way.
  rig.flags.gameRunning = true;
  // The view still says ready and the button is enabled: the module has to look at the flag when
  // the click comes.
  rig.window.click(Button::Repair);
  rig.flags.gameRunning = false;
  // Makes patch.idle() return false, the second condition that holds a repair back.
  rig.running = true;
  rig.window.click(Button::Repair);
  EXPECT_EQ(rig.commands, std::vector<std::string>{"repair"});

  // Paused: the same button resumes, also while the run is under way.
  rig.page.call("setStatus", {{"state", "paused"}});
  // running is still true from the step above. Resuming must not wait for an idle updater, because
  // a paused run counts as under way.
  rig.window.click(Button::Repair);
  EXPECT_EQ(rig.commands, (std::vector<std::string>{"repair", "resume"}));

  rig.window.click(Button::Website);
  EXPECT_EQ(rig.desktop.openedUris, std::vector<std::string>{base::product::siteBaseUrl()});

  // Exit runs the launcher's exit as a message of its own, never inside the click.
  rig.window.click(Button::Exit);
  EXPECT_EQ(rig.quits, 0);
  rig.loop.pump();
  EXPECT_EQ(rig.quits, 1);
}

TEST(SimpleModule, CancelInTheInstallQuestionQuitsWithoutInstalling) {
  SimpleRig rig;
  rig.dialogs.answers = {Answer::Cancel};
  rig.make().start();
  EXPECT_EQ(rig.window.view.status, "");
  EXPECT_EQ(rig.boots, 1);
  EXPECT_EQ(rig.updateRuns, 0);
  EXPECT_TRUE(rig.dialogs.boxes.empty());  // asked from the posted refresh

  rig.loop.pump();
  const std::string folder = rig.paths.defaultInstallDir();
  EXPECT_EQ(rig.boxTexts(), std::vector<std::string>{rig.question(folder)});
  EXPECT_EQ(rig.dialogs.boxes[0].icon, platform::Dialogs::Icon::Question);
  EXPECT_TRUE(rig.install->installMode());
  EXPECT_EQ(rig.quits, 1);
  EXPECT_TRUE(rig.processes.starts.empty());
  EXPECT_TRUE(rig.exits.empty());
  EXPECT_FALSE(base::files::fileExists(folder));

  // A refresh after the answer asks nothing more.
  core::events::post(rig.loop, core::events::SimpleRefresh{});
  rig.loop.pump();
  EXPECT_EQ(rig.dialogs.boxes.size(), 1u);
}

TEST(SimpleModule, NoOpensTheChooserAndAsksAgainWithItsFolder) {
  SimpleRig rig;
  // The three answers match three boxes: No for the default folder, No for the chosen one, then
  // Cancel.
  rig.dialogs.answers = {Answer::No, Answer::No, Answer::Cancel};
  // Keeps the chooser open until the test calls pending, so the time between opening and closing
  // can be checked.
  rig.picker.holdAnswer = true;
  rig.make().start();
  rig.loop.pump();
  // Must hold before going on, because pending below belongs to a chooser that is open.
  ASSERT_EQ(rig.picker.titles, std::vector<std::string>{"Choose where to install Varnok"});
  EXPECT_EQ(rig.dialogs.boxes.size(), 1u);  // nothing until the chooser closes

  rig.picker.pending(rig.root.at("Games"));
  rig.loop.pump();
  // A chooser closed without a folder asks again with the folder it had.
  rig.picker.pending(std::nullopt);
  rig.loop.pump();
  // The picked folder was Games; the install goes into a Varnok folder inside it, and the next
  // question names that full path.
  const std::string chosen = rig.root.at("Games/Varnok");
  EXPECT_EQ(rig.boxTexts(), (std::vector<std::string>{rig.question(rig.paths.defaultInstallDir()), rig.question(chosen),
                                                      rig.question(chosen)}));
  // The last Cancel quits although a folder had been chosen; choosing alone installs nothing.
  EXPECT_EQ(rig.quits, 1);
  EXPECT_TRUE(rig.processes.starts.empty());
}

TEST(SimpleModule, YesInstallsIntoTheFolderAskedAbout) {
  SimpleRig rig;
  rig.dialogs.answers = {Answer::Yes};
  rig.make().start();
  rig.loop.pump();
  const std::string folder = rig.paths.defaultInstallDir();
  ASSERT_EQ(rig.processes.starts.size(), 1u);
  // The launcher started is the copy in the new folder, not the downloaded file. It is told to
  // ignore other instances, as this one is still running at that moment, and to stay in simple
  // mode.
  EXPECT_EQ(rig.processes.starts[0].program, folder + "/VarnokAutopatcher.exe");
  EXPECT_EQ(rig.processes.starts[0].args, (std::vector<std::string>{"-ignoreinstances", "-simple"}));
  // A finished install ends through exitNow with code 0 and not through quit, so quits stays 0.
  EXPECT_EQ(rig.exits, std::vector<int>{0});
  EXPECT_EQ(rig.quits, 0);
}

TEST(SimpleModule, AnInstallErrorIsShownAndTheQuestionComesAgain) {
  SimpleRig rig;
  // The default folder lies below home/Games, so a plain file of that name makes creating it fail.
  rig.root.write("home/Games", "a file where the folder should be");
  // Yes answers the first question and Cancel the second. The warning between them is not a
  // question.
  rig.dialogs.answers = {Answer::Yes, Answer::Cancel};
  rig.make().start();
  rig.loop.pump();
  const std::string question = rig.question(rig.paths.defaultInstallDir());
  EXPECT_EQ(rig.boxTexts(),
            (std::vector<std::string>{
                question, "That folder could not be created. Pick another location (e.g. under your user folder).",
                question}));
  EXPECT_EQ(rig.dialogs.boxes[1].icon, platform::Dialogs::Icon::Warning);
  // The warning only informs, so it must be shown as a plain message; the question that follows is
  // a box of its own.
  EXPECT_FALSE(rig.dialogs.boxes[1].question);
  EXPECT_TRUE(rig.processes.starts.empty());
  // The failed attempt started nothing and did not end the launcher; the single quit comes from
  // the Cancel afterwards.
  EXPECT_EQ(rig.quits, 1);
  // The window kept what it showed.
  EXPECT_EQ(rig.window.view.status, "");
}

}  // namespace
}  // namespace varnok::simple
