// Request handling, timing and EEPROM of a simulated USB spectrometer.
#include "usb_spectrometer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace veridan::sim {

namespace {

// Writes one 32-byte record: shorter text is padded with spaces, longer text is cut, and no
// terminator is stored. The caller must keep address + 32 within the EEPROM.
void PutText(std::array<std::uint8_t, kEepromBytes>& ee, int address, const std::string& text) {
  std::memset(ee.data() + address, ' ', 32);
  std::memcpy(ee.data() + address, text.data(), std::min<std::size_t>(32, text.size()));
}

// The number fills the front and `digit` lands on byte 31, the last of the record. `width` is only
// a minimum: -0.00004 with 14 and 12 prints as the 15 characters "-0.000040000000".
std::string CoefficientRecord(double value, int width, int decimals, char digit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, value);
  std::string text(buf);
  text.resize(31, ' ');
  text += digit;
  return text;
}

}  // namespace

SimSpectrometer::SimSpectrometer(int unitNumber, std::string path,
                                 const kvdll::ModelDescriptor& model)
    : model_(&model), path_(std::move(path)) {
  optics_.unitNumber = unitNumber;
  if (const char* v = std::getenv("KVD_SIM_FIFO_BURST")) burstOnPulse_ = std::atoi(v) != 0;
  if (const char* v = std::getenv("KVD_SIM_TRIGGER_MS"))
    autoTriggerMs_ = std::max(0.0, std::atof(v));
  // Units differ a little, as real ones do, so a mix-up of channels shows in the wavelengths.
  sim_ = &SimModelFor(model.name);
  optics_ = OpticsFor(*sim_, unitNumber);
  // Reads sim_ and optics_, so it must come after both are set.
  ProgramEeprom();
}

void SimSpectrometer::ProgramEeprom() {
  // Bytes no record covers (5..31 and 288 up) keep the erased value 0xFF.
  eeprom_.fill(0xFF);
  eeprom_[0] = 0xB0;
  eeprom_[1] = model_->vendorId & 0xFF;
  eeprom_[2] = model_->vendorId >> 8;
  eeprom_[3] = model_->productId & 0xFF;
  eeprom_[4] = model_->productId >> 8;
  char serial[40];
  std::snprintf(serial, sizeof serial, sim_->identity, optics_.unitNumber);
  PutText(eeprom_, 32, serial);
  PutText(eeprom_, 64, sim_->hotMapRecord);
  PutText(eeprom_, 96, "");
  // Coefficients are stored in unit scale: C1 x2, C2 x4, C4 x8 of the program's scale.
  PutText(eeprom_, 128, CoefficientRecord(2.0 * optics_.c1, 14, 12, sim_->detectorDigit));
  PutText(eeprom_, 160, CoefficientRecord(4.0 * optics_.c2, 14, 12, '0'));
  PutText(eeprom_, 192, CoefficientRecord(optics_.c3, 6, 3, '3'));
  PutText(eeprom_, 224, CoefficientRecord(8.0 * optics_.c4, 14, 12, '4'));
  PutText(eeprom_, 256, " 10 20 40 80160128128128128128  ");
}

// Nothing runs in the background: the unit's state is brought up to `nowMs` whenever it is asked
// something. Callers therefore advance first and only then read or change state.
void SimSpectrometer::Advance(double nowMs) {
  // The pulse is dated when it was due, not when it was noticed, so timing does not depend on
  // polling. Armed at 1000 with a 50 ms delay and 100 ms integration, a first call at 1200 finds
  // the exposure of 1050..1150 already finished.
  if (armed_ && autoTriggerMs_ > 0 && nowMs >= armedAtMs_ + autoTriggerMs_)
    ExternalPulse(armedAtMs_ + autoTriggerMs_);
  // Loops because several burst frames may have ended since the last call.
  while (exposing_ && nowMs >= exposureEndMs_) {
    exposing_ = false;
    // A full FIFO drops the new frame.
    if (readyFrames_ < std::max(1, fifoDepth_)) {
      ++readyFrames_;
      // frameFlash_ holds one entry per ready frame, so it grows and shrinks together with
      // readyFrames_.
      frameFlash_.push_back(pendingFlash_);
    }
    // Cleared for a dropped frame too, or its flash would show up in the next one.
    pendingFlash_ = 0.0;
    if (burstLeft_ > 0) {  // the next frame of a burst starts as the last one ends
      --burstLeft_;
      exposing_ = true;
      exposureStartMs_ = exposureEndMs_;
      exposureEndMs_ = exposureStartMs_ + integrationMs_;
    }
  }
}

