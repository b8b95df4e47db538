// The edge between C++ and a C interface: no exception may cross it, so each exported function
// runs its body through Guard and answers the caller with a plain error value instead.
#pragma once

namespace veridan::common {

template <typename F, typename R>
R Guard(F f, R onError) noexcept {
  try {
    return f();
  } catch (...) {
    return onError;
  }
}

}  // namespace veridan::common
