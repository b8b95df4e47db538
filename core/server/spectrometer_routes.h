// The protocol's requests answered from the served units.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "core/server/http_server.h"
#include "core/server/replies.h"
#include "core/server/unit_service.h"

namespace veridan::server {

class SpectrometerRoutes : public RequestHandler {
 public:
  struct Options {
    bool readOnly = false;
    SpectrumShape shape;  // the simulator's fault options
  };
  SpectrometerRoutes(UnitService& units, Options options);
  // Called on the event loop's thread only.
  Response Handle(const Request& request) override;

 private:
  struct Cached {
    std::uint64_t generation = 0;
    std::string headClose, headKeep, body;
  };
  Response Spectrum(int unit, bool keepAlive);
  Response Config(int unit, bool keepAlive);
  Response Put(int unit, const Request& request);

  UnitService& units_;
  Options options_;
  std::string deviceList_;
  std::array<std::shared_ptr<const Cached>, 8> cache_{};
  SpectrumSnapshot scratch_;
};

}  // namespace veridan::server
