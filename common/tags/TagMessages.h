#pragma once
// The few messages the tag units show to the user. The library links Qt Core
// only, so a program installs a reporter that puts them on screen; without one
// nothing is shown. The reporter may be called from any thread.
#include <QString>
#include <functional>

using TTagMessageReporter = std::function<void(const QString& text, const QString& caption)>;

// Installs the reporter (an empty function removes it).
void SetTagMessageReporter(TTagMessageReporter reporter);
// Passes a message to the installed reporter, if any.
void ReportTagMessage(const QString& text, const QString& caption);
