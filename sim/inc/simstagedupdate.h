// Staged drive updates on the array controller model: the staging image a
// client sends in 32 KiB segments (36h), queued for the next reboot (37h),
// its status and request blocks read back (27h), and the reboot that runs
// the image's drive-command instructions against the drive models.
//
// A staging image: a 48-byte header (signature "rBlC", its own CRC-32 over
// bytes 12-47, then offset, size and CRC-32 of the status block, of the
// request block and of the firmware data), the 44-byte status block, the
// request block (112 bytes and its 40-byte instructions), then the data.
// CRC-32 is the common one (reflected 04C11DB7h, start and final FFFFFFFFh).
#ifndef VORN_SIM_SIMSTAGEDUPDATE_H
#define VORN_SIM_SIMSTAGEDUPDATE_H

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Sim {


// The image's length by its header when its signature, block bounds and
// four CRCs hold (bytes past that length are padding); 0 and `why` set
// otherwise.
std::size_t CheckStagedImage(const std::vector<std::uint8_t>& image, std::string* why = nullptr);

// Values the model writes into a staged request's status block.
namespace StagedStatus {
// dwStatus
const std::uint32_t kStaged = 1;    // as the client built it
const std::uint32_t kQueued = 2;    // 37h asked for the next reboot
const std::uint32_t kUpdated = 3;   // the reboot ran every instruction
const std::uint32_t kFailed = 4;    // the reboot stopped at a failed instruction or refused the image
// dwGlobalStatus: 0 until a reboot has run the request, then
const std::uint32_t kRunGood = 1;
const std::uint32_t kRunFailed = 2;
} // namespace StagedStatus

struct StagedUpdates
{
    struct Drive
    {
        // Segments of the image being received: count announced, segments
        // received so far, their bytes.
        std::uint8_t count = 0;
        std::uint8_t received = 0;
        std::vector<std::uint8_t> collecting;
        // The last complete image that passed its checks (cut to its
        // length), its 156-byte status and request blocks as 27h answers
        // them, and whether 37h queued it.
        std::vector<std::uint8_t> image;
        std::vector<std::uint8_t> status;
        bool queued = false;
    };
    std::map<std::uint16_t, Drive> drives;
    // What the reboots did, in order: "drive N", each instruction run
    // ("scsi 3B", "sleep 2000", "reset"), and "done" or "failed: why".
    std::vector<std::string> trace;
    unsigned int reboots = 0;
};

// The staged updates in the state kept between runs: {drive number:
// {"image": hex, "status": hex, "queued": bool}}. Segments still being
// received are not kept. Reading throws std::runtime_error on bad input.
nlohmann::json StagedUpdatesToJson(const StagedUpdates& staged);
void StagedUpdatesFromJson(const nlohmann::json& in, StagedUpdates& staged);

} // namespace Sim

#endif
