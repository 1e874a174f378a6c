#include "platform/win/dll_search.h"

#include "platform/win/system_error.h"
#include "platform/win/windows_support.h"

namespace platform::win {

Error restrictDllSearchToSystem32() {
    if (!::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return lastError();
    return {};
}

}  // namespace platform::win
