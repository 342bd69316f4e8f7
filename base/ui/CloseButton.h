#pragma once
// The "Закрыть" row the library's tool dialogs end with: one default button
// at the right, named Button1 as the dialog's translation file knows it.
#include <QBoxLayout>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

inline QPushButton* AddCloseButtonRow(QDialog* dialog, QBoxLayout* root) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* button = new QPushButton(QStringLiteral("Закрыть"), dialog);
  button->setObjectName(QStringLiteral("Button1"));
  button->setDefault(true);
  buttons->addWidget(button);
  root->addLayout(buttons);
  return button;
}