// The EEPROM, the trigger and frame counts and the command log survive a replug.
void SimSpectrometer::PowerOn() {
  integrationMs_ = 100.0;
  divisor_ = 4;
  exposing_ = false;
  armed_ = false;
  externalMode_ = false;
  fifoDepth_ = 32;
  readyFrames_ = 0;
  pendingFlash_ = 0.0;
  frameFlash_.clear();
}

void SimSpectrometer::ExternalPulse(double nowMs) {
  if (!plugged || !armed_) return;
  armed_ = false;
  // The pulse itself starts the first frame, so a depth of 32 leaves 31 to follow. A depth of 0
  // still gives one frame.
  burstLeft_ = burstOnPulse_ ? std::max(fifoDepth_, 1) - 1 : 0;
  exposing_ = true;
  exposureStartMs_ = nowMs;
  exposureEndMs_ = nowMs + integrationMs_;
}

void SimSpectrometer::Flash(double nowMs, double peakCounts) {
  if (!plugged) return;
  // Closes exposures that ended before the flash, so that it is added only to one still running.
  Advance(nowMs);
  if (exposing_ && nowMs >= exposureStartMs_ && nowMs <= exposureEndMs_) {
    pendingFlash_ += peakCounts;
  }
}

void SimSpectrometer::SetEepromFailure(int address, EepromFailure failure) {
  // Each call replaces the address's earlier setting; None therefore lifts both failures.
  eeReadFails_.erase(address);
  eeWriteFails_.erase(address);
  if (failure == EepromFailure::Read) eeReadFails_.insert(address);
  if (failure == EepromFailure::Write) eeWriteFails_.insert(address);
}

void SimSpectrometer::LoadEepromImage(EepromImage image) {
  // Every image starts from the unit's own set, so records a case does not overwrite, such as the
  // coefficients under HotMapAndGain, stay valid.
  ProgramEeprom();
  switch (image) {
    case EepromImage::Programmed:
      break;
    case EepromImage::Blank:
      eeprom_.fill(0xFF);
      break;
    case EepromImage::HotMapAndGain: {
      char text[40];
      std::snprintf(text, sizeof text, "SIM-2048 #S%04d H f1 g3", optics_.unitNumber);
      PutText(eeprom_, 32, text);
      PutText(eeprom_, 64, "1=101  2=2040 ");
      PutText(eeprom_, 96, "");
      PutText(eeprom_, 256, " 10 20 30 40 50  1  2  3  4  5  ");
      break;
    }
    case EepromImage::BadNumbers:
      // Gives "0.0x?000000000": still printable and 32 bytes long, but not a number.
      PutText(eeprom_, 160, CoefficientRecord(0.0, 14, 12, '0').replace(3, 2, "x?"));
      break;
  }
}

int SimSpectrometer::RequestOut(std::uint8_t request, const std::uint8_t* data, int length,
                                double nowMs) {
  if (!plugged) return -1;
  Advance(nowMs);
  switch (request) {
    case 0xB2:
      if (length != 0) return -1;
      ++triggers_;
      if (externalMode_) {
        // Triggering again while armed keeps the first arming time, so repeated requests do not
        // postpone the automatic pulse.
        if (!armed_) armedAtMs_ = nowMs;
        armed_ = true;
      } else {
        exposing_ = true;
        exposureStartMs_ = nowMs;
        exposureEndMs_ = nowMs + integrationMs_;
      }
      return 0;
    case 0xB4: {
      if (length != 6) return -1;
      // The time is sent high byte first, in steps chosen by data[3]: 0x0C 0x1C is 3100, which
      // with code 0x01 means 100 ms.
      const int t = (data[0] << 8) | data[1];
      const int div = data[2];
      if (div != 4 && div != 8 && div != 16 && div != 32 && div != 64) return -1;
      double ms;
      switch (data[3]) {
        case 0x1F:
        case 0x20:
          ms = t;
          break;
        case 0x01:
          ms = t / 31.0;
          break;  // 1/31 ms steps
        case 0xFA:
          ms = t * 8.0;
          break;  // 8 ms steps
        default:
          return -1;
      }
      // Stored only after every check has passed, so a stalled request leaves both old settings in
      // place. An exposure already running keeps its end time.
      integrationMs_ = ms;
      divisor_ = div;
      return 6;
    }
    case 0xB6: {
      if (length != 35) return -1;
      const int address = (data[0] << 8) | data[1];
      // The last address accepted is 480, since 480 + 32 = 512.
      if (address < 0 || address + 32 > kEepromBytes) return -1;
      if (data[2] == 1) {
        // Only sets where the next 0xB5 reads; the 32 data bytes are ignored.
        eeAddress_ = address;
      } else if (data[2] == 0x45) {
        // Checked before anything changes, so a failed write leaves the record and the read
        // address as they were.
        if (eeWriteFails_.count(address)) return -1;
        eeAddress_ = address;
        std::memcpy(eeprom_.data() + address, data + 3, 32);
      } else {
        return -1;
      }
      return 35;
    }
    case 0xB7:
      if (length != 6) return -1;
      commands_.push_back({data[0], data[1], data[2], data[3]});
      if (data[0] == 2) externalMode_ = data[1] == 0;
      if (data[0] == 3) fifoDepth_ = data[1];
      return 6;
    default:
      return -1;
  }
}

