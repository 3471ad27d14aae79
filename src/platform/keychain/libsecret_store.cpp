// The Secret Service (gnome-keyring, KWallet's secret service, KeePassXC ...) through libsecret.
#include "platform/keychain/libsecret_store.h"

#include <libsecret/secret.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace kestran {

namespace {

const SecretSchema* schema()
{
    static const SecretSchema s = {"local.kestran.Item",
                                   SECRET_SCHEMA_NONE,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// Descriptors a call may need: the wake-up of the private loop of a blocking call, the bus
// connection and its worker's loop, with a margin for other threads.
constexpr int kDescriptorsNeeded = 16;

// GLib ends the process when it cannot get a descriptor ("Creating pipes for GWakeup"), so no
// call goes into it unless that many are free; at the open-file limit a call fails instead.
bool descriptorsFree()
{
    int taken[kDescriptorsNeeded];
    int count = 0;
    while (count < kDescriptorsNeeded) {
        const int fd = ::eventfd(0, EFD_CLOEXEC);
        if (fd < 0)
            break;
        taken[count++] = fd;
    }
    for (int i = 0; i < count; ++i)
        ::close(taken[i]);
    return count == kDescriptorsNeeded;
}

// Takes the error and turns it into a status.
std::int32_t statusOf(GError* error)
{
    std::int32_t status = KeychainStatus::internalError;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        status = KeychainStatus::userCanceled;
    } else if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
        status = KeychainStatus::locked;
    } else if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
               error->domain == G_SPAWN_ERROR) {
        // No bus, nobody owning the secrets name, or a service that cannot be started.
        status = KeychainStatus::notAvailable;
        if (g_dbus_error_is_remote_error(error)) {
            gchar* name = g_dbus_error_get_remote_error(error);
            if (std::strcmp(name, "org.freedesktop.Secret.Error.IsLocked") == 0)
                status = KeychainStatus::locked;
            else if (std::strcmp(name, "org.freedesktop.Secret.Error.NoSuchObject") == 0)
                status = KeychainStatus::itemNotFound;
            else if (!g_str_has_prefix(name, "org.freedesktop.DBus.Error."))
                status = KeychainStatus::internalError;
            g_free(name);
        }
    }
    g_error_free(error);
    return status;
}

GHashTable* attributesOf(const std::string& service, const std::string& account)
{
    return secret_attributes_build(schema(), "service", service.c_str(), "account", account.c_str(),
                                   nullptr);
}

// The first item for service and account, or the status why there is none.
struct Found {
    std::int32_t status = KeychainStatus::success;
    SecretItem* item = nullptr;
};

// The Secret Service with a session opened, made on first use and kept until reconnect(). Not
// libsecret's shared one: that one keeps the session of a daemon that has gone for the rest of
// the process.
class ServiceConnection {
public:
    ServiceConnection() = default;
    ~ServiceConnection()
    {
        if (service_)
            g_object_unref(service_);
    }
    ServiceConnection(const ServiceConnection&) = delete;
    ServiceConnection& operator=(const ServiceConnection&) = delete;

    // A reference to the service (unref it), or none with the status why.
    SecretService* get(std::int32_t& status)
    {
        std::uint64_t dropped = 0;
        {
            std::lock_guard lock(mutex_);
            if (service_)
                return static_cast<SecretService*>(g_object_ref(service_));
            dropped = drops_;
        }
        // Opened without the lock, which drop() takes on the main thread: a service that never
        // answers holds up only the caller.
        GError* error = nullptr;
        auto* opened = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                                SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (!opened) {
            status = statusOf(error);
            return nullptr;
        }
        std::lock_guard lock(mutex_);
        // Kept only while no drop came meanwhile (it would be the daemon that went), and only
        // once when calls on two threads opened one each.
        if (!service_ && drops_ == dropped)
            service_ = static_cast<SecretService*>(g_object_ref(opened));
        return opened;
    }

    void drop()
    {
        SecretService* old = nullptr;
        {
            std::lock_guard lock(mutex_);
            std::swap(old, service_);
            ++drops_;
        }
        // A call still running on another thread holds its own reference.
        if (old)
            g_object_unref(old);
    }

private:
    std::mutex mutex_;
    SecretService* service_ = nullptr;
    std::uint64_t drops_ = 0;
};

