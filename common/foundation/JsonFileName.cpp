#include "JsonFileName.h"

#include <QFile>

bool FileNameRoundTrips(const QByteArray& nativeName) {
  return QFile::encodeName(QFile::decodeName(nativeName)) == nativeName;
}

void PutJsonFileName(QJsonObject& object, const QString& key, const QByteArray& nativeName) {
  object[key] = QFile::decodeName(nativeName);
  if (!FileNameRoundTrips(nativeName))
    object[key + QStringLiteral("Bytes")] = QString::fromLatin1(nativeName.toBase64());
}

QByteArray JsonFileNameBytes(const QJsonObject& object, const QString& key) {
  const QString bytesKey = key + QStringLiteral("Bytes");
  if (object.contains(bytesKey)) return QByteArray::fromBase64(object[bytesKey].toString().toLatin1());
  return QFile::encodeName(object[key].toString());
}
