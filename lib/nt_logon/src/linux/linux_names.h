// How the Linux operations name things: the computer's domain, the "domain controller" of a
// domain, and the account name that NSS and PAM are asked about.
#pragma once

#include <string>

namespace nt_linux {

// The computer's domain: the DNS domain of its host name (the part after the first dot of
// gethostname(), or of the canonical name the resolver gives for it, as `hostname -d`
// shows). A definite answer, a domain or none, is kept for the process; unknown (the
// resolver failed) is not, and the next call asks again.
enum class domain_answer { found, none, unknown };
domain_answer computer_domain(std::string &domain);

// Forgets the domain found, for tests that change the host's name; not while other
// threads may ask for it.
void forget_computer_domain();

// The host name up to its first dot.
std::string short_host_name();

// A domain's "controller" is the system's account service for that domain, named "\\"
// and the domain. False for no domain, the empty one and ".", this computer's own
// accounts, which have none.
bool controller_of(const std::u16string &domain, std::u16string &controller);

// The name NSS is asked about for user on server: the user alone for this computer
// (no server), "DOMAIN\user" for the controller of DOMAIN, the form winbind and SSSD take.
// False for a server that is not a controller name.
bool account_on(const char16_t *server, const std::u16string &user, std::u16string &account);

}  // namespace nt_linux
