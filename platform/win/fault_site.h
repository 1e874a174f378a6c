// The places at the Windows boundary whose failure a test can force: one
// name for each call site, so a misspelt site does not compile and arming
// text that names no site is refused.
#pragma once

namespace platform::win {

// Each entry is one call site; a site reached more than once per operation
// (a loop, a helper called for each stream) is told apart by its call count.
#define QVL_FAULT_SITES(X)                                                                                  \
    X(ThreadStart)                /* every thread the host starts, inside the thread library */           \
    X(ParentProcessQuery)         /* NtQueryInformationProcess: who started the host */                   \
    X(ProcessTableQuery)          /* NtQuerySystemInformation: the running processes */                   \
    X(ExecutablePath)             /* GetModuleFileNameW: the host's own path */                           \
    X(ConsoleControlHandler)      /* SetConsoleCtrlHandler in console mode */                             \
    X(ConsoleWrite)               /* WriteFile of the console sink */                                     \
    X(ServiceDispatcher)          /* StartServiceCtrlDispatcherW */                                       \
    X(ServiceControlHandler)      /* RegisterServiceCtrlHandlerExW */                                     \
    X(ServiceStatusReport)        /* SetServiceStatus */                                                  \
    X(EventLogKeyOpen)            /* RegOpenKeyExW of the Application log's key, to add a source */       \
    X(EventSourceKeyCreate)       /* RegCreateKeyExW of the source's key */                               \
    X(EventSourceCustomSource)    /* RegSetValueExW of CustomSource */                                    \
    X(EventSourceMessageFile)     /* RegSetValueExW of EventMessageFile */                                \
    X(EventSourceTypesSupported)  /* RegSetValueExW of TypesSupported */                                  \
    X(EventLogOpen)               /* RegisterEventSourceW */                                              \
    X(EventLogReport)             /* ReportEventW */                                                      \
    X(EventLogClose)              /* DeregisterEventSource */                                             \
    X(ContextDoneEvent)           /* CreateEventW of an event set when a context is done */               \
    X(StdinPipe)                  /* CreatePipe of the child's standard input */                          \
    X(PipeNameRandom)             /* RtlGenRandom of an output pipe's name, once per name tried */        \
    X(PipeOwnerToken)             /* OpenProcessToken for an output pipe's descriptor, once per pipe */   \
    X(StdoutPipeServer)           /* CreateNamedPipeW, the reading end of standard output */              \
    X(StdoutPipeClient)           /* CreateFileW, the writing end of standard output */                   \
    X(StderrPipeServer)           /* CreateNamedPipeW, the reading end of standard error */               \
    X(StderrPipeClient)           /* CreateFileW, the writing end of standard error */                    \
    X(PipeReadEvent)              /* CreateEventW of a pipe reader's overlapped reads */                  \
    X(PipeReadCancel)             /* CancelIoEx of a pending read */                                      \
    X(SupervisorStopEvent)        /* CreateEventW of the event by which a stop cuts a drain short */     \
    X(NulDevice)                  /* CreateFileW of NUL, for a stream the child gets no pipe for */       \
    X(StdHandleInherit)           /* SetHandleInformation, once per standard stream */                    \
    X(InheritanceListInit)        /* InitializeProcThreadAttributeList */                                 \
    X(InheritanceListUpdate)      /* UpdateProcThreadAttribute */                                         \
    X(ProcessCreate)              /* CreateProcessW */                                                    \
    X(ProcessWait)                /* WaitForMultipleObjects of a run: the daemon, its pipes, the stop */  \
    X(ProcessExitCode)            /* GetExitCodeProcess */                                                \
    X(ProcessTerminate)           /* TerminateProcess */                                                  \
    X(ProcessTerminationWait)     /* WaitForSingleObject after TerminateProcess */

enum class FaultSite : unsigned {
#define QVL_FAULT_SITE_ENUMERATOR(name) name,
    QVL_FAULT_SITES(QVL_FAULT_SITE_ENUMERATOR)
#undef QVL_FAULT_SITE_ENUMERATOR
};

inline constexpr FaultSite kFaultSites[] = {
#define QVL_FAULT_SITE_ENTRY(name) FaultSite::name,
    QVL_FAULT_SITES(QVL_FAULT_SITE_ENTRY)
#undef QVL_FAULT_SITE_ENTRY
};
inline constexpr unsigned kFaultSiteCount = sizeof kFaultSites / sizeof kFaultSites[0];

}  // namespace platform::win
