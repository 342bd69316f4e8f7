#pragma once
// The suite's settings objects. Each class publishes its keys in the order they
// appear in its file; the constructor gives every key its default and a file
// overrides only what it holds. The main player program reads and writes the
// same files, so the key names, types and order are shared with it.
//
// Every key has a getter named like the key and a setter Set<key>; collections
// and fonts are reached by reference through the getter.
#include <QList>

#include "SettingsObject.h"
#include "com_settings_types.h"

// ---- Collection items ----------------------------------------------------------

class TEQBandsBand : public TSettingsItem {
  Q_OBJECT
  SETTINGS_PROPERTY(int32_t, CenterFreq, 0)  // Hz
 public:
  TEQBandsBand() = default;
};
class TEQBands : public TSettingsCollectionOf<TEQBandsBand> {
  Q_OBJECT
};

class TOutputDevice : public TSettingsItem {
  Q_OBJECT
  SETTINGS_PROPERTY(int32_t, Method, 0)
  SETTINGS_PROPERTY(int32_t, SampleFreq, 0)
  SETTINGS_PROPERTY(uint32_t, Speakers, 0)
  SETTINGS_PROPERTY(int32_t, BufSize, 0)
  SETTINGS_PROPERTY(int32_t, Chan1, 0)
  SETTINGS_PROPERTY(int32_t, Chan2, 0)
  SETTINGS_PROPERTY(int32_t, DeviceIdx, 0)
  SETTINGS_PROPERTY(QString, DeviceName, {})
  SETTINGS_PROPERTY(QString, Chan1Name, {})
  SETTINGS_PROPERTY(QString, Chan2Name, {})
 public:
  TOutputDevice() = default;
};
class TOutputDevicesList : public TSettingsCollectionOf<TOutputDevice> {
  Q_OBJECT
};

class TIntegerItem : public TSettingsItem {
  Q_OBJECT
  SETTINGS_PROPERTY(int32_t, Value, 0)
 public:
  TIntegerItem() = default;
};
class TIntegerArr : public TSettingsCollectionOf<TIntegerItem> {
  Q_OBJECT
 public:
  // Appends one item per value.
  void AddValues(const QList<int32_t>& values);
  QList<int32_t> Values() const;
};

class TStringItem : public TSettingsItem {
  Q_OBJECT
  SETTINGS_PROPERTY(QString, Value, {})
 public:
  TStringItem() = default;
};
class TStringArr : public TSettingsCollectionOf<TStringItem> {
  Q_OBJECT
};

class TPlaylistTab : public TSettingsItem {
  Q_OBJECT
  SETTINGS_PROPERTY(QString, Caption, {})
  SETTINGS_PROPERTY(int32_t, TabType, 0)
  SETTINGS_PROPERTY(QString, FileName, {})
 public:
  TPlaylistTab() = default;
};
class TPlaylistTabs : public TSettingsCollectionOf<TPlaylistTab> {
  Q_OBJECT
};

// A list column: its width in pixels and its display position. A stored list
// of columns marks its first item with Version = 1.
class TMyColumn : public TSettingsItem {
  Q_OBJECT
  Q_CLASSINFO("Default:Version", "0")
  SETTINGS_PROPERTY(int32_t, Width, 0)
  SETTINGS_PROPERTY(int32_t, Idx, 0)
  SETTINGS_PROPERTY(int32_t, Version, 0)
 public:
  TMyColumn() = default;
};
class TMyColumns : public TSettingsCollectionOf<TMyColumn> {
  Q_OBJECT
 public:
  QList<int32_t> GetWidthArray() const;
  QList<int32_t> GetOrderArray() const;
};

// One button of a cart panel.
class TCartItem : public TSettingsItem {
  Q_OBJECT
  Q_CLASSINFO("Symbols:Color", "Color")
  SETTINGS_PROPERTY(int32_t, Color, clBlack)
  SETTINGS_PROPERTY(QString, FN, {})
  SETTINGS_PROPERTY(QString, Title, {})
  SETTINGS_PROPERTY(int32_t, Len, 0)
  SETTINGS_PROPERTY(int32_t, Btn, 0)  // the key (or button) bound to it
 public:
  TCartItem() = default;
};
class TCartItems : public TSettingsCollectionOf<TCartItem> {
  Q_OBJECT
};

