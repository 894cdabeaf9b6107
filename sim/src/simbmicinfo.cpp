// What the controller model answers to the controller information read:
// blank replies of their layouts for the senses the model computes nothing
// for (expansion ability 59h, subsystem information 66h but the controller's
// serial number, MNP status 72h),
// so a description only names the members it cares about ("replies"), and
// the sense-feature pages (61h) a description lists ("pages").
#include "simarraycontroller.h"
#include "simbmiclayouts.h"
#include "simbmicmachine.h"
#include "simbytes.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Sim {

namespace {

ScsiReply BlankReply(const char* layout, const ScsiCommand& command,
                     const std::vector<std::pair<const char*, std::string>>& texts = {})
{
    std::vector<std::uint8_t> reply(BmicLayouts::LayoutSize(layout), 0);
    for (const auto& text : texts)
        PutText(reply, BmicLayouts::Offset(layout, text.first), BmicLayouts::Size(layout, text.first), text.second);
    const BmicLayouts::Layout* found = BmicLayouts::Find(layout);
    const BmicLayouts::Member* total = found ? BmicLayouts::FindMember(*found, "dwTotalStructureLength") : nullptr;
    if (total && total->offset + 4 <= reply.size())
        PutLittle32(reply.data(), total->offset, static_cast<std::uint32_t>(reply.size()));
    const std::uint32_t asked = static_cast<std::uint32_t>(BigEndian(command.cdb, 7, 2));
    ScsiReply answer;
    answer.Answer(reply, std::min<std::uint32_t>(command.dataInLength, asked));
    return answer;
}

} // namespace

void ArrayController::InstallInfoAnswers()
{
    m_bmicAnswers[0x59] = [](ArrayController&, const ScsiCommand& command) {
        return BlankReply("SENSE_EXPANSION_ABILITY", command);
    };
    // A controller reports its own serial number (the one page 80h gives)
    // among its subsystem's; a description's reply may name another.
    m_bmicAnswers[0x66] = [](ArrayController& c, const ScsiCommand& command) {
        return BlankReply("SUBSYSTEM_PARAMETERS", command, {{"sControllerSerialNumber", c.serial}});
    };
    m_bmicAnswers[0x72] = [](ArrayController&, const ScsiCommand& command) {
        return BlankReply("MNP_STATUS", command);
    };
}

// "pages": [{"page", "subpage", "layout": the page's layout (header
// included), "fields": members of that layout, "hex": the data bytes after
// the header, "size": data bytes (default: the layout's, else the hex),
// "length": wPageLength as reported (default: the data bytes)}].
void ReadFeaturePages(const nlohmann::json& bmic, ArrayController& controller)
{
    auto it = bmic.find("pages");
    if (it == bmic.end())
        return;
    if (!it->is_array())
        throw std::runtime_error("bmic: pages is not a list");
    const std::size_t header = BmicLayouts::LayoutSize("SENSE_FEATURE_PAGE_HEADER");
    for (const nlohmann::json& p : *it) {
        if (!p.contains("page"))
            throw std::runtime_error("bmic: a page needs a page code");
        // The page is built as a reply of its layout, header included.
        nlohmann::json entry = nlohmann::json::object();
        entry["opcode"] = 0x61;
        entry["layout"] = p.value("layout", std::string("SENSE_FEATURE_PAGE_HEADER"));
        if (p.contains("fields"))
            entry["fields"] = p["fields"];
        const BmicReplySpec spec = ReadBmicReply(entry);
        std::vector<std::uint8_t> bytes;
        ApplyReplySpec(spec, controller.Bmic().maxPhysical, bytes);
        bytes.resize(std::max(bytes.size(), header), 0);
        ArrayController::FeaturePage page;
        page.page = static_cast<std::uint8_t>(p["page"].get<unsigned int>());
        page.subpage = static_cast<std::uint8_t>(p.value("subpage", 0u));
        page.body.assign(bytes.begin() + static_cast<std::ptrdiff_t>(header), bytes.end());
        if (p.contains("hex")) {
            nlohmann::json raw = nlohmann::json::object();
            raw["opcode"] = 0x61;
            raw["layout"] = "";
            raw["hex"] = p["hex"];
            const BmicReplySpec data = ReadBmicReply(raw);
            if (page.body.size() < data.base.size())
                page.body.resize(data.base.size(), 0);
            std::copy(data.base.begin(), data.base.end(), page.body.begin());
        }
        if (p.contains("size"))
            page.body.resize(p["size"].get<std::size_t>(), 0);
        if (p.contains("length"))
            page.length = static_cast<int>(p["length"].get<unsigned int>());
        controller.Bmic().featurePages.push_back(page);
    }
}

} // namespace Sim
