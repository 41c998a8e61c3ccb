// The vek-emulator program as a child process whose standard output a test reads line by
// line.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

// A child process whose standard output the test reads line by line.
class Program {
public:
    // `quiet`: the child's error output goes nowhere (for cases that expect errors).
    explicit Program(std::vector<std::string> args, bool quiet = false) {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        args.insert(args.begin(), VEK_EMULATOR_PATH);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            if (quiet) {
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, STDERR_FILENO);
            }
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        m_out = fdopen(out[0], "r");
    }
    ~Program() {
        if (m_pid > 0 && !m_waited) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_out != nullptr) {
            fclose(m_out);
        }
    }
    std::string Line() {
        char buffer[256] = {};
        return m_out != nullptr && fgets(buffer, sizeof buffer, m_out) ? buffer : "";
    }
    void Signal(int s) { kill(m_pid, s); }
    int Wait() {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_waited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
    bool m_waited = false;
};
