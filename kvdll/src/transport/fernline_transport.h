// The FERN-Line spectrometer over an FTDI bridge: device selection, the ASCII commands and
// replies, and the big-endian frame read.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "../device_library_state.h"
#include "../messages.h"
#include "ftdi_driver.h"
#include "transport.h"

namespace veridan::kvdll {

// The largest frame the transport takes (pixel count of the "T" reply); a larger count cannot
// be a FERN-Line frame and is treated as no answer.
inline constexpr int kFernMaxPixels = 4096;
// A reply line longer than this is not one the instrument sends.
inline constexpr std::size_t kFernMaxReply = 256;

// The first 30 characters of a "T" reply as three integers, each ended by a blank. False when
// the reply does not hold them; `info` is then all zero.
bool ParseFernInfo(std::string_view reply, std::array<int, 3>& info);

// "I" with 250 -> "I250\r".
std::string FernCommand(char letter, int number = -1);

class FernLineTransport : public Transport {
 public:
  using Sleep = std::function<void(std::chrono::microseconds)>;
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  FernLineTransport(DeviceLibraryState& state, FtdiDriver& ftdi, MessageSink& messages,
                    Sleep sleep = {}, Now now = {});
  ~FernLineTransport() override;

  // Always false: the instrument takes its start-up commands here, not the library's rate.
  bool Open() override;
  void Close() override;
  void Trigger() override;
  bool Poll(RawFrameWords& raw) override;
  int FrameWords() const override;
  void AbandonPoll() override {}
  void SetIntegrationTime(int ms) override;
  void Command(const std::array<std::uint8_t, 4>&) override {}
  bool EeRead(std::uint16_t, std::uint8_t*) override { return false; }
  bool EeWrite(std::uint16_t, const std::uint8_t*) override { return false; }

  const std::string& OpenedSerial() const { return serial_; }
  const std::string& OpenedDescription() const { return description_; }

 private:
  bool Check(int status, const char* operation);
  void Send(const std::string& command);
  std::string ReadLine();
  bool ReadFrame(RawFrameWords& raw);

  DeviceLibraryState& state_;
  FtdiDriver& ftdi_;
  MessageSink& messages_;
  Sleep sleep_;
  Now now_;
  bool opened_ = false;
  int readTimeoutMs_ = 1000;
  std::string serial_, description_;
  std::array<std::uint8_t, 2 * kFernMaxPixels> frame_{};
};

}  // namespace veridan::kvdll
