// The one place that includes <windows.h>.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00  // Windows 10
#endif
#ifndef UNICODE
#define UNICODE
#endif

#include <windows.h>
// After <windows.h>, whose types it uses (for RtlGenRandom).
#include <ntsecapi.h>
