// The netCDF read layer: current file, error handler, group paths, sizes and
// the generic variable reader, over the netCDF C library.
#include "tarn_utils/ncdf/ncdf.hpp"

#include <netcdf.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "tarn_utils/common/io_units.hpp"
#include "tarn_utils/common/stop_process.hpp"
#include "tarn_utils/messages/messages.hpp"
#include "tarn_utils/unitconvert/unit_conversion.hpp"

namespace tarn {
namespace {

constexpr int max_dims = NC_MAX_VAR_DIMS;  // 1024, the library's limit per variable
constexpr std::size_t vname_length = 256;  // bare variable names as the layer holds them
constexpr std::size_t unit_length = 256;   // the file's "units" text
static_assert(NC_SHARE == ncdf_mode_share_nowrite && NC_NOWRITE == 0 && NC_WRITE == ncdf_mode_write);

// One line of the layer's own on standard output, before a fatal report.
void error_line(std::string_view head, std::string_view name) {
  std::fwrite(head.data(), 1, head.size(), stdout);
  std::fwrite(name.data(), 1, name.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Root group of a file or group id (the id itself for files without groups
// or ids the library does not know).
int root_of(int id) {
  int parent = 0;
  while (nc_inq_grp_parent(id, &parent) == NC_NOERR) id = parent;
  return id;
}

// The current file as a failure closed it: its name and whether the failure
// concerns it.
struct ClosedFile {
  bool had_file = false;
  bool concerned = false;
  std::string name;
  int close_status = NC_NOERR;
};

// Closes the current file, if any, for a failure on concerned_id (the file or
// group the failure happened on). The state is cleared before the close, so a
// failing close cannot come back here.
ClosedFile close_current(int concerned_id) {
  ClosedFile closed;
  closed.had_file = ncdf_ncid != -1;
  if (closed.had_file) {
    closed.concerned = concerned_id == ncdf_ncid || root_of(concerned_id) == ncdf_ncid;
    closed.name = std::string(ncdf_ncname.trimmed());
    const int id = ncdf_ncid;
    ncdf_ncid = -1;
    ncdf_ncname = "";
    ncdf_read.reset();
    closed.close_status = nc_close(id);
  }
  return closed;
}

// Reports the library's text for status as a fatal message, followed on a
// line of its own by `detail` when given. The closed file is deleted (when
// asked) only if the failure concerns it.
[[noreturn]] void report_failure(int status, const ClosedFile& closed, std::string_view detail) {
  std::string text(trim_trailing(std::string_view(nc_strerror(status)).substr(0, 80)));
  // Fixed texts: the \n and three blanks before each further line, and the
  // \n after "deleted.", stay as they are.
  if (!detail.empty()) {
    text += "\\n   ";
    text += detail;
  }
  if (ncdf_delete_on_error && closed.had_file && closed.concerned) {
    std::int32_t del_status = 0;
    file_delete(closed.name, del_status);
    text += "\\n   File " + closed.name + " deleted.\\n";
  }
  if (text.size() > 4096) text.resize(4096);
  fatal(trim_trailing(text));
}

// Closes the current file and ends the process with the report of the
// failure status (never NC_NOERR) on concerned_id.
[[noreturn]] void fail(int status, int concerned_id, std::string_view detail = {}) {
  report_failure(status, close_current(concerned_id), detail);
}

// Closes the current file; a non-zero status, or a close that fails on its
// own, ends the process with its report.
void handle(int status, int concerned_id) {
  ClosedFile closed = close_current(concerned_id);
  if (status == NC_NOERR) {
    if (closed.close_status == NC_NOERR) return;
    // A close that fails on its own is not a success: report its status.
    status = closed.close_status;
    closed.concerned = true;
  }
  report_failure(status, closed, {});
}

// A fatal message of the reader itself (not a library failure).
[[noreturn]] void reader_fatal(std::string_view text) {
  message_set_routine("ncdf_getvar");
  fatal(text);
}

// The file an operation works on: the current one, one given by id, or one
// opened by name for this operation only (closed again by finish()).
struct FileChoice {
  int id = -1;
  bool opened = false;
};

FileChoice select_file(std::optional<std::string_view> file, std::optional<std::int32_t> ncid) {
  if (file) {
    const std::string_view name = trim_trailing(*file);
    if (name == ncdf_ncname.trimmed()) return {ncdf_ncid, false};
    const std::string path(name);
    int id = -1;
    const int status = nc_open(path.c_str(), NC_SHARE | NC_NOWRITE, &id);
    if (status != NC_NOERR) fail(status, -1);
    return {id, true};
  }
  if (ncid) return {*ncid, false};
  return {ncdf_ncid, false};
}

void finish(FileChoice& fc) {
  if (!fc.opened) return;
  fc.opened = false;
  const int status = nc_close(fc.id);
  if (status != NC_NOERR) fail(status, fc.id);
}

// A bare name or a group path resolved to the group and the bare name.
struct Resolved {
  int grpid = -1;
  bool ingroup = false;
  std::array<char, vname_length + 1> vname{};  // NUL-terminated, no trailing blanks
  std::string_view view() const { return {vname.data()}; }
};

void set_cname(std::array<char, vname_length + 1>& out, std::string_view text) {
  text = trim_trailing(text.substr(0, std::min(text.size(), vname_length)));
  std::memcpy(out.data(), text.data(), text.size());
  out[text.size()] = '\0';
}

Resolved resolve(int ncid, std::string_view name) {
  Resolved r;
  r.grpid = ncid;
  const std::size_t first = name.find('/');
  if (first == std::string_view::npos) {
    set_cname(r.vname, name);
    return r;
  }
  // A path is read from the group ncid down and begins with a slash; a name
  // such as "g1/g2/v" is neither a path nor a name the library allows.
  if (first != 0) {
    error_line("ERROR: Group path does not begin with /: ", name);
    fail(NC_EBADNAME, ncid);
  }
  r.ingroup = true;
  // Each text between two slashes names a child group of the group reached so far.
  const std::size_t last = name.rfind('/');
  std::size_t a = first;
  while (a < last) {
    const std::size_t b = name.find('/', a + 1);
    const std::string group(trim_trailing(name.substr(a + 1, b - a - 1)));
    int child = -1;
    const int status = nc_inq_ncid(r.grpid, group.c_str(), &child);
    if (status != NC_NOERR) {
      error_line("ERROR: Group ID not found: ", group);
      fail(status, ncid);
    }
    r.grpid = child;
    a = b;
  }
  set_cname(r.vname, trim_trailing(name.substr(last + 1)));
  return r;
}

// Variable lookup result: id, number of dimensions and ids in C order.
struct VarInfo {
  int varid = -1;
  int ndims = 0;
  std::array<int, max_dims> cdimids{};
  // Dimension id at layer position i (1-based, fastest-varying first).
  int dimid(int i) const { return cdimids[static_cast<std::size_t>(ndims - i)]; }
};

// The name of the file holding group grpid, as it was opened.
std::string path_of(int grpid) {
  std::size_t len = 0;
  if (nc_inq_path(grpid, &len, nullptr) != NC_NOERR) return {};
  std::vector<char> path(len + 1, '\0');
  if (nc_inq_path(grpid, nullptr, path.data()) != NC_NOERR) return {};
  return std::string(path.data(), len);
}

// Number of dimensions and their ids. A variable with more dimensions than the
// layer's lists hold (the classic formats do not limit them) is refused before
// any list is filled.
void inquire_dims(int grpid, VarInfo& v, std::string_view name, int concerned) {
  int status = nc_inq_varndims(grpid, v.varid, &v.ndims);
  if (status == NC_NOERR && v.ndims > max_dims) {
    fail(NC_EMAXDIMS, concerned,
         "Variable " + std::string(trim_trailing(name)) + " of file " + path_of(grpid) + " has " +
             std::to_string(v.ndims) + " dimensions, more than the " + std::to_string(max_dims) + " that can be read.");
  }
  if (status == NC_NOERR) status = nc_inq_vardimid(grpid, v.varid, v.cdimids.data());
  if (status != NC_NOERR) fail(status, concerned);
}

std::int64_t dim_length(int grpid, int dimid, int concerned) {
  std::size_t len = 0;
  const int status = nc_inq_dimlen(grpid, dimid, &len);
  if (status != NC_NOERR) fail(status, concerned);
  return len > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(len);
}

std::int32_t to_int32_or_fail(std::int64_t n, int concerned) {
  if (n > std::numeric_limits<std::int32_t>::max()) fail(NC_ERANGE, concerned);
  return static_cast<std::int32_t>(n);
}

// Layer position (1-based) of the variable's record dimension: the first
// position whose dimension is unlimited in the variable's group or one of its
// ancestors. Fatal (-55) when there is none.
int record_position(int grpid, const VarInfo& v, int concerned) {
  std::vector<int> unlimited;
  int g = grpid;
  while (true) {
    int n = 0;
    int status = nc_inq_unlimdims(g, &n, nullptr);
    if (status == NC_NOERR && n > 0) {
      const std::size_t old = unlimited.size();
      unlimited.resize(old + static_cast<std::size_t>(n));
      status = nc_inq_unlimdims(g, &n, unlimited.data() + old);
    }
    if (status != NC_NOERR) fail(status, concerned);
    int parent = 0;
    if (nc_inq_grp_parent(g, &parent) != NC_NOERR) break;
    g = parent;
  }
  for (int i = 1; i <= v.ndims; ++i) {
    for (int u : unlimited)
      if (v.dimid(i) == u) return i;
  }
  fail(NC_ENORECVARS, concerned);
}

// Layer positions 1..1024 at index 0..1023.
using LayerPositions = std::array<std::int64_t, max_dims>;

// Copies caller positions (from 1) into the layer's list, refusing any below 1
// among the variable's ndims dimensions; entries beyond those dimensions are
// never used, and entries beyond the list are ignored.
void copy_starts(std::span<const std::int32_t> in, LayerPositions& out, int ndims, int concerned) {
  const std::size_t n = std::min(in.size(), out.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (in[i] < 1 && i < static_cast<std::size_t>(ndims)) fail(NC_EINVALCOORDS, concerned);
    out[i] = in[i];
  }
}

void copy_counts(std::span<const std::int32_t> in, LayerPositions& out, int ndims, int concerned) {
  const std::size_t n = std::min(in.size(), out.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (in[i] < 0 && i < static_cast<std::size_t>(ndims)) fail(NC_EEDGE, concerned);
    out[i] = in[i];
  }
}

// The m layer positions in the library's order (layer dimension i is library
// dimension m - i), less origin: 1 turns starts into the library's offsets.
std::array<std::size_t, max_dims> library_order(const LayerPositions& layer, int m, std::int64_t origin) {
  std::array<std::size_t, max_dims> c{};
  for (int i = 1; i <= m; ++i)
    c[static_cast<std::size_t>(m - i)] = static_cast<std::size_t>(layer[static_cast<std::size_t>(i - 1)] - origin);
  return c;
}

// ---------------------------------------------------------------------------
// Per-kind library calls.

int att_get(int g, int v, const char* n, double* p) { return nc_get_att_double(g, v, n, p); }
int att_get(int g, int v, const char* n, float* p) { return nc_get_att_float(g, v, n, p); }
int att_get(int g, int v, const char* n, int* p) { return nc_get_att_int(g, v, n, p); }
int att_get(int g, int v, const char* n, short* p) { return nc_get_att_short(g, v, n, p); }
int att_get(int g, int v, const char* n, signed char* p) { return nc_get_att_schar(g, v, n, p); }

// Reads the leading `want` values of a numeric attribute whatever its length
// (its length asked first, so a longer attribute never overruns `out`).
// NC_ENOTATT when it is absent or holds fewer than `want` values.
template <class X>
int read_att(int g, int v, const char* name, X* out, std::size_t want) {
  std::size_t len = 0;
  int status = nc_inq_attlen(g, v, name, &len);
  if (status != NC_NOERR) return status;
  if (len < want) return NC_ENOTATT;
  if (len == want) return att_get(g, v, name, out);
  std::vector<X> all(len);
  status = att_get(g, v, name, all.data());
  if (status == NC_NOERR) std::copy_n(all.begin(), want, out);
  return status;
}

template <class T>
struct Kind;

template <>
struct Kind<double> {
  using att_type = double;  // valid_range as the library reads it for this kind
  static int vara(int g, int v, const std::size_t* s, const std::size_t* c, double* p) {
    return nc_get_vara_double(g, v, s, c, p);
  }
  static int var1(int g, int v, const std::size_t* i, double* p) { return nc_get_var1_double(g, v, i, p); }
};
template <>
struct Kind<float> {
  using att_type = float;
  static int vara(int g, int v, const std::size_t* s, const std::size_t* c, float* p) {
    return nc_get_vara_float(g, v, s, c, p);
  }
  static int var1(int g, int v, const std::size_t* i, float* p) { return nc_get_var1_float(g, v, i, p); }
};
template <>
struct Kind<std::int32_t> {
  using att_type = int;
  static int vara(int g, int v, const std::size_t* s, const std::size_t* c, std::int32_t* p) {
    return nc_get_vara_int(g, v, s, c, p);
  }
  static int var1(int g, int v, const std::size_t* i, std::int32_t* p) { return nc_get_var1_int(g, v, i, p); }
};
template <>
struct Kind<std::int16_t> {
  using att_type = short;
  static int vara(int g, int v, const std::size_t* s, const std::size_t* c, std::int16_t* p) {
    return nc_get_vara_short(g, v, s, c, p);
  }
  static int var1(int g, int v, const std::size_t* i, std::int16_t* p) { return nc_get_var1_short(g, v, i, p); }
};
template <>
struct Kind<std::int8_t> {
  using att_type = signed char;
  static int vara(int g, int v, const std::size_t* s, const std::size_t* c, std::int8_t* p) {
    return nc_get_vara_schar(g, v, s, c, p);
  }
  static int var1(int g, int v, const std::size_t* i, std::int8_t* p) { return nc_get_var1_schar(g, v, i, p); }
};
// 64-bit integers: whole on netCDF-4 files, through 32-bit integers on every
// other format; attributes always through 32-bit integers.
template <>
struct Kind<std::int64_t> {
  using att_type = int;
  static_assert(sizeof(long long) == sizeof(std::int64_t));
  static int vara(int g, int v, const std::size_t* s, const std::size_t* c, std::int64_t* p, std::int64_t block) {
    int format = 0;
    int status = nc_inq_format(g, &format);
    if (status != NC_NOERR) return status;
    if (format == NC_FORMAT_NETCDF4) return nc_get_vara_longlong(g, v, s, c, reinterpret_cast<long long*>(p));
    std::unique_ptr<int[]> narrow(new (std::nothrow) int[static_cast<std::size_t>(std::max<std::int64_t>(block, 1))]());
    if (!narrow) detail::out_of_memory();
    status = nc_get_vara_int(g, v, s, c, narrow.get());
    if (status == NC_NOERR)
      for (std::int64_t k = 0; k < block; ++k) p[k] = narrow[static_cast<std::size_t>(k)];
    return status;
  }
  static int var1(int g, int v, const std::size_t* i, std::int64_t* p) {
    int format = 0;
    int status = nc_inq_format(g, &format);
    if (status != NC_NOERR) return status;
    if (format == NC_FORMAT_NETCDF4) return nc_get_var1_longlong(g, v, i, reinterpret_cast<long long*>(p));
    int narrow = 0;
    status = nc_get_var1_int(g, v, i, &narrow);
    if (status == NC_NOERR) *p = narrow;
    return status;
  }
};

template <class T>
int read_block(int g, int v, const std::size_t* s, const std::size_t* c, T* p, std::int64_t block) {
  if constexpr (std::is_same_v<T, std::int64_t>) return Kind<T>::vara(g, v, s, c, p, block);
  else return Kind<T>::vara(g, v, s, c, p);
}

// ---------------------------------------------------------------------------
// Scale factor and offset. Floats scale in their own precision; integers read
// both attributes as 64-bit floats and scale in 64-bit floating point, the
// result truncated toward zero and required to fit the kind.

template <class T>
using scale_type = std::conditional_t<std::is_floating_point_v<T>, T, double>;

template <class T>
struct Scaling {
  bool has_scale = false;
  bool has_offset = false;
  scale_type<T> scale{};
  scale_type<T> offset{};
  bool any() const { return has_scale || has_offset; }
  // False when an integer result is not a number or does not fit the kind.
  bool apply(T& v) const {
    if constexpr (std::is_floating_point_v<T>) {
      if (has_scale && has_offset) {
        const T p = v * scale;
        v = p + offset;
      } else if (has_scale) {
        v = v * scale;
      } else if (has_offset) {
        v = v + offset;
      }
      return true;
    } else {
      double x = static_cast<double>(v);
      if (has_scale) x = x * scale;
      if (has_offset) x = x + offset;
      constexpr double limit = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;  // 2^(bits-1)
      const double t = std::trunc(x);
      if (!(t < limit && t >= -limit)) return false;
      v = static_cast<T>(t);
      return true;
    }
  }
};

template <class T>
void read_one_scaling_att(int g, int v, const char* att, std::string_view head, std::string_view name, bool& has,
                          scale_type<T>& value, int concerned) {
  const int status = read_att<scale_type<T>>(g, v, att, &value, 1);
  if (status == NC_NOERR) {
    has = true;
  } else if (status != NC_ENOTATT) {
    error_line(head, name);
    fail(status, concerned);
  }
}

template <class T>
Scaling<T> read_scaling(int g, int v, std::string_view name, int concerned) {
  Scaling<T> s;
  read_one_scaling_att<T>(g, v, "scale_factor", "ERROR: Attribute scale_factor not found for variable: ", name,
                          s.has_scale, s.scale, concerned);
  read_one_scaling_att<T>(g, v, "add_offset", "ERROR: Attribute add_offset not found for variable: ", name,
                          s.has_offset, s.offset, concerned);
  return s;
}

[[noreturn]] void scaled_value_unfit(std::string_view name, int concerned) {
  error_line("ERROR: Scaled value does not fit the data type of variable: ", name);
  fail(NC_ERANGE, concerned);
}

// "valid_range" in the kind; absent (or unreadable, or fewer than two values) -> false.
template <class T>
bool read_valid_range(int g, int v, std::array<T, 2>& out) {
  using X = typename Kind<T>::att_type;
  X two[2]{};
  if (read_att<X>(g, v, "valid_range", two, 2) != NC_NOERR) return false;
  out[0] = static_cast<T>(two[0]);
  out[1] = static_cast<T>(two[1]);
  return true;
}

// The file's "units" text, blank-padded to 256 characters (cut when longer).
void read_units(int g, int v, std::string_view name, std::array<char, unit_length>& text, int concerned) {
  text.fill(' ');
  std::size_t len = 0;
  int status = nc_inq_attlen(g, v, "units", &len);
  if (status == NC_NOERR) {
    if (len <= unit_length) {
      status = nc_get_att_text(g, v, "units", text.data());
    } else {
      std::vector<char> all(len);
      status = nc_get_att_text(g, v, "units", all.data());
      if (status == NC_NOERR) std::copy_n(all.begin(), unit_length, text.begin());
    }
  }
  if (status != NC_NOERR) {
    error_line("ERROR: Attribute units not found for variable: ", name);
    fail(status, concerned);
  }
}

// Sets the read flag of a variable read by plain name from the current file.
void mark_read(const FileChoice& fc, const Resolved& r, int varid) {
  if (r.ingroup || fc.opened || ncdf_ncid == -1 || fc.id != ncdf_ncid || !ncdf_read) return;
  if (varid >= 0 && static_cast<std::size_t>(varid) < ncdf_read->size())
    (*ncdf_read)[static_cast<std::size_t>(varid)] = true;
}

// Looks the variable up; the numeric readers write their own line first.
VarInfo find_variable(const Resolved& r, std::string_view name, bool with_line, int concerned) {
  VarInfo v;
  const int status = nc_inq_varid(r.grpid, r.vname.data(), &v.varid);
  if (status != NC_NOERR) {
    if (with_line) error_line("ERROR: Variable not found: ", name);
    fail(status, concerned);
  }
  inquire_dims(r.grpid, v, name, concerned);
  return v;
}

template <class T>
bool outside(T v, const std::array<T, 2>& range) {
  return v < range[0] || v > range[1];  // false for a NaN
}

// What a name that is not a regular file names, for the open's refusal.
const char* file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

}  // namespace

// ---------------------------------------------------------------------------
// Current file.

void ncdf_error_handler(std::int32_t status) { handle(status, ncdf_ncid); }

void ncdf_open(std::string_view file, std::int32_t* ncid, std::optional<std::int32_t> mode,
               std::optional<bool> writeflag) {
  const std::string_view name = trim_trailing(file);
  const std::string path(name);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Fixed wording, with ncdf_create() (which this layer does not have) and
    // the closing \n: do not correct it.
    fatal("File " + path + " does not exist. Use ncdf_create() to " + "create a new netCDF data file.\\n");
  }
  // Only a regular file can hold netCDF data: the library would wait forever
  // for a writer on a FIFO and reads a folder or a device as "Unknown file
  // format" without saying which file it was.
  if (!S_ISREG(st.st_mode)) {
    // Fixed wording with its closing \n, like the line above.
    fatal("File " + path + " is " + file_kind(st.st_mode) + ", not a netCDF data file.\\n");
  }
  int m = mode.value_or(ncdf_mode_share_nowrite);
  if (writeflag && *writeflag) m = ncdf_mode_write;
  int id = -1;
  int status = nc_open(path.c_str(), m, &id);
  if (status != NC_NOERR) fail(status, -1);
  // The name goes with the id at once, so a failure from here on names this file.
  ncdf_ncid = id;
  ncdf_ncname = name;
  int nvars = 0;
  status = nc_inq(id, nullptr, &nvars, nullptr, nullptr);
  if (status != NC_NOERR) fail(status, id);
  ncdf_nvars = nvars;
  if (ncid != nullptr) *ncid = id;
  ncdf_read = std::vector<bool>(static_cast<std::size_t>(std::max(nvars, 0)), false);
}

void ncdf_close(std::optional<std::string_view> file, std::optional<std::int32_t> ncid) {
  const FileChoice fc = select_file(file, ncid);
  const int status = nc_close(fc.id);
  if (status != NC_NOERR) fail(status, fc.id);
  if (!fc.opened && fc.id == ncdf_ncid) {
    ncdf_ncname = "";
    ncdf_ncid = -1;
  }
  ncdf_read.reset();
}

std::int32_t ncdf_getgroupid(std::int32_t ncid, std::string_view name, std::string& vname, std::int32_t& grpid,
                             std::int32_t& ingroup) {
  const Resolved r = resolve(ncid, name);
  grpid = r.grpid;
  ingroup = r.ingroup ? 1 : 0;
  // A bare name is kept as given (cut or padded), a path's variable name without trailing blanks.
  const std::string_view text = r.ingroup ? trim_trailing(name.substr(name.rfind('/') + 1)) : name;
  const std::size_t n = std::min(text.size(), vname.size());
  std::fill(std::copy_n(text.begin(), n, vname.begin()), vname.end(), ' ');
  return 0;
}

// ---------------------------------------------------------------------------
// Sizes.

void ncdf_sgetsize(std::string_view name, std::int32_t& size, std::optional<std::int32_t> dim,
                   std::optional<std::string_view> file, std::optional<std::int32_t> ncid) {
  FileChoice fc = select_file(file, ncid);
  const Resolved r = resolve(fc.id, name);
  const VarInfo v = find_variable(r, name, false, fc.id);
  if (dim) {
    // A dimension the variable does not have is never asked of the library:
    // beyond its last dimension the length is 1, below the first 0.
    if (*dim >= 1 && *dim <= v.ndims) size = to_int32_or_fail(dim_length(r.grpid, v.dimid(*dim), fc.id), fc.id);
    else size = *dim > v.ndims ? 1 : 0;
  } else {
    std::int64_t product = 1;
    bool overflow = false;
    for (int i = 1; i <= v.ndims; ++i) {
      const std::int64_t len = dim_length(r.grpid, v.dimid(i), fc.id);
      if (len == 0) {
        product = 0;
        overflow = false;
        break;
      }
      if (overflow || product > std::numeric_limits<std::int32_t>::max() / len) overflow = true;
      else product *= len;
    }
    if (overflow) fail(NC_ERANGE, fc.id);
    size = static_cast<std::int32_t>(product);
  }
  finish(fc);
}

void ncdf_agetsize(std::string_view name, FArrayView<std::int32_t, 1> sizes, std::optional<std::string_view> file,
                   std::optional<std::int32_t> ncid) {
  FileChoice fc = select_file(file, ncid);
  const std::string cname(trim_trailing(name));
  VarInfo v;
  const int status = nc_inq_varid(fc.id, cname.c_str(), &v.varid);
  if (status != NC_NOERR) fail(status, fc.id);
  inquire_dims(fc.id, v, name, fc.id);
  for (std::int64_t i = 1; i <= sizes.extent(1); ++i) {
    sizes(i) = i <= v.ndims ? to_int32_or_fail(dim_length(fc.id, v.dimid(static_cast<int>(i)), fc.id), fc.id) : 1;
  }
  finish(fc);
}

// ---------------------------------------------------------------------------
// Array readers.

namespace {

// The block an array read takes, as starts and counts per layer dimension:
// from 1 as far as both the variable and the array reach, unless a record,
// counts or starts of the caller say otherwise.
template <class T, int R>
void select_block(int g, const VarInfo& v, const FArrayView<T, R>& values, const NcdfGetvarArgs<T>& args, int concerned,
                  LayerPositions& start, LayerPositions& count) {
  const int m = v.ndims;
  start.fill(1);
  count.fill(0);
  for (int i = 1; i <= std::min(R, m); ++i) {
    const std::int64_t e = std::max<std::int64_t>(values.extent(i), 0);
    count[static_cast<std::size_t>(i - 1)] = std::min(dim_length(g, v.dimid(i), concerned), e);
  }

  if (args.rec) {
    if (*args.rec < 1) fail(NC_EINVALCOORDS, concerned);
    const int pos = record_position(g, v, concerned);
    start[static_cast<std::size_t>(pos - 1)] = *args.rec;
    count[static_cast<std::size_t>(pos - 1)] = 1;
  } else if (args.count) {
    if (args.start) copy_starts(*args.start, start, m, concerned);
    copy_counts(*args.count, count, m, concerned);
  } else if (args.start) {
    copy_starts(*args.start, start, m, concerned);
    // From the start to the end of the available extent; a start beyond it
    // leaves nothing to read along that dimension.
    for (int i = 0; i < m; ++i)
      count[static_cast<std::size_t>(i)] =
          std::max<std::int64_t>(count[static_cast<std::size_t>(i)] - start[static_cast<std::size_t>(i)] + 1, 0);
  }
}

// Elements in the block of the m counts (nvalues + 1 standing for any number
// beyond nvalues); a block spread over more dimensions than the array's rank,
// or larger than the array, is refused.
std::int64_t checked_block_size(const LayerPositions& count, int m, int rank, std::int64_t nvalues) {
  int spread = 0;
  std::int64_t block = 1;
  for (int i = 0; i < m; ++i) {
    const std::int64_t c = count[static_cast<std::size_t>(i)];
    if (c >= 2) ++spread;
    block = (c == 0 || block == 0) ? 0 : (block > nvalues / c + 1 ? nvalues + 1 : block * c);
  }
  // Both texts are fixed as worded ("to hold requested data").
  if (spread > rank) reader_fatal("Data array does not have enough dimensions to hold requested data.");
  if (block > nvalues) reader_fatal("Data array is too small to hold requested data.");
  return block;
}

}  // namespace

template <class T, int R>
void ncdf_getvar(std::string_view name, FArrayView<T, R> values, const NcdfGetvarArgs<T>& args) {
  FileChoice fc = select_file(args.file, args.ncid);
  const int concerned = fc.id;

  // Work array of the caller's shape, value-initialised.
  const std::int64_t nvalues = values.size();
  std::unique_ptr<T[]> rvalues(new (std::nothrow) T[static_cast<std::size_t>(std::max<std::int64_t>(nvalues, 1))]());
  if (!rvalues) detail::out_of_memory();

  const Resolved r = resolve(fc.id, name);
  const int g = r.grpid;
  const VarInfo v = find_variable(r, name, true, concerned);
  const int m = v.ndims;
  const Scaling<T> scaling = read_scaling<T>(g, v.varid, name, concerned);

  LayerPositions start;
  LayerPositions count;
  select_block(g, v, values, args, concerned, start, count);
  const std::int64_t block = checked_block_size(count, m, R, nvalues);
  const int status = read_block<T>(g, v.varid, library_order(start, m, 1).data(), library_order(count, m, 0).data(),
                                   rvalues.get(), block);
  if (status != NC_NOERR) fail(status, concerned);

  std::array<T, 2> file_range{};
  const bool has_range = args.range != nullptr && read_valid_range<T>(g, v.varid, file_range);

  // Elements whose stored value lies outside the valid range keep their
  // scaled value when the others are converted.
  std::vector<bool> keep;
  if (args.units != nullptr && has_range) {
    keep.resize(static_cast<std::size_t>(nvalues));
    for (std::int64_t k = 0; k < nvalues; ++k)
      keep[static_cast<std::size_t>(k)] = outside(rvalues[static_cast<std::size_t>(k)], file_range);
  }

  if (scaling.any()) {
    for (std::int64_t k = 0; k < nvalues; ++k)
      if (!scaling.apply(rvalues[static_cast<std::size_t>(k)])) scaled_value_unfit(name, concerned);
  }

  std::array<std::int64_t, R> ext{};
  for (int k = 0; k < R; ++k) ext[static_cast<std::size_t>(k)] = std::max<std::int64_t>(values.extent(k + 1), 0);
  const FArrayView<const T, R> work(rvalues.get(), ext);

  if (args.units != nullptr) {
    std::array<char, unit_length> unit_text;
    read_units(g, v.varid, name, unit_text, concerned);
    const std::string_view unit_in(unit_text.data(), unit_text.size());
    ut_converta<T, R>(work, unit_in, values, *args.units);
    if (has_range) {
      ut_converta<T, 1>(FArrayView<const T, 1>(file_range.data(), {2}), unit_in,
                        FArrayView<T, 1>(args.range->data(), {2}), *args.units);
      std::int64_t k = 0;
      values.for_each([&](T& x) {
        if (keep[static_cast<std::size_t>(k)]) x = rvalues[static_cast<std::size_t>(k)];
        ++k;
      });
    }
  } else {
    std::int64_t k = 0;
    values.for_each([&](T& x) { x = rvalues[static_cast<std::size_t>(k++)]; });
    if (has_range) *args.range = file_range;
  }

  mark_read(fc, r, v.varid);
  finish(fc);
}

// ---------------------------------------------------------------------------
// Single-value readers.

template <class T>
  requires is_element_kind_v<T>
void ncdf_getvar(std::string_view name, T& value, const NcdfGetvarScalarArgs<T>& args) {
  FileChoice fc = select_file(args.file, args.ncid);
  const int concerned = fc.id;
  const Resolved r = resolve(fc.id, name);
  const int g = r.grpid;
  const VarInfo v = find_variable(r, name, true, concerned);
  const int m = v.ndims;
  const Scaling<T> scaling = read_scaling<T>(g, v.varid, name, concerned);

  LayerPositions pos;
  pos.fill(1);
  if (args.rec) {
    if (*args.rec < 1) fail(NC_EINVALCOORDS, concerned);
    pos[static_cast<std::size_t>(record_position(g, v, concerned) - 1)] = *args.rec;
  } else if (args.start) {
    copy_starts(*args.start, pos, m, concerned);
  }
  const std::array<std::size_t, max_dims> index = library_order(pos, m, 1);

  T stored{};
  const int status = Kind<T>::var1(g, v.varid, index.data(), &stored);
  if (status != NC_NOERR) fail(status, concerned);
  T scaled = stored;
  if (scaling.any() && !scaling.apply(scaled)) scaled_value_unfit(name, concerned);

  std::array<T, 2> file_range{};
  const bool has_range = args.range != nullptr && read_valid_range<T>(g, v.varid, file_range);

  if (args.units != nullptr) {
    std::array<char, unit_length> unit_text;
    read_units(g, v.varid, name, unit_text, concerned);
    const std::string_view unit_in(unit_text.data(), unit_text.size());
    ut_converts<T>(scaled, unit_in, value, *args.units);
    if (has_range) {
      ut_converta<T, 1>(FArrayView<const T, 1>(file_range.data(), {2}), unit_in,
                        FArrayView<T, 1>(args.range->data(), {2}), *args.units);
      if (outside(stored, file_range)) value = scaled;
    }
  } else {
    value = scaled;
    if (has_range) *args.range = file_range;
  }

  mark_read(fc, r, v.varid);
  finish(fc);
}

// ---------------------------------------------------------------------------
// Text reader.

void ncdf_getvar_text(std::string_view name, std::string& values, const NcdfGetvarTextArgs& args) {
  FileChoice fc = select_file(args.file, args.ncid);
  const int concerned = fc.id;
  const Resolved r = resolve(fc.id, name);
  const int g = r.grpid;
  const VarInfo v = find_variable(r, name, false, concerned);
  const int m = v.ndims;
  const std::size_t n = values.size();

  LayerPositions start;
  LayerPositions count;
  start.fill(1);
  count.fill(0);
  // Along the first (fastest) dimension as much as the text holds plus one;
  // a variable without dimensions holds one character.
  if (m >= 1) count[0] = std::min(dim_length(g, v.dimid(1), concerned), static_cast<std::int64_t>(n) + 1);
  if (args.rec) {
    if (*args.rec < 1) fail(NC_EINVALCOORDS, concerned);
    const int pos = record_position(g, v, concerned);
    start[static_cast<std::size_t>(pos - 1)] = *args.rec;
    count[static_cast<std::size_t>(pos - 1)] = 1;
  } else if (args.start) {
    copy_starts(*args.start, start, m, concerned);
  }

  std::unique_ptr<char[]> buffer(new (std::nothrow) char[n + 1]());
  if (!buffer) stop_process("Memory allocation failed");
  const std::array<std::size_t, max_dims> cstart = library_order(start, m, 1);
  const std::array<std::size_t, max_dims> ccount = library_order(count, m, 0);
  std::array<std::ptrdiff_t, max_dims> cstride;
  cstride.fill(1);
  const int status = nc_get_vars_text(g, v.varid, cstart.data(), ccount.data(), cstride.data(), buffer.get());
  if (status != NC_NOERR) fail(status, concerned);
  for (std::size_t k = 0; k < n; ++k) values[k] = buffer[k] == '\0' ? ' ' : buffer[k];

  mark_read(fc, r, v.varid);
  if (args.units != nullptr) std::fill(args.units->begin(), args.units->end(), ' ');
  finish(fc);
}

// Every member of the family.
// KIND names an element type: it cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TARN_NCDF_INSTANTIATE_ARRAY(R, KIND) \
  template void ncdf_getvar<KIND, R>(std::string_view, FArrayView<KIND, R>, const NcdfGetvarArgs<KIND>&);
TARN_FOR_EACH_RANK_KIND(TARN_NCDF_INSTANTIATE_ARRAY)
#undef TARN_NCDF_INSTANTIATE_ARRAY

#define TARN_NCDF_INSTANTIATE_SCALAR(KIND) \
  template void ncdf_getvar<KIND>(std::string_view, KIND&, const NcdfGetvarScalarArgs<KIND>&);
TARN_FOR_EACH_KIND(TARN_NCDF_INSTANTIATE_SCALAR)
#undef TARN_NCDF_INSTANTIATE_SCALAR
// NOLINTEND(bugprone-macro-parentheses)

}  // namespace tarn
