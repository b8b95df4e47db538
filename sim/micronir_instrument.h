// A simulated MicroNIR near-infrared spectrometer on a pseudo-terminal: it answers the link's
// text commands from a thread of its own and sends spectra as little-endian single floats.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veridan::sim {

// The range the simulated instrument reports: 908..1676 nm, one pixel per nm.
inline constexpr int kMicroNirMinWl = 908;
inline constexpr int kMicroNirMaxWl = 1676;

// What the instrument sends for the wavelength `nm`: a broad lamp band with a water
// absorption dip, 20000 · exp(−((λ − 1250)/350)²) · (1 − 0.4 · exp(−((λ − 1450)/30)²)).
float MicroNirSignal(double nm);

class MicroNirInstrument {
 public:
  // Opens the pseudo-terminal. Faults: "no-answer" (silent), "garbled" (every reply is
  // noise), "short-frame" (a spectrum message that stops part-way and never ends), "babble"
  // (after a measurement request, text without line ends, without end).
  explicit MicroNirInstrument(std::string fault = {});
  ~MicroNirInstrument();
  MicroNirInstrument(const MicroNirInstrument&) = delete;
  MicroNirInstrument& operator=(const MicroNirInstrument&) = delete;

  const std::string& Path() const { return path_; }
  // Commands received, without their line ends (the wavelength table is counted instead).
  std::vector<std::string> Commands() const;
  int TableEntries() const { return tableEntries_; }
  // Table entries whose wavelength is not the minimum plus the entry number.
  int TableErrors() const { return tableErrors_; }
  std::uint64_t SpectraSent() const { return spectra_; }

 private:
  void Run();
  void Answer(const std::string& command);
  void SendText(const std::string& text);

  std::string fault_;
  std::string path_;
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> running_{false};
  std::atomic<bool> babbling_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> commands_;
  std::string pending_;
  std::atomic<int> tableEntries_{0}, tableErrors_{0};
  std::atomic<std::uint64_t> spectra_{0};
  double readyAtMs_ = -1;
};

// The MicroNIR simulator when one is selected (KVD_SIM, else the settings' [Simulator]
// Scene), with the fault of KVD_SIM_FAULT or else the settings' [Simulator] Fault; null
// when no simulator is selected.
std::unique_ptr<MicroNirInstrument> StartMicroNirSimulator(const std::string& settingsScene,
                                                           const std::string& settingsFault);

}  // namespace veridan::sim
