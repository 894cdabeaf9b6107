// Text and JSON forms of devices, operations and results.
#include "render.h"

#include "changes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <typeinfo>
#include <utility>
#include <vector>

#include "any.h"
#include "busyerrors.h"
#include "busynodes.h"
#include "commonstring.h"
#include "deviceassociation.h"
#include "deviceoperation.h"
#include "operationregistrytables.h"
#include "vornmodinterface.h"
#include "vornmodnames.h"
#include "treeview.h"
#include "words.h"

namespace Client {
namespace Render {

namespace {

namespace Names = Interface::VORNMod;

// The comment a filter may add to its refusal; the system names it by this
// text only.
const char kReasonComment[] = "ATTR_NAME_UNAVAILABLE_REASON_COMMENT";
// Why an operation failed, in words, beside its failure reason constant.
const char kFailureReasonComment[] = "ATTR_NAME_OPERATION_FAILURE_REASON_COMMENT";
// busyWords() takes the presence of this attribute as the sign that a node was found busy or dead,
// and its value as the state.
const char kNodeState[] = "ATTR_NAME_NODE_STATE";

// Ask this before value<T>() to learn which type is stored. An empty value has none, so the answer
// is false for every T.
template <class T>
bool holds(const Core::AttributeValue& value)
{
    const Common::Any& any = value.getAny();
    return !any.empty() && Common::Any::sameType(any.type(), typeid(T));
}

// A list, a map or grouped results: shown in brackets, never as one text.
bool structured(const Core::AttributeValue& value)
{
    return holds<Core::AttributeValueList>(value) || holds<Core::AttributeValueMap>(value) ||
           holds<Core::OperationReturnList>(value);
}

// Calls itself for the members of lists and maps, so nesting shows as in "[a, {k: v}]". Keys and
// plain values go through printable() on the way, so the brackets, commas and colons are the only
// characters added raw. Grouped results have no branch here; attributesText() lays those out over
// several lines.
std::string valueText(const Core::AttributeValue& value)
{
    if (holds<Core::AttributeValueList>(value)) {
        const Core::AttributeValueList list = value.value<Core::AttributeValueList>();
        std::string text = "[";
        for (Core::AttributeValueList::const_iterator it = list.begin(); it != list.end(); ++it) {
            if (it != list.begin())
                text += ", ";
            text += valueText(*it);
        }
        return text + "]";
    }
    if (holds<Core::AttributeValueMap>(value)) {
        const Core::AttributeValueMap map = value.value<Core::AttributeValueMap>();
        std::string text = "{";
        for (Core::AttributeValueMap::const_iterator it = map.begin(); it != map.end(); ++it) {
            if (it != map.begin())
                text += ", ";
            text += printable(it->first) + ": " + valueText(it->second);
        }
        return text + "}";
    }
    return printable(value.getText());
}

// The switch has no default, so the final return serves only a value outside the four kinds.
const char* kindText(Core::DeviceOperation::EnType kind)
{
    switch (kind) {
    case Core::DeviceOperation::READ:
        return "read";
    case Core::DeviceOperation::WRITE:
        return "write";
    case Core::DeviceOperation::DISCOVER:
        return "discover";
    case Core::DeviceOperation::ASSOCIATE:
        return "associate";
    }
    return "unknown";
}

// A raw pass-through is shown as what it is, whatever kind it registers as.
const char* operationKind(const Core::DeviceOperation& operation)
{
    return Changes::passThrough(operation.name()) ? "pass-through" : kindText(operation.eType());
}

// Writes a device before its children, each level two blanks further in, and attributes four
// blanks beyond their device so that they stand clear of the child lines. Empty child pointers are
// skipped.
void appendTree(std::string& out, Core::Device& device, bool attributes, const std::string& indent)
{
    out += indent + printable(device.getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID)) + "  " +
           printable(device.getValueFor(Names::Device::ATTR_NAME_TYPE)) + "\n";
    if (attributes)
        out += attributesText(device, indent + "    ");
    for (Core::Device::ChildIterator it = device.beginChild(); it != device.endChild(); ++it) {
        if (*it)
            appendTree(out, **it, attributes, indent + "  ");
    }
}

}  // namespace

namespace {

// The length of the valid UTF-8 sequence starting at text[i] (its code
// point in `point`), 0 when the bytes there are not one.
size_t sequenceAt(const std::string& text, size_t i, unsigned int& point)
{
    // The lead byte gives the length, its share of the code point and the smallest point that
    // needs that length. 0xC0 and 0xC1 could only start overlong forms, 0xF5 and up only points
    // beyond U+10FFFF, and 0x80 to 0xBF only continue a sequence, so none of them is accepted as a
    // lead.
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    unsigned int minimum = 0;
    if (lead < 0x80) {
        point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        // A continuation byte has 10 as its top two bits; any other byte means the sequence is
        // broken.
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds 6 bits. For E2 80 8B the lead gives 0x2, then (0x2 << 6) |
        // 0x00 = 0x80, then (0x80 << 6) | 0x0B = 0x200B, the zero-width space.
        point = (point << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and points beyond U+10FFFF are not UTF-8.
    if (point < minimum || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
        return 0;
    return length;
}

// Characters that take no column or reorder the text around them: a
// device-reported serial holding them could show reversed or hidden.
// Zero-width spaces and joiners and the direction marks (U+200B..U+200F),
// the direction embeddings and overrides (U+202A..U+202E), the direction
// isolates (U+2066..U+2069) and the zero-width no-break space (U+FEFF).
void appendHex(std::string& out, unsigned char byte)
{
    // Room for a backslash, an x, two digits and the terminator: byte 0x1B is written as \x1B.
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned int>(byte));
    out += hex;
}

}  // namespace

// Makes text fit for one line of a terminal: line feeds and tabs are escaped too, so a value
// cannot break the layout, and callers add their own newlines outside the call. A backslash in the
// text passes unchanged, so the result is for reading and cannot be decoded back with certainty.
std::string printable(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned int point = 0;
        const size_t length = sequenceAt(text, i, point);
        // C0 controls and DEL, the C1 controls U+0080..U+009F (a terminal
        // takes U+009B as an escape sequence), invisible and direction
        // characters, and bytes that are not UTF-8.
        if (length == 0) {
            // Steps on by a single byte, so that a valid character right after a bad byte is still
            // found: E2 followed by 'A' gives \xE2 and then A.
            appendHex(out, static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        if (point < 0x20 || point == 0x7F || Common::IsHiddenOrControlCodePoint(point)) {
            // All bytes of the sequence are escaped one by one: U+200B becomes \xE2\x80\x8B.
            for (size_t k = 0; k < length; ++k)
                appendHex(out, static_cast<unsigned char>(text[i + k]));
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

// Strips blanks and tabs at both ends and keeps those inside; other white space stays.
std::string trimmed(const std::string& text)
{
    const std::string::size_type first = text.find_first_not_of(" \t");
    // Text of blanks only must be caught here, because substr() throws when its start is npos.
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Shortens text for a message to 200 characters and escapes it. The cut falls between whole UTF-8
// sequences, so no half character is left to be shown as stray bytes. The limit is counted before
// escaping, so the result can be longer than 200.
std::string echo(const std::string& text)
{
    const size_t limit = 200;
    size_t i = 0;
    size_t characters = 0;
    while (i < text.size() && characters < limit) {
        unsigned int point = 0;
        const size_t length = sequenceAt(text, i, point);
        // A byte that is not UTF-8 counts as one character, just as printable() treats it.
        i += length == 0 ? 1 : length;
        ++characters;
    }
    // Text of exactly 200 characters is shown whole; with 201, the first 200 and the dots.
    if (i >= text.size())
        return printable(text);
    return printable(text.substr(0, i)) + "...";
}

Json document()
{
    using namespace Interface::VORNMod;
    Json out = Json::object();
    out["vorn_version"] = std::to_string(VersionMajor()) + "." + std::to_string(VersionMinor()) + "." +
                          std::to_string(VersionBuild()) + "." + std::to_string(VersionInternal());
    out["json_format_version"] = JSON_FORMAT_VERSION;
    return out;
}

std::string dump(const Json& json)
{
    // Invalid UTF-8 is replaced; the C1 controls and the invisible and
    // direction characters, which the JSON writer leaves raw, are written
    // as escapes (backslash, u, four hex digits): a JSON reader gets the
    // same text, a terminal that shows the output gets no control sequence
    // and no reordered line. Outside strings JSON holds none of them.
    const std::string text = json.dump(2, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned int point = 0;
        const size_t length = sequenceAt(text, i, point);
        // The replace handler has already put valid UTF-8 in place of bad bytes; this branch
        // copies a byte as it is and keeps the loop moving.
        if (length == 0) {
            out += text[i++];
            continue;
        }
        // Unlike printable(), this does not test for points below 0x20 itself: the writer has
        // escaped those inside strings, and the line feeds that lay out the document must stay
        // raw.
        if (Common::IsHiddenOrControlCodePoint(point)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", point);
            out += escaped;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

std::string treeText(Core::Device& device, bool attributes)
{
    std::string out;
    appendTree(out, device, attributes, "");
    return out;
}

// The same walk as appendTree(), but the strings go in unescaped, since dump() deals with control
// and hidden characters for the whole document. "children" is present even for a device without
// any, as an empty array; "attributes" only when asked for.
Json treeJson(Core::Device& device, bool attributes)
{
    Json node = Json::object();
    node["id"] = device.getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID);
    node["type"] = device.getValueFor(Names::Device::ATTR_NAME_TYPE);
    if (attributes)
        node["attributes"] = attributesJson(device);
    Json children = Json::array();
    for (Core::Device::ChildIterator it = device.beginChild(); it != device.endChild(); ++it) {
        if (*it)
            children.push_back(treeJson(**it, attributes));
    }
    node["children"] = children;
    return node;
}

// Writes one line for each attribute, except that grouped results open a numbered block. Each
// result in the block is written by this same function four blanks further in, so groups inside
// groups work too.
std::string attributesText(const Core::AttributeSource& attributes, const std::string& indent)
{
    std::string out;
    for (Core::AttributeSource::const_iterator it = attributes.beginAttribute(); it != attributes.endAttribute();
         ++it) {
        // Must be tested before valueText(), which would reduce the whole group to a single text.
        if (holds<Core::OperationReturnList>(it->second)) {
            const Core::OperationReturnList results = it->second.value<Core::OperationReturnList>();
            out += indent + printable(it->first) + ":\n";
            unsigned int n = 0;
            for (Core::OperationReturnList::const_iterator r = results.begin(); r != results.end(); ++r) {
                out += indent + "  [" + std::to_string(++n) + "]\n";
                out += attributesText(*r, indent + "    ");
                // Each grouped result (one processor's, one step's) in
                // words, as the result holding them is.
                out += outcomeLines(*r, indent + "    ");
            }
            continue;
        }
        out += indent + printable(it->first) + " = " + valueText(it->second) + "\n";
    }
    return out;
}

// The word lookup works on one plain text, so lists, maps and grouped results keep their bracketed
// or plain form. Either way the result is escaped for the terminal.
std::string valueWords(const std::string& name, const Core::AttributeValue& value)
{
    return structured(value) ? valueText(value) : printable(Words::valueWord(name, value.getText()));
}

// Keeps the structure of nested values, calling itself for lists and maps and resultJson() for
// grouped results, which comes back here through attributesJson(). A plain value is written as a
// JSON string, numbers included: 512 appears as "512". Nothing is escaped here, because dump()
// does it.
Json valueJson(const Core::AttributeValue& value)
{
    if (holds<Core::AttributeValueList>(value)) {
        const Core::AttributeValueList list = value.value<Core::AttributeValueList>();
        Json array = Json::array();
        for (Core::AttributeValueList::const_iterator it = list.begin(); it != list.end(); ++it)
            array.push_back(valueJson(*it));
        return array;
    }
    if (holds<Core::AttributeValueMap>(value)) {
        const Core::AttributeValueMap map = value.value<Core::AttributeValueMap>();
        Json object = Json::object();
        for (Core::AttributeValueMap::const_iterator it = map.begin(); it != map.end(); ++it)
            object[it->first] = valueJson(it->second);
        return object;
    }
    if (holds<Core::OperationReturnList>(value)) {
        const Core::OperationReturnList results = value.value<Core::OperationReturnList>();
        Json array = Json::array();
        for (Core::OperationReturnList::const_iterator it = results.begin(); it != results.end(); ++it)
            array.push_back(resultJson(*it));
        return array;
    }
    return value.getText();
}

// Keys are the system's attribute names as they stand, not the labels showText() uses.
Json attributesJson(const Core::AttributeSource& attributes)
{
    Json object = Json::object();
    for (Core::AttributeSource::const_iterator it = attributes.beginAttribute(); it != attributes.endAttribute();
         ++it)
        object[it->first] = valueJson(it->second);
    return object;
}

// Describes one device with its attributes and associations, and does not go down to its children
// as treeJson() does.
Json deviceJson(Core::Device& device)
{
    Json node = Json::object();
    node["id"] = device.getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID);
    node["type"] = device.getValueFor(Names::Device::ATTR_NAME_TYPE);
    node["attributes"] = attributesJson(device);
    node["associations"] = associationsJson(device);
    return node;
}

namespace {

// Each association's name with the unique ids of the devices it holds, in
// the device's order; a device no longer there shows as "".
std::vector<std::pair<std::string, std::vector<std::string>>> associationsOf(Core::Device& device)
{
    // Collects copies of names and ids for both the text and the JSON form, so the two list the
    // same associations in the same order.
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (Core::Device::AssociationIterator it = device.beginAssociation(); it != device.endAssociation(); ++it) {
        // An empty association pointer is left out altogether, while an empty device pointer below
        // keeps its place in the list as "".
        if (!*it)
            continue;
        std::vector<std::string> ids;
        for (auto d = (*it)->beginDevice(); d != (*it)->endDevice(); ++d)
            ids.push_back(*d ? (*d)->getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID) : std::string());
        out.push_back(std::make_pair((*it)->name(), ids));
    }
    return out;
}

} // namespace

// Returns an empty text for a device without associations; showText() relies on that to leave out
// its heading. Associations that share a name are listed one after the other, each under its own
// heading.
std::string associationsText(Core::Device& device)
{
    std::string out;
    for (const auto& association : associationsOf(device)) {
        out += printable(association.first) + ":\n";
        for (const std::string& id : association.second)
            out += "  " + printable(id) + "\n";
    }
    return out;
}

Json associationsJson(Core::Device& device)
{
    Json object = Json::object();
    for (const auto& association : associationsOf(device)) {
        // A new key starts as null and is made an array even if no id follows, so an empty
        // association shows as []. Two associations of the same name add to one array; without the
        // is_array() test the second would wipe out the ids of the first.
        Json& ids = object[association.first];
        if (!ids.is_array())
            ids = Json::array();
        for (const std::string& id : association.second)
            ids.push_back(id);
    }
    return object;
}

namespace {

// The operations a module declared for the device's type that it neither
// offers nor refuses yet, by name and kind, each once: `vorn run`
// activates them by name (the flash and raw operations among them).
std::vector<std::pair<std::string, std::string>> activatedByRun(Core::Device& device)
{
    std::vector<std::pair<std::string, std::string>> out;
    Core::OperationRegistryTables& registry = Core::OperationRegistryTables::instance();
    const std::string type = device.getValueFor(Names::Device::ATTR_NAME_TYPE);
    const std::vector<Common::shared_ptr<Core::DeviceOperation>> declared = registry.declaredOperations();
    for (const Common::shared_ptr<Core::DeviceOperation>& operation : declared) {
        if (!operation)
            continue;
        const std::string name = operation->name();
        // Operations the device offers or refuses are listed in sections of their own, so leaving
        // them out here keeps a name from appearing twice.
        if (device.hasOperation(name) || device.hasUnavailableOperationReason(name))
            continue;
        // Of several declarations with one name, the first that gets this far stays, and its kind
        // is the one shown.
        if (std::find_if(out.begin(), out.end(), [&name](const std::pair<std::string, std::string>& seen) {
                return seen.first == name;
            }) != out.end())
            continue;
        // Being declared is not enough: the name must be declared for this device's own type.
        const std::vector<std::string> types = registry.typesDeclaring(name);
        if (std::find(types.begin(), types.end(), type) == types.end())
            continue;
        out.push_back(std::make_pair(name, std::string(operationKind(*operation))));
    }
    return out;
}

}  // namespace

// Lists what is offered, what is refused and why, and what can be activated by name. The first two
// sections are always there, with "(none)" when empty; the third is left out when it has nothing
// to list.
std::string operationsText(Core::Device& device)
{
    std::string out = "Operations offered by " + printable(device.getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID)) +
                      ":\n";
    bool any = false;
    for (Core::Device::OperationIterator it = device.beginOperation(); it != device.endOperation(); ++it) {
        if (!*it)
            continue;
        out += "  " + printable((*it)->name()) + "  (" + operationKind(**it) + ")\n";
        any = true;
    }
    if (!any)
        out += "  (none)\n";

    out += "Unavailable operations:\n";
    // The flag is used again for the second section; without this reset, offered operations would
    // suppress its "(none)".
    any = false;
    for (Core::Device::UnavailableReasonIterator it = device.beginUnavailableOperationReason();
         it != device.endUnavailableOperationReason(); ++it) {
        if (!*it)
            continue;
        const Core::AttributeSource& reason = **it;
        out += "  " + printable(reason.getValueFor(Names::OperationReturn::ATTR_NAME_OPERATION_NAME)) + "  " +
               printable(reason.getValueFor(Names::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON));
        if (reason.hasAttribute(kReasonComment))
            out += ": " + printable(reason.getValueFor(kReasonComment));
        out += "\n";
        any = true;
    }
    if (!any)
        out += "  (none)\n";

    const std::vector<std::pair<std::string, std::string>> activated = activatedByRun(device);
    if (!activated.empty()) {
        out += "Operations 'vorn run' activates by name:\n";
        for (const auto& operation : activated)
            out += "  " + printable(operation.first) + "  (" + operation.second + ")\n";
    }
    return out;
}

// All three arrays are always present, empty when there is nothing to list, so a reader need not
// test for the keys. A refusal's "comment" is the one optional key.
Json operationsJson(Core::Device& device)
{
    Json offered = Json::array();
    for (Core::Device::OperationIterator it = device.beginOperation(); it != device.endOperation(); ++it) {
        // The JSON library turns a braced list of pairs that each begin with a string into an
        // object, so every entry here is an object of three keys and not an array.
        if (*it)
            offered.push_back({{"name", (*it)->name()},
                               {"kind", operationKind(**it)},
                               {"discovered_device_only", Changes::heldToDiscoveredNodes((*it)->name())}});
    }
    Json unavailable = Json::array();
    // Each refusal carries the name of its operation as an attribute, because there is no
    // operation object to ask for it.
    for (Core::Device::UnavailableReasonIterator it = device.beginUnavailableOperationReason();
         it != device.endUnavailableOperationReason(); ++it) {
        if (!*it)
            continue;
        const Core::AttributeSource& reason = **it;
        Json entry = {
            {"name", reason.getValueFor(Names::OperationReturn::ATTR_NAME_OPERATION_NAME)},
            {"reason", reason.getValueFor(Names::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON)}};
        if (reason.hasAttribute(kReasonComment))
            entry["comment"] = reason.getValueFor(kReasonComment);
        unavailable.push_back(entry);
    }
    Json activated = Json::array();
    for (const auto& operation : activatedByRun(device))
        activated.push_back({{"name", operation.first},
                             {"kind", operation.second},
                             {"discovered_device_only", Changes::heldToDiscoveredNodes(operation.first)}});
    Json out = Json::object();
    out["id"] = device.getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID);
    out["operations"] = offered;
    out["unavailable"] = unavailable;
    out["activated_by_run"] = activated;
    return out;
}

namespace {

// The byte an attribute of the result holds as decimal text; false when it
// has none or another text.
bool byteOf(const Core::OperationReturn& result, const char* name, unsigned int& value)
{
    if (!result.hasAttribute(name))
        return false;
    const std::string text = result.getValueFor(name);
    // Three digits at most, so the conversion cannot overflow; what is left to refuse is 256 to
    // 999.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Written before the range is tested: "300" leaves 300 in value and returns false, so callers
    // may use value only after true.
    value = static_cast<unsigned int>(std::stoul(text));
    return value <= 0xFF;
}

}  // namespace

// Returned unescaped: the text forms pass it through printable(), and the JSON form leaves that to
// dump().
std::string statusWords(const Core::OperationReturn& result)
{
    const char* const status = Names::OperationReturn::ATTR_NAME_STATUS;
    return Words::valueWord(status, result.getValueFor(status));
}

// Empty when the result holds no status that reads as a byte. Callers take an empty text as the
// sign to leave out the line or key, and the other functions for words below follow the same rule.
std::string scsiStatusWords(const Core::OperationReturn& result)
{
    unsigned int status = 0;
    return byteOf(result, Names::OperationReturn::ATTR_NAME_SCSI_STATUS, status) ? Words::scsiStatusText(status)
                                                                                  : std::string();
}

// Needs all three numbers, since the words are looked up by key, ASC and ASCQ together; if one is
// missing or no byte, there are no words. A key of 0 with a non-zero ASC is still put into words.
std::string senseWords(const Core::OperationReturn& result)
{
    unsigned int key = 0, asc = 0, ascq = 0;
    if (!byteOf(result, Names::OperationReturn::ATTR_NAME_SCSI_SENSE_KEY, key) ||
        !byteOf(result, Names::OperationReturn::ATTR_NAME_SCSI_ASC, asc) ||
        !byteOf(result, Names::OperationReturn::ATTR_NAME_SCSI_ASCQ, ascq))
        return std::string();
    // A good status carries no sense worth reading.
    if (key == 0 && asc == 0 && ascq == 0)
        return std::string();
    return Words::senseText(key, asc, ascq);
}

// Reads a 16-bit number, which is why it does not use byteOf(): five digits reach 99999, and the
// range test then refuses what is above 65535. A status of 0 is success in NVMe and gives no
// words.
std::string nvmeStatusWords(const Core::OperationReturn& result)
{
    const char* const name = Names::OperationReturn::ATTR_NAME_NVME_COMMAND_STATUS;
    if (!result.hasAttribute(name))
        return std::string();
    const std::string text = result.getValueFor(name);
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::string();
    const unsigned long status = std::stoul(text);
    if (status == 0 || status > 0xFFFF)
        return std::string();
    return Words::nvmeStatusText(static_cast<unsigned int>(status));
}

// Cuts the common prefix, so ATTR_VALUE_OPERATION_FAILURE_REASON_X becomes X. A reason without
// that prefix is returned whole, and the text is not yet escaped.
std::string failureReasonWords(const Core::OperationReturn& result)
{
    const char* const name = Names::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON;
    if (!result.hasAttribute(name))
        return std::string();
    std::string reason = result.getValueFor(name);
    const std::string prefix = "ATTR_VALUE_OPERATION_FAILURE_REASON_";
    if (reason.compare(0, prefix.size(), prefix) == 0)
        reason = reason.substr(prefix.size());
    return reason;
}

// Tells when a request was refused because the adapter was busy. The node state decides if the
// result has one; only without it is the low-level error looked up in the busy table.
std::string busyWords(const Core::OperationReturn& result)
{
    // A node found busy or dead: its state decides. Held, resetting and
    // dead are said by the failure's comment, which names the node (an NVMe
    // controller's refused open is EWOULDBLOCK, the number of EAGAIN, and
    // no adapter's refusal of a request); an adapter busy through every
    // retry is said here.
    const bool named = result.hasAttribute(kNodeState);
    if (named && Core::SysMod::BusyNodes::StateOfStatusWord(result.getValueFor(kNodeState)) !=
                     Core::SysMod::NODE_ADAPTER_BUSY)
        return std::string();
    const std::string text = result.getValueFor(Names::OperationReturn::ATTR_NAME_LOW_LEVEL_STATUS);
    // Stays 0 when the text is empty, longer than four digits or not a number. With a node state
    // that says the adapter was busy, words are still given, only without an error name.
    unsigned int error = 0;
    if (!text.empty() && text.size() <= 4 && text.find_first_not_of("0123456789") == std::string::npos)
        error = static_cast<unsigned int>(std::stoul(text));
    // Else a request refused as busy through every retry, as the busy table
    // says (EAGAIN, EBUSY).
    if (!named && Core::SysMod::BusyErrors::OfRequest(error) != Core::SysMod::BusyErrors::ADAPTER_BUSY)
        return std::string();
    // The table decides whether the error means busy; this only adds the name. On Linux, where
    // EBUSY is 16, a low-level status of "16" gets the first form.
    const std::string code = error == EBUSY ? " (EBUSY, about a minute)"
                             : error == EAGAIN ? " (EAGAIN, about a minute)"
                                               : " (about a minute)";
    return "the adapter stayed busy with another program's request through every retry" + code +
           "; nothing was sent: try again once it is free";
}

namespace {

// Puts the whole outcome on one line: status, reason, then comment, busy, sense and NVMe words in
// brackets, each only if there is one. A failed result inside a group follows after "; ", with its
// device id in front, in the form "status: reason; id: status". It calls itself for those and
// escapes nothing, which is left to outcomeWords().
std::string outcomeRaw(const Core::OperationReturn& result)
{
    std::string out = statusWords(result);
    const std::string reason = failureReasonWords(result);
    if (!reason.empty())
        out += ": " + reason;
    const std::string comment = result.getValueFor(kFailureReasonComment);
    if (!comment.empty())
        out += " (" + comment + ")";
    const std::string busy = busyWords(result);
    if (!busy.empty())
        out += " (busy: " + busy + ")";
    const std::string sense = senseWords(result);
    if (!sense.empty())
        out += " (sense " + sense + ")";
    const std::string nvme = nvmeStatusWords(result);
    if (!nvme.empty())
        out += " (NVMe status " + nvme + ")";
    // A grouped result fails by the results it holds: each failed one by
    // the device it names, in words.
    for (Core::AttributeSource::const_iterator it = result.beginAttribute(); it != result.endAttribute(); ++it) {
        if (!holds<Core::OperationReturnList>(it->second))
            continue;
        const Core::OperationReturnList results = it->second.value<Core::OperationReturnList>();
        for (Core::OperationReturnList::const_iterator r = results.begin(); r != results.end(); ++r) {
            // A result converts to true when it succeeded, so only the failed ones are added.
            if (*r)
                continue;
            const std::string id = r->getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID);
            // A result that names no device is added without the id and its colon.
            out += "; " + (id.empty() ? std::string() : id + ": ") + outcomeRaw(*r);
        }
    }
    return out;
}

}  // namespace

// Escapes the finished line in one place, which covers the device ids and comments of nested
// results as well.
std::string outcomeWords(const Core::OperationReturn& result)
{
    return printable(outcomeRaw(result));
}

// Writes the outcome as one labelled line for each part, with the status line always present. It
// does not go into grouped results, since attributesText() calls it for each of those, and it
// leaves out the failure comment that outcomeWords() includes. The status and the reason come from
// the result's own text and are escaped; the other words are made from numbers or fixed text.
std::string outcomeLines(const Core::OperationReturn& result, const std::string& indent)
{
    std::string out = indent + "Status: " + printable(statusWords(result)) + "\n";
    const std::string scsiStatus = scsiStatusWords(result);
    if (!scsiStatus.empty())
        out += indent + "SCSI status: " + scsiStatus + "\n";
    const std::string sense = senseWords(result);
    if (!sense.empty())
        out += indent + "Sense: " + sense + "\n";
    const std::string nvme = nvmeStatusWords(result);
    if (!nvme.empty())
        out += indent + "NVMe status: " + nvme + "\n";
    const std::string reason = failureReasonWords(result);
    if (!reason.empty())
        out += indent + "Reason: " + printable(reason) + "\n";
    const std::string busy = busyWords(result);
    if (!busy.empty())
        out += indent + "Busy: " + busy + "\n";
    return out;
}

std::string resultText(const Core::OperationReturn& result)
{
    // The system's names first, then what they mean.
    return attributesText(result, "") + outcomeLines(result, "");
}

// "success", "status", "status_text" and "attributes" are always present; the other keys appear
// only when there are words for them. The failure reason has no key of its own and is found among
// the attributes. Grouped results in the attributes come back to this function through
// valueJson(), so each has the same form.
Json resultJson(const Core::OperationReturn& result)
{
    Json out = Json::object();
    out["success"] = static_cast<bool>(result);
    out["status"] = result.getValueFor(Names::OperationReturn::ATTR_NAME_STATUS);
    out["status_text"] = statusWords(result);
    const std::string scsiStatus = scsiStatusWords(result);
    if (!scsiStatus.empty())
        out["scsi_status_text"] = scsiStatus;
    const std::string sense = senseWords(result);
    if (!sense.empty())
        out["sense_text"] = sense;
    const std::string nvme = nvmeStatusWords(result);
    if (!nvme.empty())
        out["nvme_status_text"] = nvme;
    const std::string busy = busyWords(result);
    if (!busy.empty())
        out["busy_text"] = busy;
    out["attributes"] = attributesJson(result);
    return out;
}

// Works in two passes, because the column of the values depends on the longest label: the first
// collects the lines and the width, the second pads and writes them.
std::string showText(Core::Device& device)
{
    std::vector<std::pair<std::string, std::string>> lines;
    size_t width = 0;
    for (Core::AttributeSource::const_iterator it = device.beginAttribute(); it != device.endAttribute(); ++it) {
        const std::string label = Words::label(it->first);
        // Only a plain value is put into words, trimmed and dropped when blank; a list or map is
        // shown in brackets as it is, even when empty.
        const bool plain = !structured(it->second);
        // Devices pad their texts with blanks (a serial in 20 characters):
        // the value keeps them, the display does not. A text the device
        // left blank says nothing, and gets no line (--attributes shows it).
        std::string value = plain ? printable(trimmed(Words::valueWord(it->first, it->second.getText())))
                                  : valueText(it->second);
        // A status an earlier look read says so.
        if (it->first == Names::OperationReturn::ATTR_NAME_STATUS && plain && !value.empty())
            value = printable(TreeView::statusText(device));
        if (plain && value.empty())
            continue;
        lines.push_back(std::make_pair(printable(label), value));
        // Measured on the escaped label, the text that is printed, and only for lines that are
        // kept, so a dropped attribute does not widen the column. The count is in bytes.
        width = std::max(width, lines.back().first.size());
    }
    std::string out;
    // The width is the largest label size, so the subtraction cannot go below 0. With a width of
    // 12, a label of 6 gets 8 blanks and the longest gets 2.
    for (const auto& line : lines)
        out += line.first + std::string(width - line.first.size() + 2, ' ') + line.second + "\n";
    const std::string associations = associationsText(device);
    if (!associations.empty())
        out += "Associations:\n" + associations;
    return out;
}

}  // namespace Render
}  // namespace Client
