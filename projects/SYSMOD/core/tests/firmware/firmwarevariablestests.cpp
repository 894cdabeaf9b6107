// UEFI detection, efivarfs variables and the ROM variable "ZVHRRAC", on a
// temporary machine tree.
#include "firmwarevariables.h"

#include "firmwaretestplatform.h"

#include <cstring>

using namespace Interface::SysMod::System;

namespace {

// This GUID and the path below describe the same variable, so they must change together. The last
// eight bytes are split two and six in the text: C0 DE becomes "c0de", and BE EF 01 23 45 6F
// becomes "beef0123456f".
const efi_guid kTestGuid = {0xA1B2C3D4, 0xE5F6, 0x0A0B, {0xC0, 0xDE, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x6F}};
const char kTestFile[] = "/sys/firmware/efi/efivars/Probe-a1b2c3d4-e5f6-0a0b-c0de-beef0123456f";

// Keeps the name and data pointers as they are given, so both must outlive the returned struct.
// The size serves as buffer capacity for reads and as byte count for writes.
efi_var Var(const char* name, void* data, std::uint32_t size)
{
    efi_var v;
    std::memset(&v, 0, sizeof v);
    v.name = name;
    v.guid = kTestGuid;
    v.data = data;
    v.dataSize = size;
    v.attributes = 7;
    return v;
}

// Takes ints so that callers can list byte values without casts; each is cut to its low eight
// bits. An empty list gives an empty vector, which the tests use to create files without content.
std::vector<unsigned char> Bytes(std::initializer_list<int> values)
{
    std::vector<unsigned char> out;
    for (int v : values) {
        out.push_back(static_cast<unsigned char>(v));
    }
    return out;
}

class FirmwareVariables : public FirmwareTest::MachineTest
{
protected:
    // An empty file is enough, because the firmware kind is judged by the table's presence and not
    // by its content.
    void MakeUEFI() { WriteFile("/sys/firmware/efi/systab", Bytes({})); }