// The collection the application stores into (the "default" alias); none when there is none or
// the service did not say, with the status why. Unref it.
SecretCollection* defaultCollection(SecretService* secrets, std::int32_t& status)
{
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_sync(
        secrets, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    status = error ? statusOf(error) : KeychainStatus::success;
    return collection;
}

// Whether the default collection is known to be locked. gnome-keyring's search by schema does not
// see the items of a collection it has not unlocked since it started, so that nothing found, or
// removed, there says nothing.
bool defaultCollectionLocked(SecretService* secrets)
{
    std::int32_t status = KeychainStatus::success;
    SecretCollection* collection = defaultCollection(secrets, status);
    if (!collection)
        return false;
    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    return locked;
}

// Asks the keyring to unlock the default collection when it is locked: its own prompt, answered
// by the user. Success once it is unlocked (or when there is none), else `locked` or the status
// why.
std::int32_t unlockDefaultCollection(SecretService* secrets)
{
    std::int32_t status = KeychainStatus::success;
    SecretCollection* collection = defaultCollection(secrets, status);
    if (!collection)
        return status;
    if (secret_collection_get_locked(collection)) {
        GError* error = nullptr;
        GList* objects = g_list_append(nullptr, collection);
        const gint unlocked =
            secret_service_unlock_sync(secrets, objects, nullptr, nullptr, &error);
        g_list_free(objects);
        status = error          ? statusOf(error)
                 : unlocked > 0 ? KeychainStatus::success
                                : KeychainStatus::locked;
    }
    g_object_unref(collection);
    return status;
}

Found findItem(SecretService* secrets, const std::string& service, const std::string& account,
               SecretSearchFlags flags)
{
    GError* error = nullptr;
    GHashTable* attributes = attributesOf(service, account);
    GList* items =
        secret_service_search_sync(secrets, schema(), attributes, flags, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        g_list_free_full(items, g_object_unref);
        return {statusOf(error), nullptr};
    }
    if (!items)
        return {defaultCollectionLocked(secrets) ? KeychainStatus::locked
                                                 : KeychainStatus::itemNotFound,
                nullptr};
    auto* item = static_cast<SecretItem*>(g_object_ref(items->data));
    g_list_free_full(items, g_object_unref);
    return {KeychainStatus::success, item};
}

// The item with its secret loaded. With `allowUI` a locked item, or a locked collection that may
// hide it, is unlocked first through the keyring's prompt.
Found findReadable(SecretService* secrets, const std::string& service, const std::string& account,
                   bool allowUI)
{
    if (!allowUI)
        return findItem(secrets, service, account, SECRET_SEARCH_LOAD_SECRETS);
    const auto flags = SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    Found found = findItem(secrets, service, account, flags);
    if (found.status != KeychainStatus::locked)
        return found;
    const std::int32_t unlocked = unlockDefaultCollection(secrets);
    if (unlocked != KeychainStatus::success)
        return {unlocked == KeychainStatus::locked ? KeychainStatus::userCanceled : unlocked,
                nullptr};
    return findItem(secrets, service, account, flags);
}

class LibsecretStore final : public SecretStore {
public:
    Read read(const std::string& service, const std::string& account, bool allowUI) override
    {
        if (!descriptorsFree())
            return {KeychainStatus::notAvailable, std::nullopt};
        std::int32_t status = KeychainStatus::success;
        SecretService* secrets = connection_.get(status);
        if (!secrets)
            return {status, std::nullopt};
        Found found = findReadable(secrets, service, account, allowUI);
        g_object_unref(secrets);
        if (!found.item)
            return {found.status, std::nullopt};
        Read result;
        if (secret_item_get_locked(found.item)) {
            // With UI, the user did not unlock it.
            result.status = allowUI ? KeychainStatus::userCanceled : KeychainStatus::locked;
        } else if (SecretValue* value = secret_item_get_secret(found.item)) {
            // The one copy out of libsecret's locked memory; the caller wipes it.
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            result.data.emplace(bytes, bytes + length);
            secret_value_unref(value);
        }
        g_object_unref(found.item);
        return result;
    }

    std::int32_t write(const std::string& service, const std::string& account,
                       const std::string& label, const Bytes& data) override
    {
        if (!descriptorsFree())
            return KeychainStatus::notAvailable;
        std::int32_t status = KeychainStatus::success;
        SecretService* secrets = connection_.get(status);
        if (!secrets)
            return status;
        // Storing under the same attributes replaces the item's secret and label in place. A
        // locked collection is asked to unlock first (libsecret's Unlock, the keyring's prompt);
        // one that stays locked takes nothing, and that is told as locked.
        SecretValue* value =
            secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                             static_cast<gssize>(data.size()), "application/octet-stream");
        GError* error = nullptr;
        GHashTable* attributes = attributesOf(service, account);
        const gboolean stored =
            secret_service_store_sync(secrets, schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                      label.c_str(), value, nullptr, &error);
        g_hash_table_unref(attributes);
        g_object_unref(secrets);
        secret_value_unref(value);
        if (error)
            return statusOf(error);
        return stored ? KeychainStatus::success : KeychainStatus::internalError;
    }

    std::optional<ItemPresence> exists(const std::string& service,
                                       const std::string& account) override
    {
        if (!descriptorsFree())
            return std::nullopt;
        std::int32_t status = KeychainStatus::success;
        SecretService* secrets = connection_.get(status);
        if (!secrets)
            return std::nullopt;
        Found found = findItem(secrets, service, account, SECRET_SEARCH_NONE);
        g_object_unref(secrets);
        if (found.item) {
            const bool locked = secret_item_get_locked(found.item);
            g_object_unref(found.item);
            return locked ? ItemPresence::locked : ItemPresence::present;
        }
        // No answer is no "no".
        if (found.status == KeychainStatus::itemNotFound)
            return ItemPresence::absent;
        if (found.status == KeychainStatus::locked)
            return ItemPresence::locked;
        return std::nullopt;
    }

    std::int32_t remove(const std::string& service, const std::string& account) override
    {
        if (!descriptorsFree())
            return KeychainStatus::notAvailable;
        std::int32_t status = KeychainStatus::success;
        SecretService* secrets = connection_.get(status);
        if (!secrets)
            return status;
        GError* error = nullptr;
        GHashTable* attributes = attributesOf(service, account);
        const gboolean removed =
            secret_service_clear_sync(secrets, schema(), attributes, nullptr, &error);
        g_hash_table_unref(attributes);
        if (error) {
            g_object_unref(secrets);
            return statusOf(error);
        }
        status = removed                            ? KeychainStatus::success
                 : defaultCollectionLocked(secrets) ? KeychainStatus::locked
                                                    : KeychainStatus::itemNotFound;
        g_object_unref(secrets);
        return status;
    }

    void reconnect() override { connection_.drop(); }

private:
    ServiceConnection connection_;
};

} // namespace

std::unique_ptr<SecretStore> makeLibsecretStore()
{
    return std::make_unique<LibsecretStore>();
}

} // namespace kestran
