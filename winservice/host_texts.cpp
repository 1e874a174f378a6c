#include "winservice/host_texts.h"

namespace winservice {

std::string serviceExitedText(const platform::Error& ended) { return "Service Exited: " + ended.message(); }

std::string pipeSetupText(std::string_view stream, const platform::Error& error) {
    return "Failed to setup " + std::string(stream) + " pipe: " + error.message();
}

std::string noCurrentExecutableText(const platform::Error& error) {
    return "Could not find current executable: " + error.message();
}

}  // namespace winservice
