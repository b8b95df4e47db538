// What the scan state machine asks of a transport, whatever wire it speaks.
#pragma once

#include <array>
#include <cstdint>

#include "../types.h"

namespace veridan::kvdll {

class Transport {
 public:
  virtual ~Transport() = default;
  // Opens the devices and binds channels; sets DeviceCount. Returns true when the transport can
  // take the integration-time set-up that follows an open. Start-up errors are exceptions.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  // Starts an exposure on SelectedDevice (or arms every channel for an external trigger).
  virtual void Trigger() = 0;
  // One non-blocking poll (bounded by a few ms). True when a frame finished; the frame's words
  // are then in `raw` (words the transport does not carry keep their content).
  virtual bool Poll(RawFrameWords& raw) = 0;
  // How many leading words of `raw` a finished frame carries.
  virtual int FrameWords() const { return kSpectrumLength; }
  // The acquisition timed out: forget any half-finished read hand-over.
  virtual void AbandonPoll() = 0;
  // Continuous acquisition: forget every exposure the transport started on its own and every
  // frame it read ahead, so the next frame handed over was exposed after this call. Transports
  // that never read ahead have nothing to forget.
  virtual void StopReadAhead() {}
  // True when, with continuous acquisition on, every unit polled keeps exposing on its own, so
  // a caller can poll several channels in turn without abandoning an exposure.
  virtual bool ReadsAhead() const { return false; }
  virtual void SetIntegrationTime(int ms) = 0;
  virtual void Command(const std::array<std::uint8_t, 4>& bytes) = 0;
  virtual bool EeRead(std::uint16_t address, std::uint8_t* data32) = 0;
  virtual bool EeWrite(std::uint16_t address, const std::uint8_t* data32) = 0;
};

}  // namespace veridan::kvdll
