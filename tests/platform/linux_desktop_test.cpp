// The real desktop layer: detached program starts, default handlers and the entry refresh.
#include "platform/linux/linux_desktop.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "core/desktop_entry.h"
#include "shell/run_program.h"
#include "support/temp_dir.h"

using varnok::platform::linux_layer::LinuxDesktop;
using varnok::test::TempDir;

namespace {

// A program that writes its pid, working folder and arguments (one per line) to `record`.
std::string writeRecorder(const TempDir& tmp, const std::string& relative, const std::string& record) {
  // The script writes under a ".tmp" name and renames it with mv, so awaitRecord can't read a
  // half-written record. `pwd -P` prints the path with links resolved, which is the form
  // expectedRecord compares with. The record path stands between single quotes in the script, so
  // it must not hold one itself.
  std::string script = tmp.write(relative,
                                 "#!/bin/sh\n"
                                 "{ echo \"pid=$$\"; echo \"cwd=$(pwd -P)\"; for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; } > '" +
                                     record + ".tmp' && mv '" + record + ".tmp' '" + record + "'\n");
  EXPECT_EQ(::chmod(script.c_str(), 0755), 0);
  return script;
}

// The record once it appears; "" after a generous wait.
std::string awaitRecord(const std::string& record) {
  // 1000 tries, 10 ms apart, give a slow machine about ten seconds before the test fails.
  for (int i = 0; i < 1000; ++i) {
    if (auto text = varnok::base::files::readFile(record)) return *text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// A `pid` of 0 leaves the pid line out, to compare with a record cut by withoutPidLine: 0 and
// {"-simple"} give "cwd=<folder>\narg=-simple\n".
std::string expectedRecord(long pid, const std::string& folder, const std::vector<std::string>& args) {
  std::string text = pid > 0 ? "pid=" + std::to_string(pid) + "\n" : "";
  // canonical throws when the folder doesn't exist, so it must still be there when the record is
  // compared.
  text += "cwd=" + std::filesystem::canonical(folder).string() + "\n";
  for (const auto& arg : args) text += "arg=" + arg + "\n";
  return text;
}

// An empty record stays empty: find gives npos, npos + 1 wraps to 0, and substr(0) is the whole
// string.
std::string withoutPidLine(const std::string& record) { return record.substr(record.find('\n') + 1); }

}  // namespace

TEST(LinuxDesktop, StartsAProgramInItsFolderWithItsArgumentsAsTheyAre) {
  TempDir tmp;
  std::string record = tmp.at("record.txt");
  std::string script = writeRecorder(tmp, "bin folder $x 'q'/start game", record);
  // Each argument holds something a shell would split, expand or drop: a space, a quote, a
  // variable, nothing at all, separators and backquotes. The empty one must still show up as a
  // bare "arg=" line.
  std::vector<std::string> args = {"-ignoreinstances", "two words", "quote\"s", "$HOME", "", "a;b|c `id`"};

  LinuxDesktop desktop(tmp.at("share"));
  long pid = desktop.spawn(script, args, tmp.at("bin folder $x 'q'"));
  ASSERT_GT(pid, 0);
  // The script's own $$ must equal the returned pid, so spawn has to give the pid of the program
  // itself and not of a helper in between.
  EXPECT_EQ(awaitRecord(record), expectedRecord(pid, tmp.at("bin folder $x 'q'"), args));

  // runProgram picks the same path for an executable, with the program's own folder.
  std::remove(record.c_str());
  // The first record has to be removed before this, or awaitRecord would return the old text at
  // once.
  ASSERT_TRUE(varnok::shell::runProgram(desktop, script, {"-simple"}));
  // runProgram only tells success, so there is no pid to compare and its line is cut.
  EXPECT_EQ(withoutPidLine(awaitRecord(record)), expectedRecord(0, tmp.at("bin folder $x 'q'"), {"-simple"}));
}

// Runs in a fresh process (see below): GIO reads the handler folders once per process.
int openThroughOwnHandlers() {
  TempDir tmp;
  ::setenv("XDG_DATA_HOME", tmp.at("share").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", tmp.at("config").c_str(), 1);
  std::string urlRecorder = writeRecorder(tmp, "bin/url-handler", tmp.at("url.txt"));
  std::string docRecorder = writeRecorder(tmp, "bin/doc-handler", tmp.at("doc.txt"));
  // Each entry claims one type through MimeType; %u hands its program the URL and %f a local path.
  tmp.write("share/applications/varnok-url.desktop",
            "[Desktop Entry]\nType=Application\nName=U\nExec=" + urlRecorder +
                " %u\nMimeType=x-scheme-handler/x-varnok-test;\n");
  tmp.write("share/applications/varnok-doc.desktop",
            "[Desktop Entry]\nType=Application\nName=D\nExec=" + docRecorder + " %f\nMimeType=text/plain;\n");
  tmp.write("config/mimeapps.list",
            "[Default Applications]\nx-scheme-handler/x-varnok-test=varnok-url.desktop\n"
            "text/plain=varnok-doc.desktop\n");
  // The name holds a space, '#', quotes and '%', which all have a meaning or need escaping in a
  // URI, so a path turned into one and back must still come out unchanged.
  std::string document = tmp.write("docs/read me #1 \"100%\".txt", "hello");

  LinuxDesktop desktop(tmp.at("share"));
  bool ok = varnok::shell::runProgram(desktop, "x-varnok-test://open/this?x=1", {});
  // The call stands before `&& ok` so that the document is opened even when the URL failed, and
  // both results get printed.
  ok = varnok::shell::runProgram(desktop, document, {}) && ok;
  std::string url = withoutPidLine(awaitRecord(tmp.at("url.txt")));
  std::string doc = withoutPidLine(awaitRecord(tmp.at("doc.txt")));
  std::fprintf(stderr, "url: %s\ndoc: %s\n", url.c_str(), doc.c_str());
  // Only the end is compared, because the handler's working folder isn't set here. The leading
  // "\n" makes the argument match from the start of its line.
  bool urlOk = url.ends_with("\narg=x-varnok-test://open/this?x=1\n");
  bool docOk = doc.ends_with("\narg=" + document + "\n");
  return ok && urlOk && docOk ? 0 : 1;
}

TEST(LinuxDesktopDeathTest, UrlsAndDocumentsOpenWithTheDefaultHandler) {
  // "threadsafe" re-executes this test binary, so the handler folders set above are the first
  // ones GIO sees in that process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit status is what carries the result out of the child process: 0 only when both calls
  // and both records were right.
  EXPECT_EXIT(std::exit(openThroughOwnHandlers()), testing::ExitedWithCode(0), "");
}

TEST(LinuxDesktop, FailuresToStartOrOpenAreReported) {
  TempDir tmp;
  std::string script = writeRecorder(tmp, "start", tmp.at("record.txt"));
  LinuxDesktop desktop(tmp.at("share"));
  EXPECT_EQ(desktop.spawn(tmp.at("missing"), {}, tmp.path()), -1);
  // Here the program exists and only its working folder is missing, which must fail the start as
  // well.
  EXPECT_EQ(desktop.spawn(script, {}, tmp.at("no-such-folder")), -1);
  EXPECT_FALSE(desktop.openUri("x-varnok-unhandled-scheme:nothing"));
}

TEST(LinuxDesktop, ShortcutsStartThroughTheDesktopsOwnEntryParser) {
  // GIO reads our entry as the menus and desktops do: unescaping, quoting, working folder.
  TempDir tmp;
  std::string record = tmp.at("record.txt");
  std::string folder = "My \"Games\" $1 it's `here` back\\slash";
  std::string script = writeRecorder(tmp, folder + "/VarnokAutopatcher", record);
  std::vector<std::string> args = {"--hero=Ana Maria", "50%", "$HOME", "a\"b\\c"};
  std::string link = tmp.at("Varnok.desktop");
  ASSERT_TRUE(varnok::core::createShortcut(script, link, args, "Play Varnok", ""));

  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(link.c_str());
  ASSERT_NE(info, nullptr);
  GError* error = nullptr;
  bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
  EXPECT_TRUE(launched) << (error ? error->message : "");
  g_clear_error(&error);
  g_object_unref(info);
  if (launched) {
    EXPECT_EQ(withoutPidLine(awaitRecord(record)), expectedRecord(0, tmp.at(folder), args));
  }
}

TEST(LinuxDesktop, RefreshTouchesTheFoldersThatHoldEntriesAndIcons) {
  TempDir tmp;
  std::string entry = tmp.write("Desktop/Varnok.desktop", "x");
  tmp.write("share/applications/Varnok.desktop", "x");
  tmp.write("share/icons/hicolor/index.theme", "x");
  tmp.write("elsewhere/file", "x");
  // Both times are set to second 1000 of the epoch, so a folder touched later shows a clearly
  // greater time.
  auto age = [&](const std::string& relative) {
    const timespec old[2] = {{1000, 0}, {1000, 0}};
    ::utimensat(AT_FDCWD, tmp.at(relative).c_str(), old, 0);
  };
  // If stat fails, the zeroed struct gives 0, which fails the "> 1000" checks as well as the "==
  // 1000" one.
  auto mtime = [&](const std::string& relative) {
    struct stat st {};
    ::stat(tmp.at(relative).c_str(), &st);
    return st.st_mtim.tv_sec;
  };
  // This has to follow the writes above, since creating a file in a folder sets that folder's time
  // to now.
  for (const char* folder : {"Desktop", "share/applications", "share/icons/hicolor", "elsewhere"}) age(folder);

  // "Desktop" is reached through the entry's path and the two share folders through the data
  // folder given to the constructor; the second entry's folder doesn't exist and must not be made.
  LinuxDesktop(tmp.at("share")).refreshEntries({entry, tmp.at("missing/entry.desktop")});
  EXPECT_GT(mtime("Desktop"), 1000);
  EXPECT_GT(mtime("share/applications"), 1000);
  EXPECT_GT(mtime("share/icons/hicolor"), 1000);
  EXPECT_EQ(mtime("elsewhere"), 1000);
  EXPECT_FALSE(varnok::base::files::folderExists(tmp.at("missing")));

  // Without those folders nothing is created.
  TempDir bare;
  LinuxDesktop(bare.at("share")).refreshEntries({});
  EXPECT_FALSE(varnok::base::files::folderExists(bare.at("share")));
}
