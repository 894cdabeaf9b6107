/*
 * Saves what a simulated machine's disks, NVMe controllers and array controllers hold to a JSON
 * file, and loads it back over a machine already built from its description. Each Save function
 * has a Load twin that must use the same keys, and binary images travel as hexadecimal text
 * through Hex and Bytes. StateText builds the whole text and SaveState puts it in the file's
 * place. LoadState parses the file, brings the script forward, then lets LoadAll hand each entry
 * to the model of the same identifier. Separate from the file, a process-wide counter tells
 * callers that some state has changed.
 */
#include "simstate.h"

#include "simcomponentflash.h"
#include "simmachine.h"

#include "privatefileoutputstream.h"
#include "wholefile.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Sim {

namespace {

using json = nlohmann::json;

// Two lower-case digits for each byte, high half first, so 0x2C becomes "2c". Empty input gives an
// empty text, which Bytes turns back into an empty vector.
std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0F]);
    }
    return text;
}

// Reverse of Hex, also taking upper-case digits. It throws on a value that is not a string, on an
// odd length and on any other character; during a load LoadAll catches this and adds which entry
// it was.
std::vector<std::uint8_t> Bytes(const json& value)
{
    const std::string text = value.get<std::string>();
    if (text.size() % 2)
        throw std::runtime_error("odd hexadecimal text");
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            throw std::runtime_error("bad hexadecimal digit");
        };
        bytes[i] = static_cast<std::uint8_t>((nibble(text[2 * i]) << 4) | nibble(text[2 * i + 1]));
    }
    return bytes;
}

// Turns an object key back into the number it was written from. std::stoul stops at the first
// character that is no digit, so the count of characters used is compared with the length: "12x"
// uses 2 of 3 and is refused. A text without digits makes stoul itself throw.
unsigned int Unsigned(const std::string& text)
{
    std::size_t used = 0;
    const unsigned long value = std::stoul(text, &used, 10);
    if (used != text.size())
        throw std::runtime_error("bad number '" + text + "'");
    return static_cast<unsigned int>(value);
}

void SaveDisk(ScsiDisk& disk, json& out)
{
    const ScsiDisk::Firmware& f = disk.FirmwareState();
    out["revision"] = disk.GetIdentity().revision;
    out["unit_attention"] = disk.UnitAttentionPending();
    out["activations"] = f.activations;
    json pieces = json::object();
    // JSON object keys are text, so the piece number is written in decimal and LoadDisk reads it
    // back with Unsigned.
    for (const auto& piece : f.pieces)
        pieces[std::to_string(piece.first)] = Hex(piece.second);
    out["pieces"] = pieces;
    out["saved"] = Hex(f.saved);
    out["deferred"] = f.deferred;
}

// Only "revision" is required, since at() throws when it is missing. Every other key falls back to
// false, zero or empty, so a missing key resets that value and does not leave the disk's present
// one.
void LoadDisk(const json& in, ScsiDisk& disk)
{
    ScsiDisk::Firmware& f = disk.FirmwareState();
    disk.GetIdentity().revision = in.at("revision").get<std::string>();
    disk.SetUnitAttention(in.value("unit_attention", false));
    f.activations = in.value("activations", 0u);
    // Emptied first, or pieces the model already holds would stay mixed with those from the file.
    f.pieces.clear();
    if (in.contains("pieces"))
        for (auto it = in["pieces"].begin(); it != in["pieces"].end(); ++it)
            f.pieces[Unsigned(it.key())] = Bytes(it.value());
    f.saved = in.contains("saved") ? Bytes(in["saved"]) : std::vector<std::uint8_t>();
    f.deferred = in.value("deferred", false);
}

void SaveNvme(const NvmeController& nvme, json& out)
{
    out["firmware"] = nvme.firmware;
    out["active"] = nvme.ActiveSlot();
    out["pending"] = nvme.PendingSlot();
    out["last"] = nvme.LastSlot();
    json slots = json::object();
    for (const auto& slot : nvme.Slots())
        slots[std::to_string(slot.first)] = Hex(slot.second);
    out["slots"] = slots;
}

