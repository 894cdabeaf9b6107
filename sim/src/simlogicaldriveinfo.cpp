// The per-logical-drive keys of a controller description turned into reply
// entries by member name (the controller's own layout table names them).
#include "simlogicaldriveinfo.h"

#include "simbmiclayouts.h"
#include "simjsonnumber.h"

#include <string>

namespace Sim {

namespace {

using json = nlohmann::json;

json Entry(int opcode, std::uint64_t logical, const json& fields)
{
    return {{"opcode", opcode}, {"logical", logical}, {"fields", fields}};
}

} // namespace

// Leaves a controller without a "bmic" object unchanged. The source keys are not removed, so a
// second call on the same description would add the drive entries again.
void AddLogicalDriveInfoReplies(json& controller)
{
    if (!controller.contains("bmic") || !controller["bmic"].is_object())
        return;
    json& bmic = controller["bmic"];
    json added = json::array();
    // Erase fields are collected across the controller and all its drives, because they end up in
    // one reply rather than one per drive.
    json eraseFields = json::object();
    if (bmic.contains("logical_erase_state")) {
        const json& e = bmic["logical_erase_state"];
        if (e.contains("offset"))
            eraseFields["wOffsetToLogicalDriveEraseState"] = e["offset"];
        if (e.contains("count"))
            eraseFields["wMaximumLogicalDevicesSupported"] = e["count"];
        if (e.contains("fixed_length"))
            eraseFields["dwFixedStructureLength"] = e["fixed_length"];
    }
    if (bmic.contains("logical_drives"))
        for (const json& l : bmic["logical_drives"]) {
            if (!l.contains("number"))
                continue;
            const std::uint64_t n = l["number"].get<std::uint64_t>();
            if (l.contains("config"))
                added.push_back(Entry(0x50, n, l["config"]));
            if (l.contains("status"))
                added.push_back(Entry(0x12, n, l["status"]));
            if (l.contains("identify"))
                added.push_back(Entry(0x10, n, l["identify"]));
            // The key gives a byte offset and a width of 2: the drive words follow the fixed
            // layout, indexed by drive number. With a layout of 32 bytes, drive 3 would get
            // "@38:2".
            if (l.contains("erase_word"))
                eraseFields["@" + std::to_string(BmicLayouts::LayoutSize("ERASE_STATE") + 2u * n) + ":2"] =
                    l["erase_word"];
        }
    // Indexing creates a missing list as null, which is then made an empty array.
    json& replies = bmic["replies"];
    if (replies.is_null())
        replies = json::array();
    // One erase-progress reply carries the physical and the logical words.
    if (!eraseFields.empty()) {
        bool merged = false;
        for (json& r : replies) {
            std::uint64_t opcode = 0;
            // Only an erase reply that names no drive fits, as the words cover the whole
            // controller.
            if (r.contains("opcode") && JsonNumber(r["opcode"], opcode) && opcode == 0xE5 && !r.contains("drive") &&
                !r.contains("logical") && r.contains("fields")) {
                // Values from the drive keys replace fields of the same name already in that
                // reply.
                for (auto f = eraseFields.begin(); f != eraseFields.end(); ++f)
                    r["fields"][f.key()] = f.value();
                merged = true;
                break;
            }
        }
        if (!merged)
            added.push_back({{"opcode", 0xE5}, {"fields", eraseFields}});
    }
    if (bmic.contains("surface"))
        added.push_back({{"opcode", 0x70}, {"fields", bmic["surface"]}});
    // Inserted as a block, which keeps the new entries in the order they were gathered.
    replies.insert(replies.begin(), added.begin(), added.end());
}

} // namespace Sim
