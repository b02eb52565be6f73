// The web engine that shows the launcher page. It is looked for when the launcher starts, so
// that a desktop without it gets a question and an explanation instead of a loader error.
#pragma once

#include <functional>
#include <string>

#include "platform/site_pane.h"
#include "platform/web_view.h"

namespace varnok::platform {

class WebEngine {
 public:
  virtual ~WebEngine() = default;
  // The engine's library loads, every function the launcher calls resolves and its version is
  // at least the one the launcher needs. Asked again after an install: a library that failed to
  // load is looked for again. UI thread.
  virtual bool available() = 0;
  // What is wrong with the engine while available() is false, in a few words for the
  // explanation box: the loader's message, the function it lacks or the version it has.
  virtual std::string problem() = 0;
  // The page's web context, the page view in the main window and the site pane over it. False
  // when one of them cannot be made (nothing is left half made). Once, after available().
  virtual bool createPageHost() = 0;
  // Null until createPageHost() succeeded.
  virtual WebView* pageView() = 0;
  virtual SitePane* sitePane() = 0;
};

// Installs the web engine from the distribution's packages. Progress and the end are reported
// on the UI thread (from the main loop), never from inside start().
class EngineInstaller {
 public:
  struct Progress {
    bool installing = false;  // false while the packages download
    int percent = -1;         // of the whole transaction, 0 ... 100; -1 when not known
  };
  enum class PackageState {
    Unknown,       // the package service could not tell (none on this system, an error)
    NotInstalled,
    Installed,     // the engine's package is there: installing it again changes nothing
  };
  virtual ~EngineInstaller() = default;
  // Asks the package service whether the engine's package is installed; `done` once, from the
  // main loop.
  virtual void findInstalled(std::function<void(PackageState)> done) = 0;
  // Starts the install; `done(true)` when the package service says it installed the engine.
  // Any failure (no package service, the player refused the authorisation, no such package, a
  // failed transaction) ends with `done(false)`.
  virtual void start(std::function<void(const Progress&)> progress, std::function<void(bool installed)> done) = 0;
  // Stops listening to the question or the install: no callback comes after it. The
  // transaction itself may go on.
  virtual void abandon() = 0;
};

}  // namespace varnok::platform