// The slots are collected in a local map before the controller is touched, so a bad slot number or
// bad hexadecimal text throws with the controller still as it was. Without their keys the active
// slot is 1, and the pending and last slots are 0.
void LoadNvme(const json& in, NvmeController& nvme)
{
    std::map<unsigned int, std::vector<std::uint8_t>> slots;
    if (in.contains("slots"))
        for (auto it = in["slots"].begin(); it != in["slots"].end(); ++it)
            slots[Unsigned(it.key())] = Bytes(it.value());
    nvme.firmware = in.at("firmware").get<std::string>();
    nvme.RestoreFirmware(slots, in.value("active", 1u), in.value("pending", 0u), in.value("last", 0u));
}

// For carriers, cache module and backplanes only the revision is written; the components
// themselves come from the machine description, and LoadController looks them up there.
void SaveController(ArrayController& c, json& out)
{
    const ArrayController::BmicState& s = c.Bmic();
    out["revision"] = c.revision;
    out["rom"] = s.romRevision;
    out["rom_inactive"] = s.romInactiveRevision;
    out["pending"] = s.sPendingFirmwareVersion;
    out["pending_image"] = Hex(s.pendingImage);
    out["ofa_delaying"] = s.ofaDelaying;
    out["staged"] = StagedUpdatesToJson(c.Staged());
    // The components the controller flashes by 6Ch: carriers by drive
    // number, the cache module, backplanes by box.
    const ComponentFlashState& parts = c.Components();
    json carriers = json::object();
    for (const auto& carrier : parts.carriers)
        carriers[std::to_string(carrier.first)] = carrier.second.revision;
    out["carriers"] = carriers;
    out["cache_module"] = parts.cache.revision;
    json backplanes = json::object();
    for (const auto& backplane : parts.backplanes)
        backplanes[std::to_string(backplane.first)] = backplane.second.revision;
    out["backplanes"] = backplanes;
}

// Missing keys are treated in two ways: the controller's own texts, image and delay flag go back
// to blank, while staged updates and component revisions stay as they are. Only "revision" must be
// present.
void LoadController(const json& in, ArrayController& c)
{
    ArrayController::BmicState& s = c.Bmic();
    c.revision = in.at("revision").get<std::string>();
    s.romRevision = in.value("rom", std::string());
    s.romInactiveRevision = in.value("rom_inactive", std::string());
    s.sPendingFirmwareVersion = in.value("pending", std::string());
    s.pendingImage = in.contains("pending_image") ? Bytes(in["pending_image"]) : std::vector<std::uint8_t>();
    s.ofaDelaying = in.value("ofa_delaying", false);
    if (in.contains("staged"))
        StagedUpdatesFromJson(in["staged"], c.Staged());
    // Only components the description has take a kept revision.
    ComponentFlashState& parts = c.Components();
    if (in.contains("carriers"))
        for (auto it = in["carriers"].begin(); it != in["carriers"].end(); ++it) {
            const unsigned int drive = Unsigned(it.key());
            // The range is tested before the cast, which would otherwise cut 65556 to 20 and give
            // carrier 20 a revision meant for no carrier.
            auto carrier = drive > 0xFFFF ? parts.carriers.end() : parts.carriers.find(static_cast<std::uint16_t>(drive));
            if (carrier != parts.carriers.end())
                carrier->second.revision = it.value().get<std::string>();
        }
    // SaveController writes this key even when the revision is empty, so the key does not prove
    // there is a cache module; the model's own revision decides.
    if (in.contains("cache_module") && !parts.cache.revision.empty())
        parts.cache.revision = in["cache_module"].get<std::string>();
    if (in.contains("backplanes"))
        for (auto it = in["backplanes"].begin(); it != in["backplanes"].end(); ++it) {
            const unsigned int box = Unsigned(it.key());
            // Same guard as for the carriers, with the limit of a byte: box 257 would be cut to
            // box 1.
            auto backplane = box > 0xFF ? parts.backplanes.end() : parts.backplanes.find(static_cast<std::uint8_t>(box));
            if (backplane != parts.backplanes.end())
                backplane->second.revision = it.value().get<std::string>();
        }
}

// Matches the entries of one section to models by identifier. A missing section changes nothing,
// an identifier the machine does not have is skipped, and a model without an entry keeps its
// state. Entries are applied one by one, so those before a failing one stay loaded.
template <typename Model, typename Load>
void LoadAll(const json& state, const char* key, const std::map<std::string, std::shared_ptr<Model>>& models,
             Load load)
{
    if (!state.contains(key))
        return;
    const json& entries = state.at(key);
    if (!entries.is_object())
        throw std::runtime_error(std::string("\"") + key + "\" is not an object");
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        auto model = models.find(it.key());
        if (model == models.end())
            continue;
        try {
            load(it.value(), *model->second);
        } catch (const std::exception& e) {
            // Adds the section and identifier, giving for example: disks "d1": odd hexadecimal
            // text. LoadState then puts the path in front.
            throw std::runtime_error(std::string(key) + " \"" + it.key() + "\": " + e.what());
        }
    }
}

