#pragma once
// ReplayGain track values as other taggers store them: REPLAYGAIN_TRACK_GAIN
// ("+1.23 dB", relative to a reference of -18 LUFS) and REPLAYGAIN_TRACK_PEAK
// (a linear ratio of full scale, "0.987654"), in the file's own tag format:
// ID3v2 user text frames for MPEG files, Vorbis comments in Ogg and FLAC,
// APEv2 items for the APEv2 formats, attributes in WMA. Every other frame,
// comment, item and attribute stays as it is, the suite's custom fields too.
#include <QString>

inline constexpr double kReplayGainReferenceLufs = -18.0;

// "%+.2f dB", the form other taggers write.
QString ReplayGainText(double gainDb);
// "%.6f".
QString ReplayPeakText(double peak);
// The gain that brings a track of this integrated loudness to the reference.
inline double ReplayGainOf(double integratedLufs) { return kReplayGainReferenceLufs - integratedLufs; }

// Writes both values through the track info writer (locked, in one step).
// False, with the reason in error, when the file cannot be written or its
// format keeps no tag of its own here (WAV, M4A, ...).
bool WriteReplayGain(const QString& fileName, double gainDb, double peak, QString* error = nullptr);
