#ifndef VORN_CORE_VISITORDEBUGXML_H
#define VORN_CORE_VISITORDEBUGXML_H

#include <string>

#include "capability.h"
#include "operationreturn.h"
#include "outputstream.h"
#include "sharedptr.h"
#include "visitordevice.h"

// Writes a device and its whole subtree as XML to an output stream: the
// device's attributes, its operations with their argument capability trees,
// its unavailable operations, its associations and, nested inside, its
// children. Values are escaped for XML; type and attribute names that are
// not valid XML names are made valid (invalid characters become "_", and a
// name that cannot start an XML name gets a leading "_").
class VisitorDebugXML : public Core::VisitorDevice {
public:
    explicit VisitorDebugXML(Common::shared_ptr<Common::OutputStream> stream);
    virtual ~VisitorDebugXML();

    // Writes the device element; always ATTR_VALUE_STATUS_SUCCESS.
    virtual Core::OperationReturn visit(Core::Device& device);
    void visit(const Core::Capability& capability);

    // The name of the dump file: the module name followed by ".xml".
    static std::string fileName();
    // Rewrites the dump file in the working directory with the whole tree
    // from the root, as a new private file (Core::PrivateFileOutputStream):
    // a name held by anything but a regular file of the process's own is
    // refused and nothing is written (logged).
    static void WriteDump();
    // How many dumps were written whole and put in place since the start.
    static unsigned long dumpsWritten();
    // errno of the last dump that was not written; 0 when the last one was.
    static int lastDumpError();

    // Text with & < > " ' replaced by their entities.
    static std::string escape(const std::string& text);
    // A valid XML name made from text.
    static std::string xmlName(const std::string& text);

private:
    void put(const std::string& text);

    Common::shared_ptr<Common::OutputStream> m_stream;
};

#endif
