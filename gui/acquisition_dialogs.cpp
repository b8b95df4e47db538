// The integration-time and optical-trigger forms and their hand-over to the core commands.
#include "gui/acquisition_dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/number_format.h"
#include "core/acquisition/acquisition_controls.h"
#include "core/instrument/wavelength.h"

namespace veridan::gui {

namespace {

// Two forms collect several answers in one window, and core commands that normally ask one
// question at a time then run with them. The Apply functions store each answer in FormDialogs
// under the caption of the question it belongs to. The core command asks through Input, which
// hands out a stored answer or falls through to the real dialog. The Run functions tie this
// together, provided the FormDialogs object is the one the context really asks.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// The spin box range and the captions both use this clamped count, so a ChannelCount of 0 still
// gives one channel.
int ConfiguredChannels(const state::InstrumentState& st) {
  return std::clamp(st.ChannelCount, 1, kMaxChannels);
}

// The trigger form makes its own test, which leaves Mux out.
bool PerChannelChoice(const state::InstrumentState& st) {
  return ConfiguredChannels(st) > 1 && st.Multigraph && !st.Mux.Active;
}

// The box is a child of the dialog, so Qt deletes it with the dialog. Its two buttons decide what
// exec() returns to the Run functions.
QDialogButtonBox* OkCancel(QDialog* d) {
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
  QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
  return box;
}

}  // namespace

// ---------------------------------------------------------------------------------------

void FormDialogs::Queue(const std::string& caption, std::string answer) {
  // Answers under one caption are kept in the order queued, and each matching Input call uses up
  // one.
  answers_[caption].push_back(std::move(answer));
}

// The caption must match exactly. Each answer is given once, so a command that rejects it and asks
// again reaches the real dialog instead of looping on the same text.
std::optional<std::string> FormDialogs::Input(const std::string& caption, const std::string& prompt,
                                              const std::string& defaultText) {
  // A used-up caption stays in the map with an empty deque, and front() must not be called on
  // that.
  if (auto it = answers_.find(caption); it != answers_.end() && !it->second.empty()) {
    std::string answer = std::move(it->second.front());
    it->second.pop_front();
    return answer;
  }
  return real_.Input(caption, prompt, defaultText);
}

// ---------------------------------------------------------------------------------------

IntegrationDialog::IntegrationDialog(const state::InstrumentState& st, QWidget* parent)
    : QDialog(parent), st_(st) {
  setObjectName("IntegrationDialog");
  setWindowTitle(tr("Detector integration time"));
  auto* form = new QFormLayout;
  // ApplyIntegrationForm reads this flag to decide whether a channel answer is queued.
  channelShown_ = PerChannelChoice(st);
  if (channelShown_) {
    channel_ = new QSpinBox(this);
    channel_->setObjectName("Channel");
    channel_->setRange(0, ConfiguredChannels(st));
    channel_->setValue(1);
    // Qt shows the special text in place of the range's minimum, so 0 reads as "all".
    channel_->setSpecialValueText(tr("all"));
    form->addRow(Q("Select channel: 1.." + std::to_string(ConfiguredChannels(st)) + " [0=all]"),
                 channel_);
  }
  time_ = new QLineEdit(QString::number(st.IntegrationMs), this);
  time_->setObjectName("Time");
  // Whole milliseconds, or minutes with the letter M ("1.5m").
  time_->setValidator(new QRegularExpressionValidator(
      QRegularExpression(R"(\s*(\d{1,9}|\d{0,6}(\.\d*)?\s*[mM]|[mM]\s*\d{0,6}(\.\d*)?)\s*)"),
      time_));
  form->addRow(Q("Time ms/Min " + acquisition::IntegrationRangeHint(st)), time_);
  preview_ = new QLabel(this);
  preview_->setObjectName("Preview");
  form->addRow(preview_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this));
  connect(time_, &QLineEdit::textChanged, this, [this] { UpdatePreview(); });
  if (channel_) {
    // Connected after setValue(1), so the form opens with IntegrationMs and not channel 1's own
    // time. Picking 0 leaves the time as it is, and the range test keeps the array index valid.
    connect(channel_, qOverload<int>(&QSpinBox::valueChanged), this, [this](int k) {
      if (k >= 1 && k <= kMaxChannels) time_->setText(QString::number(st_.ChannelIntegrationMs[k]));
    });
  }
  // The initial text was set before textChanged was connected, so the first preview has to be
  // asked for.
  UpdatePreview();
}

