// A very small check harness for the program that runs inside the real-kernel
// test machine. Each check prints one line, "ok <name>" or
// "FAIL <name>: <detail>", and the run ends with "N passed, N failed".
//
// Adding checks: in any source file of the program,
//
//   KERNEL_CHECK_GROUP(nvme_identify)
//   {
//       KCHECK("nvme0 exists", access("/dev/nvme0", F_OK) == 0);
//       KREQUIRE("open nvme0", fd >= 0, std::strerror(errno));  // returns on failure
//       KCHECK_EQ("serial", serial, expected);
//   }
//
// A group with nothing to check on this machine says why, in its own line:
//
//       KernelCheck::Get().NoChecks("not the server machine");
//
// Groups run in the order they are registered (file by file). Each group is
// framed by "kernel-group: start <group>" and "kernel-group: end <group> (N ms)"
// lines: the host times each group against its own budget from them. With
// VORN_KERNEL_HANG_GROUP=<group> in the environment (the harness's own hook,
// set through boot.sh) that group never ends.
#pragma once

#include <sstream>
#include <string>
#include <vector>

class KernelCheck
{
public:
    using Group = void (*)();

    static KernelCheck& Get();

    // Registers a group; returns true so it can initialise a static.
    bool AddGroup(const char* name, Group group);

    // Records one result and prints its line; returns passed.
    bool Report(bool passed, const std::string& name, const std::string& detail = std::string());

    // Prints a note line (not a result).
    void Note(const std::string& text);

    // Prints the group's line saying why it has no check on this machine
    // ("none <group>: <why>"). The harness fails a listed group that shows
    // neither a result nor this line; a note is no reason.
    void NoChecks(const std::string& why);

    // Runs every group (or only those whose name contains filter), prints the
    // summary; returns the number of failed checks, one more when no group
    // matched the filter (said on a line of its own).
    int RunAll(const std::string& filter = std::string());

    int Passed() const { return m_passed; }
    int Failed() const { return m_failed; }

private:
    struct Entry
    {
        const char* name;
        Group group;
    };
    std::vector<Entry> m_groups;
    std::string m_current;
    int m_passed = 0;
    int m_failed = 0;
};

template <typename A, typename B>
std::string KernelCheckMismatch(const A& got, const B& want)
{
    std::ostringstream s;
    s << "got '" << got << "', want '" << want << "'";
    return s.str();
}

#define KERNEL_CHECK_GROUP(name)                                                        \
    static void kernel_check_group_##name();                                           \
    [[maybe_unused]] static const bool kernel_check_registered_##name =                                 \
        KernelCheck::Get().AddGroup(#name, &kernel_check_group_##name);                \
    static void kernel_check_group_##name()

// KCHECK(name, condition [, detail])
#define KCHECK(name, cond, ...) KernelCheck::Get().Report(static_cast<bool>(cond), (name), ##__VA_ARGS__)

// KREQUIRE(name, condition [, detail]): as KCHECK, leaves the group on failure.
#define KREQUIRE(name, cond, ...)                                                       \
    do {                                                                               \
        if (!KernelCheck::Get().Report(static_cast<bool>(cond), (name), ##__VA_ARGS__)) \
            return;                                                                    \
    } while (0)

#define KCHECK_EQ(name, got, want) \
    KernelCheck::Get().Report((got) == (want), (name), KernelCheckMismatch((got), (want)))
