// Sign-on token check: the request's side of the search. It reads the clock once per check
// and keeps the process-wide clock offset at which the last token matched, so that a steady
// difference between the two servers' clocks is matched by the first candidate.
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

int remembered_offset()
{
    module_lock_scope lock;
    return sso_clock_offset;
}

void remember_offset(int offset)
{
    module_lock_scope lock;
    sso_clock_offset = offset;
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
    const int start = remembered_offset();
    int matched = 0;
    if (!mlso_token_search(secret, digest, now, start, tolerance, &matched, nullptr, nullptr)) {
        debug_decision(r,
                       "sign-on token for %s refused: no time within the tolerance of %d s "
                       "around the server's time %u gives its digest (the search started at "
                       "the last matched clock offset, %+d s)",
                       r->user, tolerance, static_cast<unsigned>(static_cast<std::uint32_t>(now)),
                       start);
        return challenge_client(r);  // the remembered offset stays as it was
    }
    remember_offset(matched);
    debug_decision(r, "user %s from a sign-on token (the sign-on server's clock %+d s from ours)",
                   r->user, matched);
    return OK;
}
