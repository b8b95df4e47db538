// The library search window ("Spectral ID"): folder box, capture/analyze/open/dark/ref/save,
// ten hit captions, the input toggle and the set-up, bound to core/applications/library_search.
#pragma once

#include <QDialog>
#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

namespace veridan::gui {

class SpectralIdBinding;
class ClickLabel;

class LibrarySearchWindow : public QDialog {
 public:
  LibrarySearchWindow(SpectralIdBinding& binding, QWidget* parent, bool oemRoute = false);
  void AnalyzeClick();
  void HitClick(int index);  // 1..10

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void ClearHits();
  void ShowHits();
  void SetColour(const char* colour);
  void RefreshCaptureCaption();
  SpectralIdBinding& b_;
  bool oemRoute_;
  QLineEdit* folder_;
  QPushButton* capture_;
  QPushButton* ref_;
  ClickLabel* input_;
  QLabel* searched_;
  QLabel* hits_;
  std::array<ClickLabel*, 10> hit_{};
};

}  // namespace veridan::gui
