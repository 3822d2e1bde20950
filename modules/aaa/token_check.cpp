// Sign-on token check: the request's side of the search. It reads the clock once per check
// and keeps the process-wide clock offset at which the last token matched, so that a steady
// difference between the two servers' clocks is matched by the first candidate, and that
// token itself: a browser sends the same token with every request until its next sign-on,
// and a digest that equals one already matched can only be of the time it was made at, so
// it is checked against the window without computing any digest.
#include "token_check.hpp"

#include "credentials.hpp"
#include "debug_log.hpp"
#include "module_lock.h"
#include "module_log.hpp"
#include "token_search.hpp"

#include <cstdint>
#include <cstring>
#include <ctime>

namespace {

// The sign-on server's clock minus ours, as last matched; shared by every directory and
// request thread, guarded by the module-wide lock. The search runs without the lock.
int sso_clock_offset = 0;

// The token last matched, with the time it was made at (as the search counts times) and the
// secret it was checked with; guarded with the offset. A longer secret is never remembered.
struct matched_token {
    bool set;
    movari::mlso_raw_digest digest;
    std::uint32_t time;
    std::size_t secret_length;
    char secret[128];
};
matched_token last_token{};

int remembered_offset()
{
    module_lock_scope lock;
    return sso_clock_offset;
}

void remember_offset(int offset, const matched_token &token)
{
    module_lock_scope lock;
    sso_clock_offset = offset;
    last_token = token;
}

// When token's digest and secret are those of the token last matched and its time lies
// within the tolerance around clock: the offset that the search would find (the one that
// gives that time), remembered as a match is. One look under the lock; the token stays.
bool matched_again(const matched_token &token, std::uint32_t clock, int tolerance, int &offset)
{
    module_lock_scope lock;
    if (!token.set || !last_token.set ||
        !movari::mlso_same_digest(last_token.digest, token.digest) ||
        last_token.secret_length != token.secret_length ||
        std::memcmp(last_token.secret, token.secret, token.secret_length) != 0) {
        return false;
    }
    const auto difference = static_cast<std::int32_t>(last_token.time - clock);
    if (difference < -tolerance || difference > tolerance) {
        return false;
    }
    offset = difference;
    sso_clock_offset = offset;
    return true;
}

// The token of a check, to compare and remember.
matched_token token_of(const char *secret, const char *digest)
{
    matched_token token{};
    token.secret_length = std::strlen(secret);
    token.set = token.secret_length <= sizeof token.secret;
    if (token.set) {
        movari::mlso_decode_digest(digest, token.digest);
        std::memcpy(token.secret, secret, token.secret_length);
    }
    return token;
}

// Says where the user came from.
int admitted(request_rec *r, int offset)
{
    movari::debug_decision(
        r, "user %s from a sign-on token (the sign-on server's clock %+d s from ours)", r->user,
        offset);
    return OK;
}

}  // namespace

int movari::check_mlso_token(request_rec *r, const char *secret, const char *digest, int tolerance)
{
    if (secret == nullptr) {
        ap_log_rerror(
            APLOG_MARK, APLOG_ERR, 0, r,
            "MLSO auth method request, but no Sorvik password is configured in httpd.conf");
        debug_decision(r, "sign-on token for %s refused: no MovariAuthSharedSecret here", r->user);
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    // Anything but 32 hexadecimal digits can match no candidate: refused before any digest
    // is computed, and before the clock or the lock is touched. The digest does not cover
    // the name, so a valid token would otherwise admit a user named by no one.
    if (r->user == nullptr || r->user[0] == '\0') {
        debug_decision(r, "sign-on token refused: it names no user");
        return challenge_client(r);
    }
    if (!mlso_digest_well_formed(digest)) {
        // Its length alone: a digest is a password for the time it is valid.
        debug_decision(r,
                       "sign-on token for %s refused: malformed, its digest is not 32 "
                       "hexadecimal digits (%lu characters)",
                       r->user,
                       static_cast<unsigned long>(digest != nullptr ? std::strlen(digest) : 0));
        return challenge_client(r);
    }
    const long long now = static_cast<long long>(std::time(nullptr));
    const auto clock = static_cast<std::uint32_t>(now);  // times wrap at 32 bits
    matched_token token = token_of(secret, digest);
    if (int offset = 0; matched_again(token, clock, tolerance, offset)) {
        return admitted(r, offset);
    }
    const int start = remembered_offset();
    int matched = 0;
    if (!mlso_token_search(secret, digest, now, start, tolerance, &matched, nullptr, nullptr)) {
        debug_decision(r,
                       "sign-on token for %s refused: no time within the tolerance of %d s "
                       "around the server's time %u gives its digest (the search started at "
                       "the last matched clock offset, %+d s)",
                       r->user, tolerance, static_cast<unsigned>(clock), start);
        return challenge_client(r);  // the remembered offset stays as it was
    }
    token.time = clock + static_cast<std::uint32_t>(matched);
    remember_offset(matched, token);
    return admitted(r, matched);
}
