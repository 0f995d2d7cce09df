#pragma once
// Skips the test when no test server was started for it (./dev test always starts one).

#include <gtest/gtest.h>

#include <optional>

#include "tests/firebird/TestSite.h"

#define REQUIRE_SERVER()                                                          \
  const std::optional<fbtest::Server> server = fbtest::Server::FromEnvironment(); \
  if (!server) GTEST_SKIP() << "no test server: AJC_FB_PORT is not set"
