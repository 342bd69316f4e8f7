#include "TagEdit.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "BaseTagEdit.h"
#include "ID3v1.h"
#include "Translation.h"

namespace {

QLabel* Caption(const char* name, const char* text, QWidget* parent) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setObjectName(QLatin1String(name));
  return l;
}

template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
}

}  // namespace

TTagEdit::TTagEdit(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TagEdit"));
  setWindowTitle(QStringLiteral("Tag editor"));
  auto* root = new QVBoxLayout(this);
  Label7 = Caption("Label7", "Parameters for all selected tracks", this);
  QFont bold = Label7->font();
  bold.setBold(true);
  Label7->setFont(bold);
  root->addWidget(Label7);

  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  artist = Named(new QLineEdit(this), "artist");
  title = Named(new QLineEdit(this), "title");
  album = Named(new QLineEdit(this), "album");
  year = Named(new QLineEdit(this), "year");
  ComboBox1 = Named(new QComboBox(this), "ComboBox1");
  ComboBox1->setEditable(true);
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  ComboBox1->addItem(QStringLiteral("<none>"));
  ComboBox1->addItems(ID3v1Genres());
  ComboBox1->setMaxVisibleItems(20);
  comm = Named(new QLineEdit(this), "comm");
  ComboBox2 = Named(new QComboBox(this), "ComboBox2");
  ComboBox2->addItem(QString());
  for (int i = 1; i <= 10; ++i) ComboBox2->addItem(QString::number(i));
  ComboBox3 = Named(new QComboBox(this), "ComboBox3");
  ComboBox3->addItems({QString(), QStringLiteral("Male"), QStringLiteral("Female"), QStringLiteral("Group")});
  ComboBox4 = Named(new QComboBox(this), "ComboBox4");
  ComboBox4->setEditable(true);
  ComboBox4->setInsertPolicy(QComboBox::NoInsert);
  ComboBox4->addItems({QStringLiteral("English"), QStringLiteral("German"), QStringLiteral("Spanish"),
                       QStringLiteral("Russian"), QStringLiteral("Arabic"), QStringLiteral("Bengali"),
                       QStringLiteral("Chinese"), QStringLiteral("French"), QStringLiteral("Portuguese"),
                       QStringLiteral("Japanese")});
  lbl1 = Caption("lbl1", "Gender", this);
  form->addRow(Caption("Label1", "Artist", this), artist);
  form->addRow(Caption("Label2", "Title", this), title);
  form->addRow(Caption("Label3", "Album", this), album);
  form->addRow(Caption("Label4", "Year", this), year);
  form->addRow(Caption("Label5", "Genre", this), ComboBox1);
  form->addRow(Caption("Label6", "Comment", this), comm);
  form->addRow(Caption("Label8", "Rating", this), ComboBox2);
  form->addRow(lbl1, ComboBox3);
  form->addRow(Caption("Label9", "Language", this), ComboBox4);
  root->addLayout(form);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  Button1 = Named(new QPushButton(QStringLiteral("OK"), this), "Button1");
  Button2 = Named(new QPushButton(QStringLiteral("Cancel"), this), "Button2");
  // Enter anywhere presses OK; Escape cancels.
  Button1->setDefault(true);
  Button1->setAutoDefault(true);
  Button2->setAutoDefault(false);
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  root->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, [this] {
    T = Record();
    accept();
  });
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  setMinimumWidth(380);
}

void TTagEdit::Translate(const QString& file) {
  ApplyTranslationSection(this, file, QStringLiteral("TagEdit.Captions"), QStringLiteral("Caption"));
  setWindowTitle(TTranslationStrings(file, QStringLiteral("TagEdit.Captions"))
                     .Text(QStringLiteral("Caption"), windowTitle()));
}

void TTagEdit::ShowRecord(const TPlaylistEntry& t) {
  artist->setText(t.artist);
  title->setText(t.title);
  album->setText(t.album);
  year->setText(t.year);
  ComboBox1->setCurrentIndex(-1);
  ComboBox1->setEditText(t.genre);
  comm->setText(t.comment);
  ComboBox2->setCurrentIndex(std::clamp(t.Rating, 0, 10));
  ComboBox3->setCurrentIndex(std::clamp(t.Gender, 0, 3));
  ComboBox4->setCurrentIndex(-1);
  ComboBox4->setEditText(t.Language);
}

TPlaylistEntry TTagEdit::Record() const {
  return TagEditorRecord(artist->text(), title->text(), album->text(), year->text(), ComboBox1->currentText(),
                         comm->text(), ComboBox2->currentIndex(), ComboBox3->currentIndex(),
                         ComboBox4->currentText());
}
