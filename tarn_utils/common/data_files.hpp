// Data files looked for from the working folder: the search list of a file
// name and the one existence test its readers share.
// Fails: never reports; a name that does not exist gives false or no entry.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tarn {

// True when name, without its trailing blanks, names an existing entry of the
// file system, of any kind (a folder counts; symbolic links are followed). A
// blank name never exists.
bool data_file_exists(std::string_view name);

// The search list of the data file `file`, in the order it is tried:
//   data/<file>, ../data/<file>, ../../data/<file>, ../../../data/<file>,
//   ../../../../data/<file>, */data/<file>, */*/data/<file>,
//   */*/*/data/<file>, */*/*/*/data/<file>.
// An asterisk is a folder of that name: nothing is expanded.
std::array<std::string, 9> data_file_search_list(std::string_view file);

// The first entry of the search list of `file` that exists
// (data_file_exists), or nothing.
std::optional<std::string> find_data_file(std::string_view file);

}  // namespace tarn
