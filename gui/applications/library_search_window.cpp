// The library search window.
#include "gui/applications/library_search_window.h"

#include <QCloseEvent>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/number_format.h"
#include "core/acquisition/capture.h"
#include "core/files/spectrum_file.h"
#include "gui/applications/click_label.h"
#include "gui/applications/spectral_id_binding.h"

namespace veridan::gui {

namespace ls = applications::library_search;
using platform::DialogResult;
using platform::MessageKind;

namespace {

// Builds the library search dialog and turns its clicks into calls on the library_search and
// acquisition functions. Measurement and search state sits behind the binding b_, while the window
// keeps its widgets and the oemRoute_ flag, so handlers change the shared state first and then
// refresh the captions from it. An analysis runs from AnalyzeClick through ls::Analyze to
// ShowHits, which reads the ranking left in the search state. A click on a hit caption goes
// through HitClick, which reads that entry's spectrum file.
QPushButton* Button(const char* name, const char* caption, QWidget* parent) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(name);
  // Push buttons in a QDialog are auto-default, so without this Enter in the folder box would also
  // click one of them.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

LibrarySearchWindow::LibrarySearchWindow(SpectralIdBinding& b, QWidget* parent, bool oemRoute)
    : QDialog(parent), b_(b), oemRoute_(oemRoute) {
  setObjectName("Form16");
  auto& acq = b_.Acq();
  auto& ctx = acq.ctx;
  auto& st = acq.st;
  auto& app = b_.Search();
  setWindowTitle("Spectral ID");
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  folder_ = new QLineEdit(QString::fromStdString(st.SpectralIdLibraryFolder), this);
  folder_->setObjectName("FolderEdit");
  input_ = new ClickLabel("IN=DESKTOP", this);
  input_->setObjectName("InputLabel");
  top->addWidget(new QLabel("Library", this));
  top->addWidget(folder_);
  top->addWidget(input_);
  layout->addLayout(top);
  auto* buttons = new QHBoxLayout;
  capture_ = Button("CaptureButton", "&Capture", this);
  auto* analyze = Button("AnalyzeButton", "&Analyze", this);
  auto* open = Button("OpenButton", "&Open", this);
  auto* dark = Button("DarkButton", "&Dark", this);
  ref_ = Button("RefButton", "&Ref", this);
  auto* save = Button("SaveButton", "&Save", this);
  auto* log = Button("SaveLogButton", "Sav&Log ", this);
  auto* review = Button("ReviewLogButton", "Re&viewLog", this);
  auto* setup = Button("SetupButton", "Setup", this);
  review->setToolTip("Show the spectral ID log");
  connect(review, &QPushButton::clicked, this, [this] {
    if (b_.Hooks().reviewLog) b_.Hooks().reviewLog();
  });
  for (auto* w : {capture_, analyze, open, dark, ref_, save, log, review, setup})
    buttons->addWidget(w);
  layout->addLayout(buttons);
  auto* counts = new QHBoxLayout;
  searched_ = new QLabel("count", this);
  searched_->setObjectName("SearchedLabel");
  hits_ = new QLabel("count", this);
  hits_->setObjectName("HitCountLabel");
  counts->addWidget(searched_);
  counts->addWidget(hits_);
  layout->addLayout(counts);
  for (int k = 0; k < 10; ++k) {
    hit_[k] = new ClickLabel("", this);
    hit_[k]->setObjectName(QString("Hit%1").arg(k + 1));
    // k is captured by value because the loop variable is gone when the click comes. HitClick
    // counts from 1, so hit_[3] is named Hit4 and calls HitClick(4).
    hit_[k]->onClick = [this, k] { HitClick(k + 1); };
    layout->addWidget(hit_[k]);
  }

  ls::LoadWindowSettings(acq, app);
  // The name is copied before Activate runs, and both title choices below use this copy. A
  // non-empty name gives the title at once and the caption returned by Activate is then ignored;
  // an empty one lets that caption replace the plain title.
  const std::string oem = acq.cycle.OemName;
  if (!oem.empty()) setWindowTitle(QString::fromStdString(" " + oem + " Spectral ID"));
  ref_->setVisible(st.MeasurementMode != state::ModeScope);
  const std::string caption = ls::Activate(acq, app, b_.Hooks().dataFolder());
  if (oem.empty()) setWindowTitle(QString::fromStdString(caption));
  // The box was first filled before the settings were loaded and the search activated, so it is
  // filled again from the state as it now stands.
  folder_->setText(QString::fromStdString(st.SpectralIdLibraryFolder));
  SetColour("aqua");
  RefreshCaptureCaption();

  auto change = [this](int ms) { ls::ChangeIntegrationTime(b_.Acq(), ms); };
  // ctx and app are references to objects behind the binding, so the handlers may keep using them
  // after the constructor has returned.
  connect(folder_, &QLineEdit::editingFinished, this, [this, &ctx, &app] {
    ls::FolderBoxChange(ctx, app, folder_->text().toStdString());
    // The text is read back from the state, so the box shows the folder in force and not simply
    // what was typed.
    folder_->setText(QString::fromStdString(ctx.state.SpectralIdLibraryFolder));
    ClearHits();
  });
  input_->onClick = [this, &ctx, &app, change] {
    input_->setText(QString::fromStdString(ls::InputToggle(ctx, app, change)));
  };
  connect(capture_, &QPushButton::clicked, this, [this] {
    b_.Graph().sNapshot1Click();
    RefreshCaptureCaption();
  });
  connect(analyze, &QPushButton::clicked, this, [this] { AnalyzeClick(); });
  connect(open, &QPushButton::clicked, this, [this, &app] {
    if (b_.Hooks().openFile) b_.Hooks().openFile();
    // The sample count starts again at zero whether or not an openFile hook is set.
    app.Naming.SampleCounter = 0;
    ClearHits();
    SetColour("aqua");
    RefreshCaptureCaption();
  });
  connect(dark, &QPushButton::clicked, this, [this, &ctx] {
    // A held display ends the click here, before the question is asked. The reference button
    // follows the same rule.
    if (ctx.state.DisplayFrozen) return;
    if (ctx.dialogs.Message(MessageKind::Confirmation, "", "Ready to TAKE DARK?",
                            platform::kYes | platform::kCancel) == DialogResult::Yes) {
      acquisition::Dark1Click(b_.Acq());
    }
  });
  connect(ref_, &QPushButton::clicked, this, [this, &ctx] {
    if (ctx.state.DisplayFrozen) return;
    if (ctx.dialogs.Message(MessageKind::Confirmation, "", "Ready to TAKE white REFerence?",
                            platform::kYes | platform::kCancel) == DialogResult::Yes) {
      acquisition::Reference1Click(b_.Acq());
    }
  });
  connect(save, &QPushButton::clicked, this, [this] {
    if (b_.Hooks().saveSpectrum) b_.Hooks().saveSpectrum();
  });
  connect(log, &QPushButton::clicked, this, [this, &ctx, &app] {
    try {
      // A file name goes into the log only while the display is held; on a running display the
      // entry gets an empty name.
      const std::string held = ctx.state.DisplayFrozen ? b_.Hooks().heldFile() : std::string();
      ls::SaveLog(ctx, app, b_.Hooks().dataFolder(), b_.Hooks().dateTime(), held);
    } catch (const std::exception& e) {
      // The exception is turned into a message here because Qt does not support exceptions thrown
      // out of a slot.
      ctx.dialogs.ShowError(e.what());
    }
  });
  connect(setup, &QPushButton::clicked, this, [this, &ctx, &app, change] {
    ls::SetupClick(ctx, app, QDate::currentDate().dayOfWeek(), change);
    // The set-up works on the same state, so the visibility rule from the constructor is applied
    // again to the mode it leaves.
    ref_->setVisible(ctx.state.MeasurementMode != state::ModeScope);
    ClearHits();
  });
}

void LibrarySearchWindow::AnalyzeClick() {
  auto& acq = b_.Acq();
  auto& st = acq.st;
  auto& app = b_.Search();
  ClearHits();
  SetColour("aqua");
  // Remembers whether the display was running before the analysis. If it was, the snapshot click
  // is made once before the search and once after it; if it was already held, both clicks are
  // skipped and it stays held. The flag must be taken before the first click, since DisplayFrozen
  // can differ afterwards.
  const bool release = !st.DisplayFrozen;
  if (release) b_.Graph().sNapshot1Click();
  RefreshCaptureCaption();
  const auto out = ls::Analyze(acq.ctx, app, b_.Hooks().dataFolder());
  searched_->setText(QString::number(out.Searched));
  hits_->setText(QString::number(out.HitCount));
  ShowHits();
  // Unreadable entries do not stop the search: the hits are shown first, then one warning lists
  // all the entries that were skipped.
  if (!app.Unreadable.empty()) {
    std::string text = "Library entries not read:\r";
    for (const auto& u : app.Unreadable) text += u + "\r";
    acq.ctx.dialogs.ShowWarning(text);
  }
  if (release) b_.Graph().sNapshot1Click();
  RefreshCaptureCaption();
  acq.ctx.Repaint();
  acq.display().UpdateStatusLine();
}

void LibrarySearchWindow::ShowHits() {
  const auto& app = b_.Search();
  if (app.HitCount == 0) {
    hit_[0]->setText("No matches found in Library");
    return;
  }
  SetColour("lime");
  int k = 0;
  for (const auto& h : app.Ranked) {
    // Entries without a positive score are passed over and use up no caption. Scores 0.9, 0 and
    // 0.4 fill hit_[0] and hit_[1]. The k test keeps the index inside the ten captions when more
    // entries match. Writing the score test as a negation also drops a NaN.
    if (!(h.Score > 0) || k >= 10) continue;
    hit_[k++]->setText(QString::fromStdString(common::FormatFixed(h.Score, 3, 3) + "  " + h.Name));
  }
}

void LibrarySearchWindow::HitClick(int index) {
  auto& acq = b_.Acq();
  // No path means there is nothing to overlay for this caption, and the click changes nothing, not
  // even the click count.
  const auto path = ls::OverlayEntry(acq.st, b_.Search(), b_.Hooks().dataFolder(), index);
  if (!path) return;
  auto& app = b_.Search();
  // Counted before the file is read, so a read that fails still counts towards the repaint below.
  ++app.OverlayClicks;
  try {
    files::ReadSpectrumFile(acq.ctx, acq.files, *path, &acq.fileHost());
  } catch (const std::exception& e) {
    acq.ctx.dialogs.ShowError(e.what());
  }
  RefreshCaptureCaption();
  // Only even counts repaint: click 1 does not, click 2 does, click 3 does not.
  if (app.OverlayClicks % 2 == 0) acq.ctx.Repaint();
}

void LibrarySearchWindow::ClearHits() {
  for (auto* h : hit_) h->clear();
  searched_->setText("count");
  hits_->setText("count");
}

void LibrarySearchWindow::SetColour(const char* colour) {
  // QPalette works out its other roles from this one colour, so the child widgets are tinted along
  // with the window.
  setPalette(QPalette(QColor(colour)));
}

void LibrarySearchWindow::RefreshCaptureCaption() {
  capture_->setText(b_.Acq().st.DisplayFrozen ? "&Run" : "&Capture");
}

void LibrarySearchWindow::closeEvent(QCloseEvent* e) {
  auto& acq = b_.Acq();
  // Only the window opened by ShowLibrarySearch asks before closing and resets the modes itself.
  // The modal one closes at once, and SpectralID1Click clears the active flag after exec returns.
  if (oemRoute_) {
    const auto q =
        acq.ctx.dialogs.Message(MessageKind::Warning, "",
                                "Restart by selecting:\rApplications -> Spectral ID\r\rExit now ?",
                                platform::kYes | platform::kCancel);
    if (q != DialogResult::Yes) {
      // Ignoring the event keeps the window open, with the OEM name and the modes untouched.
      e->ignore();
      return;
    }
    acq.cycle.OemName.clear();
    acq.st.SpectralIdMode = false;
    acq.st.ActiveApplications.SpectralId = false;
    // The second question comes only on a held display, and either answer lets the window close;
    // Ok also makes the snapshot click first.
    if (acq.st.DisplayFrozen &&
        acq.ctx.dialogs.Message(MessageKind::Confirmation, "",
                                "Snapshot graph detected >> Run spectrometer ?",
                                platform::kNo | platform::kOk) == DialogResult::Ok) {
      b_.Graph().sNapshot1Click();
    }
  }
  QDialog::closeEvent(e);
}

}  // namespace veridan::gui
