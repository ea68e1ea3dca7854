/*
 * Each call passes its export number and arguments to one shared observer, or does nothing when
 * none is set.
 */
#include "coredll.h"

namespace CoreDll {
namespace {
Observer &observer()
{
    static Observer instance;
    return instance;
}
} // namespace

void call837()
{
    if (observer())
        observer()(837, {});
}

void call1764(int a, int b)
{
    if (observer())
        observer()(1764, {a, b});
}

void setObserver(Observer o)
{
    observer() = std::move(o);
}

} // namespace CoreDll
