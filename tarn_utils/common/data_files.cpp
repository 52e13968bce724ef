// The search list of a data file and the existence test.
#include "tarn_utils/common/data_files.hpp"

#include <sys/stat.h>

#include <utility>

#include "tarn_utils/common/fixed_text.hpp"

namespace tarn {

bool data_file_exists(std::string_view name) {
  // The view is copied into a std::string so that stat gets a null-terminated path; trailing
  // blanks are dropped first, so a padded fixed text names the same file.
  const std::string path(trim_trailing(name));
  if (path.empty()) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::array<std::string, 9> data_file_search_list(std::string_view file) {
  static constexpr std::array<std::string_view, 9> folders{"data/",          "../data/",          "../../data/",
                                                           "../../../data/", "../../../../data/", "*/data/",
                                                           "*/*/data/",      "*/*/*/data/",       "*/*/*/*/data/"};
  std::array<std::string, 9> list;
  for (std::size_t i = 0; i < folders.size(); ++i) list[i] = std::string(folders[i]).append(file);
  return list;
}

std::optional<std::string> find_data_file(std::string_view file) {
  // Entries are tried in list order, so data/ under the working folder wins over parent folders
  // and the literal asterisk folders; the hit is moved out of the temporary array.
  for (std::string& entry : data_file_search_list(file)) {
    if (data_file_exists(entry)) return std::move(entry);
  }
  return std::nullopt;
}

}  // namespace tarn
