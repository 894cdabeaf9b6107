// The device tree as a table.
#include "treeview.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "commanderror.h"
#include "render.h"
#include "vornmodnames.h"
#include "words.h"

namespace Client {
namespace TreeView {

namespace {

namespace Names = Interface::VORNMod;


// The first of the attributes the device has with a text that is not
// blank, trimmed.
std::string first(Core::Device& device, std::initializer_list<const char*> names)
{
    // Names are tried in the order given, so callers list the preferred attribute first. One that
    // is present but blank counts as missing, and the next name is tried.
    for (const char* name : names) {
        if (!device.hasAttribute(name))
            continue;
        const std::string text = Render::trimmed(device.getValueFor(name));
        if (!text.empty())
            return text;
    }
    return std::string();
}

// Reads a text of decimal digits only: a sign, a blank or a "0x" prefix makes it fail. After a
// failure the value is not to be used, as "12x" leaves 12 in it.
bool number(const std::string& text, unsigned long long& value)
{
    // Nineteen digits at most: 9999999999999999999 still fits in 64 bits, so the sum below cannot
    // overflow and needs no check of its own.
    if (text.empty() || text.size() > 19)
        return false;
    value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        value = value * 10 + static_cast<unsigned long long>(c - '0');
    }
    return true;
}

// The device's size in bytes; false when it tells none.
bool sizeBytes(Core::Device& device, unsigned long long& bytes)
{
    // The sources are tried from the most to the least direct: usable bytes, usable blocks, total
    // blocks, then kilobytes. One that is missing, not a number or too large to multiply gives way
    // to the next. The caller's bytes mean something only when the result is true, since a failed
    // parse may have written to them.
    unsigned long long blocks = 0;
    unsigned long long blockSize = 0;
    if (number(first(device, {"ATTR_NAME_USEABLE_BYTES"}), bytes))
        return true;
    // A logical drive's total blocks count every member drive, mirrors and
    // parity included: what it holds is its usable blocks.
    if (number(first(device, {"ATTR_NAME_USEABLE_BLOCKS"}), blocks) &&
        number(first(device, {"ATTR_NAME_BLOCK_SIZE"}), blockSize) && blockSize != 0 &&
        blocks <= ~0ULL / blockSize) {
        // The division in the condition has shown that this product fits in 64 bits, and the test
        // for zero before it keeps that division defined. 1000 blocks of 512 give 512000.
        bytes = blocks * blockSize;
        return true;
    }
    if (number(first(device, {"ATTR_NAME_TOTAL_BLOCKS"}), blocks) &&
        number(first(device, {"ATTR_NAME_BLOCK_SIZE"}), blockSize) && blockSize != 0 &&
        blocks <= ~0ULL / blockSize) {
        bytes = blocks * blockSize;
        return true;
    }
    unsigned long long kb = 0;
    if (number(first(device, {"ATTR_NAME_TOTAL_KB"}), kb) && kb <= ~0ULL / 1024) {
        bytes = kb * 1024;
        return true;
    }
    return false;
}

// The order counts: defaultColumns takes the first eight entries, so a column added before PCI
// shifts the default set. A name added here also needs its branch in cell, which otherwise returns
// an empty text for it.
const char* const kColumns[] = {"ID", "TYPE", "NODE", "MODEL", "SERIAL", "FIRMWARE", "SIZE", "STATUS", "PCI", "WWID"};

// Adds the device's own row before it descends, which gives the depth-first order with each parent
// directly above its children. Every row gets exactly one cell per column, and table relies on
// that when it indexes the widths.
void appendRows(Core::Device& device, const std::vector<std::string>& columns, bool bytes, unsigned int depth,
                std::vector<std::vector<std::string>>& rows)
{
    std::vector<std::string> row;
    for (const std::string& column : columns) {
        std::string text = Render::printable(cell(device, column, bytes));
        // The indent goes on after the text is made printable and is part of the cell, so the
        // width of the ID column takes it in. A device at depth 2 starts after four blanks.
        if (column == "ID")
            text = std::string(2 * depth, ' ') + text;
        row.push_back(text);
    }
    rows.push_back(row);
    for (Core::Device::ChildIterator it = device.beginChild(); it != device.endChild(); ++it) {
        // An empty child pointer is passed over, along with whatever would hang below it.
        if (*it)
            appendRows(**it, columns, bytes, depth + 1, rows);
    }
}

// Display width: UTF-8 continuation bytes take no column.
size_t width(const std::string& text)
{
    size_t n = 0;
    for (char c : text) {
        // Continuation bytes have 10 as their top two bits. "é" is C3 A9: C3 is counted, A9 is
        // not, so the width is 1. A character that a terminal draws two columns wide still counts
        // as one.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

}  // namespace

std::vector<std::string> defaultColumns()
{
    return std::vector<std::string>(kColumns, kColumns + 8);
}

std::vector<std::string> knownColumns()
{
    return std::vector<std::string>(std::begin(kColumns), std::end(kColumns));
}

std::vector<std::string> parseColumns(const std::string& list)
{
    std::vector<std::string> columns;
    const std::vector<std::string> known = knownColumns();
    std::string::size_type start = 0;
    while (true) {
        const std::string::size_type comma = list.find(',', start);
        // A doubled or trailing comma ("ID,,SIZE", "ID,") yields an empty name here, which the
        // lookup below refuses like any unknown one. A name given twice is kept twice and printed
        // as two columns.
        std::string name = Render::trimmed(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            std::string names;
            for (const std::string& k : known)
                names += (names.empty() ? "" : ",") + k;
            throw CommandError("-o: unknown column '" + Render::echo(name) + "' (columns: " + names + ")",
                               EXIT_STATUS_USAGE);
        }
        columns.push_back(name);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return columns;
}

std::string humanSize(unsigned long long bytes)
{
    static const char units[] = "BKMGTPE";
    if (bytes < 1024)
        return std::to_string(bytes) + "B";
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Stops at E, the last unit in the table; the largest 64-bit count is about 16E, so the index
    // stays in range. 1536 is divided once and becomes "1.5K".
    while (value >= 1024.0 && unit < 6) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    // One decimal, left out when it is zero (lsblk's way).
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string out = text;
    // 2048 is formatted as "2.0" and printed as "2K".
    if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0)
        out.resize(out.size() - 2);
    return out + units[unit];
}

std::string nodePath(Core::Device& device)
{
    // Drive access names come before plain node names. A text that does not start with /dev/, an
    // empty one included, gives no node.
    std::string node = first(device, {"ATTR_NAME_DRIVE_ACCESS_NAME", "ATTR_NAME_DEVICE_NODE_NAME"});
    if (node.compare(0, 5, "/dev/") != 0)
        return std::string();
    // A node shared by several devices carries their number after a colon
    // (/dev/mpt2ctl:CSMIDEVID:0): the node is what precedes it. A colon
    // followed by a digit is part of the node's own name (/dev/bsg/1:0:0:0).
    for (std::string::size_type colon = node.find(':'); colon != std::string::npos; colon = node.find(':', colon + 1)) {
        // /dev/mpt2ctl:CSMIDEVID:0 is cut at its first colon, as a letter follows. In
        // /dev/bsg/1:0:0:0 a digit follows each colon, so the loop runs out and the name stays
        // whole.
        if (colon + 1 < node.size() && std::isalpha(static_cast<unsigned char>(node[colon + 1]))) {
            node.resize(colon);
            break;
        }
    }
    return node;
}

std::string pciAddress(Core::Device& device)
{
    // All four parts must be present and in range, or there is no address at all. The attributes
    // are read as decimal and printed as hexadecimal: domain 0, bus 59, device 0, function 1 give
    // 0000:3b:00.1.
    unsigned long long domain = 0, bus = 0, slot = 0, function = 0;
    if (!number(first(device, {"ATTR_NAME_PCI_DOMAIN"}), domain) || !number(first(device, {"ATTR_NAME_PCI_BUS"}), bus) ||
        !number(first(device, {"ATTR_NAME_PCI_DEVICE"}), slot) ||
        !number(first(device, {"ATTR_NAME_PCI_FUNCTION"}), function) || domain > 0xFFFF || bus > 0xFF || slot > 0x1F ||
        function > 7)
        return std::string();
    // The range checks above bound the text to 12 characters and its terminator, so it is never
    // cut.
    char text[16];
    std::snprintf(text, sizeof text, "%04llx:%02llx:%02llx.%llx", domain, bus, slot, function);
    return text;
}

std::string serialNumber(Core::Device& device)
{
    // Unlike the SERIAL column, this does not fall back to a volume's serial number, so the two
    // can differ for the same device.
    return first(device, {"ATTR_NAME_SERIAL_NUMBER"});
}

std::string firmwareRevision(Core::Device& device)
{
    // Tapes report the SCSI revision level, the revision their flash reads.
    return first(device, {"ATTR_NAME_FIRMWARE_VERSION", "ATTR_NAME_FIRMWARE_REVISION", "ATTR_NAME_REVISION_LEVEL"});
}

std::string statusText(Core::Device& device)
{
    const std::string status = Words::valueWord("ATTR_NAME_STATUS", first(device, {"ATTR_NAME_STATUS"}));
    // A status an earlier look read is never shown as this look's.
    if (device.hasAttributeAndIs("ATTR_NAME_NOT_ANSWERING", "ATTR_VALUE_NOT_ANSWERING_TRUE")) {
        // The time is optional: without it the old status is still marked as coming from an
        // earlier look.
        const std::string from = first(device, {"ATTR_NAME_VALUES_FROM"});
        if (status.empty())
            return "not read this look";
        return "not read this look (" + status + (from.empty() ? " in an earlier look" : " at " + from) + ")";
    }
    // A read that did not answer, with nothing of an earlier look shown:
    // a status still there is another read's, of this look.
    if (device.hasAttributeAndIs("ATTR_NAME_NOT_ANSWERING", "ATTR_VALUE_NOT_ANSWERING_NOT_READ"))
        return status.empty() ? std::string("not read this look") : status + ", a read did not answer";
    // Both the read and the listing failed, so both are told, the status first when there is one.
    if (device.hasAttributeAndIs("ATTR_NAME_NOT_ANSWERING", "ATTR_VALUE_NOT_ANSWERING_NOT_READ_AND_LISTING"))
        return (status.empty() ? std::string("not read this look") : status + ", a read did not answer") +
               ", a listing did not answer";
    if (device.hasAttributeAndIs("ATTR_NAME_NOT_ANSWERING", "ATTR_VALUE_NOT_ANSWERING_LISTING"))
        return status.empty() ? std::string("a listing did not answer") : status + ", a listing did not answer";
    return status;
}

std::string cell(Core::Device& device, const std::string& column, bool bytes)
{
    // The comparisons are case-sensitive and expect the upper-case names that parseColumns
    // returns.
    if (column == "ID")
        return device.getValueFor(Names::Device::ATTR_NAME_UNIQUE_ID);
    if (column == "TYPE")
        return Words::typeWord(device.getValueFor(Names::Device::ATTR_NAME_TYPE));
    if (column == "NODE")
        return nodePath(device);
    if (column == "MODEL")
        return first(device, {"ATTR_NAME_DRIVE_MODEL", "ATTR_NAME_VOLUME_MODEL", "ATTR_NAME_MARKETING_NAME",
                              "ATTR_NAME_PRODUCT_ID"});
    if (column == "SERIAL")
        return first(device, {"ATTR_NAME_SERIAL_NUMBER", "ATTR_NAME_VOLUME_SERIAL_NUMBER"});
    if (column == "FIRMWARE")
        return firmwareRevision(device);
    if (column == "SIZE") {
        unsigned long long size = 0;
        if (!sizeBytes(device, size))
            return std::string();
        return bytes ? std::to_string(size) : humanSize(size);
    }
    if (column == "STATUS")
        return statusText(device);
    if (column == "PCI")
        return pciAddress(device);
    if (column == "WWID")
        return first(device, {"ATTR_NAME_WWID"});
    return std::string();
}

std::string table(Core::Device& root, const std::vector<std::string>& columns, bool bytes)
{
    std::vector<std::vector<std::string>> rows;
    // The header goes in as an ordinary row, so a column is never narrower than its title.
    rows.push_back(columns);
    appendRows(root, columns, bytes, 0, rows);
    std::vector<size_t> widths(columns.size(), 0);
    for (const std::vector<std::string>& row : rows) {
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], width(row[i]));
    }
    std::string out;
    for (const std::vector<std::string>& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Padding is reckoned in display width, not bytes, so cells with UTF-8 text still line
            // up. The two extra blanks separate the columns; the last cell needs none.
            if (i + 1 < row.size())
                line += std::string(widths[i] - width(row[i]) + 2, ' ');
        }
        // Empty cells at the end of a row would leave trailing blanks, so they are cut. For a row
        // that is all blank the search returns npos, which plus 1 wraps to 0 and leaves an empty
        // line.
        out += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    }
    return out;
}

}  // namespace TreeView
}  // namespace Client
