#pragma once
// Owning references on the graphics API's counted interfaces. On Windows the layer holds Direct3D
// interfaces; the platform-independent part (objects, shader packages, programs) is built natively
// too, for its tests and fuzzing, where a stand-in with the same AddRef/Release counting serves.
#include "core/types.h"

#if defined(_WIN32)
#include <unknwn.h>
using GLUnknown = IUnknown;
#else
struct GLUnknown {
    virtual ~GLUnknown() = default;
    unsigned long AddRef() { return ++refs; }
    unsigned long Release() {
        const unsigned long left = --refs;
        if (left == 0) delete this;
        return left;
    }
    unsigned long refs = 1;
};
#endif

// Holds one reference; releases it when reset, reassigned or destroyed.
template <typename T>
class TGLRef {
public:
    TGLRef() = default;
    explicit TGLRef(T* adopted) : m_p(adopted) {}
    TGLRef(const TGLRef& other) : m_p(other.m_p) {
        if (m_p) m_p->AddRef();
    }
    TGLRef(TGLRef&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    TGLRef& operator=(TGLRef other) noexcept {
        T* old = m_p;
        m_p = other.m_p;
        other.m_p = old;
        return *this;
    }
    ~TGLRef() { Reset(); }
    void Reset() {
        if (m_p) m_p->Release();
        m_p = nullptr;
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For creation calls that write an interface pointer: releases what was held first.
    T** Put() {
        Reset();
        return &m_p;
    }

private:
    T* m_p = nullptr;
};
