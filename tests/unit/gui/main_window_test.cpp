// The main window on a fake instrument: command table, trace pixels, mouse zoom, status line,
// printing to PDF, help files and the once-only start-up.
#include <QAction>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <csignal>
#include <set>

#include "core/graph/canvas.h"
#include "gui/command_table.h"
#include "gui/graph_widget.h"
#include "gui/help_viewer.h"
#include "gui/image_canvas.h"
#include "gui/termination.h"
#include "tests/unit/gui/gui_fixture.h"

namespace veridan::testing {
namespace {

using gui::Commands;
using gui::Place;

// Runs a real main window offscreen on a fake instrument and judges it from outside: by its
// actions, canvas pixels, status text, recorded dialog messages and files on disk. Most tests
// begin with Open, which builds and shows the window and runs its start-up, so plot geometry and
// State() can be read right after it. Commands are then started by handler name, as the menus and
// buttons do. New scans arrive only while the event loop turns, so a test that needs fresh data
// pumps it with RunUntil or qWait. The canvas and help viewer tests need no window and use those
// classes directly.
class MainWindowTest : public GuiFixture {
 protected:
  // The window works with a pointer to this device. Members of this class are destroyed before
  // those of GuiFixture, where the window lives, so it is the window.reset() in TearDown that
  // makes the window go first.
  FakeDevice device;
};

// Every caption the main window must offer (menus, menu-bar items) and every toolbar hint.
const char* const kMenuCaptions[] = {"&Sample",
                                     "&Reference",
                                     "&Dark",
                                     "&Export ",
                                     "&Open",
                                     "Print Set&up",
                                     "&Print",
                                     "E&xit",
                                     "&Detector integration time ",
                                     "&Number of scans to average",
                                     "&Pixel box car",
                                     "&Savitzky Golay",
                                     "&Mod32 noise reducer",
                                     "&Display persistance",
                                     "A&verge dark baseline",
                                     "Irradiance ICF files",
                                     "&Temperature compensation",
                                     "&1 - low =>fastest",
                                     "&2 - medium",
                                     "&3 - high",
                                     "&Episodic data capture",
                                     "&Optical trigger capture",
                                     "Ex&ternal trigger capture ",
                                     "&Drift correct reference",
                                     "x&1",
                                     "x&2",
                                     "x&3",
                                     "x&4",
                                     "x&5",
                                     "&Down1",
                                     "Down&5",
                                     "Up&5",
                                     "&Up1",
                                     "&Save me",
                                     "&Fiber Optic Multiplexer",
                                     "M&ultiGraph Start-End",
                                     "&Server IP address +port",
                                     "&Auto find peak",
                                     "&Continuous",
                                     "Display &refresh and slide bar",
                                     "&Channel display trace colors",
                                     "&Graph print information prompts",
                                     "&Interface port and detector",
                                     "&Unit calibration coefficients",
                                     "&Raman laser wavelength",
                                     "&Warning message enable",
                                     "&Scope mode",
                                     "&Absorbance",
                                     "&Transmission",
                                     "Re&f spectra",
                                     "Save or Load Cal &File for attached light receptor !",
                                     "&DX1",
                                     "DX2",
                                     "&HX2",
                                     "&Other",
                                     "&Exit Flux mode",
                                     "Setup &Range for Watt and Rflux measurement",
                                     "Setup &Compensation for DX2 Aperture",
                                     "&Channel",
                                     "&Multi-Graph",
                                     "s&Nap shot",
                                     "&Wave ratio",
                                     "as Wavelength",
                                     "as Raman cm-1",
                                     "set &Max Y",
                                     "set Mi&n Y",
                                     " as &Log",
                                     "&Zoom",
                                     "&Overlay",
                                     "&Fat Line",
                                     "with Background",
                                     "&1st Derivative",
                                     "&2nd Derivative",
                                     "&Derivative  setup",
                                     "&CIE Color Measurement",
                                     "&Light Monitor (UV+Solar)  ",
                                     "&Radiometer Calibration",
                                     "ChemDor &Methods",
                                     "ChemoMetric &Analyzer",
                                     "&Digital Microscope ",
                                     "&Spectral ID Library Search ",
                                     "&General",
                                     "&File",
                                     "&Setup",
                                     "&View",
                                     "&Apps",
                                     "A&bout",
                                     "Sc&ope",
                                     "A&U",
                                     "%&T:R",
                                     "&Watts",
                                     "&Lux",
                                     "Solar/U&V",
                                     "&Color",
                                     "Che&m",
                                     "&ID",
                                     "&QDisk"};
// Hints are compared as whole strings, so spacing counts, such as the two spaces after the slash
// in the zoom hint. A hint changed in the command table must be changed here too.
const char* const kToolHints[] = {"File open",
                                  "Save spectrum",
                                  "Print graph",
                                  "Snapshot / Copy to ClipBoard",
                                  "Save dark spectrum / Zero dark",
                                  "Save reference spectrum",
                                  "Move data cursor left / seek peak",
                                  "Move data cursor right / seek peak",
                                  "X zoom info /  Y zoom enable",
                                  "Autoscale Y axis / Autoscale  OFF",
                                  "Compute Area & Centroid / setup manual cursors",
                                  "AdjustBaseline",
                                  "Integration Time",
                                  "Solar/UV Light Monitor",
                                  "Color",
                                  "Chemistry method"};

// Checks the table from two sides. The fixed lists above catch a command that was dropped or
// reworded, and the walk over Commands() catches an entry that has no handler, action, button or
// icon. An extra caption that is not in the lists does not fail the test.
TEST_F(MainWindowTest, CommandTableIsCompleteAndEveryEntryBound) {
  // Without the element database (shipped, so removed here) "&ID" is hidden.
  std::filesystem::remove(install_ / "KVSID.dat");
  // The removal above must come after SetUp, which seeds the install folder, and before the window
  // starts up. The folder is private to this test, so the other tests still find the database.
  Open(&device);
  // The two loops can meet the same action twice, and different actions may share a caption.
  // Neither matters, because only a count above zero is asked for.
  std::multiset<QString> captions;
  for (auto* a : window->findChildren<QAction*>()) captions.insert(a->text());
  for (auto* a : window->menuBar()->actions()) captions.insert(a->text());
  for (const char* c : kMenuCaptions) EXPECT_TRUE(captions.count(c) > 0) << c;

  std::set<QString> hints;
  for (const auto& e : Commands()) {
    // The length is passed along with the pointer, so the conversion does not rely on a
    // terminating null.
    if (e.place == Place::ToolButton) hints.insert(QString::fromUtf8(e.hint.data(), e.hint.size()));
  }
  for (const char* h : kToolHints) EXPECT_TRUE(hints.count(h) > 0) << h;

  // Every entry of the table and every right-click function of a button runs a handler.
  for (const auto& e : Commands()) {
    // Only the binding is tested. Handler returns a callable that converts to false when it is
    // empty, and none is called in this loop.
    EXPECT_TRUE(window->Handler(e.handler)) << e.name << " " << e.handler;
    if (!e.other.empty()) {
      EXPECT_TRUE(window->Handler(e.other)) << e.name << " " << e.other;
    }
    if (e.place == Place::ToolButton) {
      auto* b = window->ToolButton(e.name);
      // ASSERT leaves the whole test at once, which protects the dereferences below. The EXPECT
      // checks let the loop go on, so one run can report several faulty entries.
      ASSERT_NE(b, nullptr) << e.name;
      EXPECT_FALSE(b->icon().isNull()) << e.name;
      EXPECT_FALSE(b->toolTip().isEmpty()) << e.name;
    } else {
      auto* a = window->Action(e.name);
      ASSERT_NE(a, nullptr) << e.name;
      EXPECT_EQ(a->text(), QString::fromUtf8(e.caption.data(), e.caption.size()));
      // A bound handler is not enough: an entry whose action still carries this placeholder
      // tooltip fails as well.
      EXPECT_NE(a->toolTip(), "Not available yet") << e.name;
    }
  }
  // Each menu entry sits in the menu its table entry names.
  for (const auto& e : Commands()) {
    if (e.place != Place::Menu) continue;
    const auto& menu = gui::MenuOf(e.menu);
    const auto* a = window->Action(e.name);
    ASSERT_FALSE(a->associatedObjects().isEmpty()) << e.name;
    // This relies on the menu being the first object the action was added to. If a toolbar or
    // another widget came first, the cast would give null and the next line would stop the test.
    auto* owner = qobject_cast<QMenu*>(a->associatedObjects().first());
    ASSERT_NE(owner, nullptr) << e.name;
    EXPECT_EQ(owner->title(), QString::fromUtf8(menu.caption.data(), menu.caption.size()))
        << e.name;
  }
  // Core handlers that exist are reachable from the table.
  for (const char* h :
       {"Dark1Click", "Reference1Click", "Channel1Click", "BoxCar1Click", "asRamanCM11Click",
        "Unitcalibrationcoef1Click", "Zoom1Click", "Print1Click", "sNapshot1Click",
        "CopytoClipBoard", "DoYZoom", "ServeroverIP1Click"}) {
    EXPECT_TRUE(window->Handler(h)) << h;
  }
  // Check marks by default and from the settings.
  EXPECT_TRUE(window->Action("Averg1")->isChecked());
  EXPECT_TRUE(window->Action("WarningMessageLevel1")->isChecked());
  EXPECT_TRUE(window->Action("Reset1")->isChecked());
  // "&ID" is hidden without an element database or a Raman laser.
  EXPECT_FALSE(window->Action("ID1")->isVisible());
}

// Works out independently where one point of the trace must be painted and reads that pixel back,
// so a change in margins or scaling shows up here. The left margin is five widths of 'H', the
// bottom margin four text heights, and the top margin the toolbar height.
TEST_F(MainWindowTest, LiveTraceAtTheGeometryPixelsAndStatusLine) {
  // The level is set before Open, so the very first scan already carries it. 32768 is half of the
  // 65536 counts on the Y axis, which puts the flat trace at mid-height.
  device.spectrum.fill(32768.0f);
  Open(&device);
  auto& st = window->State();
  ASSERT_TRUE(st.DeviceReady);
  // RunUntil turns the event loop, which the scan timer needs in order to fire. A bare loop on the
  // flag would wait for ever.
  ASSERT_TRUE(RunUntil([&] { return st.ChannelHasData[1]; }, 5000));
  auto* area = window->GraphArea();
  const QFontMetrics fm(window->Canvas().BaseFont());
  const int W = fm.horizontalAdvance('H'), H = fm.height();
  const int cw = area->width(), chh = area->height();
  const int plotLeft = 5 * W, plotBottom = 4 * H;
  const int top = window->findChild<QToolBar*>("ToolBar1")->height();
  EXPECT_EQ(st.PlotLeft, plotLeft);
  EXPECT_EQ(st.PlotTopMargin, top);
  // Processing in Scope mode without a dark leaves the counts; pixel 1000 of the trace:
  const double scaleX = double(cw - plotLeft - 1) / 2050;
  // For example, with an area 900 by 600, a left margin of 50, a bottom margin of 60 and a top
  // margin of 40, scaleX is 849/2050 and pixel 1000 falls at x = 50 + 414 = 464. The Y scale is
  // 500/65536, so 32768 counts rise 250 pixels and y = 600 - 60 - 250 = 290.
  const double scaleY = double(chh - plotBottom - top) / 65536;
  const double v = (*st.WorkSpectrum)[1000];
  // The offset is rounded down before the margin is added. Rounding to nearest could miss a
  // one-pixel line by one.
  const int x = plotLeft + int(std::floor(1000 * scaleX));
  const int y = chh - plotBottom - int(std::floor(v * scaleY));
  const QImage image = window->Canvas().Image();
  EXPECT_EQ(image.pixelColor(x, y), gui::ToQColor(st.ChannelColor[1])) << x << "," << y;
  // White 20 pixels above the flat trace shows that the match came from a line and not from a
  // filled area.
  EXPECT_EQ(image.pixelColor(x, y - 20), QColor(Qt::white));

  const QString status = window->StatusText();
  EXPECT_TRUE(status.startsWith(" SCOPE->  Wave:")) << status.toStdString();
  EXPECT_TRUE(status.contains("  Pix:1050  Val:")) << status.toStdString();
  EXPECT_TRUE(status.contains("  Ch:1")) << status.toStdString();
  EXPECT_TRUE(window->Timer1().isActive());
  EXPECT_EQ(window->Timer1().interval(), st.TimerIntervalMs);
}

TEST_F(MainWindowTest, MouseDragZoomsAndLeftOfAxisUnzooms) {
  Open(&device);
  auto& st = window->State();
  auto* area = window->GraphArea();
  const int left = st.PlotLeft;
  // The drag is made on this scale, so the expected zoom limits are worked from it and not from a
  // value read after the zoom.
  const double sx = st.PlotScaleX;
  QTest::mousePress(area, Qt::LeftButton, {}, QPoint(left + 100, 100));
  // The drag also moves down by 100 pixels, but only its horizontal limits are checked here.
  QTest::mouseMove(area, QPoint(left + 300, 200));
  QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(left + 300, 200));
  EXPECT_TRUE(st.Zoomed);
  // The mouse offset from the axis divided by the scale gives the detector pixel. At a scale of
  // 849/2050, offsets 100 and 300 give 241.46 and 724.38, so the zoom runs from 241 to 724.
  EXPECT_EQ(st.ZoomStart, int(std::floor(100 / sx)));
  EXPECT_EQ(st.ZoomEnd, int(std::floor(300 / sx)));
  // Half the left margin is always left of the axis, whatever the font width. A click there
  // restores the full range up to kLastPixel.
  QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(left / 2, 100));
  EXPECT_FALSE(st.Zoomed);
  EXPECT_EQ(st.ZoomEnd, kLastPixel);
}

