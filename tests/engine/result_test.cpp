#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace zk {
namespace {

// A step that fails on odd input, and one above it that passes failures up unchanged.
Result<int> half(int n) {
  if (n % 2 != 0) return Error{"odd: " + std::to_string(n)};
  return n / 2;
}
Result<int> quarter(int n) {
  Result<int> h = half(n);
  if (!h) return h.error();
  return half(*h);
}
Result<void> check_even(int n) {
  if (n % 2 != 0) return Error{"odd: " + std::to_string(n)};
  return {};
}

TEST(Result, ValueOrErrorThroughTwoLevels) {
  struct Case {
    int input;
    bool ok;
    int value;            // when ok
    std::string message;  // when not
  } cases[] = {
      {8, true, 2, ""},          {0, true, 0, ""}, {-4, true, -1, ""}, {3, false, 0, "odd: 3"},  // the first step fails
      {6, false, 0, "odd: 3"},  // the second step fails, its error passes up unchanged
      {-2, false, 0, "odd: -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Result<int> r = quarter(c.input);
    EXPECT_EQ(r.ok(), c.ok);
    EXPECT_EQ(static_cast<bool>(r), c.ok);
    if (c.ok) {
      EXPECT_EQ(r.value(), c.value);
      EXPECT_EQ(*r, c.value);
      EXPECT_THROW((void)r.error(), std::bad_variant_access) << "no error on success";
    } else {
      EXPECT_EQ(r.error().message, c.message);
      EXPECT_THROW((void)r.value(), std::bad_variant_access) << "no value on failure";
    }
  }
}

TEST(Result, VoidCarriesOnlySuccessOrTheError) {
  struct Case {
    int input;
    bool ok;
    std::string message;
  } cases[] = {{2, true, ""}, {7, false, "odd: 7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Result<void> r = check_even(c.input);
    EXPECT_EQ(r.ok(), c.ok);
    EXPECT_EQ(static_cast<bool>(r), c.ok);
    if (!c.ok) {
      EXPECT_EQ(r.error().message, c.message);
    }
  }
  // An empty message is still a failure: failure is the state, not the text.
  EXPECT_FALSE(Result<void>(Error{}).ok());
  EXPECT_FALSE(Result<int>(Error{}).ok());
}

TEST(Result, HoldsMoveOnlyValuesAndStringsUnambiguously) {
  Result<std::unique_ptr<int>> owned = std::make_unique<int>(5);
  ASSERT_TRUE(owned);
  std::unique_ptr<int> taken = std::move(owned).value();
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, 5);

  // A string value is a value; only an Error makes a failure.
  const Result<std::string> text = std::string("cannot bind");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 11u);
  const Result<std::string> failed = Error{"cannot bind"};
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "cannot bind");
}

}  // namespace
}  // namespace zk
