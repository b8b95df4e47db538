// The device library as an object: exports, scan state machine and channel model over an
// injected transport, clock, message sink and settings store.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "clock.h"
#include "common/device_library_settings.h"
#include "device_library_state.h"
#include "messages.h"
#include "settings_store.h"
#include "transport/transport.h"

namespace veridan::kvdll {

// What KVDinit builds once the settings are known: the transport for the configured bus and,
// when the simulated instruments are in use, their clock.
struct Backend {
  // Declared first so it is destroyed last: the transport borrows it (e.g. its driver).
  std::shared_ptr<void> keepAlive;
  std::unique_ptr<Transport> transport;  // null when no transport serves the bus
  std::unique_ptr<Clock> clock;          // null: keep the library's clock
};

using BackendFactory =
    std::function<Backend(DeviceLibraryState&, const common::DeviceLibrarySettings&)>;

class DeviceLibrary {
 public:
  DeviceLibrary(Clock& clock, MessageSink& messages, SettingsStore& settings,
                BackendFactory factory);
  ~DeviceLibrary();

  void Init();  // start-up errors are std::runtime_error with the user-visible text
  void Close();
  int Scan(int channel, float** spectrum);
  int ScanLV(int channel, float* values);
  void Rate(int ms);
  // Rate for the unit of `channel`, whichever unit was polled last.
  void RateOn(int channel, int ms);
  void Update(int framesToAverage, int smoothingLevel, int tempComp);
  void XtMode(int mode);
  void XtRate(int code);
  int DevCount() const { return s_.DeviceCount; }
  bool EeRead(std::uint16_t address, std::uint8_t* data);
  bool EeWrite(std::uint16_t address, const std::uint8_t* data);
  void LoadMap();
  int Fifo();
  void New(std::int32_t opcode, std::int32_t value, std::int32_t third, std::int32_t fourth);
  void SetContinuous(bool on);
  // Continuous acquisition keeps every polled unit exposing (see Transport::ReadsAhead).
  bool ReadsAhead() const;

  // The model of the unit open on `channel` (1..8); null when none is.
  const ModelDescriptor* Model(int channel) const {
    return channel >= 1 && channel <= kMaxChannels ? s_.Model[channel] : nullptr;
  }

  DeviceLibraryState& State() { return s_; }
  // The integration time last sent to the device after slow-clock rescaling.
  int SentIntegrationTime() const { return sentIntegrationTime_; }

 private:
  int Poll(int channel);
  void Arm(int channel);
  void SetDeadline();
  void Deliver();
  // Drops an exposure started ahead of the caller's request, so a setting or command that
  // follows takes effect on the next spectrum delivered.
  void DiscardPrearmed();
  void Rearm();
  Clock& Now() { return backend_.clock ? *backend_.clock : clock_; }
  void DropBackend();

  Clock& clock_;
  MessageSink& messages_;
  SettingsStore& settings_;
  BackendFactory factory_;
  Backend backend_;
  DeviceLibraryState s_;
  int sentIntegrationTime_ = 0;
};

// Slow-clock rescaling of an integration time (digitizer version 1 without the override).
int RescaleForSlowClock(int ms, int xtDivisor);

}  // namespace veridan::kvdll
