// The controller model's 6Ch answers for drive carriers and the cache
// module, and the tape drive model.
#include "simcomponentflash.h"

#include "simarraycontroller.h"
#include "simbytes.h"
#include "simbmicmachine.h"
#include "simfirmwareimage.h"

#include <stdexcept>

namespace Sim {

namespace {

const std::uint8_t kCacheModule = 0x00;
const std::uint8_t kCarrier = 0x01;

// Checks and, when valid, runs the image on the component.
ScsiReply Activate(ComponentFirmware& component, const std::vector<std::uint8_t>& image, ImageKind kind)
{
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

} // namespace

void ArrayController::InstallComponentFlashAnswers()
{
    SetBmicAnswer(0x6C, [](ArrayController& c, const ScsiCommand& command) {
        const std::uint32_t parameter = static_cast<std::uint32_t>(BigEndian(command.cdb, 2, 4));
        const std::uint32_t length = static_cast<std::uint32_t>(BigEndian(command.cdb, 7, 2));
        if (command.dataOut.size() != length)
            return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
        c.m_bmic.written[0x6C].push_back(command.dataOut);
        ComponentFlashState& s = c.m_components;
        switch ((parameter >> 16) & 0xFF) {
        case kCarrier: {
            const std::uint16_t drive = static_cast<std::uint16_t>((parameter >> 24) | (command.cdb[9] << 8));
            auto carrier = s.carriers.find(drive);
            if (carrier == s.carriers.end() || command.cdb[1] != 0 || (parameter & 0xFFFF) != 0)
                return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
            return Activate(carrier->second, command.dataOut, ImageKind::CARRIER);
        }
        case kCacheModule:
            if (!s.cacheInstalled || parameter != 0 || command.cdb[1] != 0 || command.cdb[9] != 0)
                return ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
            return Activate(s.cache, command.dataOut, ImageKind::CACHE_MODULE);
        default:
            // Other targets (backplanes) are only kept.
            return ScsiReply();
        }
    }, true);
}

TapeDriveModel::TapeDriveModel(const Identity& identity) : ScsiDisk(identity)
{
    GetIdentity().imageKind = ImageKind::TAPE;
}

ScsiReply TapeDriveModel::Execute(const ScsiCommand& command)
{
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
// "..."} (present: installed).
void ReadComponentFlashState(const nlohmann::json& bmic, ArrayController& controller)
{
    ComponentFlashState& state = controller.Components();
    if (bmic.contains("carriers")) {
        const nlohmann::json& carriers = bmic["carriers"];
        if (!carriers.is_object())
            throw std::runtime_error("carriers is not an object of drive: revision");
        for (auto it = carriers.begin(); it != carriers.end(); ++it) {
            if (!it.value().is_string() || it.key().empty() ||
                it.key().find_first_not_of("0123456789") != std::string::npos || std::stoul(it.key()) > 0xFFFF)
                throw std::runtime_error("carrier \"" + it.key() + "\" needs a drive number and a revision text");
            state.carriers[static_cast<std::uint16_t>(std::stoul(it.key()))].revision = it.value().get<std::string>();
        }
    }
    if (bmic.contains("cache_module")) {
        const nlohmann::json& cache = bmic["cache_module"];
        if (!cache.is_object() || !cache.value("revision", nlohmann::json()).is_string())
            throw std::runtime_error("cache_module needs a revision text");
        state.cacheInstalled = true;
        state.cache.revision = cache["revision"].get<std::string>();
    }
}

} // namespace Sim
