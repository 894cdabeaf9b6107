// Controller commands over traits: what every command of the catalogue puts
// into the controller CDB, how data-in commands size their buffers through
// the controller's transfer-size cache, and the named sub-command classes.
#include "commandtestsupport.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "controllerwrappers.h"
#include "sendgate.h"
#include "transportmixins.h"

#include <cerrno>
#include <functional>

namespace {

// Checks controller commands from the caller's side: a command object is run against a
// ConcreteBMICDevice, the simulated controller records what arrives, and the test compares the
// recorded CDBs, transfer lengths, reply buffers and cached sizes with literal values. Limits()
// keeps the simulated controller and the device on the same drive limits and starts a new device,
// while Sent() hands out just the records added since it was last called. SentRows() is one table
// shared by two tests, one comparing CDB bytes and lengths, the other asking the send gate how it
// classes the same CDBs. The remaining tests build commands directly and cover size caching, short
// replies, retries and the simulator's own answers. Because a device remembers reply sizes per
// opcode, the order of commands on one device changes what is sent.
typedef std::array<std::uint8_t, 10> Cdb10;

class ControllerCommandTest : public CommandTest::RackServerTest
{
protected:
    // Gives the simulated controller and a newly built device the same two limits, so what the
    // device believes about the controller matches what the controller reports. Replacing the
    // device also discards the sizes it had cached per opcode, which is why tests call this
    // between cases. The old device is destroyed here, so no reference to it may be kept across
    // the call.
    void Limits(unsigned short logical, unsigned short physical)
    {
        model->Bmic().maxLogical = logical;
        model->Bmic().maxPhysical = physical;
        device.reset(new ConcreteBMICDevice(controller, logical, physical));
    }
    void SetUp() override
    {
        // The base set-up has to come first, since Limits() uses the inherited model and
        // controller.
        CommandTest::RackServerTest::SetUp();
        Limits(32, 128);
    }
    // The controller commands that reached the model since the last call.
    std::vector<Sim::CommandRecord> Sent()
    {
        // Takes the complete log each time and cuts off the part already handed out; the log
        // itself is not cleared.
        std::vector<Sim::CommandRecord> all = BmicCommands();
        // The min() keeps the start iterator inside the vector if the log is shorter than at the
        // last call; the result is then empty instead of a range running past the end.
        std::vector<Sim::CommandRecord> fresh(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
        seen = all.size();
        return fresh;
    }
    // What `run` sends to a fresh device with the default limits.
    std::vector<Sim::CommandRecord> SentBy(const std::function<bool(BMICDevice&)>& run)
    {
        // A new device per run is needed because opcodes repeat in the table: the 640-byte E8h
        // reply of sub-command 8 would leave 640 in the cache, and the 64-byte E8h rows after it
        // would then ask for 640.
        Limits(32, 128);
        // Called for its side effect: it moves the mark past earlier records, so the return value
        // below holds just what this run sent.
        Sent();
        // The result is dropped on purpose, since a row is about what goes out; the simulated
        // controller refuses some of these opcodes, such as 78h without a prepared reply, and the
        // CDB is recorded all the same.
        run(*device);
        return Sent();
    }
    // Brings a recorded CDB to exactly ten bytes so it can be compared as a whole: a shorter one
    // is padded with zeros and bytes past the tenth are left out.
    static Cdb10 CdbOf(const Sim::CommandRecord& record)
    {
        Cdb10 cdb{};
        for (std::size_t i = 0; i < 10 && i < record.cdb.size(); ++i)
            cdb[i] = record.cdb[i];
        return cdb;
    }
    // Owned by the fixture and replaced by each Limits() call; commands borrow it as *device for
    // the length of one send.
    std::unique_ptr<ConcreteBMICDevice> device;
    // Number of log entries Sent() has already returned, and so the index of the first one it has
    // not.
    std::size_t seen = 0;
};

// One expected send. The table fills it by position, so the order of the fields must stay as it
// is.
struct Row
{
    const char* name;
    // Builds a new command on each call, which lets both table tests run the same row without one
    // seeing what the other left behind.
    std::function<bool(BMICDevice&)> run;
    // Byte 0 is 26h for a read and 27h otherwise, byte 6 the opcode, and bytes 7 and 8 the
    // transfer length with the high byte first: 1516 appears as 05h ECh.
    Cdb10 cdb;
    std::uint32_t in;   // bytes the first send asked for
    std::uint32_t out;  // bytes the first send carried out
};

// For commands built without arguments. The optional fill step sets fields afterwards; it may take
// the ControllerCommand base by reference, because the concrete command converts to it.
template <class C>
std::function<bool(BMICDevice&)> Make(std::function<void(C&)> fill = nullptr)
{
    // The fill function is captured by copy, since the returned function outlives this call.
    return [fill](BMICDevice& d) {
        C command;
        // With no retries a refused command goes out once and the run does not pass through the
        // retry delay. It is set before fill runs, so a fill function could still choose another
        // count.
        command.SetNumMaxRetries(0);
        // Without this check the default nullptr would give an empty std::function, and calling
        // that throws.
        if (fill)
            fill(command);
        return command(d);
    };
}

// For commands whose drive or parameters go to the constructor. The argument types are deduced as
// passed, which is why literal drive numbers in the table are cast to unsigned short.
template <class C, class... A>
std::function<bool(BMICDevice&)> With(A... args)
{
    // Captures copies, which matters because SentRows() passes its local variables and has
    // returned by the time a row runs.
    return [=](BMICDevice& d) {
        C command(args...);
        command.SetNumMaxRetries(0);
        return command(d);
    };
}

// Every controller command the system sends, each sub-command of an opcode
// whose parameter tells a sense from a setting included: drive 0105h,
// logical drive 0203h, sample caller values.
std::vector<Row> SentRows()
{
    // The two bytes differ so that a swap shows. For the commands addressing a physical drive by
    // this number, the low byte 05h is expected in byte 2 and the high byte 01h in byte 9; the E8h
    // foreign-key rows instead carry 05h in byte 1 and leave byte 9 at zero.
    const unsigned short drive = 0x0105;
    // As a logical drive number this puts 03h in byte 1 and 02h in byte 9. Commands that carry it
    // inside the parameter, such as the C0h destroy and C1h statistics rows, have it in bytes 4
    // and 5 with the high byte first.
    const unsigned short logical = 0x0203;
    // The length in bytes 7 and 8 is not always a byte count: both 20h rows and the 30h row carry
    // a block count there, so one 512-byte block gives 0001h and the 4K row gives 1000h. The last
    // two columns are the real buffer sizes in and out, and commands without data have zero in
    // both.
    return {
        {"10h identify logical drive", With<SenseLogicalDriveCommand<IdentifyLogicalDriveTrait>>(logical),
         {0x26, 0x03, 0, 0, 0, 0, 0x10, 0x02, 0x00, 0x02}, 512, 0},
        {"11h identify controller", Make<SenseControllerCommand<IdentifyControllerTrait>>(),
         {0x26, 0, 0, 0, 0, 0, 0x11, 0x04, 0x00, 0}, 1024, 0},
        {"12h logical drive status", With<SenseLogicalDriveCommand<SenseLogicalDriveStatusTrait>>(logical),
         {0x26, 0x03, 0, 0, 0, 0, 0x12, 0x0E, 0x00, 0x02}, 3584, 0},
        {"15h identify physical drive", With<SensePhysicalDriveCommand<IdentifyPhysicalDriveTrait, true>>(drive, 0x07),
         {0x26, 0, 0x05, 0x07, 0, 0, 0x15, 0x0C, 0x00, 0x01}, 3072, 0},
        {"16h set maintenance", Make<SetControllerCommand<SetMaintenanceTrait>>(),
         {0x27, 0, 0, 0, 0, 0, 0x16, 0x02, 0x00, 0}, 0, 512},
        {"17h sense maintenance", Make<SenseControllerCommand<SenseMaintenanceTrait>>(),
         {0x26, 0, 0, 0, 0, 0, 0x17, 0x02, 0x00, 0}, 512, 0},
        {"1Eh encryption 13", Make<SenseEncryptionClass<void, SenseEncryptionFeaturesAttributesTrait, 13>>(),
         {0x26, 0, 0, 0, 0, 13, 0x1E, 0x02, 0x00, 0}, 512, 0},
        {"1Eh encryption 3", Make<SenseEncryptionClass<void, SetEncryptionRecoveryParamsTrait, 3>>(),
         {0x26, 0, 0, 0, 0, 3, 0x1E, 0x02, 0x00, 0}, 512, 0},
        {"20h read 512", With<SenseLogicalDriveCommand<ReadLogicalDriveTrait<_READ_WRITE_BUFFER_512>>>(logical, 0u, 1u),
         {0x26, 0x03, 0, 0, 0, 0, 0x20, 0x00, 0x01, 0x02}, 512, 0},
        {"20h read 4K", With<SenseLogicalDriveCommand<ReadLogicalDriveTrait<_READ_WRITE_BUFFER_4K>>>(logical, 0u, 0u),
         {0x26, 0x03, 0, 0, 0, 0, 0x20, 0x10, 0x00, 0x02}, 4096, 0},
        {"27h deferred status",
         Make<SenseControllerCommand<SenseDeferredUpdateStatusTrait>>([](ControllerCommand<SenseDeferredUpdateStatusTrait>& c) {
             // The 32-bit parameter fills bytes 2 to 5 with its high byte first, so the drive's
             // low byte must sit in the top eight bits to reach byte 2.
             c.m_parameter = 0x05000000u;
             // Lands in byte 9 and completes drive 0105h.
             c.m_byteParameter = 0x01;
             // Sets the length explicitly; 156 is 9Ch in byte 8, and the buffer offered is the
             // same 156 bytes.
             c.m_cdbTransferLength = 156;
         }),
         {0x26, 0, 0x05, 0, 0, 0, 0x27, 0x00, 0x9C, 0x01}, 156, 0},
        {"30h write 512", With<SetLogicalDriveCommand<WriteLogicalDriveTrait<_READ_WRITE_BUFFER_512>>>(logical, 0u, 1u),
         {0x27, 0x03, 0, 0, 0, 0, 0x30, 0x00, 0x01, 0x02}, 0, 512},
        {"36h write deferred update",
         Make<SetControllerCommand<WriteDeferredUpdateTrait>>([](ControllerCommand<WriteDeferredUpdateTrait>& c) {
             // The top two bytes go to bytes 2 and 3 as 05h and 02h. No length is set here, so the
             // 204 bytes (CCh) come from the command's own default.
             c.m_parameter = 0x05020000u;
             c.m_byteParameter = 0x01;
         }),
         {0x27, 0, 0x05, 0x02, 0, 0, 0x36, 0x00, 0xCC, 0x01}, 0, 204},
        {"37h set deferred status", With<SetPhysicalDriveCommand<SetDeferredUpdateStatusTrait, false>>(drive),
         {0x27, 0, 0x05, 0, 0, 0, 0x37, 0x00, 0x04, 0x01}, 0, 4},
        {"40h soft reset", With<NoTransferControllerCommand<SoftResetControllerTrait>>(0u, 0u),
         {0x27, 0, 0, 0, 0, 0, 0x40, 0, 0, 0}, 0, 0},
        {"46h NVRAM read",
         Make<SenseControllerCommand<NVRAMPassThroughTrait>>([](ControllerCommand<NVRAMPassThroughTrait>& c) {
             // Puts 11h in byte 2 and zeros in bytes 3 to 5.
             c.m_parameter = 0x11000000u;
             c.m_cdbTransferLength = 256;
         }),
         {0x26, 0, 0x11, 0, 0, 0, 0x46, 0x01, 0x00, 0}, 256, 0},
        {"50h logical config", With<SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait>>(logical),
         {0x26, 0x03, 0, 0, 0, 0, 0x50, 0x04, 0x00, 0x02}, 1024, 0},
        {"51h set logical config", With<SetLogicalDriveCommand<SetLogicalDriveConfigurationTrait>>(logical),
         {0x27, 0x03, 0, 0, 0, 0, 0x51, 0x04, 0x00, 0x02}, 0, 1024},
        {"55h original config", With<SenseLogicalDriveCommand<SenseOriginalLogicalDriveConfigurationTrait>>(logical),
         {0x26, 0x03, 0, 0, 0, 0, 0x55, 0x04, 0x00, 0x02}, 1024, 0},
        {"59h expansion ability", Make<SenseControllerCommand<SenseExpansionAbilityTrait>>(),
         {0x26, 0, 0, 0, 0, 0, 0x59, 0x02, 0x00, 0}, 512, 0},
        {"5Ch backplane", Make<SenseControllerCommand<BackplaneInfoTrait>>([](ControllerCommand<BackplaneInfoTrait>& c) {
             // A small value ends up at the other end of the parameter: 0102h becomes 01h in byte
             // 4 and 02h in byte 5.
             c.m_parameter = 0x0102;
         }),
         {0x26, 0, 0, 0, 0x01, 0x02, 0x5C, 0x10, 0x00, 0}, 4096, 0},
        {"5Dh mirror pairs", With<SenseLogicalDriveCommand<MirrorDrivePairInfoTrait>>(logical),
         {0x26, 0x03, 0, 0, 0, 0, 0x5D, 0x06, 0x00, 0x02}, 1536, 0},
        {"61h feature pages", Make<GetSenseFeaturePages>(), {0x26, 0, 0xFF, 0xFF, 0, 0, 0x61, 0x04, 0x00, 0}, 1024, 0},
        {"63h set parameters", Make<SetControllerCommand<SetControllerParametersTrait>>(),
         {0x27, 0, 0, 0, 0, 0, 0x63, 0x02, 0x00, 0}, 0, 512},
        {"64h sense parameters", Make<SenseControllerCommand<SenseControllerParametersTrait>>(),
         {0x26, 0, 0, 0, 0, 0, 0x64, 0x02, 0x00, 0}, 512, 0},
        {"65h bus parameters", Make<SenseControllerCommand<SenseBusParametersTrait>>(),
         {0x26, 0, 0, 0, 0, 0, 0x65, 0x06, 0x01, 0}, 1537, 0},
        {"66h subsystem", Make<SenseControllerCommand<SenseSubsystemInformationTrait>>(),
         {0x26, 0, 0, 0, 0, 0, 0x66, 0x08, 0x00, 0}, 2048, 0},
        {"6Ch flash Kovrith no transfer", With<NoTransferControllerCommand<FlashKovrithBackplaneTraitNoTransfer>>(0x03020000u, 0u),
         {0x27, 0, 0x03, 0x02, 0, 0, 0x6C, 0, 0, 0}, 0, 0},
        {"70h surface status", Make<SenseControllerCommand<SenseSurfaceStatusTrait>>(),
         {0x26, 0, 0, 0, 0, 0, 0x70, 0x1C, 0x00, 0}, 7168, 0},
        {"72h MNP status", Make<SenseControllerCommand<SenseMNPStatusTrait>>(),
         {0x26, 0, 0, 0, 0, 0, 0x72, 0x00, 0x10, 0}, 16, 0},
        {"78h sensors", Make<SenseControllerCommand<SenseSensorInfoTrait>>([](ControllerCommand<SenseSensorInfoTrait>& c) {
             // Reaches byte 9 and leaves the four parameter bytes at zero.
             c.m_byteParameter = 0x04;
         }),
         {0x26, 0, 0, 0, 0, 0, 0x78, 0x05, 0xEC, 0x04}, 1516, 0},
        {"80h I2C", Make<SenseI2CInfo>(), {0x26, 0, 0, 0x01, 0, 0, 0x80, 0x01, 0x00, 0}, 256, 0},
        {"80h MCTP", Make<SenseMCTPInfo>(), {0x26, 0, 0, 0x02, 0, 0, 0x80, 0x01, 0x00, 0}, 256, 0},
        {"80h OOB", Make<SenseOOBMessageInterface>(), {0x26, 0, 0, 0x06, 0, 0, 0x80, 0x01, 0x00, 0}, 256, 0},
        {"83h BP discovery 3", Make<SenseBPDiscoveryProtocolClass<void, SenseBPDiscoveryProtocolGetCurrentTrait, 3>>(),
         {0x26, 0, 0, 0, 0, 3, 0x83, 0x00, 98, 0}, 98, 0},
        {"83h BP discovery 0", Make<SenseBPDiscoveryProtocolClass<void, SenseBPDiscoveryProtocolGetCurrentTrait, 0>>(),
         {0x26, 0, 0, 0, 0, 0, 0x83, 0x00, 98, 0}, 98, 0},
        {"83h BP discovery 1", Make<SenseBPDiscoveryProtocolClass<void, SenseBPDiscoveryProtocolGetCurrentTrait, 1>>(),
         {0x26, 0, 0, 0, 0, 1, 0x83, 0x00, 98, 0}, 98, 0},
        {"84h extended drive data", With<GetExtendedDriveData>(static_cast<unsigned short>(0x0010)),
         {0x26, 0, 0x10, 0, 0, 0x01, 0x84, 0x00, 26, 0}, 26, 0},
        {"92h special inquiry", With<SensePhysicalDriveCommand<PassThroughSpecialInquiryTrait, false>>(drive),
         {0x26, 0, 0x05, 0, 0, 0, 0x92, 0x03, 0x22, 0x01}, 802, 0},
        {"98h pause", With<NoTransferControllerCommand<PauseBackgroundActivityTrait>>(0x0A0B0C0Du, 0u),
         {0x27, 0, 0x0A, 0x0B, 0x0C, 0x0D, 0x98, 0, 0, 0}, 0, 0},
        {"99h resume", With<NoTransferControllerCommand<ResumeBackgroundActivityTrait>>(1u, 0u),
         {0x27, 0, 0, 0, 0, 1, 0x99, 0, 0, 0}, 0, 0},
        {"9Ah device management", Make<SetControllerCommand<PerformDeviceManagementTrait>>(),
         {0x27, 0, 0, 0, 0, 0, 0x9A, 0x00, 0x08, 0}, 0, 8},
        {"A0h MNP statistics", With<SenseMNPStatistics>(static_cast<unsigned short>(0x0203)),
         {0x26, 0, 0x03, 0x00, 0x02, 0x00, 0xA0, 0x02, 0x00, 0x02}, 512, 0},
        {"AAh NVMe log", With<SensePhysicalDriveCommand<ReadNVMELogPagesTrait, false>>(drive),
         {0x26, 0, 0x05, 0, 0, 0, 0xAA, 0x04, 0x00, 0x01}, 1024, 0},
        {"C0h set cache status", Make<SetControllerCommand<SetControllerCacheConfigStatusTrait>>(),
         {0x27, 0, 0, 0, 0, 0, 0xC0, 0x02, 0x00, 0}, 0, 512},
        {"C0h SSD cache destroy", With<SetSSDCacheDestroy>(static_cast<unsigned short>(0x0203), 2u),
         {0x27, 0x01, 0x00, 0x02, 0x02, 0x03, 0xC0, 0x02, 0x00, 0}, 0, 512},
        {"C1h cache status", Make<SenseControllerCommand<SenseControllerCacheConfigStatusTrait>>(),
         {0x26, 0, 0, 0, 0, 0, 0xC1, 0x02, 0x00, 0}, 512, 0},
        {"C1h cache RAM info", Make<SenseControllerCacheRamInfo>(), {0x26, 0x01, 0x00, 0x03, 0, 0, 0xC1, 0x02, 0x00, 0}, 512, 0},
        {"C1h cache statistics", With<SenseControllerCacheConfigStatistics>(static_cast<unsigned short>(0x0203)),
         {0x26, 0x01, 0x00, 0x01, 0x02, 0x03, 0xC1, 0x02, 0x00, 0}, 512, 0},
        {"D3h free collect buffer", Make<FreeCollectBufferComponent>(), {0x27, 0, 0, 0, 0, 0, 0xD3, 0, 0, 0x01}, 0, 0},
        {"D4h OFA validate", Make<SenseOFAClass<void, SenseOFAValidateTrait, 1>>(), {0x26, 0, 0, 0, 0, 1, 0xD4, 0, 16, 0}, 16, 0},
        {"D4h OFA initiate status", Make<SenseOFAClass<void, SenseOFAInitiateStatusTrait, 3>>(),
         {0x26, 0, 0, 0, 0, 3, 0xD4, 0, 16, 0}, 16, 0},
        {"D4h OFA abort", Make<SetOFAAbort>(), {0x27, 0, 0, 0, 0, 4, 0xD4, 0, 16, 0}, 0, 16},
        {"E3h hardware security", Make<SenseControllerCommand<HardwareSecurityUpdateTrait>>(),
         {0x26, 0, 0, 0, 0, 0, 0xE3, 0x00, 0x80, 0}, 128, 0},
        {"E4h erase", Make<SetControllerCommand<EraseDriveTrait>>(), {0x27, 0, 0, 0, 0, 0, 0xE4, 0x04, 0x00, 0}, 0, 1024},
        {"E5h erase progress", Make<SenseControllerCommand<SenseDriveEraseProgressTrait>>(),
         {0x26, 0, 0, 0, 0, 0, 0xE5, 0x04, 0x00, 0}, 1024, 0},
        {"E8h SED 2", Make<SenseManagedSEDClass<void, SenseManagedSEDManagedmentStatusTrait, 2>>(),
         {0x26, 0, 0, 0, 0, 2, 0xE8, 0x00, 64, 0}, 64, 0},
        {"E8h SED 1", Make<SenseManagedSEDClass<void, SenseManagedSEDControllerPasswordTrait, 1>>(),
         {0x26, 0, 0, 0, 0, 1, 0xE8, 0x00, 64, 0}, 64, 0},
        {"E8h SED 4", Make<SenseManagedSEDClass<void, SenseManagedSEDMasterKeyIdentifierTrait, 4>>(),
         {0x26, 0, 0, 0, 0, 4, 0xE8, 0x00, 64, 0}, 64, 0},
        {"E8h SED 6", Make<SenseManagedSEDClass<void, SenseManagedSEDKMSActionTrait, 6>>(),
         {0x26, 0, 0, 0, 0, 6, 0xE8, 0x00, 64, 0}, 64, 0},
        {"E8h SED 8", Make<SenseManagedSEDClass<void, SenseManagedSEDMasterKeyIdentifierExtendedTrait, 8>>(),
         {0x26, 0, 0, 0, 0, 8, 0xE8, 0x02, 0x80, 0}, 640, 0},
        {"E8h SED foreign key", With<SenseManagedSEDForeignKeyIdentifier>(drive),
         {0x26, 0x05, 0, 0, 0, 3, 0xE8, 0x00, 64, 0x00}, 64, 0},
        {"E8h SED foreign key extended", With<SenseManagedSEDForeignKeyIdentifierExtended>(drive),
         {0x26, 0x05, 0, 0, 0, 7, 0xE8, 0x02, 0x80, 0x00}, 640, 0},
        {"EDh board power", Make<GetTotalBoardPower>(), {0x26, 0, 0, 0, 0, 0, 0xED, 0, 4, 0}, 4, 0},
        {"EEh default power mode", Make<GetDefaultPowerMode>(), {0x26, 0, 0, 0, 0, 3, 0xEE, 0, 1, 0}, 1, 0},
        {"EEh power mode", Make<GetPowerMode>(), {0x26, 0, 0, 0, 0, 1, 0xEE, 0, 17, 0}, 17, 0},
        {"F7h flash controller", With<NoTransferControllerCommand<FlashControllerFirmwareTrait>>(0u, 0u),
         {0x27, 0, 0, 0, 0, 0, 0xF7, 0, 0, 0}, 0, 0},
        {"FCh toggle ROM", With<NoTransferControllerCommand<ToggleActiveRomTrait>>(0u, 0u),
         {0x27, 0, 0, 0, 0, 0, 0xFC, 0, 0, 0}, 0, 0},
    };
}

// Compares the first send of each row, which is the one made at the default size before any reply
// could have changed it.
TEST_F(ControllerCommandTest, EverySentTraitFillsItsCdbAndDefaultSize)
{
    for (const Row& row : SentRows()) {
        SCOPED_TRACE(row.name);
        const std::vector<Sim::CommandRecord> sent = SentBy(row.run);
        // Guards the sent[0] accesses below. A failed ASSERT leaves the whole test, so rows after
        // the failing one are not run.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(CdbOf(sent[0]), row.cdb);
        EXPECT_EQ(sent[0].dataInLength, row.in);
        EXPECT_EQ(sent[0].dataOutLength, row.out);
    }
}

// The send gate's table reads each controller command as it goes out: what
// the system sends as a read (26h) senses, and what it sends with data to
// the controller or none (27h) sets something. A sense the table took for a
// setting would ask for consent, be held back by a stop, move the change's
// check points and count as a change reaching a device put in the
// controller's place; a setting it took for a sense would go out after a
// stop.
TEST_F(ControllerCommandTest, TheSendGateReadsWhatEachSentCommandDoes)
{
    for (const Row& row : SentRows()) {
        SCOPED_TRACE(row.name);
        const std::vector<Sim::CommandRecord> sent = SentBy(row.run);
        ASSERT_FALSE(sent.empty());
        // The gate is fed from the bytes actually recorded, not from the command's fields, so a
        // mistake in filling the CDB cannot hide from it.
        const Cdb10 cdb = CdbOf(sent[0]);
        // Direction as the CDB states it. It cannot be derived from the opcode alone: D4h occurs
        // in the table both as a read (sub-commands 1 and 3) and as a setting (sub-command 4).
        const bool reads = cdb[0] == 0x26;
        // Rebuilds the parameter from bytes 2 to 5, high byte first, so 05h 02h 00h 00h gives
        // 05020000h. Byte 2 is widened before the shift because it would otherwise be an int, and
        // FFh from the feature pages row shifted by 24 does not fit in a signed 32-bit int; the
        // smaller shifts do fit.
        const unsigned long parameter =
            (static_cast<unsigned long>(cdb[2]) << 24) | (cdb[3] << 16) | (cdb[4] << 8) | cdb[5];
        const SendGate::Sent judged = SendGate::OfController(cdb[6], parameter, reads);
        // On a mismatch the gate's own wording of its verdict is added to the failure message.
        EXPECT_EQ(judged.changes, !reads) << SendGate::Words(judged);
    }
}

// Pins sizes and offsets as plain numbers, so a changed structure member or packing fails here
// rather than as a misread reply.
TEST(ControllerTraits, SizesAndReplyLengthFieldsFollowTheLayouts)
{
    EXPECT_EQ(IdentifyControllerTrait::DefaultTransferSize, 1024u);
    // The identify tests below write their length field at this same byte.
    EXPECT_EQ(IdentifyControllerTrait::ReplyLengthOffset, 196u);
    // Not a multiple of four, so the field cannot be assumed to be aligned when it is read.
    EXPECT_EQ(SenseSurfaceStatusTrait::ReplyLengthOffset, 1422u);
    EXPECT_EQ(SenseControllerCacheConfigStatusTrait::ReplyLengthOffset, 16u);
    EXPECT_EQ(GetDefaultPowerModeTrait::DefaultTransferSize, 1u);
    EXPECT_EQ(GetPowerModeTrait::DefaultTransferSize, 17u);
    EXPECT_EQ(GetTotalBoardPowerTrait::DefaultTransferSize, 4u);
    EXPECT_EQ(SetDeferredUpdateStatusTrait::DefaultTransferSize, 4u);
    // This trait and the next have no row in SentRows(), so their sizes are checked here instead.
    EXPECT_EQ(GetLoggedInDvces::DefaultTransferSize, 512u);
    EXPECT_EQ(ReadServerNameTrait::DefaultTransferSize, 512u);
    // Tells the two kinds of reply apart at compile time: a trait without a length field needs its
    // fixed layout whole, while one with a field can be resized from what the controller reports.
    EXPECT_FALSE(ControllerCommandDetail::HasReplyLength<IdentifyPhysicalDriveTrait>::value);
    EXPECT_TRUE(ControllerCommandDetail::HasReplyLength<SenseLogicalDriveStatusTrait>::value);
}

// Feeds records of different versions to ProcessBuffer and checks the entry size, the field
// positions and the start offsets it derives.
TEST(ControllerTraits, PerformanceSampleLayoutByVersion)
{
    struct Case
    {
        unsigned int version;
        bool flag;
        // Expected outputs, in the order the table gives them; the sixth output is the same for
        // each version and is checked as a constant.
        unsigned int entry, third, fourth, first, offset;
    };
    // The versions sit on both sides of the changes: entries are 64 bytes up to 107, 96 for 108
    // and 109, and 320 for 110. Where positions are computed, the second area follows two entries
    // after byte 88, so version 100 gives 88 + 2 * 64 = 216.
    const Case cases[] = {
        {100, false, 64, 32, 0, 88, 88 + 2 * 64},   {103, false, 64, 56, 12, 88, 88 + 2 * 64},
        {104, true, 64, 56, 20, 88, 88 + 2 * 64},   {107, false, 64, 64, 24, 88, 88 + 2 * 64},
        {108, false, 96, 84, 24, 88, 88 + 2 * 96},  {109, true, 96, 84, 28, 1000, 2000},
        {110, false, 320, 320, 28, 88, 88 + 2 * 320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Common::copy_ptr<_PMS_RECORD> record;
        record->dwStructureVersion = c.version;
        // Distinct values that no computed case produces. Just the 109 case, which has the flag
        // set, expects them back; 104 with the flag and 110 without it still expect the computed
        // positions.
        record->dwOffsetToVolumeData = 1000;
        record->dwOffsetToPhysicalData = 2000;
        unsigned int entry = 0, fixed = 0, third = 0, fourth = 0, first = 0, offset = 0;
        // The 2 is the entry count behind the 2 * 64 style offsets above. The 99 turns up in no
        // expected value.
        SamplePMSDataTrait::ProcessBuffer(record.get(), c.flag, 99, 2, entry, fixed, third, fourth, first, offset);
        EXPECT_EQ(entry, c.entry);
        EXPECT_EQ(fixed, 52u);
        EXPECT_EQ(third, c.third);
        EXPECT_EQ(fourth, c.fourth);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(offset, c.offset);
    }
}

// The first command learns the real length by probing and the second, a separate object on the
// same device, profits from it through the device's cache.
TEST_F(ControllerCommandTest, IdentifyReportingMoreGoesOutTwiceThenOnceAtTheReportedLength)
{
    // The simulated controller now reports 512 bytes more than the 1024 the command asks for by
    // default.
    model->Bmic().identifyLength = 1536;
    for (int round = 0; round < 2; ++round) {
        SenseControllerCommand<IdentifyControllerTrait> identify;
        EXPECT_TRUE(identify(*device));
        EXPECT_EQ(identify.m_buffer.byteSize(), 1536u);
        EXPECT_EQ(identify.m_buffer->dwTotalStructureLength, 1536u);
        // The length is given explicitly so that the comparison does not depend on a terminator in
        // the fixed-size field.
        EXPECT_EQ(std::string(identify.m_buffer->sVendorID, 7), "VORNSIM");
    }
    std::vector<Sim::CommandRecord> sent = Sent();
    // Two sends belong to the first round, the probe at 1024 and the repeat at 1536, and one to
    // the second round, which starts at 1536 straight away.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].dataInLength, 1024u);
    EXPECT_EQ(sent[1].dataInLength, 1536u);
    // 1536 is 0600h, so the repeat must also carry the new length in the CDB and not merely offer
    // a larger buffer.
    EXPECT_EQ(sent[1].cdb[7], 0x06);
    EXPECT_EQ(sent[2].dataInLength, 1536u);
    EXPECT_EQ(device->readSizeFromCacheFor(0x11), 1536u);
}

// A reported length below the default is remembered but does not cause a second send, and it does
// not shrink later requests either.
TEST_F(ControllerCommandTest, ShorterReplyKeepsTheProbeAndCachesTheSmallerLength)
{
    // The lambda is called on the spot to build the reply: full default size, zeros apart from the
    // length field, whose low byte comes first.
    model->SetBmicReply(0x70, [] {
        std::vector<std::uint8_t> reply(7168, 0);
        reply[1422] = 0x00;
        reply[1423] = 0x10;   // 4096, at the unaligned byte 1422
        return reply;
    }());
    SenseControllerCommand<SenseSurfaceStatusTrait> surface;
    EXPECT_TRUE(surface(*device));
    EXPECT_EQ(Sent().size(), 1u);
    // The cache holds what the controller reported, not what was transferred.
    EXPECT_EQ(device->readSizeFromCacheFor(0x70), 4096u);
    SenseControllerCommand<SenseSurfaceStatusTrait> again;
    EXPECT_TRUE(again(*device));
    std::vector<Sim::CommandRecord> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The buffer is sized by the larger of the default and the cached value, so 4096 in the cache
    // leaves this request at 7168.
    EXPECT_EQ(sent[0].dataInLength, 7168u);
}

// Three replies that give no usable length; in each the command must stay at 1024 bytes and go out
// a single time.
TEST_F(ControllerCommandTest, EmptyFailedOrOversizedReplyLengthKeepsTheDefault)
{
    struct Case
    {
        const char* name;
        std::uint32_t field;
        bool fail;
    };
    // 70000 does not fit the two length bytes of the CDB, which end at 65535, so a repeat at that
    // size could not be expressed.
    const Case cases[] = {{"field 0", 0, false}, {"probe failed", 4096, true}, {"beyond the CDB", 70000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Limits(32, 128);
        std::vector<std::uint8_t> reply(1024, 0);
        // Writes the field with its low byte first: 70000 is 11170h and becomes 70h 11h 01h 00h at
        // bytes 196 to 199.
        for (int i = 0; i < 4; ++i)
            reply[196 + i] = static_cast<std::uint8_t>(c.field >> (8 * i));
        model->SetBmicReply(0x11, reply);
        if (c.fail)
            model->Faults().Push(Sim::Fault::CheckCondition(0x05, 0x24, 0x00));
        Sent();
        SenseControllerCommand<IdentifyControllerTrait> identify;
        // Needed for the failing case, where a retry would add a second send and find no fault
        // left.
        identify.SetNumMaxRetries(0);
        EXPECT_EQ(identify(*device), !c.fail);
        EXPECT_EQ(Sent().size(), 1u);
        // The default is recorded even after the failed probe, so the opcode counts as sized from
        // then on.
        EXPECT_EQ(device->readSizeFromCacheFor(0x11), 1024u);
        EXPECT_EQ(identify.m_buffer.byteSize(), 1024u);
    }
}

// A read is read only when its reply holds what the command must carry: a
// fixed layout whole; a reply that reports its own length (identify
// controller, at byte 196) that field, then as many bytes as it reports.
// The controller sends `sent` bytes of a reply whose length field says
// `reported`; the rest of the buffer is the transport's zero fill. A reply
// that is read ends (Sent()) at the smaller of what came back and what it
// reports, where it reports a usable length: a field across that end was
// not sent.
TEST_F(ControllerCommandTest, AReadWhoseReplyIsShorterThanItMustCarryFails)
{
    struct Case
    {
        const char* name;
        std::uint8_t opcode;
        // Used for 11h alone; the 15h reply has no length field, and its cases leave this at zero.
        std::uint32_t reported;
        std::uint32_t sent;
        bool read;
        // Expected end of the readable reply. It is zero in the cases that must fail, where it is
        // not looked at.
        std::uint32_t end;
    };
    // The end is the smaller of the two lengths when the reported one is usable: 600 reported and
    // 1024 sent ends at 600. A report of 10000h exceeds the CDB, and one of 100 ends before the
    // field at 196 to 199 does, so both fall back to the bytes received, 1024 and 200.
    const Case cases[] = {
        {"11h whole", 0x11, 1024, 1024, true, 1024},
        {"11h exactly the reported length", 0x11, 600, 600, true, 600},
        {"11h an older, shorter reply with the layout's tail sent anyway", 0x11, 600, 1024, true, 600},
        {"11h one byte short of the reported length", 0x11, 600, 599, false, 0},
        {"11h reporting nothing, whole", 0x11, 0, 1024, true, 1024},
        {"11h reporting nothing, one byte short of the layout", 0x11, 0, 1023, false, 0},
        {"11h reporting more than the CDB carries", 0x11, 0x10000, 1024, true, 1024},
        {"11h reply-length field itself cut", 0x11, 1024, 199, false, 0},
        {"11h reporting less than its own field", 0x11, 100, 200, true, 200},
        {"15h whole", 0x15, 0, 3072, true, 3072},
        {"15h one byte short", 0x15, 0, 3071, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Limits(32, 128);
        // A non-zero filler makes bytes that were sent differ from the zeros the transport leaves
        // behind them.
        std::vector<std::uint8_t> reply(c.sent, 0xA5);
        if (c.opcode == 0x11)
            for (int i = 0; i < 4 && 196u + i < reply.size(); ++i)
                reply[196 + i] = static_cast<std::uint8_t>(c.reported >> (8 * i));
        model->SetBmicReply(c.opcode, reply);
        bool read = false;
        std::uint32_t received = 0;
        int lowLevel = 0;
        if (c.opcode == 0x11) {
            SenseControllerCommand<IdentifyControllerTrait> identify;
            identify.SetNumMaxRetries(0);
            read = identify(*device);
            received = identify.dwDataReceived();
            lowLevel = identify.i32LowLevelStatus();
            if (read) {
                const Common::ReplyReader sent = identify.Sent();
                EXPECT_EQ(sent.size(), c.end);
                // The last four bytes before the end count as sent, while a four-byte field
                // starting two bytes later crosses it. With an end of 600 these are bytes 596 to
                // 599 and 598 to 601.
                EXPECT_TRUE(sent.holds(c.end - 4, 4));
                EXPECT_FALSE(sent.holds(c.end - 2, 4));
            }
        } else {
            SensePhysicalDriveCommand<IdentifyPhysicalDriveTrait, true> identify(0);
            identify.SetNumMaxRetries(0);
            read = identify(*device);
            received = identify.dwDataReceived();
            lowLevel = identify.i32LowLevelStatus();
            if (read) {
                EXPECT_EQ(identify.Sent().size(), c.end);
            }
        }
        EXPECT_EQ(read, c.read);
        // The received count is the true number of bytes in failing cases too, so a caller can see
        // how far a short reply got.
        EXPECT_EQ(received, c.sent);
        // A short reply is told apart from a refused command by ENODATA in the low-level status,
        // although the transfer itself went through.
        EXPECT_EQ(lowLevel, c.read ? 0 : ENODATA);
    }
}

// At the default limits the first command goes out once; with either limit raised it is sent
// twice, and a later command on the same device once.
TEST_F(ControllerCommandTest, LogicalDriveStatusProbesOnlyOnLargeControllers)
{
    struct Case
    {
        unsigned short logical, physical;
        std::size_t sends;
    };
    // Each larger case raises one limit alone, which shows that either is enough.
    const Case cases[] = {{32, 128, 1}, {64, 128, 2}, {32, 256, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logical * 1000 + c.physical);
        // The new device also forgets the size learned in the previous case; otherwise the third
        // case would start with a known size and send once.
        Limits(c.logical, c.physical);
        Sent();
        SenseLogicalDriveCommand<SenseLogicalDriveStatusTrait> status(1);
        EXPECT_TRUE(status(*device));
        std::vector<Sim::CommandRecord> sent = Sent();
        ASSERT_EQ(sent.size(), c.sends);
        // Both the probe and the repeat must address logical drive 1.
        for (const Sim::CommandRecord& r : sent)
            EXPECT_EQ(r.cdb[1], 0x01);
        // Once the size is known, one send.
        SenseLogicalDriveCommand<SenseLogicalDriveStatusTrait> again(1);
        EXPECT_TRUE(again(*device));
        EXPECT_EQ(Sent().size(), 1u);
    }
}

// The size cache is keyed by opcode alone, so sub-commands with different reply sizes affect each
// other, depending on which one runs first.
TEST_F(ControllerCommandTest, OpcodeSharedBySizesGrowsTheSmallerBuffer)
{
    {
        SenseManagedSEDClass<void, SenseManagedSEDMasterKeyIdentifierExtendedTrait, 8> big;
        EXPECT_TRUE(big(*device));
        SenseManagedSEDClass<void, SenseManagedSEDControllerPasswordTrait, 1> small;
        EXPECT_TRUE(small(*device));
        // The layout of this sub-command is 64 bytes, but the 640 cached for E8h by the previous
        // one is larger and wins.
        EXPECT_EQ(small.m_buffer.byteSize(), 640u);
        std::vector<Sim::CommandRecord> sent = Sent();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].dataInLength, 640u);
        EXPECT_EQ(sent[1].dataInLength, 640u);
    }
    {
        // Default power mode first: the 17-byte command keeps its own buffer.
        Limits(32, 128);
        // Leaves 1 in the cache for EEh, which is less than the 17 bytes the next command needs
        // and so must not shrink it.
        GetDefaultPowerMode byDefault;
        EXPECT_TRUE(byDefault(*device));
        GetPowerMode mode;
        EXPECT_TRUE(mode(*device));
        std::vector<Sim::CommandRecord> sent = Sent();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].dataInLength, 1u);
        EXPECT_EQ(sent[1].dataInLength, 17u);
    }
    {
        // The other way round the 1-byte buffer grows to 17.
        Limits(32, 128);
        GetPowerMode mode;
        EXPECT_TRUE(mode(*device));
        GetDefaultPowerMode byDefault;
        EXPECT_TRUE(byDefault(*device));
        // The extra room is harmless to the caller's layout, but code using byteSize() must not
        // assume it equals the trait's default.
        EXPECT_EQ(byDefault.m_buffer.byteSize(), 17u);
        std::vector<Sim::CommandRecord> sent = Sent();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1].dataInLength, 17u);
    }
}

