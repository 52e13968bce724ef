// X-macros over the six element kinds and the ranks 1 to 7, used to generate
// the named members of the array families from one template each.
// Fails: nothing (macros only).
#pragma once

#define TARN_FOR_EACH_KIND(X) \
  X(eightbytereal)            \
  X(fourbytereal)             \
  X(eightbyteint)             \
  X(fourbyteint)              \
  X(twobyteint)               \
  X(onebyteint)

#define TARN_FOR_EACH_KIND_OF_RANK(X, R) \
  X(R, eightbytereal)                    \
  X(R, fourbytereal)                     \
  X(R, eightbyteint)                     \
  X(R, fourbyteint)                      \
  X(R, twobyteint)                       \
  X(R, onebyteint)

#define TARN_FOR_EACH_RANK_KIND(X) \
  TARN_FOR_EACH_KIND_OF_RANK(X, 1) \
  TARN_FOR_EACH_KIND_OF_RANK(X, 2) \
  TARN_FOR_EACH_KIND_OF_RANK(X, 3) \
  TARN_FOR_EACH_KIND_OF_RANK(X, 4) \
  TARN_FOR_EACH_KIND_OF_RANK(X, 5) \
  TARN_FOR_EACH_KIND_OF_RANK(X, 6) \
  TARN_FOR_EACH_KIND_OF_RANK(X, 7)
