#ifndef VORN_COMMON_SHAREDPTR_H
#define VORN_COMMON_SHAREDPTR_H

#include <cstddef>
#include <new>
#include <type_traits>

namespace Common
{
    // Shared count of a shared_ptr, separately allocated. The unsigned 64-bit
    // count comes first; beside it the block remembers how the object was
    // allocated, so the last release frees it with the matching form.
    struct SharedCount
    {
        unsigned long long count;      // number of pointers sharing the object
        void (*release)(void* object); // frees the object; null: nothing to free
        void* object;                  // the object as adopted (before any conversion)
    };

    // Release forms, chosen at construction.
    struct SharedReleaseArray {};  // storage made with new T[n]
    struct SharedReleaseBytes {};  // storage made with new unsigned char[n] (a structure with trailing data)

    namespace SharedPtrDetail
    {
        template <class U> void releaseObject(void* p) { delete static_cast<U*>(p); }
        template <class U> void releaseArray(void* p) { delete[] static_cast<U*>(p); }
        inline void releaseBytes(void* p) { delete[] static_cast<unsigned char*>(p); }

        inline SharedCount* newCount(void (*release)(void*), void* object)
        {
            SharedCount* count = new SharedCount;
            count->count = 1;
            count->release = release;
            count->object = object;
            return count;
        }

        // The count is changed atomically: pointers sharing one object may be
        // copied and released on several threads (parallel flashing).
        inline void increment(SharedCount* count)
        {
            __atomic_add_fetch(&count->count, 1ULL, __ATOMIC_RELAXED);
        }

        inline unsigned long long decrement(SharedCount* count)
        {
            return __atomic_sub_fetch(&count->count, 1ULL, __ATOMIC_ACQ_REL);
        }

        inline unsigned long long load(SharedCount const* count)
        {
            return __atomic_load_n(&count->count, __ATOMIC_ACQUIRE);
        }
    }

    struct SharedStaticCast {};
    struct SharedDynamicCast {};

    // Object pointer plus a separately allocated count shared by all copies.
    // Every construction allocates a count, also for an empty pointer. The
    // last release destroys the object with the release chosen when it was
    // adopted (single object, array, or byte storage) and frees the count.
    template <class T>
    class shared_ptr
    {
    public:
        typedef T element_type;

        shared_ptr() : m_pObject(nullptr), m_pCount(SharedPtrDetail::newCount(nullptr, nullptr)) {}

        shared_ptr(std::nullptr_t) : m_pObject(nullptr), m_pCount(SharedPtrDetail::newCount(nullptr, nullptr)) {}

        // Adopts a newly created object (new U); destroyed with delete as U.
        template <class U>
        explicit shared_ptr(U* object) : m_pObject(object), m_pCount(nullptr)
        {
            m_pCount = adopt(object, object ? &SharedPtrDetail::releaseObject<U> : nullptr);
        }

        // Adopts storage made with new U[n]; destroyed with delete[].
        template <class U>
        shared_ptr(U* object, SharedReleaseArray) : m_pObject(object), m_pCount(nullptr)
        {
            m_pCount = adopt(object, object ? &SharedPtrDetail::releaseArray<U> : nullptr);
        }

        // Adopts a structure placed in storage made with new unsigned char[n]
        // (a structure followed by trailing data); freed as that byte array.
        shared_ptr(T* object, SharedReleaseBytes) : m_pObject(object), m_pCount(nullptr)
        {
            m_pCount = adopt(object, object ? &SharedPtrDetail::releaseBytes : nullptr);
        }

        shared_ptr(shared_ptr const& other) : m_pObject(other.m_pObject), m_pCount(other.m_pCount)
        {
            share();
        }

        // Joins an existing count block: the object as a T and the count that
        // already governs it; the count grows by one. For an object that keeps
        // its own count block (a self reference that is not itself a holder).
        // A null count gives an empty pointer of its own.
        shared_ptr(T* object, SharedCount* count) : m_pObject(object), m_pCount(count)
        {
            share();
        }

        // From a pointer to a derived class; shares the count.
        template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
        shared_ptr(shared_ptr<U> const& other) : m_pObject(other.get()), m_pCount(other.countBlock())
        {
            share();
        }

        // Cast forms used by static_pointer_cast and dynamic_pointer_cast.
        template <class U>
        shared_ptr(shared_ptr<U> const& other, SharedStaticCast)
            : m_pObject(static_cast<T*>(other.get())), m_pCount(other.countBlock())
        {
            share();
        }

        template <class U>
        shared_ptr(shared_ptr<U> const& other, SharedDynamicCast)
            : m_pObject(dynamic_cast<T*>(other.get())), m_pCount(nullptr)
        {
            if (m_pObject != nullptr)
            {
                m_pCount = other.countBlock();
                share();
            }
            else
            {
                m_pCount = SharedPtrDetail::newCount(nullptr, nullptr);
            }
        }

        ~shared_ptr() { dispose(); }

