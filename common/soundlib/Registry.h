#pragma once
// State shared by the library's units: the handle table, the error of the
// calling thread and the global options.
#include <memory>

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
THandle NextHandle();
// True on a device's render thread: reads there never wait for a decoder.
bool& RenderThread();

}  // namespace airvane::sound::detail
