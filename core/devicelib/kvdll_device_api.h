// DeviceApi over libkvdll.so: the KVD functions, with the library's message boxes shown
// through UserDialogs.
#pragma once

#include "core/platform/device_api.h"
#include "core/platform/user_dialogs.h"

namespace veridan::devicelib {

class KvdllDeviceApi : public platform::DeviceApi {
 public:
  // Installs the message-box route for the adapter's lifetime.
  explicit KvdllDeviceApi(platform::UserDialogs& dialogs);
  ~KvdllDeviceApi() override;
  KvdllDeviceApi(const KvdllDeviceApi&) = delete;
  KvdllDeviceApi& operator=(const KvdllDeviceApi&) = delete;

  // A start-up error inside the library is raised as std::runtime_error with its text, as
  // the start-up sequence expects library failures to arrive.
  int Init() override;
  int Scan(int channel, const float** spectrum) override;
  void Rate(int ms) override;
  void RateOn(int channel, int ms) override;
  void Close() override;
  void Update(int framesToAverage, int smoothingLevel, int tempCompensation) override;
  void XtMode(int mode) override;
  void XtRate(int code) override;
  int DevCount() override;
  bool EeRead(std::uint16_t address, std::uint8_t* data32) override;
  bool EeWrite(std::uint16_t address, const std::uint8_t* data32) override;
  void LoadMap() override;
  int Fifo() override;
  void New(int opcode, int value, int third, int fourth) override;
  void Continuous(bool on) override;
  bool ReadsAhead() override;
  std::optional<platform::DeviceModel> Model(int channel) override;

 private:
  static int OnMessageBox(void* context, int kind, const char* text, int buttons);
  platform::UserDialogs& dialogs_;
};

}  // namespace veridan::devicelib
