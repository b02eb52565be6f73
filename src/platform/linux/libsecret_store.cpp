#include "platform/linux/libsecret_store.h"

#include <libsecret/secret.h>

namespace varnok::platform::linux_layer {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"org.varnok.Launcher",
                                 SECRET_SCHEMA_NONE,
                                 {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

}  // namespace

SecretStore::Result LibsecretStore::lookup(const std::string& name, std::string& value) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "name", name.c_str(), nullptr);
  if (error) {
    // No bus, no service, or a locked collection that would need a prompt.
    g_error_free(error);
    if (secret) secret_password_free(secret);
    return Result::Unavailable;
  }
  if (!secret) return Result::NotFound;
  value = secret;
  secret_password_free(secret);  // wipes the copy libsecret made
  return Result::Found;
}

bool LibsecretStore::store(const std::string& name, const std::string& value) {
  GError* error = nullptr;
  std::string label = "Varnok launcher " + name;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                           nullptr, &error, "name", name.c_str(), nullptr);
  if (error) {
    g_error_free(error);
    return false;
  }
  return ok == TRUE;
}

}  // namespace varnok::platform::linux_layer
