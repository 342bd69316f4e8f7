#include "LibraryModel.h"

#include "BaseList.h"
#include "ListColumns.h"

TLibraryModel::TLibraryModel(const TBaseList& list, QObject* parent)
    : QAbstractTableModel(parent), FList(list) {
  for (int c = 0; c < kListColumnCount; ++c) FHeaders << BuiltInColumnHeader(c);
}

int TLibraryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(FList.ShownCount());
}

int TLibraryModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kListColumnCount;
}

QVariant TLibraryModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || size_t(index.row()) >= FList.ShownCount()) return {};
  return CellText(FList.Shown(size_t(index.row())), index.column(), FLocale);
}

QVariant TLibraryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(section, orientation, role);
  return FHeaders.value(section);
}

Qt::ItemFlags TLibraryModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void TLibraryModel::SetHeaders(const QStringList& headers) {
  FHeaders = headers;
  emit headerDataChanged(Qt::Horizontal, 0, kListColumnCount - 1);
}

void TLibraryModel::Reload() {
  beginResetModel();
  endResetModel();
}
