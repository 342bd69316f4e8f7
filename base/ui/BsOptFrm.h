#pragma once
// The settings dialog: the options of the library settings, each applied the
// moment it changes; the list's font and background through the toolkit's
// dialogs.
#include <QDialog>
#include <functional>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class TBaseIni;

class TOptFrm : public QDialog {
  Q_OBJECT
 public:
  // list: the library list whose font and background the dialog changes.
  TOptFrm(TBaseIni& settings, QTableView* list, QWidget* parent = nullptr);
  void Translate(const QString& translationFile);

  // The font and colour dialogs; tests replace them. Each returns false when cancelled.
  std::function<bool(QWidget*, QFont&)> PickFont;
  std::function<bool(QWidget*, QColor&)> PickColor;

  void Button2Click();  // font
  void Button3Click();  // background

  QTabWidget* PageControl1;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QCheckBox* CheckBox5;
  QCheckBox* CheckBox4;
  QCheckBox* cbOverwrite;
  QCheckBox* cbOpenLastBase;
  QGroupBox* montype;
  QRadioButton* MonType[4];
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button1;  // close

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowSettings();

  TBaseIni& FSettings;
  QTableView* FList;
};

// A list font and background as the settings keep them, and back.
void StoreListFont(TBaseIni& settings, const QFont& font);
void StoreListColor(TBaseIni& settings, const QColor& color);
// Applies a font and a background to the library list.
void ApplyListLook(QTableView* list, const QFont& font, const QColor* background);
