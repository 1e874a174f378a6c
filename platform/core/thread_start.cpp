#include "platform/core/thread_start.h"

#include <string>
#include <system_error>
#include <utility>

namespace platform {

Result<std::thread> startThread(std::function<void()> body) {
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error& e) {
        // The thread library reports errno values (EAGAIN), in the generic
        // category; a code of any other category is not told as one.
        const ErrorCode code = e.code().category() == std::generic_category() ? ErrorCode::errnoValue(e.code().value())
                                                                               : ErrorCode{};
        return Error::withMessage(std::string("could not start a thread: ") + e.what(), code);
    }
}

Error threadStartError(int code) {
    return Error::withMessage("could not start a thread: " + std::generic_category().message(code),
                              ErrorCode::errnoValue(code));
}

}  // namespace platform
