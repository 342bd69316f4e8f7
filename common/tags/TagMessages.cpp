#include "TagMessages.h"

#include <mutex>

namespace {

std::mutex& ReporterMutex() {
  static std::mutex m;
  return m;
}

TTagMessageReporter& Reporter() {
  static TTagMessageReporter r;
  return r;
}

}  // namespace

void SetTagMessageReporter(TTagMessageReporter reporter) {
  std::lock_guard lock(ReporterMutex());
  Reporter() = std::move(reporter);
}

void ReportTagMessage(const QString& text, const QString& caption) {
  TTagMessageReporter r;
  {
    std::lock_guard lock(ReporterMutex());
    r = Reporter();
  }
  if (r) r(text, caption);
}
