#pragma once
// Length of a library entry in milliseconds, as the count pass stores it.
#include <QString>
#include <cstdint>

// Audio: the decoding stream's length. Video: the container's length. A stream
// address that cannot be opened: the minutes written after it. Otherwise 0.
// Safe to call from several threads at once.
int32_t MeasureDuration(const QString& path);

// The length of a video file's first stream (else of the container) in
// milliseconds, truncated; 0 when it cannot be read.
int32_t VideoDurationMs(const QString& path);
