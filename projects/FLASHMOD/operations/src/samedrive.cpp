#include "samedrive.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "attributepublisher.h"
#include "changenodes.h"
#include "device.h"
#include "deviceidentity.h"
#include "flashmodnames.h"
#include "passthroughargument.h"
#include "sendgate.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace Flash = Interface::FlashMod::OperationReturn;
namespace Status = Interface::VORNMod::OperationReturn;

// The change's proof (ProvedWhereSent): the devices asked and what came of
// it; a device proved, with the change's commands sent when it answered
// (SendGate::Changes()).
std::mutex g_mutex;
bool g_armed = false;
std::map<const Core::Device*, unsigned long> g_proved;
std::set<const Core::Device*> g_refused;
// Devices that answered as discovered, with the change's commands sent
// then (SendGate::Sends()): an activation sent with no command of the
// change between rests on that answer (a flash asks right before its
// activation); any command to it uses it up.
std::map<const Core::Device*, unsigned long> g_fresh;
// Devices whose changing command was proved by an answer given right
// before it, with the change's last check point then (SendGate::
// CheckPoint()): the commands of that kind that follow it stand on that
// answer until the next check point.
std::map<const Core::Device*, unsigned long> g_changing;
// The commands that change something sent to each device since it last
// answered as discovered: what a device put in its place since may hold.
std::map<const Core::Device*, std::vector<SendGate::Sent>> g_since;
Core::OperationReturn g_refusal(Status::ATTR_VALUE_STATUS_SUCCESS);
std::vector<std::string> g_notChecked;
std::vector<Core::Device*> g_reached;
// Devices sent an activation in the change.
std::set<const Core::Device*> g_activated;

// Who answers at `device`'s place: one sent an activation in the change
// may be running its new firmware, at another address where its product
// does so.
DeviceIdentity::Check WhoAnswers(Core::Device& device)
{
    bool activated = false;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        activated = g_activated.count(&device) != 0;
    }
    return activated ? DeviceIdentity::RereadRestarted(device) : DeviceIdentity::Reread(device);
}

void Note(Core::Device& device, const Core::OperationReturn& same, const std::string& unchecked)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_armed)
        return;
    if (static_cast<bool>(same)) {
        g_since.erase(&device);
        g_fresh[&device] = SendGate::Sends();
        const bool first = g_proved.count(&device) == 0;
        g_proved[&device] = SendGate::Changes();
        if (std::find(g_reached.begin(), g_reached.end(), &device) == g_reached.end())
            g_reached.push_back(&device);
        if (first && !unchecked.empty())
            g_notChecked.push_back(device.getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID) + ": " +
                                   unchecked);
        return;
    }
    g_proved.erase(&device);
    g_refused.insert(&device);
    if (static_cast<bool>(g_refusal))
        g_refusal = same;
}

// What the answer `check` of `device` says for the change: success where it
// is the one discovered, else the refusal in words (`unsent`: what was
// and was not sent), noted for the change.
Core::OperationReturn Judged(Core::Device& device, const DeviceIdentity::Check& check, std::uint64_t busyBefore,
                             const std::string& unsent);

// `sent` in words, runs of one kind of command told once: "3 pieces of
// WRITE BUFFER mode 07h (...) at offsets 0h to 10000h".
std::string SentWords(const std::vector<SendGate::Sent>& sent)
{
    std::string words;
    for (std::size_t i = 0; i < sent.size();) {
        std::size_t run = i + 1;
        while (run < sent.size() && sent[run].row == sent[i].row && sent[run].piece == sent[i].piece)
            ++run;
        const std::size_t count = run - i;
        words += words.empty() ? "" : ", ";
        if (count == 1) {
            words += SendGate::Words(sent[i]);
        } else if (sent[i].piece) {
            char offsets[64];
            std::snprintf(offsets, sizeof offsets, " at offsets %lXh to %lXh", sent[i].offset, sent[run - 1].offset);
            words += std::to_string(count) + " pieces of " + SendGate::Words(SendGate::Sent{false, false, 0, sent[i].row}) +
                     offsets;
        } else {
            words += SendGate::Words(sent[i]) + " (" + std::to_string(count) + " times)";
        }
        i = run;
    }
    return words;
}

