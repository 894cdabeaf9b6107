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

} // namespace

// The change (ProvedWhereSent), as the gate holds it: who every device is,
// held; the devices asked and what came of it.
struct ProvedWhereSent::State : public SendGate::Change {
    explicit State(Core::Device& root) : identities(root) {}
    ~State() override { takeFromGate(); }
    void begin() { handToGate(); }
    bool prove(Core::Device& device, SendGate::Ask ask, const SendGate::Sent& sent) override;
    void note(Core::Device& device, const Core::OperationReturn& same, const std::string& unchecked);
    std::string unsent(const Core::Device& device, SendGate::Ask ask, const SendGate::Sent& sent, bool spoken);

    const DeviceIdentity::Hold identities;
    mutable std::mutex mutex;
    // A device proved, with the change's commands that changed something
    // sent when it answered (changes()).
    std::map<const Core::Device*, unsigned long> proved;
    std::set<const Core::Device*> refused;
    // Devices that answered as discovered, with the change's commands sent
    // then (sends()): an activation sent with no command of the change
    // between rests on that answer (a flash asks right before its
    // activation); any command to it uses it up.
    std::map<const Core::Device*, unsigned long> fresh;
    // Devices whose changing command was proved by an answer given right
    // before it, with the change's last check point then (checkPoint()):
    // the commands of that kind that follow it stand on that answer until
    // the next check point.
    std::map<const Core::Device*, unsigned long> changing;
    // The commands that change something sent to each device since it last
    // answered as discovered: what a device put in its place since may hold.
    std::map<const Core::Device*, std::vector<SendGate::Sent>> since;
    Core::OperationReturn refusal{Status::ATTR_VALUE_STATUS_SUCCESS};
    std::vector<std::string> notChecked;
    std::vector<Core::Device*> reached;
    // Devices sent an activation in the change.
    std::set<const Core::Device*> activated;
};

namespace {

// The change the gate holds, when it is one that proves; null when none.
ProvedWhereSent::State* Live() { return dynamic_cast<ProvedWhereSent::State*>(SendGate::Live()); }

// Who answers at `device`'s place in `change` (null: none under way): one
// sent an activation in the change may be running its new firmware, at
// another address where its product does so.
DeviceIdentity::Check WhoAnswers(ProvedWhereSent::State* change, Core::Device& device)
{
    bool activated = false;
    if (change != nullptr) {
        std::lock_guard<std::mutex> lock(change->mutex);
        activated = change->activated.count(&device) != 0;
    }
    return activated ? DeviceIdentity::RereadRestarted(device) : DeviceIdentity::Reread(device);
}

void Note(Core::Device& device, const Core::OperationReturn& same, const std::string& unchecked)
{
    if (ProvedWhereSent::State* change = Live())
        change->note(device, same, unchecked);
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

} // namespace

void ProvedWhereSent::State::note(Core::Device& device, const Core::OperationReturn& same,
                                  const std::string& unchecked)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (static_cast<bool>(same)) {
        since.erase(&device);
        fresh[&device] = sends();
        const bool first = proved.count(&device) == 0;
        proved[&device] = changes();
        if (std::find(reached.begin(), reached.end(), &device) == reached.end())
            reached.push_back(&device);
        if (first && !unchecked.empty())
            notChecked.push_back(device.getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID) + ": " +
                                 unchecked);
        return;
    }
    proved.erase(&device);
    refused.insert(&device);
    if (static_cast<bool>(refusal))
        refusal = same;
}

// What a refusal before `sent` says was and was not sent to `device`:
// the command withheld when it is an activation, what went to the device
// since it last answered as discovered (a device put in the place since may
// hold it), else that nothing (more) was sent to it.
std::string ProvedWhereSent::State::unsent(const Core::Device& device, SendGate::Ask ask, const SendGate::Sent& sent,
                                            bool spoken)
{
    std::string words;
    if (ask == SendGate::ACTIVATION)
        words = std::string(sent.piece ? "the piece that may activate was not sent: "
                                       : "the activation was not sent: ") +
                SendGate::Words(sent);
    std::vector<SendGate::Sent> sentSince;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = since.find(&device);
        if (found != since.end())
            sentSince = found->second;
    }
    if (sentSince.empty())
        return words.empty() ? spoken ? "nothing more was sent to it" : "nothing was sent to it" : words;
    // What went out first, then what was withheld: "nothing more" follows
    // what was sent, never precedes it.
    const std::string went = SentWords(sentSince) +
                             " went out after it last answered as discovered and may have reached the one there now";
    return words.empty() ? went + "; nothing more was sent to it" : words + "; " + went;
}

