#pragma once
// The tag objects through which ReadTrackInfo and WriteTrackInfo work, one set
// per thread: after a call they hold what that call loaded and saved on the
// calling thread, and calls on other threads never touch them.
#include "APETag.h"
#include "FLACfile.h"
#include "ID3v2.h"
#include "MPEGaudio.h"
#include "OggVorbis.h"
#include "WAVfile.h"
#include "WMAfile.h"

struct TTrackInfoObjects {
  TWMA wma;
  TOggVorbis oggVorbis;
  TMPEGaudio mpegAudio;
  TWAVfile wavFile;
  TID3v2 id3v2;
  TFLACfile flacFile;
  TAPETag apeTag;
};

// The calling thread's objects.
TTrackInfoObjects& TrackInfoObjects();
