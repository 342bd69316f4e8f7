#pragma once
// The language list editor: one language per line.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TLangListFrm : public QDialog {
  Q_OBJECT
 public:
  // list: the languages, CR LF separated.
  explicit TLangListFrm(const QString& list, QWidget* parent = nullptr);
  // The memo's lines joined with CR LF; empty lines at the end are dropped.
  QString ListText() const;

 private:
  QPlainTextEdit* Memo1;
  QPushButton* Button1;
  QPushButton* Button2;
};

// The languages of a CR LF (or LF) separated list, without empty lines.
QStringList LanguageLines(const QString& list);
