#include <QApplication>
#include <gtest/gtest.h>

// Every test executable runs inside a QApplication so window, timer and
// event-loop code can be tested; the offscreen platform is the default.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
