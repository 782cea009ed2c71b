/*
 * Keeps the API key as one Secret Service item, reached through libsecret's blocking calls. Read,
 * write and remove share a path: connect, search by the two attributes, then act on the item
 * found, if there is one. Errors are sorted on the way into Unavailable and Other, and callers
 * rely on that split to decide whether the fallback file may stand in. Since a search can return
 * an item that is still locked, each method checks the lock before it touches an existing item.
 */
#include "desktop/auth/secret_service_store.hpp"

#include <libsecret/secret.h>


#include "core/build_config.hpp"
#include "core/utf8.hpp"
#include "desktop/glib/handle.hpp"

namespace vorn::desktop::glib {

// SecretValue is a boxed type with its own reference count, not a GObject, so the handle needs
// these calls in place of g_object_ref and g_object_unref.
template <>
struct HandleTraits<SecretValue> {
  static SecretValue* ref(SecretValue* p) { return secret_value_ref(p); }
  static void unref(SecretValue* p) { secret_value_unref(p); }
};

}  // namespace vorn::desktop::glib

namespace vorn::desktop::auth {
namespace {

constexpr char kAccount[] = "vorn_api_key";
constexpr char kLabel[] = "Vorn Router API key";
constexpr char kLockedWrite[] = "keyring is locked; the key was not saved";

using ServicePtr = glib::Handle<SecretService>;
using ItemPtr = glib::Handle<SecretItem>;

// Not matched by schema name, so an entry made by another program with the
// same two attributes (secret-tool, an older build) is the same entry.
const SecretSchema& key_schema() {
  // Static because libsecret is handed a pointer to it; the entry with the null name ends the
  // attribute list.
  static const SecretSchema schema = {
      core::build::kAppId,
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return schema;
}

StoreFailure unavailable(std::string text) { return {StoreFailure::Kind::Unavailable, std::move(text)}; }
StoreFailure other(std::string text) { return {StoreFailure::Kind::Other, std::move(text)}; }

// A bus or transport failure, a locked keyring and a missing collection
// (no login keyring) all mean the store cannot be used now.
StoreFailure classify(const GError& error) {
  // The code is compared only within SECRET_ERROR, as code numbers have a meaning only inside
  // their own domain.
  const bool gone = error.domain == G_DBUS_ERROR || error.domain == G_IO_ERROR ||
                    (error.domain == SECRET_ERROR &&
                     (error.code == SECRET_ERROR_IS_LOCKED || error.code == SECRET_ERROR_NO_SUCH_OBJECT));
  std::string text = error.message != nullptr ? error.message : "unknown error";
  return gone ? unavailable(std::move(text)) : other(std::move(text));
}

// Asks for a session at once, since secrets are passed to and from the service through one.
std::expected<ServicePtr, StoreFailure> connect() {
  GError* raw = nullptr;
  auto service = glib::adopt(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
  const auto error = glib::adopt(raw);
  if (error) return std::unexpected(classify(*error.get()));
  // A null service without an error is also treated as a store that cannot be used.
  if (!service) return std::unexpected(unavailable("no Secret Service"));
  return service;
}

// The search attributes as a hash table that stores the pointers it is given, not copies. The
// service string must therefore outlive this object; the store passes its own member, and a
// temporary would leave a dangling pointer.
class Attributes {
 public:
  explicit Attributes(const std::string& service) : table_(glib::adopt(g_hash_table_new(g_str_hash, g_str_equal))) {
    g_hash_table_insert(table_.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table_.get(), const_cast<char*>("account"), const_cast<char*>(kAccount));
  }
  GHashTable* get() const { return table_.get(); }

 private:
  glib::Handle<GHashTable> table_;
};

// The one item of any collection with the two attributes; null when there
// is none.
std::expected<ItemPtr, StoreFailure> find_item(SecretService* service, const Attributes& attributes,
                                               SecretSearchFlags flags) {
  // Searches with SECRET_SEARCH_ALL because a plain search stops at the first match and would hide
  // a duplicate. Two matches are an error, as nothing here tells which one holds the current key.
  GError* raw = nullptr;
  GList* items = secret_service_search_sync(service, &key_schema(), attributes.get(),
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | flags), nullptr, &raw);
  const auto error = glib::adopt(raw);
  const guint count = g_list_length(items);
  // Takes its own reference before the list is freed, since freeing drops the reference the list
  // holds on each item.
  auto first = count > 0 ? glib::retain(static_cast<SecretItem*>(items->data)) : ItemPtr();
  g_list_free_full(items, g_object_unref);
  if (error) return std::unexpected(classify(*error.get()));
  if (count > 1) return std::unexpected(other("more than one Secret Service item matches this service and account"));
  return first;
}

// Takes ownership of `raw` and frees it on return. A false result without an error still counts as
// a failure.
std::expected<void, StoreFailure> checked(gboolean ok, GError* raw) {
  const auto error = glib::adopt(raw);
  if (error) return std::unexpected(classify(*error.get()));
  if (!ok) return std::unexpected(other("the Secret Service call failed"));
  return {};
}

// Once unlocked, a keyring that refused a write would serve its older key
// again, in place of the one a fallback file would hold: the write fails.
std::expected<void, StoreFailure> write_outcome(gboolean ok, GError* raw) {
  // Has to be tested before checked(), where classify would call a locked keyring Unavailable.
  // This branch frees the error itself because checked(), which otherwise does so, is not reached.
  if (raw != nullptr && raw->domain == SECRET_ERROR && raw->code == SECRET_ERROR_IS_LOCKED) {
    g_error_free(raw);
    return std::unexpected(other(kLockedWrite));
  }
  return checked(ok, raw);
}

SecretSearchFlags unlock_flag(UnlockPrompt prompt) {
  return prompt == UnlockPrompt::Allowed ? SECRET_SEARCH_UNLOCK : SECRET_SEARCH_NONE;
}

}  // namespace

SecretServiceStore::SecretServiceStore(std::string service) : service_(std::move(service)) {}

std::expected<std::optional<std::string>, StoreFailure> SecretServiceStore::read(UnlockPrompt prompt) {
  auto service = connect();
  if (!service) return std::unexpected(service.error());
  const Attributes attributes(service_);
  // Without SECRET_SEARCH_LOAD_SECRETS the item would come back with its attributes but no secret.
  auto item = find_item(service->get(), attributes,
                        static_cast<SecretSearchFlags>(SECRET_SEARCH_LOAD_SECRETS | unlock_flag(prompt)));
  if (!item) return std::unexpected(item.error());
  // No entry is a successful answer, not a failure.
  if (!*item) return std::optional<std::string>();
  // Still locked after the search: either no prompt was allowed or the unlocking did not happen.
  if (secret_item_get_locked(item->get())) return std::unexpected(unavailable("the keyring is locked"));
  const auto value = glib::adopt(secret_item_get_secret(item->get()));
  if (!value) return std::unexpected(unavailable("the keyring did not hand over the secret"));
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  // Built from the reported length, so a zero byte inside the secret does not cut it short.
  std::string secret(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
  if (!core::is_valid_utf8(secret)) return std::unexpected(other("the stored secret is not valid UTF-8"));
  return std::optional<std::string>(std::move(secret));
}

std::expected<void, StoreFailure> SecretServiceStore::write(std::string_view secret) {
  auto service = connect();
  if (!service) return std::unexpected(service.error());
  const Attributes attributes(service_);
  // A write may prompt for the unlock whatever the caller; only reading takes an UnlockPrompt.
  auto item = find_item(service->get(), attributes, SECRET_SEARCH_UNLOCK);
  if (!item) return std::unexpected(item.error());
  const auto value = glib::adopt(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  GError* raw = nullptr;
  // With no item yet, a new one goes into the default collection under the same attributes the
  // search uses, so the next call finds it.
  if (!*item) {
    const gboolean ok = secret_service_store_sync(service->get(), &key_schema(), attributes.get(),
                                                  SECRET_COLLECTION_DEFAULT, kLabel, value.get(), nullptr, &raw);
    return write_outcome(ok, raw);
  }
  // Updated in place: storing anew would add a second item beside it.
  if (secret_item_get_locked(item->get())) return std::unexpected(other(kLockedWrite));
  const gboolean ok = secret_item_set_secret_sync(item->get(), value.get(), nullptr, &raw);
  return write_outcome(ok, raw);
}

std::expected<void, StoreFailure> SecretServiceStore::remove() {
  auto service = connect();
  if (!service) return std::unexpected(service.error());
  const Attributes attributes(service_);
  // Removal may prompt for the unlock as well, because a locked item is refused below.
  auto item = find_item(service->get(), attributes, SECRET_SEARCH_UNLOCK);
  if (!item) return std::unexpected(item.error());
  if (!*item) return {};
  // A locked keyring would accept the delete and keep the item, which
  // would then come back on unlock: refuse instead of claiming success.
  if (secret_item_get_locked(item->get())) {
    return std::unexpected(other("keyring is locked; the stored key was not removed"));
  }
  GError* raw = nullptr;
  const gboolean ok = secret_item_delete_sync(item->get(), nullptr, &raw);
  return checked(ok, raw);
}

}  // namespace vorn::desktop::auth
