// The ROM environment variables of legacy firmware through a stand-in for
// the maker's health-interface library.
#include "firmwarevariables.h"
#include "legacyevinterface.h"

#include "firmwaretestplatform.h"

#include <cstring>
#include <dlfcn.h>

using Interface::SysMod::System::LegacyEVInterface;

namespace {

const char kLibrary[] = "/usr/lib64/libzorbinintrfc64.so";

// Fixture that keeps its own handle on the installed stub library. Loading the same file twice
// gives one shared copy, so variables and switches set through this handle are seen by the
// LegacyEVInterface under test, and the counters reflect its calls. Install must run before any of
// the helpers that call into the library.
class LegacyEV : public FirmwareTest::MachineTest
{
protected:
    void TearDown() override
    {
        // Closed before the base class is torn down, because the close still goes through the
        // platform.
        if (m_control != nullptr) {
            Core::SysMod::GetLinuxPlatform().DlClose(m_control);
        }
        MachineTest::TearDown();
    }

    // Puts a stand-in library under its versioned name and links the
    // library path to it (or, with an empty target, installs it under the
    // library path itself).
    void Install(const char* built, const std::string& target, std::filesystem::perms perms =
                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                     std::filesystem::perms::group_read | std::filesystem::perms::others_read)
    {
        // Callers that install repeatedly remove this folder first: the copy may overwrite an
        // existing file, but creating a link that already exists throws.
        std::filesystem::create_directories(Real("/usr/lib64"));
        const std::string file = target.empty() ? Real(kLibrary) : Real("/usr/lib64/" + target);
        std::filesystem::copy_file(built, file, std::filesystem::copy_options::overwrite_existing);
        // Set explicitly because the copy takes over the permissions of the built file, while the
        // ownership and permission tests need exact ones.
        std::filesystem::permissions(file, perms);
        if (!target.empty()) {
            // The link text is a bare file name, so it resolves beside the link, inside the
            // temporary tree. The version is read from this text.
            std::filesystem::create_symlink(target, Real(kLibrary));
        }
        // This load goes through the same platform and is counted too, so tests that check the
        // load count reset it after Install.
        m_control = Core::SysMod::GetLinuxPlatform().DlOpen(Real(kLibrary).c_str(), RTLD_NOW);
        ASSERT_NE(m_control, nullptr) << dlerror();
    }

    // F must be the exact pointer type of the exported C function, since the cast checks nothing.
    template <class F>
    F Control(const char* name)
    {
        return reinterpret_cast<F>(Core::SysMod::GetLinuxPlatform().DlSym(m_control, name));
    }

    void SetVariable(const char* name, const std::vector<unsigned char>& bytes)
    {
        Control<void (*)(const char*, const unsigned char*, int)>("healthstub_set_variable")(
            name, bytes.data(), static_cast<int>(bytes.size()));
    }

    std::vector<unsigned char> GetVariable(const char* name)
    {
        unsigned char data[256];
        int length = Control<int (*)(const char*, unsigned char*)>("healthstub_get_variable")(name, data);
        // A negative length stands for a variable that doesn't exist. It becomes an empty vector,
        // so callers can't tell a missing variable from an empty one.
        return length < 0 ? std::vector<unsigned char>() : std::vector<unsigned char>(data, data + length);
    }

    // The index selects one of the library's counters. The tests compare 0 with 1 to match opens
    // against closes, and read the mode of the open from 5.
    long long Counter(int which) { return Control<long long (*)(int)>("healthstub_counter")(which); }
    void Echo(bool on) { Control<void (*)(int)>("healthstub_set_echo")(on ? 1 : 0); }
    void ForceLength(int length) { Control<void (*)(int)>("healthstub_force_length")(length); }
    void FailOpen(bool on) { Control<void (*)(int)>("healthstub_set_fail_open")(on ? 1 : 0); }

    // Neighbouring bytes differ, so a shifted or shortened copy shows up. The values wrap after
    // 0xFF: index 191 is 0xFF and index 192 is 0, so Pattern(256) holds each byte value once.
    static std::vector<unsigned char> Pattern(int count)
    {
        std::vector<unsigned char> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(static_cast<unsigned char>(0x40 + i));
        }
        return out;
    }

    // Null until Install succeeds. Tests that install in a loop close the old handle themselves,
    // since Install simply overwrites it.
    void* m_control = nullptr;
};

