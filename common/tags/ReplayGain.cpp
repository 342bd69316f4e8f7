#include "ReplayGain.h"

#include "TrackInfo.h"

QString ReplayGainText(double gainDb) { return QString::asprintf("%+.2f dB", gainDb); }

QString ReplayPeakText(double peak) { return QString::asprintf("%.6f", peak); }

bool WriteReplayGain(const QString& fileName, double gainDb, double peak, QString* error) {
  TPlaylistEntry entry;
  entry.hastag = true;  // a record without tags would ask for the ID3 tags to go
  TTrackWriteOptions options;
  options.fields = 0;  // no field of the record: the extra texts alone
  options.extraTexts = {{QStringLiteral("REPLAYGAIN_TRACK_GAIN"), ReplayGainText(gainDb)},
                        {QStringLiteral("REPLAYGAIN_TRACK_PEAK"), ReplayPeakText(peak)}};
  TTrackWriteReport report;
  const bool ok = WriteTrackInfo(fileName, entry, 0, options, &report);
  if (ok && report.noStandardTag) {
    if (error) *error = QStringLiteral("the format of this file keeps no tag of its own for ReplayGain here");
    return false;
  }
  if (!ok && error)
    *error = report.problems.isEmpty() ? QStringLiteral("the file could not be written") : report.problems.join("; ");
  return ok;
}
