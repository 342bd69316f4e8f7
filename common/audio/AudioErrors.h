#pragma once
// Texts for the sound library's error codes, for callers that report them.
#include <QString>

// English text of an error code; "No description" for codes without one.
QString BassErrorText(int code);
