/*
 * Checks the unit-number table and file deletion. get_io_unit answers with the lowest unconnected
 * unit from 11 upward without reserving it, a ConnectedFile holds its unit until it is closed, and
 * units 0, 5 and 6 count as connected. Holding every unit from 11 to 999 makes the next request
 * end the process with status 3. file_delete reports -1, 0 or -2 through its status argument,
 * ignores trailing blanks in the name and gives back the unit it used.
 */
#include "tarn_utils/common/io_units.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace tarn {
namespace {

std::string temp_path(const std::string& name) { return ::testing::TempDir() + "/" + name; }

TEST(IoUnits, LowestFreeUnitFromEleven) {
  EXPECT_EQ(get_io_unit(), 11);
  EXPECT_EQ(get_io_unit(), 11);  // asking does not reserve
  const std::string p = temp_path("units.txt");
  // Unit 10 lies below the range searched and 42 lies above the lowest gap, so only out, on 11,
  // moves the answer to 12.
  ConnectedFile in(10, p, "w"), out(11, p + "2", "w"), geoid(42, p + "3", "w");
  ASSERT_TRUE(in.is_open() && out.is_open() && geoid.is_open());
  EXPECT_EQ(get_io_unit(), 12);
  out.close();
  EXPECT_EQ(get_io_unit(), 11);
}

TEST(IoUnits, StandardUnitsAreConnected) {
  const auto& t = IoUnitTable::instance();
  EXPECT_TRUE(t.is_connected(0));
  EXPECT_TRUE(t.is_connected(5));
  EXPECT_TRUE(t.is_connected(6));
  EXPECT_FALSE(t.is_connected(7));
  EXPECT_FALSE(t.is_connected(1000));
}

// Every unit from 11 to 999 is held by an open /dev/null before the call; the pattern pins the
// whole standard-error text as well as the status.
TEST(IoUnitsDeathTest, NoFreeUnitEndsWithStatusThree) {
  EXPECT_EXIT(
      {
        std::vector<std::unique_ptr<ConnectedFile>> files;
        for (int u = 11; u <= 999; ++u) files.push_back(std::make_unique<ConnectedFile>(u, "/dev/null", "r"));
        get_io_unit();
      },
      ::testing::ExitedWithCode(3), "^FATAL ERROR: No free unit found between 10 and 999 - aborting.\n$");
}

TEST(FileDelete, Statuses) {
  std::int32_t status = 99;
  // Empty, blank and absent names all give -1, 0 means removed, and -2 means the name exists but
  // stays.
  file_delete("", status);
  EXPECT_EQ(status, -1);
  file_delete("    ", status);
  EXPECT_EQ(status, -1);
  file_delete(temp_path("does-not-exist.nc"), status);
  EXPECT_EQ(status, -1);

  const std::string p = temp_path("to-delete.nc");
  std::ofstream(p) << "x";
  file_delete(p + "   ", status);  // trailing blanks are not part of the name
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(std::filesystem::exists(p));
  file_delete(p, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(get_io_unit(), 11);  // the unit taken is released again
}

TEST(FileDelete, FileThatCannotBeRemovedStays) {
  // A folder is never removed.
  const std::string dir = temp_path("a-folder");
  std::filesystem::create_directories(dir);
  std::int32_t status = 99;
  file_delete(dir, status);
  EXPECT_EQ(status, -2);
  EXPECT_TRUE(std::filesystem::exists(dir));

  // A file in a folder without write permission cannot be unlinked (unless we are root).
  const std::string locked = temp_path("locked");
  std::filesystem::create_directories(locked);
  const std::string f = locked + "/data.nc";
  std::ofstream(f) << "x";
  chmod(locked.c_str(), 0555);
  file_delete(f, status);
  if (geteuid() != 0) {
    EXPECT_EQ(status, -2);
    EXPECT_TRUE(std::filesystem::exists(f));
  }
  // Write permission is given back so the temporary folder can be removed afterwards.
  chmod(locked.c_str(), 0755);
}

}  // namespace
}  // namespace tarn
