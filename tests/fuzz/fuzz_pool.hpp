// A fresh APR pool for each input of a fuzz target, destroyed with it, so that the leak
// check sees every input apart.
#pragma once

#include "fuzz_check.hpp"

#include "apr_general.h"
#include "apr_pools.h"

namespace fuzz {

class input_pool {
  public:
    input_pool()
    {
        static const bool initialized = apr_initialize() == APR_SUCCESS;
        check(initialized, "apr_initialize");
        check(apr_pool_create(&pool_, nullptr) == APR_SUCCESS, "apr_pool_create");
    }
    ~input_pool()
    {
        apr_pool_destroy(pool_);
    }
    input_pool(const input_pool &) = delete;
    input_pool &operator=(const input_pool &) = delete;

    apr_pool_t *get() const
    {
        return pool_;
    }

  private:
    apr_pool_t *pool_ = nullptr;
};

}  // namespace fuzz
