#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include "ShellWidgets.h"

namespace {

// The width of the expected text is the limit: the routine must stop exactly there.
TEST(ShortenPathToWidth, DropsLeadingFoldersThenTheDriveUntilItFits) {
  const QFontMetrics fm(QApplication::font());
  struct {
    const char* path;
    const char* fitsAs;  // the text whose width is the limit
    const char* expected;
  } cases[] = {
      {"C:\\Music\\Rock\\Band\\song.mp3", "C:\\Music\\Rock\\Band\\song.mp3",
       "C:\\Music\\Rock\\Band\\song.mp3"},
      {"C:\\Music\\Rock\\Band\\song.mp3", "C:\\...\\Rock\\Band\\song.mp3", "C:\\...\\Rock\\Band\\song.mp3"},
      {"C:\\Music\\Rock\\Band\\song.mp3", "C:\\...\\Band\\song.mp3", "C:\\...\\Band\\song.mp3"},
      {"C:\\Music\\Rock\\Band\\song.mp3", "C:\\...\\song.mp3", "C:\\...\\song.mp3"},
      {"C:\\Music\\Rock\\Band\\song.mp3", "...\\song.mp3", "...\\song.mp3"},
      {"C:\\Music\\Rock\\Band\\song.mp3", "", "song.mp3"},
      {"/home/u/music/a.mp3", "/.../music/a.mp3", "/.../music/a.mp3"},
      {"/home/u/music/a.mp3", "", "a.mp3"},
      {"C:song.mp3", "", "song.mp3"},
      // A file in the root folder: the lone separator is no folder to give way.
      {"C:\\song.mp3", "", "song.mp3"},
      {"/song.mp3", "", "song.mp3"},
      {"/song.mp3", "/song.mp3", "/song.mp3"},
      {"song.mp3", "", "song.mp3"},
  };
  for (const auto& c : cases) {
    const int width = fm.horizontalAdvance(QString::fromLatin1(c.fitsAs));
    EXPECT_EQ(ShortenPathToWidth(QString::fromLatin1(c.path), fm, width), QString::fromLatin1(c.expected))
        << c.path << " in " << c.fitsAs;
  }
}

// Drives the modal picker from a timer: checks how it opened, then answers.
void AnswerPicker(const std::function<void(QFileDialog*)>& answer) {
  QTimer::singleShot(0, [answer] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    answer(dialog);
  });
}

TEST(BrowseForFolder, OpensOnTheGivenFolderAndReturnsTheChoice) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir().mkpath(dir.filePath("music/rock")));
  QString path = dir.filePath("music");
  QString openedOn, title;
  AnswerPicker([&](QFileDialog* d) {
    openedOn = d->directory().absolutePath();
    title = d->windowTitle();
    d->selectFile(dir.filePath("music/rock"));
    static_cast<QDialog*>(d)->accept();
  });
  ASSERT_TRUE(BrowseForFolder(path));
  EXPECT_EQ(title, "Select Directory");
  EXPECT_EQ(openedOn, dir.filePath("music"));
  EXPECT_EQ(QDir(path).absolutePath(), dir.filePath("music/rock"));

  QString gone = dir.filePath("does/not/exist");
  AnswerPicker([&](QFileDialog* d) {
    openedOn = d->directory().absolutePath();
    d->reject();
  });
  EXPECT_FALSE(BrowseForFolder(gone));
  EXPECT_EQ(gone, QString());  // a path that does not exist is cleared first
  EXPECT_NE(openedOn, dir.filePath("does/not/exist"));
}

TEST(ShowInitErrorBox, ShowsTheTextWithTheErrorIconAndCaption) {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool hadOwner = true;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    hadOwner = box->parentWidget() != nullptr;
    box->accept();
  });
  ShowInitErrorBox("Init error: (Cannot create folder \"/x\")");
  EXPECT_EQ(title, "Error");
  EXPECT_EQ(text, "Init error: (Cannot create folder \"/x\")");
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_FALSE(hadOwner);
}

}  // namespace
