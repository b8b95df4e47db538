// LIBS identification window and set-up window.
#include "gui/applications/libs_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/number_format.h"
#include "gui/applications/spectral_id_binding.h"

namespace veridan::gui {

namespace libs = applications::libs;

namespace {

// Builds the LIBS identification window and its set-up dialog over one shared LibsApp state,
// reached through the binding. The identification window passes button clicks to the libs
// functions and shows the result text they leave in that state; Activate must succeed before
// Closing has any effect. The set-up dialog writes its check boxes to the state at once, while the
// tolerance and threshold texts are handed over on leaving, through Exit1Click. The peak threshold
// itself lives in the graph, so both windows work on the same value.
QPushButton* Button(const char* name, const char* caption, QWidget* parent) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(name);
  // Keeps Enter in one of the edit boxes from clicking a button, which QDialog would otherwise do
  // with its auto-default buttons.
  b->setAutoDefault(false);
  return b;
}

std::string Result(const std::string& text) {
  std::string s = text;
  for (auto& c : s) {
    // The result text separates its lines with a carriage return, while QLabel breaks plain text
    // at a line feed. "a\rb" becomes "a\nb", and the length stays the same.
    if (c == '\r') c = '\n';
  }
  return s;
}

}  // namespace

LibsWindow::LibsWindow(SpectralIdBinding& b, QWidget* parent) : QDialog(parent), b_(b) {
  setObjectName("Form10");
  setWindowTitle("Spectral ID");
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* capture = Button("CaptureButton", "&Capture", this);
  auto* analyze = Button("AnalyzeButton", "&Analyze", this);
  auto* log = Button("SaveLogButton", "Save &Log ", this);
  auto* review = Button("ReviewLogButton", "&Review Log", this);
  auto* open = Button("OpenButton", "&Open", this);
  auto* setup = Button("SetupButton", "Set&up", this);
  auto* save = Button("SaveButton", "&Save", this);
  review->setToolTip("Show the spectral ID log");
  for (auto* w : {capture, analyze, log, review, open, setup, save}) row->addWidget(w);
  layout->addLayout(row);
  result_ = new QLabel(this);
  result_->setObjectName("ResultText");
  // Lets the user mark the result with the mouse and copy it.
  result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  result_->setMinimumSize(360, 200);
  result_->setWordWrap(true);  // the tolerance caution is one long sentence
  result_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(result_);

  auto& ctx = b_.Acq().ctx;
  connect(review, &QPushButton::clicked, this, [this] {
    if (b_.Hooks().reviewLog) b_.Hooks().reviewLog();
  });
  connect(capture, &QPushButton::clicked, this,
          [this] { libs::CaptureClick(b_.Acq(), b_.Libs()); });
  connect(analyze, &QPushButton::clicked, this, [this, &ctx] {
    auto& pk = b_.Graph().g.Peak;
    // Automatic peak finding is switched on in the graph's own settings and is not switched back
    // here, so it stays on after the analysis.
    pk.AutoFindPeak = true;
    libs::AnalyzeClick(ctx, b_.Libs(), pk.PeakThresholdFraction);
    ShowResult();
    ctx.Repaint();
  });
  connect(log, &QPushButton::clicked, this, [this, &ctx] {
    try {
      libs::SaveLogClick(ctx, b_.Libs(), b_.Hooks().dataFolder(), b_.Hooks().dateTime(),
                         b_.Hooks().heldFile(), b_.Graph().g.Peak.PeakThresholdFraction);
    } catch (const std::exception& e) {
      // Caught here and shown as a message, because an exception must not leave a slot and run
      // through Qt's event loop.
      ctx.dialogs.ShowError(e.what());
    }
  });
  connect(open, &QPushButton::clicked, this, [this] {
    if (b_.Hooks().openFile) b_.Hooks().openFile();
  });
  connect(setup, &QPushButton::clicked, this, [this] {
    LibsSetupWindow w(b_, this);
    // exec blocks until the set-up is closed, so w can live on the stack.
    w.exec();
  });
  connect(save, &QPushButton::clicked, this,
          [this, &ctx] { libs::SaveClick(ctx, b_.Libs(), b_.Hooks().saveSpectrum); });
}

