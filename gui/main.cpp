// Program entry of veridan: seeds the install folder, creates the windows and runs the loop.
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <cstdlib>
#include <exception>

#ifndef VERIDAN_VERSION
#define VERIDAN_VERSION "unknown"
#endif

#include "common/install_dir.h"
#include "core/platform/paths.h"
#include "gui/application.h"
#include "gui/main_window.h"
#include "gui/termination.h"

int main(int argc, char** argv) {
  veridan::gui::VeridanApplication app(argc, argv);
  QApplication::setApplicationName("Veridan");
  QApplication::setApplicationVersion(VERIDAN_VERSION);
  // Lets the desktop match the window to the installed menu entry and its icon.
  QGuiApplication::setDesktopFileName("org.veridan.Veridan");
  QApplication::setWindowIcon(QIcon::fromTheme("org.veridan.Veridan"));
  // No display name: Qt would append it to every window title, which the program sets itself.

  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addVersionOption();
  QCommandLineOption installOption("install-dir", "Install folder (settings, tables, help).",
                                   "DIR");
  parser.addOption(installOption);
  parser.process(app);

  const std::filesystem::path installDir = veridan::common::ResolveInstallDir(
      parser.isSet(installOption) ? parser.value(installOption).toStdString() : std::string());
  // The device library finds the same folder through the environment.
  setenv("VERIDAN_HOME", installDir.c_str(), 1);
  // A folder that cannot be prepared is reported; the program still runs (on defaults), and
  // whatever cannot be saved at exit says so then.
  try {
    veridan::platform::SeedInstallFolder(installDir, veridan::platform::ShippedDataDir());
  } catch (const std::exception& e) {
    QMessageBox::warning(nullptr, "Veridan",
                         QString::fromStdString("The install folder " + installDir.string() +
                                                " could not be prepared:\n" + e.what()));
  }

  veridan::gui::MainWindowOptions options;
  options.installDir = installDir;
  veridan::gui::MainWindow window(options);
  // Without a window manager "maximized" is only a wish; the screen's size makes it so.
  if (auto* screen = QGuiApplication::primaryScreen())
    window.setGeometry(screen->availableGeometry());
  window.showMaximized();
  // A logout, systemctl stop, a closed terminal or Ctrl-C saves what a normal exit saves.
  veridan::gui::TerminationBridge termination([&window](int) { window.EndFromOutside(); });
  return app.exec();
}