class TCartPanelSetItem : public TSettingsItem {
  Q_OBJECT
  SETTINGS_OBJECT(TCartItems, CartItems)
  SETTINGS_PROPERTY(int32_t, PanelType, 0)
  SETTINGS_PROPERTY(QString, Caption, {})
  SETTINGS_PROPERTY(int32_t, Cols, 0)
  SETTINGS_PROPERTY(int32_t, Rows, 0)
 public:
  TCartPanelSetItem() = default;
};
class TCartPanelSet : public TSettingsCollectionOf<TCartPanelSetItem> {
  Q_OBJECT
};

// One output of the main player's broadcast encoder. The password is kept as
// the player reads it: these files are shared with it.
class TBroadcastOutput : public TSettingsItem {
  Q_OBJECT
  SETTINGS_PROPERTY(bool, bEnabled, false)
  SETTINGS_PROPERTY(bool, bPublic, false)
  SETTINGS_PROPERTY(QString, sServer, {})  // host:port, the local machine on port 8000
  SETTINGS_PROPERTY(QString, sPassword, {})
  SETTINGS_PROPERTY(int32_t, iFormat, 0)
  SETTINGS_PROPERTY(int32_t, iBitrate, 128)
  SETTINGS_PROPERTY(int32_t, iEncoding, 0)
  SETTINGS_PROPERTY(int32_t, iSampleRate, 44100)
  SETTINGS_PROPERTY(int32_t, iChannels, 2)
 public:
  TBroadcastOutput();
  // The server password a new output starts with.
  static QString DefaultPassword();
};
class TBroadcastOutputs : public TSettingsCollectionOf<TBroadcastOutput> {
  Q_OBJECT
};

// ---- system.ini ----------------------------------------------------------------

class TSystemIni : public TSettingsComponent {
  Q_OBJECT
  SETTINGS_PROPERTY(QString, StationName, QStringLiteral("station name here..."))
  SETTINGS_PROPERTY(int32_t, Priority, 2)
  SETTINGS_PROPERTY(bool, Lg, false)                        // logarithmic volume curve
  SETTINGS_PROPERTY(QString, LangDir, QStringLiteral("/"))  // "/" = not chosen yet
  SETTINGS_PROPERTY(int32_t, BufferLength, 1000)            // milliseconds
  SETTINGS_PROPERTY(bool, BufferAutoSize, false)
  SETTINGS_PROPERTY(int32_t, UpdatePeriod, 90)
  SETTINGS_PROPERTY(bool, FXTempo, false)
  SETTINGS_PROPERTY(bool, AllowWinampPlugins, false)
  SETTINGS_PROPERTY(int32_t, BandsNum, 12)
  SETTINGS_OBJECT(TEQBands, EQBands)  // centre frequencies in Hz
  SETTINGS_PROPERTY(float, Bandwidth, 2.5f)
  SETTINGS_PROPERTY(int32_t, MainDev, 1)
  SETTINGS_PROPERTY(int32_t, SecondDev, 2)
  SETTINGS_OBJECT(TOutputDevicesList, OutputDevices)
  SETTINGS_PROPERTY(int32_t, MixerFreq, 48000)  // Hz
  SETTINGS_PROPERTY(int32_t, InputWasapiBufSize, 20)
  SETTINGS_PROPERTY(int32_t, InputAsioBufSize, 0)
  SETTINGS_PROPERTY(int32_t, MicApi, -1)
  SETTINGS_PROPERTY(int32_t, MicDev2, 0)
  SETTINGS_PROPERTY(int32_t, MicSrc2, -1)
  SETTINGS_PROPERTY(int32_t, MICDest, -1)
  SETTINGS_PROPERTY(int32_t, MicMusicVol, -15)
  SETTINGS_PROPERTY(int32_t, MicMusicFade, 400)
  SETTINGS_PROPERTY(int32_t, MicAsio0, 0)
  SETTINGS_PROPERTY(int32_t, MicAsio1, 0)
  SETTINGS_PROPERTY(int32_t, RecApi, -1)
  SETTINGS_PROPERTY(int32_t, RecDev, 0)
  SETTINGS_PROPERTY(int32_t, RecSrc, -2)
  SETTINGS_PROPERTY(int32_t, RecDest, -1)
  SETTINGS_PROPERTY(int32_t, RecAsio0, 0)
  SETTINGS_PROPERTY(int32_t, RecAsio1, 0)
  SETTINGS_PROPERTY(bool, DisableVisThread, false)
  SETTINGS_PROPERTY(bool, NoMixerChannel, false)
  SETTINGS_PROPERTY(bool, FirstRun, true)
  SETTINGS_PROPERTY(QString, LanguagesList, {})  // track languages, CR LF separated
  SETTINGS_PROPERTY(QString, InetStreamProxy, {})
  SETTINGS_PROPERTY(QString, BroadcastProxy, {})
  SETTINGS_PROPERTY(bool, DisableHWMix, false)
  // True only on systems too old for floating-point mixing, which this platform never is.
  SETTINGS_PROPERTY(bool, DisableFP, false)

