// The USB spectrometer transport: channel binding by remembered device paths, the vendor
// requests, and the frame reader thread with its hand-over to the polling caller.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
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
  // The selected unit's model decides how many words its frames carry.
  int FrameWords() const override;
  void AbandonPoll() override;
  void StopReadAhead() override;
  bool ReadsAhead() const override { return true; }
  void SetIntegrationTime(int ms) override;
  void Command(const std::array<std::uint8_t, 4>& bytes) override;
  bool EeRead(std::uint16_t address, std::uint8_t* data32) override;
  bool EeWrite(std::uint16_t address, const std::uint8_t* data32) override;

  int PollState() const { return pollState_; }
  bool ReadFailed() const { return readFailed_; }
  // Channels whose unit the reader keeps exposing on its own (continuous acquisition).
  bool ReadingAhead(int channel) const;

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
  void ReadPendingFrame();
  // Reads one frame into readBuffer_ with the usual retries, while `wanted` (when given) stays
  // set; the bytes read.
  // Reads one frame of `bytes` bytes; the count read (the frame was whole when it is `bytes`).
  int ReadFrame(int handle, int bytes, const std::atomic<bool>* wanted = nullptr);
  const ModelDescriptor& ModelOf(int channel) const;
  // The unit answers that a finished frame waits (request 0xB3).
  bool FrameReady(int channel);
  bool ReadAheadWanted() const;
  // Continuous acquisition on the unit of a channel; a no-op while it already runs.
  void StartLane(int channel);
  // One pass of the reader over the running lanes; how long it may sleep before the next.
  std::chrono::microseconds ServeLanes();
  bool TakeLaneFrame(int channel, RawFrameWords& raw);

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
  std::array<std::uint8_t, 2 * kMaxFrameWords> readBuffer_{};
  std::array<std::uint16_t, kMaxFrameWords> readerFrame_{};
  // The last integration-time request, sent again to a unit that comes back after a replug.
  std::array<std::uint8_t, 6> integrationRequest_{};
  bool integrationSent_ = false;
  // Continuous acquisition ("read-ahead"): per channel the reader keeps one exposure running
  // and up to kLaneFrames finished frames read, so a poll only takes a frame that is already
  // there and the unit is exposing again while the caller processes it. The buffers absorb a
  // caller held up for a few frames (a repaint, a busy machine); a caller further behind makes
  // the unit wait, nothing is dropped. Buffers are fixed, so acquiring allocates nothing.
  static constexpr int kLaneFrames = 4;
  struct Lane {
    bool running = false;
    bool exposing = false;
    bool failed = false;  // a re-trigger failed: the library's deadline ends the acquisition
    bool fifo = false;    // the unit has a frame FIFO
    std::chrono::microseconds exposure{0};
    std::chrono::steady_clock::time_point due{};  // when the running exposure should be done
    int head = 0;
    int count = 0;
    std::array<std::array<std::uint16_t, kMaxFrameWords>, kLaneFrames> frames{};
  };
  std::array<Lane, kMaxChannels + 1> lanes_{};
  // What each unit was last told to expose for, and which were told a FIFO depth.
  std::array<std::chrono::microseconds, kMaxChannels + 1> exposure_{};
  std::array<bool, kMaxChannels + 1> fifoUnit_{};
  std::atomic<int> lanesRunning_{0};
  // laneMutex_ guards the lanes' flags and counts; ioMutex_ is held for each of the reader's
  // exchanges with a unit, so a stop or start waits for the exchange under way to finish.
  mutable std::mutex laneMutex_;
  std::mutex ioMutex_;
  // Channels whose unit refused the open for want of permission, in the current open.
  std::array<bool, kMaxChannels + 1> refused_{};
};

}  // namespace veridan::kvdll
