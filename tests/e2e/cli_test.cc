#include <gtest/gtest.h>

#include "e2e/support/vorn_process.h"

namespace vorn::test {
namespace {

TEST(VornCli, RefusesNoArguments) {
  auto r = run_vorn({});
  EXPECT_NE(r.status, 0);
}

}  // namespace
}  // namespace vorn::test
