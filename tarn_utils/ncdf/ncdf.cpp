#include "tarn_utils/ncdf/ncdf.hpp"
