// The occultation point of one occultation: the straight-line tangent point
// nearest the WGS84 ellipsoid, curvature along the occultation azimuth, and
// the EGM96 geoid undulation there.
// Fails: no finite tangent point height is fatal (status 3); unreadable geoid files: warnings, undulation missing.
#pragma once

#include <optional>
#include <string_view>

#include "tarn_utils/arrays/farray.hpp"
#include "tarn_utils/coordinates/earth_datum.hpp"
#include "tarn_utils/coordinates/vectors.hpp"

namespace tarn {

// r_leo: n x 3 LEO positions (n >= 1); r_gns: at least n rows of GNSS
// positions. Out: lat, lon (degrees), r_coc (m), roc (m), azimuth (degrees,
// 0..360, clockwise from north, towards the LEO), undulation (m, or
// earth_missing_value). The geoid file names are used only when both are
// given (and only on the first use of the Earth model in the run).
// Ends the process with a fatal message when no sample has a finite tangent
// point height.
void occ_point(const PositionArray& r_leo, const PositionArray& r_gns, double& lat, double& lon, Vector3& r_coc,
               double& roc, double& azimuth, double& undulation,
               std::optional<std::string_view> coef_file = std::nullopt,
               std::optional<std::string_view> corr_file = std::nullopt);

}  // namespace tarn
