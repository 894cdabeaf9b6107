#ifndef VORN_COMMON_CLONEABLEINHERIT_H
#define VORN_COMMON_CLONEABLEINHERIT_H

namespace Common
{
    // Gives a class its cloning by copy construction. Base declares the
    // virtual "Pointer cloneImpl() const"; Derived is the class that derives
    // from this instance, as in
    //     class TapeDrive : public Common::CloneableInherit<Core::DeviceComposite,
    //                                                      Common::shared_ptr<Core::Device>, TapeDrive>
    // cloneImpl makes a new Derived by its copy constructor and hands it over
    // in a new Pointer (count 1). The copy constructors decide what a copy
    // carries.
    template <class Base, class Pointer, class Derived>
    class CloneableInherit : public Base
    {
    public:
        using Base::Base;

    protected:
        virtual Pointer cloneImpl() const override
        {
            Derived const* self = dynamic_cast<Derived const*>(this);
            if (self == nullptr)
            {
                return Pointer();
            }
            return Pointer(new Derived(*self));
        }
    };
}

#endif
