// The web engine and the optional desktop libraries, opened at run time: the real engine, and a
// program linked as the launcher is started with stand-ins for them on the loader's search path.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/webkit_symbols.h"
#include "support/temp_dir.h"

namespace varnok::platform::linux_layer {
namespace {

struct ProbeRun {
  int exitStatus = -1;
  std::string out;
};

// Runs the probe to its end; a non-empty `libraryFolder` is searched before the system's.
ProbeRun runProbe(const std::vector<std::string>& args, const std::string& libraryFolder) {
  std::vector<gchar*> argv{const_cast<gchar*>(VARNOK_LIBRARY_PROBE_EXE)};
  for (const std::string& arg : args) argv.push_back(const_cast<gchar*>(arg.c_str()));
  argv.push_back(nullptr);
  gchar** env = g_get_environ();
  if (!libraryFolder.empty()) env = g_environ_setenv(env, "LD_LIBRARY_PATH", libraryFolder.c_str(), TRUE);
  ProbeRun run;
  gchar* out = nullptr;
  GError* error = nullptr;
  if (g_spawn_sync(nullptr, argv.data(), env, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr,
                   &run.exitStatus, &error)) {
    run.out = out ? out : "";
  } else {
    run.out = error->message;
    g_error_free(error);
  }
  g_free(out);
  g_strfreev(env);
  return run;
}

}  // namespace

TEST(WebKitLoad, TheInstalledEngineLoadsAndIsNewEnough) {
  const WebKitLoadResult& result = loadWebKit();
  ASSERT_EQ(result.status, WebKitLoad::Loaded) << result.detail;
  EXPECT_TRUE(result.major > kWebKitMinMajor || (result.major == kWebKitMinMajor && result.minor >= kWebKitMinMinor))
      << result.major << "." << result.minor;
  EXPECT_EQ(webkit().webkit_get_minor_version(), result.minor);
}

TEST(WebKitLoad, AnEngineTheLauncherCannotUseIsToldApart) {
  test::TempDir tmp;
  // A file of the engine's name that the loader cannot open shadows the installed engine.
  tmp.write("broken/libwebkit2gtk-4.1.so.0", "not a library\n");
  const std::string stubs = VARNOK_WEBKIT_STUBS_DIR;
  struct Case {
    const char* what;
    std::string libraryFolder;
    std::string expectedStart;
  } cases[] = {
      {"the installed engine", "", "Loaded "},
      {"an engine older than 2.40", stubs + "/old", "TooOld 2.30 "},
      {"an engine without the launcher's functions", stubs + "/partial",
       "SymbolMissing 2.50 webkit_cookie_manager_set_persistent_storage"},
      {"a file that is no library", tmp.at("broken"), "LibraryMissing 0.0 " + tmp.at("broken/libwebkit2gtk-4.1.so.0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProbeRun run = runProbe({"webkit"}, c.libraryFolder);
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_TRUE(run.out.starts_with(c.expectedStart)) << run.out;
  }
}

// The engine installed while the launcher runs: what could not be opened is looked for again.
TEST(WebKitLoad, AnEngineThatCouldNotBeOpenedIsLookedForAgain) {
  test::TempDir tmp;
  const std::string shadow = tmp.write("broken/libwebkit2gtk-4.1.so.0", "not a library\n");
  ProbeRun run = runProbe({"webkit-again", shadow}, tmp.at("broken"));
  EXPECT_EQ(run.exitStatus, 0) << run.out;
  EXPECT_TRUE(run.out.starts_with("LibraryMissing 0.0 " + shadow)) << run.out;
  EXPECT_NE(run.out.find("\nLoaded "), std::string::npos) << run.out;
}

// Each library missing is its service missing: no icon, no balloon, no keyring (the caller's key
// file then), and the program still starts and runs.
TEST(DesktopLibraries, WithoutThemTheLauncherDoesWithoutTrayBalloonsAndKeyring) {
  test::TempDir tmp;
  for (const char* name : {"libayatana-appindicator3.so.1", "libnotify.so.4", "libsecret-1.so.0"})
    tmp.write(std::string("missing/") + name, "not a library\n");
  ProbeRun run = runProbe({"desktop", tmp.at("data")}, tmp.at("missing"));
  EXPECT_EQ(run.exitStatus, 0) << run.out;
  EXPECT_EQ(run.out, "tray 0 balloon 0 secret unavailable stored 0\n");
}

}  // namespace varnok::platform::linux_layer
