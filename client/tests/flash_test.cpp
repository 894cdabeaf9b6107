// The device commands run in-process against the root with operations of
// the test's own: activation by name, arguments, results and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "capability.h"
#include "changeguard.h"
#include "capabilityclass.h"
#include "capabilityinstance.h"
#include "capabilitypublisher.h"
#include "clientbuffers.h"
#include "deviceoperation.h"
#include "deviceoperationcreator.h"
#include "deviceoperationregistry.h"
#include "filter.h"
#include "filterreturn.h"
#include "flash.h"
#include "runvorn.h"
#include "withoutproc.h"
#include "flashmodnames.h"
#include "modroot.h"
#include "operationregistrytables.h"
#include "scsistatus.h"
#include "sendgate.h"
#include "signalscope.h"
#include "testdevice.h"
#include "visitormodroot.h"
#include "vornmodnames.h"
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every argument a root operation saw, as "<action>:<name>=<text>".
std::vector<std::string> g_seen;

// An operation on the root that answers the status given as its STATUS
// argument (success without one).
template <Core::DeviceOperation::EnType Kind>
class RootOperation : public Core::DeviceOperation, public Schema::VisitorModRoot {
public:
    explicit RootOperation(EnTypeModifier modifier = MODIFIER_NONE) : Core::DeviceOperation(modifier) {}
    virtual EnType eTypeImpl() const { return Kind; }
    virtual Core::OperationReturn visit(Schema::ModRoot&)
    {
        g_seen.clear();
        for (ArgumentList::const_iterator it = beginArgument(); it != endArgument(); ++it)
            g_seen.push_back(std::to_string(it->first) + ":" + it->second.first + "=" + it->second.second.getText());
        return hasArgument("STATUS") ? Core::OperationReturn(getArgValue("STATUS")) : Core::OperationReturn();
    }
    using Core::DeviceOperation::visit;
};

class DeclaredWrite : public RootOperation<Core::DeviceOperation::WRITE> {
public:
    virtual std::string nameImpl() const { return "OPERATION_TEST_DECLARED_WRITE"; }
};

// Writes 1, 2, 3, ... into the lent buffer it is given, which must be a
// writable one.
class FillsBuffer : public RootOperation<Core::DeviceOperation::WRITE> {
public:
    virtual std::string nameImpl() const { return "OPERATION_TEST_FILLS_BUFFER"; }
    virtual Core::OperationReturn visit(Schema::ModRoot& root)
    {
        RootOperation<Core::DeviceOperation::WRITE>::visit(root);
        const std::uint64_t address = std::stoull(getArgValue("ATTR_NAME_BUFFER_ADDRESS"));
        const std::uint64_t size = std::stoull(getArgValue("ATTR_NAME_BUFFER_SIZE"));
        unsigned char* buffer = Operations::FindClientBuffer(address, size, true);
        if (buffer == nullptr)
            return Core::OperationReturn("ATTR_VALUE_STATUS_ARGUMENT_INVALID");
        for (std::uint64_t i = 0; i < size && i < 20; ++i)
            buffer[i] = static_cast<unsigned char>(i + 1);
        return Core::OperationReturn();
    }
    using Core::DeviceOperation::visit;
};

// What a test does in the middle of a read (nothing when empty).
std::function<void()> g_duringRead;

class DeclaredRead : public RootOperation<Core::DeviceOperation::READ> {
public:
    virtual std::string nameImpl() const { return "OPERATION_TEST_DECLARED_READ"; }
    virtual Core::OperationReturn visit(Schema::ModRoot& root)
    {
        if (g_duringRead)
            g_duringRead();
        return RootOperation<Core::DeviceOperation::READ>::visit(root);
    }
    using RootOperation<Core::DeviceOperation::READ>::visit;
};

class RefusedWrite : public RootOperation<Core::DeviceOperation::WRITE> {
public:
    virtual std::string nameImpl() const { return "OPERATION_TEST_REFUSED_WRITE"; }
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const
    {
        class Refuse : public Core::Filter {
        public:
            virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device>) const
            {
                Core::FilterReturn verdict;
                verdict = "ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE";
                verdict.Comment("nothing to do here");
                return verdict;
            }
        };
        return Common::shared_ptr<Core::Filter>(new Refuse());
    }
};

// Counts its runs on the root; declared inactive on the root and on a
// second device type, for --activate.
int g_activatedRuns = 0;

class ActivatedRead : public RootOperation<Core::DeviceOperation::READ> {
public:
    ActivatedRead() : RootOperation<Core::DeviceOperation::READ>(MODIFIER_TOP_DOWN) {}
    virtual std::string nameImpl() const { return "OPERATION_TEST_ACTIVATED_READ"; }
    virtual Core::OperationReturn visit(Schema::ModRoot& root)
    {
        ++g_activatedRuns;
        return RootOperation<Core::DeviceOperation::READ>::visit(root);
    }
    using RootOperation<Core::DeviceOperation::READ>::visit;
};

class ActivatedWrite : public RootOperation<Core::DeviceOperation::WRITE> {
public:
    virtual std::string nameImpl() const { return "OPERATION_TEST_ACTIVATED_WRITE"; }
};

// A listing of the root that does not answer while set.
bool g_listingFails = false;

class FailingListing : public RootOperation<Core::DeviceOperation::DISCOVER> {
public:
    FailingListing() : RootOperation<Core::DeviceOperation::DISCOVER>(MODIFIER_TOP_DOWN) {}
    virtual std::string nameImpl() const { return "OPERATION_TEST_FAILING_LISTING"; }
    virtual Core::OperationReturn visit(Schema::ModRoot&)
    {
        return g_listingFails ? Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE)
                              : Core::OperationReturn();
    }
    using RootOperation<Core::DeviceOperation::DISCOVER>::visit;
};

// What a test does in the middle of a change, and before its first
// command that changes something (nothing when empty), and the changes
// that ran to their end.
std::function<void()> g_duringChange;
std::function<void()> g_beforeChanging;
std::atomic<int> g_changesFinished(0);

// What a test does while a change's arguments are looked at, before its
// consent (nothing when empty).
std::function<void()> g_duringLook;

// A change on the root: it asks first and holds the change lock and the
// signals, as the switch of a controller's background activity does.
class HeldChange : public RootOperation<Core::DeviceOperation::WRITE> {
public:
    virtual std::string nameImpl() const { return "OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE"; }
    virtual Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device>)
    {
        if (g_duringLook)
            g_duringLook();
        return Common::shared_ptr<Core::Capability>();
    }
    virtual Core::OperationReturn visit(Schema::ModRoot& root)
    {
        if (g_beforeChanging)
            g_beforeChanging();
        {
            // Its first command that changes something leaves where every
            // command leaves.
            SendGate::Sent write;
            write.changes = true;
            const SendGate::Entry command(this, write);
            if (!command.passed())
                return Core::OperationReturn("ATTR_VALUE_STATUS_FAILURE");
        }
        if (g_duringChange)
            g_duringChange();
        ++g_changesFinished;
        return RootOperation<Core::DeviceOperation::WRITE>::visit(root);
    }
    using RootOperation<Core::DeviceOperation::WRITE>::visit;
};

// The signal the running call has held so far (0: none).
int heldSoFar() { return Client::SignalScope::stopSignal(); }

// The signal a handler of the calling program's own last took (0: none),
// how many times each ran, and how many changes had finished when one
// last ran.
std::atomic<int> g_callerHandled(0);
std::atomic<int> g_handledRuns[NSIG];
std::atomic<int> g_finishedWhenHandled(-1);
extern "C" void callerHandler(int signal)
{
    g_callerHandled = signal;
    ++g_handledRuns[signal];
    g_finishedWhenHandled = g_changesFinished.load();
}
void forgetHandled()
{
    g_callerHandled = 0;
    g_finishedWhenHandled = -1;
    for (std::atomic<int>& runs : g_handledRuns)
        runs = 0;
}