 public:
  TSystemIni();
  // DataFolder() + "system.ini".
  static QString FileName();
  // Reads the file; never reports anything (true when all of it was taken).
  bool Read();
  bool Save(QString* error = nullptr) const;
  // The language folder code; "/" is resolved on first use (in memory only).
  QString GetLangDir();
};

// ---- player.ini ----------------------------------------------------------------

class TPlayerIni : public TSettingsComponent {
  Q_OBJECT
 public:
  enum TNPVisMode : int32_t { visNone, visWave, visSpectrum };
  Q_ENUM(TNPVisMode)

  SETTINGS_PROPERTY(bool, Comment, false)
  SETTINGS_PROPERTY(int32_t, VisUpdateDelay, 20)
  // Linear amplitude thresholds of the silence analysis (about -35 dB and -43 dB).
  SETTINGS_PROPERTY(double, Threshold, 0.0177827941)
  SETTINGS_PROPERTY(double, ThresholdEnd, 0.0070794578438)
  SETTINGS_PROPERTY(bool, NoCopy, true)
  SETTINGS_PROPERTY(bool, ShellExt, false)
  SETTINGS_PROPERTY(QString, ShellExtFiles, QStringLiteral("mp3|ogg|wav|wma|cda|m3u|"))
  SETTINGS_PROPERTY(bool, DeleteScheduleItemsOnPlay, false)
  SETTINGS_PROPERTY(int32_t, CountStartTimeFor, 450)
  SETTINGS_PROPERTY(bool, VoiceTrackEnabled, false)
  SETTINGS_PROPERTY(int32_t, VoiceTrackMusicLev, -10)
  SETTINGS_PROPERTY(QString, FadeSign, {})
  SETTINGS_PROPERTY(bool, CountTop100, false)
  SETTINGS_PROPERTY(double, MicPrebuffer, 0.09)
  SETTINGS_PROPERTY(bool, MakeReport, true)
  SETTINGS_PROPERTY(QString, sReportFolder, {})  // DataFolder() + "Report"
  SETTINGS_PROPERTY(bool, bEnableExport, true)
  SETTINGS_PROPERTY(int32_t, iExportFormat, 1)
  SETTINGS_PROPERTY(QString, XMLExportFileName, {})  // DataFolder() + "nowplaying.txt"
  SETTINGS_PROPERTY(bool, ShowTrackNumberInReport, false)
  SETTINGS_PROPERTY(bool, bEnableBroadcast, false)
  SETTINGS_PROPERTY(QString, sStreamTitle, QStringLiteral("Airvane Stream"))
  SETTINGS_PROPERTY(QString, sStreamUrl, {})
  SETTINGS_PROPERTY(QString, sStreamGenre, {})
  SETTINGS_PROPERTY(QString, sStreamDescription, {})
  SETTINGS_PROPERTY(QString, sBroadcastICQ, {})
  SETTINGS_PROPERTY(QString, sBroadcastAIM, {})
  SETTINGS_PROPERTY(QString, sBroadcastIRC, {})
  SETTINGS_PROPERTY(bool, bAutoReconnect, true)
  SETTINGS_PROPERTY(bool, bUseNoSound, false)
  SETTINGS_PROPERTY(int32_t, iTitleType, 0)
  SETTINGS_PROPERTY(QString, sTitleText, {})
  SETTINGS_OBJECT(TBroadcastOutputs, BOutputs)
  SETTINGS_PROPERTY(bool, DoNotLimitDecodeRate, false)
  SETTINGS_PROPERTY(bool, AlternativeShoutcastTitleUpdate, false)
  SETTINGS_PROPERTY(QString, BroadcastTitleFormat, QStringLiteral("%artist - %title"))
  SETTINGS_PROPERTY(int32_t, StreamRestartAttempts, 5)
  SETTINGS_PROPERTY(int32_t, StreamRestartTimeoutMS, 2000)
  SETTINGS_PROPERTY(bool, bShowVideoWindow, true)
  SETTINGS_PROPERTY(bool, bVideoGoFullscreen, false)
  SETTINGS_PROPERTY(int32_t, iVideoMonitorNum, 0)
  SETTINGS_PROPERTY(bool, bVideoWindowAlwaysTop, false)
  SETTINGS_PROPERTY(bool, HideVideoWindowOnAudioTrack, false)
  SETTINGS_PROPERTY(int32_t, UID, 0)  // 0..99999, drawn at construction
  SETTINGS_PROPERTY(bool, bFTPOn, false)
  SETTINGS_PROPERTY(QString, sFTPServer, {})
  SETTINGS_PROPERTY(QString, sFTPUser, {})
  SETTINGS_PROPERTY(QString, sFTPPassword, {})
  SETTINGS_PROPERTY(int32_t, iFTPPort, 21)
  SETTINGS_PROPERTY(bool, bFTPPasv, false)
  SETTINGS_PROPERTY(QString, sFTPDir, {})
  SETTINGS_PROPERTY(bool, StreamArchiveOn, false)
  SETTINGS_PROPERTY(QString, SAEncoderCmdLine, QStringLiteral("lame.exe -r -x -s %SR -b 64 -a -m m - ::s"))
  SETTINGS_PROPERTY(QString, SAPath, {})  // DataFolder() + "Stream Archive/%y/%m/%d_%t"
  SETTINGS_PROPERTY(bool, SASplitOn, true)
  SETTINGS_PROPERTY(int32_t, SASplitInterval, 60)
  SETTINGS_PROPERTY(bool, bHTTPOn, false)
  SETTINGS_PROPERTY(QString, sHTTPURL, {})
  SETTINGS_PROPERTY(int32_t, HttpEncoding, 0)
  SETTINGS_PROPERTY(int32_t, GenerationTimeout, 5)
  SETTINGS_PROPERTY(int32_t, ProfileAutosave, 0)
  SETTINGS_PROPERTY(bool, UseLPF, false)
  SETTINGS_PROPERTY(int32_t, LPFCutOffFreq, 15000)
  SETTINGS_PROPERTY(TNPVisMode, NowPlayingVis, visSpectrum)

