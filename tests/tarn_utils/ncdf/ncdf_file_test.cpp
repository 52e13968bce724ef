// The current file, the error handler, group paths, size queries and the
// variable lookup that every size query and reader shares.
#include <netcdf.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/tarn_utils/ncdf/ncdf_fixtures.hpp"

using namespace tarn;
using ncdf_test::ChildResult;
using ncdf_test::fatal_report;
using ncdf_test::open_descriptors;
using ncdf_test::run_child;

namespace {

using NcdfFile = ncdf_test::FreshState;

bool library_knows(int id) {
  int nvars = 0;
  return nc_inq_nvars(id, &nvars) == NC_NOERR;
}

constexpr int main_nvars = 22;  // variables declared in the main fixture

TEST_F(NcdfFile, OpenMakesFileCurrentAndCloseEndsIt) {
  const std::string path = ncdf_test::main_file();
  std::int32_t id = -7;
  ncdf_open(path + "   ", &id);
  EXPECT_NE(ncdf_ncid, -1);
  EXPECT_EQ(id, ncdf_ncid);
  EXPECT_EQ(ncdf_ncname.trimmed(), path);
  EXPECT_EQ(ncdf_nvars, main_nvars);
  ASSERT_TRUE(ncdf_read.has_value());
  EXPECT_EQ(ncdf_read->size(), static_cast<std::size_t>(main_nvars));
  for (bool f : *ncdf_read) EXPECT_FALSE(f);
  ncdf_close();
  EXPECT_EQ(ncdf_ncid, -1);
  EXPECT_FALSE(ncdf_ncname.is_set());
  EXPECT_FALSE(ncdf_read.has_value());
  EXPECT_FALSE(library_knows(id));
  EXPECT_EQ(ncdf_nvars, main_nvars);  // the close leaves the count alone
}

TEST_F(NcdfFile, EveryFormatOpens) {
  for (const char* kind : {"nc3", "nc6", "nc5", "nc7", "nc4"}) {
    SCOPED_TRACE(kind);
    ncdf_open(ncdf_test::main_file(kind));
    EXPECT_EQ(ncdf_nvars, main_nvars);
    ncdf_close();
  }
}

TEST_F(NcdfFile, SecondOpenLeavesFirstOpenInLibrary) {
  std::int32_t first = -1, second = -1;
  ncdf_open(ncdf_test::main_file("nc3"), &first);
  ncdf_open(ncdf_test::main_file("nc4"), &second);
  EXPECT_EQ(ncdf_ncid, second);
  ncdf_close();
  EXPECT_FALSE(library_knows(second));
  EXPECT_TRUE(library_knows(first));
  EXPECT_EQ(ncdf_ncid, -1);
  ASSERT_EQ(nc_close(first), NC_NOERR);
}

TEST_F(NcdfFile, CloseSelectsByNameOrId) {
  const std::string current = ncdf_test::main_file("nc3");
  const std::string other = ncdf_test::main_file("nc6");

  // The current file's name with trailing blanks closes the current file.
  ncdf_open(current);
  ncdf_close(current + "  ");
  EXPECT_EQ(ncdf_ncid, -1);
  EXPECT_FALSE(ncdf_ncname.is_set());

  // Another file's name: opened and closed again; the current file stays,
  // only the read flags go. An ncid passed with it is not used.
  std::int32_t id = -1;
  ncdf_open(current, &id);
  const int fds = open_descriptors();
  ncdf_close(other, 12345);
  EXPECT_EQ(open_descriptors(), fds);
  EXPECT_EQ(ncdf_ncid, id);
  EXPECT_EQ(ncdf_ncname.trimmed(), current);
  EXPECT_FALSE(ncdf_read.has_value());
  EXPECT_TRUE(library_knows(id));

  // The current file's id resets the state as a call without arguments.
  ncdf_close(std::nullopt, id);
  EXPECT_EQ(ncdf_ncid, -1);
  EXPECT_FALSE(ncdf_ncname.is_set());
  EXPECT_FALSE(library_knows(id));
}

TEST_F(NcdfFile, ModeAndWriteflag) {
  const std::string path = ncdf_test::copy_of(ncdf_test::main_file(), "writable.nc");
  struct Case {
    std::optional<std::int32_t> mode;
    std::optional<bool> writeflag;
    bool writable;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false}, {NC_WRITE, std::nullopt, true}, {2048, true, true},
      {std::nullopt, false, false},        {NC_WRITE, false, true},
  };
  for (const Case& c : cases) {
    std::int32_t id = -1;
    ncdf_open(path, &id, c.mode, c.writeflag);
    const int status = nc_redef(id);
    EXPECT_EQ(status == NC_NOERR, c.writable) << nc_strerror(status);
    if (status == NC_NOERR) {
      ASSERT_EQ(nc_enddef(id), NC_NOERR);
    }
    ncdf_close();
  }
}