bool LibsWindow::Activate() {
  // The outcome is kept for Closing. The result text is refreshed even when activation fails,
  // though the caller then does not show the window.
  activated_ = libs::Activate(b_.Acq(), b_.Libs(), b_.Graph().g.Peak.PeakThresholdFraction);
  ShowResult();
  return activated_;
}

void LibsWindow::Closing() {
  // Pairs libs::Close with a successful Activate: after a failed activation, or on a second call,
  // nothing is undone.
  if (!activated_) return;
  activated_ = false;
  libs::Close(b_.Acq(), b_.Libs(), b_.Graph().g.Peak.PeakThresholdFraction);
}

void LibsWindow::ShowResult() {
  // The caution stays above the result while it applies, so a reader of the names knows how
  // far the tolerance can be trusted.
  const auto& app = b_.Libs();
  // An empty warning adds no blank line; otherwise the two carriage returns become one empty line
  // between the caution and the result.
  const std::string warning = app.Last.Warning.empty() ? "" : app.Last.Warning + "\r\r";
  result_->setText(QString::fromStdString(Result(warning + app.ResultText)));
}

// ---------------------------------------------------------------------------------------

LibsSetupWindow::LibsSetupWindow(SpectralIdBinding& b, QWidget* parent) : QDialog(parent), b_(b) {
  setObjectName("Form11");
  setWindowTitle("Spectral Library Setup");
  auto& app = b_.Libs();
  auto& ctx = b_.Acq().ctx;
  // A reference to the graph's threshold, not a copy, so a default reset reaches the graph
  // directly. It is held as a fraction and shown as a percentage: 0.25 appears as 25.
  auto& fraction = b_.Graph().g.Peak.PeakThresholdFraction;
  auto* layout = new QHBoxLayout(this);
  grid_ = new QTableWidget(this);
  grid_->setObjectName("StringGrid1");
  grid_->setColumnCount(5);
  grid_->setHorizontalHeaderLabels({"Element", "Symbol", "ID wave1", "ID wave2", ""});
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setMinimumWidth(430);
  layout->addWidget(grid_);
  auto* side = new QGridLayout;
  layout->addLayout(side);
  int r = 0;
  editing_ = new QCheckBox("Enable spectral library editing", this);
  side->addWidget(editing_, r++, 0, 1, 2);
  plural_ = new QCheckBox("Report only elements having &plural matches", this);
  closest_ = new QCheckBox("Report &closest element in tolerance window", this);
  height_ = new QCheckBox("Report sorted by &peak height instead of wavelength", this);
  mask_ = new QCheckBox("Enable report masking", this);
  // Plural and closest start ticked the first time the set-up is shown in a run.
  if (!app.SetupShown) {
    app.SetupShown = true;
    app.ReportPlural = true;
    app.ReportClosest = true;
  }
  // The boxes are set before their toggled signals are connected, so filling them does not run the
  // handlers.
  plural_->setChecked(app.ReportPlural);
  closest_->setChecked(app.ReportClosest);
  height_->setChecked(app.ReportSortHeight);
  mask_->setChecked(app.ReportMask);
  for (auto* c : {plural_, closest_, height_, mask_}) side->addWidget(c, r++, 0, 1, 2);
  side->addWidget(new QLabel("Tolerance nm", this), r, 0);
  tolerance_ =
      new QLineEdit(QString::fromStdString(common::FormatFixed(app.SearchTolerance, 3, 2)), this);
  tolerance_->setObjectName("ToleranceEdit");
  side->addWidget(tolerance_, r++, 1);
  side->addWidget(new QLabel("Threshold %", this), r, 0);
  threshold_ =
      new QLineEdit(QString::fromStdString(common::FormatFixed(fraction * 100, 2, 2)), this);
  threshold_->setObjectName("ThresholdEdit");
  side->addWidget(threshold_, r++, 1);
  side->addWidget(new QLabel("Project", this), r, 0);
  project_ = new QLineEdit(QString::fromStdString(app.ProjectName), this);
  project_->setObjectName("ProjectEdit");
  side->addWidget(project_, r++, 1);
  auto* reset = Button("DefaultButton", "Default &Reset", this);
  auto* tol = Button("ToleranceButton", "&Tolerance", this);
  auto* openP = Button("OpenProjectButton", "&Open project", this);
  auto* saveP = Button("SaveProjectButton", "&Save project", this);
  auto* add = Button("AddMaskButton", "&Add mask", this);
  auto* del = Button("DelMaskButton", "&Del mask", this);
  auto* show = Button("ShowMaskButton", "Show &mask", this);
  auto* exit = Button("ExitButton", "&Exit", this);
  int c = 0;
  for (auto* w : {reset, tol, openP, saveP, add, del, show, exit}) {
    // Places the buttons two to a row. The sixth one has c = 5, which gives row r + 2 and column
    // 1.
    side->addWidget(w, r + c / 2, c % 2);
    ++c;
  }
  // Must come after editing_ is created, because FillGrid reads its check mark to decide which
  // cells can be edited.
  FillGrid();
  // Escape and the window's close button leave through the same exit.
  connect(this, &QDialog::finished, this, [this] { Exit1Click(); });

  connect(plural_, &QCheckBox::toggled, this, [&app](bool on) { app.ReportPlural = on; });
  connect(closest_, &QCheckBox::toggled, this, [&app](bool on) { app.ReportClosest = on; });
  connect(height_, &QCheckBox::toggled, this, [&app](bool on) { app.ReportSortHeight = on; });
  connect(mask_, &QCheckBox::toggled, this, [this, &app](bool on) {
    libs::SetMasking(app, on);
    // The grid is filled again because masking may change what the table shows.
    FillGrid();
  });
  connect(editing_, &QCheckBox::toggled, this, [this] { FillGrid(); });
  connect(grid_, &QTableWidget::cellChanged, this, [this, &ctx, &app](int row, int col) {
    // Writing items from code also emits cellChanged, so filling_ keeps FillGrid from being taken
    // for a user's edit and calling itself again. Columns 0 and 1 hold the name and the symbol and
    // are not wavelengths.
    if (filling_ || col < 2) return;
    libs::EditLine(ctx, app, row, col - 1, grid_->item(row, col)->text().toStdString());
    FillGrid();
  });
  connect(reset, &QPushButton::clicked, this, [this, &ctx, &app, &fraction] {
    libs::DefaultReset(ctx, app, fraction);
    tolerance_->setText(QString::fromStdString(common::FormatFixed(app.SearchTolerance, 3, 2)));
    threshold_->setText(QString::fromStdString(common::FormatFixed(fraction * 100, 2, 2)));
  });
  connect(tol, &QPushButton::clicked, this,
          [this, &ctx, &app] { libs::ToleranceClick(ctx, app, tolerance_->text().toStdString()); });
  connect(openP, &QPushButton::clicked, this, [this, &ctx, &app] {
    const auto path = ctx.dialogs.OpenFile("Enter project name to open...", b_.Hooks().dataFolder(),
                                           "LIBS Project file (*.PRJ)");
    if (!path) return;
    // A cancelled dialog or a project that fails to open leaves here, before the boxes and the
    // graph's threshold are touched.
    if (!libs::OpenProject(ctx, app, *path)) return;
    tolerance_->setText(QString::fromStdString(common::FormatFixed(app.SearchTolerance, 3, 2)));
    // The project's level is copied into the graph's threshold, so that the value in use and the
    // percentage shown next agree.
    b_.Graph().g.Peak.PeakThresholdFraction = app.BasePeakLevel;
    threshold_->setText(QString::fromStdString(common::FormatFixed(app.BasePeakLevel * 100, 2, 2)));
    project_->setText(QString::fromStdString(app.ProjectName));
    for (auto [box, on] :
         {std::pair{plural_, app.ReportPlural}, std::pair{closest_, app.ReportClosest},
          std::pair{height_, app.ReportSortHeight}}) {
      // The state already holds these values, so the toggled handlers are kept quiet while the
      // boxes catch up.
      const QSignalBlocker block(box);
      box->setChecked(on);
    }
    {
      // Without the blocker a changed mark would run SetMasking again on the project just loaded
      // and fill the grid an extra time.
      const QSignalBlocker block(mask_);
      mask_->setChecked(app.ReportMask);
    }
    FillGrid();
  });
  connect(saveP, &QPushButton::clicked, this, [this, &ctx, &app] {
    auto path = ctx.dialogs.SaveFile("Enter project name to save...",
                                     b_.Hooks().dataFolder() / (app.ProjectName + ".PRJ"),
                                     "LIBS Project file (*.PRJ)");
    if (!path) return;
    // Only a name without an extension gets one: "run" becomes "run.PRJ", while "run.txt" is kept
    // as typed.
    if (path->extension().empty()) path->replace_extension(".PRJ");
    libs::SaveProject(ctx, app, *path);
    project_->setText(QString::fromStdString(app.ProjectName));
  });
  connect(add, &QPushButton::clicked, this, [this, &ctx, &app] {
    int row = 0, line = 0;
    // With no wavelength cell current, no mask is added and the grid is merely drawn again.
    if (SelectedLine(row, line)) libs::AddMask(ctx, app, row, line);
    FillGrid();
  });
  connect(del, &QPushButton::clicked, this, [this, &ctx, &app] {
    int row = 0, line = 0;
    if (SelectedLine(row, line)) libs::DelMask(ctx, app, row, line);
    FillGrid();
  });
  connect(show, &QPushButton::clicked, this, [&ctx, &app] { libs::ShowMasks(ctx, app); });
  connect(exit, &QPushButton::clicked, this, [this] {
    Exit1Click();
    accept();
  });
}