// The calling program's actions for the length of a test: SIGTERM to a
// handler of its own, `ignored` ignored; the actions before come back at
// the end.
class CallerActions {
public:
    explicit CallerActions(int ignored) : m_ignored(ignored)
    {
        struct sigaction own = {}, ignore = {};
        own.sa_handler = callerHandler;
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGTERM, &own, &m_term);
        sigaction(m_ignored, &ignore, &m_ignoredBefore);
        forgetHandled();
    }
    ~CallerActions()
    {
        sigaction(SIGTERM, &m_term, nullptr);
        sigaction(m_ignored, &m_ignoredBefore, nullptr);
    }
    // Whether the program's actions are the ones in place.
    bool inPlace() const
    {
        struct sigaction term, ignored;
        sigaction(SIGTERM, nullptr, &term);
        sigaction(m_ignored, nullptr, &ignored);
        return term.sa_handler == &callerHandler && ignored.sa_handler == SIG_IGN;
    }

private:
    int m_ignored;
    struct sigaction m_term;
    struct sigaction m_ignoredBefore;
};

// The program's handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT for the
// length of a test.
class CallerHandlers {
public:
    CallerHandlers()
    {
        struct sigaction own = {};
        own.sa_handler = callerHandler;
        for (std::size_t i = 0; i < 4; ++i)
            sigaction(SIGNALS[i], &own, &m_before[i]);
        forgetHandled();
    }
    ~CallerHandlers()
    {
        for (std::size_t i = 0; i < 4; ++i)
            sigaction(SIGNALS[i], &m_before[i], nullptr);
    }
    static constexpr int SIGNALS[4] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

private:
    struct sigaction m_before[4];
};

// Whether `signal` is pending for the calling thread or the process.
bool pendingNow(int signal)
{
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, signal) == 1;
}

Common::shared_ptr<Core::Capability> argumentClass(const std::string& name)
{
    namespace Cap = Interface::VORNMod::Capability;
    return Common::shared_ptr<Core::Capability>(
        new CapabilityClass(name, Cap::ATTR_VALUE_INSTANCE_TYPE_STRING, Cap::ATTR_VALUE_CARDINALITY_SINGLE,
                            Cap::ATTR_VALUE_ACTION_ABSOLUTE, Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED));
}

Common::shared_ptr<Core::Capability> valueInstance(const std::string& value)
{
    return Common::shared_ptr<Core::Capability>(new CapabilityInstance(Core::AttributeValue(value), false, false));
}

// Describes its arguments at several depths: MODE at the top, LEVEL as an
// option of the value MODE=FAST (a class below an instance), and DEPTH as a
// class below the class TARGET.
class NestedArguments : public RootOperation<Core::DeviceOperation::WRITE> {
public:
    virtual std::string nameImpl() const { return "OPERATION_TEST_NESTED_ARGUMENTS"; }
    virtual Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device>)
    {
        Common::shared_ptr<Core::Capability> root(new Core::Capability());
        Common::shared_ptr<Core::Capability> mode = argumentClass("MODE");
        Common::shared_ptr<Core::Capability> fast = valueInstance("FAST");
        Common::shared_ptr<Core::Capability> level = argumentClass("LEVEL");
        Core::CapabilityPublisher::Publish(*level, valueInstance("1"));
        Core::CapabilityPublisher::Publish(*fast, level);
        Core::CapabilityPublisher::Publish(*mode, fast);
        Core::CapabilityPublisher::Publish(*mode, valueInstance("SLOW"));
        Core::CapabilityPublisher::Publish(*root, mode);
        Common::shared_ptr<Core::Capability> target = argumentClass("TARGET");
        Core::CapabilityPublisher::Publish(*target, argumentClass("DEPTH"));
        Core::CapabilityPublisher::Publish(*root, target);
        return root;
    }
};

// Describes one argument per level in a chain of classes 40 levels deep:
// L1 below the root, L2 below L1, and so on.
class DeepArguments : public RootOperation<Core::DeviceOperation::WRITE> {
public:
    virtual std::string nameImpl() const { return "OPERATION_TEST_DEEP_ARGUMENTS"; }
    virtual Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device>)
    {
        Common::shared_ptr<Core::Capability> root(new Core::Capability());
        Common::shared_ptr<Core::Capability> parent = root;
        for (int level = 1; level <= 40; ++level) {
            Common::shared_ptr<Core::Capability> node = argumentClass("L" + std::to_string(level));
            Core::CapabilityPublisher::Publish(*parent, node);
            parent = node;
        }
        return root;
    }
};

class Flash : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const char* root = "ATTR_VALUE_TYPE_MOD_ROOT";
        RegisterSchema(root, &DeviceOperationRegistry<Schema::ModRoot>::sm_operations);
        RegisterOperation(root, Common::shared_ptr<DeviceOperationCreatorBase>(new DeviceOperationCreator<DeclaredWrite>()),
                          false);
        RegisterOperation(root, Common::shared_ptr<DeviceOperationCreatorBase>(new DeviceOperationCreator<DeclaredRead>()),
                          false);
        RegisterOperation(root, Common::shared_ptr<DeviceOperationCreatorBase>(new DeviceOperationCreator<FillsBuffer>()),
                          false);
        RegisterOperation(root, Common::shared_ptr<DeviceOperationCreatorBase>(new DeviceOperationCreator<RefusedWrite>()),
                          true);
        RegisterOperation(root,
                          Common::shared_ptr<DeviceOperationCreatorBase>(new DeviceOperationCreator<NestedArguments>()),
                          false);
        RegisterOperation(root,
                          Common::shared_ptr<DeviceOperationCreatorBase>(new DeviceOperationCreator<DeepArguments>()),
                          false);
        RegisterSchema(SECOND_TYPE, &DeviceOperationRegistry<TestSupport::OtherTestDevice>::sm_operations);
        for (const char* type : {SECOND_TYPE, root})
            RegisterOperation(type,
                              Common::shared_ptr<DeviceOperationCreatorBase>(new DeviceOperationCreator<ActivatedRead>()),
                              false);
        RegisterOperation(root,
                          Common::shared_ptr<DeviceOperationCreatorBase>(new DeviceOperationCreator<ActivatedWrite>()),
                          false);
        // Active from the start: the flash module declares an operation of
        // that name for controllers, which activation by name would find.
        RegisterOperation(root, Common::shared_ptr<DeviceOperationCreatorBase>(new DeviceOperationCreator<HeldChange>()),
                          true);
        RegisterOperation(root,
                          Common::shared_ptr<DeviceOperationCreatorBase>(new DeviceOperationCreator<FailingListing>()),
                          true);
    }

    static constexpr const char* SECOND_TYPE = "ATTR_VALUE_TYPE_CLIENT_TEST_SECOND";
};

// A program that calls the library again keeps its tree: every call whose
// look had a listing that did not answer exits 3 and names it, the first
// and the later ones alike, and says nothing of devices shown from an
// earlier look where none are.
TEST_F(Flash, EveryCallWhoseLookIsIncompleteExits3AndSaysWhat)
{
    g_listingFails = true;
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        const Outcome o = vorn({"discover"});
        EXPECT_EQ(o.status, 3) << o.err;
        EXPECT_NE(o.err.find("MR:0: OPERATION_TEST_FAILING_LISTING did not answer; what it would list is not shown "
                             "this look"),
                  std::string::npos)
            << o.err;
    }
    g_listingFails = false;
    const Outcome whole = vorn({"discover"});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err, "");
}

TEST_F(Flash, RunActivatesADeclaredOperationAndSetsItsArguments)
{
    Outcome o = vorn({"run", "MR:0", "OPERATION_TEST_DECLARED_WRITE", "A=1", "B=x=y", "A=2", "EMPTY="});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const std::string absolute = std::to_string(Core::DeviceOperation::ACTION_ABSOLUTE);
    EXPECT_EQ(g_seen, (std::vector<std::string>{absolute + ":A=1", absolute + ":B=x=y", absolute + ":A=2",
                                                absolute + ":EMPTY="}));
    EXPECT_NE(o.out.find("ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("ATTR_NAME_OPERATION_NAME = OPERATION_TEST_DECLARED_WRITE\n"), std::string::npos) << o.out;

    // Active now: offered, and a second run starts without the old arguments.
    Outcome list = vorn({"operations", "MR:0"});
    EXPECT_NE(list.out.find("  OPERATION_TEST_DECLARED_WRITE  (write)\n"), std::string::npos) << list.out;
    EXPECT_EQ(vorn({"run", "MR:0", "OPERATION_TEST_DECLARED_WRITE"}).status, 0);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(Flash, RunImageIsReadWholeAndLentAsBothBufferArguments)
{
    const std::string path = ::testing::TempDir() + "vorn-client-image-" + std::to_string(getpid()) + ".bin";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const std::string bytes(1000, 'x');
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
    }
    Outcome o = vorn({"run", "MR:0", "OPERATION_TEST_DECLARED_WRITE", "--image", path});
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string absolute = std::to_string(Core::DeviceOperation::ACTION_ABSOLUTE);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].rfind(absolute + ":ATTR_NAME_BUFFER_ADDRESS=", 0), 0u) << g_seen[0];
    EXPECT_EQ(g_seen[1], absolute + ":ATTR_NAME_BUFFER_SIZE=1000");

    // A missing image is a bad option, like a missing --data-out file.
    EXPECT_EQ(vorn({"run", "MR:0", "OPERATION_TEST_DECLARED_WRITE", "--image", path + ".missing"}).status, 2);
    std::remove(path.c_str());
}

