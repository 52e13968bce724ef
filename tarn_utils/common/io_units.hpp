// I/O units: numbers connected to open files. Units 0, 5 and 6 stand for
// standard error, standard input and standard output from the start.
// Fails: opening and closing report by return value; no free unit ends the process (status 3).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tarn {

class IoUnitTable {
 public:
  static IoUnitTable& instance();
  bool is_connected(std::int32_t unit) const;
  // Opens path with the fopen mode and connects it to unit; nullptr (and the
  // unit left free) when the open fails. The unit must be free.
  std::FILE* connect(std::int32_t unit, const std::string& path, const char* mode);
  // The file connected to unit, or nullptr.
  std::FILE* file(std::int32_t unit) const;
  const std::string& path(std::int32_t unit) const;
  // Closes the file of unit (not for 0, 5, 6); returns false when the close failed.
  bool disconnect(std::int32_t unit);
  static constexpr std::int32_t max_unit = 999;

 private:
  IoUnitTable();
  struct Slot {
    std::FILE* fp = nullptr;
    std::string path;
  };
  Slot slots_[max_unit + 1];
};

// A file connected to a unit for the lifetime of the object.
class ConnectedFile {
 public:
  ConnectedFile(std::int32_t unit, const std::string& path, const char* mode);
  ~ConnectedFile();
  ConnectedFile(const ConnectedFile&) = delete;
  ConnectedFile& operator=(const ConnectedFile&) = delete;
  bool is_open() const { return fp_ != nullptr; }
  std::FILE* get() const { return fp_; }
  std::int32_t unit() const { return unit_; }
  // Closes now; false when the close reported an error.
  bool close();

 private:
  std::int32_t unit_;
  std::FILE* fp_;
};

// The lowest unit from 11 to 999 that is not connected; ends the process with
// status 3 when there is none.
std::int32_t get_io_unit();

// Deletes a file: status -1 (blank name or no such file), 0 (deleted),
// -2 (still there: opening or deleting failed).
void file_delete(std::string_view filename, std::int32_t& status);

}  // namespace tarn
