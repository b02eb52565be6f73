#include "platform/linux/packagekit_installer.h"

#include <cstdint>

namespace varnok::platform::linux_layer {
namespace {

constexpr char kService[] = "org.freedesktop.PackageKit";
constexpr char kRootPath[] = "/org/freedesktop/PackageKit";
constexpr char kTransactionInterface[] = "org.freedesktop.PackageKit.Transaction";
// PackageKit's enumerations, as it puts them on the bus.
constexpr std::uint64_t kFilterInstalled = 1ull << 2;
constexpr std::uint64_t kFilterArch = 1ull << 18;
constexpr std::uint64_t kFilterNewest = 1ull << 16;
constexpr guint32 kInfoInstalled = 1;
constexpr std::uint64_t kFlagOnlyTrusted = 1ull << 1;
constexpr guint32 kExitSuccess = 1;
// The statuses of a transaction that installs what it downloaded: install (9), update (10),
// cleanup (11), signature check (14), test commit (15), commit (16). PkStatusEnum runs on with
// request (17) and finished (18); 8 is the download.
constexpr guint32 kInstallStatuses[] = {9, 10, 11, 14, 15, 16};
constexpr guint32 kPercentUnknown = 101;
// Generous: the authentication agent's password prompt is answered within these calls.
constexpr int kCallTimeoutMs = 10 * 60 * 1000;

// The part of a package id ("name;version;arch;data") before its first ';'.
std::string packageName(const std::string& id) { return id.substr(0, id.find(';')); }

}  // namespace

struct PackageKitInstaller::Run {
  std::vector<std::string> names;
  std::string locale;
  std::function<void(const Progress&)> progress;
  std::function<void(bool)> done;
  // Only the question whether the package is installed: one resolve among the installed ones.
  std::function<void(PackageState)> answered;
  bool installedSeen = false;
  GDBusConnection* bus = nullptr;
  std::string transaction;  // the object path of the current transaction
  guint subscription = 0;
  bool installing = false;  // false while resolving, true once InstallPackages runs
  std::vector<std::string> resolved;  // package ids the resolve reported, in any order
  std::string error;
  Progress last;
  bool closed = false;

  ~Run() { release(); }

  // Unsubscribes while the connection is still held, then lets go of it. The subscription's
  // context holds a shared_ptr to this Run, so without this step the two would keep each other
  // alive. Clearing both fields lets finish(), abandon() and the destructor each call it.
  void release() {
    if (bus && subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
    subscription = 0;
    if (bus) g_object_unref(bus);
    bus = nullptr;
  }

  // The end of the run: the install's result, or for the question the state found (a failure
  // of any kind: Unknown).
  void finish(bool ok) {
    if (closed) return;
    closed = true;
    auto callback = std::move(done);
    auto answer = std::move(answered);
    release();
    if (answer) answer(!ok ? PackageState::Unknown : installedSeen ? PackageState::Installed : PackageState::NotInstalled);
    else if (callback) callback(ok);
  }
};

namespace {

using Run = PackageKitInstaller::Run;

// Keeps the run alive for one asynchronous call.
struct CallContext {
  std::shared_ptr<Run> run;
};

void createTransaction(const std::shared_ptr<Run>& run);

// Says nothing while resolving, so the progress covers the install alone. `last` keeps both values
// between signals: a change of the percentage alone is reported with the latest installing state.
void reportProgress(Run& run, GVariant* changed) {
  if (!run.installing) return;
  guint32 status = 0, percent = 0;
  bool any = false;
  if (g_variant_lookup(changed, "Status", "u", &status)) {
    any = true;
    // Once the packages are downloaded, the rest of the transaction is their install.
    for (guint32 installStatus : kInstallStatuses)
      if (status == installStatus) run.last.installing = true;
  }
  if (g_variant_lookup(changed, "Percentage", "u", &percent)) {
    any = true;
    // 101 becomes -1 for unknown; 42 stays 42.
    run.last.percent = percent >= kPercentUnknown ? -1 : static_cast<int>(percent);
  }
  if (any && run.progress) run.progress(run.last);
}

// The preferred package among those the resolve found, in the order of the names.
std::string chosenPackage(const Run& run) {
  // The names form the outer loop, so their order wins over the order of the replies. With names
  // a, b and resolved ids "b;1;x;d", "a;2;x;d" the result is "a;2;x;d". With no match it is empty.
  for (const std::string& name : run.names)
    for (const std::string& id : run.resolved)
      if (packageName(id) == name) return id;
  return {};
}

void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar* interfaceName, const gchar* signal,
              GVariant* parameters, gpointer data) {
  auto run = static_cast<CallContext*>(data)->run;
  if (run->closed) return;
  const std::string name = signal;
  if (std::string(interfaceName) == "org.freedesktop.DBus.Properties") {
    if (name != "PropertiesChanged") return;
    GVariant* changed = g_variant_get_child_value(parameters, 1);
    reportProgress(*run, changed);
    g_variant_unref(changed);
    return;
  }
  if (name == "Package") {
    guint32 info = 0;
    const gchar* id = nullptr;
    const gchar* summary = nullptr;
    g_variant_get(parameters, "(u&s&s)", &info, &id, &summary);
    if (!run->installing && id) run->resolved.emplace_back(id);
    if (info == kInfoInstalled) run->installedSeen = true;
  } else if (name == "ErrorCode") {
    guint32 code = 0;
    const gchar* details = nullptr;
    g_variant_get(parameters, "(u&s)", &code, &details);
    run->error = details ? details : "error";
  } else if (name == "Finished") {
    guint32 exit = 0, runtime = 0;
    g_variant_get(parameters, "(uu)", &exit, &runtime);
    if (exit != kExitSuccess || !run->error.empty()) return run->finish(false);
    if (run->installing || run->answered) return run->finish(true);
    if (chosenPackage(*run).empty()) return run->finish(false);
    run->installing = true;
    createTransaction(run);
  }
}

// The reply of a transaction's method: a failure ends the run; success waits for Finished.
void onMethodReply(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes over the context allocated for the call, so it is freed on each way out.
  std::unique_ptr<CallContext> context(static_cast<CallContext*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) g_variant_unref(reply);
  if (error) {
    g_error_free(error);
    // Applies to SetHints too: a refused hint ends the run. If both calls fail, finish() ignores
    // the second.
    context->run->finish(false);
  }
}

void callTransaction(const std::shared_ptr<Run>& run, const char* method, GVariant* parameters) {
  g_dbus_connection_call(run->bus, kService, run->transaction.c_str(), kTransactionInterface, method, parameters,
                         nullptr, G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION, kCallTimeoutMs, nullptr,
                         &onMethodReply, new CallContext{run});
}

void onTransactionCreated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<CallContext> context(static_cast<CallContext*>(data));
  auto run = context->run;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    if (error) g_error_free(error);
    return run->finish(false);
  }
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  run->transaction = path;
  g_variant_unref(reply);
  if (run->closed) return;

