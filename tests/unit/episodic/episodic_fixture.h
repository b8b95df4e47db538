// An acquisition engine over the test doubles with the episodic capture as its episode port.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "core/acquisition/scan_cycle.h"
#include "core/episodic/capture.h"
#include "core/episodic/viewer.h"
#include "tests/unit/acquisition/engine_fixture.h"

namespace veridan::episodic::test {

// Builds a ready engine in which an episodic capture and the engine refer to each other. The
// members depend on declaration order: the display needs the state, and Ports() hands the engine
// the addresses of display, applications, program and capture, so those must exist before acq is
// built. The constructor body then closes the loop with capture.Bind(acq), after allocating the
// stores and loading the device with a ramp, where pixel i reads 1000 + i. RawRecord stands apart,
// decoding record bytes for comparison.
struct EpisodicFixture {
  testing::TempDir dir;
  state::InstrumentState st;
  testing::ScriptedDialogs dialogs;
  testing::VirtualClock clock;
  testing::RecordingDevice device;
  testing::CountingRepainter repainter;
  testing::RecordingDisplay display{st};
  testing::RecordingApplications apps;
  testing::RecordingProgram program;
  EpisodicCapture capture;
  state::Context ctx{st, dialogs, clock, dir.path(), &device, &repainter};
  acquisition::Acquisition acq{ctx, Ports()};

  EpisodicFixture() {
    st.AllocateStores(true);
    st.StartupPhase = false;
    st.AverageDarkBaseline = false;
    st.IntegrationMs = 20;
    for (int i = 0; i <= kLastPixel; ++i) device.buffer[i] = 1000.0f + i;
    capture.Bind(acq);
  }
  acquisition::AcquisitionPorts Ports() {
    acquisition::AcquisitionPorts p;
    p.display = &display;
    p.applications = &apps;
    p.program = &program;
    p.episodes = &capture;
    return p;
  }
  std::filesystem::path File(const std::string& name) const { return dir.path() / name; }
};

// Record i of a file read with plain stream I/O, independent of the capture's reader.
inline std::vector<float> RawRecord(const std::filesystem::path& file, int index) {
  std::ifstream in(file, std::ios::binary);
  // A record is 2051 floats of 4 bytes, 8204 bytes in all, so record 2 starts at byte 16408.
  in.seekg(static_cast<std::streamoff>(index) * 8204);
  std::vector<unsigned char> bytes(8204);
  in.read(reinterpret_cast<char*>(bytes.data()), 8204);
  std::vector<float> out(2051);
  for (int i = 0; i < 2051; ++i) {
    // Little-endian, whatever the host. The top byte is widened to unsigned before the shift,
    // because shifting a promoted int by 24 could reach the sign bit. Bytes that could not be read
    // stay zero and decode as 0.0.
    std::uint32_t b = bytes[i * 4] | (bytes[i * 4 + 1] << 8) | (bytes[i * 4 + 2] << 16) |
                      (static_cast<std::uint32_t>(bytes[i * 4 + 3]) << 24);
    std::memcpy(&out[i], &b, 4);
  }
  return out;
}

}  // namespace veridan::episodic::test