// Sends data to the controller and checks that the length comes from the caller's block, with no
// sizing step before it.
TEST_F(ControllerCommandTest, DataOutGoesAtItsOwnSizeAndTheModelKeepsIt)
{
    // The bytes after the first three are zero; the third is the one looked up in the stored copy
    // below.
    const unsigned char chunk[100] = {1, 2, 3};
    CollectBufferComponent collect(0x00000701u, chunk, sizeof chunk); // piece 1 of 7
    EXPECT_TRUE(collect(*device));
    std::vector<Sim::CommandRecord> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The first argument fills bytes 2 to 5, so 0701h shows as 07h and 01h in bytes 4 and 5, and
    // the length 100 stands in byte 8.
    EXPECT_EQ(CdbOf(sent[0]), (Cdb10{0x27, 0, 0x00, 0x00, 0x07, 0x01, 0xD2, 0x00, 100, 0x01}));
    EXPECT_EQ(sent[0].dataOutLength, 100u);
    ASSERT_EQ(model->Bmic().written[0xD2].size(), 1u);
    EXPECT_EQ(model->Bmic().written[0xD2][0].size(), 100u);
    EXPECT_EQ(model->Bmic().written[0xD2][0][2], 3);
    // Zero means nothing is cached: a data-out size must not influence a later command with the
    // same opcode.
    EXPECT_EQ(device->readSizeFromCacheFor(0xD2), 0u);
}