  if (run->subscription) g_dbus_connection_signal_unsubscribe(run->bus, run->subscription);
  // Every signal of this transaction's object: its own and its property changes.
  run->subscription = g_dbus_connection_signal_subscribe(
      run->bus, kService, nullptr, nullptr, run->transaction.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &onSignal,
      new CallContext{run}, [](gpointer p) { delete static_cast<CallContext*>(p); });

  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&hints, "s", "interactive=true");
  g_variant_builder_add(&hints, "s", "background=false");
  if (!run->locale.empty()) g_variant_builder_add(&hints, "s", ("locale=" + run->locale).c_str());
  callTransaction(run, "SetHints", g_variant_new("(as)", &hints));

  GVariantBuilder packages;
  g_variant_builder_init(&packages, G_VARIANT_TYPE("as"));
  if (run->installing) {
    g_variant_builder_add(&packages, "s", chosenPackage(*run).c_str());
    if (run->progress) run->progress(run->last);
    callTransaction(run, "InstallPackages", g_variant_new("(tas)", static_cast<guint64>(kFlagOnlyTrusted), &packages));
  } else {
    for (const std::string& name : run->names) g_variant_builder_add(&packages, "s", name.c_str());
    const std::uint64_t filters = run->answered ? kFilterInstalled | kFilterArch : kFilterArch | kFilterNewest;
    callTransaction(run, "Resolve", g_variant_new("(tas)", static_cast<guint64>(filters), &packages));
  }
}

void createTransaction(const std::shared_ptr<Run>& run) {
  g_dbus_connection_call(run->bus, kService, kRootPath, kService, "CreateTransaction", nullptr, G_VARIANT_TYPE("(o)"),
                         G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &onTransactionCreated,
                         new CallContext{run});
}

void onBus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<CallContext> context(static_cast<CallContext*>(data));
  auto run = context->run;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return run->finish(false);
  }
  // The run was abandoned while the bus was being fetched. Its release() is already past, so this
  // reference has to be dropped here.
  if (run->closed) {
    g_object_unref(bus);
    return;
  }
  run->bus = bus;
  createTransaction(run);
}

}  // namespace

PackageKitInstaller::PackageKitInstaller(std::vector<std::string> packageNames, std::string locale)
    : packageNames_(std::move(packageNames)), locale_(std::move(locale)) {}

PackageKitInstaller::~PackageKitInstaller() { abandon(); }

void PackageKitInstaller::findInstalled(std::function<void(PackageState)> done) {
  abandon();
  run_ = std::make_shared<Run>();
  run_->names = packageNames_;
  run_->locale = locale_;
  run_->answered = std::move(done);
  g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, &onBus, new CallContext{run_});
}

void PackageKitInstaller::start(std::function<void(const Progress&)> progress, std::function<void(bool)> done) {
  // An earlier run ends silently; its done callback is not called.
  abandon();
  run_ = std::make_shared<Run>();
  run_->names = packageNames_;
  run_->locale = locale_;
  run_->progress = std::move(progress);
  run_->done = std::move(done);
  g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, &onBus, new CallContext{run_});
}

void PackageKitInstaller::abandon() {
  if (!run_) return;
  run_->closed = true;
  run_->progress = nullptr;
  run_->done = nullptr;
  run_->answered = nullptr;
  run_->release();
  run_.reset();
}

}  // namespace varnok::platform::linux_layer
