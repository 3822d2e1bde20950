// The computer's domain and the domain controller lookups on Linux. A domain's
// "controller" is the account service for that domain, named "\\DOMAIN"; this computer's
// own accounts, and a host without a domain, have none (README.md).
#include <string>

#include "blocks.h"
#include "linux_names.h"
#include "linux_operations.h"
#include "utf16_text.h"

namespace nt_linux {

namespace {

// A controller name as the platform hands it out: a block of its own.
nt_status hand_out(const std::u16string &text, char16_t **name)
{
    char16_t *texts = nullptr;
    void *block = nt_detail::new_block(0, text.size() + 1, texts);
    if (block == nullptr) {
        return status_not_enough_memory;
    }
    *name = nt_detail::put_text(texts, text);
    return NT_STATUS_SUCCESS;
}

// The computer's domain in wide text; a domain that does not convert is none.
domain_answer wide_computer_domain(std::u16string &domain)
{
    domain.clear();
    std::string narrow;
    const domain_answer answer = computer_domain(narrow);
    if (answer != domain_answer::found) {
        return answer;
    }
    return nt_detail::utf8_to_utf16(narrow.c_str(), domain) ? answer : domain_answer::none;
}

}  // namespace

nt_status net_wksta_get_info(const char16_t *server, uint32_t level, void **block) noexcept
{
    try {
        *block = nullptr;
        if (server != nullptr) {
            return status_bad_net_path;
        }
        if (level != 100) {
            return status_invalid_level;
        }
        // A host without a domain answers an empty langroup, as a computer in no domain,
        // with its computer name; only a resolver failure fails, to be asked again.
        std::u16string domain;
        if (wide_computer_domain(domain) == domain_answer::unknown) {
            return status_retry;
        }
        std::u16string computer;
        if (!nt_detail::utf8_to_utf16(short_host_name().c_str(), computer)) {
            computer.clear();
        }
        char16_t *texts = nullptr;
        void *info = nt_detail::new_block(sizeof(nt_wksta_info_100),
                                          computer.size() + domain.size() + 2, texts);
        if (info == nullptr) {
            return status_not_enough_memory;
        }
        auto *record = static_cast<nt_wksta_info_100 *>(info);
        record->wki100_platform_id = 500;  // PLATFORM_ID_NT
        record->wki100_computername = nt_detail::put_text(texts, computer);
        record->wki100_langroup = nt_detail::put_text(texts, domain);
        *block = info;
        return NT_STATUS_SUCCESS;
    } catch (...) {
        return status_not_enough_memory;
    }
}

namespace {

// The "controller" of domain, handed out; "no domain controller" for none.
nt_status controller_answer(const char16_t *server, bool known, const std::u16string &domain,
                            char16_t **name)
{
    *name = nullptr;
    if (server != nullptr) {
        return status_bad_net_path;
    }
    std::u16string controller;
    if (!known || !controller_of(domain, controller)) {
        return NT_STATUS_DC_NOT_FOUND;
    }
    return hand_out(controller, name);
}

}  // namespace

nt_status net_get_any_dc_name(const char16_t *server, const char16_t *domain,
                              char16_t **name) noexcept
{
    try {
        std::u16string primary;
        if (server == nullptr && domain == nullptr &&
            wide_computer_domain(primary) == domain_answer::unknown) {
            *name = nullptr;
            return status_retry;
        }
        return controller_answer(server, domain == nullptr, primary, name);
    } catch (...) {
        return status_not_enough_memory;
    }
}

nt_status net_get_dc_name(const char16_t *server, const char16_t *domain, char16_t **name) noexcept
{
    try {
        return controller_answer(server, domain != nullptr, domain != nullptr ? domain : u"", name);
    } catch (...) {
        return status_not_enough_memory;
    }
}

}  // namespace nt_linux
