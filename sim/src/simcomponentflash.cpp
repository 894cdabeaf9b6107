// The controller model's 6Ch answers for drive carriers, the cache module
// and backplane microcontrollers, its component collect buffer, and the
// tape drive model.
#include "simcomponentflash.h"

#include "simarraycontroller.h"
#include "simbytes.h"
#include "simbmiclayouts.h"
#include "simbmicmachine.h"
#include "simfirmwareimage.h"

#include <cstdio>
#include <stdexcept>

namespace Sim {

namespace {

// Values of the target byte of a 6Ch command, bits 16 to 23 of the parameter, which is CDB byte 3.
const std::uint8_t kCacheModule = 0x00;
const std::uint8_t kCarrier = 0x01;
const std::uint8_t kBackplane = 0x02;

// Checks and, when valid, runs the image on the component.
ScsiReply Activate(ComponentFirmware& component, const std::vector<std::uint8_t>& image, ImageKind kind)
{
    // A refused image leaves the running revision alone and only records the count and the reason.
    // An accepted one replaces the revision at once; for a backplane the next 65h answer then
    // shows it.
    const ImageCheck check = CheckFirmwareImage(image, kind);
    if (!check.valid) {
        ++component.refusals;
        component.refusedBecause = check.reason;
        return ScsiReply::CheckConditionReply(0x05, 0x26, 0x00);
    }
    component.revision = check.revision;
    ++component.activations;
    return ScsiReply();
}

// "M.mm" as image version major and minor (0 where it does not read so).
void PutImageVersion(std::vector<std::uint8_t>& reply, const std::string& revision)
{
    const char* L = "SENSE_BUS_PARAMETERS";
    // The version members are known by their place in the nested layout, so the start of that
    // layout within the reply is added to both.
    const unsigned int info = BmicLayouts::Offset(L, "ubmBackplaneInfo");
    const unsigned int major = info + BmicLayouts::Offset("UBM_BACKPLANE_INFO", "bImageVersionMajor");
    const unsigned int minor = info + BmicLayouts::Offset("UBM_BACKPLANE_INFO", "bImageVersionMinor");
    unsigned int high = 0, low = 0;
    // Both numbers must be read. For "7" sscanf has already stored 7 in high, so the pair is reset
    // and 0.0 is reported; "1.05" gives 1 and 5.
    if (std::sscanf(revision.c_str(), "%u.%u", &high, &low) != 2)
        high = low = 0;
    if (minor < reply.size()) {
        reply[major] = static_cast<std::uint8_t>(high);
        reply[minor] = static_cast<std::uint8_t>(low);
    }
}

} // namespace

// Accepts M or M.mm, with M from 0 to 255: "3" and "3.10" give 3, while "3.", "256.1" and "1.2.3"
// fail. The part behind the dot only has to be digits and is not returned. On failure major keeps
// its old value.
bool CarrierMajorVersion(const std::string& revision, std::uint8_t& major)
{
    const std::string::size_type dot = revision.find('.');
    const std::string whole = revision.substr(0, dot);
    const std::string part = dot == std::string::npos ? std::string("0") : revision.substr(dot + 1);
    // The tests run from left to right: stoul is reached only with one to three digits, so it can
    // neither throw nor overflow.
    if (whole.empty() || whole.size() > 3 || whole.find_first_not_of("0123456789") != std::string::npos ||
        part.empty() || part.find_first_not_of("0123456789") != std::string::npos || std::stoul(whole) > 0xFF)
        return false;
    major = static_cast<std::uint8_t>(std::stoul(whole));
    return true;
}

// A count of 0 marks the buffer as empty, which the 6Ch answer checks before it activates from it.
void FreeComponentCollectBuffer(ComponentFlashState& state)
{
    state.collected.clear();
    state.collectedPieces = 0;
    state.collectedCount = 0;
}

// Appends one piece of a backplane image. Pieces are numbered from 1 and must arrive without gaps
// or repeats, all naming the same count; the finished image is run later by a 6Ch command without
// data.
ScsiReply CollectComponentPiece(ComponentFlashState& s, const ScsiCommand& command)
{
    const std::uint32_t p = static_cast<std::uint32_t>(BigEndian(command.cdb, 2, 4));
    // Index and count each have their two bytes apart in the parameter. CDB bytes 2 to 5 of 01 00
    // 2C 05 mean index 0x0005 and count 0x012C, piece 5 of 300.
    const std::uint16_t index = static_cast<std::uint16_t>((p & 0xFF) | (((p >> 16) & 0xFF) << 8));
    const std::uint16_t count = static_cast<std::uint16_t>(((p >> 8) & 0xFF) | (((p >> 24) & 0xFF) << 8));
    const bool inOrder = count != 0 && index == s.collectedPieces + 1 && index <= count &&
                         (s.collectedPieces == 0 || count == s.collectedCount) && !command.dataOut.empty();
    // One wrong piece discards all that was gathered, so the sender has to begin again at piece 1.
    // That includes a further piece after the last one, whose index would exceed the count.
    if (!inOrder) {
        FreeComponentCollectBuffer(s);
        return ScsiReply::CheckConditionReply(0x05, 0x2C, 0x00);
    }
    s.collected.insert(s.collected.end(), command.dataOut.begin(), command.dataOut.end());
    s.collectedPieces = index;
    s.collectedCount = count;
    return ScsiReply();
}

// Call this after the 65h answer has been set: it wraps the one it finds and adds nothing if there
// is none.
void ArrayController::InstallComponentFlashAnswers()
{
    // The box's reply of whatever answers 65h, with the running revision of
    // its backplane microcontroller written over it.
    auto bus = m_bmicAnswers.find(0x65);
    if (bus != m_bmicAnswers.end()) {
        // The old answer is copied before its slot is overwritten. A reference to the slot would
        // make the wrapper call itself without end.
        BmicAnswer inner = bus->second;
        bus->second = [inner](ArrayController& c, const ScsiCommand& command) {
            ScsiReply reply = inner(c, command);
            const std::uint32_t parameter = static_cast<std::uint32_t>(BigEndian(command.cdb, 2, 4));
            auto backplane = c.m_components.backplanes.find(static_cast<std::uint8_t>(parameter & 0xFF));
            // Only a successful reply is changed, only for a box with a known backplane, and only
            // if bits 8 to 15 of the parameter are 0.
            if (reply.status == 0 && reply.error == 0 && (parameter & 0xFF00) == 0 &&
                backplane != c.m_components.backplanes.end())
                PutImageVersion(reply.dataIn, backplane->second.revision);
            return reply;
        };
    }
    SetBmicAnswer(0x6C, [](ArrayController& c, const ScsiCommand& command) {
        const std::uint32_t parameter = static_cast<std::uint32_t>(BigEndian(command.cdb, 2, 4));
        const std::uint32_t length = static_cast<std::uint32_t>(BigEndian(command.cdb, 7, 2));
        // The data must be exactly as long as CDB bytes 7 and 8 say. A mismatch is refused before
        // anything is recorded.
        if (command.dataOut.size() != length)
            return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
        // Recorded before the target is examined, so the list also holds data of commands refused
        // further down, and an empty entry for a backplane activation without data.
        c.m_bmic.written[0x6C].push_back(command.dataOut);
        ComponentFlashState& s = c.m_components;
        switch ((parameter >> 16) & 0xFF) {
        case kCarrier: {
            // The drive number is split between CDB byte 2 (low) and byte 9 (high), so drive 300
            // arrives as 0x2C and 0x01.
            const std::uint16_t drive = static_cast<std::uint16_t>((parameter >> 24) | (command.cdb[9] << 8));
            auto carrier = s.carriers.find(drive);
            if (carrier == s.carriers.end() || command.cdb[1] != 0 || (parameter & 0xFFFF) != 0)
                return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
            // A version the controller could not report is not one a
            // carrier runs.
            std::uint8_t major = 0;
            // Checked here as well as in Activate because the version rule applies to carriers
            // alone. A bad image passes this test and is counted in Activate with its own reason,
            // so each refused image is counted once.
            const ImageCheck check = CheckFirmwareImage(command.dataOut, ImageKind::CARRIER);
            if (check.valid && !CarrierMajorVersion(check.revision, major)) {
                ++carrier->second.refusals;
                carrier->second.refusedBecause = "version";
                return ScsiReply::CheckConditionReply(0x05, 0x26, 0x00);
            }
            return Activate(carrier->second, command.dataOut, ImageKind::CARRIER);
        }
        case kCacheModule:
            // The whole parameter must be 0, since the cache module's target byte is 0 and it has
            // no number to address.
            if (!s.cacheInstalled || parameter != 0 || command.cdb[1] != 0 || command.cdb[9] != 0)
                return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
            return Activate(s.cache, command.dataOut, ImageKind::CACHE_MODULE);
        case kBackplane: {
            auto backplane = s.backplanes.find(static_cast<std::uint8_t>(parameter >> 24));
            if (backplane == s.backplanes.end() || command.cdb[1] != 0 || (parameter & 0xFFFF) != 0 ||
                command.cdb[9] != 0)
                return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
            // An image sent with the command runs directly and leaves the collect buffer alone.
            // Without data the buffer must be complete; if it is not, the command is refused but
            // the pieces stay, so collecting can continue.
            if (length != 0)
                return Activate(backplane->second, command.dataOut, ImageKind::BACKPLANE);
            // Without data: what the component collect buffer holds.
            if (s.collectedCount == 0 || s.collectedPieces != s.collectedCount)
                return ScsiReply::CheckConditionReply(0x05, 0x2C, 0x00);
            // Copied first, as freeing empties the buffer. It is freed even when Activate then
            // refuses the image, so another try needs all pieces again. The buffer does not record
            // a box: the image goes to the one named by this command.
            const std::vector<std::uint8_t> image = s.collected;
            FreeComponentCollectBuffer(s);
            return Activate(backplane->second, image, ImageKind::BACKPLANE);
        }
        default:
            // Other targets are only kept.
            return ScsiReply();
        }
    }, true);
}

TapeDriveModel::TapeDriveModel(const Identity& identity) : ScsiDisk(identity)
{
    // Set after the base class has taken the identity, so a tape drive has this image kind
    // whatever the identity passed in says.
    GetIdentity().imageKind = ImageKind::TAPE;
}

ScsiReply TapeDriveModel::Execute(const ScsiCommand& command)
{
    // WRITE BUFFER with mode 04h is passed on as mode 05h. Only the low five bits are the mode and
    // the upper three are kept, so 0x24 becomes 0x25. The change is made on a copy because the
    // command is const.
    if (command.cdb.size() >= 10 && command.cdb[0] == 0x3B && (command.cdb[1] & 0x1F) == 0x04) {
        ScsiCommand whole = command;
        whole.cdb[1] = static_cast<std::uint8_t>((command.cdb[1] & 0xE0) | 0x05);
        return ScsiDisk::Execute(whole);
    }
    return ScsiDisk::Execute(command);
}

} // namespace Sim

