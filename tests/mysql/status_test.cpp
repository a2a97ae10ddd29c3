// The client's failure values: what each carries, and that copies and results keep it.
#include "mysql/status.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using mysql::Kind;
using mysql::Result;
using mysql::Status;

// Covers the three ways a Status is made here: by default, by failure() and by server(). Only the
// last is given a server number and SQL state, so a plain failure must report number 0.
TEST(Status, OkCarriesNothingAndFailuresCarryKindTextAndServerFields) {
  const Status ok;
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.kind(), Kind::Ok);
  EXPECT_EQ(ok.text(), "");
  EXPECT_EQ(ok.number(), 0);
  EXPECT_EQ(ok.sqlState(), "");

  const Status broken = Status::failure(Kind::InvalidConnection, "invalid connection");
  EXPECT_FALSE(broken.ok());
  EXPECT_EQ(broken.kind(), Kind::InvalidConnection);
  EXPECT_EQ(broken.text(), "invalid connection");
  EXPECT_EQ(broken.number(), 0);

  const Status server = Status::server(1317, "70100", "Error 1317 (70100): interrupted");
  EXPECT_EQ(server.kind(), Kind::ServerError);
  EXPECT_EQ(server.number(), 1317);
  EXPECT_EQ(server.sqlState(), "70100");
  EXPECT_EQ(server.text(), "Error 1317 (70100): interrupted");
  // A server error may come without an SQL state; the empty string is kept, not replaced by a
  // default.
  EXPECT_EQ(Status::server(2000, "", "Error 2000: x").sqlState(), "");
}

TEST(Status, CopiesAreIndependentAndMovesKeepTheFailure) {
  Status original = Status::server(1045, "28000", "denied");
  Status copy = original;
  // Overwriting the source after the copy exposes shared storage: the copy would turn into the
  // Malformed failure.
  original = Status::failure(Kind::Malformed, "malformed packet");
  EXPECT_EQ(copy.kind(), Kind::ServerError);
  EXPECT_EQ(copy.text(), "denied");
  EXPECT_EQ(copy.sqlState(), "28000");
  const Status& same = copy;
  // An assignment that released its old contents before copying would lose "denied" here.
  copy = same;  // assignment to itself keeps it
  EXPECT_EQ(copy.text(), "denied");
  Status moved = std::move(original);
  EXPECT_EQ(moved.kind(), Kind::Malformed);
  EXPECT_EQ(moved.text(), "malformed packet");
  copy = Status();
  EXPECT_TRUE(copy.ok());
}

TEST(Result, HoldsAValueOrTheFailure) {
  // unique_ptr cannot be copied, so this holds only if Result moves its value in and out.
  Result<std::unique_ptr<int>> value = std::make_unique<int>(7);
  ASSERT_TRUE(value.ok());
  EXPECT_TRUE(value.status().ok());
  EXPECT_EQ(**value, 7);
  // Calling value() on an rvalue hands the pointer over to the caller.
  std::unique_ptr<int> taken = std::move(value).value();
  EXPECT_EQ(*taken, 7);

  Result<std::string> failed = Status::failure(Kind::HandleClosed, "sql: database is closed");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.status().kind(), Kind::HandleClosed);
  Status out = std::move(failed).status();
  EXPECT_EQ(out.text(), "sql: database is closed");
}

}  // namespace
