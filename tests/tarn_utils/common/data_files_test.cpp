/*
 * Tests the data-file lookup: the fixed order of the nine search entries, which entry
 * find_data_file picks in a scratch tree, and data_file_exists on names with trailing blanks. Each
 * fixture case builds its files under a per-test scratch root and works from a folder four levels
 * down. TearDown returns to the saved working folder before deleting the root.
 */
#include "tarn_utils/common/data_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"

namespace tarn {
namespace {

namespace fs = std::filesystem;

TEST(DataFileSearchList, EntriesInTheOrderTheyAreTried) {
  // Order checked: the working folder's data/, then one to four parent levels, then one to four
  // folder levels literally named "*".
  const std::array<std::string, 9> expected{
      "data/egm96.dat",          "../data/egm96.dat",          "../../data/egm96.dat",
      "../../../data/egm96.dat", "../../../../data/egm96.dat", "*/data/egm96.dat",
      "*/*/data/egm96.dat",      "*/*/*/data/egm96.dat",       "*/*/*/*/data/egm96.dat"};
  EXPECT_EQ(data_file_search_list("egm96.dat"), expected);
  const std::array<std::string, 9> msis = data_file_search_list("MSIS_coeff.nc");
  EXPECT_EQ(msis.front(), "data/MSIS_coeff.nc");
  EXPECT_EQ(msis[4], "../../../../data/MSIS_coeff.nc");
  EXPECT_EQ(msis.back(), "*/*/*/*/data/MSIS_coeff.nc");
}

// A scratch tree root/w/x/y/z (the working folder of the search, four levels
// down so that every "../" entry stays inside root), made afresh per case.
class DataFileTree : public testing::Test {
 protected:
  void SetUp() override {
    root_ = test_support::scratch_dir() + "data_files_" +
            testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    // Saved so that TearDown and each fresh tree can leave the scratch root before removing it.
    previous_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(root_);
  }
  // Makes a fresh tree and enters its working folder.
  void enter_fresh_tree() {
    // Step out and wipe first, so that no file from an earlier case is still there for the next
    // one.
    fs::current_path(previous_);
    fs::remove_all(root_);
    // The working folder sits four levels deep, so "../../../../data" resolves to root_/data,
    // still inside the scratch root.
    fs::create_directories(root_ + "w/x/y/z");
    fs::current_path(root_ + "w/x/y/z");
  }
  // A regular file at path (relative to the working folder).
  static void file(const std::string& path) {
    // A bare name such as "here.dat" has no parent folder, so nothing is created for it.
    if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x\n";
  }

  std::string root_;
  fs::path previous_;
};

TEST_F(DataFileTree, FirstExistingEntryOfTheSearchList) {
  enum Kind { regular, folder, dangling_link };
  struct Entry {
    std::string path;
    Kind kind;
  };
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {"nothing anywhere", {}, std::nullopt},
      {"another file's entry only", {{"data/other.dat", regular}}, std::nullopt},
      {"the working folder's data/ first", {{"../data/g.dat", regular}, {"data/g.dat", regular}}, "data/g.dat"},
      {"four levels up", {{"../../../../data/g.dat", regular}}, "../../../../data/g.dat"},
      {"parents before folders named *",
       {{"*/data/g.dat", regular}, {"../../data/g.dat", regular}},
       "../../data/g.dat"},
      {"a folder named * is taken literally", {{"*/*/data/g.dat", regular}}, "*/*/data/g.dat"},
      {"deepest entry", {{"*/*/*/*/data/g.dat", regular}}, "*/*/*/*/data/g.dat"},
      {"a folder counts as existing", {{"../data/g.dat", folder}, {"../../data/g.dat", regular}}, "../data/g.dat"},
      {"a dangling link does not", {{"data/g.dat", dangling_link}, {"*/data/g.dat", regular}}, "*/data/g.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    enter_fresh_tree();
    for (const Entry& e : c.entries) {
      if (e.kind == regular) file(e.path);
      if (e.kind == folder) fs::create_directories(e.path);
      if (e.kind == dangling_link) {
        // The symlink needs its parent folder. Its target never exists, so the link is dangling.
        fs::create_directories(fs::path(e.path).parent_path());
        ASSERT_EQ(::symlink("no_such_target", e.path.c_str()), 0);
      }
    }
    EXPECT_EQ(find_data_file("g.dat"), c.found);
  }
}

TEST_F(DataFileTree, ExistenceOfANameWithoutItsTrailingBlanks) {
  enter_fresh_tree();
  file("here.dat");
  struct Case {
    std::string name;
    bool exists;
  };
  // Trailing blanks are ignored but leading ones are not. "data" is false here only because that
  // folder does not exist yet.
  const Case cases[] = {
      {"here.dat", true}, {"here.dat   ", true}, {" here.dat", false}, {"", false},
      {"    ", false},    {"gone.dat", false},   {"data", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.name + "'");
    EXPECT_EQ(data_file_exists(c.name), c.exists);
  }
  fs::create_directory("data");
  // Once "data" exists as a folder it counts, with its trailing blanks ignored.
  EXPECT_TRUE(data_file_exists("data  "));
}

}  // namespace
}  // namespace tarn
