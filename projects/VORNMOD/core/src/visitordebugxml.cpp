/*
 * Dumps the device tree as XML to a file named after the module and records how the last dump
 * went. WriteDump opens the file, visits the factory's root device and commits; until the commit
 * succeeds, a file already under that name stays as it was. Visiting a device writes its
 * attributes, operations, unavailable operations and associations, then recurses into its
 * children. Names taken from the data pass through xmlName and values through escape before put
 * hands them to the stream.
 */
#include "visitordebugxml.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "commonstring.h"
#include "device.h"
#include "deviceassociation.h"
#include "devicefactory.h"
#include "deviceoperation.h"
#include "privatefileoutputstream.h"
#include "vornmodnames.h"

namespace {

// Accepts ASCII only, a subset of what XML allows in names. The colon is left out, so no name can
// look like one with a namespace prefix.
bool isNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool isNameChar(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Length of the well-formed UTF-8 sequence at text[at] (0 when there is
// none), excluding overlong forms, surrogates and values past U+10FFFF.
std::string::size_type utf8Length(const std::string& text, std::string::size_type at)
{
    const unsigned char c = static_cast<unsigned char>(text[at]);
    std::string::size_type length;
    unsigned int value;
    // C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF, so neither
    // is taken as a lead byte. The mask keeps the payload bits of the lead.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        value = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        value = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        value = c & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (at + length > text.size())
        return 0;
    for (std::string::size_type k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0u) != 0x80u)
            return 0;
        value = (value << 6) | (next & 0x3Fu);
    }
    // For example, E2 82 AC builds 0x2, 0x82, then 0x20AC and is accepted, while E0 80 80 builds 0
    // and is refused as overlong. U+FFFE and U+FFFF are excluded because XML does not allow them.
    // Two-byte forms need no test: the smallest lead, C2, already gives at least 0x80.
    if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE ||
                         value == 0xFFFF)) ||
        (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
        return 0;
    return length;
}

// The code point of the well-formed sequence of `length` bytes at text[at].
unsigned int codePoint(const std::string& text, std::string::size_type at, std::string::size_type length)
{
    // Indexed by sequence length, so length must come from a successful utf8Length call; the table
    // ends at 4.
    static const unsigned char leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    unsigned int value = static_cast<unsigned char>(text[at]) & leadMask[length];
    for (std::string::size_type k = 1; k < length; ++k)
        value = (value << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3Fu);
    return value;
}

} // namespace

VisitorDebugXML::VisitorDebugXML(Common::shared_ptr<Common::OutputStream> stream) : m_stream(stream) {}

VisitorDebugXML::~VisitorDebugXML() {}

std::string VisitorDebugXML::escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::string::size_type i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // Bytes that are not well-formed UTF-8 cannot appear in the file.
            const std::string::size_type length = utf8Length(text, i);
            // One byte is replaced and decoding resumes at the next, so the text after a bad byte
            // survives: C3 followed by 'A' becomes "?A".
            if (length == 0) {
                out += '?';
                ++i;
                continue;
            }
            const unsigned int point = codePoint(text, i, length);
            // C1 controls and the invisible and direction characters go
            // as character references: a reader gets the same text, a
            // terminal that shows the file neither a control sequence nor
            // a reordered line.
            if (Common::IsHiddenOrControlCodePoint(point)) {
                // The longest reference, "&#x10FFFF;", takes 10 characters and a zero, so 16 bytes
                // are enough.
                char reference[16];
                std::snprintf(reference, sizeof reference, "&#x%X;", point);
                out += reference;
            } else {
                out.append(text, i, length);
            }
            i += length;
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        // Tab, line feed and carriage return go as references because an XML parser turns literal
        // ones in an attribute value into spaces.
        case '\t': out += "&#x9;"; break;
        case '\n': out += "&#xA;"; break;
        case '\r': out += "&#xD;"; break;
        default:
            // Other control characters are not allowed in XML, not even
            // as references.
            out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
            break;
        }
        ++i;
    }
    return out;
}

// Makes a usable element or attribute name from any text: "1 disk" becomes "_1_disk", and empty
// text becomes "_". Each byte of a non-ASCII character turns into its own underscore. Different
// texts can end up with the same name.
std::string VisitorDebugXML::xmlName(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 1);
    if (text.empty() || !isNameStart(static_cast<unsigned char>(text[0])))
        out += '_';
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += isNameChar(c) ? static_cast<char>(c) : '_';
    }
    return out;
}

void VisitorDebugXML::put(const std::string& text)
{
    if (m_stream && !text.empty())
        m_stream->Accept(text.data(), static_cast<unsigned long>(text.size()));
}

