// Qt forms of the integration-time dialog and the optical trigger set-up: each collects the
// answers of the command's input boxes in one window and then runs the core command with them.
#pragma once

#include <QDialog>
#include <deque>
#include <map>
#include <string>

#include "core/acquisition/acquisition.h"
#include "core/platform/user_dialogs.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace veridan::gui {

// The context's dialogs while a form is in use: input boxes whose caption has a queued answer
// get it; messages, beeps and any further question (after input the command rejects) reach
// the real dialogs, so the command's own rules and messages stay in force.
class FormDialogs : public platform::UserDialogs {
 public:
  explicit FormDialogs(platform::UserDialogs& real) : real_(real) {}
  void Queue(const std::string& caption, std::string answer);
  void Clear() { answers_.clear(); }
  bool Empty() const { return answers_.empty(); }

  platform::DialogResult Message(platform::MessageKind kind, const std::string& caption,
                                 const std::string& text, platform::Buttons buttons) override {
    return real_.Message(kind, caption, text, buttons);
  }
  std::optional<std::string> Input(const std::string& caption, const std::string& prompt,
                                   const std::string& defaultText) override;
  void Beep() override { real_.Beep(); }
  std::optional<std::filesystem::path> OpenFile(const std::string& caption,
                                                const std::filesystem::path& folder,
                                                const std::string& filter) override {
    return real_.OpenFile(caption, folder, filter);
  }
  std::optional<std::filesystem::path> SaveFile(const std::string& caption,
                                                const std::filesystem::path& suggested,
                                                const std::string& filter) override {
    return real_.SaveFile(caption, suggested, filter);
  }
  std::optional<std::uint32_t> ChooseColour(std::uint32_t initial) override {
    return real_.ChooseColour(initial);
  }

 private:
  platform::UserDialogs& real_;
  std::map<std::string, std::deque<std::string>> answers_;
};

// "Detector integration time": channel (multi-graph), time in ms or minutes ("1.5m"), with
// the unit's range, its minimum at the current timing level and the display refresh it gives.
class IntegrationDialog : public QDialog {
  Q_OBJECT
 public:
  IntegrationDialog(const state::InstrumentState& st, QWidget* parent = nullptr);
  // 0 = all channels; only meaningful when the channel field is shown.
  int Channel() const;
  std::string TimeText() const;
  bool ChannelShown() const { return channelShown_; }
  QLineEdit* TimeEdit() const { return time_; }
  QSpinBox* ChannelBox() const { return channel_; }
  QLabel* Preview() const { return preview_; }

 private:
  void UpdatePreview();
  const state::InstrumentState& st_;
  bool channelShown_ = false;
  QSpinBox* channel_ = nullptr;
  QLineEdit* time_ = nullptr;
  QLabel* preview_ = nullptr;
};

// "Optical trigger capture" set-up: channel, wavelength (0 = off, 1 = largest value),
// threshold as a value or a percent of the Y scale, and the capture limit.
class TriggerSetupDialog : public QDialog {
  Q_OBJECT
 public:
  TriggerSetupDialog(const acquisition::Acquisition& acq, QWidget* parent = nullptr);
  int Channel() const;
  std::string WavelengthText() const;
  std::string ThresholdText() const;
  std::string LimitText() const;
  bool ChannelShown() const { return channelShown_; }
  QSpinBox* ChannelBox() const { return channel_; }
  QLineEdit* WavelengthEdit() const { return wavelength_; }
  QLineEdit* ThresholdEdit() const { return threshold_; }
  QSpinBox* LimitBox() const { return limit_; }

 private:
  bool channelShown_ = false;
  QSpinBox* channel_ = nullptr;
  QLineEdit* wavelength_ = nullptr;
  QLineEdit* threshold_ = nullptr;
  QSpinBox* limit_ = nullptr;
};

// Queues a filled-in integration form's answers and runs DetectorIntegrationKHz1Click.
void ApplyIntegrationForm(acquisition::Acquisition& acq, FormDialogs& forms,
                          const IntegrationDialog& form);
// Queues a filled-in trigger form's answers and runs Flashcontrolparameters1Click.
void ApplyTriggerForm(acquisition::Acquisition& acq, FormDialogs& forms,
                      const TriggerSetupDialog& form);

// The menu and toolbar commands: show the form, then run the command with its answers. When
// the context's dialogs are not `forms` (a test's scripted dialogs), the command runs with its
// plain input boxes.
void RunIntegrationDialog(QWidget* parent, acquisition::Acquisition& acq, FormDialogs* forms);
void RunTriggerSetupDialog(QWidget* parent, acquisition::Acquisition& acq, FormDialogs* forms);

}  // namespace veridan::gui
