#ifndef VORN_COMMON_COPYPTR_H
#define VORN_COMMON_COPYPTR_H

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "safecopy.h"

namespace Common
{
    // Owning pointer to one fixed-layout data buffer, copied byte for byte
    // whenever the pointer is copied; copies never share memory.
    //
    // Two forms: the single structure (copy_ptr(): one zero-filled T, array
    // flag clear) and the byte array (storage made as new unsigned char[n],
    // array flag set, byte size n) for buffers whose length is known only at
    // run time. Each form is freed the way it was allocated.
    template <class T>
    class copy_ptr
    {
        // The buffer is cleared with memset and copied with memcpy, never
        // through T's own constructors or assignment.
        static_assert(std::is_trivially_copyable<T>::value,
                      "copy_ptr holds plain data only: T must be trivially copyable");

    public:
        typedef T element_type;

        // One zero-filled T.
        copy_ptr() : m_pBuffer(nullptr), m_count(1), m_isArray(false), m_byteSize(sizeof(T))
        {
            m_pBuffer = new T;
            std::memset(static_cast<void*>(m_pBuffer), 0, sizeof(T));
        }

        // Adopts a caller-allocated byte array (new unsigned char[byteSize]);
        // nothing is cleared.
        copy_ptr(unsigned char* bytes, unsigned long long byteSize)
            : m_pBuffer(reinterpret_cast<T*>(bytes)), m_count(1), m_isArray(true), m_byteSize(byteSize)
        {
        }

        copy_ptr(copy_ptr const& other)
            : m_pBuffer(nullptr), m_count(other.m_count), m_isArray(other.m_isArray), m_byteSize(other.m_byteSize)
        {
            m_pBuffer = duplicate(other.m_pBuffer, m_count, m_isArray, m_byteSize);
        }

        ~copy_ptr() { Release(); }

        // The copy is made before the old buffer is released, so assigning a
        // pointer to itself keeps its bytes, and a failed allocation leaves
        // this pointer as it was.
        copy_ptr& operator=(copy_ptr const& other)
        {
            if (&other == this)
            {
                return *this;
            }
            T* buffer = duplicate(other.m_pBuffer, other.m_count, other.m_isArray, other.m_byteSize);
            Release();
            m_pBuffer = buffer;
            m_count = other.m_count;
            m_isArray = other.m_isArray;
            m_byteSize = other.m_byteSize;
            return *this;
        }

        // No buffer at all (null, size 0) until one is swapped in: for a
        // pointer that a call fills by swap(), so that no buffer is made
        // only to be thrown away. Read through ReplyReader it gives zeros;
        // get() is null until then.
        static copy_ptr placeholder()
        {
            return copy_ptr(nullptr, 0);
        }

        // A zero-filled byte-array buffer of byteSize bytes (storage never
        // smaller than one T, so the structure's fields stay addressable).
        static copy_ptr allocate(unsigned long long byteSize)
        {
            return copy_ptr(newBytes(byteSize), byteSize);
        }

        // Replaces the buffer by byte contents copied from source: a fresh
        // buffer of this pointer's form receives exactly byte-size bytes; the
        // old buffer is freed afterwards. A null source gives zero bytes.
        void Copy(T const* source)
        {
            T* buffer = duplicate(source, m_count, m_isArray, m_byteSize);
            Release();
            m_pBuffer = buffer;
        }

        // Frees the buffer with the form it was allocated with and leaves the
        // pointer null; nothing when no buffer is held.
        void Release()
        {
            if (m_pBuffer == nullptr)
            {
                return;
            }
            if (m_isArray || m_count > 1)
            {
                delete[] reinterpret_cast<unsigned char*>(m_pBuffer);
            }
            else
            {
                delete m_pBuffer;
            }
            m_pBuffer = nullptr;
        }

        // Replaces the buffer by a zero-filled byte array of byteSize bytes
        // holding the first min(old, new) bytes of the old contents.
        void resize(unsigned long long byteSize)
        {
            unsigned char* bytes = newBytes(byteSize);
            if (m_pBuffer != nullptr)
            {
                std::memcpy(bytes, m_pBuffer, byteSize < m_byteSize ? byteSize : m_byteSize);
            }
            Release();
            m_pBuffer = reinterpret_cast<T*>(bytes);
            m_count = 1;
            m_isArray = true;
            m_byteSize = byteSize;
        }

        // Exchanges the buffers of two pointers, each with its form and size;
        // no byte is copied. For taking over a buffer that is about to go.
        void swap(copy_ptr& other) noexcept
        {
            std::swap(m_pBuffer, other.m_pBuffer);
            std::swap(m_count, other.m_count);
            std::swap(m_isArray, other.m_isArray);
            std::swap(m_byteSize, other.m_byteSize);
        }

        T* get() const { return m_pBuffer; }
        T* operator->() const { return m_pBuffer; }
        T& operator*() const { return *m_pBuffer; }
        unsigned char* bytes() const { return reinterpret_cast<unsigned char*>(m_pBuffer); }

        unsigned long long size() const { return m_byteSize; }
        unsigned long long byteSize() const { return m_byteSize; }
        unsigned long long count() const { return m_count; }
        bool isArray() const { return m_isArray; }

    private:
        static unsigned char* newBytes(unsigned long long byteSize)
        {
            std::size_t storage = byteSize < sizeof(T) ? sizeof(T) : static_cast<std::size_t>(byteSize);
            return new unsigned char[storage]();
        }

        // A new buffer of the given form holding byteSize bytes of source.
        static T* duplicate(T const* source, unsigned long long count, bool isArray, unsigned long long byteSize)
        {
            T* buffer;
            std::size_t capacity;
            if (isArray || count > 1)
            {
                unsigned long long need = byteSize;
                if (count > 1 && need < count * sizeof(T))
                {
                    need = count * sizeof(T);
                }
                buffer = reinterpret_cast<T*>(newBytes(need));
                capacity = need < sizeof(T) ? sizeof(T) : static_cast<std::size_t>(need);
            }
            else
            {
                buffer = new T;
                capacity = sizeof(T);
                std::memset(static_cast<void*>(buffer), 0, sizeof(T));
            }
            // Bound and count are both the byte size, so the copy never writes
            // beyond the new buffer; a null source leaves it zero.
            std::size_t n = static_cast<std::size_t>(byteSize);
            if (source != nullptr && n != 0 && n <= capacity)
            {
                _VL_memcpy(static_cast<void*>(buffer), n, static_cast<void const*>(source), n, __FILE__, __LINE__);
            }
            return buffer;
        }

        T* m_pBuffer;
        unsigned long long m_count;
        bool m_isArray;
        unsigned long long m_byteSize;
    };
}

#endif
