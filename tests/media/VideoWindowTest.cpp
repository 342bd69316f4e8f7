#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "DataFolder.h"
#include "IniFile.h"
#include "Shell.h"
#include "VideoTestFiles.h"
#include "frm_VideoWindow.h"

using namespace videotest;

TEST(FullscreenMonitor, AMonitorThatDoesNotExistMeansTheOneTheWindowIsOn) {
  struct TCase {
    int requested, count, windowOn, want;
  } cases[] = {
      {1, 2, 0, 1},   // the second of two
      {0, 2, 1, 0},
      {3, 2, 1, 1},   // monitor 3 of 2
      {2, 2, 0, 0},   // one past the last is no monitor either
      {-1, 2, 1, 1},  // the toggle's own choice
      {0, 1, 0, 0},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(FullscreenMonitor(c.requested, c.count, c.windowOn), c.want) << c.requested << " of " << c.count;
}

class VideoWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    platform::SetApplicationFolder(FDir.path());
    ResetDataFolder();
  }
  void TearDown() override { ResetDataFolder(); }
  static QImage Bars() {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
  }
  QTemporaryDir FDir;
};

TEST_F(VideoWindowTest, StartsBlackOnTopAtItsSizeWithTheCursorHidden) {
  TVideoWindowFrm w;
  EXPECT_EQ(w.windowTitle(), "VideoWindow");
  EXPECT_EQ(w.size(), QSize(426, 286));
  EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(w.CursorHidden());
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const QImage shot = w.grab().toImage();
  EXPECT_EQ(shot.pixel(10, 10), qRgb(0, 0, 0));
  EXPECT_EQ(shot.pixel(shot.width() / 2, shot.height() / 2), qRgb(0, 0, 0));
}

TEST_F(VideoWindowTest, ResizingKeepsThePictureProportions) {
  TVideoWindowFrm w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.ShowPicture(Bars(), 0);
  struct TCase {
    QSize window;
    QRect picture;
  } cases[] = {
      {{426, 286}, {22, 0, 381, 286}},
      {{800, 300}, {200, 0, 400, 300}},  // wide: black bars left and right
      {{300, 600}, {0, 187, 300, 225}},  // tall: above and below
  };
  for (const TCase& c : cases) {
    w.resize(c.window);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.PictureRect(), c.picture) << c.window.width() << "x" << c.window.height();
    const QImage shot = w.grab().toImage();
    const QRect r = w.PictureRect();
    EXPECT_EQ(shot.pixel(r.center()), qRgb(255, 255, 255));
    EXPECT_EQ(shot.pixel(r.left() > 0 ? r.left() / 2 : r.center().x(), r.top() > 0 ? r.top() / 2 : r.center().y()),
              r.left() > 0 || r.top() > 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  }
}

TEST_F(VideoWindowTest, ThePlayersInTheWindowScaleToItsNewSize) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const QString path = FDir.filePath("bars.mp4");
  ASSERT_TRUE(MakeBarsThenBlue(path, "mpeg4"));
  airvane::sound::NullUseManualClock(true);
  airvane::sound::Init(0, 44100, 0);
  TVideoWindowFrm w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const uint32_t h = VideoOpen(path, airvane::sound::StreamDecode, &w, 0);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(WaitFor([&] { return !w.CurrentPicture().isNull(); }));
  EXPECT_EQ(w.CurrentPicture().size(), QSize(381, 286));
  w.resize(800, 300);
  VideoSetPosition(h, 1000);
  ASSERT_TRUE(WaitFor([&] { return w.CurrentPicture().size() == QSize(400, 300); }));
  EXPECT_TRUE(LooksLikeBars(w.grab().toImage().copy(w.PictureRect())));
  VideoClose(h);
}

// One movement event as the window system delivers it (a real pointer's moves may be merged).
void MoveOver(QWidget& w, QPoint at) {
  QMouseEvent e(QEvent::MouseMove, at, w.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

TEST_F(VideoWindowTest, TheCursorComesBackAfterTenMovesAndHidesAfterTwoStillSeconds) {
  TVideoWindowFrm w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  for (int i = 0; i < 9; ++i) MoveOver(w, QPoint(20 + i, 20));
  EXPECT_TRUE(w.CursorHidden());
  MoveOver(w, QPoint(40, 40));
  EXPECT_FALSE(w.CursorHidden());
  ASSERT_TRUE(WaitFor([&] { return w.CursorHidden(); }, 10000));
}

TEST_F(VideoWindowTest, FullScreenAndBackByKeysDoubleClickAndMonitorNumber) {
  TVideoWindowFrm w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.setGeometry(50, 60, 426, 286);
  QCoreApplication::processEvents();
  const QRect before = w.geometry();
  const QRect screen = w.screen()->geometry();

  w.SetFullscreen(3);  // no such monitor: the window's own
  EXPECT_TRUE(w.IsFullscreen());
  EXPECT_EQ(w.geometry(), screen);
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
  w.ExitFullscreen();
  EXPECT_FALSE(w.IsFullscreen());
  EXPECT_EQ(w.geometry(), before);
  EXPECT_FALSE(w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint);

  for (const Qt::Key key : {Qt::Key_F4, Qt::Key_Return, Qt::Key_Enter}) {
    QTest::keyClick(&w, key);
    EXPECT_TRUE(w.IsFullscreen()) << key;
    EXPECT_EQ(w.geometry(), screen);
    QTest::keyClick(&w, key);
    EXPECT_FALSE(w.IsFullscreen()) << key;
    EXPECT_EQ(w.geometry(), before);
  }
  QTest::mouseDClick(&w, Qt::LeftButton, {}, QPoint(30, 30));
  EXPECT_TRUE(w.IsFullscreen());
  QTest::mouseDClick(&w, Qt::LeftButton, {}, QPoint(30, 30));
  EXPECT_FALSE(w.IsFullscreen());
}

TEST_F(VideoWindowTest, ThePositionIsKeptInVideoIni) {
  {
    TVideoWindowFrm w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.move(70, 80);
    w.resize(500, 300);
    QCoreApplication::processEvents();
  }
  const QString ini = DataFolder() + "video.ini";
  ASSERT_TRUE(QFile::exists(ini));
  TVideoWindowFrm again;
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
  EXPECT_EQ(again.size(), QSize(500, 300));
  EXPECT_EQ(again.pos(), QPoint(70, 80));
}
