// A radiometer wired to an acquisition engine with scripted dialogs, a virtual clock, a
// temporary install folder and a canvas that records the text it is given.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/number_format.h"
#include "core/files/spectrum_data.h"
#include "core/radiometry/radiometry.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/virtual_clock.h"

namespace veridan::testing {

// Lets radiometry tests work on real state and real files while dialogs and drawing stay in
// memory. The fixture makes a new folder per test, allocates the spectrum stores, links engine and
// radiometer in both directions and gives channel 1 a linear axis. Its helpers convert between
// pixels and wavelengths through the coefficients in the state and write or read spectrum files.
// The canvas drops shapes and keeps each text with its position and the font size then in force,
// so a readout can be checked without a screen.
class TextCanvas : public graph::Canvas {
 public:
  struct Drawn {
    int x, y, size;
    std::string text;
  };
  std::vector<Drawn> texts;
  int Width() const override { return 800; }
  int Height() const override { return 600; }
  void SetPen(graph::Colour, int, graph::PenStyle, graph::PenMode) override {}
  void SetBrush(graph::Colour, bool) override {}
  void SetFont(const graph::Font& f) override { size_ = f.pointSize; }
  void Line(int, int, int, int) override {}
  void Polyline(const graph::Point*, int) override {}
  void Rectangle(int, int, int, int) override {}
  void FillRect(int, int, int, int, graph::Colour) override {}
  void Text(int x, int y, const std::string& t) override { texts.push_back({x, y, size_, t}); }
  // A fixed 8 by 14 per character, whatever the font, keeps layouts the same on each machine.
  graph::TextSize TextExtent(const std::string& t) override {
    return {static_cast<int>(t.size()) * 8, 14};
  }
  bool StretchImage(const std::filesystem::path&, int, int, int, int) override { return false; }

 private:
  int size_ = 0;
};

class RadiometryTest : public ::testing::Test {
 protected:
  RadiometryTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veridan-rad-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer.
    dir = mkdtemp(pattern.data());
    // The initialiser of ctx runs before this body, while dir is still empty, so the folder is set
    // here.
    ctx.installDir = dir;
    st.AllocateStores(false);
    st.ChannelIntegrationMs.fill(100);
    st.ChannelCalIntegrationMs.fill(100);
    st.IntegrationMs = 100;
    acquisition::AcquisitionPorts ports;
    ports.radiometry = &rad;
    acq = std::make_unique<acquisition::Acquisition>(ctx, ports);
    // The engine takes a pointer to the radiometer and the radiometer needs the engine, so the
    // second link can only be made once acq exists.
    rad.Attach(*acq, &canvas);
    SetAxis(1, 300.0, 0.4);  // 300 .. 1120 nm
  }
  ~RadiometryTest() override {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Linear wavelength calibration nm = start + step * pixel.
  void SetAxis(int ch, double start, double step) {
    st.Wavelength.Coefficients[ch] = {step, 0.0, start, 0.0};
  }
  // Uses only the start and the step, so it holds for axes made by SetAxis, whose other terms are
  // zero.
  double Nm(int ch, int pixel) const {
    const auto& k = st.Wavelength.Coefficients[ch];
    return k.C3 + k.C1 * pixel;
  }
  // A two-column spectrum text file of f(nm) on the channel's pixels.
  void WriteSpectrum(const std::filesystem::path& path, int ch,
                     const std::function<double(double)>& f) {
    std::ofstream out(path, std::ios::binary);
    out << "\" File: " << path.filename().string() << "\r\n";
    for (int i = 0; i <= kLastPixel; ++i) {
      out << common::FormatW6(Nm(ch, i)) << "  " << common::FormatE5(f(Nm(ch, i))) << "\r\n";
    }
  }
  void WriteIcf(int ch, double factor) {
    WriteSpectrum(dir / ("KV" + std::to_string(ch) + ".icf"), ch, [=](double) { return factor; });
  }
  void InstallFile(const std::string& name) {
    std::filesystem::copy_file(std::filesystem::path(VERIDAN_TEST_DATA_DIR) / name, dir / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  // A failed read is reported but does not stop the test; the result is then empty, so check its
  // size before indexing.
  std::vector<float> Values(const std::filesystem::path& path) {
    auto r = files::ReadSpectrumData(path);
    EXPECT_TRUE(r.data) << r.error;
    return r.data ? r.data->y : std::vector<float>{};
  }
  // Rounds to the nearest pixel: on the 300 nm, 0.4 nm axis 600 nm gives 750. The result is not
  // limited to the axis.
  int PixelOf(int ch, double nm) const {
    const auto& k = st.Wavelength.Coefficients[ch];
    return static_cast<int>(std::lround((nm - k.C3) / k.C1));
  }

  std::filesystem::path dir;
  state::InstrumentState st;
  ScriptedDialogs dialogs;
  VirtualClock clock;
  // Members are initialised in declaration order, so the four arguments must stay above ctx, and
  // acq, which is built on ctx, below it.
  state::Context ctx{st, dialogs, clock, dir};
  radiometry::Radiometer rad;
  std::unique_ptr<acquisition::Acquisition> acq;
  TextCanvas canvas;
};

}  // namespace veridan::testing
