// The export-parameters dialog: three wavelength edits, auto-set buttons, the export switch.
#include "gui/export_dialog.h"

#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace veridan::gui {

namespace {

// Makes a number field for 0 to top. The validator is a child of the edit, so both are deleted
// together.
QLineEdit* Edit(const char* name, double top, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  // Any number with two decimals; the decimal point whatever the desktop's locale.
  auto* v = new QDoubleValidator(0, top, 2, e);
  v->setLocale(QLocale::c());
  // Standard notation keeps out exponents such as 1e3, which scientific notation would let
  // through.
  v->setNotation(QDoubleValidator::StandardNotation);
  e->setValidator(v);
  e->setAlignment(Qt::AlignRight);
  return e;
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

ExportDialog::ExportDialog(files::ExportDialogLogic& logic, platform::UserDialogs& dialogs,
                           QWidget* parent)
    : QDialog(parent), logic_(logic), dialogs_(dialogs) {
  setObjectName("KVSPCSampForm");
  setWindowTitle("File save EXPORT parameters ...");
  setModal(true);

  meStart_ = Edit("MEStart", 9999.99, this);
  meIncrement_ = Edit("MEIncrement", 99.99, this);
  meEnd_ = Edit("MEEnd", 9999.99, this);
  // Entry 0 is a filler, so that one index from 1 to 3 serves the hint, the buttons_ slot and the
  // object name: n = 2 gives Button2 and the increment hint.
  const char* hints[] = {"", "Compute start from coefficients", "Compute smallest increment",
                         "Compute end from coefficients"};
  for (int n = 1; n <= 3; ++n) {
    buttons_[n] = new QPushButton("auto set", this);
    buttons_[n]->setObjectName(QString("Button%1").arg(n));
    buttons_[n]->setToolTip(hints[n]);
    buttons_[n]->setAutoDefault(false);
  }
  // Has no text yet; Show takes its caption and visibility from the logic object.
  buttons_[4] = new QPushButton(this);
  buttons_[4]->setObjectName("Button4");
  buttons_[4]->setToolTip("Change  EXPORT file format");
  buttons_[4]->setAutoDefault(false);
  label1_ = new QLabel(this);
  label1_->setObjectName("Label1");
  label2_ = new QLabel(this);
  label2_->setObjectName("Label2");
  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("BBSampleOK");
  // With auto-default off on the four numbered buttons, Enter in an edit goes to OK.
  ok_->setDefault(true);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("BBSampleReject");

  auto* grid = new QGridLayout;
  grid->addWidget(label2_, 0, 0, 1, 3);
  grid->addWidget(new QLabel("Starting Wavelength", this), 1, 0);
  grid->addWidget(meStart_, 1, 1);
  grid->addWidget(buttons_[1], 1, 2);
  grid->addWidget(new QLabel("Wavelength Increment", this), 2, 0);
  grid->addWidget(meIncrement_, 2, 1);
  grid->addWidget(buttons_[2], 2, 2);
  grid->addWidget(new QLabel("Ending Wavelength", this), 3, 0);
  grid->addWidget(meEnd_, 3, 1);
  grid->addWidget(buttons_[3], 3, 2);
  grid->addWidget(label1_, 4, 0, 1, 3);
  grid->addWidget(buttons_[4], 5, 0, 1, 3);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ok_);
  row->addWidget(cancel_);
  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addLayout(row);

  // Connects one edit to its exit method in the logic object. The returned bool is not used here;
  // Show runs either way, so the fields display what the logic holds after the call.
  const auto edited = [this](QLineEdit* e, bool (files::ExportDialogLogic::*exit)(
                                               const std::string&, platform::UserDialogs&)) {
    connect(e, &QLineEdit::editingFinished, this, [this, e, exit] {
      (logic_.*exit)(e->text().toStdString(), dialogs_);
      Show();
    });
  };
  edited(meStart_, &files::ExportDialogLogic::MEStartExit);
  edited(meIncrement_, &files::ExportDialogLogic::MEIncrementExit);
  edited(meEnd_, &files::ExportDialogLogic::MEEndExit);
  connect(buttons_[1], &QPushButton::clicked, this, [this] { logic_.Button1Click(), Show(); });
  connect(buttons_[2], &QPushButton::clicked, this, [this] { logic_.Button2Click(), Show(); });
  connect(buttons_[3], &QPushButton::clicked, this, [this] { logic_.Button3Click(), Show(); });
  connect(buttons_[4], &QPushButton::clicked, this, [this] { logic_.Button4Click(), Show(); });
  // Both accept and reject end in done, which is where the closing checks are made.
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Copies the state of the logic object into the widgets. Setting text from code does not emit
// editingFinished, so this cannot call the exit methods again.
void ExportDialog::Show() {
  meStart_->setText(Q(logic_.MEStartText).trimmed());
  meIncrement_->setText(Q(logic_.MEIncrementText).trimmed());
  meEnd_->setText(Q(logic_.MEEndText).trimmed());
  label1_->setText(Q(logic_.Label1Text));
  label2_->setText(Q(logic_.Label2Text));
  buttons_[4]->setText(Q(logic_.Button4Caption));
  buttons_[4]->setVisible(logic_.Button4Visible);
  label1_->setVisible(logic_.Label1Visible);
}

// Passes all three texts on without asking the validators. This matters because editingFinished is
// held back while a text is not acceptable, for example an empty field.
void ExportDialog::CommitEdits() {
  // A value typed but not yet left counts, as it does when the edit loses the focus.
  logic_.MEStartExit(meStart_->text().toStdString(), dialogs_);
  logic_.MEIncrementExit(meIncrement_->text().toStdString(), dialogs_);
  logic_.MEEndExit(meEnd_->text().toStdString(), dialogs_);
  Show();
}

// Lets the logic prepare its texts before they are copied, so the dialog opens with current
// values.
void ExportDialog::Activate() {
  logic_.FormActivate();
  Show();
}

bool ExportDialog::Run() {
  Activate();
  return exec() == QDialog::Accepted;
}

// Every way of closing passes through here, including Escape and the title-bar button, which count
// as a cancel. On a cancel, the typed texts are not committed and the result of DoClose is
// ignored.
void ExportDialog::done(int result) {
  if (result == QDialog::Accepted) {
    CommitEdits();
    // Returning without calling the base class keeps the dialog open and its modal loop running,
    // so the user can correct the values and press OK again.
    if (!logic_.DoClose(false, dialogs_)) return;  // stays open
  } else {
    logic_.DoClose(true, dialogs_);
  }
  QDialog::done(result);
}

// The dialog is gone on return; the values remain in the caller's logic object, and true means
// they were accepted.
bool RunExportDialog(QWidget* parent, files::ExportDialogLogic& logic,
                     platform::UserDialogs& dialogs) {
  ExportDialog dialog(logic, dialogs, parent);
  return dialog.Run();
}

}  // namespace veridan::gui
