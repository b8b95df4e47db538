// One scan-timer tick and the channel selection command.
#include "core/acquisition/scan_cycle.h"

#include <algorithm>
#include <exception>

#include "common/number_format.h"
#include "core/acquisition/processing.h"
#include "core/acquisition/startup.h"
#include "core/files/dark_ref_memory.h"
#include "core/files/spectrum_file.h"
#include "core/instrument/wavelength.h"
#include "core/platform/paths.h"

namespace veridan::acquisition {

using platform::DialogResult;
using platform::MessageKind;

namespace {

// Carries out a scan-timer tick, from choosing the channel to drawing the result and feeding the
// application windows. DoScan guards entry and sets ScanBusy, then ScanSequence reads a spectrum,
// hands it to pending dark or reference captures, has it processed and passes it to
// DisplayAndResults. ScanBusy acts as the lock between ticks: a normal end clears it, while a
// snapshot or an ignored time-out leaves it set so that later ticks do not scan. DisplayAndResults
// advances NextChannel and ChooseChannel wraps it on the following pass, so the two must stay in
// step. Traces held back during continuous acquisition are drawn later by FlushPendingTrace. Once
// an outcome is Shutdown the spectrum stores are freed, so callers return at once.
bool ValidChannel(int ch) {
  return ch >= 1 && ch <= kMaxChannels;
}

// Last channel of the rotation: multiplexer positions when switched in, else the configured
// channels; never beyond the eight channel rows.
int RotationEnd(const state::InstrumentState& st) {
  // Multiplexer positions are numbered after the Base channels: Base 1 with 4 positions gives 5 as
  // the last channel. The clamp turns a count of 0 into 1, so a capture still completes after one
  // spectrum.
  const int end = st.Mux.Active ? st.Mux.Chans + st.Mux.Base : st.ChannelCount;
  return std::clamp(end, 1, kMaxChannels);
}

// "Dark stored for channel 1", or for the whole rotation when several channels took part.
std::string CaptureNotice(const char* what, const state::InstrumentState& st, int channel) {
  const int last = RotationEnd(st);
  if (last > 1) return std::string(what) + " stored for channels 1.." + std::to_string(last);
  return std::string(what) + " stored for channel " + std::to_string(channel);
}

// Makes NextChannel the current channel. Single-graph operation acts on a difference between the
// two, which is how Channel1Click hands over a selection. Multi-graph operation relies on
// DisplayAndResults having raised NextChannel, and wraps it here.
void ChooseChannel(Acquisition& acq) {
  auto& st = acq.st;
  if (!st.Multigraph) {
    if (st.CurrentChannel != st.NextChannel) {
      st.CurrentChannel = st.NextChannel;
      acq.ctx.Repaint();
      if (st.Mux.Active) {
        st.Mux.Position = st.NextChannel - st.Mux.Base;
        acq.SwitchMux(st.Mux.Position, false);
      }
    }
  } else if (st.Mux.Active) {
    if (st.CurrentChannel != st.NextChannel) {
      // With Base 0 and 4 positions, NextChannel 5 is past the end and restarts the rotation at
      // channel 1, position 1.
      if (st.NextChannel > RotationEnd(st)) st.NextChannel = 1;
      st.CurrentChannel = st.NextChannel;
      st.Mux.Position = st.NextChannel - st.Mux.Base;
      if (st.Mux.Position > st.Mux.Chans) st.Mux.Position = 1;
      // While Hold is set the position is still counted on, but the multiplexer is not switched;
      // ServeCaptures clears Hold when the dark capture is complete.
      if (!st.Mux.Hold) acq.SwitchMux(st.Mux.Position, false);
    }
  } else {
    if (st.NextChannel > std::clamp(st.ChannelCount, 1, kMaxChannels)) st.NextChannel = 1;
    st.CurrentChannel = st.NextChannel;
  }
  // Channel numbers beyond the eight rows never index a store.
  if (!ValidChannel(st.CurrentChannel)) {
    // Both are reset together; leaving NextChannel out of range would bring the bad number back on
    // the next pass.
    st.CurrentChannel = 1;
    st.NextChannel = 1;
  }
}

// ShutdownProgram frees the stores, so a caller must return Outcome::Shutdown and leave the
// spectra alone afterwards.
void FatalLibraryError(Acquisition& acq, int result) {
  acq.ctx.dialogs.ShowError("Veridan KVDLL error " + std::to_string(result) + "\r\r" +
                            "Check driver via Device Manager.");
  acq.st.DeviceOpen = false;
  ShutdownProgram(acq);
}

// Nothing from the unit this poll: past the silence limit the status line says so.
void NoteNoAnswer(Acquisition& acq, int ch) {
  auto& cycle = acq.cycle;
  const auto now = acq.ctx.clock.MonotonicMs();
  if (cycle.LastAnswerMs[ch] == 0) cycle.LastAnswerMs[ch] = now;
  // A unit waiting for its trigger is not away.
  if (acq.controls.ExternalTriggerOn || acq.st.OpticalTriggerMode) return;
  if (cycle.NotAnswering[ch] || now - cycle.LastAnswerMs[ch] <= SilenceLimitMs(acq.st)) return;
  cycle.NotAnswering[ch] = true;
  acq.display().UpdateStatusLine();
}

void NoteAnswer(Acquisition& acq, int ch) {
  auto& cycle = acq.cycle;
  const auto now = acq.ctx.clock.MonotonicMs();
  cycle.LastAnswerMs[ch] = now;
  if (!cycle.NotAnswering[ch]) return;
  cycle.NotAnswering[ch] = false;
  cycle.AnsweringAgainChannel = ch;
  cycle.AnsweringAgainUntilMs = now + kAnsweringAgainMs;
  acq.display().UpdateStatusLine();
}

// EndTickBusy differs from EndTick in that ScanBusy stays set, which keeps DoScan from reading
// until something such as Channel1Click clears it.
enum class Outcome { Continue, EndTick, EndTickBusy, Shutdown };

// More than three consecutive time-outs: ask whether to retry or to stop looking.
Outcome TimeoutQuestion(Acquisition& acq) {
  auto& st = acq.st;
  std::string text = "Scan Timeout";
  if (st.ChannelCount > 1) {
    text += " on chan " + std::to_string(st.CurrentChannel) + "\r\r" +
            std::to_string(st.ChannelCount) + " channels setup";
  }
  // The timer is stopped so that no tick arrives while the question is open.
  acq.SetTimerEnabled(false);
  const auto answer =
      acq.ctx.dialogs.Message(MessageKind::Error, "", text, platform::kRetry | platform::kIgnore);
  // The program may have been shut down while the question was open; the timer must then stay off
  // because the stores are gone.
  if (st.ShuttingDown) return Outcome::Shutdown;
  acq.SetTimerEnabled(true);
  if (answer == DialogResult::Retry) {
    // Retry sends the integration time again but keeps the time-out count, so a further time-out
    // on this channel asks again at once. A completed scan sets the count back to 0.
    if (acq.ctx.device) acq.ctx.device->Rate(st.IntegrationMs);
    return Outcome::EndTick;
  }
  if (answer == DialogResult::Ignore) {
    if (!st.DisplayFrozen) acq.display().Snapshot();
    return Outcome::EndTickBusy;
  }
  // An answer that is neither Retry nor Ignore ends the program and is reported as library error
  // 2.
  FatalLibraryError(acq, 2);
  return Outcome::Shutdown;
}

void WriteCaptureFile(Acquisition& acq, const char* prefix, const Spectrum& row) {
  // The row is stored whatever happens to its file; a file that cannot be written is named
  // with its cause, and scanning goes on (it is no interface problem). The file is written in
  // the layout the start-up reads, so a crash before the shutdown loses nothing.
  try {
    files::WriteDarkRefRow(acq.ctx, prefix, acq.st.CurrentChannel, row);
    files::PlayCompletionSound(acq.ctx, &acq.fileHost());
  } catch (const std::exception& e) {
    acq.ctx.dialogs.ShowError(e.what());
  }
}

void ServeCaptures(Acquisition& acq) {
  auto& st = acq.st;
  const int ch = st.CurrentChannel;
  if (st.DarkCapturePending) {
    st.DarkSpectra[ch] = st.RawSpectrum;
    st.DarkMemoryKept[ch] = false;
    ++st.CaptureCounter;
    if (st.CaptureCounter >= RotationEnd(st)) {
      st.DarkCapturePending = false;
      st.CaptureCounter = 0;
      acq.program().Notify(CaptureNotice("Dark", st, ch));
      if (st.Mux.Active) {
        acq.SwitchMux(st.Mux.ReturnPosition, false);
        st.Mux.Hold = false;
      }
    }
    WriteCaptureFile(acq, "KVDark", st.DarkSpectra[ch]);
  }
  if (st.ReferenceCapturePending) {
    st.ReferenceSpectra[ch] = st.RawSpectrum;
    st.ReferenceMemoryKept[ch] = false;
    ++st.CaptureCounter;
    if (st.CaptureCounter >= RotationEnd(st)) {
      st.ReferenceCapturePending = false;
      st.CaptureCounter = 0;
      acq.program().Notify(CaptureNotice("Reference", st, ch));
    }
    WriteCaptureFile(acq, "KVRef", st.ReferenceSpectra[ch]);
  }
}

void StartupPhaseStep(Acquisition& acq) {
  auto& st = acq.st;
  // Counted even after the start-up phase, as the increment comes before the early return.
  ++st.ScanCount;
  if (!st.StartupPhase) return;
  // The library settles after opening; settings are re-sent a few times.
  if (st.ScanCount % 5 == 0 && !st.MiniNIR && acq.ctx.device) {
    acq.ctx.device->Update(st.ScansToAverage, st.BoxcarLevel, st.TempCompensation);
  }
  // Activation waits for the second scan. The positions are stepped through first, and the last
  // call selects the position in use, so that call has to come after the loop.
  if (st.ScanCount == 2 && st.Mux.Enabled) {
    st.Mux.Active = true;
    for (int p = 1; p <= st.Mux.Chans; ++p) acq.SwitchMux(p, true);
    acq.SwitchMux(st.Mux.Position, false);
  }
  if (st.ScanCount == 20) {
    st.StartupPhase = false;
    // 0.25 has an exact binary form, so comparing with == works for a coefficient stored as 0.25.
    if (st.Wavelength.Coefficients[1].C1 == 0.25) {
      acq.ctx.dialogs.ShowWarning("Setup => Unit calibration coefficients");
    }
  }
}

// Blanks the pixels outside a channel's start and end wavelengths; a limit of 0 or less means no
// cut on that side. With the start at pixel 100 and the end at pixel 1800, pixels 0 to 100 and
// 1800 to the last become 0, the limit pixels included.
void ApplyMultigraphCutoffs(Acquisition& acq, Spectrum& work) {
  auto& st = acq.st;
  const int ch = st.CurrentChannel;
  if (st.MultigraphStartNm[ch] > 0) {
    const int px =
        instrument::WavelengthPixel(st, ch, static_cast<float>(st.MultigraphStartNm[ch]));
    // The bound keeps a wavelength beyond the detector from writing past the row; a negative pixel
    // clears nothing.
    for (int i = 0; i <= std::min(px, kLastPixel); ++i) work[i] = 0;
  }
  if (st.MultigraphEndNm[ch] > 0) {
    const int px = instrument::WavelengthPixel(st, ch, static_cast<float>(st.MultigraphEndNm[ch]));
    // A negative pixel is raised to 0, so an end limit below the detector's range blanks the whole
    // row.
    for (int i = std::max(px, 0); i <= kLastPixel; ++i) work[i] = 0;
  }
}

void DisplayAndResults(Acquisition& acq, Spectrum& work) {
  auto& st = acq.st;
  const int ch = st.CurrentChannel;
  const int mode = st.MeasurementMode;
  // The mode is used as an index into YMaxByMode, so it is checked first; index 0 is not used
  // here.
  const bool modeIndexed = mode >= 1 && mode < static_cast<int>(st.YMaxByMode.size());
  // Automatic growth is judged on channel 1, and a mode with its own stored maximum keeps that
  // scale.
  if (ch == 1 && modeIndexed && st.YMaxByMode[mode] == 0) {
    const double largest = acq.display().LargestDisplayedValue(work);
    // The scale is raised here and not lowered, so a weaker spectrum does not make the axis jump.
    if (largest > st.YFullScale && !st.YScaleLocked) {
      st.YFullScale = largest;
      st.AutoScaleOn = true;
      st.AutoScaleRequest = false;
      acq.ctx.Repaint();
      acq.display().DrawAutoGrowthMark();
    }
  }
  // The library slot is filled before the cut-offs are applied, so it keeps the full spectrum
  // while the channel's stored and drawn trace is cut.
  if (st.Multigraph && st.SpectralIdMode && !acq.applications().SpectralIdLibraryFrozen() &&
      st.LibrarySlots[ch]) {
    *st.LibrarySlots[ch] = work;
  }
  if (st.Multigraph) ApplyMultigraphCutoffs(acq, work);
  *st.ChannelSpectra[ch] = work;
  auto& cycle = acq.cycle;
  const std::int64_t now = acq.ctx.clock.MonotonicMs();
  // The screen's frame timer draws the newest spectrum (FlushPendingTrace); a trace it has not
  // drawn for two frames (the first one, one that went quiet) is drawn at once.
  if (st.ContinuousAcquisition && now - cycle.LastDrawMs[ch] < 2 * cycle.DrawIntervalMs) {
    cycle.DrawPending[ch] = true;
    acq.display().ResampleTrace();
  } else {
    acq.display().PlotTrace(work);
    cycle.LastDrawMs[ch] = now;
    cycle.DrawPending[ch] = false;
    ++cycle.Drawn[ch];
  }
  if (acq.processing.WaveRatioOn) {
    acq.applications().WaveRatioReadout();
    acq.radiometry().WaveRatioReadout(acq.ctx);
  }
  FeedApplications(acq);
  // May go one past the last channel; ChooseChannel brings it back to 1. It is raised last so that
  // the steps above still see the old pair of numbers.
  if (st.Multigraph) ++st.NextChannel;
}

// The MicroNIR's exchange and averaging: true when RawSpectrum holds the spectrum to take over.
bool MicroNirScan(Acquisition& acq) {
  auto& st = acq.st;
  auto* link = acq.microNir();
  // No link or no finished exchange counts as no spectrum, and the tick ends without touching the
  // running sum.
  if (!link || !link->Exchange()) return false;
  auto& m = st.MicroNir;
  if (st.ScansToAverage < 2) {
    // An integration time of 4 ms gives a scale of 2.0. Times outside 1 to 10 ms keep the previous
    // scale, and so does averaging.
    if (st.IntegrationMs >= 1 && st.IntegrationMs <= 10) m.Scale = st.IntegrationMs * 0.5f;
    return true;
  }
  // The running sum stays in WorkSpectrum from tick to tick, so code that borrows that buffer
  // between ticks has to put its content back, as FlushPendingTrace does in multi-graph operation.
  Spectrum& sum = *st.WorkSpectrum;
  if (m.AverageCount == 0) sum.fill(0.0f);
  for (int i = 0; i <= kLastPixel; ++i) sum[i] += st.RawSpectrum[i];
  // With 4 scans to average, the first three calls return false and the fourth divides the sum by
  // 4.
  if (++m.AverageCount < st.ScansToAverage) return false;
  m.AverageCount = 0;
  // The average is what the take-over scales, so averaging has an effect.
  for (int i = 0; i <= kLastPixel; ++i) {
    st.RawSpectrum[i] = sum[i] / static_cast<float>(st.ScansToAverage);
  }
  return true;
}

// Continuous acquisition: the units keep exposing between ticks, so after the tick's own
// spectrum the same tick takes every spectrum already waiting, and in multi-graph operation,
// when the library keeps every unit exposing, polls each channel instead of waiting on one.
// Bounded, so units faster than the processing cannot hold the event loop.
Outcome ScanSequence(Acquisition& acq);
Outcome TakeWaitingSpectra(Acquisition& acq) {
  auto& st = acq.st;
  auto& cycle = acq.cycle;
  const bool everyChannel =
      st.Multigraph && !st.Mux.Active && acq.ctx.device && acq.ctx.device->ReadsAhead();
  const int channels = everyChannel ? std::clamp(st.ChannelCount, 1, kMaxChannels) : 1;
  // The spectra a unit's interface may hold read ahead, and one finishing, per unit.
  const int bound = 5 * channels;
  int idleInARow = 0;
  for (int taken = 0; taken < bound; ++taken) {
    if (st.ScanBusy || st.MiniNIR || cycle.FifoBurst || st.ShuttingDown) break;
    if (cycle.LastScanResult != platform::kScanReady) {
      if (!everyChannel || cycle.LastScanResult != platform::kScanPending) break;
      if (++idleInARow >= channels) break;
      ++st.NextChannel;  // this unit is still exposing: look at the next one
    } else {
      idleInARow = 0;
    }
    st.ScanBusy = true;
    if (ScanSequence(acq) == Outcome::Shutdown) return Outcome::Shutdown;
  }
  return Outcome::EndTick;
}

// Steps 9 to 21 of a tick; ScanBusy is set on entry.
Outcome ScanSequence(Acquisition& acq) {
  auto& st = acq.st;
  auto& cycle = acq.cycle;
  for (;;) {
    ChooseChannel(acq);
    const int ch = st.CurrentChannel;
    const int readChannel = (st.Mux.Active && ch > st.Mux.Base) ? st.Mux.Base + 1 : ch;
    const float* library = nullptr;
    if (st.MiniNIR && !MicroNirScan(acq)) {
      ++st.IdleTicks;
      st.ScanBusy = false;
      return Outcome::EndTick;
    }
    const int result = st.MiniNIR       ? platform::kScanReady
                       : acq.ctx.device ? acq.ctx.device->Scan(readChannel, &library)
                                        : platform::kScanNotInit;
    cycle.LastScanResult = result;
    if (result == platform::kScanPending) {
      NoteNoAnswer(acq, ch);
      if (st.IntegrationMs > 30) acq.display().DrawCursor();
      ++st.IdleTicks;
      st.ScanBusy = false;
      return Outcome::EndTick;
    }
    if (result == platform::kScanTimeout) {
      NoteNoAnswer(acq, ch);
      ++st.ChannelTimeouts[ch];
      if (st.ChannelTimeouts[ch] > 3) {
        const Outcome o = TimeoutQuestion(acq);
        if (o == Outcome::EndTick) {
          ++st.IdleTicks;
          st.ScanBusy = false;
        }
        return o;
      }
      ++st.IdleTicks;
      st.ScanBusy = false;
      return Outcome::EndTick;
    }
    if (result > 0) {
      FatalLibraryError(acq, result);
      return Outcome::Shutdown;
    }
    if (st.Mux.Active && st.Multigraph) acq.SwitchMux(st.Mux.Position, true);
    st.ChannelTimeouts[ch] = 0;
    NoteAnswer(acq, ch);
    st.ChannelHasData[ch] = true;
    ++cycle.Acquired[ch];

    if (!st.DisplayFrozen) {
      Spectrum& work = *st.WorkSpectrum;
      st.LibrarySpectrum = reinterpret_cast<const Spectrum*>(library);
      if (library) {
        if (st.Mod32Enabled) {
          for (int i = 0; i <= kLastPixel; ++i) {
            const float v = library[i] * 65534.0f / 65535.0f;
            work[i] = v;
            st.RawSpectrum[i] = v;
          }
        } else {
          std::copy(library, library + kSpectrumLength, work.begin());
          std::copy(library, library + kSpectrumLength, st.RawSpectrum.begin());
        }
      } else if (st.MiniNIR) {
        for (int i = 0; i <= kLastPixel; ++i) {
          if (st.Mod32Enabled) {
            st.RawSpectrum[i] = st.RawSpectrum[i] * 65534.0f / 65535.0f;
            work[i] = st.RawSpectrum[i];
          } else {
            work[i] = st.MicroNir.Scale * st.RawSpectrum[i];
          }
        }
      }
      if (st.SpectroBus == 2) {
        work[2049] = work[2050] = 0;
        st.RawSpectrum[2049] = st.RawSpectrum[2050] = 0;
      }
      // With continuous acquisition the first spectrum after a dark or reference request was
      // exposed before it; the capture takes the next one.
      const bool captureAsked = st.DarkCapturePending || st.ReferenceCapturePending;
      const bool staleForCapture =
          captureAsked && st.ContinuousAcquisition && !cycle.CaptureRequestSeen;
      cycle.CaptureRequestSeen = captureAsked;
      if (!staleForCapture) ServeCaptures(acq);
      StartupPhaseStep(acq);
      acq.processing.ProcessedThisTick = false;
      ProcessSpectrum(acq, work);
      if (acq.spectra()) acq.spectra()->OnProcessedSpectrum(acq.ctx, ch, work);
      if (cycle.EpisodicActive && acq.episodes()) acq.episodes()->EpisodeStep(acq.ctx, ch);
      if (cycle.FifoBurst) {
        --cycle.EpisodeCount;
        if (cycle.EpisodeCount > 1) continue;
        cycle.FifoBurst = false;
        if (acq.ctx.device) acq.ctx.device->New(2, 248, 0, 0);
      }
      if (!st.DisplayFrozen) DisplayAndResults(acq, work);
    }

    st.IdleTicks = 0;
    if (st.SnapshotOn) {
      st.SnapshotOn = false;
      return Outcome::EndTickBusy;
    }
    st.IdleTicks = 1;
    st.ScanBusy = false;
    return Outcome::EndTick;
  }
}

}  // namespace

void FeedApplications(Acquisition& acq) {
  auto& st = acq.st;
  auto& apps = acq.applications();
  const auto& active = st.ActiveApplications;
  const int mode = st.MeasurementMode;
  if (active.Colour) {
    if (mode == state::ModeTransmission) apps.DoColorCielab();
    if (mode == state::ModeRadiometric && !st.MmoleMode) apps.DoColorLight();
  }
  if (active.Chem) apps.DoChem();
  if (active.SpectralId) {
    if (st.RamanLaserNm > 0) {
      apps.DoSpecIdLibrarySearch();
    } else {
      apps.DoSpecIdLibs();
    }
  }
  // Outside the radiometric mode the monitor is still fed, to say it rates nothing.
  if (active.LightMonitor && apps.LightMonitorRunning() && !st.MmoleMode && !st.LuxMode) {
    apps.DoUVM();
  }
  if (active.Chemometric && apps.ChemometricModelLoaded()) apps.DoCM();
}

void FlushPendingTrace(Acquisition& acq) {
  auto& st = acq.st;
  auto& cycle = acq.cycle;
  const auto& pending = cycle.DrawPending;
  if (std::none_of(pending.begin(), pending.end(), [](bool p) { return p; })) return;
  if (st.ShuttingDown || !st.StoresAllocated()) return;
  // Pending marks are dropped, not kept, so no old trace appears when scanning resumes.
  if (st.DisplayFrozen || st.ScanBusy) {
    cycle.DrawPending.fill(false);
    return;
  }
  // Only the shown channel in single-graph operation; a channel left since is not drawn.
  const int current = st.CurrentChannel;
  const std::int64_t now = acq.ctx.clock.MonotonicMs();
  // Drawing a multi-graph trace resamples it into WorkSpectrum, which outside a tick holds the
  // last processed spectrum the commands read.
  static thread_local Spectrum saved;
  if (st.Multigraph) saved = *st.WorkSpectrum;
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    if (!cycle.DrawPending[ch]) continue;
    // Cleared before the test below, so a channel that is no longer shown does not stay pending.
    cycle.DrawPending[ch] = false;
    if ((!st.Multigraph && ch != current) || !st.ChannelSpectra[ch]) continue;
    // CurrentChannel is borrowed for the drawing and put back after the loop; otherwise the scan
    // rotation would go on from the wrong channel.
    st.CurrentChannel = ch;
    acq.display().PlotTrace(*st.ChannelSpectra[ch]);
    cycle.LastDrawMs[ch] = now;
    ++cycle.Drawn[ch];
  }
  st.CurrentChannel = current;
  if (st.Multigraph) *st.WorkSpectrum = saved;
}

