/*
 * Runs an episodic capture: it sets up the counts, delay and files, then writes one record per
 * channel and episode until the counts reach zero. Set-up goes through the menu handler or
 * StartCapture; both open the files before they set EpisodicActive. After that EpisodeStep is
 * called with a channel number, appends the work spectrum to that channel's file and counts
 * EpisodesLeft down. Channel 1 also advances the shared episode counter and arms the pause or
 * operator prompt before the next round. The operator buttons steer the steps through OperatorGo
 * and EpisodesLeft.
 */
#include "core/episodic/capture.h"

#include <algorithm>
#include <cmath>

#include "common/number_format.h"

namespace veridan::episodic {
namespace {

using platform::DialogResult;
using platform::MessageKind;

// Keeps the count within 1..kMaxChannels, so it can bound loops over the per-channel arrays.
int ChannelTotal(const state::InstrumentState& st) {
  return std::clamp(st.ChannelCount, 1, kMaxChannels);
}

}  // namespace

double EpisodeElapsedMs(bool fifoBurst, int episodeCounter, int integrationMs, std::int64_t startMs,
                        std::int64_t nowMs) {
  // Frame 5 at 20 ms gives 100 ms; the clock is not used, as burst frames are read out after they
  // were taken.
  if (fifoBurst) return static_cast<double>(episodeCounter) * integrationMs;
  // The full difference, not its time of day: a capture longer than a day keeps counting.
  return static_cast<double>(std::max<std::int64_t>(0, nowMs - startMs));
}

// The upper limit of 2000000000 fits an int, so an accepted count can be narrowed later without
// overflow.
std::optional<long long> EpisodicCapture::AskInteger(const std::string& caption,
                                                     const std::string& prompt) {
  // A negative count or delay would leave a capture running that never writes or ends.
  return platform::AskInteger(acq_->ctx.dialogs, caption, prompt, "0",
                              [](long long v) { return v >= 0 && v <= 2000000000LL; });
}

// Asks for count, delay, display options and file name, then for a final confirmation. A capture
// becomes active only after Yes; a cancelled question leaves it inactive.
void EpisodicCapture::Episodicdatacapture1Click() {
  auto& acq = *acq_;
  auto& st = acq.st;
  auto& cycle = acq.cycle;
  auto& dialogs = acq.ctx.dialogs;
  const int channels = ChannelTotal(st);
  if (cycle.EpisodicActive) return;  // one capture at a time: its files are still open
  if (channels >= 2 && !st.Multigraph) {
    dialogs.ShowWarning("Multi-Graph view required to capture all" + std::to_string(channels) +
                        "\ractive channels simultaneously...");
    return;
  }
  acq.files.PlotSuppressed = false;
  cycle.EpisodeCount = 0;
  cycle.EpisodeDelayMs = 0;

  const int current = std::clamp(st.CurrentChannel, 1, kMaxChannels);
  // The current channel's level decides the burst offer: from 1 the caption names 33, and above 1
  // an entered 33 becomes 129 further down.
  const int fifoLevel = st.Gain.GainTableKind[current];
  const std::string caption =
      std::string("# of Episodes (1=loop") + (fifoLevel >= 1 ? " 33=BLASTtoFIFO)" : ")");
  const auto count = AskInteger(caption, "0");
  if (!count) return;
  long long episodes = *count;
  if (episodes != 0 && episodes != 33) {
    // An entered 1 means loop here, whereas StartCapture takes 1 as a single episode.
    if (episodes == 1) episodes = kLoopForever;
    const auto minutes = AskInteger("Select delay between Episodes", "minutes");
    if (!minutes) return;
    const auto millis = AskInteger("Select delay between Episodes", "milliseconds");
    if (!millis) return;
    // 2 minutes and 500 milliseconds give 120500 ms. The sum is formed in 64 bits and capped
    // before it is narrowed to int.
    const long long delay = *minutes * 60000LL + *millis;
    cycle.EpisodeDelayMs = static_cast<int>(std::min<long long>(delay, 2000000000LL));
    s.OperatorPromptOn = false;
    const auto yesNo = [&](const std::string& text) {
      return dialogs.Message(MessageKind::Confirmation, "", text, platform::kYes | platform::kNo) ==
             DialogResult::Yes;
    };
    // The operator prompt is offered only without a delay, and hiding the graph only for delays
    // under 10 ms without the prompt.
    if (cycle.EpisodeDelayMs == 0)
      s.OperatorPromptOn = yesNo("Enable operator prompt before each capture ?");
    if (cycle.EpisodeDelayMs < 10 && !s.OperatorPromptOn)
      acq.files.PlotSuppressed = yesNo("Suppress graph display ?");
  }
  if (episodes == 33 && fifoLevel > 1) episodes = 129;
  const bool burst = episodes == 33 || episodes == 129;
  if (burst && st.IntegrationMs > 42) {
    dialogs.ShowWarning("Set faster TIME (1..42ms)");
    return;
  }
  // A count of 0 passes the questions above by and ends here, before any file is chosen.
  if (episodes == 0) return;
  cycle.EpisodeCount = static_cast<int>(episodes);
  // Unused channels get 0, so they neither write nor hold up the check for the last finished
  // channel.
  for (int ch = 1; ch <= kMaxChannels; ++ch)
    cycle.EpisodesLeft[ch] = ch <= channels ? cycle.EpisodeCount : 0;

  auto chosen =
      dialogs.SaveFile("Save Episodic spectra to file...", {}, "Tessaro Episodic spectra (*.EP*)");
  if (!chosen) {
    acq.files.PlotSuppressed = false;
    return;
  }
  std::string failedFile;
  if (!CreateFiles(*chosen, failedFile)) {
    cycle.EpisodesLeft = {};
    dialogs.ShowError("Episodic file save problem...\r\r" + failedFile);
    return;
  }
  // The wish to hide the graph is set aside while the confirmation is open and restored only after
  // Yes.
  const bool suppress = acq.files.PlotSuppressed;
  acq.files.PlotSuppressed = false;
  s.EpisodeCounter = 0;

  std::string start = " ";
  if (burst) {
    PrepareFifoBurst();
    start = "Enable external trigger/flash capture...\r\r";
  } else if (cycle.EpisodeCount == kLoopForever) {
    start = "Click on dark light bulb to STOP...\r\r";
  }
  const auto answer = dialogs.Message(
      MessageKind::Confirmation, "",
      start + std::to_string(channels) + "  Episodic channels opened.\rReady to start...",
      platform::kYes | platform::kCancel);
  if (answer != DialogResult::Yes) {
    acq.files.PlotSuppressed = false;
    for (auto& f : s.Files) f.Abandon();  // an earlier capture under the name stays
    // PrepareFifoBurst leaves the scan cycle held, so a refusal has to release it here.
    if (burst) st.ScanBusy = false;
    cycle.EpisodesLeft = {};
    return;
  }
  acq.files.PlotSuppressed = suppress;
  cycle.EpisodicActive = true;
  if (burst) {
    // The FIFO is started and FifoBurst set before the scan cycle is released, so the next scan
    // already finds burst mode.
    if (acq.ctx.device) acq.ctx.device->Fifo();
    cycle.FifoBurst = true;
    st.ScanBusy = false;
  }
  if (s.OperatorPromptOn && operatorWindow) {
    // EpisodeStep writes nothing until Button1Click sets this. Both calls come before ShowModal,
    // which returns only when the window closes.
    s.OperatorGo = false;
    operatorWindow->SetWaiting(true);
    operatorWindow->ShowModal();
  }
}

// "run" becomes "run.EP" and yields run.EP1, run.EP2 and so on; picking "run.EP3" leads to the
// same set because the channel digit is dropped.
bool EpisodicCapture::CreateFiles(std::filesystem::path chosen, std::string& failed) {
  if (!chosen.has_extension()) chosen.replace_extension(".EP");
  s.EpisodeBaseName = EpisodeBaseName(chosen.string());
  for (int ch = 1; ch <= ChannelTotal(acq_->st); ++ch) {
    const auto path = EpisodeFileName(s.EpisodeBaseName, ch);
    if (!s.Files[static_cast<std::size_t>(ch)].Create(path)) {
      failed = s.Files[static_cast<std::size_t>(ch)].Error();
      // One failure gives up the files already opened too, so no partial set of channels is left
      // open.
      for (auto& f : s.Files) f.Abandon();
      return false;
    }
  }
  return true;
}

// Follows the menu handler's order without its dialogs: counts, files, burst preparation, then the
// active flag. It refuses a count below 1 or a second capture before touching any state.
bool EpisodicCapture::StartCapture(int episodes, int delayMs, const std::filesystem::path& chosen,
                                   std::string& error) {
  auto& acq = *acq_;
  auto& cycle = acq.cycle;
  if (cycle.EpisodicActive || episodes < 1) {
    error = cycle.EpisodicActive ? "a capture is running" : "no episodes asked for";
    return false;
  }
  const bool burst = episodes == 33 || episodes == 129;
  cycle.EpisodeCount = episodes;
  cycle.EpisodeDelayMs = burst ? 0 : std::max(delayMs, 0);
  s.OperatorPromptOn = false;
  const int channels = ChannelTotal(acq.st);
  for (int ch = 1; ch <= kMaxChannels; ++ch) cycle.EpisodesLeft[ch] = ch <= channels ? episodes : 0;
  std::string failed;
  if (!CreateFiles(chosen, failed)) {
    cycle.EpisodesLeft = {};
    error = "cannot create " + failed;
    return false;
  }
  s.EpisodeCounter = 0;
  if (burst) PrepareFifoBurst();
  cycle.EpisodicActive = true;
  if (burst) {
    if (acq.ctx.device) acq.ctx.device->Fifo();
    cycle.FifoBurst = true;
    acq.st.ScanBusy = false;
  }
  return true;
}

// Holds the scan cycle and polls the current channel until a scan is ready; the callers release
// the cycle. On failure or without a device it shows an error and returns false.
bool EpisodicCapture::PrepareFifoBurst() {
  auto& acq = *acq_;
  auto& st = acq.st;
  state::AcquireScanBusy(acq.ctx);
  bool ready = false;
  if (acq.ctx.device) {
    // More channels mean fewer tries: one channel polls 18 times (2 to 19), eight poll 11 times (9
    // to 19), with one integration time between tries.
    for (int polls = ChannelTotal(st) + 1; polls < 20; ++polls) {
      const float* spectrum = nullptr;
      if (acq.ctx.device->Scan(std::clamp(st.CurrentChannel, 1, kMaxChannels), &spectrum) ==
          platform::kScanReady) {
        ready = true;
        break;
      }
      acq.ctx.clock.Wait(st.IntegrationMs);
    }
  }
  if (!ready) acq.ctx.dialogs.ShowError("Scan failed");
  if (acq.ctx.device) {
    acq.ctx.device->New(2, 0, 0, 0);
    acq.ctx.device->New(2, 0, 0, 0);
  }
  return ready;
}

// With 1, channels still running take one more episode and then end through EpisodeStep, which
// closes their files; finished channels stay at 0. With 0, all are cleared.
void EpisodicCapture::StopAll(int left) {
  for (int ch = 1; ch <= kMaxChannels; ++ch)
    if (acq_->cycle.EpisodesLeft[ch] > 0 || left == 0) acq_->cycle.EpisodesLeft[ch] = left;
}

// Writes one record for a channel, then handles a write failure, the end of the capture or the
// wait for the next episode. Unbound captures and channels out of range are ignored.
void EpisodicCapture::EpisodeStep(state::Context& ctx, int ch) {
  if (!acq_ || ch < 1 || ch > kMaxChannels) return;
  auto& acq = *acq_;
  auto& st = acq.st;
  auto& cycle = acq.cycle;
  if (s.OperatorPromptOn && !s.OperatorGo) return;
  bool failed = false;
  if (cycle.EpisodesLeft[ch] >= 1) {
    Record& r = s.Buffer;
    // Works on a copy, because the header or elapsed time overwrites leading values that the work
    // spectrum must keep.
    r = *st.WorkSpectrum;
    // The counter moves only when channel 1 writes, so a channel's header depends on its step
    // coming before channel 1's first write.
    if (s.EpisodeCounter == 0) {
      EpisodeHeader h;
      // A burst header holds one less than the count: 32 for 33, 128 for 129.
      h.episodeCount = cycle.FifoBurst ? cycle.EpisodeCount - 1 : cycle.EpisodeCount;
      h.mode = st.MeasurementMode;
      h.delayMs = cycle.EpisodeDelayMs;
      s.EpisodeStartTime = DaysSince1899(ctx.clock.Now());
      s.EpisodeStartMs = ctx.clock.MonotonicMs();
      // A float near 45000 days resolves 1/256 day, about 5.6 minutes; the state keeps the double.
      h.startDays = static_cast<float>(s.EpisodeStartTime);
      h.coefficients = st.Wavelength.Coefficients[ch];
      FillHeader(r, h);
    } else {
      r[0] =
          static_cast<float>(EpisodeElapsedMs(cycle.FifoBurst, s.EpisodeCounter, st.IntegrationMs,
                                              s.EpisodeStartMs, ctx.clock.MonotonicMs()));
    }
    const bool written = s.Files[static_cast<std::size_t>(ch)].Append(r);
    if (ch == 1) {
      ++s.EpisodeCounter;
      s.CounterText = std::to_string(s.EpisodeCounter);
      if (drawCounter) drawCounter(s.CounterText);
    }
    if (!written) {
      failed = true;
      // Keeps the scan cycle busy while the error message is open; it is released after the
      // counts, files and flags are reset.
      st.ScanBusy = true;
      ctx.dialogs.Beep();
      ctx.dialogs.ShowError("Episodic file save problem...\r\r" +
                            s.Files[static_cast<std::size_t>(ch)].Error());
      // A new capture keeps its whole records; one onto an earlier capture's name is given up,
      // and the earlier capture stays as it was.
      for (int c = 1; c <= kMaxChannels; ++c) {
        cycle.EpisodesLeft[c] = 0;
        s.Files[static_cast<std::size_t>(c)].Abandon();
      }
      cycle.EpisodicActive = false;
      cycle.DelayRunning = false;
      s.OperatorPromptOn = false;
      acq.files.PlotSuppressed = false;
      if (cycle.FifoBurst) {
        cycle.FifoBurst = false;
        if (ctx.device) ctx.device->New(2, 248, 0, 0);
      }
      st.ScanBusy = false;
      if (operatorWindow) operatorWindow->Close();
      return;
    }
    --cycle.EpisodesLeft[ch];
    if (cycle.EpisodesLeft[ch] == 0) {
      // Closing here gives a capture that replaces an earlier one its final name.
      s.Files[static_cast<std::size_t>(ch)].Close();
      bool any = false;
      // Channels finish one by one; only the last one ends the capture and reports it.
      for (int c = 1; c <= kMaxChannels; ++c) any = any || cycle.EpisodesLeft[c] > 0;
      if (!any) {
        cycle.EpisodicActive = false;
        s.OperatorPromptOn = false;
        acq.files.PlotSuppressed = false;
        ctx.dialogs.Beep();
        if (operatorWindow) operatorWindow->Close();
        ctx.dialogs.ShowInformation("Episode completed.");
        return;
      }
    }
  }
  // Channel 1 belongs to every capture, so it alone arms the wait, once per round.
  if (ch == 1 && !failed && cycle.EpisodesLeft[1] > 0) {
    if (s.OperatorPromptOn) {
      // Holds back further steps of all channels until the operator releases the next episode.
      s.OperatorGo = false;
      if (operatorWindow) operatorWindow->SetWaiting(true);
    } else {
      cycle.DelayElapsedMs = 0;
      cycle.DelayRunning = true;
    }
  }
}

void EpisodicCapture::Button1Click() {
  acq_->ctx.dialogs.Beep();
  if (operatorWindow) operatorWindow->SetWaiting(false);
  s.OperatorGo = true;
}

// Ends the capture through one last episode instead of closing the files here, so EpisodeStep does
// the closing and reporting.
void EpisodicCapture::Button2Click() {
  auto& acq = *acq_;
  StopAll(1);
  acq.files.PlotSuppressed = false;
  acq.st.OpticalTriggerMode = false;
  // A pause in progress holds the scan cycle busy; ending it must free the cycle too.
  if (acq.cycle.DelayRunning) acq.st.ScanBusy = false;
  acq.cycle.DelayRunning = false;
  // Lets that last episode pass the prompt check at the top of EpisodeStep.
  s.OperatorGo = true;
  if (operatorWindow) operatorWindow->Close();
}

}  // namespace veridan::episodic
