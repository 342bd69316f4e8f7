#include <QApplication>
#include <gtest/gtest.h>

// Every test executable runs inside a QApplication so window, timer and
// event-loop code can be tested; the offscreen platform is the default.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("AIRVANE_PROGRAM_DIR")) qputenv("AIRVANE_PROGRAM_DIR", AIRVANE_TEST_PROGRAM_DIR);
  if (qEnvironmentVariableIsEmpty("AIRVANE_SOURCE_DIR")) qputenv("AIRVANE_SOURCE_DIR", AIRVANE_TEST_SOURCE_DIR);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
