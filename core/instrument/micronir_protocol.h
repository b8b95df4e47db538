// Replies of the MicroNIR instrument: text lines (its range, its MCU banner, "ready") and,
// once a spectrum was asked for, one binary message of little-endian single floats. Bounded
// in every direction, so a silent or babbling instrument costs neither memory nor time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veridan::instrument {

// The spectrum must fit the program's 2051-pixel spectra.
inline constexpr int kMicroNirMaxPixels = 2048;
// A text line longer than this is cut there; the rest up to its line end is dropped.
inline constexpr std::size_t kMicroNirMaxLine = 256;

struct MicroNirValues {
  bool McuSeen = false;
  bool Bang = false;  // the MCU line held "!"
  int MinWl = 0;
  int MaxWl = 0;
  int Pixels = 0;  // MaxWl - MinWl once both are known and the span fits, else 0
};

class MicroNirParser {
 public:
  // Takes received bytes. In line mode every CR- or LF-terminated line is read by the rules;
  // while a spectrum is expected the next Pixels x 4 bytes are that spectrum.
  void Feed(std::string_view bytes);
  // A line still without its end when the instrument has gone quiet is read as it stands
  // (the instrument may end its last line without a line end).
  void FlushPartialLine();

  // Switches to the binary message of `pixels` floats (1..kMicroNirMaxPixels).
  void ExpectSpectrum(int pixels);
  // Gives up a message that never completed; its bytes are dropped.
  void AbandonSpectrum();
  bool ExpectingSpectrum() const { return expected_ > 0; }
  std::size_t SpectrumBytesSoFar() const { return dataBytes_; }

  // "ready" lines seen since the last call.
  int TakeReady();
  // True once per completed spectrum.
  bool TakeSpectrum();
  const std::array<float, kMicroNirMaxPixels>& Spectrum() const { return spectrum_; }
  int SpectrumPixels() const { return spectrumPixels_; }

  MicroNirValues values;

 private:
  void Line(std::string_view line);

  std::string line_;
  bool lineOverflow_ = false;
  int expected_ = 0;
  std::array<unsigned char, kMicroNirMaxPixels * 4> data_{};
  std::size_t dataBytes_ = 0;
  std::array<float, kMicroNirMaxPixels> spectrum_{};
  int spectrumPixels_ = 0;
  bool spectrumReady_ = false;
  int ready_ = 0;
};

}  // namespace veridan::instrument