TEST_F(MainWindowTest, SnapshotFreezesTheDisplay) {
  Open(&device);
  auto& st = window->State();
  // Several scans must have passed first, so that there is a live trace to freeze.
  ASSERT_TRUE(RunUntil([&] { return device.scans > 3; }, 5000));
  window->Handler("sNapshot1Click")();
  // Right after the command either the check mark or the state will do. CommandStateChanged then
  // brings the marks in line with the state, and from there the mark itself is required.
  EXPECT_TRUE(window->Action("sNapshot1")->isChecked() || st.DisplayFrozen);
  window->CommandStateChanged();
  EXPECT_TRUE(window->Action("sNapshot1")->isChecked());
  // The copy owns its pixels, so later painting on the canvas cannot alter the picture it is
  // compared with.
  const QImage frozen = window->Canvas().Image().copy();
  device.spectrum.fill(5000.0f);
  // Three timer periods give the cycle time to fetch the new level. On a live display the trace
  // would drop from 20000 to 5000 counts and the pictures would differ.
  QTest::qWait(3 * st.TimerIntervalMs);
  EXPECT_EQ(window->Canvas().Image(), frozen);
  EXPECT_TRUE(window->StatusText().contains("SNAP"));
  window->Handler("sNapshot1Click")();
  // The second call releases the freeze. Exact float comparison works because Scope mode without a
  // dark leaves the counts as they are, and 5000 has an exact float value.
  ASSERT_TRUE(RunUntil([&] { return (*st.WorkSpectrum)[1000] == 5000.0f; }, 3000));
}

