/* Runs a command as a child subreaper and writes the Unix end of every
 * other process of its tree that is orphaned to LOG, one line each:
 * "PID NAME STATUS", STATUS the exit status or 128 + the signal that ended
 * it. Wine starts each process through a double fork, so every Wine
 * program the command starts (a service the service manager starts
 * included) ends up here: a Windows parent sees only its exit code, which
 * stays 0 when the process is killed by a signal inside ExitProcess.
 *
 *   reaper LOG COMMAND [ARG...]    exits with COMMAND's status
 */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    FILE* log = fopen(argv[1], "a");
    if (log == NULL || prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 2;
    setvbuf(log, NULL, _IOLBF, 0);
    const pid_t command = fork();
    if (command < 0) return 2;
    if (command == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int commandStatus = 2;
    for (;;) {
        siginfo_t info;
        memset(&info, 0, sizeof info);
        /* Looked at before it is reaped: a reaped process has no name. */
        if (waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            break; /* ECHILD: the whole tree has ended */
        }
        char name[64] = "?";
        char path[64];
        snprintf(path, sizeof path, "/proc/%d/comm", (int)info.si_pid);
        FILE* comm = fopen(path, "r");
        if (comm != NULL) {
            if (fgets(name, sizeof name, comm) != NULL) name[strcspn(name, "\n")] = '\0';
            fclose(comm);
        }
        int status = 0;
        if (waitpid(info.si_pid, &status, 0) < 0) continue;
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (info.si_pid == command) {
            commandStatus = code;
        } else {
            fprintf(log, "%d %s %d\n", (int)info.si_pid, name, code);
        }
    }
    return commandStatus;
}
