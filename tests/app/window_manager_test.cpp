// The real program under a real window manager: a virtual X server (Xvfb) and openbox, started by
// the test on a display of their own. The stored Width and Height are the window's outer size, so
// restarting the program must not move them; stored geometry that cannot be used must still give
// a whole window on the screen.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/ini_file.h"

#ifdef MELVARO_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace melvaro::testing {
namespace {

#ifdef MELVARO_HAVE_XCB

bool WaitUntil(const std::function<bool()>& done, int ms) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(20);
  }
  return true;
}

// A connection to the test's X server, with the few requests the test needs.
class XServer {
 public:
  explicit XServer(const std::string& display) { connection_ = xcb_connect(display.c_str(), nullptr); }
  ~XServer() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
  }
  bool Connected() const { return connection_ != nullptr && xcb_connection_has_error(connection_) == 0; }

  xcb_window_t Root() const { return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root; }
  QSize ScreenSize() const {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    return QSize(screen->width_in_pixels, screen->height_in_pixels);
  }

  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
  }

  // A property of 32-bit items (windows, cardinals); empty when it is not set.
  std::vector<uint32_t> Property32(xcb_window_t window, const char* name) {
    std::vector<uint32_t> values;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    if (reply != nullptr && reply->format == 32) {
      const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
      values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return values;
  }

  // The managed top-level window of process `pid`, or none.
  std::optional<xcb_window_t> WindowOf(qint64 pid) {
    for (const uint32_t window : Property32(Root(), "_NET_CLIENT_LIST")) {
      const std::vector<uint32_t> owner = Property32(window, "_NET_WM_PID");
      if (!owner.empty() && owner[0] == static_cast<uint32_t>(pid)) return window;
    }
    return std::nullopt;
  }

  // The window's outer rectangle on the screen: its own area and the frame around it.
  std::optional<QRect> OuterRect(xcb_window_t window) {
    const std::vector<uint32_t> frame = Property32(window, "_NET_FRAME_EXTENTS");  // left right top bottom
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, Root(), 0, 0), nullptr);
    std::optional<QRect> outer;
    if (frame.size() == 4 && geometry != nullptr && at != nullptr) {
      outer = QRect(at->dst_x - static_cast<int>(frame[0]), at->dst_y - static_cast<int>(frame[2]),
                    geometry->width + static_cast<int>(frame[0] + frame[1]),
                    geometry->height + static_cast<int>(frame[2] + frame[3]));
    }
    free(geometry);
    free(at);
    return outer;
  }

  // Asks the window manager to close the window, as its close box does.
  void Close(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom("_NET_CLOSE_WINDOW");
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = 2;  // from a pager or similar tool
    xcb_send_event(connection_, 0, Root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

 private:
  xcb_connection_t* connection_ = nullptr;
};

class WindowManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (xvfb.isEmpty() || openbox.isEmpty()) {
      GTEST_SKIP() << "needs the Debian packages xvfb and openbox (scripts/install-deps.sh --test)";
    }
    ASSERT_TRUE(dir_.isValid());
    // A copy of the program in a folder of its own, so its settings file lies beside it there.
    program_ = dir_.filePath(QStringLiteral("melvaro"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(MELVARO_PROGRAM), program_));
    settings_ = (dir_.path() + QStringLiteral("/melvaro.ini")).toStdString();

    // The X server picks a free display and writes its number.
    xvfb_.start(xvfb,
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                 QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(xvfb_.waitForStarted(10000));
    QByteArray number;
    ASSERT_TRUE(WaitUntil(
        [&] {
          xvfb_.waitForReadyRead(50);
          number += xvfb_.readAllStandardOutput();
          return number.contains('\n');
        },
        20000))
        << "Xvfb gave no display number";
    display_ = ":" + number.trimmed().toStdString();
    x_ = std::make_unique<XServer>(display_);
    ASSERT_TRUE(x_->Connected());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display_));
    openbox_.setProcessEnvironment(environment);
    openbox_.start(openbox, {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(openbox_.waitForStarted(10000));
    ASSERT_TRUE(WaitUntil([&] { return !x_->Property32(x_->Root(), "_NET_SUPPORTING_WM_CHECK").empty(); }, 20000))
        << "openbox did not start managing the display";
  }

  void TearDown() override {
    x_.reset();
    for (QProcess* process : {&openbox_, &xvfb_}) {
      if (process->state() == QProcess::NotRunning) continue;
      process->terminate();
      if (!process->waitForFinished(5000)) process->kill();
      process->waitForFinished(5000);
    }
  }

  // Starts the program, waits until its window is managed and at rest, measures its outer
  // rectangle, closes it through the window manager and waits until it has ended.
  QRect RunOnce() {
    QProcess melvaro;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display_));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // What the X and font libraries keep until exit is not this test's business.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    for (const auto& [name, value] : extra_environment_) environment.insert(name, value);
    melvaro.setProcessEnvironment(environment);
    melvaro.setProcessChannelMode(QProcess::ForwardedChannels);
    melvaro.start(program_, {});
    EXPECT_TRUE(melvaro.waitForStarted(10000));
    std::optional<xcb_window_t> window;
    EXPECT_TRUE(WaitUntil([&] { return (window = x_->WindowOf(melvaro.processId())).has_value(); }, 30000))
        << "the program's window never appeared";
    QRect outer;
    if (window) {
      // At rest: the same outer rectangle for half a second.
      std::optional<QRect> last;
      int same = 0;
      WaitUntil(
          [&] {
            std::optional<QRect> now = x_->OuterRect(*window);
            same = (now && last && *now == *last) ? same + 1 : 0;
            last = now;
            return same >= 25;
          },
          15000);
      outer = last.value_or(QRect());
      x_->Close(*window);
    }
    if (!melvaro.waitForFinished(30000)) {
      ADD_FAILURE() << "the program did not end when its window was closed";
      melvaro.kill();
      melvaro.waitForFinished(5000);
    }
    return outer;
  }

  QSize StoredSize() const {
    const IniFile ini(settings_);
    return QSize(ini.ReadInteger("Style", "Width", -1), ini.ReadInteger("Style", "Height", -1));
  }

  std::vector<std::pair<QString, QString>> extra_environment_;  // for the program only
  QTemporaryDir dir_;
  QString program_;
  std::string settings_;
  QProcess xvfb_;
  QProcess openbox_;
  std::string display_;
  std::unique_ptr<XServer> x_;
};