// Returns success whatever happens to the output. Write errors stay in the stream and come to
// light when WriteDump commits.
Core::OperationReturn VisitorDebugXML::visit(Core::Device& device)
{
    // Computed once, so that the opening and closing tags are sure to match.
    const std::string type = xmlName(device.getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE));
    put("<");
    put(type);
    put(">");
    put("\n");

    for (Core::AttributeSource::const_iterator it = device.beginAttribute(); it != device.endAttribute(); ++it) {
        put("<Attribute ");
        put(xmlName(it->first));
        put("=");
        put("\"");
        put(escape(it->second.getText()));
        put("\"");
        put(" ");
        put("/>");
        put("\n");
    }

    Common::shared_ptr<Core::Device> self = device.getDevicePtr();
    for (Core::Device::OperationIterator it = device.beginOperation(); it != device.endOperation(); ++it) {
        if (!*it)
            continue;
        Common::shared_ptr<Core::Capability> capability = (*it)->getCapabilityPtr(self);
        put("<Operation Name=");
        put("\"");
        put(escape((*it)->name()));
        put("\"");
        put(">");
        // A capability without children is left out, its attributes included; just the Operation
        // element with its name is written.
        if (capability && capability->beginChild() != capability->endChild())
            visit(*capability);
        put("</Operation>");
        put("\n");
    }

    for (Core::Device::UnavailableReasonIterator it = device.beginUnavailableOperationReason();
         it != device.endUnavailableOperationReason(); ++it) {
        put("<UnavailableOperation ");
        if (*it) {
            for (Core::AttributeSource::const_iterator a = (*it)->beginAttribute(); a != (*it)->endAttribute(); ++a) {
                put(" ");
                put(xmlName(a->first));
                put("=");
                put("\"");
                put(escape(a->second.getText()));
                put("\"");
            }
        }
        put("/>");
        put("\n");
    }

    for (Core::Device::AssociationIterator it = device.beginAssociation(); it != device.endAssociation(); ++it) {
        if (!*it)
            continue;
        put("<Association name=");
        put("\"");
        put(escape((*it)->name()));
        put("\"");
        put(">");
        // Members are written by unique id and not visited, so associations that point back at
        // each other cannot make the walk endless.
        for (Core::DeviceList::const_iterator member = (*it)->beginDevice(); member != (*it)->endDevice(); ++member) {
            if (!*member)
                continue;
            put("<device ");
            put(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID);
            put("=");
            put("\"");
            put(escape((*member)->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID)));
            put("\"");
            put(" ");
            put("/>");
            put("\n");
        }
        put("</Association>");
        put("\n");
    }

    // The children are gathered first, so the recursive visits do not run while an iterator over
    // the device's own children is in use.
    Core::DeviceList children;
    for (Core::Device::ChildIterator it = device.beginChild(); it != device.endChild(); ++it) {
        if (*it)
            children.push_back(*it);
    }
    for (Core::DeviceList::iterator it = children.begin(); it != children.end(); ++it)
        visit(**it);

    put("</");
    put(type);
    put(">");
    put("\n");
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
}

// Nested capabilities are written even when they have no children themselves; the test for
// children in the device visit applies to an operation's top capability alone.
void VisitorDebugXML::visit(const Core::Capability& capability)
{
    const std::string type = xmlName(capability.type());
    put("<");
    put(type);
    for (Core::AttributeSource::const_iterator it = capability.beginAttribute(); it != capability.endAttribute();
         ++it) {
        put(" ");
        put(xmlName(it->first));
        put("=");
        put("\"");
        put(escape(it->second.getText()));
        put("\"");
    }
    put(">");
    put("\n");
    for (Core::CapabilityList::const_iterator it = capability.beginChild(); it != capability.endChild(); ++it) {
        if (*it)
            visit(**it);
    }
    put("</");
    put(type);
    put(">");
    put("\n");
}

std::string VisitorDebugXML::fileName() { return Common::moduleName() + ".xml"; }

namespace {

// Atomic, so other threads can read them without a lock while a dump is running.
std::atomic<unsigned long> s_dumpsWritten(0);
std::atomic<int> s_lastDumpError(0);

}  // namespace

void VisitorDebugXML::WriteDump()
{
    // The plain pointer is kept because commit and error are called through it; the shared pointer
    // owns the object and keeps it alive until the function returns.
    Core::PrivateFileOutputStream* file = new Core::PrivateFileOutputStream(fileName());
    Common::shared_ptr<Common::OutputStream> stream(file);
    {
        // The inner block ends the visitor, the factory and the root pointer before the file is
        // committed. Without a root nothing is written, yet the empty file is still committed and
        // counted.
        VisitorDebugXML visitor(stream);
        Core::DeviceFactory factory;
        Common::shared_ptr<Core::Device> root = factory.pRoot();
        if (root)
            visitor.visit(*root);
    }
    if (file->commit()) {
        s_lastDumpError = 0;
        ++s_dumpsWritten;
    } else {
        // EIO stands in when the stream names no error, so that a failed dump never leaves 0
        // behind.
        s_lastDumpError = file->error() != 0 ? file->error() : EIO;
    }
}

unsigned long VisitorDebugXML::dumpsWritten() { return s_dumpsWritten.load(); }

// Zero means that the last dump succeeded or that none has finished yet; dumpsWritten tells the
// two apart.
int VisitorDebugXML::lastDumpError() { return s_lastDumpError.load(); }
