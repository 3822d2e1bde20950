// How the Linux operations name things (see linux_names.h and README.md).
#include "linux_names.h"

#include <limits.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "utf16_text.h"

namespace nt_linux {

namespace {

std::string host_name()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return std::string();
    }
    return std::string(name);
}

// The part after the first dot, without a trailing dot; empty when there is none.
std::string domain_part(const std::string &name)
{
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) {
        return std::string();
    }
    std::string domain = name.substr(dot + 1);
    if (!domain.empty() && domain.back() == '.') {
        domain.pop_back();
    }
    return domain;
}

// What winbind or else the host's configuration says, asked anew: winbindd or the resolver
// may be slow or out of reach. False when it gave no definite answer (winbindd down, no host
// name, or a resolver failure, which may be temporary); a host the resolver does not know
// has definitely no domain.
bool find_computer_domain(std::string &domain)
{
    switch (winbind_domain(domain)) {
    case winbind_answer::found:
        return true;
    case winbind_answer::unavailable:
        return false;
    case winbind_answer::not_in_use:
        break;
    }
    const std::string name = host_name();
    if (name.empty()) {
        return false;
    }
    domain = domain_part(name);
    if (!domain.empty()) {
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_CANONNAME;
    addrinfo *found = nullptr;
    const int status = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (status != 0) {
        return status == EAI_NONAME
#ifdef EAI_NODATA
               || status == EAI_NODATA
#endif
#ifdef EAI_ADDRFAMILY
               || status == EAI_ADDRFAMILY
#endif
            ;
    }
    if (found != nullptr && found->ai_canonname != nullptr) {
        domain = domain_part(found->ai_canonname);
    }
    freeaddrinfo(found);
    return true;
}

// The definite answer, found once per process and then kept, also when it is "none": as
// on Windows, where domain membership changes only with a restart. A failure is not kept:
// the next question asks again (the library's cache spaces the questions out). Published
// with one atomic exchange; a thread that loses the race to publish drops its own copy.
std::atomic<const std::string *> known_domain{nullptr};

}  // namespace

domain_answer computer_domain(std::string &domain)
{
    const std::string *known = known_domain.load(std::memory_order_acquire);
    if (known == nullptr) {
        std::string answer;
        if (!find_computer_domain(answer)) {
            domain.clear();
            return domain_answer::unknown;
        }
        const std::string *found = new std::string(answer);
        if (known_domain.compare_exchange_strong(known, found, std::memory_order_acq_rel)) {
            known = found;
        } else {
            delete found;
        }
    }
    domain = *known;
    return domain.empty() ? domain_answer::none : domain_answer::found;
}

void forget_computer_domain()
{
    delete known_domain.exchange(nullptr);
}

std::string short_host_name()
{
    const std::string name = host_name();
    return name.substr(0, name.find('.'));
}

bool controller_of(const std::u16string &domain, std::u16string &controller)
{
    if (domain.empty() || domain == u".") {
        return false;
    }
    controller = u"\\\\" + domain;
    return true;
}

bool account_on(const char16_t *server, const std::u16string &user, std::u16string &account)
{
    if (server == nullptr) {
        account = user;
        return true;
    }
    const std::u16string name(server);
    if (name.size() < 3 || name.compare(0, 2, u"\\\\") != 0) {
        return false;
    }
    account = name.substr(2) + u"\\" + user;
    return true;
}

bool logon_name(const char16_t *user, const char16_t *domain, std::string &name)
{
    std::u16string account(user);
    if (std::u16string(domain) != u".") {
        account = std::u16string(domain) + u"\\" + account;
    }
    return nt_detail::utf16_to_utf8(account.data(), account.size(), name);
}

bool answers_domain_account(const char *asked, const char *answered)
{
    return answered != nullptr && std::strchr(asked, '\\') == nullptr &&
           std::strchr(answered, '\\') != nullptr;
}

bool names_domain_account(const char *name)
{
    return std::strpbrk(name, "\\@") != nullptr;
}

}  // namespace nt_linux
