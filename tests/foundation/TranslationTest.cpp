#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "Shell.h"
#include "Translation.h"
#include "WidgetCaption.h"

namespace {

void WriteUtf16(const QString& path, const QString& text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QStringEncoder enc(QStringEncoder::Utf16LE);
  f.write(QByteArray("\xFF\xFE", 2) + QByteArray(enc.encode(text)));
}

// A small form as the programs build them: controls named like the translation keys.
struct TForm {
  QWidget window;
  // A dialog parented to the window, with a control of the same name as one of the window's.
  QDialog* dialog = new QDialog(&window);
  QPushButton* dialogButton = new QPushButton("Dialog button", dialog);
  QLabel* label = new QLabel("Label", &window);
  QPushButton* button = new QPushButton("Button", &window);
  QGroupBox* group = new QGroupBox("Group", &window);
  QCheckBox* nested = new QCheckBox("Nested", group);
  QLineEdit* edit = new QLineEdit("user text", &window);
  QAction* action = new QAction("Open", &window);
  QObject* plain = new QObject(&window);

  TForm() {
    window.setObjectName("Main");
    window.setWindowTitle("Own title");
    label->setObjectName("Label1");
    button->setObjectName("Button1");
    group->setObjectName("GroupBox1");
    nested->setObjectName("CheckBox1");
    edit->setObjectName("Edit1");
    action->setObjectName("ActOpen");
    dialog->setObjectName("Options");
    dialogButton->setObjectName("button1");
    plain->setObjectName("Timer1");
  }
};

TEST(Translation, ACaptionsSectionSetsTheCaptionsOfNamedControls) {
  QTemporaryDir dir;
  const QString file = dir.filePath("lang_g.ini");
  WriteUtf16(file, QString::fromUtf8("[Captions]\r\n"
                                     "label1=Метка\r\n"
                                     "Button1=Старт\r\n"
                                     "GroupBox1=Группа\r\n"
                                     "CheckBox1=Вложенный\r\n"
                                     "Edit1=not a caption\r\n"
                                     "ActOpen=Открыть\r\n"
                                     "Options=Настройки\r\n"
                                     "Timer1=no properties\r\n"
                                     "Main=not my own title\r\n"
                                     "NoSuchControl=ignored\r\n"
                                     "[Other]\r\nLabel1=wrong section\r\n"));
  TForm form;
  ApplyTranslationSection(&form.window, file, "captions", "Caption");
  EXPECT_EQ(form.label->text(), QString::fromUtf8("Метка"));
  EXPECT_EQ(form.button->text(), QString::fromUtf8("Старт"));
  EXPECT_EQ(form.group->title(), QString::fromUtf8("Группа"));
  EXPECT_EQ(form.nested->text(), QString::fromUtf8("Вложенный"));
  EXPECT_EQ(form.action->text(), QString::fromUtf8("Открыть"));
  EXPECT_EQ(form.dialog->windowTitle(), QString::fromUtf8("Настройки"));
  EXPECT_EQ(form.dialogButton->text(), "Dialog button");  // the dialog has its own section
  EXPECT_EQ(form.edit->text(), "user text");              // an edit field has no caption
  EXPECT_EQ(form.window.windowTitle(), "Own title");
}

TEST(Translation, TabPagesGetTheirLabelsThroughTheWindowLayersCaptionWriter) {
  QTemporaryDir dir;
  const QString file = dir.filePath("lang_b.ini");
  WriteUtf16(
      file, QString::fromUtf8("[Options.Captions]\r\nTabSheet1=Общие\r\nTabSheet2=Звук\r\nLabel1=Текст\r\n"));
  QWidget window;
  auto* tabs = new QTabWidget(&window);
  auto* general = new QWidget;
  general->setObjectName("TabSheet1");
  auto* sound = new QWidget;
  sound->setObjectName("TabSheet2");
  tabs->addTab(general, "General");
  tabs->addTab(sound, "Sound");
  auto* label = new QLabel("Label", general);
  label->setObjectName("Label1");

  ApplyTranslationSection(&window, file, "Options.Captions", "Caption");
  EXPECT_EQ(tabs->tabText(0), "General");  // no property holds a tab's label
  EXPECT_EQ(label->text(), QString::fromUtf8("Текст"));

  SetCaptionWriter(&WriteWidgetCaption);
  ApplyTranslationSection(&window, file, "Options.Captions", "Caption");
  SetCaptionWriter(nullptr);
  EXPECT_EQ(tabs->tabText(0), QString::fromUtf8("Общие"));
  EXPECT_EQ(tabs->tabText(1), QString::fromUtf8("Звук"));
  EXPECT_EQ(label->text(), QString::fromUtf8("Текст"));
}

TEST(Translation, OtherPropertiesMissingFilesAndNullWindowsAreHarmless) {
  QTemporaryDir dir;
  const QString file = dir.filePath("lang.ini");
  WriteUtf16(file, "[Hints]\r\nButton1=Starts it\r\nLabel1=Label tip\r\n[Texts]\r\nEdit1=typed\r\n");
  TForm form;
  ApplyTranslationSection(&form.window, file, "Hints", "Hint");
  EXPECT_EQ(form.button->toolTip(), "Starts it");
  EXPECT_EQ(form.label->toolTip(), "Label tip");
  ApplyTranslationSection(&form.window, file, "Texts", "TEXT");
  EXPECT_EQ(form.edit->text(), "typed");
  ApplyTranslationSection(&form.window, dir.filePath("missing.ini"), "Captions", "Caption");
  ApplyTranslationSection(nullptr, file, "Hints", "Hint");
  EXPECT_EQ(form.label->text(), "Label");
}

TEST(Translation, StringsFallBackToTheirBuiltInTexts) {
  QTemporaryDir dir;
  const QString file = dir.filePath("lang.ini");
  WriteUtf16(file, "[Strings]\r\ns3=Tracks\r\nS5=Silence detector\r\nGenError=Failed\r\n");
  const TTranslationStrings strings(file);
  EXPECT_EQ(strings.Text(3, "built in"), "Tracks");
  EXPECT_EQ(strings.Text("s5", "built in"), "Silence detector");
  EXPECT_EQ(strings.Text("generror", "built in"), "Failed");
  EXPECT_EQ(strings.Text(4, "built in"), "built in");
  EXPECT_TRUE(TTranslationStrings(dir.filePath("missing.ini")).IsEmpty());

  LoadSharedMessages(file);
  EXPECT_EQ(SharedMessage(3), "Tracks");
  EXPECT_EQ(SharedMessage(0), QString::fromUtf8("Ошибка: генератор не запущен!"));
  EXPECT_EQ(SharedMessage(7).at(0), QChar(u'B'));  // Latin B, then Cyrillic
  EXPECT_EQ(SharedMessage(7), QString::fromUtf8("Bкл"));
  EXPECT_EQ(SharedMessage(20), "Group");
  EXPECT_EQ(SharedMessage(11), QString());
  EXPECT_EQ(SharedMessage(21), QString());
  EXPECT_EQ(SharedMessage(-1), QString());
  LoadSharedMessages(dir.filePath("missing.ini"));
  EXPECT_EQ(SharedMessage(3), QString::fromUtf8("Треков"));
}

TEST(Translation, FilesLiveUnderTheProgramFolder) {
  platform::SetApplicationFolder("/opt/airvane");
  EXPECT_EQ(TranslationFilePath("RU", "lang_b.ini"), "/opt/airvane/Lang/RU/lang_b.ini");
  platform::SetApplicationFolder({});
}

}  // namespace

// A translation file that leads to a device (here /dev/zero) is not read: the texts
// stay built in and the window keeps its captions.
TEST(Translation, AFileThatIsADeviceLeavesTheBuiltInTexts) {
  QTemporaryDir dir;
  const QString file = dir.filePath("lang_g.ini");
  ASSERT_TRUE(QFile::link("/dev/zero", file));
  const TTranslationStrings strings(file);
  EXPECT_TRUE(strings.IsEmpty());
  EXPECT_EQ(strings.Text(0, "built in"), "built in");
  QWidget window;
  auto* label = new QLabel("Original", &window);
  label->setObjectName("Label1");
  ApplyTranslationSection(&window, file, "Captions", "Caption");
  EXPECT_EQ(label->text(), "Original");
}
