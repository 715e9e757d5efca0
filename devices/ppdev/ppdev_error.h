// The one-line messages for a real printer port that cannot be used: each says
// what is wrong and what to do about it.
#pragma once

#include <string>

namespace devices {

// The node at `path` could not be opened; `error` is open's errno and `group` the name of
// the group that owns the node ("" if unknown).
std::string ParportOpenError(const std::string& path, int error, const std::string& group);

// The node opened but the port could not be claimed; `error` is the claim's errno.
std::string ParportClaimError(const std::string& path, int error);

// A register call failed after the port was claimed; `error` is its errno.
std::string ParportLostError(const std::string& path, int error);

// The name of the group that owns `path`, its number if the group has no name, "" if
// `path` cannot be looked at.
std::string OwningGroup(const std::string& path);

}  // namespace devices
