#pragma once
// Test helpers that only POSIX systems can offer: a hook run in the child
// process before the binary starts, work done in a forked child, and the
// rights of another, unprivileged user. Used by *_posix tests only.
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vesko::test {

// Like runVesko, with `inChild` called in the child process just before the
// binary is started (to lower a resource limit or drop root's rights). The
// run may print nothing (a closed stream, a limit the loader cannot start
// under): the test judges that itself.
RunResult runVeskoWith(const std::vector<std::string>& args, const std::string& cwd,
                       const std::function<void()>& inChild);

// Runs `work` in a forked child and returns the text it produced (the
// child's exit status is not looked at). Lets a test change its process
// (rights, limits) without changing the test process.
std::string inChildProcess(const std::function<std::string()>& work);

// The user and group that dropRootRights switches to.
inline constexpr unsigned kUnprivilegedId = 65534;

// For a process running as root: takes on user and group kUnprivilegedId
// without supplementary groups, so that file permissions apply to it as
// they do to an ordinary user. Does nothing for a process that is not root.
// Ends the process with status 125 when it cannot.
void dropRootRights();

// When running as root: hands the tree (links themselves, not their targets)
// to kUnprivilegedId, so that a process after dropRootRights owns it as the
// test does. Does nothing otherwise.
void giveTreeToUnprivilegedUser(const std::string& path);

// True when a process after dropRootRights can enter and read the directory
// (its parents may bar the way, for instance a temporary directory below a
// home directory).
bool unprivilegedCanReach(const std::string& dir);

// True when a process after dropRootRights can run the built vesko binary
// (a build below a private directory, such as one made by mktemp -d, bars it).
bool unprivilegedCanRunVesko();

}  // namespace vesko::test