std::int64_t SilenceLimitMs(const state::InstrumentState& st) {
  const int ms = std::max(st.ChannelIntegrationMs[std::clamp(st.CurrentChannel, 1, kMaxChannels)],
                          st.IntegrationMs);
  return 3LL * std::max(ms, 1) * std::max(st.ScansToAverage, 1) + 2000;
}

std::string UnitAnswerText(const ScanCycleState& cycle, std::int64_t nowMs) {
  std::string away;
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    if (cycle.NotAnswering[ch]) away += (away.empty() ? "" : ",") + std::to_string(ch);
  }
  if (!away.empty()) return "Unit " + away + " not answering";
  if (cycle.AnsweringAgainChannel > 0 && nowMs < cycle.AnsweringAgainUntilMs) {
    return "Unit " + std::to_string(cycle.AnsweringAgainChannel) + " answering again";
  }
  return "";
}

bool RunScansUntil(Acquisition& acq, const std::function<bool()>& done, std::int64_t deadlineMs) {
  const auto delivered = [&] {
    std::uint64_t n = 0;
    for (int ch = 1; ch <= kMaxChannels; ++ch) n += acq.cycle.Acquired[ch];
    return n;
  };
  while (!done()) {
    if (acq.st.ShuttingDown || acq.ctx.clock.MonotonicMs() > deadlineMs) return false;
    const auto before = delivered();
    DoScan(acq);
    // A pass that took a spectrum goes straight on: at short exposures the next one is
    // already waiting. Only an empty pass waits, for less than the shortest exposure's
    // read-ahead buffers last.
    if (!done() && delivered() == before) acq.ctx.clock.Wait(1);
  }
  return true;
}

