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

// The item's attributes: its "name". The table borrows `name`.
GHashTable* attributesFor(const std::string& name) {
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("name"), const_cast<char*>(name.c_str()));
  return attributes;
}

}  // namespace

// Without the library there is no usable store, as without a Secret Service: the caller falls
// back to its key file.
SecretStore::Result LibsecretStore::lookup(const std::string& name, std::string& value) {
  const LibsecretFunctions* secret = libsecretLibrary();
  if (!secret) return Result::Unavailable;
  GError* error = nullptr;
  GHashTable* attributes = attributesFor(name);
  gchar* found = secret->secret_password_lookupv_sync(schema(), attributes, nullptr, &error);
  g_hash_table_unref(attributes);
  if (error) {
    // No bus, no service, or a locked collection that would need a prompt.
    g_error_free(error);
    if (found) secret->secret_password_free(found);
    return Result::Unavailable;
  }
  if (!found) return Result::NotFound;
  value = found;
  secret->secret_password_free(found);  // wipes the copy libsecret made
  return Result::Found;
}

bool LibsecretStore::store(const std::string& name, const std::string& value) {
  const LibsecretFunctions* secret = libsecretLibrary();
  if (!secret) return false;
  GError* error = nullptr;
  std::string label = "Varnok launcher " + name;
  GHashTable* attributes = attributesFor(name);
  gboolean ok = secret->secret_password_storev_sync(schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                    value.c_str(), nullptr, &error);
  g_hash_table_unref(attributes);
  if (error) {
    g_error_free(error);
    return false;
  }
  return ok == TRUE;
}

}  // namespace varnok::platform::linux_layer