TEST_F(MainWindowTest, ShortcutsToolbarMenuFeedbackAndTitle) {
  Open(&device);
  // The usual keys, shown in the menus, beside the mnemonics.
  const std::pair<const char*, QKeySequence> keys[] = {
      {"Open1", QKeySequence(Qt::CTRL | Qt::Key_O)},
      {"Sample1", QKeySequence(Qt::CTRL | Qt::Key_S)},
      {"Print1", QKeySequence(Qt::CTRL | Qt::Key_P)},
      {"Exit1", QKeySequence(Qt::CTRL | Qt::Key_Q)},
      {"General1", QKeySequence(Qt::Key_F1)},
      {"sNapshot1", QKeySequence(Qt::Key_F5)}};
  for (const auto& [name, key] : keys) {
    // The key only has to be among the action's shortcuts, so further keys may be added to it.
    EXPECT_TRUE(window->Action(name)->shortcuts().contains(key)) << name;
  }
  EXPECT_EQ(window->Action("Open1")->text(), "&Open");  // the mnemonic stays
  // No toolbar menu over the tool buttons' own right-click functions.
  for (auto* bar : window->findChildren<QToolBar*>())
    EXPECT_EQ(bar->contextMenuPolicy(), Qt::PreventContextMenu);
  // The title is the program's own, without the application name appended.
  EXPECT_FALSE(window->windowTitle().endsWith("Veridan") &&
               window->windowTitle().contains(QChar(0x2014)))
      << window->windowTitle().toStdString();
  // Qt reports the application name as the display name when none was set, so equality with that
  // name counts as unset. Qt adds a display name to window titles only when one was set.
  EXPECT_TRUE(QGuiApplication::applicationDisplayName().isEmpty() ||
              QGuiApplication::applicationDisplayName() == QCoreApplication::applicationName());

  // A dark capture confirms itself in a field of its own; the readout stays.
  ASSERT_TRUE(RunUntil([&] { return device.scans > 3; }, 5000));
  auto* feedback = window->findChild<QLabel*>("FeedbackField");
  ASSERT_NE(feedback, nullptr);
  const QString readout = window->StatusText();
  window->Handler("Dark1Click")();
  // The handler only starts the capture, which finishes in the scan cycle, so the confirmation has
  // to be waited for.
  ASSERT_TRUE(RunUntil([&] { return feedback->text() == "Dark stored for channel 1"; }, 3000))
      << feedback->text().toStdString();
  EXPECT_TRUE(window->StatusText().contains("Wave:"));
  // The external trigger's state shows as a check mark.
  window->Handler("eXternaltriggercapture1Click")();
  // Marks follow the state when this is called, so it comes after each toggle and before the mark
  // is read.
  window->CommandStateChanged();
  EXPECT_TRUE(window->Action("eXternaltriggercapture1")->isChecked());
  window->Handler("eXternaltriggercapture1Click")();
  window->CommandStateChanged();
  EXPECT_FALSE(window->Action("eXternaltriggercapture1")->isChecked());
  // The measurement mode and the gain show as check marks; one mode at a time.
  EXPECT_TRUE(window->Action("Scopemode1")->isChecked());
  EXPECT_FALSE(window->Action("Absorbance1")->isChecked());
  // The state is written directly, past the Absorbance command. This tests only how state maps to
  // marks, where gain level 3 must tick setx31 and leave setx11 clear.
  window->State().MeasurementMode = state::ModeAbsorbance;
  window->State().Gain.CurrentGainLevel = 3;
  window->CommandStateChanged();
  EXPECT_FALSE(window->Action("Scopemode1")->isChecked());
  EXPECT_TRUE(window->Action("Absorbance1")->isChecked());
  EXPECT_TRUE(window->Action("setx31")->isChecked());
  EXPECT_FALSE(window->Action("setx11")->isChecked());
}