// Entry point for the timer. Housekeeping and episode delays come first, because they run or count
// even when ScanBusy then stops the tick from scanning.
void DoScan(Acquisition& acq) {
  auto& st = acq.st;
  auto& cycle = acq.cycle;
  // After shutdown the stores are gone; a late timer event must not touch them.
  if (st.ShuttingDown || !st.StoresAllocated()) return;
  try {
    if (cycle.RepaintPending) {
      cycle.RepaintPending = false;
      acq.ctx.Repaint();
    }
    // The application's flag is set before its window is shown, so later ticks do not open it
    // again.
    if (!cycle.OemName.empty() && cycle.OemName != "SID" && !st.ActiveApplications.Chemometric) {
      st.ActiveApplications.Chemometric = true;
      acq.applications().ShowChemometricAnalyzer();
    }
    if (cycle.OemName == "SID" && !st.ActiveApplications.SpectralId) {
      st.ActiveApplications.SpectralId = true;
      acq.applications().ShowLibrarySearch();
    }
    if (st.MiniNIR && acq.microNir()) acq.microNir()->SetupStep();
    if (st.DisplayFrozen && st.ScanBusy) FeedApplications(acq);
    if (cycle.EpisodicActive && cycle.DelayRunning) {
      st.ScanBusy = true;
      if (cycle.EpisodeDelayMs > 0) acq.ctx.clock.Wait(st.IntegrationMs);
      // Time is counted in integration periods: a delay of 100 ms at 30 ms reaches 120 on the
      // fourth tick, which clears ScanBusy and goes straight on to scan.
      cycle.DelayElapsedMs += st.IntegrationMs;
      if (cycle.DelayElapsedMs >= cycle.EpisodeDelayMs) {
        cycle.DelayRunning = false;
        st.ScanBusy = false;
      }
    }
    if (st.SpectroVer == 5 && st.IntegrationMs < 40) acq.display().ProcessMessages();
    if (st.ScanBusy) {
      ++st.IdleTicks;
      acq.display().UpdateStatusLine();
      return;
    }
    st.ScanBusy = true;
    if (ScanSequence(acq) == Outcome::Shutdown) return;
    if (st.ContinuousAcquisition && TakeWaitingSpectra(acq) == Outcome::Shutdown) return;
    // A burst that is still marked while ScanBusy is held was broken off, for example by an
    // ignored time-out. It is cancelled here so that scanning can resume.
    if (cycle.FifoBurst && st.ScanBusy) {
      if (acq.ctx.device) acq.ctx.device->New(2, 248, 0, 0);
      cycle.FifoBurst = false;
      cycle.EpisodicActive = false;
      st.ScanBusy = false;
      const int ch = ValidChannel(st.CurrentChannel) ? st.CurrentChannel : 1;
      acq.ctx.dialogs.ShowError("Episodic problem big FIFO " +
                                std::to_string(cycle.EpisodesLeft[ch]));
    }
  } catch (const std::exception&) {
    // An exception raised after shutdown has nothing left to recover, so no question is asked.
    if (st.ShuttingDown) return;
    // Scanning is locked and the timer stopped while the question is open; Ignore undoes both, and
    // other answers shut the program down.
    st.ScanBusy = true;
    acq.SetTimerEnabled(false);
    const auto answer =
        acq.ctx.dialogs.Message(MessageKind::Error, "", "Program or Interface Problem...\r\r",
                                platform::kAbort | platform::kIgnore);
    if (answer == DialogResult::Ignore) {
      st.ScanBusy = false;
      acq.SetTimerEnabled(true);
    } else {
      st.DeviceOpen = false;
      ShutdownProgram(acq);
    }
  }
}

