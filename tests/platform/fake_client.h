// The stand-in game client in the platform tests: a temporary game folder holding a copy of the
// built client, and the client started from it as the launcher starts it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "support/temp_dir.h"

extern char** environ;

namespace varnok::test {

inline constexpr char kBuiltClient[] = VARNOK_BINARY_DIR "/tools/fakeclient/Varnok.exe";

inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A temporary game folder holding a copy of the client and, when given, its control file.
struct GameFolder {
  TempDir dir;
  explicit GameFolder(const std::string& script = "") {
    std::filesystem::copy_file(kBuiltClient, exe());
    if (!script.empty()) dir.write("fakeclient.json", script);
  }
  std::string exe() const { return dir.at("Varnok.exe"); }
  std::string at(const std::string& relative) const { return dir.at(relative); }
  bool hasMarkers() const {
    return base::files::fileExists(at("client_session.dat")) &&
           base::files::fileExists(at("UserData/last_session.loading"));
  }
  bool hasNoMarkers() const {
    return !base::files::fileExists(at("client_session.dat")) &&
           !base::files::fileExists(at("UserData/last_session.loading"));
  }
  std::vector<nlohmann::json> launchRecords() const {
    std::vector<nlohmann::json> records;
    std::istringstream lines(base::files::readFile(at("fakeclient.log")).value_or(""));
    for (std::string line; std::getline(lines, line);)
      records.push_back(nlohmann::json::parse(line, nullptr, false));
    return records;
  }
};

// The client started as the launcher starts it: game folder as working folder, stderr captured.
class RunningClient {
 public:
  RunningClient(const GameFolder& game, const std::vector<std::string>& args, bool withDisplay = false)
      : stderrPath_(game.at("stderr.txt")) {
    std::vector<std::string> argvText{game.exe()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argvText) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
      if (withDisplay || std::strncmp(*e, "DISPLAY=", 8) != 0) envp.push_back(*e);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, game.dir.path().c_str());
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, game.exe().c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~RunningClient() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  void signal(int sig) const { ::kill(pid_, sig); }
  bool alive() {
    reap();
    return pid_ > 0 && !status_;
  }
  // The wait status once the client ended within the time, else nullopt.
  std::optional<int> waitForEnd(int timeoutMs = 10000) {
    waitFor([&] { return !alive(); }, timeoutMs);
    return status_;
  }
  std::string stderrText() const { return base::files::readFile(stderrPath_).value_or(""); }

 private:
  void reap() {
    int status = 0;
    if (pid_ > 0 && !status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  }
  std::string stderrPath_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace varnok::test
