#include "AudioErrors.h"

QString BassErrorText(int code) {
  switch (code) {
    case 2:
      return QStringLiteral("can't open the file/invalid server address");
    case 3:
      return QStringLiteral("can't find a free sound driver");
    case 5:
      return QStringLiteral("invalid handle");
    case 6:
      return QStringLiteral("unsupported sample format");
    case 20:
      return QStringLiteral("illegal parameter");
    case 23:
      return QStringLiteral("illegal device number");
    case 25:
      return QStringLiteral("illegal sample rate");
    case 27:
      return QStringLiteral("the stream is not a file stream");
    case 39:
      return QStringLiteral("a sufficient DirectX version is not installed");
    case 41:
      return QStringLiteral("unsupported file format");
    case 42:
      return QStringLiteral("unavailable speaker");
    case 44:
      return QStringLiteral("codec is not available/supported");
    case 2001:
      return QStringLiteral("the video's sound output could not be created");
    case 2002:
      return QStringLiteral("the video's picture could not be shown");
    case 2003:
      return QStringLiteral("the video's sound could not be joined to it");
    case 2004:
      return QStringLiteral("the video file could not be opened");
    case 2005:
      return QStringLiteral("the video has no sound stream");
    case 2100:
      return QStringLiteral("invalid password");
    default:
      return QStringLiteral("No description");
  }
}