TEST_F(MainWindowTest, PrintsTheGraphToAPdfFile) {
  Open(&device);
  const auto pdf = root_ / "graph.pdf";
  // The printer is turned to a file before the command runs, so no real printer is needed and the
  // output has a known path.
  window->Printer().setOutputFormat(QPrinter::PdfFormat);
  window->Printer().setOutputFileName(QString::fromStdString(pdf.string()));
  // The answer is queued under the caption of the input box and used once. With no answer queued,
  // the box would return its default text and the title check at the end would fail.
  dialogs.answers["Graph Title"] = {"Halogen check"};
  window->Handler("Print1Click")();
  EXPECT_EQ(dialogs.messages.back(), "Ready to Print");
  QFile f(QString::fromStdString(pdf.string()));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  EXPECT_GT(bytes.size(), 2000);
  // Vectors, not a screen picture; one landscape page.
  EXPECT_FALSE(bytes.contains("/Subtype /Image")) << "the page holds a bitmap";
  // The box starts at 0 0, so the two captured numbers are width and height in points. A landscape
  // A4 page gives about 842 and 595, and the first must be the larger.
  const QRegularExpression box(R"(/MediaBox \[\s*0\s+0\s+([0-9.]+)\s+([0-9.]+)\s*\])");
  // Latin-1 turns every byte into one character, so the binary parts of the file pass through
  // without breaking the search.
  const auto m = box.match(QString::fromLatin1(bytes));
  ASSERT_TRUE(m.hasMatch());
  EXPECT_GT(m.captured(1).toDouble(), m.captured(2).toDouble());
  // The window is drawn at its own size again afterwards.
  EXPECT_EQ(window->Canvas().Width(), window->GraphArea()->width());
  EXPECT_EQ(window->State().PlotLeft,
            5 * QFontMetrics(window->Canvas().BaseFont()).horizontalAdvance('H'));
  // Printing must leave nothing behind: the flag is down and the timer runs, so the live display
  // goes on.
  EXPECT_FALSE(window->State().Printing);
  EXPECT_TRUE(window->Timer1().isActive());
  EXPECT_EQ(window->GraphView().g.PrintTitle, "Halogen check");
}

