/*
 * A stand-in for libwbclient.so.0 (its wbcInterfaceDetails and wbcFreeMemory), put ahead of
 * the real one through LD_LIBRARY_PATH: winbind answers the NetBIOS domain in
 * MOVARI_FAKE_WBC_DOMAIN with the separator in MOVARI_FAKE_WBC_SEPARATOR (default "\"),
 * and is not running when the domain is unset.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

struct wbcInterfaceDetails {
    uint32_t interface_version;
    char *winbind_version;
    char winbind_separator;
    char *netbios_name;
    char *netbios_domain;
    char *dns_domain;
};

int wbcInterfaceDetails(struct wbcInterfaceDetails **details);
void wbcFreeMemory(void *block);

enum { wbc_success = 0, wbc_no_memory = 3, wbc_winbind_not_available = 6 };

int wbcInterfaceDetails(struct wbcInterfaceDetails **details)
{
    const char *domain = getenv("MOVARI_FAKE_WBC_DOMAIN");
    const char *separator = getenv("MOVARI_FAKE_WBC_SEPARATOR");
    *details = NULL;
    if (domain == NULL) {
        return wbc_winbind_not_available;
    }
    /* One block: the record, then the domain's text. */
    const size_t length = strlen(domain) + 1;
    struct wbcInterfaceDetails *record = calloc(1, sizeof *record + length);
    if (record == NULL) {
        return wbc_no_memory;
    }
    record->netbios_domain = (char *)(record + 1);
    memcpy(record->netbios_domain, domain, length);
    record->winbind_separator = separator != NULL && separator[0] != 0 ? separator[0] : '\\';
    *details = record;
    return wbc_success;
}

void wbcFreeMemory(void *block)
{
    free(block);
}
