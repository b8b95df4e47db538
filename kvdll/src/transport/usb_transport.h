// The USB spectrometer transport: channel binding by remembered device paths, the vendor
// requests, and the frame reader thread with its hand-over to the polling caller.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "../device_library_state.h"
#include "../messages.h"
#include "../settings_store.h"
#include "manual_reset_event.h"
#include "transport.h"
#include "usb_driver.h"

namespace veridan::kvdll {

// Vendor requests of the instruments.
inline constexpr std::uint8_t kReqTrigger = 0xB2;
inline constexpr std::uint8_t kReqReady = 0xB3;
inline constexpr std::uint8_t kReqIntegrationTime = 0xB4;
inline constexpr std::uint8_t kReqEepromRead = 0xB5;
inline constexpr std::uint8_t kReqEepromAddress = 0xB6;
inline constexpr std::uint8_t kReqCommand = 0xB7;

// "usb:3-1.4" -> bus "3", chain "1.4"; false for paths of another form.
bool SplitPath(const std::string& path, std::string& bus, std::string& chain);

// True when `remembered` occurs in `devicePath` as a whole path: an occurrence that is only
// the beginning of a longer port chain ("usb:1-2" in "usb:1-2.4") does not count.
bool ContainsPath(const std::string& devicePath, const std::string& remembered);

class UsbTransport : public Transport {
 public:
  UsbTransport(DeviceLibraryState& state, UsbDriver& driver, SettingsStore& settings,
               MessageSink& messages);
  ~UsbTransport() override;

  bool Open() override;
  void Close() override;
  void Trigger() override;
  bool Poll(RawFrameWords& raw) override;
  int FrameWords() const override { return kFrameWords; }
  void AbandonPoll() override { pollState_ = 0; }
  void SetIntegrationTime(int ms) override;
  void Command(const std::array<std::uint8_t, 4>& bytes) override;
  bool EeRead(std::uint16_t address, std::uint8_t* data32) override;
  bool EeWrite(std::uint16_t address, const std::uint8_t* data32) override;

  int PollState() const { return pollState_; }
  bool ReadFailed() const { return readFailed_; }

 private:
  bool VendorOut(int channel, std::uint8_t request, const std::uint8_t* data, int length);
  bool VendorIn(int channel, std::uint8_t request, std::uint8_t* data, int length);
  int SelectedChannel() const { return state_.SelectedDevice + 1; }
  int OpenChannels(bool& asked, std::string& resetReason);
  // A remembered path whose bus has gone (renumbered after a reboot or a hub change): the unit
  // at the same port chain on another bus. A handle, or a failure with `path` unchanged.
  int OpenOnRenumberedBus(std::string& path);
  bool IsDuplicate(int channel, const std::string& path) const;
  // An unplugged and replugged unit comes back under a new handle at its remembered path.
  bool Reopen(int channel);
  bool TriggerChannel(int channel);
  void CloseAll();
  void StartReader();
  void StopReader();
  void ReaderLoop();

  DeviceLibraryState& state_;
  UsbDriver& driver_;
  SettingsStore& settings_;
  MessageSink& messages_;

  // Reader hand-over: the poller sets FramePending, the reader clears it and signals.
  std::atomic<bool> framePending_{false};
  ManualResetEvent frameEvent_;
  // Parks the reader between frames; the poller's resume wakes it at once.
  ManualResetEvent wake_;
  std::atomic<bool> readFailed_{false};
  int pollState_ = 0;
  std::thread readerThread_;
  std::array<std::uint8_t, kFrameBytes> readBuffer_{};
  std::array<std::uint16_t, kFrameWords> readerFrame_{};
  // The last integration-time request, sent again to a unit that comes back after a replug.
  std::array<std::uint8_t, 6> integrationRequest_{};
  bool integrationSent_ = false;
  // Channels whose unit refused the open for want of permission, in the current open.
  std::array<bool, kMaxChannels + 1> refused_{};
};

}  // namespace veridan::kvdll
