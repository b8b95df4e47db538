// Built with fast math so the loop uses the C library's vector logarithm; callers hand over
// only positive finite values, so the relaxed rules for NaN and infinity never apply.
#include "core/acquisition/fast_log.h"

#include <math.h>

namespace veridan::acquisition {

void Log10Positive(float* v, int n) {
#pragma omp simd
  for (int i = 0; i < n; ++i) v[i] = log10f(v[i]);
}

}  // namespace veridan::acquisition