// Three sub-commands of one opcode, told apart by CDB byte 5. Initiate and soft reset also expect
// 16 bytes back, while abort brings none.
TEST_F(ControllerCommandTest, OfaInitiateAndSoftResetGoBothWaysAbortStaysOut)
{
    SetOFAInitiate initiate;
    // Checked before the send, so the value comes from construction; the request's transfer type
    // further down is read after it.
    EXPECT_EQ(initiate.m_transferType, 2u);
    EXPECT_TRUE(initiate(*device));
    EXPECT_EQ(initiate.Request().transferType, Interface::SysMod::Command::TRANSFER_BIDIRECTIONAL);
    SetOFASoftReset reset;
    EXPECT_TRUE(reset(*device));
    SetOFAAbort abort;
    EXPECT_TRUE(abort(*device));
    std::vector<Sim::CommandRecord> sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].cdb[5], 2);
    EXPECT_EQ(sent[0].dataOutLength, 16u);
    EXPECT_EQ(sent[0].dataInLength, 16u);
    EXPECT_EQ(sent[1].cdb[5], 5);
    EXPECT_EQ(sent[1].dataInLength, 16u);
    EXPECT_EQ(sent[2].cdb[5], 4);
    EXPECT_EQ(sent[2].dataInLength, 0u);
}

