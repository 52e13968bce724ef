#include "tarn_utils/arrays/callocate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
// A request the allocator cannot serve comes back empty, as it does without
// the sanitizer, instead of ending in the sanitizer's own report.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace tarn {
namespace {

TEST(Callocate, FillValueAndBounds) {
  FArray<double, 1> a;
  callocate_1d_eightbytereal(a, 5, -99999000.0);
  ASSERT_TRUE(a.allocated());
  EXPECT_EQ(a.lbound(1), 1);
  EXPECT_EQ(a.ubound(1), 5);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(a(i), -99999000.0);
}

TEST(Callocate, ZeroFillAndColumnMajorOrder) {
  FArray<std::int32_t, 2> a;
  callocate_2d_fourbyteint(a, {3, 2});
  EXPECT_EQ(a.size(), 6);
  for (auto v : a.flat()) EXPECT_EQ(v, 0);
  a(2, 1) = 21;
  a(1, 2) = 12;
  EXPECT_EQ(a.data()[1], 21);  // second in storage
  EXPECT_EQ(a.data()[3], 12);  // fourth in storage

  FArray<float, 3> f;
  callocate_3d_fourbytereal(f, {2, 2, 2});
  for (auto v : f.flat()) EXPECT_FALSE(std::signbit(v));  // +0.0, never -0.0
}

TEST(Callocate, EmptyExtentsAndReallocation) {
  FArray<std::int16_t, 1> a;
  callocate_1d_twobyteint(a, -5);
  EXPECT_TRUE(a.allocated());
  EXPECT_EQ(a.size(), 0);
  EXPECT_EQ(a.extent(1), 0);

  FArray<std::int8_t, 3> b;
  callocate_3d_onebyteint(b, {4, 0, 7}, std::int8_t{9});
  EXPECT_EQ(b.size(), 0);
  EXPECT_EQ(b.ubound(1), 4);
  EXPECT_EQ(b.ubound(3), 7);

  // Old contents never appear in the new array, even with the same shape.
  FArray<std::int64_t, 2> c;
  callocate_2d_eightbyteint(c, {2, 2}, std::int64_t{7});
  callocate_2d_eightbyteint(c, {2, 2});
  for (auto v : c.flat()) EXPECT_EQ(v, 0);

  // Huge extents with one zero among them: simply empty, nothing visited.
  FArray<double, 5> e;
  callocate_5d_eightbytereal(e, {0, 2147483647, 2147483647, 2147483647, 2147483647}, 1.0);
  EXPECT_EQ(e.size(), 0);

  FArray<double, 7> s;
  callocate_7d_eightbytereal(s, {1, 2, 1, 2, 1, 2, 3}, 2.5);
  EXPECT_EQ(s.size(), 24);
  EXPECT_EQ(s(1, 2, 1, 2, 1, 2, 3), 2.5);
}

void allocate_too_much() {
  FArray<double, 2> a;
  callocate_2d_eightbytereal(a, {2147483647, 2147483647});
}

TEST(CallocateDeathTest, ByteCountBeyondTheLimitStops) {
  EXPECT_EXIT(allocate_too_much(), ::testing::ExitedWithCode(3),
              "Attempt to allocate negative amount of memory. Possible integer overflow");
}

// (2^31 - 1)^2 bytes, about 4.6e18: within the byte-count limit, beyond any
// memory the machine can give.
void allocate_more_than_the_machine_holds() {
  FArray<std::int8_t, 2> a;
  callocate_2d_onebyteint(a, {2147483647, 2147483647});
}

TEST(CallocateDeathTest, StorageThatCannotBeObtainedStops) {
  // Under AddressSanitizer its allocator notes the refused request on a line of its own first.
  EXPECT_EXIT(allocate_more_than_the_machine_holds(), ::testing::ExitedWithCode(3),
              "^(==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes\n)?"
              "FATAL ERROR: Out of memory: the array storage could not be obtained.\n$");
}

TEST(FArrayView, StridedSectionVisitsEveryOtherElement) {
  FArray<int, 2> a({4, 3});
  int k = 0;
  for (auto& v : a.flat()) v = k++;
  // Every second row of the 4 x 3 array: a 2 x 3 section.
  FArrayView<int, 2> sec(a.data(), {2, 3}, {2, 4});
  EXPECT_FALSE(sec.contiguous());
  std::vector<int> seen;
  sec.for_each([&](int& v) { seen.push_back(v); });
  EXPECT_EQ(seen, (std::vector<int>{0, 2, 4, 6, 8, 10}));
  EXPECT_EQ(sec(2, 3), a(3, 3));
  EXPECT_TRUE(a.view().contiguous());
}

}  // namespace
}  // namespace tarn
