// The scan cycle's way into the application windows: one object for the whole run that owns
// every application's state and forwards each per-scan call to its handler.
#pragma once

#include "core/acquisition/ports.h"
#include "core/applications/chem/chem_window.h"
#include "core/applications/chemometrics/analyzer.h"
#include "core/applications/colour/colour_windows.h"
#include "core/applications/common/application_host.h"
#include "core/applications/library_search/library_search_app.h"
#include "core/applications/libs/libs_app.h"
#include "core/applications/lightmon/light_monitor.h"

namespace veridan::applications {

class ApplicationSet : public acquisition::ApplicationFeed {
  state::Context& ctx_;

 public:
  ApplicationSet(state::Context& ctx, ApplicationHost& host)
      : ctx_(ctx),
        colour(ctx, host, shared),
        chem(ctx, host, shared),
        lightMonitor(ctx, host, shared),
        analyzer(ctx, host, shared) {}

  SharedApplicationState shared;
  colour::ColourApplications colour;
  chem::ChemApplication chem;
  lightmon::LightMonitorApplication lightMonitor;
  chemometrics::AnalyzerApplication analyzer;
  // Spectral identification: the LIBS element search and the Raman library search.
  libs::LibsApp libs;
  library_search::LibrarySearchApp librarySearch;

  void DoColorCielab() override { colour::DoColorCielab(colour); }
  void DoColorLight() override { colour::DoColorLight(colour); }
  void DoChem() override { chem::DoChem(chem); }
  // The library search compares on request (its Analyze button), not per scan.
  void DoSpecIdLibrarySearch() override {}
  void DoSpecIdLibs() override { libs::DoSpecID(ctx_, libs); }
  bool LightMonitorRunning() override { return lightMonitor.activated; }
  void DoUVM() override { lightmon::DoUVM(lightMonitor); }
  bool ChemometricModelLoaded() override { return analyzer.PredictionEnabled; }
  void DoCM() override { chemometrics::DoCM(analyzer); }
  void WaveRatioReadout() override {}
  // The OEM start-up route shows the analyzer without making it modal.
  void ShowChemometricAnalyzer() override {
    if (analyzer.windows) analyzer.windows->ShowModeless();
  }
  void ShowLibrarySearch() override {}
  void ShowLightMonitorModal() override { lightmon::ShowLightMonitor(lightMonitor); }
};

}  // namespace veridan::applications
