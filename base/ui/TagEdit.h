#pragma once
// The multi-track tag editor: the values for all selected tracks. An empty
// box leaves that field of each file as it is.
#include <QDialog>

#include "BaseType.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TTagEdit : public QDialog {
  Q_OBJECT
 public:
  explicit TTagEdit(QWidget* parent = nullptr);
  // Applies the section "TagEdit.Captions" of the translation file.
  void Translate(const QString& translationFile);
  // Shows the record in the controls.
  void ShowRecord(const TPlaylistEntry& t);
  // The record the controls hold (the one OK confirms).
  TPlaylistEntry Record() const;

  TPlaylistEntry T;  // shown when opened, the confirmed values after OK

  QLabel* Label7;  // "Parameters for all selected tracks"
  QLineEdit* artist;
  QLineEdit* title;
  QLineEdit* album;
  QLineEdit* year;
  QComboBox* ComboBox1;  // genre
  QLineEdit* comm;
  QComboBox* ComboBox2;  // rating
  QLabel* lbl1;          // "Gender"
  QComboBox* ComboBox3;  // gender
  QComboBox* ComboBox4;  // language
  QPushButton* Button1;  // OK
  QPushButton* Button2;  // Cancel
};