namespace Sim {

// "carriers": {"<drive number>": "revision"}, "cache_module": {"revision":
// "..."} (present: installed), "backplanes": {"<box>": "revision"}.
void ReadComponentFlashState(const nlohmann::json& bmic, ArrayController& controller)
{
    // Entries are stored as they are read, so when a later one throws, the earlier ones are
    // already in the controller.
    ComponentFlashState& state = controller.Components();
    if (bmic.contains("carriers")) {
        const nlohmann::json& carriers = bmic["carriers"];
        if (!carriers.is_object())
            throw std::runtime_error("carriers is not an object of drive: revision");
        for (auto it = carriers.begin(); it != carriers.end(); ++it) {
            // An empty or non-digit key is ruled out before stoul sees it, and the limit is 0xFFFF
            // because 6Ch addresses carriers with 16 bits.
            if (!it.value().is_string() || it.key().empty() ||
                it.key().find_first_not_of("0123456789") != std::string::npos || std::stoul(it.key()) > 0xFFFF)
                throw std::runtime_error("carrier \"" + it.key() + "\" needs a drive number and a revision text");
            std::uint8_t major = 0;
            // The same rule the 6Ch answer applies to a new image, so a carrier cannot start with
            // a version it could not be flashed to. Only the verdict is used, not major.
            if (!CarrierMajorVersion(it.value().get<std::string>(), major))
                throw std::runtime_error("carrier \"" + it.key() + "\": a version is M or M.mm, M from 0 to 255");
            // Keys are compared as numbers: "7" and "007" name the same drive, and the one read
            // later wins.
            state.carriers[static_cast<std::uint16_t>(std::stoul(it.key()))].revision = it.value().get<std::string>();
        }
    }
    if (bmic.contains("cache_module")) {
        const nlohmann::json& cache = bmic["cache_module"];
        // A missing revision is read as null and fails the string test. The object test has to
        // come first, since value() throws its own exception on other types.
        if (!cache.is_object() || !cache.value("revision", nlohmann::json()).is_string())
            throw std::runtime_error("cache_module needs a revision text");
        state.cacheInstalled = true;
        state.cache.revision = cache["revision"].get<std::string>();
    }
    if (bmic.contains("backplanes")) {
        const nlohmann::json& backplanes = bmic["backplanes"];
        if (!backplanes.is_object())
            throw std::runtime_error("backplanes is not an object of box: revision");
        for (auto it = backplanes.begin(); it != backplanes.end(); ++it) {
            // Box numbers fit in one byte, as in the 65h and 6Ch parameters. The revision may be
            // any text here; one that does not read as two numbers is reported as 0.0 by
            // PutImageVersion.
            if (!it.value().is_string() || it.key().empty() ||
                it.key().find_first_not_of("0123456789") != std::string::npos || it.key().size() > 3 ||
                std::stoul(it.key()) > 0xFF)
                throw std::runtime_error("backplane \"" + it.key() + "\" needs a box number and a revision text");
            state.backplanes[static_cast<std::uint8_t>(std::stoul(it.key()))].revision = it.value().get<std::string>();
        }
    }
}

} // namespace Sim
