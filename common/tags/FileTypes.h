#pragma once
// The extension tables that decide which files the programs accept as media
// and which of those are video. Built once, read-only afterwards.
#include <QString>
#include <QStringList>

// The 43 media extensions (lower case, no dot): the audio list, the video
// list, then "cmd". Duplicates are kept.
const QStringList& MediaExtensions();
// The 11 video extensions.
const QStringList& VideoExtensions();

// extension includes its leading dot (".mp3"). Any part of a listed extension
// is accepted (".p3" too); an empty extension is not.
bool IsMediaExtension(const QString& extension);
// True when the extension of the file name (from its last dot) is part of a
// video extension.
bool IsVideoFile(const QString& fileName);
// "wav/mp3/.../cmd|*.wav;*.mp3;...;*.cmd" for the add-files dialog.
QString GetDialogFilter();
