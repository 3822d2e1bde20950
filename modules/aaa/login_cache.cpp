// The login cache. Passwords are never stored: an entry keeps a keyed BLAKE2b digest of
// the password under a random key drawn once per process, so the table alone gives no
// password back; the key lives in the same memory, so someone who reads the server's
// memory can still test guesses against the digests. Digests compare in constant time.
#include "login_cache.hpp"

#include <algorithm>
#include <cstring>

#include <sodium.h>

#include "apr_strings.h"
#include "module_lock.h"

namespace {

using digest = unsigned char[crypto_generichash_BYTES];
// Compared with libsodium's fixed-size constant-time check, a few words at a time (its
// sodium_memcmp goes a byte at a time, about ten times the instructions).
static_assert(sizeof(digest) == crypto_verify_32_BYTES, "one digest, one verify");

struct login_cache_entry {
    char user[movari::login_cache_name_room];
    digest password_digest;
    char account[movari::login_cache_name_room];
    char client[movari::login_cache_client_room];  // the address the logon came from
    // The logon's user file ("" for none, or a path that does not fit) and its spelling.
    char spelled_for[movari::login_cache_path_room];
    char spelling[movari::login_cache_name_room];
    // Seconds since 1970; wider than 32 bits so that entries still work after 2038.
    std::int64_t expires;
};

// Zero at process start: every entry expired. Entries from login_cache_used on have never
// been written (a lookup stops there); both guarded by the module-wide lock.
login_cache_entry login_cache[movari::login_cache_entries];
int login_cache_used = 0;

struct digest_key {
    unsigned char bytes[crypto_generichash_KEYBYTES];
    bool ready;
};

digest_key draw_key() noexcept
{
    digest_key key{};
    // sodium_init is idempotent and thread-safe. It fails only without a random source:
    // the cache then stays off rather than run on a guessable key.
    if (sodium_init() < 0) {
        return key;
    }
    randombytes_buf(key.bytes, sizeof key.bytes);
    key.ready = true;
    return key;
}

// False when no key could be drawn: nothing is then looked up or stored.
bool password_digest(const char *password, digest out) noexcept
{
    // Drawn on first use; the C++ runtime makes that first use safe from any thread.
    static const digest_key key = draw_key();
    if (!key.ready) {
        return false;
    }
    crypto_generichash(out, sizeof(digest), reinterpret_cast<const unsigned char *>(password),
                       std::strlen(password), key.bytes, sizeof key.bytes);
    return true;
}

bool fits(const char *name, std::size_t room = movari::login_cache_name_room) noexcept
{
    return std::strlen(name) < room;
}

const char *address_or_none(const char *client) noexcept
{
    return client != nullptr ? client : "";
}

}  // namespace

char *movari::login_cache_lookup(const char *user, const char *password, const char *client,
                                 std::int64_t now, apr_pool_t *pool, const char *user_file,
                                 char **spelling)
{
    if (spelling != nullptr) {
        *spelling = nullptr;
    }
    client = address_or_none(client);
    if (password == nullptr || user == nullptr) {
        return nullptr;
    }
    digest wanted;
    if (!password_digest(password, wanted)) {
        return nullptr;
    }
    module_lock_scope lock;
    for (int i = 0; i < login_cache_used; ++i) {
        const login_cache_entry &entry = login_cache[i];
        if (entry.expires < now || std::strcmp(entry.user, user) != 0 ||
            std::strcmp(entry.client, client) != 0) {
            continue;
        }
        if (crypto_verify_32(entry.password_digest, wanted) == 0) {
            if (spelling != nullptr && user_file != nullptr && entry.spelled_for[0] != '\0' &&
                std::strcmp(entry.spelled_for, user_file) == 0) {
                *spelling = apr_pstrdup(pool, entry.spelling);
            }
            return apr_pstrdup(pool, entry.account);
        }
    }
    return nullptr;
}

void movari::login_cache_insert(const char *user, const char *password, const char *client,
                                const char *account, std::int64_t now, const file_spelling &spelled)
{
    client = address_or_none(client);
    if (user == nullptr || password == nullptr || account == nullptr || !fits(user) ||
        !fits(account) || !fits(client, login_cache_client_room)) {
        return;
    }
    digest stored;
    if (!password_digest(password, stored)) {
        return;
    }
    const bool spelling_kept = spelled.user_file != nullptr && spelled.spelling != nullptr &&
                               fits(spelled.user_file, login_cache_path_room) &&
                               fits(spelled.spelling);
    module_lock_scope lock;
    for (int i = 0; i < movari::login_cache_entries; ++i) {
        login_cache_entry &entry = login_cache[i];
        if (entry.expires < now) {
            std::strcpy(entry.user, user);
            std::memcpy(entry.password_digest, stored, sizeof stored);
            std::strcpy(entry.account, account);
            std::strcpy(entry.client, client);
            std::strcpy(entry.spelled_for, spelling_kept ? spelled.user_file : "");
            std::strcpy(entry.spelling, spelling_kept ? spelled.spelling : "");
            entry.expires = now + movari::login_cache_lifetime;
            login_cache_used = std::max(login_cache_used, i + 1);
            return;
        }
    }
}