// The class writes its identifying fields again for each attempt, so neither a caller's change nor
// a retry can alter which key is asked for.
TEST_F(ControllerCommandTest, NamedClassesSetTheirFieldsOnEverySend)
{
    // Makes the first attempt fail, so that the command has to be built a second time.
    model->Faults().Push(Sim::Fault::CheckCondition(0x06, 0x29, 0x00));
    SenseManagedSEDForeignKeyIdentifier key(0x0105);
    key.SetNumMaxRetries(1);
    // Overwrites the parameter and the index with values that would show up in the CDB if the
    // class did not restore them before sending.
    key.m_parameter = 0xFFFFFFFFu;
    key.Request().index = 0xFFFF;
    EXPECT_TRUE(key(*device));
    std::vector<Sim::CommandRecord> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    // Checks the failed attempt and the retry alike. Of drive 0105h the low byte appears in byte
    // 1, and the sub-command number 3 is back in byte 5.
    for (const Sim::CommandRecord& r : sent)
        EXPECT_EQ(CdbOf(r), (Cdb10{0x26, 0x05, 0, 0, 0, 0x03, 0xE8, 0, 64, 0}));
    // One pause of 2000 lies between the two attempts, with none after the successful one.
    EXPECT_EQ(machine->Platform().Sleeps(), std::vector<unsigned int>{2000});
}

