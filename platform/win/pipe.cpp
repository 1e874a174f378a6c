#include "platform/win/pipe.h"

#include "platform/win/system_error.h"
#include "platform/win/fault_point.h"

namespace platform::win {

Result<Pipe> createPipe() {
    Pipe pipe;
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!QVL_FAULT_POINT("CreatePipe", FALSE, ::CreatePipe(&read, &write, nullptr, 0))) return lastError();
    pipe.read.reset(read);
    pipe.write.reset(write);
    return pipe;
}

}  // namespace platform::win
