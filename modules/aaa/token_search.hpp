// The search for the time at which the sign-on server made a token digest. Pure: the
// caller reads the clock and keeps the remembered clock offset, so tests drive both.
#pragma once

namespace movari {

// A token digest is MD5 in hexadecimal.
constexpr int mlso_digest_length = 32;

// Told each candidate offset just before its digest is computed, in the order tried.
using mlso_candidate_observer = void (*)(void *context, long long offset);

// Whether digest is 32 hexadecimal digits, of either case: the only form that can match a
// candidate.
bool mlso_digest_well_formed(const char *digest);

// The 16 bytes a well-formed digest spells, and their comparison in constant time.
using mlso_raw_digest = unsigned char[16];
void mlso_decode_digest(const char *digest, mlso_raw_digest out);
bool mlso_same_digest(const mlso_raw_digest a, const mlso_raw_digest b);

// Whether some offset d from -tolerance to +tolerance (a window that is empty when the
// tolerance is negative) makes the digest equal MD5 of the secret, the time now + d as an
// unsigned 32-bit decimal number and the agreed suffix; *matched_offset is then d.
// Offsets are tried in order of their distance from start_offset, the later time first at
// equal distance; a start outside the window is allowed. Nothing is tried for a digest
// that is not well formed. observe may be null.
bool mlso_token_search(const char *secret, const char *digest, long long now, int start_offset,
                       int tolerance, int *matched_offset, mlso_candidate_observer observe,
                       void *context);

}  // namespace movari
