/*
 * Returns a fixed module name, which OutputStreamToFile uses for its default log name.
 */
#include "commonstring.h"

namespace Common {

std::string moduleName()
{
    return "application.exe";
}

} // namespace Common
