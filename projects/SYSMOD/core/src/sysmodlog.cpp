/*
 * Passes messages and hex dumps to the debug logger, with the writers checking Active first so
 * that a silent logger costs no formatting. Reply sends a device's answer to Data, or only its
 * length to Line when the command marks the contents as sensitive.
 */
#include "sysmodlog.h"

#include "debuglogger.h"

#include <cstdarg>
#include <cstdio>

namespace Core {
namespace SysMod {
namespace Log {

bool Active()
{
    return Common::DebugLogger::QueryIsLoggable();
}

void Line(int level, const char* format, ...)
{
    if (!Active())
        return;
    // Cut at the logger's limit rather than dropped.
    char text[Common::DebugLogger::MESSAGE_BUFFER_SIZE];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    Common::DebugLogger::LogMessage(level, text, true, true);
}

void Text(int level, const std::string& text)
{
    if (Active())
        Common::DebugLogger::LogMessage(level, text.c_str(), true, true);
}

void Data(int level, const void* data, int size)
{
    if (Active())
        Common::DebugLogger::LogDataBuffer(level, data, size);
}

bool ReplyMayHoldSecrets(const unsigned char* cdb, unsigned int cdbLength)
{
    const unsigned char BMIC_READ = 0x26;
    const unsigned char ENCRYPTION = 0x1E;
    const unsigned char MANAGED_SED = 0xE8;
    const unsigned char SECURITY_PROTOCOL_IN = 0xA2;
    // With no command to judge by, the reply counts as secret.
    if (cdb == nullptr || cdbLength == 0)
        return true;
    if (cdb[0] == SECURITY_PROTOCOL_IN)
        return true;
    // Byte 6 selects the BMIC sub-command; a CDB under 7 bytes lacks it, so the reply is withheld.
    // 26h with E8h there gives true, while opcode 12h gives false.
    return cdb[0] == BMIC_READ && (cdbLength < 7 || cdb[6] == ENCRYPTION || cdb[6] == MANAGED_SED);
}

void Reply(int level, const unsigned char* cdb, unsigned int cdbLength, const void* data, int size)
{
    if (!Active())
        return;
    if (ReplyMayHoldSecrets(cdb, cdbLength))
        Line(level, "Reply: %d bytes (contents not logged: they can hold passwords or keys)", size);
    else
        Data(level, data, size);
}

void SentData(int level, const char* what, unsigned int length)
{
    // The label is an argument, so a percent sign in it prints literally.
    Line(level, "%s: %u bytes (contents not logged)", what, length);
}

} // namespace Log
} // namespace SysMod
} // namespace Core
