// Vectorised log10 over a run of values known to be positive and finite.
#pragma once

namespace veridan::acquisition {

// v[i] := log10(v[i]) for i in [0, n); every value must be positive and finite.
void Log10Positive(float* v, int n);

}  // namespace veridan::acquisition