TEST_F(WindowManagerTest, TheOuterSizeStaysPutOverThreeRestarts) {
  for (int run = 1; run <= 3; ++run) {
    const QRect outer = RunOnce();
    // The first run has no settings file: the design size, centred.
    EXPECT_EQ(outer.size(), QSize(780, 480)) << "run " << run;
    EXPECT_EQ(StoredSize(), QSize(780, 480)) << "run " << run;
    if (run == 1) {
      const QSize screen = x_->ScreenSize();
      EXPECT_NEAR(outer.center().x(), screen.width() / 2, 2);
    }
  }
}

TEST_F(WindowManagerTest, WithALargerFontAWindowAtItsStoredPlaceIsMovedAndShrunkToFit) {
  extra_environment_ = {{QStringLiteral("QT_FONT_DPI"), QStringLiteral("144")}};
  const QRect screen(QPoint(0, 0), x_->ScreenSize());
  const struct {
    int width, height, left, top;
  } cases[] = {
      // The size of a normal font, near the bottom right corner: the larger least size pushes the
      // window, status bar and all, off the screen unless it is moved.
      {780, 480, screen.width() - 800, screen.height() - 500},
      // Larger than the screen.
      {screen.width() + 400, screen.height() + 300, 0, 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFileAtomic(settings_, "[Style]\r\nPositionCenter=0\r\nWidth=" + std::to_string(c.width) +
                                               "\r\nHeight=" + std::to_string(c.height) + "\r\nLeft=" +
                                               std::to_string(c.left) + "\r\nTop=" + std::to_string(c.top) + "\r\n"));
    const QRect outer = RunOnce();
    // From top to bottom on the screen, status bar included, no larger than the screen, and at
    // least a grip of it across. Qt may learn the frame a pixel short of what the window manager
    // draws, hence the pixel's grace.
    const std::string where = std::to_string(c.width) + "x" + std::to_string(c.height) + ": " +
                              std::to_string(outer.x()) + "," + std::to_string(outer.y()) + " " +
                              std::to_string(outer.width()) + "x" + std::to_string(outer.height());
    EXPECT_GE(outer.top(), screen.top() - 1) << where;
    EXPECT_LE(outer.bottom(), screen.bottom() + 1) << where;
    EXPECT_LE(outer.width(), screen.width() + 2) << where;
    EXPECT_GE(outer.intersected(screen).width(), 100) << where;
    EXPECT_GE(outer.width(), 400);
    EXPECT_GE(outer.height(), 300);
  }
}

TEST_F(WindowManagerTest, UnusableStoredGeometryGivesAWholeWindowOnTheScreen) {
  ASSERT_TRUE(WriteFileAtomic(settings_,
                              "[Style]\r\nPositionCenter=0\r\nWidth=420\r\nHeight=-5\r\n"
                              "Left=-2000\r\nTop=3000\r\n"));
  const QRect outer = RunOnce();
  const QRect screen(QPoint(0, 0), x_->ScreenSize());
  // Part of the window, its top edge included, is on the screen, and it is not a strip.
  EXPECT_TRUE(screen.intersects(outer)) << outer.x() << "," << outer.y();
  EXPECT_GE(outer.top(), 0);
  EXPECT_LT(outer.top(), screen.bottom());
  EXPECT_GE(outer.height(), 300);
  EXPECT_GE(outer.width(), 700);
  // What the close stored can be used as it is next time.
  const QSize stored = StoredSize();
  EXPECT_EQ(stored, outer.size());
}

#else

TEST(WindowManagerTest, TheOuterSizeStaysPutOverThreeRestarts) {
  GTEST_SKIP() << "built without the X C binding (the Debian package libxcb1-dev)";
}

#endif

}  // namespace
}  // namespace melvaro::testing
