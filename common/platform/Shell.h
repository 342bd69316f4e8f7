#pragma once
// Shell services: the folder of the running program, per-user folders, the
// freedesktop trash, file copies that never leave a half-written target, and
// the version compiled into the build.
#include <QString>

namespace platform {

// Folder of the running executable with a trailing '/'.
QString ApplicationFolder();
// Replaces it (tests); an empty folder restores the executable's folder.
void SetApplicationFolder(const QString& folder);

// Per-user folders with a trailing '/': QStandardPaths::GenericDataLocation
// (usually ~/.local/share) and GenericConfigLocation (usually ~/.config).
QString UserDataFolder();
QString UserConfigFolder();
// Replace them (tests); an empty folder restores the standard location.
void SetUserDataFolder(const QString& folder);
void SetUserConfigFolder(const QString& folder);

// Shell special-folder identifiers that the suite asks for.
inline constexpr int kFolderDesktop = 0x0000;
inline constexpr int kFolderDocuments = 0x0005;     // CSIDL_PERSONAL
inline constexpr int kFolderMusic = 0x000D;         // CSIDL_MYMUSIC
inline constexpr int kFolderVideos = 0x000E;        // CSIDL_MYVIDEO
inline constexpr int kFolderDesktopDir = 0x0010;    // CSIDL_DESKTOPDIRECTORY
inline constexpr int kFolderAppData = 0x001A;       // CSIDL_APPDATA: per-user application data
inline constexpr int kFolderLocalAppData = 0x001C;  // CSIDL_LOCAL_APPDATA
inline constexpr int kFolderPictures = 0x0027;      // CSIDL_MYPICTURES
inline constexpr int kFolderProfile = 0x0028;       // CSIDL_PROFILE: the home folder
// The folder with a trailing '/'; empty for an unknown identifier.
QString SpecialFolder(int folderId);

// Moves a file or folder to the freedesktop trash. 0 on success, 2 when the path
// does not exist, 5 when it could not be moved.
int MoveToTrash(const QString& path);

// Copies a file over target through a temporary file renamed into place, so a
// failed copy leaves an existing target as it was.
bool CopyFileReplacing(const QString& source, const QString& target);

// The project version compiled in by the build ("0.1.0").
QString VersionString();

}  // namespace platform
