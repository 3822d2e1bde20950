// How the Linux operations name things (see linux_names.h and README.md).
#include "linux_names.h"

#include <limits.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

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

// What the host's configuration says, asked anew: the resolver may be slow or out of reach.
std::string find_computer_domain()
{
    const std::string name = host_name();
    if (name.empty()) {
        return std::string();
    }
    std::string domain = domain_part(name);
    if (domain.empty()) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_flags = AI_CANONNAME;
        addrinfo *found = nullptr;
        if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
            if (found->ai_canonname != nullptr) {
                domain = domain_part(found->ai_canonname);
            }
            freeaddrinfo(found);
        }
    }
    return domain;
}

// The answer, found once per process and then kept, also when it is "none": as on Windows,
// where domain membership changes only with a restart, and so that a host whose resolver
// does not answer costs one wait, not one per failed logon. Published with one atomic
// exchange; a thread that loses the race to publish drops its own copy.
std::atomic<const std::string *> known_domain{nullptr};

}  // namespace

bool computer_domain(std::string &domain)
{
    const std::string *known = known_domain.load(std::memory_order_acquire);
    if (known == nullptr) {
        const std::string *found = new std::string(find_computer_domain());
        if (known_domain.compare_exchange_strong(known, found, std::memory_order_acq_rel)) {
            known = found;
        } else {
            delete found;
        }
    }
    domain = *known;
    return !domain.empty();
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

}  // namespace nt_linux