TEST_F(NcdfFile, FileWithoutVariablesHasNoFlags) {
  ncdf_open(ncdf_test::make_file("empty", ncdf_test::empty_cdl, "nc3"));
  EXPECT_EQ(ncdf_nvars, 0);
  ASSERT_TRUE(ncdf_read.has_value());
  EXPECT_TRUE(ncdf_read->empty());
}

// ---------------------------------------------------------------------------
// Fatal ends of open and close, and the error handler.

TEST_F(NcdfFile, FatalEnds) {
  const std::string missing = (ncdf_test::work_dir() / "missing.nc").string();
  const std::string text_file = (ncdf_test::work_dir() / "not_netcdf.nc").string();
  std::ofstream(text_file) << "this is no netCDF file\n";
  const std::string main = ncdf_test::main_file();
  struct Case {
    const char* what;
    std::function<void()> run;
    std::string err;
  };
  const Case cases[] = {
      {"missing file, name with trailing blanks", [&] { ncdf_open(missing + "    "); },
       " \nFATAL ERROR:  File " + missing +
           " does not exist. Use ncdf_create() to create a new netCDF data file.\n\n \n"},
      {"not a netCDF file, another file current",
       [&] {
         ncdf_open(main);
         ncdf_open(text_file);
       },
       fatal_report(nc_strerror(NC_ENOTNC))},
      {"close without a current file", [] { ncdf_close(); }, fatal_report("NetCDF: Not a valid ID")},
      {"handler with no file current", [] { ncdf_error_handler(NC_ENOTVAR); },
       fatal_report("NetCDF: Variable not found")},
      {"handler under the label in force",
       [&] {
         message_set_routine("QuillonCheck");
         ncdf_open(main);
         ncdf_error_handler(NC_ENOTATT);
       },
       " \nFATAL ERROR (from QuillonCheck):  NetCDF: Attribute not found\n \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult r = run_child(c.run);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(NcdfFile, HandlerWithStatusZeroOnlyCloses) {
  const std::string main = ncdf_test::main_file();
  const ChildResult r = run_child([&] {
    std::int32_t id = -1;
    ncdf_open(main, &id);
    ncdf_error_handler(0);
    const bool closed = ncdf_ncid == -1 && !ncdf_ncname.is_set() && !library_knows(id);
    ncdf_error_handler(0);  // nothing current: nothing happens
    std::exit(closed ? 0 : 1);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

int saved_id = -1;

TEST_F(NcdfFile, HandlerClosesTheCurrentFileBeforeReporting) {
  // Seen from an exit hook of the child: the library no longer knows the id.
  const std::string main = ncdf_test::main_file();
  const ChildResult r = run_child([&] {
    ncdf_open(main, &saved_id);
    std::atexit([] { std::fputs(library_knows(saved_id) ? "open\n" : "closed\n", stdout); });
    ncdf_error_handler(NC_EINVALCOORDS);
  });
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "closed\n");
  EXPECT_EQ(r.err, fatal_report(nc_strerror(NC_EINVALCOORDS)));
}

TEST_F(NcdfFile, HandlerWhoseOwnCloseFailsReportsOnce) {
  // A current id the library does not know: the handler's close fails, and
  // the report is the original status, given once.
  const ChildResult r1 = run_child([] {
    ncdf_ncid = 4242;
    ncdf_ncname = "ghost.nc";
    ncdf_error_handler(NC_ENOTVAR);
  });
  EXPECT_EQ(r1.status, 3);
  EXPECT_EQ(r1.err, fatal_report("NetCDF: Variable not found"));

  // The same through ncdf_close, whose failing close goes to the handler.
  const ChildResult r2 = run_child([] {
    ncdf_ncid = 4242;
    ncdf_ncname = "ghost.nc";
    ncdf_close();
  });
  EXPECT_EQ(r2.status, 3);
  EXPECT_EQ(r2.err, fatal_report("NetCDF: Not a valid ID"));

  // Status 0 with a close that fails is no success.
  const ChildResult r3 = run_child([] {
    ncdf_ncid = 4242;
    ncdf_error_handler(0);
  });
  EXPECT_EQ(r3.status, 3);
  EXPECT_EQ(r3.err, fatal_report("NetCDF: Not a valid ID"));
}

TEST_F(NcdfFile, DeletionOnErrorOnlyOfTheFailingCurrentFile) {
  const std::string source = ncdf_test::main_file();

  // Failure on the current file: it is deleted and the report says so.
  const std::string a = ncdf_test::copy_of(source, "delete_a.nc");
  ChildResult r = run_child([&] {
    ncdf_delete_on_error = true;
    ncdf_open(a);
    double x = 0;
    ncdf_getvar("no_such_variable", x);
  });
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "ERROR: Variable not found: no_such_variable\n");
  // The message service turns each "\\n" into a line break followed by a blank.
  EXPECT_EQ(r.err, " \nFATAL ERROR:  NetCDF: Variable not found\n    File " + a + " deleted.\n\n \n");
  EXPECT_FALSE(std::filesystem::exists(a));

  // Failure on another file read by name: neither file is deleted.
  const std::string b = ncdf_test::copy_of(source, "delete_b.nc");
  const std::string c = ncdf_test::copy_of(source, "delete_c.nc");
  r = run_child([&] {
    ncdf_delete_on_error = true;
    ncdf_open(b);
    double x = 0;
    ncdf_getvar("no_such_variable", x, {.file = c});
  });
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, fatal_report("NetCDF: Variable not found"));
  EXPECT_TRUE(std::filesystem::exists(b));
  EXPECT_TRUE(std::filesystem::exists(c));

  // A failing open of a new file does not delete the file current before.
  r = run_child([&] {
    ncdf_delete_on_error = true;
    ncdf_open(b);
    ncdf_open((ncdf_test::work_dir()).string());
  });
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(std::filesystem::exists(b));
}

// ---------------------------------------------------------------------------
// Group paths.

TEST_F(NcdfFile, GroupPaths) {
  std::int32_t root = -1;
  ncdf_open(ncdf_test::groups_file(), &root);
  int g1 = -1, g2 = -1;
  ASSERT_EQ(nc_inq_ncid(root, "g1", &g1), NC_NOERR);
  ASSERT_EQ(nc_inq_ncid(g1, "g2", &g2), NC_NOERR);
  struct Case {
    const char* name;
    std::size_t vlen;
    const char* vname;
    int grpid;
    int ingroup;
  };
  const Case cases[] = {
      {"v", 6, "v     ", root, 0},
      {"v  ", 2, "v ", root, 0},
      {"/v", 3, "v  ", root, 1},
      {"/g1/v", 3, "v  ", g1, 1},
      {"/g1/g2/t   ", 4, "t   ", g2, 1},
      {"/g1 /g2/t", 4, "t   ", g2, 1},  // trailing blanks of a group name do not count
      {"/g1/", 3, "   ", g1, 1},
      {"/g1/g2/averylongname", 5, "avery", g2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string vname(c.vlen, '?');
    std::int32_t grpid = -9, ingroup = -9;
    EXPECT_EQ(ncdf_getgroupid(root, c.name, vname, grpid, ingroup), 0);
    EXPECT_EQ(vname, c.vname);
    EXPECT_EQ(grpid, c.grpid);
    EXPECT_EQ(ingroup, c.ingroup);
  }
}

TEST_F(NcdfFile, MissingGroupIsFatal) {
  const std::string groups = ncdf_test::groups_file();
  const ChildResult r = run_child([&] {
    std::int32_t root = -1;
    ncdf_open(groups, &root);
    std::string vname(256, ' ');
    std::int32_t grpid = 0, ingroup = 0;
    ncdf_getgroupid(root, "/g1/nope/deeper/v", vname, grpid, ingroup);
  });
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "ERROR: Group ID not found: nope\n");
  EXPECT_EQ(r.err, fatal_report(nc_strerror(NC_ENOGRP)));
}

// A name with a slash that does not begin with one is no group path: it is
// refused, naming the whole name, wherever a name may be a path. (Read as a
// path without its first component, "g1/v" would give the root's v and
// "g1/g2/v" would report the group g2 missing.)
TEST_F(NcdfFile, PathNotBeginningWithSlashIsRefused) {
  const std::string groups = ncdf_test::groups_file();
  struct Case {
    std::string name;
    std::function<void(const std::string&)> run;
  };
  const Case cases[] = {
      {"g1/g2/v",
       [&](const std::string& name) {
         std::int32_t root = -1;
         ncdf_open(groups, &root);
         std::string vname(256, ' ');
         std::int32_t grpid = 0, ingroup = 0;
         ncdf_getgroupid(root, name, vname, grpid, ingroup);
       }},
      {"g1/v",
       [&](const std::string& name) {
         double x = 0;
         ncdf_getvar(name, x, {.file = groups});
       }},
      {"x/v",
       [&](const std::string& name) {
         ncdf_open(groups);
         FArray<double, 1> a({1}, 0.0);
         ncdf_getvar_1d_eightbytereal(name, a);
       }},
      {"g1/g2/t",
       [&](const std::string& name) {
         std::int32_t size = 0;
         ncdf_sgetsize(name, size, 1, groups);
       }},
      {" /g1/v",
       [&](const std::string& name) {
         std::string text(4, ' ');
         ncdf_getvar_text(name, text, {.file = groups});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult r = run_child([&] { c.run(c.name); });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "ERROR: Group path does not begin with /: " + c.name + "\n");
    EXPECT_EQ(r.err, fatal_report("NetCDF: Name contains illegal characters"));
  }
}

// ---------------------------------------------------------------------------
// Sizes.

TEST_F(NcdfFile, SizeQueries) {
  ncdf_open(ncdf_test::main_file());
  struct Case {
    const char* name;
    std::optional<std::int32_t> dim;
    std::int32_t size;
  };
  const Case cases[] = {
      {"rec3", 1, 3},
      {"rec3", 2, 2},
      {"rec3", 3, 3},
      {"rec3", std::nullopt, 18},
      {"scalar", std::nullopt, 1},
      {"five", std::nullopt, 32},
      {"word", 1, 8},
      {"rec3", 4, 1},
      {"rec3", 0, 0},
      {"scalar", 1, 1},  // dimensions the variable lacks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.dim.value_or(-1)));
    std::int32_t size = -5;
    ncdf_sgetsize(c.name, size, c.dim);
    EXPECT_EQ(size, c.size);
  }

  FArray<std::int32_t, 1> sizes({4}, -5);
  ncdf_agetsize("rec3", sizes);
  EXPECT_EQ(sizes(1), 3);
  EXPECT_EQ(sizes(2), 2);
  EXPECT_EQ(sizes(3), 3);
  EXPECT_EQ(sizes(4), 1);

  // A strided section: every second element of a six-element array.
  FArray<std::int32_t, 1> big({6}, -5);
  ncdf_agetsize("rec3", FArrayView<std::int32_t, 1>(big.data(), {3}, {2}));
  const std::int32_t expect[] = {3, -5, 2, -5, 3, -5};
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(big(i), expect[i - 1]) << i;
}

TEST_F(NcdfFile, SizeQueriesByGroupPathAndOtherFile) {
  ncdf_open(ncdf_test::main_file());
  const std::string groups = ncdf_test::groups_file();
  const int fds = open_descriptors();
  std::int32_t size = 0;
  ncdf_sgetsize("/g1/g2/t", size, 1, groups);
  EXPECT_EQ(size, 3);
  ncdf_sgetsize("/g1/g2/t", size, 2, groups);
  EXPECT_EQ(size, 2);
  ncdf_sgetsize("huge", size, 2, groups);
  EXPECT_EQ(size, 100000);
  FArray<std::int32_t, 1> sizes({2}, 0);
  ncdf_agetsize("huge", sizes, groups);
  EXPECT_EQ(sizes(1), 100000);
  // Files opened by name are closed again; the current file stays current.
  EXPECT_EQ(open_descriptors(), fds);
  EXPECT_EQ(ncdf_ncname.trimmed(), ncdf_test::main_file());
}

TEST_F(NcdfFile, SizeQueryFailures) {
  const std::string main = ncdf_test::main_file();
  const std::string groups = ncdf_test::groups_file();
  struct Case {
    const char* what;
    std::function<void()> run;
    std::string err;
  };
  const Case cases[] = {
      {"missing variable, no line of its own",
       [&] {
         ncdf_open(main);
         std::int32_t s = 0;
         ncdf_sgetsize("nothing", s);
       },
       fatal_report("NetCDF: Variable not found")},
      {"element count beyond 32 bits",
       [&] {
         std::int32_t s = 0;
         ncdf_sgetsize("huge", s, std::nullopt, groups);
       },
       fatal_report("NetCDF: Numeric conversion not representable")},
      {"agetsize takes a path as a root-group name",
       [&] {
         FArray<std::int32_t, 1> sizes({1}, 0);
         ncdf_agetsize("/g1/g2/t", sizes, groups);
       },
       fatal_report(nc_strerror([&] {
         int id = -1, varid = -1;
         nc_open(groups.c_str(), NC_NOWRITE, &id);
         const int st = nc_inq_varid(id, "/g1/g2/t", &varid);
         nc_close(id);
         return st;
       }()))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult r = run_child(c.run);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// ---------------------------------------------------------------------------
// Variables with more dimensions than the layer's lists hold (1024).

TEST_F(NcdfFile, VariableWithAsManyDimensionsAsTheListsHold) {
  const std::string file = ncdf_test::many_dims_file();
  ncdf_open(file);
  std::int32_t size = -5;
  ncdf_sgetsize("v1024", size);
  EXPECT_EQ(size, 1);
  ncdf_sgetsize("v1024", size, 1024);
  EXPECT_EQ(size, 1);
  FArray<std::int32_t, 1> sizes({1024}, -5);
  ncdf_agetsize("v1024", sizes);
  for (std::int32_t s : sizes.flat()) EXPECT_EQ(s, 1);

  double x = 0;
  ncdf_getvar("v1024", x);
  EXPECT_EQ(x, 42.5);
  // A count for each of the 1024 dimensions.
  const std::vector<std::int32_t> ones(1024, 1);
  FArray<double, 1> a({1}, 0.0);
  ncdf_getvar_1d_eightbytereal("v1024", a, {.count = std::span<const std::int32_t>(ones)});
  EXPECT_EQ(a(1), 42.5);
}

// 1025 dimensions: every entry point that looks a variable up refuses it with
// the variable's and the file's names, before any list is filled.
TEST_F(NcdfFile, VariableWithMoreDimensionsThanTheListsHoldIsRefused) {
  const std::string file = ncdf_test::many_dims_file();
  struct Case {
    const char* what;
    std::string name;  // as the caller passes it
    std::function<void(const std::string&)> run;
  };
  const Case cases[] = {
      {"size of all", "v1025",
       [&](const std::string& name) {
         ncdf_open(file);
         std::int32_t size = 0;
         ncdf_sgetsize(name, size);
       }},
      {"size of one dimension", "v1025",
       [&](const std::string& name) {
         ncdf_open(file);
         std::int32_t size = 0;
         ncdf_sgetsize(name, size, 1);
       }},
      {"sizes of the dimensions, file by name", "v1025",
       [&](const std::string& name) {
         FArray<std::int32_t, 1> sizes({2}, 0);
         ncdf_agetsize(name, sizes, file);
       }},
      {"array reader", "v1025",
       [&](const std::string& name) {
         ncdf_open(file);
         FArray<double, 7> a({1, 1, 1, 1, 1, 1, 1}, 0.0);
         ncdf_getvar_7d_eightbytereal(name, a);
       }},
      {"array reader with counts, file by id", "v1025",
       [&](const std::string& name) {
         int id = -1;
         if (nc_open(file.c_str(), NC_NOWRITE, &id) != NC_NOERR) std::exit(10);
         static const std::vector<std::int32_t> ones(1025, 1);
         FArray<std::int32_t, 1> a({1}, 0);
         ncdf_getvar_1d_fourbyteint(name, a, {.ncid = id, .count = std::span<const std::int32_t>(ones)});
       }},
      {"single value, by root path", "/v1025",
       [&](const std::string& name) {
         float x = 0;
         ncdf_getvar(name, x, {.file = file});
       }},
      {"text reader", "v1025  ",
       [&](const std::string& name) {
         ncdf_open(file);
         std::string text(8, ' ');
         ncdf_getvar_text(name, text);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult r = run_child([&] { c.run(c.name); });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    // The message service starts a line for each "\\n" with one blank.
    EXPECT_EQ(r.err, fatal_report("NetCDF: NC_MAX_DIMS exceeded\n    Variable " + std::string(trim_trailing(c.name)) +
                                  " of file " + file + " has 1025 dimensions, more than the 1024 that can be read."));
  }
}

}  // namespace
