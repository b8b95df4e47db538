// DeviceLibraryState: the one process-wide body of data every export works on.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "models.h"
#include "readout.h"
#include "types.h"

namespace veridan::kvdll {

struct DeviceLibraryState {
  int InitCount = 0;
  // Shared with the reader thread, which loops while it is set.
  std::atomic<bool> LibraryRunning{true};

  // Settings copy, fixed at open except what the exports change.
  int IntegrationTime = 100;
  int ScansToAvg = 1;
  int PixSmoothing = 1;
  int TempComp = 0;
  int NumChans = 1;
  int SpectroType = 3;
  int SpectroVer = 4;
  int SpectroBus = 2;
  int XTrate = 0;
  int SetEPP = 0;
  std::array<int, kMaxChannels + 1> IsaBase{};
  int InGaAsPixels = 0;
  int InGaAsChannel = 8;
  std::array<int, kMaxChannels + 1> DetectorType{0, 1, 1, 1, 1, 1, 1, 1, 1};
  HotPixelMap HotPixelLists{};
  std::array<std::string, kMaxChannels + 1> UsbPath{};
  bool XTshift = true;
  bool R6OVRide = true;
  bool IgAvgBuf = false;

  int XtDivisor = 4;
  bool ExternalTrigger = false;

  // The acquisition; ScanActive is read by the reader thread.
  std::atomic<bool> ScanActive{false};
  int ActiveChannel = 1;
  bool RetriggerPending = false;
  // Continuous acquisition: the next exposure is started as soon as a spectrum is handed
  // over; Prearmed marks an exposure that started before the caller asked for it.
  bool Continuous = false;
  bool Prearmed = false;
  int FramesAccumulated = 0;
  bool RatePending = false;
  int PendingRate = 0;
  int FifoDepth = 31;
  int FifoRemaining = 0;
  int ReadoutDeadline = 0;
  int DeviceCount = 0;
  // 0-based channel index device requests address; read by the reader thread.
  std::atomic<int> SelectedDevice{0};

  std::array<bool, kMaxChannels + 1> ChannelOpen{};
  std::array<int, kMaxChannels + 1> UsbHandle{-1, -1, -1, -1, -1, -1, -1, -1, -1};
  // The model of the unit on each channel, looked up when it was opened (null: none open).
  std::array<const ModelDescriptor*, kMaxChannels + 1> Model{};

  // The FERN-Line instrument: answered at open; cleared for good after a failed frame read.
  bool FernPresent = false;
  std::array<int, 3> FernDeviceInfo{};  // the "T" reply: pixel count and two unused values
  struct MeasurementParameters {
    int R = 0, I = 0, E = 0;
  } TMeasurementParameters;

  RawFrameWords RawFrame{};
  RawFrameWords Staging{};  // alignment area; keeps words a shift does not reach
  std::unique_ptr<Spectrum> ScanBuffer;
  Spectrum SmoothCopy{};
  DarkTracking Dark{};
};

}  // namespace veridan::kvdll