int SimSpectrometer::RequestIn(std::uint8_t request, std::uint8_t* data, int length, double nowMs) {
  if (!plugged) return -1;
  Advance(nowMs);
  switch (request) {
    case 0xB3:
      if (length != 2) return -1;
      data[0] = 0;
      data[1] = (readyFrames_ > 0 && fault != Fault::NeverReady) ? 1 : 0;
      return 2;
    case 0xB5:
      // A failure matches the exact start address last set through 0xB6, not a range around it.
      if (length != 33 || eeReadFails_.count(eeAddress_)) return -1;
      data[0] = 0;
      std::memcpy(data + 1, eeprom_.data() + eeAddress_, 32);
      return 33;
    default:
      return -1;
  }
}

int SimSpectrometer::BulkRead(std::uint8_t* buffer, int length, double nowMs,
                              const SceneSettings& scene, const PixelRates& rates,
                              double operatingSeconds) {
  if (!plugged || fault == Fault::BulkFails) return 0;
  Advance(nowMs);
  const int frameWords = std::min(model_->frameWords, kPixels);
  const double fullScale = model_->fullScale;
  // An empty queue or a buffer too small for a whole frame returns 0 and consumes nothing.
  if (readyFrames_ == 0 || length < 2 * frameWords) return 0;
  --readyFrames_;
  double flash = 0.0;
  if (!frameFlash_.empty()) {
    flash = frameFlash_.front();
    frameFlash_.pop_front();
  }
  std::uint16_t words[kPixels];
  const int dummy = DummyWordsAt(divisor_);
  // frame_ advances only here, so FramesSent() leaves out reads that returned early.
  RenderFrame(optics_, scene, rates, integrationMs_, operatingSeconds, frame_++, words, dummy);
  if (flash > 0.0 && scene.source == Source::LibsPlasma) {
    // The plasma of a laser shot: its line profile scaled by the flash.
    for (int i = dummy; i < kPixels; ++i) {
      const double v = words[i] + flash * rates[i - dummy];
      // Clamped before the cast, because a sum such as 70000 would wrap to 4464 in 16 bits.
      words[i] = static_cast<std::uint16_t>(std::min(v, fullScale));
    }
  } else if (flash > 0.0 && scene.source != Source::TestPattern) {
    // A broadband flash seen through the detector's responsivity.
    for (int i = dummy; i < kPixels; ++i) {
      const double v = words[i] + flash * ResponsivityOf(optics_, PixelNm(optics_, i - dummy));
      words[i] = static_cast<std::uint16_t>(std::min(v, fullScale));
    }
  }
  const bool bigEndian = model_->byteOrder == kvdll::ByteOrder::BigEndian;
  for (int i = 0; i < frameWords; ++i) {
    const std::uint16_t w = std::min<std::uint16_t>(words[i], model_->fullScale);
    // The word 0x1234 goes out as 12 34 for a big-endian model and as 34 12 otherwise.
    buffer[2 * i + (bigEndian ? 1 : 0)] = static_cast<std::uint8_t>(w & 0xFF);
    buffer[2 * i + (bigEndian ? 0 : 1)] = static_cast<std::uint8_t>(w >> 8);
  }
  // A short read still fills the buffer and uses up the frame; only the reported count drops, for
  // 2048 words from 4096 to 3584 bytes.
  return fault == Fault::ShortRead ? 2 * frameWords - 512 : 2 * frameWords;
}

}  // namespace veridan::sim
