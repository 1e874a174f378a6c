// The Quarvel gateway service host: everything it needs is compiled in.
#include "platform/win/dll_search.h"
#include "winservice/main_windows.h"

int main() {
    // First: the host runs as LocalSystem from a folder an administrator
    // chose, and DLLs that system libraries load later by name would be
    // looked for there first. A host that cannot restrict that does not run.
    if (const platform::Error err = platform::win::restrictDllSearchToSystem32()) winservice::Exit(err);
    winservice::Main(L"quarvel-gateway", L"qvl-gatewayd.exe", {L"service"});
}