 public:
  TPlayerIni();
  // DataFolder() + "player.ini".
  static QString FileName();
  bool Read();
  bool Save(QString* error = nullptr) const;
};

// ---- profile files -------------------------------------------------------------

class TProfile : public TSettingsComponent {
  Q_OBJECT
  Q_CLASSINFO("Symbols:PlaylistBg", "Color")
  Q_CLASSINFO("Symbols:ClockFontColor", "Color")
  SETTINGS_OBJECT(TCartPanelSet, CartPanelSet)
  SETTINGS_PROPERTY(QString, ExplorerPath, QStringLiteral("rfDesktop"))
  SETTINGS_OBJECT(TSettingsFont, MainFont)
  SETTINGS_OBJECT(TSettingsFont, NotesFont)
  SETTINGS_PROPERTY(bool, EqOn, false)
  SETTINGS_OBJECT(TIntegerArr, EqPreset)
  SETTINGS_PROPERTY(QString, EqPresetName, {})
  SETTINGS_PROPERTY(bool, EqAuto, false)
  SETTINGS_PROPERTY(int32_t, Gain, 0)
  SETTINGS_PROPERTY(QString, CrossfadeLastPreset, QStringLiteral("Default"))
  SETTINGS_PROPERTY(QString, AdditionalFX, {})
  SETTINGS_PROPERTY(bool, QOn, false)
  SETTINGS_PROPERTY(int32_t, QInterval, 120)
  SETTINGS_PROPERTY(int32_t, QAction, 1)
  SETTINGS_PROPERTY(QString, QList, {})
  SETTINGS_OBJECT(TMyColumns, Col_Master)
  SETTINGS_OBJECT(TMyColumns, Col_Schedule)
  SETTINGS_OBJECT(TMyColumns, Col_FindResult)
  SETTINGS_OBJECT(TMyColumns, Col_Explorer)
  SETTINGS_OBJECT(TMyColumns, Col_Report)
  SETTINGS_OBJECT(TPlaylistTabs, PlaylistTabs)
  SETTINGS_PROPERTY(int32_t, LastPlaylistTabIndex, 0)
  SETTINGS_PROPERTY(QString, BrowserHistory, {})
  SETTINGS_OBJECT(TIntegerArr, HotKeys)
  SETTINGS_PROPERTY(bool, CompressorOnlyForMic, false)
  SETTINGS_PROPERTY(bool, AutoAmpUsePrescan, true)
  SETTINGS_PROPERTY(uint32_t, MainOut, 0)
  SETTINGS_PROPERTY(bool, MakeReport, true)
  SETTINGS_PROPERTY(bool, AutoupdateTag, true)
  SETTINGS_PROPERTY(bool, VisOn, true)
  SETTINGS_PROPERTY(bool, CenterList, true)
  SETTINGS_PROPERTY(bool, DelPlayedTracks, false)
  SETTINGS_PROPERTY(bool, NotesReadTag, true)
  SETTINGS_PROPERTY(bool, Break1, true)
  SETTINGS_PROPERTY(int32_t, MuteLevel, -30)
  SETTINGS_PROPERTY(int32_t, CloseBtn, 1)
  SETTINGS_PROPERTY(bool, AllowSort, false)
  SETTINGS_PROPERTY(int32_t, RearVolume, 100)
  SETTINGS_PROPERTY(uint32_t, SecOut, 0)
  SETTINGS_PROPERTY(bool, CanChangeTrackPos, true)
  SETTINGS_PROPERTY(bool, Taskbar_btn, true)
  SETTINGS_PROPERTY(bool, CutSilence, true)
  SETTINGS_PROPERTY(int32_t, PlaylistBg, clWhite)
  SETTINGS_PROPERTY(int32_t, ClockFontColor, clBlack)
  SETTINGS_PROPERTY(bool, btnShuffle, true)
  SETTINGS_PROPERTY(bool, btnRepeat, true)
  SETTINGS_PROPERTY(bool, btnBreak, true)
  SETTINGS_PROPERTY(bool, ctrVolume, true)
  SETTINGS_PROPERTY(bool, AutoSavePrf, true)
  SETTINGS_PROPERTY(int32_t, Volume, 1000)
  SETTINGS_PROPERTY(int32_t, FormWidth, 788)
  SETTINGS_PROPERTY(int32_t, FormHeight, 634)
  SETTINGS_PROPERTY(int32_t, NPPanelsSizeType, 0)
  SETTINGS_PROPERTY(int32_t, NPPanelSize1, 0)
  SETTINGS_PROPERTY(int32_t, NPPanelSize2, 0)
  SETTINGS_PROPERTY(bool, btRepeat, false)
  SETTINGS_PROPERTY(bool, btBreak, false)
  SETTINGS_PROPERTY(bool, btShuffle, false)
  SETTINGS_PROPERTY(bool, btRepeatList, false)
  SETTINGS_PROPERTY(int32_t, ScheduleFadeTime, 1000)
  SETTINGS_PROPERTY(int32_t, MuteFadeTime, 1000)
  SETTINGS_PROPERTY(int32_t, ReadTrackInfoType, 0)
  SETTINGS_PROPERTY(bool, Clock24h, true)
  SETTINGS_PROPERTY(QString, DateFormat, {})
  SETTINGS_PROPERTY(int32_t, LastSearchIndex, 0)
  SETTINGS_PROPERTY(bool, HideStreamURL, false)
  SETTINGS_PROPERTY(int32_t, ScheduleAnnounceTime, 10)
  SETTINGS_PROPERTY(QString, enc_command, {})
  SETTINGS_PROPERTY(QString, enc_outdir, {})  // DataFolder() + "Temp/Encoder"
  SETTINGS_PROPERTY(QString, enc_ext, {})
  SETTINGS_PROPERTY(QString, enc_prsname, {})
  SETTINGS_PROPERTY(int32_t, enc_prsindex, 0)
  SETTINGS_PROPERTY(bool, enc_showparamwnd, true)
  SETTINGS_OBJECT(TFileTypesArray, FileTypes)
  SETTINGS_PROPERTY(QString, UrlHistory, {})
  SETTINGS_PROPERTY(bool, ScheduleState, true)
  SETTINGS_PROPERTY(QString, ActivePluginName, {})
  SETTINGS_PROPERTY(int32_t, Sz_Width, 342)
  SETTINGS_PROPERTY(int32_t, Sz_Height, 301)
  SETTINGS_PROPERTY(QString, CustomLogoPath, {})
  SETTINGS_PROPERTY(int32_t, FnPlaylistColType, 0)

