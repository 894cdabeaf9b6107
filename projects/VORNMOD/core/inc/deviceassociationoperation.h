#ifndef VORN_CORE_DEVICEASSOCIATIONOPERATION_H
#define VORN_CORE_DEVICEASSOCIATIONOPERATION_H

#include <string>

#include "deviceassociationpublisher.h"
#include "deviceoperation.h"
#include "list.h"
#include "noncopyable.h"
#include "sharedptr.h"

namespace Core {

class Device;

// Base of the association operations (kind Associate, type modifier 7):
// for the device visited, finds the candidate devices of one type anywhere
// below the root and links those its predicates accept, by named
// associations in one or both directions. A link already present is not
// made twice.
class DeviceAssociationOperation : public DeviceOperation, public DeviceAssociationPublisher {
public:
    // Decides which (device, candidate) pairs are linked, and how.
    class AssociationPredicate {
    public:
        // Kinds of link (bits): the candidate's association gets the device;
        // the device's association gets the candidate; both.
        enum EnKind : int { KIND_CANDIDATE_TO_DEVICE = 1, KIND_DEVICE_TO_CANDIDATE = 2, KIND_BOTH = 3 };

        AssociationPredicate();
        AssociationPredicate(const std::string& name, int kind);
        virtual ~AssociationPredicate();
        virtual bool operator()(Common::shared_ptr<Core::Device> device,
                                Common::shared_ptr<Core::Device> candidate) const = 0;

        std::string m_name;  // the association to create
        int m_kind;          // which links an accepted pair makes (EnKind bits)
    };

    // While one lives on a thread, the candidates DoBuild finds below a
    // root are kept per (root, candidate type) and reused by later builds
    // on that thread, as long as no tree changed shape meanwhile
    // (Device::treeChanges): the association pass of a re-enumeration holds
    // one, so the devices of one storage system do not each walk the whole
    // system again. Scopes nest; the outermost one keeps the lists and drops
    // them when it ends. The candidates and their order are those of a
    // fresh walk.
    class CandidateScope : public Common::NonCopyable {
    public:
        CandidateScope();
        ~CandidateScope();

    private:
        bool m_outermost;
    };

    explicit DeviceAssociationOperation(const std::string& candidateType);
    virtual ~DeviceAssociationOperation();

    virtual EnType eTypeImpl() const;

    // Each answers the number of links made. An empty root is looked up
    // above device; when there is none (device outside a tree under a
    // root), nothing is linked, the answer is 0 and the fact is logged.
    unsigned int buildAssociation(Common::shared_ptr<Core::Device> device, const AssociationPredicate* predicate,
                                  Common::shared_ptr<Core::Device> root);
    unsigned int buildAssociation(Common::shared_ptr<Core::Device> device, const AssociationPredicate* predicate,
                                  const std::string& candidateType, Common::shared_ptr<Core::Device> root);
    unsigned int buildAssociations(Common::shared_ptr<Core::Device> device,
                                   const Common::list<AssociationPredicate*>& predicates,
                                   Common::shared_ptr<Core::Device> root);
    unsigned int DoBuild(Common::shared_ptr<Core::Device> device, const AssociationPredicate* predicate,
                         const std::string& candidateType, Common::shared_ptr<Core::Device> root);

    // Puts target into owner's association name (created when missing),
    // unless that very device is in it already.
    static void AddAssociationFor(const std::string& name, Common::shared_ptr<Core::Device> owner,
                                  Common::shared_ptr<Core::Device> target);

    // The root above device (itself when it is a root), or an empty pointer.
    static Common::shared_ptr<Core::Device> findRoot(Common::shared_ptr<Core::Device> device);

protected:
    std::string m_candidateType;
};

} // namespace Core

#endif
