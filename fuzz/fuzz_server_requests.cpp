// What a client may send the spectrometer server: request bytes split as the socket may deliver
// them, read with the server's bounds, each complete request's settings body checked. A request
// read in pieces must come out as when read whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/server/http_request.h"
#include "core/server/replies.h"

using namespace veridan::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t split = data[0] % 64;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  const RequestLimits limits;
  std::string buffer;
  std::size_t at = 0;
  while (at < in.size()) {
    const std::size_t step = split == 0 ? in.size() : split;
    buffer.append(in.substr(at, step));
    at += step;
    for (;;) {
      Request piecewise;
      const auto r = ParseRequest(buffer, limits, piecewise);
      if (r.status == ParseStatus::kIncomplete) break;
      if (r.status == ParseStatus::kBad) return 0;
      if (r.used == 0 || r.used > buffer.size()) std::abort();
      Request whole;
      const auto w = ParseRequest(std::string_view(buffer).substr(0, r.used), limits, whole);
      if (w.status != ParseStatus::kComplete || w.used != r.used || whole.body != piecewise.body ||
          whole.target != piecewise.target)
        std::abort();
      if (piecewise.body.size() > limits.maxBody) std::abort();
      UnitSettings s;
      std::string error;
      if (ParseSettingsBody(piecewise.body, s, error) && !(ClampSettings(s) == s)) std::abort();
      buffer.erase(0, r.used);
    }
    if (buffer.size() > limits.maxHeadBytes + limits.maxBody + 64) std::abort();
  }
  return 0;
}
