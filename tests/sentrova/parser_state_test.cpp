#include "sentrova/parser_state.h"

#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

namespace sentrova {
namespace {

TEST(MakeMap, AddsAnEmptyTableOnlyForANewCamera) {
  CameraStatusMap m;
  makeMap("Cam1", m);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_TRUE(m["Cam1"].empty());

  m["Cam1"]["status"] = 1.0;
  m["Cam1"]["detail"] = std::string("network retry");
  makeMap("Cam1", m);
  makeMap("", m);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_TRUE(m[""].empty());
  // The values keep their types: a number stays a number, a text a text.
  EXPECT_EQ(std::get<double>(m["Cam1"]["status"]), 1.0);
  EXPECT_EQ(std::get<SharedText>(m["Cam1"]["detail"]), "network retry");
}

TEST(AppendCounterMap, AddsANewKeyWithOneAndRaisesAKnownOne) {
  CounterMap m;
  appendCounterMap(m, std::string("a"));
  appendCounterMap(m, std::string("a"));
  appendCounterMap(m, std::string(""));
  EXPECT_EQ(m, (CounterMap{{"a", 2}, {"", 1}}));
}

TEST(PushCount, KeepsTheThreeTextsApart) {
  // Joined with "|" these two keys would read the same.
  PushCountMap m;
  appendCounterMap(m, PushKey{"A|x", "y", "z"});
  appendCounterMap(m, PushKey{"A", "x|y", "z"});
  appendCounterMap(m, PushKey{"A", "x|y", "z"});
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ((m[PushKey{"A|x", "y", "z"}]), 1);
  EXPECT_EQ((m[PushKey{"A", "x|y", "z"}]), 2);
}

TEST(TextPool, KeepsEachTextOnceAndDropsWhatNoTableHolds) {
  TextPool pool;
  const SharedText first = pool.Intern("Cam1");
  EXPECT_EQ(pool.Intern(std::string("Cam1")).view().data(), first.view().data());
  // A text made elsewhere is pooled itself, and an equal one found after it.
  const SharedText made("Cam2");
  EXPECT_EQ(pool.Adopt(made).view().data(), made.view().data());
  EXPECT_EQ(pool.Intern("Cam2").view().data(), made.view().data());
  EXPECT_TRUE(pool.Intern("").empty());

  SharedText slot;
  pool.Assign(slot, "Cam1");
  EXPECT_EQ(slot.view().data(), first.view().data());

  // Texts nobody holds but the pool go once it has grown enough.
  for (int i = 0; i < 5000; ++i) pool.Intern("gone " + std::to_string(i));
  EXPECT_LT(pool.size(), 3000u);
  EXPECT_EQ(pool.Intern("Cam1").view().data(), first.view().data());
  EXPECT_EQ(pool.Intern("Cam2").view().data(), made.view().data());
}

}  // namespace
}  // namespace sentrova
