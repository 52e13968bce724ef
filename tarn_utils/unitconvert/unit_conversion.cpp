// The unit vocabulary and the decision shared by the conversion members.
#include "tarn_utils/unitconvert/unit_conversion.hpp"

#include <cstdio>
#include <string>

#include "tarn_utils/messages/messages.hpp"

namespace tarn {

namespace detail {

UnitMatch unit_lookup(std::string_view, std::string_view, double& slope, double& offset, std::string*,
                      std::string*) {
  slope = 1.0;
  offset = 0.0;
  return UnitMatch::unknown_source;
}

bool plan_unit_conversion(std::string_view, std::string&, double& slope, double& offset) {
  slope = 1.0;
  offset = 0.0;
  return false;
}

void report_unfitted(std::int64_t, const char*, std::string_view, std::string_view) {}

void report_too_small(int, std::int64_t, std::int64_t) { std::abort(); }

}  // namespace detail

void tarn_unit_conversion(std::string_view from_unit, std::string_view to_unit, double& slope, double& offset) {
  detail::unit_lookup(from_unit, to_unit, slope, offset);
}

}  // namespace tarn
