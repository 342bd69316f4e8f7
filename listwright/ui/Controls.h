#pragma once
// Small controls the generator window is built from: an up-down button pair
// bound to a number edit, and a page whose caption is its tab's text.
#include <QLineEdit>
#include <QString>
#include <QWidget>

class QToolButton;

// Arrow buttons stepping the number in an associated edit between limits.
// The position is the edit's number clamped to the limits.
class TUpDown : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int position READ Position WRITE SetPosition NOTIFY PositionChanged)
 public:
  TUpDown(QLineEdit* associate, int min, int max, int initial, QWidget* parent);
  int Position() const;
  // Clamps to the limits and shows the value in the edit.
  void SetPosition(int value);
  int Min() const { return FMin; }
  int Max() const { return FMax; }

 signals:
  void PositionChanged(int position);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QLineEdit* FEdit;
  QToolButton* FUp;
  QToolButton* FDown;
  int FMin, FMax;
};

// A page of the page control. Its "text" is the caption of its tab, so a
// translation file reaches the tab by the page's name.
class TTabSheet : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString text READ Text WRITE SetText)
 public:
  explicit TTabSheet(const QString& name, QWidget* parent = nullptr);
  QString Text() const;
  void SetText(const QString& text);

 private:
  QString FText;
};
