// The Quarvel gateway service host: everything it needs is compiled in.
#include "winservice/main_windows.h"

int main() { winservice::Main(L"quarvel-gateway", L"qvl-gatewayd.exe", {L"service"}); }
