/*
 * Runs a CSMI command on a zeroed request that lives for one call: the call operator clears it,
 * and sendCommand fills it in and passes it to the device.
 */
#include "csmicommand.h"

#include <cstring>

CSMICommand::~CSMICommand() = default;

bool CSMICommand::operator()(CSMIDevice& device)
{
    Interface::SysMod::Command::CSMIRequest request;
    std::memset(&request, 0, sizeof request);
    return sendCommand(device, request);
}

CSMIPauseResumeActivity::CSMIPauseResumeActivity(bool pause) : m_pause(pause)
{
}

bool CSMIPauseResumeActivity::sendCommand(CSMIDevice& device, Interface::SysMod::Command::CSMIRequest& request)
{
    request.pause = m_pause;
    return device.sendCSMICommand(request);
}
