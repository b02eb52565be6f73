#include "platform/linux/libsecret_store.h"

#include "platform/linux/desktop_libraries.h"

namespace varnok::platform::linux_layer {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"org.varnok.Launcher",
                                 SECRET_SCHEMA_NONE,
                                 {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// The item's attributes: its "name". The table owns its strings: an asynchronous call keeps a
// reference to it until it has run.
GHashTable* attributesFor(const std::string& name) {
  GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(attributes, g_strdup("name"), g_strdup(name.c_str()));
  return attributes;
}

void wipe(std::string& text) {
  volatile char* bytes = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
}

// One lookup from the service proxy to the item's secret; the steps run on the main context
// that was the thread's default when the lookup began.
struct LookupCall {
  std::string name;
  SecretStore::LookupDone done;

  static void finish(LookupCall* call, SecretStore::Result result, std::string value = {}) {
    SecretStore::LookupDone done = std::move(call->done);
    delete call;
    if (done) done(result, value);
    wipe(value);
  }
};

void onSearched(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<LookupCall*>(data);
  const LibsecretFunctions* secret = libsecretLibrary();
  GError* error = nullptr;
  GList* items = secret->secret_service_search_finish(reinterpret_cast<SecretService*>(source), result, &error);
  if (error) {
    g_error_free(error);
    g_list_free_full(items, g_object_unref);
    return LookupCall::finish(call, SecretStore::Result::Unavailable);
  }
  if (!items) return LookupCall::finish(call, SecretStore::Result::NotFound);
  // The search unlocked what it found and loaded the secrets of what is unlocked: an item
  // without its secret stayed locked (the prompt was cancelled or failed).
  SecretValue* value = secret->secret_item_get_secret(static_cast<SecretItem*>(items->data));
  g_list_free_full(items, g_object_unref);
  if (!value) return LookupCall::finish(call, SecretStore::Result::Unavailable);
  const gchar* text = secret->secret_value_get_text(value);
  std::string found = text ? text : "";
  secret->secret_value_unref(value);  // wipes libsecret's copy
  LookupCall::finish(call, SecretStore::Result::Found, std::move(found));
}

void onService(GObject*, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<LookupCall*>(data);
  const LibsecretFunctions* secret = libsecretLibrary();
  GError* error = nullptr;
  SecretService* service = secret->secret_service_get_finish(result, &error);
  if (error || !service) {
    // No bus or no service.
    if (error) g_error_free(error);
    if (service) g_object_unref(service);
    return LookupCall::finish(call, SecretStore::Result::Unavailable);
  }
  GHashTable* attributes = attributesFor(call->name);
  secret->secret_service_search(service, schema(), attributes,
                                static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
                                nullptr, onSearched, call);
  g_hash_table_unref(attributes);
  g_object_unref(service);  // the search holds its own reference
}

struct StoreCall {
  SecretStore::StoreDone done;
};

void onStored(GObject*, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<StoreCall*>(data);
  GError* error = nullptr;
  gboolean ok = libsecretLibrary()->secret_password_store_finish(result, &error);
  if (error) g_error_free(error);  // a locked keyring whose prompt was cancelled, no service
  SecretStore::StoreDone done = std::move(call->done);
  delete call;
  if (done) done(ok == TRUE && !error);
}

}  // namespace

// Without the library there is no usable store, as without a Secret Service: the caller falls
// back to its key file.
void LibsecretStore::lookupAsync(const std::string& name, LookupDone done) {
  const LibsecretFunctions* secret = libsecretLibrary();
  if (!secret) {
    if (done) done(Result::Unavailable, {});
    return;
  }
  auto* call = new LookupCall{name, std::move(done)};
  secret->secret_service_get(SECRET_SERVICE_OPEN_SESSION, nullptr, onService, call);
}

void LibsecretStore::storeAsync(const std::string& name, const std::string& value, StoreDone done) {
  const LibsecretFunctions* secret = libsecretLibrary();
  if (!secret) {
    if (done) done(false);
    return;
  }
  const std::string label = "Varnok launcher " + name;
  GHashTable* attributes = attributesFor(name);
  secret->secret_password_storev(schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                 nullptr, onStored, new StoreCall{std::move(done)});
  g_hash_table_unref(attributes);
}

// The asynchronous steps on a main context of this call's own, which only this call runs: the
// rest of the launcher (its windows included) waits meanwhile.
SecretStore::Result LibsecretStore::lookup(const std::string& name, std::string& value) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  bool answered = false;
  Result result = Result::Unavailable;
  lookupAsync(name, [&](Result found, const std::string& text) {
    answered = true;
    result = found;
    if (found == Result::Found) value = text;
  });
  while (!answered) g_main_context_iteration(context, TRUE);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return result;
}

bool LibsecretStore::remove(const std::string& name) {
  const LibsecretFunctions* secret = libsecretLibrary();
  if (!secret) return false;
  // Only unlocked items can be deleted: the lookup unlocks the keyring (which may ask) first.
  std::string value;
  Result found = lookup(name, value);
  wipe(value);
  if (found != Result::Found) return found == Result::NotFound;
  GError* error = nullptr;
  GHashTable* attributes = attributesFor(name);
  secret->secret_password_clearv_sync(schema(), attributes, nullptr, &error);
  g_hash_table_unref(attributes);
  if (!error) return true;
  g_error_free(error);
  return false;
}

}  // namespace varnok::platform::linux_layer