    // Asks nameFromVar for the file name, so the path follows the same formatting as the code
    // under test. The format itself is pinned separately, with literal text, by
    // FileNameIsNameAndLowerCaseGuid.
    std::string RaidConfigPath()
    {
        efi_var v;
        std::memset(&v, 0, sizeof v);
        v.name = "RaidConfig";
        v.guid = RAID_CONFIG_GUID;
        char name[256];
        nameFromVar(&v, name, sizeof name);
        return std::string("/sys/firmware/efi/efivars/") + name;
    }
};

TEST_F(FirmwareVariables, FirmwareKindFollowsTheSystemTables)
{
    struct Case
    {
        const char* file;
        bool uefi;
    } cases[] = {{nullptr, false}, {"/proc/efi/systab", true}, {"/sys/firmware/efi/systab", true}};
    for (const Case& c : cases) {
        // Both trees go before each case; otherwise the table file of the case before would still
        // answer true and hide a path that isn't looked at.
        std::filesystem::remove_all(Real("/proc"));
        std::filesystem::remove_all(Real("/sys"));
        if (c.file != nullptr) {
            WriteFile(c.file, Bytes({}));
        }
        EXPECT_EQ(IsUEFISystemBIOS(), c.uefi) << (c.file ? c.file : "none");
        EXPECT_EQ(IsUEFIVarsSupported(), c.uefi);
    }
}

TEST_F(FirmwareVariables, FileNameIsNameAndLowerCaseGuid)
{
    efi_var v = Var("Probe", nullptr, 0);
    char name[128];
    // The result counts characters without the terminator: "Probe-" is 6 and the GUID text 36,
    // giving 42.
    EXPECT_EQ(nameFromVar(&v, name, sizeof name), std::strlen(kTestFile) - std::strlen("/sys/firmware/efi/efivars/"));
    EXPECT_EQ(std::string("/sys/firmware/efi/efivars/") + name, kTestFile);

    // Too small a buffer: zero-filled, the whole length still reported.
    char small[8];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(nameFromVar(&v, small, sizeof small), 42u);
    // The explicit size makes the comparison cover all eight bytes; a plain C string would end at
    // the first zero and miss a leftover 'x'.
    EXPECT_EQ(std::string(small, sizeof small), std::string(sizeof small, '\0'));

    // No name: FFFFFFFFh, buffer untouched.
    efi_var unnamed = Var(nullptr, nullptr, 0);
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(nameFromVar(&unnamed, small, sizeof small), 0xFFFFFFFFu);
    EXPECT_EQ(small[0], 'x');
}

TEST_F(FirmwareVariables, ReadTakesAttributesThenData)
{
    // The file starts with four attribute bytes, lowest first, so 7, 0, 0, 0 reads as 7. The
    // remaining three bytes are the data, and only they count towards dataSize.
    WriteFile(kTestFile, Bytes({7, 0, 0, 0, 0x11, 0x22, 0x33}));
    unsigned char data[16] = {0};
    efi_var v = Var("Probe", data, sizeof data);
    // Var presets the attributes to 7, the very value stored in the file, so they are cleared to
    // prove that the read fills them in.
    v.attributes = 0;
    ASSERT_EQ(readEFIVar(&v), EFI_SUCCESS);
    EXPECT_EQ(v.attributes, 7u);
    EXPECT_EQ(v.dataSize, 3u);
    EXPECT_EQ(data[0], 0x11);
    EXPECT_EQ(data[2], 0x33);

    // Attributes only: success with no data.
    WriteFile(kTestFile, Bytes({7, 0, 0, 0}));
    // Built anew because the read before lowered dataSize to 3, and that field is also the
    // capacity the next read goes by.
    v = Var("Probe", data, sizeof data);
    EXPECT_EQ(readEFIVar(&v), EFI_SUCCESS);
    EXPECT_EQ(v.dataSize, 0u);
}

TEST_F(FirmwareVariables, ReadFailures)
{
    unsigned char data[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    efi_var v = Var("Probe", data, sizeof data);
    EXPECT_EQ(readEFIVar(nullptr), EFI_INVALID_PARAMETER);
    // No file has been written yet, so a well-formed request gets "not found"; the same request
    // below fails differently once a file exists but is too short.
    EXPECT_EQ(readEFIVar(&v), EFI_NOT_FOUND);

    WriteFile(kTestFile, Bytes({7, 0}));
    EXPECT_EQ(readEFIVar(&v), EFI_INVALID_PARAMETER) << "shorter than the attributes";
}

TEST_F(FirmwareVariables, ReadNeverCopiesMoreThanTheBufferHolds)
{
    WriteFile(kTestFile, Bytes({7, 0, 0, 0, 1, 2, 3, 4, 5, 6}));
    unsigned char data[8];
    std::memset(data, 0xAA, sizeof data);
    // Declares 4 of the 8 bytes as room. The file holds 6 data bytes after the attributes, so the
    // read must fail, and a copy past the declared size would land in the array's second half,
    // where the loop below sees it.
    efi_var v = Var("Probe", data, 4);
    EXPECT_EQ(readEFIVar(&v), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(v.dataSize, 6u) << "tells the room needed";
    for (unsigned char b : data) {
        EXPECT_EQ(b, 0xAA);
    }
}

TEST_F(FirmwareVariables, WriteReplacesAnExistingVariableOnly)
{
    unsigned char data[3] = {0x01, 0x02, 0x03};
    efi_var v = Var("Probe", data, sizeof data);
    EXPECT_EQ(writeEFIVar(&v), EFI_INVALID_PARAMETER);
    EXPECT_FALSE(Exists(kTestFile)) << "a write creates no variable";

    WriteFile(kTestFile, Bytes({7, 0, 0, 0}));
    // Differs from the 7 in the file, which shows that the write stores the caller's attributes
    // and doesn't keep the old ones.
    v.attributes = 0x27;
    EXPECT_EQ(writeEFIVar(&v), EFI_SUCCESS);
    EXPECT_EQ(ReadFile(kTestFile), Bytes({0x27, 0, 0, 0, 1, 2, 3}));

    efi_var noData = Var("Probe", nullptr, 3);
    EXPECT_EQ(writeEFIVar(&noData), EFI_INVALID_PARAMETER);
}

TEST_F(FirmwareVariables, DeleteRemovesTheFile)
{
    efi_var v = Var("Probe", nullptr, 0);
    // Deleting a variable that doesn't exist reports "access denied", unlike reading one, which
    // reports "not found".
    EXPECT_EQ(deleteEFIVar(&v), EFI_ACCESS_DENIED);
    WriteFile(kTestFile, Bytes({7, 0, 0, 0}));
    EXPECT_EQ(deleteEFIVar(&v), EFI_SUCCESS);
    EXPECT_FALSE(Exists(kTestFile));
    EXPECT_EQ(deleteEFIVar(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(FirmwareVariables, NamesThatLeaveTheVariableFolderAreRefused)
{
    // A file one folder up that a crafted name would reach.
    const std::string outside = "/sys/firmware/efi/Escape-a1b2c3d4-e5f6-0a0b-c0de-beef0123456f";
    WriteFile(outside, Bytes({7, 0, 0, 0, 9}));
    // A slash is refused even when it only leads down, and two dots are refused even inside a
    // plain name such as "a..b". The expected code is "invalid parameter" and not "not found", so
    // the name is judged before any file is looked up.
    for (const char* name : {"../Escape", "sub/Probe", "..", "a..b"}) {
        unsigned char data[8] = {0};
        efi_var v = Var(name, data, sizeof data);
        EXPECT_EQ(readEFIVar(&v), EFI_INVALID_PARAMETER) << name;
        EXPECT_EQ(writeEFIVar(&v), EFI_INVALID_PARAMETER) << name;
        EXPECT_EQ(deleteEFIVar(&v), EFI_INVALID_PARAMETER) << name;
    }
    // The write and delete calls of the loop had the chance to change or remove this file; its
    // unchanged content shows that they didn't reach it.
    EXPECT_EQ(ReadFile(outside), Bytes({7, 0, 0, 0, 9}));

    // A name too long for the path buffer is refused, not truncated.
    std::string longName(5000, 'n');
    // longName has to stay alive as long as v, which holds just a pointer to its characters.
    efi_var v = Var(longName.c_str(), nullptr, 0);
    EXPECT_EQ(readEFIVar(&v), EFI_INVALID_PARAMETER);
}

TEST_F(FirmwareVariables, RaidConfigWriteFillsFortyBytes)
{
    MakeUEFI();
    // The file must exist beforehand, since a write replaces a variable but doesn't create one.
    WriteFile(RaidConfigPath(), Bytes({7, 0, 0, 0}));
    unsigned char data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    int size = 10;
    ASSERT_TRUE(WriteLegacyEV("ZVHRRAC", data, size));
    std::vector<unsigned char> expected = Bytes({7, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // Four attribute bytes plus the full 40 bytes of the variable make 44; the 30 bytes the caller
    // didn't supply are expected as zeros.
    expected.resize(44, 0);
    EXPECT_EQ(ReadFile(RaidConfigPath()), expected);
    // The padding isn't reported back: the caller's size stays at 10 although 40 bytes were
    // stored.
    EXPECT_EQ(size, 10);

    unsigned char back[40];
    std::memset(back, 0xAA, sizeof back);
    // Asks for 12 of the 40 stored bytes. Index 9 is the last byte written above, index 11 is
    // padding, and index 12 must keep its fill value.
    int want = 12;
    ASSERT_TRUE(ReadLegacyEV("ZVHRRAC", back, want));
    EXPECT_EQ(want, 12);
    EXPECT_EQ(back[9], 10);
    EXPECT_EQ(back[11], 0);
    EXPECT_EQ(back[12], 0xAA) << "no more than the size asked for";
}

TEST_F(FirmwareVariables, OnlyRaidConfigOnUEFIIsServed)
{
    MakeUEFI();
    // The variable is present and long enough for one byte, so the refusals below can only come
    // from the name. "zvhrrac" shows that the comparison is case-sensitive.
    WriteFile(RaidConfigPath(), Bytes({7, 0, 0, 0, 0x55}));
    for (const char* name : {"ZVHORD", "ZVHIPL", "zvhrrac"}) {
        unsigned char data[40];
        std::memset(data, 0xAA, sizeof data);
        int size = 1;
        EXPECT_FALSE(ReadLegacyEV(name, data, size)) << name;
        EXPECT_FALSE(WriteLegacyEV(name, data, size)) << name;
        EXPECT_EQ(data[0], 0xAA);
    }

    // Legacy firmware: refused without touching a file.
    std::filesystem::remove(Real("/sys/firmware/efi/systab"));
    // Drops what the calls above may have logged. The RaidConfig file is still in place, so an
    // empty log proves that the firmware check comes before any file access.
    platform().opened.clear();
    unsigned char data[40] = {0};
    int size = 1;
    EXPECT_FALSE(ReadLegacyEV("ZVHRRAC", data, size));
    EXPECT_FALSE(WriteLegacyEV("ZVHRRAC", data, size));
    EXPECT_TRUE(platform().opened.empty());
}

TEST_F(FirmwareVariables, RaidConfigSizesOutsideTheVariableAreRefused)
{
    MakeUEFI();
    std::vector<unsigned char> stored = Bytes({7, 0, 0, 0, 0x55});
    // A full-size variable, 4 + 40 bytes, so that a refusal can't be blamed on missing data.
    stored.resize(44, 0x66);
    WriteFile(RaidConfigPath(), stored);
    for (int requested : {-1, 41, 256}) {
        // Larger than the biggest size requested, so even a request for 256 bytes would stay
        // within this array if it were carried out.
        unsigned char data[300];
        std::memset(data, 0xAA, sizeof data);
        int size = requested;
        EXPECT_FALSE(ReadLegacyEV("ZVHRRAC", data, size)) << requested;
        EXPECT_EQ(size, requested);
        EXPECT_EQ(data[0], 0xAA);
        EXPECT_FALSE(WriteLegacyEV("ZVHRRAC", data, size)) << requested;
        EXPECT_EQ(ReadFile(RaidConfigPath()), stored) << "nothing written";
    }
    int size = 4;
    EXPECT_FALSE(ReadLegacyEV("ZVHRRAC", nullptr, size));

    // A variable larger than 40 bytes does not fit the read.
    stored.resize(60, 0x77);
    WriteFile(RaidConfigPath(), stored);
    unsigned char data[40];
    size = 40;
    EXPECT_FALSE(ReadLegacyEV("ZVHRRAC", data, size));
}

} // namespace