// The gate: a device's first command of the change, its first command
// after each check point of the change, its first command that changes
// something in each stretch between check points and each activation wait
// for its answer (for an activation, an answer its flash asked for right
// before stands). A device object that a look inside the change made
// for its own reads is not one the change rests on: its reads are that
// look's. What changes something and passes is kept for the words of a
// refusal.
bool ProvedWhereSent::State::prove(Core::Device& device, SendGate::Ask ask, const SendGate::Sent& sent)
{
    if (!DeviceIdentity::Held(device))
        return true;
    // A grouping's commands reach the controller that keeps it: that one
    // is asked first, as for a command of its own.
    if (Core::Device* answering = DeviceIdentity::AnsweredBy(device))
        if (!prove(*answering, ask, sent))
            return false;
    // Called with `mutex` held: worker threads of a parallel flash prove
    // their processors at the same time.
    const auto passes = [this, &device, &sent]() {
        if (sent.changes)
            since[&device].push_back(sent);
        if (sent.activation)
            activated.insert(&device);
        return true;
    };
    bool stale = false, spoken = false, readAfterChange = false;
    const unsigned long checkPoint = this->checkPoint();
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto answered = fresh.find(&device);
        const bool answeredRightBefore = answered != fresh.end() && answered->second == sends();
        if (answered != fresh.end())
            fresh.erase(answered);
        if (refused.count(&device) != 0)
            return false;
        const auto provedAt = proved.find(&device);
        spoken = provedAt != proved.end();
        stale = spoken && provedAt->second < checkPoint;
        const auto changeAt = changing.find(&device);
        const bool changeProved = changeAt != changing.end() && changeAt->second == checkPoint;
        const auto changed = since.find(&device);
        const bool changedSince = changed != since.end() && !changed->second.empty();
        // An activation stands on an answer its flash asked for right
        // before it; a device's first changing command of a stretch is
        // asked here, whatever was asked before it (the change's first
        // question comes before its own reads and setting up); so is a
        // read that follows a command that changed the device (the reads
        // that judge a change, a status read between pieces): one put in
        // the place since would answer for the one changed.
        if (spoken && !stale &&
            ((ask == SendGate::COMMAND && !changedSince) || (ask == SendGate::ACTIVATION && answeredRightBefore) ||
             (ask == SendGate::CHANGE && changeProved)))
            return passes();
        readAfterChange = spoken && !stale && ask == SendGate::COMMAND;
    }
    const std::uint64_t busyBefore = PassThrough::BusySequence();
    const DeviceIdentity::Check check = WhoAnswers(this, device);
    // A device that does not answer the question right after a change (a
    // reset or an activation under way) gets the read as it stands: it
    // meets the device as the question did, and the next read asks again;
    // only an answer tells the device, and another device is refused.
    if (readAfterChange &&
        (check.outcome == DeviceIdentity::Check::NOT_READ || check.outcome == DeviceIdentity::Check::GONE)) {
        std::lock_guard<std::mutex> lock(mutex);
        return passes();
    }
    if (!Judged(device, check, busyBefore, unsent(device, ask, sent, spoken)))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    // The answer is used up by the command it was asked for.
    fresh.erase(&device);
    if (ask == SendGate::CHANGE)
        changing[&device] = checkPoint;
    return passes();
}

ProvedWhereSent::ProvedWhereSent(Core::Device& root) : m_state(new State(root)) {}

ProvedWhereSent::~ProvedWhereSent() = default;

void ProvedWhereSent::begin() { m_state->begin(); }

Core::OperationReturn ProvedWhereSent::refusal() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->refusal;
}

std::vector<std::string> ProvedWhereSent::notChecked() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->notChecked;
}

std::vector<Core::Device*> ProvedWhereSent::reached() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->reached;
}

DeviceIdentity::Check ProvedWhereSent::askAgain(Core::Device& device) const
{
    DeviceIdentity::Check check = WhoAnswers(m_state.get(), device);
    if (check.outcome != DeviceIdentity::Check::OTHER)
        return check;
    // What went to it since it last answered as discovered: the one there
    // now may hold it.
    std::vector<SendGate::Sent> sentSince;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        const auto found = m_state->since.find(&device);
        if (found != m_state->since.end())
            sentSince = found->second;
    }
    if (!sentSince.empty())
        check.words += "; " + SentWords(sentSince) + " went out after it last answered as discovered";
    return check;
}

Core::OperationReturn SameDrive(Core::Device& device, const std::string& unsent)
{
    const std::uint64_t busyBefore = PassThrough::BusySequence();
    return Judged(device, WhoAnswers(Live(), device), busyBefore, unsent);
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

namespace {

// Each failure of `result` and of the lists it holds that left a device
// paused, in the order they come.
void LeftBehind(const Core::OperationReturn& result, Core::OperationReturnList& into)
{
    if (result.getValueFor(Status::ATTR_NAME_OPERATION_FAILURE_REASON) ==
        Flash::ATTR_VALUE_OPERATION_FAILURE_REASON_BACKGROUND_ACTIVITY_NOT_RESUMED) {
        into.push_back(result);
        return;
    }
    const Core::AttributeValue* list = result.findValue(Status::ATTR_NAME_OPERATION_RETURN_LIST);
    if (list == nullptr)
        return;
    const Common::Any& any = list->getAny();
    if (any.empty() || !Common::Any::sameType(any.type(), typeid(Core::OperationReturnList)))
        return;
    for (const Core::OperationReturn& part : list->value<Core::OperationReturnList>())
        LeftBehind(part, into);
}

} // namespace

Core::OperationReturn RefusalKeepingWhatWasLeft(const Core::OperationReturn& refusal,
                                                const Core::OperationReturn& result)
{
    Core::OperationReturnList left;
    LeftBehind(result, left);
    if (left.empty())
        return refusal;
    Core::OperationReturn kept = refusal;
    Core::AttributePublisher::Publish(
        kept, Core::Attribute(Status::ATTR_NAME_OPERATION_RETURN_LIST, Core::AttributeValue(left)), true);
    return kept;
}

const char* const kDeferredImageHeld =
    "; the pieces sent before it were a deferred image (0Eh): a device put in that place may hold it and may run it "
    "at its next power-on or reset";

BeforeActivation SameDriveBefore(Core::Device& device, const std::string& step, const std::string& then)
{
    return [&device, step, then]() { return SameDrive(device, step + " was not sent" + then); };
}

} // namespace Operations
