// Switching the fibre-optic multiplexer's positions through the parallel-port data register.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/platform/port_output.h"
#include "core/state/context.h"

namespace veridan::instrument {

// Control byte for a position: the line pulled low is the one that acts; 255 releases all.
std::uint8_t MuxControlCode(int position, bool switchOff);

// Settling time after switching a position on, by timing level and integration time.
int MuxSettlingMs(int timingLevel, int integrationMs);

// Pulses the position's line (code, 40 ms, 255) and waits for the optics to settle: the
// settling time when switching on, at least 40 ms; 40 ms when switching off.
void SwitchMux(state::Context& ctx, platform::PortOutput& port, int position, bool switchOff);

// The set-up dialog of the main window's "&Fiber Optic Multiplexer" entry: positions,
// spectrometer channel, port, and the wavelength sets of the positions' channels.
inline constexpr const char* kMuxSetupCaption = "Fiber Optic Multiplexer";
void FiberOpticMultiplexor1Click(state::Context& ctx);

// Linux form of the port write: ppdev (PPWDATA on /dev/parportN) when the port's device
// node can be claimed, else ioperm/outb on the port address (needs root or CAP_SYS_RAWIO).
// A port that can be reached neither way is skipped silently, as the hardware would be.
class ParallelPortOutput : public platform::PortOutput {
 public:
  // `ppdevPath` is tried first; empty uses /dev/parport0.
  explicit ParallelPortOutput(std::string ppdevPath = {});
  ~ParallelPortOutput() override;
  ParallelPortOutput(const ParallelPortOutput&) = delete;
  ParallelPortOutput& operator=(const ParallelPortOutput&) = delete;

  void Write(int port, std::uint8_t value) override;

 private:
  std::string ppdevPath_;
  int fd_ = -1;
  bool ppdevTried_ = false;
  int iopermPort_ = -1;
};

}  // namespace veridan::instrument