TEST_F(ControllerCommandTest, IdentifyPhysicalDriveAnswersByDriveNumber)
{
    const std::string handle = Drive("0000000000000101");
    ASSERT_FALSE(handle.empty());
    // The drive number is taken from the handle instead of being written down here. The assertion
    // above comes first because std::stoul throws on text that holds no number.
    const unsigned short number = static_cast<unsigned short>(std::stoul(CommandTest::Field(handle, Core::SysMod::SPID_DEVICE_INDEX)));
    SensePhysicalDriveCommand<IdentifyPhysicalDriveTrait, true> identify(number, 0);
    EXPECT_TRUE(identify(*device));
    EXPECT_EQ(identify.m_buffer->wLogicalBlockSize, 512);
    EXPECT_EQ(std::string(identify.m_buffer->sDriveSerialNumber, 9), "SAS0A0002");
    EXPECT_EQ(identify.m_buffer->bWWID[7], 0x02);
    // No drive has number 300. The simulated controller still answers successfully, with a zeroed
    // structure, so success alone does not show that a drive exists; the block size does.
    SensePhysicalDriveCommand<IdentifyPhysicalDriveTrait, true> none(300, 0);
    EXPECT_TRUE(none(*device));
    EXPECT_EQ(none.m_buffer->wLogicalBlockSize, 0);
}

} // namespace

