#include "platform/core/error.h"

#include <ostream>

namespace platform {

std::ostream& operator<<(std::ostream& os, ErrorCode code) {
    switch (code.kind()) {
        case ErrorKind::none:
            return os << "no code";
        case ErrorKind::win32:
            return os << "win32 " << code.value();
        case ErrorKind::ntStatus:
            return os << "NTSTATUS 0x" << std::hex << code.value() << std::dec;
        case ErrorKind::exitStatus:
            return os << "exit status " << code.value();
        case ErrorKind::errnoValue:
            return os << "errno " << code.value();
    }
    return os << "kind " << static_cast<unsigned>(code.kind()) << " " << code.value();
}

}  // namespace platform