TEST(ImageCanvasTest, SharpAtTheDevicePixelRatioAndLegibleSmallFonts) {
  // This test has no fixture, so it creates the application object itself. Fonts and font metrics
  // in Qt need one.
  App();
  QFont base;
  base.setPointSize(9);
  gui::ImageCanvas canvas(base);
  // The size is in logical pixels and the last argument is the device pixel ratio, so 100 by 50 at
  // 2.0 is backed by an image of 200 by 100. Callers draw in logical units only.
  canvas.Resize(100, 50, 2.0);
  EXPECT_EQ(canvas.Width(), 100);
  EXPECT_EQ(canvas.Height(), 50);
  EXPECT_EQ(canvas.Image().width(), 200);
  EXPECT_EQ(canvas.Image().height(), 100);
  // A resize changes everything; afterwards only what is drawn counts as changed.
  EXPECT_EQ(canvas.TakeDirty(), QRect(0, 0, 100, 50));
  // TakeDirty hands over the changed area and clears it, so a second call with no drawing between
  // gives an empty rectangle.
  EXPECT_TRUE(canvas.TakeDirty().isEmpty());
  canvas.SetPen(graph::kRed, 1, graph::PenStyle::Solid, graph::PenMode::Copy);
  canvas.Line(10, 20, 90, 20);
  const QRect changed = canvas.TakeDirty();
  // Columns 10 to 90 with both ends included are 81 pixels. The area may be a little larger to
  // allow for the pen, but the height limit below keeps it from growing towards the whole canvas.
  EXPECT_TRUE(changed.contains(QRect(10, 20, 81, 1))) << changed.x() << "," << changed.width();
  EXPECT_LT(changed.height(), 10);
  const QImage& image = canvas.Image();
  // Logical (50, 20) lands on device pixel (100, 40) and the line is one device pixel thin.
  EXPECT_EQ(image.pixelColor(100, 40), QColor(Qt::red));
  // Device row 42 is logical row 21, directly below the line.
  EXPECT_EQ(image.pixelColor(100, 42), QColor(Qt::white));
  // Captions asked for at 6 pt are drawn no smaller than 8 pt.
  canvas.SetFont(graph::Font{6, true, graph::kNavy});
  QFont eight = base;
  eight.setPointSize(8);
  eight.setBold(true);
  // The reference metrics are taken on the same image, so both heights follow its resolution.
  EXPECT_GE(canvas.TextExtent("H").height, QFontMetrics(eight, &image).height());
}