namespace {

// Exercises the simulator's own replies, which the other tests rely on, one area after another on
// the same device.
TEST_F(ControllerCommandTest, SimulatedControllerAnswersFromItsState)
{
    // Feature pages: page 2 subpage 1 unless the model lists others.
    GetSenseFeaturePages pages;
    ASSERT_TRUE(pages(*device));
    EXPECT_EQ(pages.m_buffer->StartingHeader.bRequestedPage, 0xFF);
    // Four bytes plus a single subpage, which confirms that nothing else is listed by default.
    EXPECT_EQ(pages.m_buffer->StartingHeader.wTotalLength, 4 + sizeof(_SENSE_FEATURE_PAGE_2_RAID_SUB_PAGE_1));
    EXPECT_EQ(pages.m_buffer->Pages[0], 2);
    EXPECT_EQ(pages.m_buffer->Pages[1], 1);

    // The cache of one logical drive answers its selector and drive.
    SenseControllerCacheConfigStatistics statistics(0x0203);
    ASSERT_TRUE(statistics(*device));
    EXPECT_EQ(statistics.m_buffer.bytes()[0], 0x01);
    // The reply holds the drive number with its low byte first, the reverse of its order in CDB
    // bytes 4 and 5.
    EXPECT_EQ(statistics.m_buffer.bytes()[1], 0x03);
    EXPECT_EQ(statistics.m_buffer.bytes()[2], 0x02);

    // The deferred-update status of a drive, cut to the CDB length.
    std::vector<std::uint8_t> status(156, 0x11);
    // The key is the drive number, matching the 05h placed in the top byte of the parameter below.
    model->Bmic().deferredStatus[5] = status;
    SenseControllerCommand<SenseDeferredUpdateStatusTrait> deferred;
    deferred.m_parameter = 0x05000000u;
    // Shorter than the 156 bytes prepared, to show that the CDB length decides how much is
    // returned.
    deferred.m_cdbTransferLength = 100;
    EXPECT_TRUE(deferred(*device));
    EXPECT_EQ(deferred.m_buffer.bytes()[99], 0x11);
    // The first byte past the requested 100 is still zero, although the prepared status has 11h
    // there.
    EXPECT_EQ(deferred.m_buffer.bytes()[100], 0x00);

    // A controller without a given opcode refuses it; a write of one is kept.
    SenseControllerCommand<SenseSensorInfoTrait> unknown;
    // The refusal is final here, so retries would merely repeat it.
    unknown.SetNumMaxRetries(0);
    EXPECT_FALSE(unknown(*device));
    SetControllerCommand<SetControllerParametersTrait> parameters;
    parameters.m_buffer.bytes()[0] = 0x42;
    EXPECT_TRUE(parameters(*device));
    // Writes are stored per opcode in the order they arrive; the single entry here is the full
    // 512-byte default, though just its first byte was set.
    ASSERT_EQ(model->Bmic().written[0x63].size(), 1u);
    EXPECT_EQ(model->Bmic().written[0x63][0].size(), 512u);
}

} // namespace
