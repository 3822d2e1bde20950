// The per-directory configuration record that applies to a request.
#pragma once

#include "auth_movari.h"

namespace movari {

inline const auth_movari_config_rec &config_of(const request_rec *r)
{
    return *static_cast<const auth_movari_config_rec *>(
        ap_get_module_config(r->per_dir_config, &auth_movari_module));
}

}  // namespace movari