// A program that blocks SIGIO and takes it itself (from its own
// asynchronous descriptors): one pending before a command that reads an
// image is still pending after it, and its action is still the program's.
TEST_F(Flash, ASigioTheCallerLeftPendingOutlivesAnImageRead)
{
    const std::string path = ::testing::TempDir() + "vorn-client-sigio-" + std::to_string(getpid()) + ".bin";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("image", file);
        std::fclose(file);
    }
    sigset_t io, callerMask;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    pthread_sigmask(SIG_BLOCK, &io, &callerMask);
    struct sigaction own, callerAction;
    std::memset(&own, 0, sizeof own);
    own.sa_handler = [](int) {};
    sigemptyset(&own.sa_mask);
    sigaction(SIGIO, &own, &callerAction);
    kill(getpid(), SIGIO);

    const Outcome o = vorn({"run", "MR:0", "OPERATION_TEST_DECLARED_WRITE", "--image", path});

    sigset_t pending;
    sigpending(&pending);
    struct sigaction after;
    sigaction(SIGIO, nullptr, &after);
    const bool stillPending = sigismember(&pending, SIGIO) == 1;
    const timespec none = {0, 0};
    while (sigtimedwait(&io, nullptr, &none) > 0) {
    }
    sigaction(SIGIO, &callerAction, nullptr);
    pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
    std::remove(path.c_str());

    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(stillPending) << "the pending SIGIO was discarded";
    EXPECT_EQ(after.sa_handler, own.sa_handler);
}

// Without /proc (an empty folder mounted over it, in a mount namespace of
// its own) an input file that is there (an image, --data-out) cannot be
// opened as looked at: the command says that /proc is needed, not that the
// file is missing, fails with exit status 1 (the machine's lack, not the
// command line's), and runs nothing.
TEST_F(Flash, AnImageReadWithoutProcSaysProcIsNeeded)
{
    const std::string path = ::testing::TempDir() + "vorn-client-noproc-" + std::to_string(getpid()) + ".bin";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("image", file);
        std::fclose(file);
    }
    // Every input file a run takes: an image, data to send.
    const std::vector<std::vector<std::string>> commands = {
        {"run", "MR:0", "OPERATION_TEST_DECLARED_WRITE", "--image", path},
        {"run", "MR:0", "OPERATION_WRITE_SCSI_COMMAND", "--cdb", "2a000000000000000100", "--data-out", path, "--yes"},
    };
    for (const std::vector<std::string>& command : commands) {
        g_seen.clear();
        const WithoutProcRun run = runWithoutProc([&command](std::string& said) {
            const Outcome o = vorn(command);
            said = o.err + (g_seen.empty() ? "" : "\nran the operation");
            return o.status;
        });
        if (!run.made)
            GTEST_SKIP() << "no mount namespace of its own here (not root?)";
        const std::string& err = run.words;
        // The machine lacks /proc: no fault of the command line.
        EXPECT_EQ(run.status, 1) << command[4] << "\n" << err;
        EXPECT_NE(err.find("/proc is not mounted"), std::string::npos) << command[4] << "\n" << err;
        EXPECT_EQ(err.find("No such file"), std::string::npos) << command[4] << "\n" << err;
        EXPECT_EQ(err.find("ran the operation"), std::string::npos) << command[4] << "\n" << err;
    }
    std::remove(path.c_str());
}

// --buffer N lends a zeroed writable buffer and prints it after the run;
// an image lent by --image is not writable.
TEST_F(Flash, RunBufferIsLentWritableAndPrintedInHexAfterTheResult)
{
    Outcome o = vorn({"run", "MR:0", "OPERATION_TEST_FILLS_BUFFER", "--buffer", "24"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("buffer (24 bytes):\n"
                         "00000000: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10\n"
                         "00000010: 11 12 13 14 00 00 00 00\n"),
              std::string::npos)
        << o.out;
    const std::string absolute = std::to_string(Core::DeviceOperation::ACTION_ABSOLUTE);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1], absolute + ":ATTR_NAME_BUFFER_SIZE=24");

    Outcome json = vorn({"run", "MR:0", "OPERATION_TEST_FILLS_BUFFER", "--buffer", "3", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out)["buffer"], "010203") << json.out;

    const std::string path = ::testing::TempDir() + "vorn-client-readonly-" + std::to_string(getpid()) + ".bin";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("image", file);
        std::fclose(file);
    }
    // The operation refuses the read-only buffer as an invalid argument: the
    // command line's fault.
    EXPECT_EQ(vorn({"run", "MR:0", "OPERATION_TEST_FILLS_BUFFER", "--image", path}).status, 2);
    std::remove(path.c_str());

    struct Refused
    {
        std::vector<std::string> args;
        const char* says;
    } refused[] = {
        {{"--buffer", "0"}, "--buffer '0' is not a byte count"},
        {{"--buffer", "-5"}, "--buffer '-5' is not a byte count"},
        {{"--buffer", "12k"}, "--buffer '12k' is not a byte count"},
        {{"--buffer", "16777217"}, "--buffer '16777217' is not a byte count"},
        {{"--buffer", "4", "--image", path}, "--image and --buffer"},
    };
    for (const Refused& r : refused) {
        std::vector<std::string> args = {"run", "MR:0", "OPERATION_TEST_FILLS_BUFFER"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        Outcome bad = vorn(args);
        EXPECT_EQ(bad.status, 2) << r.says;
        EXPECT_NE(bad.err.find(r.says), std::string::npos) << bad.err;
    }
}

TEST_F(Flash, RunActivatesADeclaredReadThroughANewDiscovery)
{
    Outcome o = vorn({"run", "MR:0", "OPERATION_TEST_DECLARED_READ", "--json"});
    EXPECT_EQ(o.status, 0) << o.err;
    nlohmann::json j = nlohmann::json::parse(o.out);
    EXPECT_EQ(j["success"], true);
    EXPECT_EQ(j["attributes"]["ATTR_NAME_UNIQUE_ID"], "MR:0");
}