// What a refusal before `sent` says was and was not sent to `device`:
// the command withheld when it is an activation, what went to the device
// since it last answered as discovered (a device put in the place since may
// hold it), else that nothing (more) was sent to it.
std::string Unsent(const Core::Device& device, SendGate::Ask ask, const SendGate::Sent& sent, bool spoken)
{
    std::string words;
    if (ask == SendGate::ACTIVATION)
        words = std::string(sent.piece ? "the piece that may activate was not sent: "
                                       : "the activation was not sent: ") +
                SendGate::Words(sent);
    std::vector<SendGate::Sent> since;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const auto found = g_since.find(&device);
        if (found != g_since.end())
            since = found->second;
    }
    if (since.empty())
        return words.empty() ? spoken ? "nothing more was sent to it" : "nothing was sent to it" : words;
    return (words.empty() ? "nothing more was sent to it" : words) + "; " + SentWords(since) +
           " went out after it last answered as discovered and may have reached the one there now";
}

// The gate: a device's first command of the change, its first command
// after each check point of the change, its first command that changes
// something in each stretch between check points and each activation wait
// for its answer (for an activation, an answer its flash asked for right
// before stands). A device object that a look inside the change made
// for its own reads is not one the change rests on: its reads are that
// look's. What changes something and passes is kept for the words of a
// refusal.
bool Prove(Core::Device& device, SendGate::Ask ask, const SendGate::Sent& sent)
{
    if (!DeviceIdentity::Held(device))
        return true;
    // A grouping's commands reach the controller that keeps it: that one
    // is asked first, as for a command of its own.
    if (Core::Device* answering = DeviceIdentity::AnsweredBy(device))
        if (!Prove(*answering, ask, sent))
            return false;
    // Called with g_mutex held: worker threads of a parallel flash prove
    // their processors at the same time.
    const auto passes = [&device, &sent]() {
        if (sent.changes)
            g_since[&device].push_back(sent);
        if (sent.activation)
            g_activated.insert(&device);
        return true;
    };
    bool stale = false, spoken = false, readAfterChange = false;
    const unsigned long checkPoint = SendGate::CheckPoint();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const auto answered = g_fresh.find(&device);
        const bool fresh = answered != g_fresh.end() && answered->second == SendGate::Sends();
        if (answered != g_fresh.end())
            g_fresh.erase(answered);
        if (g_refused.count(&device) != 0)
            return false;
        const auto proved = g_proved.find(&device);
        spoken = proved != g_proved.end();
        stale = spoken && proved->second < checkPoint;
        const auto changing = g_changing.find(&device);
        const bool changeProved = changing != g_changing.end() && changing->second == checkPoint;
        const auto changed = g_since.find(&device);
        const bool changedSince = changed != g_since.end() && !changed->second.empty();
        // An activation stands on an answer its flash asked for right
        // before it; a device's first changing command of a stretch is
        // asked here, whatever was asked before it (the change's first
        // question comes before its own reads and setting up); so is a
        // read that follows a command that changed the device (the reads
        // that judge a change, a status read between pieces): one put in
        // the place since would answer for the one changed.
        if (spoken && !stale && ((ask == SendGate::COMMAND && !changedSince) || (ask == SendGate::ACTIVATION && fresh) ||
                                 (ask == SendGate::CHANGE && changeProved)))
            return passes();
        readAfterChange = spoken && !stale && ask == SendGate::COMMAND;
    }
    const std::uint64_t busyBefore = PassThrough::BusySequence();
    const DeviceIdentity::Check check = WhoAnswers(device);
    // A device that does not answer the question right after a change (a
    // reset or an activation under way) gets the read as it stands: it
    // meets the device as the question did, and the next read asks again;
    // only an answer tells the device, and another device is refused.
    if (readAfterChange &&
        (check.outcome == DeviceIdentity::Check::NOT_READ || check.outcome == DeviceIdentity::Check::GONE)) {
        std::lock_guard<std::mutex> lock(g_mutex);
        return passes();
    }
    if (!Judged(device, check, busyBefore, Unsent(device, ask, sent, spoken)))
        return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    // The answer is used up by the command it was asked for.
    g_fresh.erase(&device);
    if (ask == SendGate::CHANGE)
        g_changing[&device] = checkPoint;
    return passes();
}

} // namespace

ProvedWhereSent::ProvedWhereSent()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_armed = true;
        g_proved.clear();
        g_refused.clear();
        g_fresh.clear();
        g_changing.clear();
        g_since.clear();
        g_refusal = Core::OperationReturn(Status::ATTR_VALUE_STATUS_SUCCESS);
        g_notChecked.clear();
        g_reached.clear();
        g_activated.clear();
    }
    SendGate::Set(Prove);
}

