#ifndef VORN_ARRAYCONTROLLERMARKETINGNAMEFOR_H
#define VORN_ARRAYCONTROLLERMARKETINGNAMEFOR_H

#include <string>

namespace Core {
class AttributeSource;
class Device;
}

namespace Operations {

// The marketing name of an array controller from its attributes: the
// marketing table's text for its controller name when the table holds the
// name (even an empty text), otherwise vendor, family and product texts of
// the controller joined by single blanks, and "Veldra" when nothing is
// left. Reads the attributes only.
std::string ArrayControllerMarketingNameFor(const Core::AttributeSource& controller);

// The same for a controller device (not owned). A null device has no
// attributes and gets "Veldra".
std::string ArrayControllerMarketingNameFor(Core::Device* device);

}  // namespace Operations

#endif
