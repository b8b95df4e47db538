// Opening the spectral-identification windows and feeding them.
#include "gui/applications/spectral_id_binding.h"

#include "core/applications/libs/element_db.h"
#include "gui/applications/library_search_window.h"
#include "gui/applications/libs_window.h"

namespace veridan::gui {

// Opens the spectral-identification windows and keeps a pointer to each while it exists. The menu
// command runs a window modally and holds the SpectralId flag for that time; ShowLibrarySearch
// opens one that lives on its own. Search and LIBS state belong to the application set, so they
// outlast the windows.
SpectralIdBinding::SpectralIdBinding(QWidget* window, acquisition::Acquisition& acq,
                                     graph::Graph& graph, applications::ApplicationSet& apps,
                                     SpectralIdHooks hooks)
    : window_(window),
      acq_(acq),
      graph_(graph),
      hooks_(std::move(hooks)),
      libs_(apps.libs),
      search_(apps.librarySearch) {}

SpectralIdBinding::~SpectralIdBinding() = default;

void SpectralIdBinding::Register(
    const std::function<void(const char*, std::function<void()>)>& bind) {
  bind("SpectralID1Click", [this] { SpectralID1Click(); });
  bind("ID1Click", [this] { SpectralID1Click(); });
}

void SpectralIdBinding::SpectralID1Click() {
  auto& st = acq_.st;
  // A positive laser wavelength selects the library search; zero or less leads to LIBS, which
  // needs its element database.
  if (st.RamanLaserNm > 0) {
    st.ActiveApplications.SpectralId = true;
    LibrarySearchWindow w(*this, window_);
    searchWindow_ = &w;
    w.exec();
    searchWindow_ = nullptr;
    st.ActiveApplications.SpectralId = false;
    return;
  }
  if (!applications::libs::FindElementDatabase(acq_.ctx.installDir)) return;
  st.ActiveApplications.SpectralId = true;
  LibsWindow w(*this, window_);
  libsWindow_ = &w;
  if (w.Activate()) w.exec();
  // Also called when activation failed, where it does nothing.
  w.Closing();
  libsWindow_ = nullptr;
  st.ActiveApplications.SpectralId = false;
}

void SpectralIdBinding::ShowLibrarySearch() {
  // The edition that starts with the search: shown once, not modally.
  auto* w = new LibrarySearchWindow(*this, window_, true);
  // The window deletes itself on closing, so it must be on the heap.
  w->setAttribute(Qt::WA_DeleteOnClose);
  searchWindow_ = w;
  QObject::connect(w, &QObject::destroyed, [this, w] {
    // A newer window's pointer is left alone.
    if (searchWindow_ == w) searchWindow_ = nullptr;
  });
  w->show();
}

}  // namespace veridan::gui
