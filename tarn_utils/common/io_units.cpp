// The table of I/O units and the files connected to them.
#include "tarn_utils/common/io_units.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "tarn_utils/common/fixed_text.hpp"
#include "tarn_utils/common/stop_process.hpp"

namespace tarn {

// A function-local static: one table per process, built on first use.
IoUnitTable& IoUnitTable::instance() {
  static IoUnitTable table;
  return table;
}

// Units 0, 5 and 6 start connected to the standard streams, so is_connected counts them as taken
// and get_io_unit never hands them out.
IoUnitTable::IoUnitTable() {
  slots_[0].fp = stderr;
  slots_[0].path = "/dev/stderr";
  slots_[5].fp = stdin;
  slots_[5].path = "/dev/stdin";
  slots_[6].fp = stdout;
  slots_[6].path = "/dev/stdout";
}

bool IoUnitTable::is_connected(std::int32_t unit) const {
  return unit >= 0 && unit <= max_unit && slots_[unit].fp != nullptr;
}

std::FILE* IoUnitTable::connect(std::int32_t unit, const std::string& path, const char* mode) {
  if (unit < 0 || unit > max_unit || slots_[unit].fp != nullptr) return nullptr;
  std::FILE* fp = std::fopen(path.c_str(), mode);
  if (fp == nullptr) return nullptr;
  slots_[unit].fp = fp;
  slots_[unit].path = path;
  return fp;
}

std::FILE* IoUnitTable::file(std::int32_t unit) const { return is_connected(unit) ? slots_[unit].fp : nullptr; }

const std::string& IoUnitTable::path(std::int32_t unit) const {
  static const std::string none;
  return is_connected(unit) ? slots_[unit].path : none;
}

bool IoUnitTable::disconnect(std::int32_t unit) {
  // The standard units are never closed; a failed fclose still frees the slot, so the unit is
  // reusable either way.
  if (!is_connected(unit) || unit == 0 || unit == 5 || unit == 6) return false;
  const bool ok = std::fclose(slots_[unit].fp) == 0;
  slots_[unit].fp = nullptr;
  slots_[unit].path.clear();
  return ok;
}

ConnectedFile::ConnectedFile(std::int32_t unit, const std::string& path, const char* mode)
    : unit_(unit), fp_(IoUnitTable::instance().connect(unit, path, mode)) {}

ConnectedFile::~ConnectedFile() { close(); }

bool ConnectedFile::close() {
  // fp_ is cleared first, so the destructor's second call returns true without touching the table;
  // when connect failed because the unit was busy, its other owner keeps it.
  if (fp_ == nullptr) return true;
  fp_ = nullptr;
  return IoUnitTable::instance().disconnect(unit_);
}

std::int32_t get_io_unit() {
  const IoUnitTable& table = IoUnitTable::instance();
  // The search starts at 11, so units 1 to 10 are never handed out.
  for (std::int32_t u = 11; u <= IoUnitTable::max_unit; ++u) {
    if (!table.is_connected(u)) return u;
  }
  // Fixed text: "10" stays although the search starts at 11.
  stop_process("FATAL ERROR: No free unit found between 10 and 999 - aborting.");
}

void file_delete(std::string_view filename, std::int32_t& status) {
  status = -1;
  const std::string_view name = trim_trailing(filename);
  if (name.empty()) return;
  const std::string path(name);
  struct stat st {};
  // With no entry of that name the status stays -1 and nothing is opened.
  if (::stat(path.c_str(), &st) != 0) return;
  // Open as an existing file, then close with deletion. A folder is no file
  // to delete: it stays and the status says so.
  const std::int32_t unit = get_io_unit();
  ConnectedFile f(unit, path, "r");
  // For a folder the file is closed by the destructor on return, never unlinked.
  if (!f.is_open() || S_ISDIR(st.st_mode)) {
    status = -2;
    return;
  }
  const bool closed = f.close();
  // Status 0 needs both a clean close and a successful unlink; either failing gives -2.
  status = (closed && ::unlink(path.c_str()) == 0) ? 0 : -2;
}

}  // namespace tarn
