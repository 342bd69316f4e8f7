#pragma once
// Output initialisation: binds the system settings, opens the output device,
// builds the shared main mixer with its optional low-pass filter, fans it out
// to the configured extra outputs, finds decoder plug-ins and unloads it all.
// Never instantiated: class-level routines over process-wide state.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "AudioDsp.h"
#include "AudioErrors.h"
#include "SoundLib.h"

class TSystemIni;
class TOutputDevice;

class TAudioInit {
 public:
  TAudioInit() = delete;

  // Binds the settings (a default TSystemIni owned by this unit when none is
  // given), sets the library's global options and builds PreAmpTable. Runs once
  // before any other routine and before any channel exists.
  static void AudioInit(TSystemIni* si);
  // Opens output device idx with the mixer rate and sets the buffer length. A
  // device that is already open is fine. appWnd is kept for the devices opened later.
  static void InitDevice(int idx, uint32_t appWnd);
  // Creates MainMixer (replacing an earlier one) and applies the low-pass filter
  // setting. flags carries the caller's speaker assignment. With noDecode the
  // mixer plays on the current device; else it is pulled by InitAllOutputs' outputs.
  static void InitMixerChannel(uint32_t flags, bool noDecode);
  // Opens every configured output device and connects it to MainMixer. Failed
  // devices keep 0 in OutChannels and their error code in OutErrors.
  static void InitAllOutputs();
  // Brings the main mixer's low-pass filter in line with UseLPF and LPFCutOffFreq.
  static void AddLPF();
  // Loads the decoder plug-ins of the folder (shared libraries "*.so") and
  // fills PluginNames; the MIDI plug-in kMidiPluginName brings the sound font.
  static void EnumPlugins(const QString& path);
  static QString GetDialogFilter();
  // Stops and frees every output and the current device.
  static void UnloadBass();

  // Buffer length the device gets: the device's minimum plus 100 ms when the
  // automatic size is on and the device could tell it, else the configured one.
  static int BufferLengthMs(bool autoSize, bool infoKnown, int minBufferMs, int bufferLength);
  // The lower of two channel numbers carries the stream, the higher is joined to it.
  struct TChannelPair {
    int first = 0;
    int joined = 0;
  };
  static TChannelPair OutputChannelOrder(int chan1, int chan2);
  // How an extra output of method 1 (ALSA hardware) or 2 (JACK with channel
  // numbers) is opened; false for the library's own device layer (method 0).
  static bool OutputParamsFor(const TOutputDevice& device, uint32_t source,
                              airvane::sound::TOutputParams& params);

  // The library's plug-in loader: true when the file was loaded. This platform's
  // decoder covers every format those plug-ins added, so the default loads nothing;
  // tests and later loaders install their own.
  using TPluginLoader = std::function<bool(const QString& fullPath)>;
  static void SetPluginLoader(TPluginLoader loader);
};

// Unit-level state shared by the routines above and the playback channels.
extern TSystemIni* SysIni;
extern bool OwnsSysIni;
extern uint32_t AppWnd;
extern airvane::sound::THandle MainMixer;
extern airvane::sound::THandle LpfHandle;
// File names of the plug-ins that loaded; made by EnumPlugins, emptied by the caller.
extern std::unique_ptr<QStringList> PluginNames;
// The MIDI default sound font set when the MIDI plug-in loads.
extern QString MidiSoundFont;
// The MIDI decoder plug-in of the plug-in folder; its sound font lies beside it.
inline constexpr char kMidiPluginName[] = "libairvane-midi.so";
// One entry per output: index 0 the main output, i + 1 item i of OutputDevices.
extern std::vector<uint32_t> OutChannels;  // the stream feeding the output
// 0 none; > 0 a volume effect on the output's stream (JACK outputs); < 0 the
// negated handle of a stream whose volume attribute is set (ALSA outputs).
extern std::vector<int64_t> OutVolumes;
extern std::vector<uint32_t> OutErrors;  // error code of a device that failed to open

// Sets the level (per cent) of every extra output through OutVolumes.
void SetOutputVolumes(int level);
