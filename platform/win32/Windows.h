// windows.h for our Win32 files, without the macros that would rename our
// own functions (DeleteFile, CopyFile) or words (near, far) behind our backs.
#pragma once

#include <windows.h>

#undef DeleteFile
#undef CopyFile
#undef near
#undef far
