// Read layer over the netCDF C library: one current file for the process,
// group paths, dimension sizes and the generic variable reader ncdf_getvar
// (scalars, arrays of rank 1 to 7 in six kinds, text) with record selection,
// scale factor and offset, valid range and unit conversion. Every failure of
// the library ends the process through ncdf_error_handler.
//
// Dimension order: the layer numbers a variable's dimensions from 1 in the
// reverse of the library's (C) order, so dimension 1 is the fastest-varying
// one and matches dimension 1 of a column-major array. Starts count from 1.
// Fails: every failure ends the process with status 3 (a fatal message; no memory: a line on standard error).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tarn_utils/arrays/farray.hpp"
#include "tarn_utils/arrays/kind_rank_macros.hpp"
#include "tarn_utils/common/fixed_text.hpp"

namespace tarn {

// ---------------------------------------------------------------------------
// Process-wide state of the layer.

// Id of the current file as the library gave it; -1 when no file is current.
inline std::int32_t ncdf_ncid = -1;
// Name of the current file (trailing blanks removed, blank-padded); blank when none.
inline FixedText<1024> ncdf_ncname;
// Number of variables in the root group of the file ncdf_open opened last.
inline std::int32_t ncdf_nvars = 0;
// One flag per variable of the current file, index v for the library's id v
// (that is, the layer's id v + 1 counted from 1); absent outside open/close.
inline std::optional<std::vector<bool>> ncdf_read;
// When true, the error handler deletes the current file after a failure.
inline bool ncdf_delete_on_error = false;

// Library constants the layer's interface uses.
inline constexpr std::int32_t ncdf_mode_share_nowrite = 2048;  // NC_SHARE | NC_NOWRITE
inline constexpr std::int32_t ncdf_mode_write = 1;             // NC_WRITE

// ---------------------------------------------------------------------------
// Current file.

// Opens file (mode default 2048; mode 1 when writeflag is true) and makes it
// the current file; a file current before is not closed. ncid receives the id.
void ncdf_open(std::string_view file, std::int32_t* ncid = nullptr, std::optional<std::int32_t> mode = std::nullopt,
               std::optional<bool> writeflag = std::nullopt);

// Closes the file picked by the file selection (file, else ncid, else the
// current file); releases the read flags in every case.
void ncdf_close(std::optional<std::string_view> file = std::nullopt, std::optional<std::int32_t> ncid = std::nullopt);

// Closes the current file (if any), then, for a non-zero status, reports the
// library's text for it as a fatal message (the process ends there).
void ncdf_error_handler(std::int32_t status);

// Splits a bare name or a group path ("/g1/g2/var") into the group holding
// the variable and its bare name; vname is blank-padded (or cut) to its
// size(). Returns 0; a group that is not found ends the process.
std::int32_t ncdf_getgroupid(std::int32_t ncid, std::string_view name, std::string& vname, std::int32_t& grpid,
                             std::int32_t& ingroup);

// ---------------------------------------------------------------------------
// Dimension sizes.

// Length of dimension dim (layer order) of the variable, or without dim the
// number of its elements (1 for a scalar). name may be a group path.
void ncdf_sgetsize(std::string_view name, std::int32_t& size, std::optional<std::int32_t> dim = std::nullopt,
                   std::optional<std::string_view> file = std::nullopt,
                   std::optional<std::int32_t> ncid = std::nullopt);

// Lengths of the variable's dimensions 1 .. size(sizes) in layer order; name
// is a variable of the root group.
void ncdf_agetsize(std::string_view name, FArrayView<std::int32_t, 1> sizes,
                   std::optional<std::string_view> file = std::nullopt,
                   std::optional<std::int32_t> ncid = std::nullopt);
inline void ncdf_agetsize(std::string_view name, FArray<std::int32_t, 1>& sizes,
                          std::optional<std::string_view> file = std::nullopt,
                          std::optional<std::int32_t> ncid = std::nullopt) {
  ncdf_agetsize(name, sizes.view(), file, ncid);
}

// ---------------------------------------------------------------------------
// Variable readers.

// Optional arguments of the array readers. Use designated initialisers:
//   ncdf_getvar_2d_eightbytereal("ref_Ac0", arr, {.rec = month});
// units: in and out; a text whose size() is its fixed length (the unit wanted
// on entry, blank-padded; on return the file's unit text when no conversion
// applied). range: in and out, the variable's "valid_range".
template <class T>
struct NcdfGetvarArgs {
  std::optional<std::string_view> file{};
  std::optional<std::int32_t> ncid{};
  std::optional<std::int32_t> rec{};
  std::optional<std::span<const std::int32_t>> start{};
  std::optional<std::span<const std::int32_t>> count{};
  std::string* units = nullptr;
  std::array<T, 2>* range = nullptr;
};

// Optional arguments of the single-value readers (one position per dimension, no counts).
template <class T>
struct NcdfGetvarScalarArgs {
  std::optional<std::string_view> file{};
  std::optional<std::int32_t> ncid{};
  std::optional<std::int32_t> rec{};
  std::optional<std::span<const std::int32_t>> start{};
  std::string* units = nullptr;
  std::array<T, 2>* range = nullptr;
};

// Optional arguments of the text reader; units comes back blank, range is never used.
struct NcdfGetvarTextArgs {
  std::optional<std::string_view> file{};
  std::optional<std::int32_t> ncid{};
  std::optional<std::int32_t> rec{};
  std::optional<std::span<const std::int32_t>> start{};
  std::string* units = nullptr;
  std::array<double, 2>* range = nullptr;
};

// Reads one block of a numeric variable into values (rank R, kind T), scaled
// and, when units is passed, converted. values may be a strided section.
template <class T, int R>
void ncdf_getvar(std::string_view name, FArrayView<T, R> values, const NcdfGetvarArgs<T>& args = {});

template <class T, int R>
void ncdf_getvar(std::string_view name, FArray<T, R>& values, const NcdfGetvarArgs<T>& args = {}) {
  ncdf_getvar<T, R>(name, values.view(), args);
}

// Reads one element of a numeric variable.
template <class T>
  requires is_element_kind_v<T>
void ncdf_getvar(std::string_view name, T& value, const NcdfGetvarScalarArgs<T>& args = {});

// Reads a character variable along its first (fastest) dimension into values,
// whose size() is the text's fixed length; filled completely (blank-padded).
void ncdf_getvar_text(std::string_view name, std::string& values, const NcdfGetvarTextArgs& args = {});
inline void ncdf_getvar(std::string_view name, std::string& values, const NcdfGetvarTextArgs& args = {}) {
  ncdf_getvar_text(name, values, args);
}

// Named members: ncdf_getvar_<R>d_<kind> for arrays, ncdf_getvar_<kind> for scalars.
// KIND names an element type: it cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TARN_NCDF_GETVAR_ARRAY_MEMBER(R, KIND)                                             \
  inline void ncdf_getvar_##R##d_##KIND(std::string_view name, FArrayView<KIND, R> values, \
                                        const NcdfGetvarArgs<KIND>& args = {}) {           \
    ncdf_getvar<KIND, R>(name, values, args);                                              \
  }                                                                                        \
  inline void ncdf_getvar_##R##d_##KIND(std::string_view name, FArray<KIND, R>& values,    \
                                        const NcdfGetvarArgs<KIND>& args = {}) {           \
    ncdf_getvar<KIND, R>(name, values.view(), args);                                       \
  }
TARN_FOR_EACH_RANK_KIND(TARN_NCDF_GETVAR_ARRAY_MEMBER)
#undef TARN_NCDF_GETVAR_ARRAY_MEMBER

#define TARN_NCDF_GETVAR_SCALAR_MEMBER(KIND)                                                                        \
  inline void ncdf_getvar_##KIND(std::string_view name, KIND& value, const NcdfGetvarScalarArgs<KIND>& args = {}) { \
    ncdf_getvar<KIND>(name, value, args);                                                                           \
  }
TARN_FOR_EACH_KIND(TARN_NCDF_GETVAR_SCALAR_MEMBER)
#undef TARN_NCDF_GETVAR_SCALAR_MEMBER
// NOLINTEND(bugprone-macro-parentheses)

}  // namespace tarn
