// The concentration window's handlers: the opener, Open Method with its environment set-up,
// the per-scan prediction, the point editor with its reading of spectro values, Save Method
// and the sample log. State lives in ChemApplication for the whole run; the Qt window only
// binds controls to these and shows the fields.
#pragma once

#include <string>

#include "core/applications/chem/method.h"
#include "core/applications/common/application_host.h"
#include "core/state/context.h"

namespace veridan::applications::chem {

// What a method's environment and the dark/zero questions need of the instrument and the
// main window, in the order the handlers call them.
class MethodInstrument {
 public:
  virtual ~MethodInstrument() = default;
  virtual void SetTimingLevel(int level) = 0;
  virtual void Rate(int ms) = 0;                                      // KVDrate
  virtual void Update(int average, int smoothing, int tempComp) = 0;  // KVDupdate
  virtual void SetScanTimerInterval(int ms) = 0;
  virtual void DarkCapture() = 0;
  virtual void ReferenceCapture() = 0;
  // Menu ticks follow the state (derivative order after a method's set-up).
  virtual void CommandStateChanged() {}
};

class ChemWindows {
 public:
  virtual ~ChemWindows() = default;
  virtual void ShowChemModal() = 0;
};

// The window's fields as text, the way the user sees and edits them.
struct ChemFields {
  std::string name, wave, a, b, r, concentration, spectro;
};

struct ChemApplication {
  ChemApplication(state::Context& context, ApplicationHost& applicationHost,
                  SharedApplicationState& sharedState)
      : ctx(context), host(applicationHost), shared(sharedState) {}
  state::Context& ctx;
  ApplicationHost& host;
  SharedApplicationState& shared;
  SampleIdCounter ids;  // this window's own pair
  Method method;
  ChemFields fields;
  bool EditMode = false;
  int Item = 1;
  bool ReadRequest = false;
  bool MethodReady = false;
  bool ConcentrationShown = false;  // the "% concentration" label
  float Smoothed = 0;
  std::string ConcText;  // 5 characters, for the log
  int LastPointCount = 0;
  ApplicationView* view = nullptr;
  ChemWindows* windows = nullptr;
  MethodInstrument* instrument = nullptr;
};

// Applications > "ChemDor Methods".
void ChemDorMethods1Click(ChemApplication& app);
// Window creation and activation.
void ChemCreate(ChemApplication& app);
void ChemActivate(ChemApplication& app);

void OpenMethodClick(ChemApplication& app);
// "Edit Method" / "Save Method".
void EditMethodClick(ChemApplication& app);
// The up/down control: +1 or -1.
void ItemStep(ChemApplication& app, int direction);
// "Save Sample" / "Read Spectro".
void SaveSampleClick(ChemApplication& app);
void ChemDataLogClick(ChemApplication& app);

void DoChem(ChemApplication& app);

// Shows the method (name, wavelength 5.1, A, B, R 5.4) and the current item in the fields.
void ShowMethodFields(ChemApplication& app);
// Fits the counted points, shows the results and asks where to save (part of Save Method).
void SaveMethod(ChemApplication& app);

}  // namespace veridan::applications::chem
