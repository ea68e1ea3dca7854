#ifndef COREDLL_H
#define COREDLL_H

#include <QList>
#include <functional>

// Stand-ins for the two services the handheld's core library exports by number only.
// They do nothing on this platform; a test may watch the calls.
namespace CoreDll {

void call837();
void call1764(int a, int b);

// Called with the export number and the arguments of every call; an empty function stops watching.
using Observer = std::function<void(int ordinal, const QList<int> &args)>;
void setObserver(Observer observer);

} // namespace CoreDll

#endif // COREDLL_H
