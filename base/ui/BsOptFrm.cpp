#include "BsOptFrm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "CloseButton.h"
#include "Translation.h"
#include "com_settings.h"

namespace {

QCheckBox* Check(const char* name, const char* text, QWidget* parent) {
  auto* c = new QCheckBox(QString::fromUtf8(text), parent);
  c->setObjectName(QLatin1String(name));
  return c;
}

}  // namespace

void StoreListFont(TBaseIni& settings, const QFont& font) {
  TSettingsFont& f = settings.ListFont();
  f.SetName(font.family());
  if (font.pointSize() > 0) f.SetSize(font.pointSize());
  TSettingsFont::TFontStyles style;
  if (font.bold()) style |= TSettingsFont::fsBold;
  if (font.italic()) style |= TSettingsFont::fsItalic;
  if (font.underline()) style |= TSettingsFont::fsUnderline;
  if (font.strikeOut()) style |= TSettingsFont::fsStrikeOut;
  f.SetStyle(style);
}

void StoreListColor(TBaseIni& settings, const QColor& c) {
  // The settings keep colours as 0x00BBGGRR.
  settings.SetListColor(int32_t(c.red() | (c.green() << 8) | (c.blue() << 16)));
}

void ApplyListLook(QTableView* list, const QFont& font, const QColor* background) {
  list->setFont(font);
  list->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 4);
  if (background) {
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, *background);
    list->setPalette(palette);
  }
  list->viewport()->update();
}

TOptFrm::TOptFrm(TBaseIni& settings, QTableView* list, QWidget* parent)
    : QDialog(parent), FSettings(settings), FList(list) {
  setObjectName(QStringLiteral("OptFrm"));
  setWindowTitle(QStringLiteral("Settings"));
  PickFont = [](QWidget* parent, QFont& font) {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, parent);
    if (ok) font = chosen;
    return ok;
  };
  PickColor = [](QWidget* parent, QColor& color) {
    const QColor chosen = QColorDialog::getColor(color, parent);
    if (chosen.isValid()) color = chosen;
    return chosen.isValid();
  };

  auto* root = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  auto* general = new QWidget(PageControl1);
  general->setObjectName(QStringLiteral("TabSheet1"));
  auto* g = new QVBoxLayout(general);
  CheckBox1 = Check("CheckBox1", "Не добавлять файлы с пустыми тегами", general);
  CheckBox2 = Check("CheckBox2", "Не показывать сообщения об ошибках", general);
  CheckBox5 = Check("CheckBox5", "Не перепроверять время", general);
  CheckBox4 = Check("CheckBox4", "Считать время сразу", general);
  cbOverwrite = Check("cbOverwrite", "Заменять файлы при копировании", general);
  cbOpenLastBase = Check("cbOpenLastBase", "При загрузке открывать последнюю базу", general);
  for (QCheckBox* c : {CheckBox1, CheckBox2, CheckBox5, CheckBox4, cbOverwrite, cbOpenLastBase}) g->addWidget(c);
  g->addSpacing(8);
  auto* look = new QHBoxLayout;
  Button2 = new QPushButton(QStringLiteral("Изменить шрифт..."), general);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button3 = new QPushButton(QStringLiteral("Background..."), general);
  Button3->setObjectName(QStringLiteral("Button3"));
  for (QPushButton* b : {Button2, Button3}) b->setAutoDefault(false);
  look->addWidget(Button2);
  look->addWidget(Button3);
  look->addStretch(1);
  g->addLayout(look);
  g->addStretch(1);
  PageControl1->addTab(general, QStringLiteral("Общие"));

  auto* output = new QWidget(PageControl1);
  output->setObjectName(QStringLiteral("TabSheet2"));
  auto* o = new QVBoxLayout(output);
  montype = new QGroupBox(QStringLiteral(" Playback type "), output);
  montype->setObjectName(QStringLiteral("montype"));
  auto* m = new QVBoxLayout(montype);
  auto* group = new QButtonGroup(this);
  const char* const items[] = {"Left channel", "Rear channel", "2nd Device (need restart)", "Normal"};
  for (int i = 0; i < 4; ++i) {
    MonType[i] = new QRadioButton(QString::fromUtf8(items[i]), montype);
    MonType[i]->setObjectName(QStringLiteral("montype%1").arg(i));
    group->addButton(MonType[i], i);
    m->addWidget(MonType[i]);
  }
  o->addWidget(montype);
  o->addStretch(1);
  PageControl1->addTab(output, QStringLiteral("Output"));
  root->addWidget(PageControl1);

  Button1 = AddCloseButtonRow(this, root);
  setMinimumWidth(400);

  ShowSettings();
  TBaseIni& set = FSettings;
  connect(CheckBox1, &QCheckBox::toggled, this, [&set](bool on) { set.SetNoEmptyTags(on); });
  connect(CheckBox2, &QCheckBox::toggled, this, [&set](bool on) { set.SetNoError(on); });
  connect(CheckBox5, &QCheckBox::toggled, this, [&set](bool on) { set.SetOnlyNew(on); });
  connect(CheckBox4, &QCheckBox::toggled, this, [&set](bool on) { set.SetCountTime(on); });
  connect(cbOverwrite, &QCheckBox::toggled, this, [&set](bool on) { set.SetOverwriteCopy(on); });
  connect(cbOpenLastBase, &QCheckBox::toggled, this, [&set](bool on) { set.SetOpenLastBase(on); });
  connect(group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (on) FSettings.SetMonitorType(id);
  });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  // Closing is the only way out, by the button, Escape or the close box.
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(this, &QDialog::finished, this, [this] {
    if (parentWidget()) parentWidget()->update();
  });
}

void TOptFrm::Translate(const QString& file) {
  ApplyTranslationSection(this, file, QStringLiteral("Options.Captions"), QStringLiteral("Caption"));
  setWindowTitle(TTranslationStrings(file, QStringLiteral("Options.Captions"))
                     .Text(QStringLiteral("Caption"), windowTitle()));
}

void TOptFrm::ShowSettings() {
  CheckBox1->setChecked(FSettings.NoEmptyTags());
  CheckBox2->setChecked(FSettings.NoError());
  CheckBox5->setChecked(FSettings.OnlyNew());
  CheckBox4->setChecked(FSettings.CountTime());
  cbOverwrite->setChecked(FSettings.OverwriteCopy());
  cbOpenLastBase->setChecked(FSettings.OpenLastBase());
  const int type = FSettings.MonitorType();
  for (int i = 0; i < 4; ++i) MonType[i]->setChecked(i == type);
}

void TOptFrm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ShowSettings();
}

void TOptFrm::Button2Click() {
  QFont font = FList->font();
  if (!PickFont(this, font)) return;
  ApplyListLook(FList, font, nullptr);
  StoreListFont(FSettings, font);
}

void TOptFrm::Button3Click() {
  QColor color = FList->palette().color(QPalette::Base);
  if (!PickColor(this, color)) return;
  ApplyListLook(FList, FList->font(), &color);
  StoreListColor(FSettings, color);
}