 public:
  TProfile();
  // Reads a profile file; never reports anything.
  bool Read(const QString& fileName);
  bool Save(const QString& fileName, QString* error = nullptr) const;
};

class TProfileStd : public TProfile {
  Q_OBJECT
  SETTINGS_OBJECT(TStringArr, Jingles)     // one file per jingle slot
  SETTINGS_PROPERTY(QString, DefBase, {})  // DataFolder() + "Database/Base.xml"
  SETTINGS_PROPERTY(int32_t, TimeShowType, 0)
  SETTINGS_PROPERTY(int32_t, JinglVolume, 100)  // percent
  SETTINGS_PROPERTY(int32_t, JVol, 0)

 public:
  TProfileStd();
};

// ---- base.ini ------------------------------------------------------------------

// The music library's own settings.
class TBaseIni : public TSettingsComponent {
  Q_OBJECT
  Q_CLASSINFO("Symbols:ListColor", "Color")
  SETTINGS_OBJECT(TSettingsFont, ListFont)
  SETTINGS_PROPERTY(int32_t, ListColor, clWindow)
  SETTINGS_PROPERTY(bool, NoError, true)
  SETTINGS_PROPERTY(bool, NoEmptyTags, false)
  SETTINGS_PROPERTY(bool, OverwriteCopy, false)
  SETTINGS_PROPERTY(bool, OpenLastBase, true)
  SETTINGS_PROPERTY(bool, QuickSearch, true)
  SETTINGS_PROPERTY(int32_t, LastVolume, 100)
  SETTINGS_PROPERTY(bool, CountTime, true)
  SETTINGS_PROPERTY(bool, OnlyNew, true)
  SETTINGS_PROPERTY(int32_t, MonitorType, 3)
  SETTINGS_PROPERTY(QString, LastBaseName, QStringLiteral("---"))  // "---" = none
  SETTINGS_PROPERTY(QString, LastDir, {})
  SETTINGS_OBJECT(TMyColumns, Col_List)
  SETTINGS_PROPERTY(bool, IncludeAudio, true)
  SETTINGS_PROPERTY(bool, IncludeVideo, false)
  SETTINGS_PROPERTY(bool, DoNotAddDupes, true)
  SETTINGS_PROPERTY(int32_t, SPPos, 1)  // 1..3

 public:
  TBaseIni() = default;
  // DataFolder() + "base.ini".
  static QString FileName();
  bool Read();
  bool Save(QString* error = nullptr) const;
};

// ---- process-wide objects ------------------------------------------------------

// Creates the process-wide TPlayerIni and reads player.ini, then the
// TSystemIni and system.ini, both from DataFolder(); missing files leave the
// defaults. Runs after InitDataFolder; calling it again starts both afresh
// from their defaults and files, in the same objects.
void InitProcessSettings();
// The process-wide objects, alive until the process ends; before
// InitProcessSettings they hold the defaults.
TPlayerIni& PlayerIni();
TSystemIni& SystemIni();
