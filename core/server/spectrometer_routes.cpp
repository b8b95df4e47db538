// Request paths of the protocol and the reply each one gets.
#include "core/server/spectrometer_routes.h"

#include <string_view>

namespace veridan::server {

// Maps a request's path and method to a reply. The constructor forms the device list once, so the
// units must be opened before it runs. Handle picks out the unit and hands over to Spectrum,
// Config or Put; settings and spectra come from UnitService, and a finished spectrum reply is kept
// per unit until a request finds that the unit's generation has moved on.
SpectrometerRoutes::SpectrometerRoutes(UnitService& units, Options options)
    : units_(units), options_(options) {
  std::vector<std::string> ids;
  for (const auto& u : units_.Units()) ids.push_back(u.id);
  deviceList_ = DeviceListBody(ids);
}

Response SpectrometerRoutes::Handle(const Request& request) {
  const bool keep = request.keepAlive;
  const std::string_view path = request.target;
  constexpr std::string_view kRoot = "/spectrometers";
  const bool get = request.method == "GET";
  if (path == kRoot || path == "/spectrometers/") {
    if (!get) return MakeResponse(405, ErrorBody("GET only"), keep, "", "Allow: GET\r\n");
    return MakeResponse(200, deviceList_, keep);
  }
  if (!path.starts_with("/spectrometers/"))
    return MakeResponse(404, ErrorBody("no such resource"), keep);
  // For /spectrometers/7/config this leaves 7/config, so id is 7 and what is config. Without a
  // second slash the whole rest is the id and what stays empty, which ends in the 404 at the
  // bottom.
  const std::string_view rest = path.substr(kRoot.size() + 1);
  const auto slash = rest.find('/');
  const std::string_view id = rest.substr(0, slash);
  const std::string_view what = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
  const int unit = units_.Find(id);
  if (unit < 0) return MakeResponse(404, ErrorBody("no unit with this id"), keep);
  if (what == "spectrum") {
    if (!get) return MakeResponse(405, ErrorBody("GET only"), keep, "", "Allow: GET\r\n");
    return Spectrum(unit, keep);
  }
  if (what == "config") {
    if (get) return Config(unit, keep);
    if (request.method == "PUT") return Put(unit, request);
    return MakeResponse(405, ErrorBody("GET or PUT only"), keep, "", "Allow: GET, PUT\r\n");
  }
  return MakeResponse(404, ErrorBody("no such resource"), keep);
}

Response SpectrometerRoutes::Spectrum(int unit, bool keepAlive) {
  const std::uint64_t generation = units_.Generation(unit);
  auto& cached = cache_[unit];
  // While the generation stands still, requests share one body and differ only in the head they
  // get.
  if (!cached || cached->generation != generation) {
    if (!units_.Latest(unit, scratch_))
      return MakeResponse(503, ErrorBody("no spectrum yet"), keepAlive);
    auto c = std::make_shared<Cached>();
    // The generation read before the copy: a spectrum arriving meanwhile forms a new reply
    // on the next request rather than being hidden behind this one.
    c->generation = generation;
    c->body = SpectrumBody(scratch_.values, scratch_.frame, scratch_.timestampMs, options_.shape);
    c->headClose = ReplyHead(200, c->body.size(), false);
    c->headKeep = ReplyHead(200, c->body.size(), true);
    cached = std::move(c);
  }
  Response r;
  // Both views point into the Cached object, so owner must hold it: a later request may replace
  // the cache entry while this reply is still being sent.
  r.head = keepAlive ? cached->headKeep : cached->headClose;
  r.body = cached->body;
  r.owner = cached;
  r.close = !keepAlive;
  return r;
}

Response SpectrometerRoutes::Config(int unit, bool keepAlive) {
  return MakeResponse(200, ConfigBody(units_.Units()[unit].coeffs, units_.Settings(unit)),
                      keepAlive);
}

Response SpectrometerRoutes::Put(int unit, const Request& request) {
  if (options_.readOnly)
    return MakeResponse(403, ErrorBody("this server is read-only"), request.keepAlive,
                        "PUT refused (read-only)");
  // Starting from the current settings lets a body name just some members. Handle runs on one
  // thread, so no other PUT changes them before Apply.
  UnitSettings s = units_.Settings(unit);
  std::string error;
  if (!ParseSettingsBody(request.body, s, error))
    return MakeResponse(400, ErrorBody(error), false, "PUT refused: " + error);
  units_.Apply(unit, s);
  // The answer is the configuration now in force, as a GET of it would give.
  return Config(unit, request.keepAlive);
}

}  // namespace veridan::server