// Atomic, so threads can raise and read it without a lock.
std::atomic<std::uint64_t> g_generation{0};

} // namespace

void StateChanged()
{
    ++g_generation;
}

// Compare with an earlier reading: a different number means StateChanged was called in between.
std::uint64_t StateGeneration()
{
    return g_generation.load();
}

// The three sections are present even when the machine has no such devices. nlohmann's default
// object keeps its keys sorted, so equal state gives equal text whatever order it was filled in.
std::string StateText(const Machine& machine)
{
    json state = json::object();
    state["disks"] = json::object();
    state["nvme"] = json::object();
    state["controllers"] = json::object();
    for (const auto& disk : machine.Disks())
        SaveDisk(*disk.second, state["disks"][disk.first]);
    for (const auto& nvme : machine.NvmeControllers())
        SaveNvme(*nvme.second, state["nvme"][nvme.first]);
    for (const auto& controller : machine.Controllers())
        SaveController(*controller.second, state["controllers"][controller.first]);
    // Left out while no step has been applied; LoadState takes a missing key as nothing to
    // advance.
    if (machine.ScriptStepsApplied() != 0)
        state["script_steps"] = machine.ScriptStepsApplied();
    return state.dump(1) + "\n";
}

bool SaveState(const Machine& machine, const std::string& path, std::string* error)
{
    const std::string text = StateText(machine);
    // As root writes its own files: the folder walked to once through no
    // link, a new private file written whole, then renamed over the state,
    // so a run that stops half way leaves the previous state whole, and no
    // link or file of another user under the name is written through.
    Core::PrivateFileOutputStream out(path);
    out.Accept(text.data(), text.size());
    // Success is decided here, at the commit, and the error number kept by the stream supplies the
    // message. The caller may pass no error string.
    if (!out.commit()) {
        if (error)
            *error = "cannot write " + path + ": " + std::strerror(out.error());
        return false;
    }
    return true;
}

// Returns false with a reason, if error is given, when the file cannot be read or understood. A
// failure inside a section can leave the machine partly loaded, because nothing is rolled back.
bool LoadState(Machine& machine, const std::string& path, std::string* error)
{
    // Read as the client reads its input files: through no link the kernel
    // would not follow for this user, and only a regular file.
    const std::uint64_t kMaxState = 1u << 30;
    std::string text;
    // The callback sizes the string once the length is known and hands out its buffer, so the
    // content is read straight into the text that is parsed.
    const Common::WholeFile read = Common::readWholeFile(path, 0, kMaxState, [&text](std::size_t size) {
        text.resize(size);
        return reinterpret_cast<unsigned char*>(&text[0]);
    });
    // No file yet is a normal start: the machine stays as its description built it. ENOENT with a
    // link recorded is not this case and is reported as an error below.
    if (read.problem == Common::WholeFile::OPEN_FAILED && read.error == ENOENT && read.link.empty())
        return true;
    if (!read.ok()) {
        if (error)
            *error = "cannot read " + path + ": it " + read.why(0, kMaxState);
        return false;
    }
    try {
        const json state = json::parse(text);
        if (!state.is_object())
            throw std::runtime_error("not a JSON object");
        // The steps another process applied come first: what the models
        // keep was read after them.
        if (state.contains("script_steps")) {
            if (!state["script_steps"].is_number_unsigned())
                throw std::runtime_error("\"script_steps\" is a count");
            const std::size_t steps = state["script_steps"].get<std::size_t>();
            // Only the steps still missing are applied, and a machine already further on is not
            // taken back. The second condition ends the loop when the script has no more steps,
            // even if the file counts more.
            while (machine.ScriptStepsApplied() < steps && machine.AdvanceScript()) {
            }
        }
        LoadAll(state, "disks", machine.Disks(), LoadDisk);
        LoadAll(state, "nvme", machine.NvmeControllers(), LoadNvme);
        LoadAll(state, "controllers", machine.Controllers(), LoadController);
    } catch (const std::exception& e) {
        if (error)
            *error = path + ": " + e.what();
        return false;
    }
    return true;
}

} // namespace Sim