TEST_F(LegacyEV, VersionFromTheLinkTargetChoosesTheRequestForm)
{
    // Major version 2 selects the three-argument request, 3 and 4 the other form. A target that
    // ends after the major number, such as ".so.4", counts as minor version 0.
    struct Case
    {
        const char* built;
        const char* target;
        int major;
        int minor;
        bool threeArguments;
    } cases[] = {
        {HEALTHSTUB_V3_PATH, "libzorbinintrfc64.so.3.1", 3, 1, false},
        {HEALTHSTUB_V2_PATH, "libzorbinintrfc64.so.2.5", 2, 5, true},
        {HEALTHSTUB_V3_PATH, "libzorbinintrfc64.so.4", 4, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::filesystem::remove_all(Real("/usr/lib64"));
        if (m_control != nullptr) {
            Core::SysMod::GetLinuxPlatform().DlClose(m_control);
        }
        Install(c.built, c.target);
        // Set for each case, because each one installs a library with its own state.
        SetVariable("ZVHORD", Pattern(10));

        LegacyEVInterface ev;
        ASSERT_TRUE(ev.isSupported());
        EXPECT_EQ(ev.majorVersion(), c.major);
        EXPECT_EQ(ev.minorVersion(), c.minor);
        EXPECT_EQ(ev.usesThreeArgumentRequest(), c.threeArguments);

        unsigned char data[256] = {0};
        // Zero on entry doesn't limit the read: the call still delivers all 10 bytes and puts
        // their count here. The buffer is sized for the largest variable, 256 bytes.
        int size = 0;
        ASSERT_TRUE(ev.ReadEV("ZVHORD", data, size));
        EXPECT_EQ(size, 10);
        EXPECT_EQ(std::vector<unsigned char>(data, data + 10), Pattern(10));
        EXPECT_EQ(Counter(5), 2) << "device opened with mode 2";
        EXPECT_EQ(Counter(0), Counter(1)) << "every open handle is closed";
        if (!c.threeArguments) {
            EXPECT_EQ(Counter(4), 520);
        }
    }
}

TEST_F(LegacyEV, UnusableLibrariesAreNotKept)
{
    // Each row breaks one condition: the path must be a link, its target must carry the library's
    // own name and a number, and the library must export all the entries needed. The last row has
    // a good name and fails only on its exports.
    struct Case
    {
        const char* what;
        const char* built;
        const char* target;
    } cases[] = {
        {"plain file, no link", HEALTHSTUB_V3_PATH, ""},
        {"foreign link target", HEALTHSTUB_V3_PATH, "libother.so.3.1"},
        {"no version number", HEALTHSTUB_V3_PATH, "libzorbinintrfc64.so.x"},
        {"an entry missing", HEALTHSTUB_NOCLOSE_PATH, "libzorbinintrfc64.so.3.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Real("/usr/lib64"));
        if (m_control != nullptr) {
            Core::SysMod::GetLinuxPlatform().DlClose(m_control);
        }
        Install(c.built, c.target);
        // Reset here so that the fixture's own load doesn't count.
        platform().dlopens = 0;
        platform().dlcloses = 0;
        LegacyEVInterface ev;
        EXPECT_FALSE(ev.isSupported());
        EXPECT_FALSE(ev.isSupported()) << "tried again, answered alike";
        // Two questions, two loads and two closes: a failed attempt isn't remembered, and each
        // rejected library is released again.
        EXPECT_EQ(platform().dlopens, 2);
        EXPECT_EQ(platform().dlcloses, 2);
        unsigned char data[256];
        int size = 1;
        EXPECT_FALSE(ev.ReadEV("ZVHORD", data, size));
    }
}

TEST_F(LegacyEV, OnlyARootOwnedUnwritableLibraryIsLoaded)
{
    namespace fs = std::filesystem;
    // Mode 0644. The rows below add a single write bit each, giving 0664 and 0646, so a refusal
    // points to that bit alone.
    const fs::perms base = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read;
    struct Case
    {
        const char* what;
        int owner;
        fs::perms perms;
        bool loaded;
    } cases[] = {
        {"root, 0644", 0, base, true},
        {"other owner", 1000, base, false},
        {"group writable", 0, base | fs::perms::group_write, false},
        {"others writable", 0, base | fs::perms::others_write, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Real("/usr/lib64"));
        if (m_control != nullptr) {
            Core::SysMod::GetLinuxPlatform().DlClose(m_control);
        }
        Install(HEALTHSTUB_V3_PATH, "libzorbinintrfc64.so.3.0", c.perms);
        // The platform reports this number as the file's owner, so the test can cover both owners
        // without running as root.
        platform().libraryOwner = c.owner;
        platform().dlopens = 0;
        LegacyEVInterface ev;
        EXPECT_EQ(ev.isSupported(), c.loaded);
        // The count matters as much as the answer: loading a library already runs its
        // initialisers, so the check has to come before the load and not after it.
        EXPECT_EQ(platform().dlopens, c.loaded ? 1 : 0) << "nothing loaded from an untrusted file";
    }
}

TEST_F(LegacyEV, EchoedLengthIsFoundBySecondRead)
{
    Install(HEALTHSTUB_V3_PATH, "libzorbinintrfc64.so.3.0");
    LegacyEVInterface ev;
    ASSERT_TRUE(ev.isSupported());
    Echo(true);

    SetVariable("ZVHIPL", Pattern(10));
    unsigned char data[256];
    // With echo on, the reported length says nothing about the stored one. The interface reads
    // twice and goes by the bytes that agree in both: for 20 requested and 10 stored the result is
    // 10. The counter below confirms the two reads.
    int size = 20;
    ASSERT_TRUE(ev.ReadEV("ZVHIPL", data, size));
    EXPECT_EQ(size, 10);
    EXPECT_EQ(Counter(2), 2);

    // All 256 bytes agree in both reads: 255 bytes.
    SetVariable("ZVHIPL", Pattern(256));
    // Starting from zero shows that the length is found without a hint from the caller.
    size = 0;
    ASSERT_TRUE(ev.ReadEV("ZVHIPL", data, size));
    EXPECT_EQ(size, 255);
}

TEST_F(LegacyEV, ReadRefusesBadLengthsAndNames)
{
    Install(HEALTHSTUB_V3_PATH, "libzorbinintrfc64.so.3.0");
    LegacyEVInterface ev;
    ASSERT_TRUE(ev.isSupported());
    SetVariable("ZVHORD", Pattern(8));
    unsigned char data[256];

    // One negative length and two beyond the 256-byte buffer. After each of them both the caller's
    // size and the buffer must be as they were.
    for (int reported : {-5, 257, 300}) {
        ForceLength(reported);
        std::memset(data, 0xAA, sizeof data);
        int size = 8;
        EXPECT_FALSE(ev.ReadEV("ZVHORD", data, size)) << reported;
        EXPECT_EQ(size, 8);
        EXPECT_EQ(data[0], 0xAA);
    }
    ForceLength(-1000);

    int negative = -1;
    EXPECT_FALSE(ev.ReadEV("ZVHORD", data, negative));
    // A valid size, so the two calls below can be refused only because of the 256-character name.
    int size = 8;
    EXPECT_FALSE(ev.ReadEV(std::string(256, 'N'), data, size)) << "would be cut to another name";
    EXPECT_FALSE(ev.WriteEVToHardware(std::string(256, 'N'), data, size));

    FailOpen(true);
    EXPECT_FALSE(ev.ReadEV("ZVHORD", data, size));
    // The failed open is counted as an attempt, so opens exceed closes by exactly one. The
    // refusals above left the two counts balanced.
    EXPECT_EQ(Counter(0), Counter(1) + 1) << "the failed open is not closed";
}

TEST_F(LegacyEV, WritesCapAndConvertHexText)
{
    Install(HEALTHSTUB_V2_PATH, "libzorbinintrfc64.so.2.0");
    LegacyEVInterface ev;
    ASSERT_TRUE(ev.isSupported());

    std::vector<unsigned char> big = Pattern(300);
    // The size is also an output: 300 is cut to 256, and the caller learns how much was written.
    int size = 300;
    ASSERT_TRUE(ev.WriteEVToHardware("ZVHORD", big.data(), size));
    EXPECT_EQ(size, 256);
    EXPECT_EQ(GetVariable("ZVHORD"), Pattern(256));

    // WriteEV needs an existing variable.
    unsigned char plain[3] = {'a', 'b', 'c'};
    size = 3;
    // Fails since no such variable is stored, whereas "ZVHORD" below exists through the hardware
    // write above, which has no such condition.
    EXPECT_FALSE(ev.WriteEV("NOSUCH", plain, size));
    EXPECT_TRUE(GetVariable("NOSUCH").empty());

    ASSERT_TRUE(ev.WriteEV("ZVHORD", plain, size));
    EXPECT_EQ(GetVariable("ZVHORD"), std::vector<unsigned char>(plain, plain + 3));

    // Text that starts with "0x" is stored as bytes. The digits "0aFF1" are taken in pairs from
    // the left, giving 0A and FF, and the lone last digit becomes 01.
    char hex[] = "0x0aFF1";
    // Eight, as sizeof counts the terminating zero; the terminator must not show up in the stored
    // bytes.
    size = static_cast<int>(sizeof hex);
    ASSERT_TRUE(ev.WriteEV("ZVHORD", reinterpret_cast<unsigned char*>(hex), size));
    EXPECT_EQ(GetVariable("ZVHORD"), (std::vector<unsigned char>{0x0A, 0xFF, 0x01}));

    size = -1;
    EXPECT_FALSE(ev.WriteEVToHardware("ZVHORD", plain, size));
}

TEST_F(LegacyEV, SupportDependsOnTheFirmwareKind)
{
    Install(HEALTHSTUB_V3_PATH, "libzorbinintrfc64.so.3.0");
    // The library stays installed for the whole test, so this file alone decides the answer.
    // Removing it further down flips the result at once, which shows that the firmware kind is
    // looked up on each call and not cached.
    WriteFile("/sys/firmware/efi/systab", {});
    platform().dlopens = 0;
    EXPECT_FALSE(Interface::SysMod::System::IsLegacyEVSupported());
    EXPECT_EQ(platform().dlopens, 0) << "the library is not loaded on UEFI firmware";

    std::filesystem::remove(Real("/sys/firmware/efi/systab"));
    EXPECT_TRUE(Interface::SysMod::System::IsLegacyEVSupported());
}

} // namespace
