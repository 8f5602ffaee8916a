#pragma once
// Ownership of one GObject reference.
#include <memory>

#include <glib-object.h>

namespace qb::shell {

struct GObjectUnref {
    void operator()(gpointer p) const
    {
        if (p)
            g_object_unref(p);
    }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a reference the caller already owns ("transfer full").
template <typename T>
GObjectPtr<T> adopt(T* p)
{
    return GObjectPtr<T>(p);
}

// Adds a reference of our own to a borrowed object ("transfer none").
template <typename T>
GObjectPtr<T> retain(T* p)
{
    if (p)
        g_object_ref(p);
    return GObjectPtr<T>(p);
}

struct GErrorFree {
    void operator()(GError* e) const
    {
        if (e)
            g_error_free(e);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

} // namespace qb::shell
