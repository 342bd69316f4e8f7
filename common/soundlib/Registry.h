#pragma once
// State shared by the library's units: the handle table, the error of the
// calling thread and the global options.
#include <memory>
#include <vector>

#include "Nodes.h"
#include "SoundLib.h"

namespace airvane::sound::detail {

void SetError(int code);
// Frees a stream later, outside every render lock (used when a channel ends with auto-free).
void QueueFree(THandle handle);
void ProcessPendingFrees();
bool VolumeCurveLog();
bool NullManualClock();
int BufferMs();
int UpdatePeriodMs();
int UpdateThreads();  // threads one mix block may use
float GlobalStreamGain();
std::shared_ptr<TNode> FindNode(THandle handle);
class TDevice;
// The open devices and extra outputs, and every stream (for the heard position).
std::vector<std::shared_ptr<TDevice>> DeviceObjects();
std::shared_ptr<TDevice> FindDeviceObject(int index);
std::vector<std::shared_ptr<TNode>> NodeObjects();
THandle NextHandle();
// True on a device's render thread: reads there never wait for a decoder.
bool& RenderThread();

}  // namespace airvane::sound::detail