// Needs only the application object and the seeded install folder from SetUp, so no window is
// opened.
TEST_F(MainWindowTest, HelpFilesAreShippedAndShown) {
  gui::HelpViewer viewer;
  for (const char* f : {"\\General.hlp", "\\File.hlp", "\\Setup.hlp", "\\View.hlp", "\\Apps.hlp"}) {
    ASSERT_TRUE(viewer.Load(install_, f)) << f;
    EXPECT_GT(viewer.Text().size(), 500) << f;
  }
  // One viewer loads all the files in turn, so its title must name the last one. Reordering the
  // list above changes the expected title.
  EXPECT_EQ(viewer.windowTitle(), "Veridan Help ... Apps");
  EXPECT_FALSE(viewer.Load(install_, "\\Missing.hlp"));
}

TEST_F(MainWindowTest, SecondActivationDoesNotRepeatStartUp) {
  Open(&device);
  const int scans = device.scans;
  const auto messages = dialogs.messages.size();
  // Open has already run the start-up once. No event loop turns between reading the counters and
  // comparing them, so the timer cannot add a scan, and any increase would come from this call.
  window->DoFormCreate();
  EXPECT_EQ(device.scans, scans);
  EXPECT_EQ(dialogs.messages.size(), messages);
  // The caption names the product, version and edition.
  EXPECT_TRUE(window->windowTitle().contains("Spectrometer OS"));
  EXPECT_TRUE(window->windowTitle().contains("6.32"));
  // The data folder is made on the desktop.
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "Desktop" / "TessaroDat"));
}

