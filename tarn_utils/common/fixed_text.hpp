// Fixed-length, blank-padded texts: assigning cuts to N characters or pads with
// blanks; trailing blanks never count.
// Fails: nothing; texts are cut or padded, never refused.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarn {

// Text without its trailing blanks.
inline std::string_view trim_trailing(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// True when the text is empty or all blanks.
inline bool is_blank(std::string_view s) { return trim_trailing(s).empty(); }

template <std::size_t N>
class FixedText {
 public:
  FixedText() { chars_.fill(' '); }
  FixedText(std::string_view s) { assign(s); }  // NOLINT: implicit, so that assigning a text cuts or pads it
  FixedText& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  void assign(std::string_view s) {
    const std::size_t n = std::min(s.size(), N);
    std::copy_n(s.data(), n, chars_.data());
    std::fill(chars_.begin() + static_cast<std::ptrdiff_t>(n), chars_.end(), ' ');
  }
  static constexpr std::size_t length() { return N; }
  // All N characters, blanks included.
  std::string_view view() const { return {chars_.data(), N}; }
  // Without trailing blanks.
  std::string_view trimmed() const { return trim_trailing(view()); }
  std::string str() const { return std::string(trimmed()); }
  // Holds at least one non-blank character.
  bool is_set() const { return !trimmed().empty(); }
  char operator[](std::size_t i) const { return chars_[i]; }
  friend bool operator==(const FixedText& a, const FixedText& b) { return a.trimmed() == b.trimmed(); }
  friend bool operator==(const FixedText& a, std::string_view b) { return a.trimmed() == trim_trailing(b); }

 private:
  std::array<char, N> chars_{};
};

}  // namespace tarn
