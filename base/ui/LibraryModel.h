#pragma once
// The list's model: rows are the shown rows of the library list, cells are
// formatted when the view asks for them; nothing is copied per row.
#include <QAbstractTableModel>
#include <QLocale>
#include <QStringList>

class TBaseList;

class TLibraryModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TLibraryModel(const TBaseList& list, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  void SetHeaders(const QStringList& headers);
  QStringList Headers() const { return FHeaders; }
  // The list changed: the view asks for its rows again.
  void Reload();

 private:
  const TBaseList& FList;
  QStringList FHeaders;
  QLocale FLocale;
};
