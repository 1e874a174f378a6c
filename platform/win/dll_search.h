// Where the process looks for DLLs that are loaded by name after its start.
#pragma once

#include "platform/core/error.h"

namespace platform::win {

// From now on a DLL loaded by name (by this process or by a system library
// on its behalf) is looked for in System32 only: never in the executable's
// own folder, the working directory or the PATH, where anyone who may write
// there could plant one. Call it first, before anything loads a DLL.
[[nodiscard]] Error restrictDllSearchToSystem32();

}  // namespace platform::win
