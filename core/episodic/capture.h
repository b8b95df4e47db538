// Episodic capture: the set-up questions, the per-scan step that appends each channel's
// processed spectrum to its own file, the operator's prompt window and the stops.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/acquisition/acquisition.h"
#include "core/episodic/episode_file.h"

namespace veridan::episodic {

// The operator window "Episodic capture prompt": shown modally while a capture with the
// operator prompt runs; its buttons call the capture's Button1Click / Button2Click.
class OperatorWindow {
 public:
  virtual ~OperatorWindow() = default;
  // Shows the window modally; returns when it closes.
  virtual void ShowModal() = 0;
  // Green: waiting for "Save Next Sample"; red: the next episode is due.
  virtual void SetWaiting(bool waiting) = 0;
  // Closes the window (with OK).
  virtual void Close() = 0;
};

struct CaptureState {
  bool OperatorPromptOn = false;
  bool OperatorGo = false;
  int EpisodeCounter = 0;
  // Wall time of the first episode (days since 30 Dec 1899) and the monotonic clock then.
  double EpisodeStartTime = 0;
  std::int64_t EpisodeStartMs = 0;
  std::string EpisodeBaseName;
  std::array<EpisodeWriter, kMaxChannels + 1> Files;  // 1..8
  Record Buffer{};
  // Text drawn for the episode counter (channel 1), for windows that show it.
  std::string CounterText;
};

class EpisodicCapture : public acquisition::EpisodeHooks {
 public:
  EpisodicCapture() = default;
  explicit EpisodicCapture(acquisition::Acquisition& acq) : acq_(&acq) {}
  // The engine is built after its ports; the capture learns it afterwards.
  void Bind(acquisition::Acquisition& acq) { acq_ = &acq; }

  // Setup > "&Episodic data capture".
  void Episodicdatacapture1Click();
  void EpisodeStep(state::Context& ctx, int channel) override;
  // Starts a capture without questions (headless runs): `episodes` 33 or 129 read a FIFO burst.
  // False, with the reason in `error`, when a channel's file cannot be created.
  bool StartCapture(int episodes, int delayMs, const std::filesystem::path& chosen,
                    std::string& error);
  // Operator window: "Save Next Sample" and "Exit ".
  void Button1Click();
  void Button2Click();

  CaptureState s;
  OperatorWindow* operatorWindow = nullptr;
  // Draws the running episode number at the top right of the graph; may be null.
  std::function<void(const std::string&)> drawCounter;

 private:
  // Asks an integer; nullopt when cancelled.
  std::optional<long long> AskInteger(const std::string& caption, const std::string& prompt);
  bool PrepareFifoBurst();
  // Creates every channel's file from the chosen name; false (all closed) on failure.
  bool CreateFiles(std::filesystem::path chosen, std::string& failed);
  void StopAll(int left);
  acquisition::Acquisition* acq_ = nullptr;
};

// Elapsed time written for an episode: in a FIFO burst the frame number times the integration
// time, otherwise the milliseconds since the first episode by the monotonic clock.
double EpisodeElapsedMs(bool fifoBurst, int episodeCounter, int integrationMs, std::int64_t startMs,
                        std::int64_t nowMs);

}  // namespace veridan::episodic
