// What the FERN-Line transport asks of an FTDI serial bridge. Results are the bridge's status
// codes (0 success, 1..17 as listed by StatusText).
#pragma once

#include <cstdint>
#include <string>

namespace veridan::kvdll {

inline constexpr int kFtOk = 0;
inline constexpr int kFtInvalidHandle = 1;
inline constexpr int kFtDeviceNotFound = 2;
inline constexpr int kFtDeviceNotOpened = 3;
inline constexpr int kFtIoError = 4;
inline constexpr int kFtInvalidParameter = 6;
inline constexpr int kFtOtherError = 17;

// The text appended to an operation's name in its error box ("" above 17).
const char* FtStatusText(int status);

class FtdiDriver {
 public:
  virtual ~FtdiDriver() = default;
  virtual int DeviceCount(int& count) = 0;
  virtual int SerialNumber(int index, std::string& serial) = 0;      // at most 15 characters
  virtual int Description(int index, std::string& description) = 0;  // at most 63 characters
  virtual int OpenBySerial(const std::string& serial) = 0;
  virtual int Close() = 0;
  virtual int ResetDevice() = 0;
  virtual int PurgeReceive() = 0;
  virtual int PurgeTransmit() = 0;
  virtual int SetTimeouts(int readMs, int writeMs) = 0;
  virtual int SetLatencyTimer(int ms) = 0;
  virtual int Write(const std::uint8_t* data, int length, int& written) = 0;
  // Bytes received and not yet read.
  virtual int QueueStatus(int& bytes) = 0;
  // Up to `length` bytes, waiting at most the read time-out for them.
  virtual int Read(std::uint8_t* data, int length, int& got) = 0;
  // After a failed list or open: what the user can do about it (a permission, a missing node);
  // empty when there is nothing to add.
  virtual std::string Advice() const { return {}; }
};

}  // namespace veridan::kvdll