int IntegrationDialog::Channel() const {
  return channel_ ? channel_->value() : 1;
}
std::string IntegrationDialog::TimeText() const {
  return time_->text().trimmed().toStdString();
}

void IntegrationDialog::UpdatePreview() {
  // What the command will do with the text, shown before it runs.
  std::string text = TimeText();
  // The letter is blanked, not cut off, so the number may stand on either side of it. "1.5m"
  // leaves 1.5, and 1.5 * 60000 gives 90000 ms.
  const auto m = text.find_first_of("Mm");
  std::optional<long long> ms;
  if (m != std::string::npos) {
    text[m] = ' ';
    if (auto v = common::ParseFloat(text)) ms = std::llround(*v * 60000.0);
  } else {
    ms = common::ParseInteger(text);
  }
  if (!ms) {
    preview_->setText(tr("Enter milliseconds, or minutes followed by M"));
    return;
  }
  const int cur = std::clamp(st_.CurrentChannel, 1, kMaxChannels);
  const int minimum = acquisition::MinimumIntegrationMs(st_, st_.ChannelDetectorType[cur] >= 5);
  // Clamped while still 64 bits wide: 999999 minutes would be 59999940000 ms, too large for the
  // int cast below. The minimum comes second, so with a minimum of 7 an entry of 0 becomes 1 and
  // then 7.
  long long t = std::clamp<long long>(*ms, 1, 500000);
  t = std::max<long long>(t, minimum);
  QString s = tr("%1 ms, display refresh %2 ms")
                  .arg(t)
                  .arg(acquisition::TimerIntervalFor(st_, static_cast<int>(t)));
  if (minimum > 0) s += tr(" (minimum %1 ms)").arg(minimum);
  if (t >= 60001) s += tr(", external trigger capture");
  preview_->setText(s);
}

// ---------------------------------------------------------------------------------------

TriggerSetupDialog::TriggerSetupDialog(const acquisition::Acquisition& acq, QWidget* parent)
    : QDialog(parent) {
  const auto& st = acq.st;
  const auto& c = acq.controls;
  setObjectName("TriggerSetupDialog");
  setWindowTitle(tr("Optical trigger setup"));
  auto* form = new QFormLayout;
  const int count = ConfiguredChannels(st);
  channelShown_ = st.Multigraph && count > 1;
  if (channelShown_) {
    channel_ = new QSpinBox(this);
    channel_->setObjectName("Channel");
    channel_->setRange(1, count);
    channel_->setValue(1);
    form->addRow(Q("Select trigger channel 1.." + std::to_string(count)), channel_);
  }
  const int ch = std::clamp(c.TriggerChannel, 1, kMaxChannels);
  // A pixel above 1 is shown as its wavelength with two decimals, trimmed of padding. A pixel of 1
  // or less shows "0".
  const std::string wave = c.TriggerPixel > 1
                               ? std::string(common::Trim(common::FormatFixed(
                                     instrument::PixelWavelength(st, ch, c.TriggerPixel), 6, 2)))
                               : "0";
  wavelength_ = new QLineEdit(Q(wave), this);
  wavelength_->setObjectName("Wavelength");
  wavelength_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(R"(\s*\d{0,5}(\.\d*)?\s*)"), wavelength_));
  form->addRow(tr("0=disable  1=all  nnn.n=wavelength nm"), wavelength_);
  const double entered = c.TriggerPercentEntered;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", entered);
  // The percent sign is added strictly between 1 and 100: 25 shows as "25%", while 0.5, 1 and 100
  // stay plain values.
  threshold_ = new QLineEdit(Q(std::string(buf) + (entered > 1 && entered < 100 ? "%" : "")), this);
  threshold_->setObjectName("Threshold");
  threshold_->setValidator(new QRegularExpressionValidator(
      QRegularExpression(R"(\s*-?\d{0,9}(\.\d*)?\s*%?\s*)"), threshold_));
  form->addRow(tr("nn.n=value  nn%=percent scale"), threshold_);
  limit_ = new QSpinBox(this);
  limit_->setObjectName("Limit");
  limit_->setRange(0, 1000000);
  limit_->setValue(c.TriggerCaptureLimit);
  form->addRow(tr("0=continuous  n=# of trigs before capture"), limit_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this));
}

