#include "kernelcheck.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

KernelCheck& KernelCheck::Get()
{
    static KernelCheck instance;
    return instance;
}

bool KernelCheck::AddGroup(const char* name, Group group)
{
    m_groups.push_back(Entry{name, group});
    return true;
}

bool KernelCheck::Report(bool passed, const std::string& name, const std::string& detail)
{
    std::string line = (passed ? "ok " : "FAIL ") + m_current + name;
    if (!passed && !detail.empty())
        line += ": " + detail;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    (passed ? m_passed : m_failed)++;
    return passed;
}

void KernelCheck::Note(const std::string& text)
{
    std::printf("# %s%s\n", m_current.c_str(), text.c_str());
    std::fflush(stdout);
}

void KernelCheck::NoChecks(const std::string& why)
{
    std::printf("none %s%s\n", m_current.c_str(), why.c_str());
    std::fflush(stdout);
}

int KernelCheck::RunAll(const std::string& filter)
{
    int ran = 0;
    for (const Entry& e : m_groups) {
        std::string name = e.name;
        if (!filter.empty() && name.find(filter) == std::string::npos)
            continue;
        ++ran;
        m_current = name + ": ";
        // The host gives each group its own time budget, counted from this
        // line to the group's end line.
        std::printf("kernel-group: start %s\n", e.name);
        std::fflush(stdout);
        const auto began = std::chrono::steady_clock::now();
        const char* hang = std::getenv("VORN_KERNEL_HANG_GROUP");
        if (hang != nullptr && name == hang) {
            // The harness's own hook: a group that never ends, for showing
            // that the host stops the machine and names the group.
            for (;;)
                pause();
        }
        e.group();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        std::printf("kernel-group: end %s (%lld ms)\n", e.name, static_cast<long long>(ms.count()));
        std::fflush(stdout);
        m_current.clear();
    }
    std::printf("kernel-checks: %d passed, %d failed\n", m_passed, m_failed);
    // A run that checked nothing proves nothing: a filter that matches no
    // group (a renamed group, a typing slip) fails it.
    if (ran == 0)
        std::printf("kernel-checks: no check group matches '%s'\n", filter.c_str());
    std::fflush(stdout);
    return ran == 0 ? m_failed + 1 : m_failed;
}