TEST_F(MainWindowTest, DataFolderAtTheDriveRootWhenItExists) {
  // The folder must exist before Open, because start-up chooses the data folder. root_ stands for
  // the drive root through VERIDAN_ROOT. Without this folder the data goes to the desktop, as the
  // test above shows.
  std::filesystem::create_directories(root_ / "TessaroDat");
  Open(&device);
  EXPECT_EQ(window->DataDir(), root_ / "TessaroDat");
}

TEST_F(MainWindowTest, ExitRunsTheShutdownOnce) {
  Open(&device);
  // The shutdown is complete when the call returns: the flag is set and the timer stopped without
  // any turn of the event loop.
  window->Exit1Click();
  EXPECT_TRUE(window->State().ShuttingDown);
  EXPECT_FALSE(window->Timer1().isActive());
  EXPECT_TRUE(std::filesystem::exists(install_ / "kv.ini"));
  window->Exit1Click();  // a second path finds the sequence done
}

// SIGTERM (a logout, systemctl stop), SIGHUP and SIGINT reach the event loop and run the
// shutdown, without the "Exiting program... " question even on a frozen display: the settings
// and the dark memory are written.
TEST_F(MainWindowTest, TermHupAndIntRunTheShutdownWithoutAQuestion) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    Open(&device);
    // Both files are removed after start-up, so finding them later proves that this round's
    // shutdown wrote them, and not the seeding or an earlier round.
    std::filesystem::remove(install_ / "kv.ini");
    std::filesystem::remove(install_ / "KVDark1");
    window->State().DisplayFrozen = true;
    int requests = 0;
    // The bridge must exist before the signal is raised, since by default each of these signals
    // ends the process. The callback uses requests by reference, so the counter is declared first
    // and outlives the bridge.
    gui::TerminationBridge bridge([&](int s) {
      EXPECT_EQ(s, signal);
      ++requests;
      window->EndFromOutside();
    });
    // Counted after Open, because start-up may show messages of its own.
    const auto messages = dialogs.messages.size();
    std::raise(signal);
    // The callback arrives through the event loop and not inside raise, so the loop has to turn
    // before the count can change.
    EXPECT_TRUE(RunUntil([&] { return requests > 0; }, 2000));
    EXPECT_TRUE(window->Acq().startup.ShutdownRan);
    EXPECT_EQ(dialogs.messages.size(), messages);  // nothing asked
    EXPECT_TRUE(std::filesystem::exists(install_ / "kv.ini"));
    EXPECT_TRUE(std::filesystem::exists(install_ / "KVDark1"));
    // The shutdown runs once per window, so each signal gets a new one. Without this reset, Open
    // would build the next window before the old one is destroyed, and two would share the device
    // and folder.
    window.reset();
  }
}

}  // namespace
}  // namespace veridan::testing
