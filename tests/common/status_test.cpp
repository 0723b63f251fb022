/*
 * Checks that Status and Result hand on an error's code and text unchanged, and that Result ends
 * the program when it is used against its contract.
 */
#include "common/status.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(Status, CarriesItsCodeAndTextUnchanged) {
  const struct {
    Status status;
    StatusCode code;
  } cases[] = {
      {Status::Error("open a.log: Input/output error"), StatusCode::kOther},
      {Status::NotFound("open a.log: No such file or directory"), StatusCode::kNotFound},
      {Status::PermissionDenied("open a.log: Permission denied"), StatusCode::kPermissionDenied},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.status.ok()) << c.status.message();
    EXPECT_EQ(c.status.code(), c.code) << c.status.message();
  }
  EXPECT_EQ(cases[1].status.message(), "open a.log: No such file or directory");
  // An error without a text is still an error.
  EXPECT_FALSE(Status::Error("").ok());
  // A Status made without arguments stands for success, which is why a Result must not be made
  // from one.
  EXPECT_TRUE(Status().ok());
  EXPECT_EQ(Status().code(), StatusCode::kOk);
}

TEST(Result, HoldsAValueOrTheErrorWithItsCode) {
  Result<std::unique_ptr<int>> value(std::make_unique<int>(7));
  ASSERT_TRUE(value.ok());
  // The first star takes the value out of the Result, the second follows the unique_ptr.
  EXPECT_EQ(**value, 7);
  EXPECT_TRUE(value.status().ok());
  // A unique_ptr cannot be copied, so this line compiles only if value() on an expiring Result
  // lets its value be moved out.
  const std::unique_ptr<int> taken = std::move(value).value();
  EXPECT_EQ(*taken, 7);

  const Result<int> error(Status::NotFound("gone"));
  EXPECT_FALSE(error.ok());
  EXPECT_EQ(error.status().code(), StatusCode::kNotFound);
  EXPECT_EQ(error.status().message(), "gone");
}

// EXPECT_DEATH runs each statement in a child process and matches what that writes to standard
// error, so the test program itself goes on. The ways to the value are tried in turn: value(),
// star, arrow, and value() on a temporary.
TEST(ResultDeathTest, EndsTheProgramWhenUsedAgainstItsContract) {
  EXPECT_DEATH(Result<int>{Status()}, "made from an OK status");
  const Result<std::string> error(Status::Error("no such file"));
  EXPECT_DEATH((void)error.value(), "value asked of an error: no such file");
  EXPECT_DEATH((void)*error, "value asked of an error");
  EXPECT_DEATH((void)error->size(), "value asked of an error");
  EXPECT_DEATH((void)Result<std::string>(Status::Error("x")).value(), "value asked of an error: x");
}

}  // namespace
}  // namespace common