TEST_F(Flash, ExitStatusFollowsTheResult)
{
    Outcome o = vorn({"run", "MR:0", "OPERATION_TEST_DECLARED_WRITE", "STATUS=ATTR_VALUE_STATUS_FAILURE"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("ATTR_NAME_STATUS = ATTR_VALUE_STATUS_FAILURE\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "vorn: OPERATION_TEST_DECLARED_WRITE on MR:0 did not succeed: failure\n");

    // A grouped result is not a success, whatever its parts say.
    Outcome group =
        vorn({"run", "MR:0", "OPERATION_TEST_DECLARED_WRITE", "STATUS=ATTR_VALUE_STATUS_OPERATION_RETURN_LIST", "--json"});
    EXPECT_EQ(group.status, 1);
    EXPECT_EQ(nlohmann::json::parse(group.out)["success"], false);
}

TEST_F(Flash, RefusedOperationIsListedAndNotRun)
{
    Outcome list = vorn({"operations", "MR:0", "--json"});
    ASSERT_EQ(list.status, 0) << list.err;
    nlohmann::json j = nlohmann::json::parse(list.out);
    nlohmann::json expected = {{"name", "OPERATION_TEST_REFUSED_WRITE"},
                               {"reason", "ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE"},
                               {"comment", "nothing to do here"}};
    EXPECT_NE(std::find(j["unavailable"].begin(), j["unavailable"].end(), expected), j["unavailable"].end()) << j;

    g_seen = {"untouched"};
    Outcome run = vorn({"run", "MR:0", "OPERATION_TEST_REFUSED_WRITE"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "vorn: operation 'OPERATION_TEST_REFUSED_WRITE' is not available on MR:0: "
              "ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE (nothing to do here)\n");
    EXPECT_EQ(g_seen, std::vector<std::string>{"untouched"});
}

// Argument names are those of every class in the operation's capability
// tree, whatever its depth: options below a value and classes below
// classes are taken; a name found nowhere is refused before the operation
// runs, with every name it does take.
TEST_F(Flash, ArgumentNamesAreCheckedAgainstTheWholeCapabilityTree)
{
    const std::string absolute = std::to_string(Core::DeviceOperation::ACTION_ABSOLUTE);
    Outcome o = vorn({"run", "MR:0", "OPERATION_TEST_NESTED_ARGUMENTS", "MODE=FAST", "LEVEL=1", "DEPTH=3"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(g_seen, (std::vector<std::string>{absolute + ":MODE=FAST", absolute + ":LEVEL=1", absolute + ":DEPTH=3"}));

    g_seen = {"untouched"};
    Outcome refused = vorn({"run", "MR:0", "OPERATION_TEST_NESTED_ARGUMENTS", "LEVEL=1", "LEVL=2"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "vorn: argument 'LEVL' is not one that OPERATION_TEST_NESTED_ARGUMENTS takes "
                           "(it takes MODE, LEVEL, TARGET, DEPTH)\n");
    EXPECT_EQ(g_seen, std::vector<std::string>{"untouched"});
}

// The walk goes as deep as the capability search does (32 levels below the
// root) and no further.
TEST_F(Flash, ArgumentNamesAreSoughtDownToTheCapabilitySearchDepth)
{
    EXPECT_EQ(vorn({"run", "MR:0", "OPERATION_TEST_DEEP_ARGUMENTS", "L1=a", "L32=b"}).status, 0);
    Outcome tooDeep = vorn({"run", "MR:0", "OPERATION_TEST_DEEP_ARGUMENTS", "L33=c"});
    EXPECT_EQ(tooDeep.status, 2);
    EXPECT_NE(tooDeep.err.find("argument 'L33' is not one that"), std::string::npos) << tooDeep.err;
    EXPECT_NE(tooDeep.err.find(", L32)"), std::string::npos) << tooDeep.err;
}

// --activate, on any command, activates the named operations for every
// type that declared them before the command discovers; a name nobody
// declared fails the command before anything is activated or discovered.
TEST_F(Flash, ActivateOptionActivatesForEveryDeclaringTypeBeforeDiscovery)
{
    const Core::RegisteredOperationList& second = DeviceOperationRegistry<TestSupport::OtherTestDevice>::sm_operations;
    ASSERT_EQ(second.size(), 0u);

    Outcome bad = vorn({"discover", "--activate", "OPERATION_TEST_ACTIVATED_WRITE", "--activate",
                        "OPERATION_TEST_NOBODY_DECLARED"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "vorn: --activate: no module declared an operation 'OPERATION_TEST_NOBODY_DECLARED'\n");
    // Not offered yet: listed only among those run activates by name.
    Outcome before = vorn({"operations", "MR:0"});
    const std::string offeredBefore = before.out.substr(0, before.out.find("Unavailable operations:"));
    EXPECT_EQ(offeredBefore.find("OPERATION_TEST_ACTIVATED_WRITE"), std::string::npos) << before.out;
    EXPECT_NE(before.out.find("Operations 'vorn run' activates by name:\n"), std::string::npos) << before.out;

    g_activatedRuns = 0;
    Outcome o = vorn({"discover", "--activate", "OPERATION_TEST_ACTIVATED_READ", "--activate",
                      "OPERATION_TEST_ACTIVATED_WRITE"});
    EXPECT_EQ(o.status, 0) << o.err;
    // The read ran in this command's own discovery.
    EXPECT_EQ(g_activatedRuns, 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ((*second.begin())->name(), "OPERATION_TEST_ACTIVATED_READ");

    // Activating again adds nothing; the other commands take the option too.
    Outcome list = vorn({"operations", "MR:0", "--activate", "OPERATION_TEST_ACTIVATED_READ"});
    EXPECT_EQ(list.status, 0) << list.err;
    const std::string offered = list.out.substr(0, list.out.find("Unavailable operations:"));
    EXPECT_NE(offered.find("  OPERATION_TEST_ACTIVATED_WRITE  (write)\n"), std::string::npos) << list.out;
    EXPECT_NE(offered.find("  OPERATION_TEST_ACTIVATED_READ  (read)\n"), std::string::npos) << list.out;
    EXPECT_EQ(second.size(), 1u);
    EXPECT_EQ(vorn({"show", "MR:0", "--activate", "OPERATION_TEST_ACTIVATED_READ"}).status, 0);
    EXPECT_EQ(vorn({"run", "MR:0", "OPERATION_TEST_ACTIVATED_WRITE", "--activate", "OPERATION_TEST_ACTIVATED_READ"})
                  .status,
              0);
    EXPECT_EQ(vorn({"show", "MR:0", "--activate"}).status, 2);
    TestSupport::clearRegisteredOperations();
}

}  // namespace

TEST_F(Flash, TheFlashModuleIsInitialisedWithTheOthers)
{
    // Its status rule: a command sequence error of command status 00FFh is a
    // flash error once the client has set the modules up.
    class Answer : public SCSIStatus {
    public:
        Answer()
        {
            ResetStatus();
            unsigned char sense[18] = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x2C, 0x00, 0, 0, 0, 0};
            SetAnswer(0x00FF, 0x02, sense, sizeof(sense));
        }
    };
    EXPECT_EQ(vorn({"operations", "MR:0"}).status, 0);
    EXPECT_STREQ(Answer().statusDescription(), Interface::FlashMod::OperationReturn::ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR);
}

// A command line naming one command is parsed with that command alone; help,
// version, mistakes and lines that hold another command's name are answered
// as by the whole command line.
TEST_F(Flash, OneCommandsLineIsAnsweredAsByTheWholeCommandLine)
{
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string out;  // a part of standard output ("" when none)
        std::string err;  // a part of standard error ("" when none)
    };
    const Row rows[] = {
        {{"discover"}, 0, "MR:0", ""},
        {{"-q", "operations", "MR:0"}, 0, "OPERATION_", ""},
        {{"discover", "--help"}, 0, "Usage: vorn discover [OPTIONS]", ""},
        {{"run", "-h"}, 0, "Usage: vorn run [OPTIONS] DEVICE OPERATION", ""},
        {{"discover", "--version"}, 0, "vorn ", ""},
        {{"discover", "--bogus"}, 2, "", "vorn: The following argument was not expected: --bogus (see 'vorn discover --help')"},
        {{"-v", "discover", "--activate"}, 2, "", "--activate: 1 required OPERATION missing (see 'vorn discover --help')"},
        {{"discover", "show"}, 2, "", "vorn: The following argument was not expected: show (see 'vorn discover --help')"},
        {{"show", "discover"}, 2, "", "no device 'discover'"},
        {{"--activate", "X", "discover"}, 2, "", "not expected: X --activate (see 'vorn discover --help')"},
        {{"help", "discover"}, 0, "Usage: vorn discover [OPTIONS]", ""},
    };
    for (const Row& row : rows) {
        std::string line;
        for (const std::string& a : row.args)
            line += " " + a;
        const Outcome o = vorn(row.args);
        EXPECT_EQ(o.status, row.status) << line << "\n" << o.err;
        EXPECT_NE(o.out.find(row.out), std::string::npos) << line << "\n" << o.out;
        EXPECT_NE(o.err.find(row.err), std::string::npos) << line << "\n" << o.err;
        if (row.status == 0) {
            EXPECT_EQ(o.err, "") << line;
        }
    }
    // Every command is in the whole help, whichever command ran before.
    const Outcome help = vorn({"--help"});
    for (const char* command : {"discover", "show", "operations", "run", "batch", "watch", "help"})
        EXPECT_NE(help.out.find(std::string("  ") + command + " "), std::string::npos) << command << "\n" << help.out;
}

// A program that calls the library again and again: a signal held during
// one change does not fail the calls after it, a null lock path is the
// machine's own lock, --xml after the first command is refused in words,
// and a call without a command line says so.
TEST_F(Flash, LaterCallsStartAfresh)
{
    ASSERT_EQ(vorn({"operations", "MR:0"}).status, 0);

    const std::string machineLock = Client::ChangeGuard::lockPath();
    setChangeLockPath("");
    g_duringChange = []() { std::raise(SIGHUP); };
    Outcome held;
    {
        const CallerHandlers handlers;
        held = vorn({"run", "MR:0", "OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", "--yes"});
    }
    g_duringChange = nullptr;
    ASSERT_EQ(held.status, 128 + SIGHUP) << held.err;
    Outcome after = vorn({"operations", "MR:0"});
    EXPECT_EQ(after.status, 0) << after.err;
    setChangeLockPath(nullptr);
    EXPECT_EQ(Client::ChangeGuard::lockPath(), machineLock);

    Outcome xml = vorn({"discover", "--xml"});
    EXPECT_EQ(xml.status, 2) << xml.out << xml.err;
    EXPECT_NE(xml.err.find("--xml takes effect only on the first command of a process"), std::string::npos) << xml.err;

    char* none[] = {nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(flash(0, none), 2);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("no command was given"), std::string::npos) << said;
}

// A program with a thread and a SIGTERM handler of its own, SIGHUP ignored:
// a signal sent to the process during a change (which the program's
// thread would take) waits for the change, which ends with 128 plus its
// number, and is then handed to the program's handler once; the ignored
// one stays ignored; afterwards the program's actions and mask are as they
// were and nothing is left pending.
TEST_F(Flash, ASignalToAnyThreadOfTheCallerWaitsForTheChange)
{
    setChangeLockPath("");
    const CallerActions actions(SIGHUP);
    std::atomic<bool> stop(false);
    std::thread idle([&stop]() {
        while (!stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    g_duringChange = []() {
        kill(getpid(), SIGHUP);
        kill(getpid(), SIGTERM);
        for (int wait = 0; wait < 2000 && heldSoFar() == 0 && g_callerHandled == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    const int finished = g_changesFinished;
    const Outcome o = vorn({"run", "MR:0", "OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", "--yes"});
    g_duringChange = nullptr;
    stop = true;
    idle.join();

    EXPECT_EQ(o.status, 128 + SIGTERM) << o.out << o.err;
    EXPECT_EQ(g_changesFinished, finished + 1);
    EXPECT_EQ(g_handledRuns[SIGTERM], 1) << "the signal the change held was not handed back once";
    EXPECT_EQ(g_finishedWhenHandled, finished + 1) << "the program's handler ran in the middle of the change";
    EXPECT_NE(o.err.find("Terminated received: the change under way finishes first"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("Hangup"), std::string::npos) << o.err;
    EXPECT_TRUE(actions.inPlace());
    sigset_t pending, blocked;
    sigpending(&pending);
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        EXPECT_FALSE(sigismember(&pending, signal)) << signal;
        EXPECT_FALSE(sigismember(&blocked, signal)) << signal;
    }
    setChangeLockPath(nullptr);
}

// A program that blocks SIGTERM in every thread and takes it itself (with
// sigwait or a signalfd): a SIGTERM pending before the call, or one sent
// during the change, is neither taken nor held; the call answers its own
// status and the signal is still pending for the program afterwards.
TEST_F(Flash, ASignalTheCallerBlockedStaysTheCallers)
{
    setChangeLockPath("");
    const CallerActions actions(SIGHUP);
    const struct {
        bool before;  // pending before the call, or sent during the change
    } cases[] = {{true}, {false}};
    for (const auto& c : cases) {
        sigset_t term, callerMask;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &term, &callerMask);
        if (c.before)
            kill(getpid(), SIGTERM);
        g_duringChange = [&c]() {
            if (!c.before)
                kill(getpid(), SIGTERM);
            // Time for anything that would take it to do so.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        };
        const Outcome o = vorn({"run", "MR:0", "OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", "--yes"});
        g_duringChange = nullptr;
        sigset_t pending, blocked;
        sigpending(&pending);
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
        const bool stillPending = sigismember(&pending, SIGTERM) == 1;
        const bool stillBlocked = sigismember(&blocked, SIGTERM) == 1;
        const timespec none = {0, 0};
        while (sigtimedwait(&term, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);

        const std::string what = c.before ? "pending before the call" : "sent during the change";
        EXPECT_EQ(o.status, 0) << what << "\n" << o.err;
        EXPECT_EQ(o.err.find("received"), std::string::npos) << what << "\n" << o.err;
        EXPECT_TRUE(stillPending) << what;
        EXPECT_TRUE(stillBlocked) << what;
        EXPECT_EQ(g_callerHandled, 0) << what;
    }
    setChangeLockPath(nullptr);
}

// A thread the library starts during a change is blocked from its start (a
// device command is never interrupted): a held signal aimed at it alone
// (tgkill) is held as one sent to the process is, and ends the call with
// 128 plus its number once the change has finished.
TEST_F(Flash, ASignalAimedAtAThreadTheLibraryStartedIsHeld)
{
    setChangeLockPath("");
    const CallerHandlers handlers;
    g_duringChange = []() {
        std::atomic<pid_t> id(0);
        std::thread library([&id]() {
            id = static_cast<pid_t>(syscall(SYS_gettid));
            for (int wait = 0; wait < 2000 && heldSoFar() == 0; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (id == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        syscall(SYS_tgkill, getpid(), id.load(), SIGTERM);
        library.join();
    };
    const int finished = g_changesFinished;
    const Outcome o = vorn({"run", "MR:0", "OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", "--yes"});
    g_duringChange = nullptr;
    setChangeLockPath(nullptr);

    EXPECT_EQ(o.status, 128 + SIGTERM) << o.out << o.err;
    EXPECT_EQ(g_changesFinished, finished + 1);
    EXPECT_NE(o.err.find("Terminated received: the change under way finishes first"), std::string::npos) << o.err;
}

// A child the program forks during a change, without exec, has the
// program's actions and mask: each of the signals a change holds ends it
// (their default action here), where it would otherwise record them for
// ever.
TEST_F(Flash, AChildForkedDuringAChangeHasTheCallersSignals)
{
    setChangeLockPath("");
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        int childStatus = -1;
        g_duringChange = [signal, &childStatus]() {
            const pid_t child = fork();
            if (child == 0) {
                const struct rlimit noCore = {0, 0};
                setrlimit(RLIMIT_CORE, &noCore);
                for (;;)
                    pause();
            }
            if (child < 0)
                return;
            kill(child, signal);
            pid_t ended = 0;
            for (int wait = 0; wait < 5000 && (ended = waitpid(child, &childStatus, WNOHANG)) == 0; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (ended == 0) {
                kill(child, SIGKILL);
                waitpid(child, &childStatus, 0);
                childStatus = -1;
            }
        };
        const Outcome o = vorn({"run", "MR:0", "OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", "--yes"});
        g_duringChange = nullptr;
        EXPECT_EQ(o.status, 0) << strsignal(signal) << "\n" << o.err;
        EXPECT_TRUE(childStatus != -1 && WIFSIGNALED(childStatus) && WTERMSIG(childStatus) == signal)
            << strsignal(signal) << ": the child did not end by it";
    }
    setChangeLockPath(nullptr);
}

// A lock-taken hook (a runner's) that throws fails its call and lets the
// change lock go: the next call takes it at once.
TEST_F(Flash, AChangeLockHookThatThrowsLetsTheLockGo)
{
    const std::string lock = ::testing::TempDir() + "vorn-client-hook-lock-" + std::to_string(getpid());
    setChangeLockPath(lock.c_str());
    setChangeLockHooks([]() { throw std::runtime_error("the state could not be read"); }, nullptr);
    const Outcome failed = vorn({"run", "MR:0", "OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", "--yes"});
    setChangeLockHooks(nullptr, nullptr);
    const int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC);
    const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0)
        close(fd);
    const Outcome next = free ? vorn({"run", "MR:0", "OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", "--yes"})
                              : Outcome{-1, "", "not run: the lock is still taken"};
    setChangeLockPath(nullptr);
    std::remove(lock.c_str());

    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_NE(failed.err.find("the state could not be read"), std::string::npos) << failed.err;
    EXPECT_TRUE(free) << "the change lock is still taken";
    EXPECT_EQ(next.status, 0) << next.err;
}

// A watch in a program with handlers of its own: SIGTERM ends it with 128
// plus the signal's number, as it ends a change, and reaches the program's
// handler once the watch has ended; a SIGINT the program ignores stays
// ignored while it watches; afterwards the program's actions are its own
// again.
TEST_F(Flash, AWatchEndsOnSigtermWithItsNumberAndLeavesTheCallersActions)
{
    const CallerActions actions(SIGINT);
    bool intIgnoredWhileWatching = false;
    std::thread sender([&intIgnoredWhileWatching]() {
        // Once the watch has put its own handler in place of the program's.
        struct sigaction now;
        for (int wait = 0; wait < 20000; ++wait) {
            sigaction(SIGTERM, nullptr, &now);
            if (now.sa_handler != &callerHandler)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sigaction(SIGINT, nullptr, &now);
        intIgnoredWhileWatching = now.sa_handler == SIG_IGN;
        kill(getpid(), SIGINT);
        kill(getpid(), SIGTERM);
    });
    const Outcome o = vorn({"watch", "--interval", "1"});
    sender.join();

    EXPECT_EQ(o.status, 128 + SIGTERM) << o.out << o.err;
    EXPECT_TRUE(intIgnoredWhileWatching);
    EXPECT_EQ(g_handledRuns[SIGTERM], 1) << "the signal that ended the watch was not handed back once";
    EXPECT_TRUE(actions.inPlace());
}

// Every signal a change held is handed back once the call ends, once each,
// to the program's handler: none is lost after the first (a service's stop
// request among them), none runs twice or in the middle of the change.
TEST_F(Flash, EverySignalAChangeHeldIsHandedBackOnceEach)
{
    setChangeLockPath("");
    const CallerHandlers handlers;
    const struct {
        std::vector<int> sent;
        int status;
    } cases[] = {
        {{SIGINT, SIGTERM}, 128 + SIGINT},
        {{SIGTERM, SIGHUP, SIGQUIT}, 128 + SIGTERM},
        {{SIGQUIT, SIGQUIT}, 128 + SIGQUIT},
    };
    for (const auto& c : cases) {
        forgetHandled();
        g_duringChange = [&c]() {
            for (int signal : c.sent) {
                kill(getpid(), signal);
                for (int wait = 0; wait < 2000 && heldSoFar() == 0; ++wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Time for the others to be taken too.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        };
        const int finished = g_changesFinished;
        const Outcome o = vorn({"run", "MR:0", "OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", "--yes"});
        g_duringChange = nullptr;

        const std::string what = strsignal(c.sent.front()) + std::string(" first");
        EXPECT_EQ(o.status, c.status) << what << "\n" << o.err;
        EXPECT_EQ(g_changesFinished, finished + 1) << what;
        for (int signal : CallerHandlers::SIGNALS) {
            const bool sent = std::find(c.sent.begin(), c.sent.end(), signal) != c.sent.end();
            EXPECT_EQ(g_handledRuns[signal], sent ? 1 : 0) << what << ": " << strsignal(signal);
            EXPECT_FALSE(pendingNow(signal)) << what << ": " << strsignal(signal);
        }
        EXPECT_EQ(g_finishedWhenHandled, finished + 1) << what << ": a handler ran in the middle of the change";
    }
    setChangeLockPath(nullptr);
}

// A watch ended by a signal says so: 128 plus its number, SIGINT (Ctrl-C)
// included, never the 0 of a count of events seen whole; the program's
// handler has the signal once the watch has ended.
TEST_F(Flash, AWatchEndedByASignalSaysSoAndHandsItBack)
{
    const CallerHandlers handlers;
    for (int signal : {SIGINT, SIGTERM}) {
        forgetHandled();
        std::thread sender([signal]() {
            // Once the watch has put its own handler in place of the
            // program's.
            struct sigaction now;
            for (int wait = 0; wait < 20000; ++wait) {
                sigaction(signal, nullptr, &now);
                if (now.sa_handler != &callerHandler)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            kill(getpid(), signal);
        });
        const Outcome o = vorn({"watch", "--interval", "1", "--count", "4"});
        sender.join();
        EXPECT_EQ(o.status, 128 + signal) << strsignal(signal) << "\n" << o.out << o.err;
        EXPECT_EQ(g_handledRuns[signal], 1) << strsignal(signal);
        EXPECT_FALSE(pendingNow(signal)) << strsignal(signal);
    }
}

// A child that a thread of the program's forks during a change has that
// thread's own mask: a thread that blocks every signal has a child that
// blocks every signal, as it would without the call.
TEST_F(Flash, AChildForkedFromAThreadOfTheCallersHasThatThreadsMask)
{
    setChangeLockPath("");
    std::atomic<int> childStatus(-1);
    g_duringChange = [&childStatus]() {
        std::thread blocked([&childStatus]() {
            sigset_t every;
            sigfillset(&every);
            pthread_sigmask(SIG_BLOCK, &every, nullptr);
            const pid_t child = fork();
            if (child == 0) {
                sigset_t mask;
                pthread_sigmask(SIG_BLOCK, nullptr, &mask);
                int open = 0;
                for (int signal = 1; signal < 32; ++signal)
                    if (signal != SIGKILL && signal != SIGSTOP && sigismember(&mask, signal) != 1)
                        open = signal;
                _exit(open);
            }
            int status = 0;
            if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
                childStatus = WEXITSTATUS(status);
        });
        blocked.join();
    };
    const Outcome o = vorn({"run", "MR:0", "OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", "--yes"});
    g_duringChange = nullptr;
    setChangeLockPath(nullptr);

    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(childStatus, 0) << "the child has " << strsignal(childStatus) << " unblocked";
}

// The /proc/self/status of a program started with posix_spawn from the
// calling thread ("" when it could not be started).
std::string spawnedStatus()
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return std::string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char program[] = "/bin/cat", file[] = "/proc/self/status";
    char* argv[] = {program, file, nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string status;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        status.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    if (spawned == 0)
        waitpid(child, nullptr, 0);
    return status;
}

// A program one of the caller's threads starts during a call (posix_spawn,
// which runs no fork handler) inherits the caller's signal actions: SIGPIPE
// and SIGXFSZ are not ignored in it, and the process's actions for them
// stay the caller's all through the call.
TEST_F(Flash, AProgramSpawnedDuringACallHasTheCallersActions)
{
    setChangeLockPath("");
    std::string status;
    bool defaultDuringCall = false;
    g_duringChange = [&status, &defaultDuringCall]() {
        std::thread caller([&status, &defaultDuringCall]() {
            struct sigaction pipeAction, sizeAction;
            sigaction(SIGPIPE, nullptr, &pipeAction);
            sigaction(SIGXFSZ, nullptr, &sizeAction);
            defaultDuringCall = pipeAction.sa_handler == SIG_DFL && sizeAction.sa_handler == SIG_DFL;
            status = spawnedStatus();
        });
        caller.join();
    };
    const Outcome o = vorn({"run", "MR:0", "OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", "--yes"});
    g_duringChange = nullptr;
    setChangeLockPath(nullptr);

    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(defaultDuringCall) << "the call changed the process's action for SIGPIPE or SIGXFSZ";
    const std::size_t at = status.find("\nSigIgn:");
    ASSERT_NE(at, std::string::npos) << status;
    const unsigned long long ignored = std::stoull(status.substr(at + 8), nullptr, 16);
    EXPECT_EQ((ignored >> (SIGPIPE - 1)) & 1u, 0u) << "the program started with SIGPIPE ignored";
    EXPECT_EQ((ignored >> (SIGXFSZ - 1)) & 1u, 0u) << "the program started with SIGXFSZ ignored";
}

// Without /proc a signal aimed at one of the library's threads could not
// be seen: a change is refused before anything is sent, in words that say
// /proc is needed.
TEST_F(Flash, WithoutProcAChangeIsRefusedInWords)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a mount namespace of its own needs root";
    const WithoutProcRun run = runWithoutProc([](std::string& said) {
        setChangeLockPath("");
        const int finished = g_changesFinished;
        const Outcome o = vorn({"run", "MR:0", "OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", "--yes"});
        said = o.err.substr(0, 1000);
        return g_changesFinished != finished ? 102 : o.status;
    });
    ASSERT_TRUE(run.made) << "no mount namespace with an empty /proc could be made";
    const std::string& said = run.words;
    EXPECT_NE(run.status, 102) << "the change ran without /proc\n" << said;
    EXPECT_EQ(run.status, 1) << said;
    EXPECT_NE(said.find("/proc"), std::string::npos) << said;
    EXPECT_NE(said.find("nothing was sent"), std::string::npos) << said;
}

// A program with its own SIGINT handler stops a batch with SIGINT whatever
// the line: one that comes during a read (neither a change nor a watch)
// stops the batch after that line, before the change on the next one, and
// reaches the program's handler once the batch has ended.
TEST_F(Flash, ASignalDuringAnyLineStopsTheBatch)
{
    setChangeLockPath("");
    const CallerHandlers handlers;
    const std::string lines = ::testing::TempDir() + "vorn-client-batch-" + std::to_string(getpid());
    {
        const int fd = open(lines.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string text =
            "run MR:0 OPERATION_TEST_DECLARED_READ\nrun MR:0 OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE --yes\n";
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    g_duringRead = []() {
        kill(getpid(), SIGINT);
        for (int wait = 0; wait < 2000 && heldSoFar() == 0 && g_handledRuns[SIGINT] == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    const int finished = g_changesFinished;
    const Outcome o = vorn({"batch", lines});
    g_duringRead = nullptr;
    std::remove(lines.c_str());
    setChangeLockPath(nullptr);

    EXPECT_EQ(o.status, 128 + SIGINT) << o.out << o.err;
    EXPECT_EQ(g_changesFinished, finished) << "the change on the next line ran";
    EXPECT_NE(o.err.find("batch stopped after line 1"), std::string::npos) << o.err;
    EXPECT_EQ(g_handledRuns[SIGINT], 1);
    EXPECT_FALSE(pendingNow(SIGINT));
}

// One call at a time: a call while another thread's call runs is refused
// in words and touches nothing (it does not wait on the change lock that
// call holds, as though another process held it); the first call runs to
// its end.
TEST_F(Flash, ASecondCallWhileOneRunsIsRefusedInWords)
{
    const std::string lock = ::testing::TempDir() + "vorn-client-lock-" + std::to_string(getpid());
    setChangeLockPath(lock.c_str());
    std::atomic<int> phase(0);
    g_duringChange = [&phase]() {
        phase = 1;
        for (int wait = 0; wait < 10000 && phase != 2; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    int firstStatus = -1;
    std::thread first([&firstStatus]() {
        std::string words[] = {"vorn", "run", "MR:0", "OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", "--yes"};
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        firstStatus = flash(static_cast<int>(argv.size() - 1), argv.data());
    });
    for (int wait = 0; wait < 20000 && phase != 1; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Outcome second = vorn({"discover"});
    phase = 2;
    first.join();
    g_duringChange = nullptr;
    setChangeLockPath(nullptr);
    std::remove(lock.c_str());

    EXPECT_EQ(firstStatus, 0);
    EXPECT_EQ(second.status, 1) << second.out << second.err;
    EXPECT_EQ(second.out, "");
    EXPECT_NE(second.err.find("vorn: another call is running in this process"), std::string::npos) << second.err;
    EXPECT_EQ(second.err.find("waiting for another vorn process"), std::string::npos) << second.err;
}

// A command line that holds a null pointer where a word belongs is answered
// in words that name the word, never by an internal error.
TEST_F(Flash, ANullWordOfTheCommandLineIsNamed)
{
    for (int missing : {0, 2}) {
        char name[] = "vorn", command[] = "operations", device[] = "MR:0";
        char* argv[] = {name, command, device, nullptr};
        argv[missing] = nullptr;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = flash(3, argv);
        testing::internal::GetCapturedStdout();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 2) << said;
        EXPECT_NE(said.find("vorn: argument " + std::to_string(missing)), std::string::npos) << said;
        EXPECT_NE(said.find("of the command line is missing: argv[" + std::to_string(missing) +
                            "] is a null pointer (argc is 3)"),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("internal error"), std::string::npos) << said;
    }
}

// A program that links the library and leaves SIGTERM at its default
// action: a SIGTERM that comes during a change waits for it and for its
// result to be written, then ends the program as it would have (a shell
// or a service manager sees it die of the signal, not a status of 143).
TEST_F(Flash, ASignalAtItsDefaultActionEndsTheProgramOnceTheChangeIsWhole)
{
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGTERM, SIG_DFL);
        setChangeLockPath("");
        dup2(out[1], STDOUT_FILENO);
        g_duringChange = []() {
            kill(getpid(), SIGTERM);
            for (int wait = 0; wait < 2000 && heldSoFar() == 0; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        char* argv[] = {const_cast<char*>("vorn"), const_cast<char*>("run"), const_cast<char*>("MR:0"),
                        const_cast<char*>("OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE"),
                        const_cast<char*>("--yes"), nullptr};
        const int status = flash(5, argv);
        _exit(status == 128 + SIGTERM ? 100 : 101);
    }
    close(out[1]);
    std::string written;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        written.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << (WIFEXITED(status) ? "the call returned; exit " + std::to_string(WEXITSTATUS(status)) : "killed");
    EXPECT_NE(written.find("ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS"), std::string::npos)
        << "the change's result was not written first\n"
        << written;
}

// What the program's SA_SIGINFO handler learns of a signal a change held:
// who sent it (another process's kill: SI_USER and that process's id), as
// though it had come after the change.
siginfo_t g_handedInfo;
std::atomic<int> g_handedInfoRuns(0);
extern "C" void infoHandler(int, siginfo_t* info, void*)
{
    g_handedInfo = *info;
    ++g_handedInfoRuns;
}

TEST_F(Flash, AHandedBackSignalKeepsWhoSentIt)
{
    setChangeLockPath("");
    struct sigaction own = {}, before;
    own.sa_sigaction = infoHandler;
    own.sa_flags = SA_SIGINFO;
    sigaction(SIGTERM, &own, &before);
    g_handedInfoRuns = 0;
    pid_t sender = -1;
    g_duringChange = [&sender]() {
        sender = fork();
        if (sender == 0) {
            kill(getppid(), SIGTERM);
            _exit(0);
        }
        for (int wait = 0; wait < 2000 && heldSoFar() == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    const Outcome o = vorn({"run", "MR:0", "OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", "--yes"});
    g_duringChange = nullptr;
    if (sender > 0)
        waitpid(sender, nullptr, 0);
    sigaction(SIGTERM, &before, nullptr);
    setChangeLockPath(nullptr);

    EXPECT_EQ(o.status, 128 + SIGTERM) << o.err;
    ASSERT_EQ(g_handedInfoRuns, 1);
    EXPECT_EQ(g_handedInfo.si_signo, SIGTERM);
    EXPECT_EQ(g_handedInfo.si_code, SI_USER) << "si_code " << g_handedInfo.si_code;
    EXPECT_EQ(g_handedInfo.si_pid, sender) << "this process is " << getpid();
    EXPECT_EQ(g_handedInfo.si_uid, getuid());
}

// A program the caller's lock hooks start from the calling thread
// (posix_spawn, which runs no fork handler) has the caller's mask, as one
// forked there has: SIGUSR1 that the caller blocks, nothing the call
// blocks for itself (the held signals, SIGPIPE, SIGXFSZ).
std::vector<unsigned long long> g_spawnedMasks;
void spawnMaskReader()
{
    const std::string status = spawnedStatus();
    const std::size_t at = status.find("\nSigBlk:");
    g_spawnedMasks.push_back(at == std::string::npos ? ~0ULL : std::stoull(status.substr(at + 8), nullptr, 16));
}

TEST_F(Flash, AProgramTheLockHooksSpawnHasTheCallersMask)
{
    const std::string lock = ::testing::TempDir() + "vorn-client-spawn-lock-" + std::to_string(getpid());
    setChangeLockPath(lock.c_str());
    setChangeLockHooks(spawnMaskReader, spawnMaskReader);
    g_spawnedMasks.clear();
    sigset_t usr1, callerMask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &callerMask);
    const Outcome o = vorn({"run", "MR:0", "OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", "--yes"});
    pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
    setChangeLockHooks(nullptr, nullptr);
    setChangeLockPath(nullptr);
    std::remove(lock.c_str());

    EXPECT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(g_spawnedMasks.size(), 2u) << "taken and releasing";
    for (unsigned long long mask : g_spawnedMasks)
        EXPECT_EQ(mask, 1ULL << (SIGUSR1 - 1)) << std::hex << mask;
}

// A batch whose change line is stopped during its look (before its
// consent): the change never runs, the words say that nothing was sent and
// not that a change finishes first, and the program's handler has the
// signal once the batch has ended.
TEST_F(Flash, ABatchStoppedDuringAChangeLinesLookRunsNothingOfIt)
{
    setChangeLockPath("");
    const CallerHandlers handlers;
    const std::string lines = ::testing::TempDir() + "vorn-client-look-" + std::to_string(getpid());
    {
        const int fd = open(lines.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string text = "run MR:0 OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE --yes\n";
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    g_duringLook = []() {
        kill(getpid(), SIGINT);
        for (int wait = 0; wait < 2000 && heldSoFar() == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    const int finished = g_changesFinished;
    const Outcome o = vorn({"batch", lines});
    g_duringLook = nullptr;
    std::remove(lines.c_str());
    setChangeLockPath(nullptr);

    EXPECT_EQ(o.status, 128 + SIGINT) << o.out << o.err;
    EXPECT_EQ(g_changesFinished, finished) << "the change ran";
    EXPECT_NE(o.err.find("nothing was sent"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("batch stopped at line 1"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("finishes first"), std::string::npos) << o.err;
    EXPECT_EQ(g_handledRuns[SIGINT], 1);
}

// A change run with SIGINT sent once it holds the signals, right before its
// first command that changes something.
Outcome changeStoppedBeforeItsFirstWrite()
{
    g_beforeChanging = []() {
        kill(getpid(), SIGINT);
        for (int wait = 0; wait < 2000 && heldSoFar() == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    const Outcome o = vorn({"run", "MR:0", "OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", "--yes"});
    g_beforeChanging = nullptr;
    return o;
}

// A stop that comes once a change holds the signals but before its first
// command that changes something (its own reads, the device asked who it
// is) holds that command back: nothing of the change is sent, the words say
// so and not that the change finishes first, and the program's handler has
// the signal afterwards.
TEST_F(Flash, AStopBeforeAChangesFirstWriteSendsNothing)
{
    setChangeLockPath("");
    const CallerHandlers handlers;
    const int finished = g_changesFinished;
    const Outcome o = changeStoppedBeforeItsFirstWrite();
    setChangeLockPath(nullptr);

    EXPECT_EQ(o.status, 128 + SIGINT) << o.out << o.err;
    EXPECT_EQ(g_changesFinished, finished) << "the change ran";
    EXPECT_NE(o.err.find("Interrupt received before the change began: nothing was sent"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("finishes first"), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "") << "a result was shown for a change that never began";
    EXPECT_EQ(g_handledRuns[SIGINT], 1);
}

// A call after one whose change a stop held back starts with no stop and
// nothing held back: the program's next calls (two reads, then the change
// itself) answer as their own, never "nothing was sent".
TEST_F(Flash, ACallAfterAHeldBackStopStartsWithNone)
{
    setChangeLockPath("");
    const CallerHandlers handlers;
    const int finished = g_changesFinished;
    const Outcome stopped = changeStoppedBeforeItsFirstWrite();
    ASSERT_EQ(stopped.status, 128 + SIGINT) << stopped.err;
    ASSERT_EQ(g_changesFinished, finished);
    for (int call = 1; call <= 2; ++call) {
        const Outcome read = vorn({"run", "MR:0", "OPERATION_TEST_DECLARED_READ"});
        EXPECT_EQ(read.status, 0) << "read " << call << "\n" << read.err;
        EXPECT_EQ(read.err.find("nothing was sent"), std::string::npos) << "read " << call << "\n" << read.err;
    }
    const Outcome change = vorn({"run", "MR:0", "OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", "--yes"});
    setChangeLockPath(nullptr);
    EXPECT_EQ(change.status, 0) << change.err;
    EXPECT_EQ(g_changesFinished, finished + 1);
    EXPECT_EQ(g_handledRuns[SIGINT], 1);
}

// When a change's call ends, the signals at their default action that it
// held end the program with the first of them that came, whatever their
// order in the list of held signals and whether one the program handles
// came before them.
TEST_F(Flash, TheFirstDefaultSignalThatCameEndsTheProgram)
{
    const struct {
        std::vector<int> sent;  // in this order; SIGHUP to a handler of the program's
        int ends;
    } cases[] = {
        {{SIGTERM, SIGINT}, SIGTERM},
        {{SIGHUP, SIGQUIT, SIGINT}, SIGQUIT},
        {{SIGHUP, SIGINT, SIGTERM}, SIGINT},
    };
    for (const auto& c : cases) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int signal : {SIGINT, SIGTERM, SIGQUIT})
                std::signal(signal, SIG_DFL);
            struct sigaction own = {};
            own.sa_handler = callerHandler;
            sigaction(SIGHUP, &own, nullptr);
            // No core from SIGQUIT.
            const struct rlimit none = {0, 0};
            setrlimit(RLIMIT_CORE, &none);
            setChangeLockPath("");
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            static std::vector<int> sent;
            sent = c.sent;
            g_duringChange = []() {
                for (int signal : sent) {
                    kill(getpid(), signal);
                    // The watcher looks every 50 ms: each is recorded before the next comes.
                    for (int wait = 0; wait < 2000 && heldSoFar() == 0; ++wait)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                }
            };
            char* argv[] = {const_cast<char*>("vorn"), const_cast<char*>("run"), const_cast<char*>("MR:0"),
                            const_cast<char*>("OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE"),
                            const_cast<char*>("--yes"), nullptr};
            flash(5, argv);
            _exit(100);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.ends)
            << strsignal(c.sent.front()) << " first: "
            << (WIFEXITED(status) ? "exited " + std::to_string(WEXITSTATUS(status))
                                  : std::string("died of ") + strsignal(WTERMSIG(status)));
    }
}

// A held signal is acted on however long the thread that saw it takes to
// record it (a busy host may stop that thread between the two), whether the
// process's threads all block it (the library's watcher sees it) or a
// thread of the program's takes it (the recording handler runs there): one
// that came before a change's first command that changes something holds
// that command back; one that came during the change is said and handed
// back when the call ends, never lost.
TEST_F(Flash, ASignalSeenButNotYetRecordedIsActedOn)
{
    setChangeLockPath("");
    for (const bool beforeFirstWrite : {true, false})
        for (const bool callersThread : {false, true}) {
            const CallerHandlers handlers;
            std::atomic<bool> stop(false);
            std::thread idle;
            if (callersThread)
                idle = std::thread([&stop]() {
                    while (!stop)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                });
            Client::SignalScope::SetPauseBeforeRecord([]() {
                const timespec pause = {0, 400 * 1000 * 1000};
                nanosleep(&pause, nullptr);
            });
            // The signal is seen at once; what follows it comes while it is
            // being recorded.
            (beforeFirstWrite ? g_beforeChanging : g_duringChange) = []() {
                kill(getpid(), SIGINT);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            };
            const int finished = g_changesFinished;
            const Outcome o = vorn({"run", "MR:0", "OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", "--yes"});
            g_beforeChanging = nullptr;
            g_duringChange = nullptr;
            Client::SignalScope::SetPauseBeforeRecord(nullptr);
            stop = true;
            if (idle.joinable())
                idle.join();

            const std::string what = std::string(beforeFirstWrite ? "before the first write, " : "during the change, ") +
                                     (callersThread ? "a thread of the program's took it" : "every thread blocks it");
            EXPECT_EQ(o.status, 128 + SIGINT) << what << "\n" << o.out << o.err;
            EXPECT_EQ(g_changesFinished, finished + (beforeFirstWrite ? 0 : 1)) << what;
            EXPECT_NE(o.err.find(beforeFirstWrite ? "Interrupt received before the change began: nothing was sent"
                                                  : "Interrupt received: the change under way finishes first"),
                      std::string::npos)
                << what << "\n" << o.err;
            EXPECT_EQ(g_handledRuns[SIGINT], 1) << what;
        }
    setChangeLockPath(nullptr);
}
