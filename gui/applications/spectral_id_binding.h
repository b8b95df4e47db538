// The spectral-identification windows of the main window: the LIBS identification window
// with its set-up, and the library search window; their application state for the run, the
// menu handlers that open them, and the scan cycle's feed into them.
#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>

#include "core/acquisition/ports.h"
#include "core/applications/feed.h"
#include "core/applications/library_search/library_search_app.h"
#include "core/applications/libs/libs_app.h"
#include "core/graph/graph.h"

namespace veridan::gui {

class LibsWindow;
class LibrarySearchWindow;

struct SpectralIdHooks {
  std::function<std::filesystem::path()> dataFolder;
  std::function<void()> saveSpectrum;     // the main window's spectrum saving
  std::function<void()> openFile;         // the main window's file open
  std::function<std::string()> heldFile;  // file shown on a held display, else ""
  std::function<std::string()> dateTime;  // the system's short date and long time
  std::function<void()> reviewLog;        // the log viewer on the spectral-ID log
};

// The scan cycle's one application feed: the application set gets the per-scan calls; the
// spectral-ID binding (built after the acquisition engine, so set later) opens the library
// search window the edition starts with.
class ApplicationFeedForwarder : public acquisition::ApplicationFeed {
 public:
  acquisition::ApplicationFeed* target = nullptr;  // the spectral-ID windows
  acquisition::ApplicationFeed* others = nullptr;  // colour, concentration, light monitor ...
  void DoColorCielab() override {
    if (others) others->DoColorCielab();
  }
  void DoColorLight() override {
    if (others) others->DoColorLight();
  }
  void DoChem() override {
    if (others) others->DoChem();
  }
  void DoSpecIdLibrarySearch() override {
    if (others) others->DoSpecIdLibrarySearch();
  }
  void DoSpecIdLibs() override {
    if (others) others->DoSpecIdLibs();
  }
  bool LightMonitorRunning() override { return others && others->LightMonitorRunning(); }
  void DoUVM() override {
    if (others) others->DoUVM();
  }
  bool ChemometricModelLoaded() override { return others && others->ChemometricModelLoaded(); }
  void DoCM() override {
    if (others) others->DoCM();
  }
  void WaveRatioReadout() override {
    if (others) others->WaveRatioReadout();
  }
  void ShowChemometricAnalyzer() override {
    if (others) others->ShowChemometricAnalyzer();
  }
  void ShowLibrarySearch() override {
    if (target) target->ShowLibrarySearch();
  }
  void ShowLightMonitorModal() override {
    if (others) others->ShowLightMonitorModal();
  }
  bool SpectralIdLibraryFrozen() override { return target && target->SpectralIdLibraryFrozen(); }
};

class SpectralIdBinding : public acquisition::ApplicationFeed {
 public:
  // The windows' state for the run is the application set's.
  SpectralIdBinding(QWidget* window, acquisition::Acquisition& acq, graph::Graph& graph,
                    applications::ApplicationSet& apps, SpectralIdHooks hooks);
  ~SpectralIdBinding() override;

  // Registers SpectralID1Click and ID1Click.
  void Register(const std::function<void(const char*, std::function<void()>)>& bind);
  void SpectralID1Click();

  // The library search window has been opened in this run (saving then offers .LIB).
  bool LibrarySearchOpened() const { return search_.Opened; }

  applications::libs::LibsApp& Libs() { return libs_; }
  applications::library_search::LibrarySearchApp& Search() { return search_; }
  acquisition::Acquisition& Acq() { return acq_; }
  graph::Graph& Graph() { return graph_; }
  const SpectralIdHooks& Hooks() const { return hooks_; }
  // The windows while shown (tests).
  LibsWindow* LibsShown() const { return libsWindow_; }
  LibrarySearchWindow* SearchShown() const { return searchWindow_; }

  // ---- ApplicationFeed ----
  void DoColorCielab() override {}
  void DoColorLight() override {}
  void DoChem() override {}
  void DoSpecIdLibrarySearch() override {}
  void DoSpecIdLibs() override {}
  bool LightMonitorRunning() override { return false; }
  void DoUVM() override {}
  bool ChemometricModelLoaded() override { return false; }
  void DoCM() override {}
  void WaveRatioReadout() override {}
  void ShowChemometricAnalyzer() override {}
  void ShowLibrarySearch() override;
  void ShowLightMonitorModal() override {}

 private:
  QWidget* window_;
  acquisition::Acquisition& acq_;
  graph::Graph& graph_;
  SpectralIdHooks hooks_;
  applications::libs::LibsApp& libs_;
  applications::library_search::LibrarySearchApp& search_;
  LibsWindow* libsWindow_ = nullptr;
  LibrarySearchWindow* searchWindow_ = nullptr;
};

}  // namespace veridan::gui