void Channel1Click(Acquisition& acq) {
  auto& st = acq.st;
  auto& dialogs = acq.ctx.dialogs;
  st.OverlayCount = 0;
  if (st.DisplayFrozen) acq.display().Snapshot();
  int proposed = st.CurrentChannel + 1;
  // On channel 3 of 3 the proposal would be 4, so it becomes 1.
  if (proposed > (st.Mux.Active ? st.Mux.Chans + st.Mux.Base : st.ChannelCount)) proposed = 1;
  long long chosen = 0;
  for (;;) {
    auto answer = dialogs.Input("Select channel to view (1-8)", std::to_string(st.CurrentChannel),
                                std::to_string(proposed));
    if (!answer) return;
    if (auto v = common::ParseInteger(*answer)) {
      chosen = *v;
      break;
    }
    dialogs.Beep();
  }
  // Checked while still a long long, so a huge entry cannot turn into a valid channel through
  // narrowing.
  if (chosen < 1 || chosen > kMaxChannels) return;
  const int n = static_cast<int>(chosen);
  // InitChannelSetup sets the address to 0 for rows without a unit, and those are refused here.
  if (st.ChannelAddress[n] == 0 || st.ChannelAddress[n] > 8) {
    dialogs.ShowError("Channel " + std::to_string(n) + " not setup");
    return;
  }
  if (st.Mux.Active) {
    acq.SwitchMux(st.Mux.Position, true);
    for (int p = 1; p <= st.Mux.Chans; ++p) acq.SwitchMux(p, true);
  }
  // The zoom is saved under the old channel, so this must come before CurrentChannel changes.
  if (ValidChannel(st.CurrentChannel)) {
    st.ChannelZoomStart[st.CurrentChannel] = st.ZoomStart;
    st.ChannelZoomEnd[st.CurrentChannel] = st.ZoomEnd;
  }
  st.IntegrationMs = st.ChannelIntegrationMs[n];
  st.NextChannel = n;
  // A stored end of 0 means this channel has no zoom of its own yet; without one the InGaAs rules
  // apply, or the present zoom stays.
  if (st.ChannelZoomEnd[n] != 0) {
    st.ZoomStart = st.ChannelZoomStart[n];
    st.ZoomEnd = st.ChannelZoomEnd[n];
  } else if (st.InGaAsNumPix > 0) {
    auto* device = acq.ctx.device;
    if (n == st.InGaAsChannel) {
      st.ZoomStart = 0;
      st.ZoomEnd = std::min(st.InGaAsNumPix, kLastPixel);
      if (st.SpectroVer == 1 && device) {
        device->XtRate(2);
        device->Rate(st.ChannelIntegrationMs[n]);
      }
    } else if (st.SpectroVer == 1 && device) {
      device->XtRate(st.XTimingLevel);
      device->Rate(st.ChannelIntegrationMs[n]);
    }
  }
  st.ZoomWidth = st.ZoomEnd - st.ZoomStart;
  acq.display().ClearLoadedFileName();
  // Releases a lock left by a snapshot or an ignored time-out, so the next tick reads the chosen
  // channel.
  st.ScanBusy = false;
  if (st.Multigraph) {
    st.CurrentChannel = st.NextChannel;
    // In single-graph operation a changed channel is left to ChooseChannel, which sees the
    // difference on the next tick, switches and repaints. Repainting is therefore needed here just
    // for multi-graph operation or an unchanged channel.
    acq.ctx.Repaint();
  } else if (n == st.CurrentChannel) {
    acq.ctx.Repaint();
  }
}

}  // namespace veridan::acquisition