        // Nothing changes when other shares this pointer's count. Otherwise
        // other's object is taken over first and the old object released
        // afterwards, so other may live inside the object released.
        shared_ptr& operator=(shared_ptr const& other)
        {
            assign(other.m_pObject, other.m_pCount);
            return *this;
        }

        template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
        shared_ptr& operator=(shared_ptr<U> const& other)
        {
            assign(other.get(), other.countBlock());
            return *this;
        }

        // Drops one share; the last one destroys the object and frees the
        // count. Leaves the pointer empty and detached, so a second call or
        // the destructor does nothing.
        void dispose()
        {
            SharedCount* count = m_pCount;
            m_pCount = nullptr;
            m_pObject = nullptr;
            if (count != nullptr && SharedPtrDetail::decrement(count) == 0)
            {
                if (count->release != nullptr && count->object != nullptr)
                {
                    count->release(count->object);
                }
                delete count;
            }
        }

        // Makes this pointer empty (with a fresh count of its own).
        void reset()
        {
            shared_ptr empty;
            *this = empty;
        }

        T* get() const { return m_pObject; }
        T* operator->() const { return m_pObject; }
        T& operator*() const { return *m_pObject; }
        explicit operator bool() const { return m_pObject != nullptr; }
        bool operator!() const { return m_pObject == nullptr; }

        // Number of pointers sharing the object (0 for a disposed pointer).
        unsigned long long use_count() const { return m_pCount ? SharedPtrDetail::load(m_pCount) : 0; }

        SharedCount* countBlock() const { return m_pCount; }

    private:
        template <class U>
        static SharedCount* adopt(U* object, void (*release)(void*))
        {
            try
            {
                return SharedPtrDetail::newCount(release, const_cast<void*>(static_cast<void const*>(object)));
            }
            catch (...)
            {
                if (release != nullptr)
                {
                    release(const_cast<void*>(static_cast<void const*>(object)));
                }
                throw;
            }
        }

        void share()
        {
            if (m_pCount != nullptr)
            {
                SharedPtrDetail::increment(m_pCount);
            }
            else
            {
                // Copy of a disposed pointer: an empty pointer of its own.
                m_pObject = nullptr;
                m_pCount = SharedPtrDetail::newCount(nullptr, nullptr);
            }
        }

        void assign(T* object, SharedCount* count)
        {
            if (count == m_pCount && count != nullptr)
            {
                return;
            }
            SharedCount* newCount = count;
            T* newObject = object;
            if (newCount != nullptr)
            {
                SharedPtrDetail::increment(newCount);
            }
            else
            {
                newObject = nullptr;
                newCount = SharedPtrDetail::newCount(nullptr, nullptr);
            }
            dispose();
            m_pObject = newObject;
            m_pCount = newCount;
        }

        T* m_pObject;
        SharedCount* m_pCount;
    };

    template <class T, class U>
    inline bool operator==(shared_ptr<T> const& a, shared_ptr<U> const& b) { return a.get() == b.get(); }
    template <class T, class U>
    inline bool operator!=(shared_ptr<T> const& a, shared_ptr<U> const& b) { return a.get() != b.get(); }
    template <class T, class U>
    inline bool operator<(shared_ptr<T> const& a, shared_ptr<U> const& b) { return a.get() < b.get(); }
    template <class T>
    inline bool operator==(shared_ptr<T> const& a, std::nullptr_t) { return a.get() == nullptr; }
    template <class T>
    inline bool operator!=(shared_ptr<T> const& a, std::nullptr_t) { return a.get() != nullptr; }
    template <class T>
    inline bool operator==(std::nullptr_t, shared_ptr<T> const& a) { return a.get() == nullptr; }
    template <class T>
    inline bool operator!=(std::nullptr_t, shared_ptr<T> const& a) { return a.get() != nullptr; }

    template <class T, class U>
    inline shared_ptr<T> static_pointer_cast(shared_ptr<U> const& p) { return shared_ptr<T>(p, SharedStaticCast()); }

    // Shares the count when the object is a T; otherwise an empty pointer.
    template <class T, class U>
    inline shared_ptr<T> dynamic_pointer_cast(shared_ptr<U> const& p) { return shared_ptr<T>(p, SharedDynamicCast()); }

    // A zero-filled structure followed by trailing data, totalBytes long
    // (at least the size of T), freed as the byte array it was made as.
    template <class T>
    inline shared_ptr<T> make_shared_bytes(std::size_t totalBytes)
    {
        if (totalBytes < sizeof(T))
        {
            totalBytes = sizeof(T);
        }
        unsigned char* bytes = new unsigned char[totalBytes]();
        return shared_ptr<T>(reinterpret_cast<T*>(bytes), SharedReleaseBytes());
    }

    // A value-initialised array of n elements, freed with delete[].
    template <class T>
    inline shared_ptr<T> make_shared_array(std::size_t n)
    {
        return shared_ptr<T>(new T[n](), SharedReleaseArray());
    }
}

#endif
