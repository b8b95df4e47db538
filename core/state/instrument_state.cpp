// Store allocation and the device constants derived from the settings.
#include "instrument_state.h"

namespace veridan::state {

// Creates and releases the heap-held spectra of the runtime state, and derives the digitizer
// ceiling and the count of leading pixels from the device settings.
InstrumentState::InstrumentState() = default;

void InstrumentState::AllocateStores(bool withLibrarySlots) {
  // Allocated once before the first scan; the scan cycle never allocates.
  WorkSpectrum = std::make_unique<Spectrum>();
  AuxSpectrum = std::make_unique<Spectrum>();
  WorkSpectrum->fill(0);
  AuxSpectrum->fill(0);
  for (int ch = 1; ch <= kMaxChannels; ++ch) {
    ChannelSpectra[ch] = std::make_unique<Spectrum>();
    ChannelSpectra[ch]->fill(0);
    // Without this flag the library slots stay null; index 0 stays null either way.
    if (withLibrarySlots) {
      LibrarySlots[ch] = std::make_unique<Spectrum>();
      LibrarySlots[ch]->fill(0);
    }
  }
}

void InstrumentState::FreeStores() {
  WorkSpectrum.reset();
  AuxSpectrum.reset();
  for (auto& s : ChannelSpectra) s.reset();
  for (auto& s : LibrarySlots) s.reset();
  LibrarySpectrum = nullptr;
}

// The first test wins: SpectroType 3 with SpectroVer 5 gives 65535, not 4096.
int DetectorFullScale(const InstrumentState& st) {
  if (st.SpectroType == 3 || st.SpectroVer == 4) return 65535;
  if (st.SpectroVer == 5) return 4096;
  if (st.SpectroVer == 3) return 16384;
  return 65535;
}

// A channel outside 1..8 counts as detector type 1 and gives 25.
int SkipPixels(const InstrumentState& st, int channel) {
  const int type = (channel >= 1 && channel <= kMaxChannels) ? st.ChannelDetectorType[channel] : 1;
  return type >= 5 ? 3 : 25;
}

}  // namespace veridan::state