int TriggerSetupDialog::Channel() const {
  return channel_ ? channel_->value() : 1;
}
// An emptied field counts as 0, the entry for disable.
std::string TriggerSetupDialog::WavelengthText() const {
  const auto t = wavelength_->text().trimmed();
  return t.isEmpty() ? "0" : t.toStdString();
}
std::string TriggerSetupDialog::ThresholdText() const {
  return threshold_->text().trimmed().toStdString();
}
std::string TriggerSetupDialog::LimitText() const {
  return std::to_string(limit_->value());
}

// ---------------------------------------------------------------------------------------

void ApplyIntegrationForm(acquisition::Acquisition& acq, FormDialogs& forms,
                          const IntegrationDialog& form) {
  // Leftover answers go first, so that an earlier run cannot answer this one.
  forms.Clear();
  const auto& st = acq.st;
  if (form.ChannelShown()) {
    forms.Queue("Select channel: 1.." + std::to_string(ConfiguredChannels(st)) + " [0=all]",
                std::to_string(form.Channel()));
  }
  forms.Queue("Time ms/Min " + acquisition::IntegrationRangeHint(st), form.TimeText());
  acquisition::DetectorIntegrationKHz1Click(acq);
  // Drops whatever the command did not ask for. Otherwise a later command with the same caption
  // would be answered without the user seeing the question.
  forms.Clear();
}

void ApplyTriggerForm(acquisition::Acquisition& acq, FormDialogs& forms,
                      const TriggerSetupDialog& form) {
  forms.Clear();
  const auto& st = acq.st;
  // The number becomes part of the next caption, so with channel 2 the wavelength answer waits
  // under "Optical trigger wavelength -> chan 2".
  const int channel =
      form.ChannelShown() ? form.Channel() : std::clamp(st.CurrentChannel, 1, kMaxChannels);
  if (form.ChannelShown()) forms.Queue("Optical trigger setup", std::to_string(channel));
  forms.Queue("Optical trigger wavelength -> chan " + std::to_string(channel),
              form.WavelengthText());
  forms.Queue("Optical trigger y-scale threshold", form.ThresholdText());
  forms.Queue("Optical trigger mode", form.LimitText());
  acquisition::Flashcontrolparameters1Click(acq);
  forms.Clear();
}

void RunIntegrationDialog(QWidget* parent, acquisition::Acquisition& acq, FormDialogs* forms) {
  // Answers queued in an object the context does not ask would never be read, so the addresses are
  // compared first.
  if (!forms || &acq.ctx.dialogs != forms) return acquisition::DetectorIntegrationKHz1Click(acq);
  // A frozen display is left before the form shows the live values.
  if (acq.st.DisplayFrozen) acq.display().Snapshot();
  IntegrationDialog form(acq.st, parent);
  if (form.exec() != QDialog::Accepted) return;
  ApplyIntegrationForm(acq, *forms, form);
}

void RunTriggerSetupDialog(QWidget* parent, acquisition::Acquisition& acq, FormDialogs* forms) {
  if (!forms || &acq.ctx.dialogs != forms) return acquisition::Flashcontrolparameters1Click(acq);
  TriggerSetupDialog form(acq, parent);
  if (form.exec() != QDialog::Accepted) {
    // Cancelling skips the command but still switches optical trigger mode off.
    acq.st.OpticalTriggerMode = false;
    return;
  }
  ApplyTriggerForm(acq, *forms, form);
}

}  // namespace veridan::gui