void LibsSetupWindow::FillGrid() {
  const auto& app = b_.Libs();
  filling_ = true;
  // Without a loaded table the grid gets no rows, and the loop below never touches the null
  // pointer.
  const int rows = app.Table ? static_cast<int>(app.Table->size()) : 0;
  grid_->setRowCount(rows);
  for (int r = 0; r < rows; ++r) {
    const auto& e = (*app.Table)[r];
    auto cell = [&](int col, const std::string& text, bool wave) {
      auto* item = new QTableWidgetItem(QString::fromStdString(text));
      Qt::ItemFlags flags = Qt::ItemIsEnabled;
      // Only wavelength cells can be selected, and edited once editing is enabled.
      if (wave) flags |= Qt::ItemIsSelectable;
      if (wave && editing_->isChecked()) flags |= Qt::ItemIsEditable;
      item->setFlags(flags);
      // The grid takes ownership of the item and deletes the one it replaces, so no item pointer
      // may be kept across a refill.
      grid_->setItem(r, col, item);
    };
    cell(0, e.ElementName(), false);
    cell(1, e.Symbol(), false);
    for (int k = 0; k < 3; ++k) cell(2 + k, common::FormatFixed(e.Lines[k], 3, 2), true);
  }
  filling_ = false;
}

// Reports the current cell as a table row from 0 and a line from 1. It returns false and leaves
// both arguments alone when there is no current item or the cell lies in the name or symbol
// column.
bool LibsSetupWindow::SelectedLine(int& row, int& line) const {
  const auto* item = grid_->currentItem();
  if (!item || grid_->currentColumn() < 2) return false;
  row = grid_->currentRow();
  line = grid_->currentColumn() - 1;
  return true;
}

void LibsSetupWindow::Exit1Click() {
  // The Exit button calls this directly and again through finished, and closing the window can
  // also arrive twice. The flag lets SetupExit take the texts once only.
  if (exited_) return;
  exited_ = true;
  libs::SetupExit(b_.Acq().ctx, b_.Libs(), tolerance_->text().toStdString(),
                  threshold_->text().toStdString(), b_.Graph().g.Peak.PeakThresholdFraction);
}

void LibsSetupWindow::closeEvent(QCloseEvent* e) {
  Exit1Click();
  QDialog::closeEvent(e);
}

}  // namespace veridan::gui
