// Shared texts: copies hold the same bytes, the last one frees them, and
// copies made and dropped on many threads at once keep the count exact.

#include "common/shared_text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace common {
namespace {

TEST(SharedText, CopiesShareTheBytesAndCompareAsTexts) {
  const SharedText cam("Cam1");
  SharedText copy = cam;
  EXPECT_EQ(copy.view().data(), cam.view().data());
  EXPECT_EQ(cam.holders(), 2u);
  const SharedText moved = std::move(copy);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
  EXPECT_EQ(cam.holders(), 2u);

  // Equal texts made apart are equal; order is that of the bytes, unsigned.
  EXPECT_EQ(SharedText(std::string("Cam1")), cam);
  EXPECT_EQ(cam.compare(SharedText("Cam1")), 0);
  EXPECT_LT(cam.compare(SharedText("Cam2")), 0);
  EXPECT_LT(SharedText("z").compare(SharedText("\xc3\xa9")), 0);
  EXPECT_EQ(cam, "Cam1");
  EXPECT_NE(cam, "Cam");
  EXPECT_EQ("x" + cam + "y", "xCam1y");

  // The empty text holds nothing, however it was made.
  EXPECT_EQ(SharedText("").holders(), 0u);
  EXPECT_TRUE(SharedText(std::string_view()).empty());
  EXPECT_EQ(SharedText(), "");
}

TEST(SharedText, CopiesOnManyThreadsAtOnceLeaveTheCountExact) {
  const SharedText text(std::string(100, 'x'));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&text] {
      std::vector<SharedText> held;
      for (int i = 0; i < 20000; ++i) {
        held.push_back(text);
        if (held.size() == 64) held.clear();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(text.holders(), 1u);
  EXPECT_EQ(text.view(), std::string(100, 'x'));
}

}  // namespace
}  // namespace common
