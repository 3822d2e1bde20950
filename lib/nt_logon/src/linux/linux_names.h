// How the Linux operations name things: the computer's domain, the "domain controller" of a
// domain, and the account name that NSS and PAM are asked about.
#pragma once

#include <string>

namespace nt_linux {

// The computer's domain: the NetBIOS name of the domain winbind serves this host for, as a
// Windows member names it; without winbind, the DNS domain of its host name (the part after
// the first dot of gethostname(), or of the canonical name the resolver gives for it, as
// `hostname -d` shows). A definite answer, a domain or none, is kept for the process;
// unknown (the resolver failed, or winbindd is down) is not, and the next call asks again.
enum class domain_answer { found, none, unknown };
domain_answer computer_domain(std::string &domain);

// The NetBIOS domain winbind answers for this host (winbind_domain.cpp): found; not in use
// (no libwbclient, no winbindd socket at socket, a separator other than a backslash, no
// domain); or unavailable, a winbindd socket that does not answer (winbindd down for now).
enum class winbind_answer { found, not_in_use, unavailable };
// Where winbind's clients find winbindd (Debian's compiled-in folder and socket name).
constexpr const char *winbind_socket = "/run/samba/winbindd/pipe";
winbind_answer winbind_domain(std::string &domain, const char *socket = winbind_socket);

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

// The name PAM is handed for a logon of user in domain, and NSS asked about the account it
// logged on: the user alone for this computer ("."), "DOMAIN\user" otherwise, in UTF-8.
// False when the text does not convert.
bool logon_name(const char16_t *user, const char16_t *domain, std::string &name);

// Whether the password database, asked for the bare name asked, answered a domain's account
// (its name, answered, is "DOMAIN\name"), as winbind does on a domain controller: on a
// Windows member such a name is no account of this computer.
bool answers_domain_account(const char *asked, const char *answered);

// Whether an account name that the password database lists carries a domain, so that the
// account is a domain's and not this computer's: "DOMAIN\name", as winbind (and SSSD with a
// backslash in its full_name_format) names domain users, or "name@domain", SSSD's default
// for them.
bool names_domain_account(const char *name);

}  // namespace nt_linux
