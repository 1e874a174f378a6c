#include "tests/win/support/host_install.h"

#include <memory>
#include <thread>

#include "platform/core/utf.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"
#include "tests/win/support/processes.h"
#include "tests/win/support/scoped_environment.h"

namespace qvl_test {

using platform::win::UniqueKernelHandle;

std::wstring shippedHostPath() { return windowsPath(QVL_HOST_EXE); }

std::wstring faultsHostPath() { return windowsPath(QVL_FAULTS_HOST_EXE); }

std::wstring scriptPathFor(const std::wstring& exePath) {
    const std::size_t dot = exePath.find_last_of(L".\\");
    const bool hasExtension = dot != std::wstring::npos && exePath[dot] == L'.';
    return (hasExtension ? exePath.substr(0, dot) : exePath) + L".script";
}

bool installFixtureDaemon(const std::wstring& exePath, std::string_view script) {
    return copyFile(daemonFixture(), exePath) && writeFile(scriptPathFor(exePath), script);
}

HostInstall::HostInstall(std::string_view script, const InstallOptions& options) : directory_(options.prefix) {
    if (!copyFile(options.host, host())) return;
    switch (options.daemon) {
        case DaemonFile::Fixture:
            ok_ = installFixtureDaemon(daemon(), script);
            break;
        case DaemonFile::None:
            ok_ = true;
            break;
        case DaemonFile::Content:
            ok_ = writeFile(daemon(), options.daemonContent);
            break;
    }
}

HostInstall::~HostInstall() {
    endProcessesRunning(daemon());
    (void)daemonsGoneWithin(std::chrono::seconds(5));
}

std::vector<DWORD> HostInstall::runningDaemons() const { return processesRunning(daemon()); }

namespace {

template <typename Done>
bool within(std::chrono::milliseconds limit, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

bool HostInstall::daemonsRunningWithin(std::size_t count, std::chrono::milliseconds limit) const {
    return waitForProcesses(daemon(), count, limit).size() >= count;
}

bool HostInstall::daemonsGoneWithin(std::chrono::milliseconds limit) const {
    return within(limit, [&] { return runningDaemons().empty(); });
}

namespace {

// This process's environment block with `appended` after it as it is.
std::wstring blockWith(const std::vector<std::wstring>& appended) {
    std::wstring block;
    wchar_t* own = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = own; own != nullptr && *entry != L'\0'; entry += std::wstring_view(entry).size() + 1) {
        block.append(entry).push_back(L'\0');
    }
    if (own != nullptr) ::FreeEnvironmentStringsW(own);
    for (const std::wstring& entry : appended) block.append(entry).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

std::vector<std::unique_ptr<ScopedEnvironment>> setForTheStart(const std::vector<std::wstring>& set) {
    std::vector<std::unique_ptr<ScopedEnvironment>> scoped;
    scoped.push_back(std::make_unique<ScopedEnvironment>(L"QVLD_FORCE_INTERACTIVE", L"1"));
    for (const std::wstring& entry : set) {
        const std::size_t equals = entry.find(L'=', 1);
        scoped.push_back(std::make_unique<ScopedEnvironment>(entry.substr(0, equals), entry.substr(equals + 1)));
    }
    return scoped;
}

}  // namespace

JobProcess HostInstall::startInConsole(const std::vector<std::wstring>& set, const std::vector<std::wstring>& appended,
                                       HANDLE output) const {
    const UniqueKernelHandle out = output != nullptr ? UniqueKernelHandle()
                                                     : inheritableFile(stdoutPath(), GENERIC_WRITE, CREATE_ALWAYS);
    const UniqueKernelHandle err = inheritableFile(file(L"stderr.txt"), GENERIC_WRITE, CREATE_ALWAYS);
    const UniqueKernelHandle in = inheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
    // The host takes these from this process's environment at its start.
    const auto environment = setForTheStart(set);
    return JobProcess::start(host(), L"", {in.get(), output != nullptr ? output : out.get(), err.get()}, path(),
                             appended.empty() ? std::wstring() : blockWith(appended));
}

std::string HostInstall::output() const { return readWholeFile(stdoutPath()); }

std::string HostInstall::errorOutput() const { return readWholeFile(file(L"stderr.txt")); }

bool HostInstall::waitForOutput(std::string_view text, std::chrono::milliseconds limit) const {
    return within(limit, [&] { return output().find(text) != std::string::npos; });
}

}  // namespace qvl_test
