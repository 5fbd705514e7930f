// The one header through which the saver reaches Win32, GDI, COM and DirectDraw.
// On Windows these are the SDK headers that the toolchain installs; on the host they are
// the declarations of our own stand-in for the platform (host/).
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>
#include <ddraw.h>
#else
#include "win32.h"
#endif
