// Qt forms of the ports: message and input boxes, the clock whose waits keep events flowing,
// wave-file sounds and the repaint request.
#pragma once

#include <QObject>
#include <map>
#include <memory>

#include "core/platform/clock.h"
#include "core/platform/sound.h"
#include "core/platform/user_dialogs.h"

class QWidget;
class QSoundEffect;

namespace veridan::gui {

// "\r" in message texts is the system's line break.
QString ShownText(const std::string& text);

class QtUserDialogs : public platform::UserDialogs {
 public:
  explicit QtUserDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  platform::DialogResult Message(platform::MessageKind kind, const std::string& caption,
                                 const std::string& text, platform::Buttons buttons) override;
  std::optional<std::string> Input(const std::string& caption, const std::string& prompt,
                                   const std::string& defaultText) override;
  void Beep() override;
  std::optional<std::filesystem::path> OpenFile(const std::string& caption,
                                                const std::filesystem::path& folder,
                                                const std::string& filter) override;
  std::vector<std::filesystem::path> OpenFiles(const std::string& caption,
                                               const std::filesystem::path& folder,
                                               const std::string& filter) override;
  std::optional<std::filesystem::path> SaveFile(const std::string& caption,
                                                const std::filesystem::path& suggested,
                                                const std::string& filter) override;
  std::optional<std::uint32_t> ChooseColour(std::uint32_t initial) override;

 private:
  QWidget* parent_;
};

class QtClock : public platform::Clock {
 public:
  std::chrono::system_clock::time_point Now() override;
  std::int64_t MonotonicMs() override;
  // Runs a local event loop, so timers, paints and input continue during the wait.
  void Wait(int ms) override;
};

class QtSound : public platform::Sound {
 public:
  QtSound();
  ~QtSound() override;
  void PlayWave(const std::filesystem::path& file) override;

 private:
  std::map<std::string, std::unique_ptr<QSoundEffect>> effects_;
};

}  // namespace veridan::gui
