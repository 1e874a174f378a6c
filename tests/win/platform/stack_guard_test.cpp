// The shipped binaries' stack guard (platform/win/stack_guard.h), in the
// fixture stack_smasher.exe that is built with it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/win/unique_handle.h"
#include "tests/support/patience.h"
#include "tests/win/support/build_paths.h"
#include "tests/win/support/files.h"
#include "tests/win/support/job_process.h"
#include "tests/win/support/temporary_directory.h"

namespace {

using platform::win::UniqueKernelHandle;
using qvl_test::inheritableFile;
using qvl_test::JobProcess;

struct SmasherRun {
    std::optional<unsigned long> exitCode;
    std::string output;
    std::string error;
};

SmasherRun runSmasher(const wchar_t* argument) {
    const qvl_test::TemporaryDirectory directory;
    SmasherRun run;
    {
        const UniqueKernelHandle out = inheritableFile(directory.file(L"out.txt"), GENERIC_WRITE, CREATE_ALWAYS);
        const UniqueKernelHandle err = inheritableFile(directory.file(L"err.txt"), GENERIC_WRITE, CREATE_ALWAYS);
        JobProcess process = JobProcess::start(qvl_test::fixturePath(L"stack_smasher.exe"), argument,
                                               {nullptr, out.get(), err.get()});
        if (!process.started()) return run;
        run.exitCode = process.exitCode(qvl_test::kPatience);
    }
    run.output = qvl_test::readWholeFile(directory.file(L"out.txt"));
    run.error = qvl_test::readWholeFile(directory.file(L"err.txt"));
    return run;
}

std::uint64_t canaryOfARun() {
    const SmasherRun run = runSmasher(L"guard");
    EXPECT_EQ(run.exitCode, 0UL);
    return std::stoull(run.output, nullptr, 16);
}

// Seeded at the entry point from the system's generator: set before main,
// another in each process, with its terminator byte.
TEST(StackGuard, IsSeededAnewInEachProcess) {
    const std::uint64_t first = canaryOfARun();
    const std::uint64_t second = canaryOfARun();
    EXPECT_NE(first, 0U);
    EXPECT_NE(first, second);
    EXPECT_EQ(first & 0xFF, 0U);
    EXPECT_EQ(second & 0xFF, 0U);
}

// An overrun of a protected frame ends the process before the function
// returns through it, with the status of a failed stack cookie check.
TEST(StackGuard, OverrunEndsTheProcessBeforeItReturns) {
    const SmasherRun run = runSmasher(L"smash");
    EXPECT_EQ(run.exitCode, static_cast<unsigned long>(STATUS_STACK_BUFFER_OVERRUN));
    EXPECT_EQ(run.output.find("returned"), std::string::npos) << run.output;
    EXPECT_EQ(run.error, "*** stack smashing detected ***: terminated\n");
}

}  // namespace
