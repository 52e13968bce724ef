#include "tarn_utils/coordinates/vectors.hpp"