ProvedWhereSent::~ProvedWhereSent()
{
    SendGate::Set(nullptr);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_armed = false;
    g_proved.clear();
    g_refused.clear();
    g_fresh.clear();
    g_changing.clear();
    g_since.clear();
    g_reached.clear();
    g_activated.clear();
}

Core::OperationReturn ProvedWhereSent::refusal() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_refusal;
}

std::vector<std::string> ProvedWhereSent::notChecked() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_notChecked;
}

std::vector<Core::Device*> ProvedWhereSent::reached() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_reached;
}

DeviceIdentity::Check ProvedWhereSent::askAgain(Core::Device& device) const
{
    return WhoAnswers(device);
}

Core::OperationReturn SameDrive(Core::Device& device, const std::string& unsent)
{
    const std::uint64_t busyBefore = PassThrough::BusySequence();
    return Judged(device, WhoAnswers(device), busyBefore, unsent);
}

namespace {

Core::OperationReturn Judged(Core::Device& device, const DeviceIdentity::Check& check, std::uint64_t busyBefore,
                             const std::string& unsent)
{
    if (check.outcome == DeviceIdentity::Check::SAME || check.outcome == DeviceIdentity::Check::NOT_CHECKED) {
        const Core::OperationReturn same(Status::ATTR_VALUE_STATUS_SUCCESS);
        // A kind that is not asked says why in its row; a device of a kind
        // that is asked but that nothing tells from another is said.
        const DeviceIdentity::Kind* asked = DeviceIdentity::KindOf(device);
        Note(device, same,
             check.outcome == DeviceIdentity::Check::NOT_CHECKED && asked != nullptr && asked->ask != nullptr
                 ? check.words
                 : std::string());
        return same;
    }
    const std::string id = device.getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID);
    const DeviceIdentity::Kind* kind = DeviceIdentity::KindOf(device);
    const std::string word = kind != nullptr ? kind->word : "device";
    const char* reason = Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_IDENTITY_NOT_READ;
    std::string words;
    switch (check.outcome) {
    case DeviceIdentity::Check::OTHER:
        reason = Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_REPLACED;
        words = "another " + word + " than the one discovered answers at " + id + ": " + check.words;
        break;
    case DeviceIdentity::Check::GONE:
        reason = Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_GONE;
        words = "no " + word + " answers at " + id + " (" + check.words + "); the " + word + " is gone";
        break;
    default:
        words = "the " + word + " at " + id + " could not be asked who it is: " + check.words;
        break;
    }
    Core::OperationReturn failure(Status::ATTR_VALUE_STATUS_FAILURE);
    Core::AttributePublisher::Publish(failure, Status::ATTR_NAME_OPERATION_FAILURE_REASON, std::string(reason));
    Core::AttributePublisher::Publish(failure, Flash::ATTR_NAME_OPERATION_FAILURE_REASON_COMMENT, words + "; " + unsent);
    Core::AttributePublisher::Publish(failure, Status::ATTR_NAME_UNIQUE_ID, id);
    // Why the read did not get through (a busy adapter, a node gone), as a
    // command's own failure says it.
    if (check.lowLevelStatus != 0)
        Core::AttributePublisher::Publish(failure, Status::ATTR_NAME_LOW_LEVEL_STATUS,
                                          std::to_string(check.lowLevelStatus));
    // A node another program holds is named as such, as a command's own
    // refusal names it.
    if (check.outcome == DeviceIdentity::Check::NOT_READ)
        PassThrough::SayWhenTheNodeWasBusy(busyBefore, failure);
    // The question was refused by the change's check of its nodes (a node
    // now names another device): that refusal, in its own words, is the
    // change's, and every later command to a node of the change meets it;
    // it is not told as a device that could not be asked.
    if (check.outcome == DeviceIdentity::Check::NOT_READ && !Core::SysMod::ChangeNodes::Refused().empty())
        return failure;
    Note(device, failure, std::string());
    return failure;
}

} // namespace

const char* const kDeferredImageHeld =
    "; the pieces sent before it were a deferred image (0Eh): a device put in that place may hold it and may run it "
    "at its next power-on or reset";

BeforeActivation SameDriveBefore(Core::Device& device, const std::string& step, const std::string& then)
{
    return [&device, step, then]() { return SameDrive(device, step + " was not sent" + then); };
}

} // namespace Operations
