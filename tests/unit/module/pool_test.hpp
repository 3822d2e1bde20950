// A test fixture with an APR pool of its own for each test.
#pragma once

#include <gtest/gtest.h>

#include "apr_general.h"
#include "apr_pools.h"

class PoolTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        apr_initialize();
    }
    void SetUp() override
    {
        apr_pool_create(&pool_, nullptr);
    }
    void TearDown() override
    {
        apr_pool_destroy(pool_);
    }
    apr_pool_t *pool_ = nullptr;
};
