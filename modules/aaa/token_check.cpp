// Sign-on token check: the request's side of the search. It reads the clock once per check
// and keeps, process-wide, the clock offset at which the last token matched, so that a
// steady difference between the two servers' clocks is matched by the first candidate,
// and that token itself: a browser sends the same token with every request until its next
// sign-on, and a digest that equals one already matched can only be of the time it was
// made at, so it is checked against the window without computing any digest.
#include "token_check.hpp"

#include "credentials.hpp"
#include "module_lock.h"
#include "module_log.hpp"
#include "token_search.hpp"

#include <cstdint>
#include <cstring>
#include <ctime>

namespace {

// Secrets longer than this are never remembered (their tokens are searched each time).
constexpr std::size_t remembered_secret_room = 128;

// The sign-on server's clock minus ours, as last matched, and the token matched then (with
// the secret it was checked with); shared by every directory and request thread, guarded by
// the module-wide lock. The search runs without the lock.
int sso_clock_offset = 0;

struct matched_token {
    bool set;
    movari::mlso_raw_digest digest;
    std::uint32_t time;  // the time the digest was made at, as the search counts it
    std::size_t secret_length;
    char secret[remembered_secret_room];
};
matched_token last_token{};

struct earlier_match {
    int offset;
    bool same_token;
    std::uint32_t time;
};

earlier_match remembered(const char *secret, std::size_t secret_length,
                         const movari::mlso_raw_digest digest)
{
    module_lock_scope lock;
    const matched_token &t = last_token;
    const bool same = t.set && movari::mlso_same_digest(t.digest, digest) &&
                      t.secret_length == secret_length &&
                      std::memcmp(t.secret, secret, secret_length) == 0;
    return {sso_clock_offset, same, t.time};
}

void remember(int offset, const char *secret, std::size_t secret_length,
              const movari::mlso_raw_digest digest, std::uint32_t time)
{
    module_lock_scope lock;
    sso_clock_offset = offset;
    matched_token &t = last_token;
    t.set = secret_length <= sizeof t.secret;
    if (t.set) {
        std::memcpy(t.digest, digest, sizeof t.digest);
        t.time = time;
        t.secret_length = secret_length;
        std::memcpy(t.secret, secret, secret_length);
    }
}

}  // namespace

int movari::check_mlso_token(request_rec *r, const char *secret, const char *digest, int tolerance)
{
    if (secret == nullptr) {
        ap_log_rerror(
            APLOG_MARK, APLOG_ERR, 0, r,
            "MLSO auth method request, but no Sorvik password is configured in httpd.conf");
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    // Anything but 32 hexadecimal digits can match no candidate: refused before any digest
    // is computed, and before the clock or the lock is touched. The digest does not cover
    // the name, so a valid token would otherwise admit a user named by no one.
    if (!mlso_digest_well_formed(digest) || r->user == nullptr || r->user[0] == '\0') {
        return challenge_client(r);
    }
    const long long now = static_cast<long long>(std::time(nullptr));
    const auto clock = static_cast<std::uint32_t>(now);  // times wrap at 32 bits, as made
    const std::size_t secret_length = std::strlen(secret);
    mlso_raw_digest wanted;
    mlso_decode_digest(digest, wanted);
    const earlier_match earlier = remembered(secret, secret_length, wanted);
    if (earlier.same_token) {
        // The offset the search would find: the one that gives the token's time.
        const auto offset = static_cast<std::int32_t>(earlier.time - clock);
        if (offset >= -tolerance && offset <= tolerance) {
            remember(offset, secret, secret_length, wanted, earlier.time);
            return OK;
        }
    }
    int matched = 0;
    if (!mlso_token_search(secret, digest, now, earlier.offset, tolerance, &matched, nullptr,
                           nullptr)) {
        return challenge_client(r);  // the remembered offset stays as it was
    }
    remember(matched, secret, secret_length, wanted, clock + static_cast<std::uint32_t>(matched));
    return OK;
}
